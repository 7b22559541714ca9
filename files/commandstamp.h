#pragma once

#include "files/commandline.h"
#include "pdf/pdfsign.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>

#include <optional>

// The stamp a stamping run hands the session: the vector page of the stamp's
// square (see StampPdf) and the size it is placed at.
struct TDrawnStamp
{
    QByteArray Pdf;
    double SizeMm = 0;
};

// --stamp-pdf once the stamp can be had: every input in turn, one that
// fails reported while the others go on. What comes before the first input
// is read keeps its order: the password file, then the signer, then the
// stamp; a failure there ends the run before any input is read. The stamp
// comes from a drawing (the files module) or from the cache of drawn stamps
// (the cached-stamp module); only the former signs.
class TPdfStamping
{
public:
    virtual ~TPdfStamping() = default;

    // The exit code of the run.
    int Run(const TStampPdfCommand &command);

protected:
    // Opens the signer the options name; throws TAppError.
    virtual void OpenSigner(const TSignOptions &options);
    // What the stamping of one file is handed to sign it, at this time.
    virtual TPdfSignRequest SignRequest(const QDateTime &now) const;
    // The stamp the command chose; throws TAppError.
    virtual TDrawnStamp Stamp(const TStampChoice &choice) = 0;
};
