#pragma once

#include "pdf/pdfsign.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

class TSignIdentity;

// Signing stamped PDFs and telling their signatures, the same from the
// command line and from PDFに押印…: one request for the signer, one line
// for each signature found.

// What the stamping of one file is handed to sign it as identity at now:
// room for the CMS, the claimed time, the /Reason (none when empty) and a
// timestamp from tsaUrl when one is given. The identity must outlive it.
TPdfSignRequest PdfSignRequest(const TSignIdentity &identity, const QString &reason, const QString &tsaUrl,
                               const QDateTime &now);

// What the signatures of a file were found to be: a line for each, and
// whether all of them are valid.
struct TVerifyReport
{
    QStringList Lines;
    bool AllValid = true;
};

// Checks each signature of the file, trusting the roots database trusts
// (DefaultNssDatabase() when empty), a locked file opened with password;
// a file without one has a line that says so. Throws TAppError when the
// file cannot be read, TPdfPasswordError when the password does not open it.
TVerifyReport VerifyPdfSignatures(const QString &path, const QString &database, const QDateTime &now,
                                  const QByteArray &password = {});
