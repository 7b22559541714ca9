// Signing and checking signatures from the command line: the signer
// opened with its secret from a file or the terminal; the request it makes
// and the lines of --verify-pdf are pdfsigning.h's, which the dialog
// shares.

#include "commandsign.h"

#include "pdfsigning.h"
#include "sign/signidentity.h"
#include "system/apperror.h"
#include "system/fileio.h"
#include "terminalsecret.h"

namespace {

QString databaseOf(const QString &given)
{
    return given.isEmpty() ? DefaultNssDatabase() : given;
}

} // namespace

TCommandSigner::TCommandSigner(const TSignOptions &options) : m_options(options)
{
    // Shared, not copied: the signer keeps its prompt for a token that asks
    // again when it signs.
    std::shared_ptr<TSecret> fromFile;
    if (!options.PasswordFile.isEmpty())
        // Read before NSS asks: its callback is C, which nothing may be
        // thrown through.
        fromFile = std::make_shared<TSecret>(SecretFromFile(options.PasswordFile));
    const TSecretPrompt prompt = [fromFile](const QString &what) -> std::optional<TSecret> {
        if (fromFile)
            return TSecret(QByteArray(fromFile->Utf8().constData(), fromFile->Utf8().size()));
        std::optional<QByteArray> typed = ReadSecretFromTerminal(what + QStringLiteral(" のパスワードまたは PIN: "));
        if (!typed)
            return std::nullopt;
        TSecret secret(QByteArray(typed->constData(), typed->size()));
        WipeBytes(typed->data(), size_t(typed->size()));
        return secret;
    };
    m_identity = TSignIdentity::Open(SignerSourceFromText(options.Signer, databaseOf(options.Database)), prompt,
                                     QDateTime::currentDateTimeUtc());
}

TCommandSigner::~TCommandSigner() = default;

TPdfSignRequest TCommandSigner::Request(const QDateTime &now) const
{
    return PdfSignRequest(*m_identity, m_options.Reason, m_options.TsaUrl, now);
}

TVerifyReport VerifyPdfFile(const TVerifyPdfCommand &command, const QDateTime &now, const QByteArray &password)
{
    return VerifyPdfSignatures(command.Path, command.Database, now, password);
}
