#pragma once

#include "commandline.h"
#include "pdf/pdfsign.h"
#include "pdfsigning.h"

#include <QDateTime>
#include <QStringList>

#include <memory>

class TSignIdentity;

// The signer of a command line's stamped PDFs, opened once for all of
// them: its secret asked for once, from --password-file or the terminal.
class TCommandSigner final
{
public:
    // Opens the signer; throws TAppError (a wrong secret included).
    explicit TCommandSigner(const TSignOptions &options);
    ~TCommandSigner();
    Q_DISABLE_COPY_MOVE(TCommandSigner)

    // What the stamping of one file is handed to sign it, at this time.
    TPdfSignRequest Request(const QDateTime &now) const;

private:
    TSignOptions m_options;
    std::unique_ptr<TSignIdentity> m_identity;
};

// Checks each signature of the file, a locked one opened with password;
// throws TAppError when the file cannot be read, TPdfPasswordError when
// the password does not open it.
TVerifyReport VerifyPdfFile(const TVerifyPdfCommand &command, const QDateTime &now, const QByteArray &password);
