#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>

// Whether the signed bytes are as they were signed.
enum class TSignatureIntegrity {
    Intact,
    DigestMismatch, // the bytes changed after signing
    BadSignature, // the signature does not verify with the signer's key
    Malformed, // no signature NSS can read, or no signer's certificate in it
};

// Where the signing time shown comes from.
enum class TSigningTimeSource {
    None,
    PdfEntry, // the PDF's /M: what the signer's clock said, unproven
    Timestamp, // a timestamp authority's genTime
};

struct TSignatureStatus
{
    TSignatureIntegrity integrity = TSignatureIntegrity::Malformed;
    QString integrityProblem; // NSS's reason when not intact
    QString signerName; // the CN of the signer's certificate
    QString signerSubject;
    QDateTime signingTime;
    TSigningTimeSource signingTimeSource = TSigningTimeSource::None;
    bool hasTimestamp = false;
    bool timestampValid = false; // its signature holds and its imprint is this signature's
    QString timestampProblem;
    QDateTime timestampTime;
    // Apart from intact: whether the signer's chain builds to a root the NSS
    // database trusts, at the timestamp's time or else at now.
    bool trusted = false;
    QString trustProblem;
};

// Checks a detached CMS signature over the bytes a ByteRange covers (given
// in their pieces). pdfTime is the signature dictionary's /M, invalid when
// it has none; database the NSS database that says which roots are
// trusted. Never throws for a signature that is broken: that is the answer.
TSignatureStatus VerifyDetached(const QList<QByteArrayView> &covered, const QByteArray &cms, const QDateTime &pdfTime,
                                const QString &database, const QDateTime &now);
