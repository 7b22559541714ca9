#pragma once

#include "sign/timestamp.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QCryptographicHash>

#include <optional>

class TSignIdentity;

// The SHA-256 of the bytes a signature covers (the two ranges either side of
// a PDF's /Contents), fed piece by piece as they are read.
class TSignedBytesDigest final
{
public:
    void Add(QByteArrayView bytes) { m_hash.addData(bytes); }
    QByteArray Result() const { return m_hash.result(); }

private:
    QCryptographicHash m_hash{QCryptographicHash::Sha256};
};

// A detached CMS SignedData (DER) over the bytes whose SHA-256 is given, as
// PAdES baseline B-B has it: SHA-256, the signed attributes content-type,
// message-digest and signing-certificate-v2, no signing time (the PDF's /M
// carries the claimed time), and the signer's chain as NSS finds it. With a
// timestamp, the authority's token over the signature value is added as
// the unsigned attribute id-aa-timeStampToken (B-T). Throws TSignError;
// nothing is returned half-made.
QByteArray SignDigest(const TSignIdentity &identity, QByteArrayView sha256,
                      const std::optional<TTimestampOptions> &timestamp = std::nullopt);

// Bytes enough for what SignDigest returns for this signer, with or
// without a timestamp: what a PDF reserves for /Contents before it knows
// the signature (twice this in hex digits).
qsizetype SignatureSizeLimit(const TSignIdentity &identity, bool withTimestamp);
