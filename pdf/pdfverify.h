#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <vector>

// The signatures a PDF holds, read for their check: what each signature
// dictionary says and which bytes of the file it covers. The check of the
// CMS itself is the signing library's (sign/cmsverify.h); pdf/ knows
// nothing of keys.

struct TPdfSignatureEntry
{
    QString Field; // the field's full name
    QList<qint64> ByteRange; // as the dictionary gives it
    QByteArray Cms; // /Contents, without the zeros that pad the room kept for it
    QDateTime Time; // /M; invalid when there is none or it is no date
    QString Reason;
    // Why the byte range cannot be what the signature covers (it does not
    // start the file, leaves out more than the /Contents string, runs past
    // the end); empty when it can.
    QString Problem;
    // Bytes follow what it covers: updates appended after it was signed.
    bool LaterUpdates = false;
};

// The file's signed signature fields in the order they were signed (by
// where what they cover ends), a locked file opened with password (UTF-8;
// empty for none). Throws TAppError when the file cannot be read as a PDF,
// TPdfPasswordError when it needs a password that is not the one given.
std::vector<TPdfSignatureEntry> ReadPdfSignatures(const QString &path, const QByteArray &password = {});

// The two pieces of the file the signature's byte range covers. Throws
// TAppError when they cannot be read.
QList<QByteArray> CoveredBytes(const QString &path, const TPdfSignatureEntry &signature);
