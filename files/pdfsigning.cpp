// The signer's request and the lines that tell a file's signatures, which
// --verify-pdf prints and PDFに押印… shows of the file it opens.

#include "pdfsigning.h"

#include "pdf/pdfverify.h"
#include "sign/cmssign.h"
#include "sign/cmsverify.h"
#include "sign/signidentity.h"

namespace {

// Converted first, so the fixed UTC suffix holds: 09:00 at UTC+9 prints as 00:00:00 UTC.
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
    // An untrusted issuer is a remark on a signature that holds; it changes neither valid nor the
    // report's AllValid.
    if (valid && !status.trusted)
        parts << QStringLiteral("証明書の発行者を信頼できません (") + status.trustProblem + u')';
    parts << (entry.LaterUpdates ? QStringLiteral("この署名の後に追記があります (押印など)")
                                 : QStringLiteral("文書全体への署名です"));
    // The number is filled in before the field name is joined on, so a "%1" inside a name stays as
    // it is. Number 2 with field Sig1 begins 署名 2「Sig1」.
    const QString field = entry.Field.isEmpty() ? QString() : QStringLiteral("「") + entry.Field + QStringLiteral("」");
    return QStringLiteral("署名 %1").arg(number) + field + QStringLiteral(": ") + parts.join(QStringLiteral("、"));
}

} // namespace

TPdfSignRequest PdfSignRequest(const TSignIdentity &identity, const QString &reason, const QString &tsaUrl,
                               const QDateTime &now)
{
    TPdfSignRequest request;
    // The one flag decides both the room reserved and whether SignDigest gets timestamp options,
    // so the two agree.
    const bool stamped = !tsaUrl.isEmpty();
    request.ContentsBytes = SignatureSizeLimit(identity, stamped);
    request.Time = now;
    request.Reason = reason;
    // Runs later, when the digest is known. The identity is held by pointer, while the URL is
    // copied and may go out of scope at the caller.
    request.Sign = [identity = &identity, stamped, tsaUrl](QByteArrayView sha256) {
        std::optional<TTimestampOptions> timestamp;
        if (stamped)
            timestamp = TTimestampOptions{tsaUrl};
        return SignDigest(*identity, sha256, timestamp);
    };
    return request;
}

TVerifyReport VerifyPdfSignatures(const QString &path, const QString &database, const QDateTime &now,
                                  const QByteArray &password)
{
    TVerifyReport report;
    const std::vector<TPdfSignatureEntry> entries = ReadPdfSignatures(path, password);
    // AllValid stays true here, so the flag alone does not tell an unsigned file from one whose
    // signatures all hold.
    if (entries.empty()) {
        report.Lines << path + QStringLiteral(" に電子署名はありません");
        return report;
    }
    const QString trusting = database.isEmpty() ? DefaultNssDatabase() : database;
    int number = 0;
    for (const TPdfSignatureEntry &entry : entries) {
        TSignatureStatus status;
        // An empty text means valid from here on, so each failure below has to leave some words in
        // it.
        QString broken = entry.Problem;
        // An entry that already has a problem is not verified; its status keeps its defaults and
        // the line gives the entry's own problem.
        if (broken.isEmpty()) {
            const QList<QByteArray> covered = CoveredBytes(path, entry);
            // The signed bytes are passed as two pieces, so CoveredBytes must return at least two.
            status = VerifyDetached({covered[0], covered[1]}, entry.Cms, entry.Time, trusting, now);
            // Integrity is judged first, with a stock text when no problem is given, since an
            // empty one would count as valid. An intact signature with a bad timestamp is also
            // broken; one without a timestamp is not.
            if (status.integrity != TSignatureIntegrity::Intact)
                broken = status.integrityProblem.isEmpty() ? QStringLiteral("署名を読めません")
                                                           : status.integrityProblem;
            else if (status.hasTimestamp && !status.timestampValid)
                broken = status.timestampProblem;
        }
        const bool valid = broken.isEmpty();
        // One broken signature keeps this false for good, yet the loop goes on so that the later
        // ones get their lines: valid, broken, valid gives three lines and false.
        report.AllValid = report.AllValid && valid;
        report.Lines << reportLine(++number, entry, status, valid, broken);
    }
    return report;
}
