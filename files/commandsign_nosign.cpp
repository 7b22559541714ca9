// The command line's signing in a build without NSS (the Windows one): it
// says so, in the words the user asked in, and stamps nothing.
#include "commandsign.h"

#include "sign/signidentity.h"
#include "system/apperror.h"

// The signer this build never opens: its type is whole so that the command
// line's signer can hold one (always empty here).
struct TSignIdentityData
{
};
TSignIdentity::~TSignIdentity() = default;

namespace {

const QString kNoSigning = QStringLiteral("この版では電子署名を使えません (--sign と --verify-pdf は Linux 版で使えます)");

} // namespace

TCommandSigner::TCommandSigner(const TSignOptions &options) : m_options(options)
{
    throw TAppError(kNoSigning);
}

TCommandSigner::~TCommandSigner() = default;

TPdfSignRequest TCommandSigner::Request(const QDateTime &) const
{
    throw TAppError(kNoSigning);
}

TVerifyReport VerifyPdfFile(const TVerifyPdfCommand &, const QDateTime &, const QByteArray &)
{
    throw TAppError(kNoSigning);
}
