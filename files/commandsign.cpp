// Signing and checking signatures from the command line: the signer
// opened with its secret from a file or the terminal, and the lines of
// --verify-pdf.

#include "commandsign.h"

#include "pdf/pdfverify.h"
#include "sign/cmssign.h"
#include "sign/cmsverify.h"
#include "sign/signidentity.h"
#include "system/apperror.h"
#include "system/fileio.h"
#include "terminalsecret.h"

namespace {

QString databaseOf(const QString &given)
{
    return given.isEmpty() ? DefaultNssDatabase() : given;
}

QString timeText(const QDateTime &time)
{
    return time.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'"));
}

// One signature's line: who, when and by whose word, its timestamp,
// whether it holds, and what came after it.
QString reportLine(int number, const TPdfSignatureEntry &entry, const TSignatureStatus &status, bool valid,
                   const QString &broken)
{
    QStringList parts;
    const QString signer = !status.signerName.isEmpty()      ? status.signerName
                           : !status.signerSubject.isEmpty() ? status.signerSubject
                                                             : QStringLiteral("不明");
    parts << QStringLiteral("署名者 ") + signer;
    switch (status.signingTimeSource) {
    case TSigningTimeSource::Timestamp:
        parts << QStringLiteral("署名時刻 ") + timeText(status.signingTime) + QStringLiteral(" (タイムスタンプによる)");
        break;
    case TSigningTimeSource::PdfEntry:
        parts << QStringLiteral("署名時刻 ") + timeText(status.signingTime) + QStringLiteral(" (署名者の申告)");
        break;
    case TSigningTimeSource::None:
        parts << QStringLiteral("署名時刻 不明");
        break;
    }
    if (!status.hasTimestamp)
        parts << QStringLiteral("タイムスタンプなし");
    else if (status.timestampValid)
        parts << QStringLiteral("タイムスタンプあり (") + timeText(status.timestampTime) + u')';
    else
        parts << QStringLiteral("タイムスタンプが正しくありません (") + status.timestampProblem + u')';
    parts << (valid ? QStringLiteral("有効") : QStringLiteral("壊れています (") + broken + u')');
    if (valid && !status.trusted)
        parts << QStringLiteral("証明書の発行者を信頼できません (") + status.trustProblem + u')';
    parts << (entry.LaterUpdates ? QStringLiteral("この署名の後に追記があります (押印など)")
                                 : QStringLiteral("文書全体への署名です"));
    const QString field = entry.Field.isEmpty() ? QString() : QStringLiteral("「") + entry.Field + QStringLiteral("」");
    return QStringLiteral("署名 %1").arg(number) + field + QStringLiteral(": ") + parts.join(QStringLiteral("、"));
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
    TPdfSignRequest request;
    const bool stamped = !m_options.TsaUrl.isEmpty();
    request.ContentsBytes = SignatureSizeLimit(*m_identity, stamped);
    request.Time = now;
    request.Reason = m_options.Reason;
    const TSignIdentity *identity = m_identity.get();
    const QString url = m_options.TsaUrl;
    request.Sign = [identity, stamped, url](QByteArrayView sha256) {
        std::optional<TTimestampOptions> timestamp;
        if (stamped)
            timestamp = TTimestampOptions{url};
        return SignDigest(*identity, sha256, timestamp);
    };
    return request;
}

TVerifyReport VerifyPdfFile(const TVerifyPdfCommand &command, const QDateTime &now)
{
    TVerifyReport report;
    const std::vector<TPdfSignatureEntry> entries = ReadPdfSignatures(command.Path);
    if (entries.empty()) {
        report.Lines << command.Path + QStringLiteral(" に電子署名はありません");
        return report;
    }
    int number = 0;
    for (const TPdfSignatureEntry &entry : entries) {
        TSignatureStatus status;
        QString broken = entry.Problem;
        if (broken.isEmpty()) {
            const QList<QByteArray> covered = CoveredBytes(command.Path, entry);
            status = VerifyDetached({covered[0], covered[1]}, entry.Cms, entry.Time, databaseOf(command.Database), now);
            if (status.integrity != TSignatureIntegrity::Intact)
                broken = status.integrityProblem.isEmpty() ? QStringLiteral("署名を読めません")
                                                           : status.integrityProblem;
            else if (status.hasTimestamp && !status.timestampValid)
                broken = status.timestampProblem;
        }
        const bool valid = broken.isEmpty();
        report.AllValid = report.AllValid && valid;
        report.Lines << reportLine(++number, entry, status, valid, broken);
    }
    return report;
}
