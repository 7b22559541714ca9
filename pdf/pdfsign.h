#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>

#include <functional>

// A signature made in the same appended update as the stamp: a signature
// field whose widget lies on the first stamp placed, and a signature
// dictionary (PAdES, /ETSI.CAdES.detached) whose /Contents holds the CMS
// over every byte of the stamped file but that hex string itself. The
// engine knows nothing of keys: the signer is handed the SHA-256 of those
// bytes and returns the CMS, so that pdf/ stays apart from NSS.
struct TPdfSignRequest
{
    // The most bytes the CMS may take; /Contents reserves twice as many hex
    // digits before the signature is known.
    qsizetype ContentsBytes = 0;
    QDateTime Time; // /M: when the signer says it signed
    QString Reason; // /Reason; none when empty
    // The detached CMS (DER) over the bytes whose SHA-256 is given. Throws
    // TAppError; nothing is written then.
    std::function<QByteArray(QByteArrayView sha256)> Sign;
};
