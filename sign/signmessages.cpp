// Every sentence the signing library says, in one place: the words of a
// failure are chosen here, never where it is found.

#include "signerror.h"

namespace {

// An index past the end gives an empty string, so sentence() can fetch three names whatever the
// failure passes. SignatureMalformed comes with none, WrongSecret with one, Expired with three.
QString name(const QStringList &names, qsizetype index)
{
    return index < names.size() ? names.at(index) : QString();
}

// QString::arg with several arguments substitutes in one pass, so a "%1" in
// a path stays as it is.
QString sentence(TSignFailure failure, const QStringList &names)
{
    const QString a = name(names, 0);
    const QString b = name(names, 1);
    const QString c = name(names, 2);
    // Without a default branch a compiler can warn when a TSignFailure value is added and has no
    // sentence yet.
    switch (failure) {
    case TSignFailure::DatabaseUnavailable:
        return QStringLiteral("NSS の証明書データベース %1 を開けません").arg(a);
    case TSignFailure::FileUnreadable:
        return QStringLiteral("%1 を読めません").arg(a);
    case TSignFailure::WrongSecret:
        return QStringLiteral("%1 のパスワードまたは PIN が違います").arg(a);
    case TSignFailure::NoSecret:
        return QStringLiteral("%1 のパスワードまたは PIN が入力されませんでした").arg(a);
    case TSignFailure::NoSignerKey:
        return QStringLiteral("%1 には秘密鍵と対になった証明書がありません").arg(a);
    case TSignFailure::CertificateNotFound:
        // The order of names is part of the contract with the throwing code: openNickname passes
        // the nickname first and the database folder second, and they land in %1 and %2.
        return QStringLiteral("証明書 %1 が %2 に見つかりません").arg(a, b);
    case TSignFailure::KeyNotFound:
        return QStringLiteral("証明書 %1 の秘密鍵が見つかりません").arg(a);
    case TSignFailure::NotYetValid:
        return QStringLiteral("証明書 %1 はまだ有効になっていません (有効期間 %2 から %3 まで)").arg(a, b, c);
    case TSignFailure::Expired:
        return QStringLiteral("証明書 %1 は有効期限が切れています (有効期間 %2 から %3 まで)").arg(a, b, c);
    case TSignFailure::SigningFailed:
        return QStringLiteral("証明書 %1 の鍵で署名できません").arg(a);
    case TSignFailure::TimestampUrl:
        return QStringLiteral("時刻認証局の URL %1 は使えません").arg(a);
    case TSignFailure::TimestampUnreachable:
        return QStringLiteral("時刻認証局 %1 から応答を得られません").arg(a);
    case TSignFailure::TimestampRefused:
        return QStringLiteral("時刻認証局 %1 がタイムスタンプを発行しませんでした").arg(a);
    case TSignFailure::TimestampMalformed:
        return QStringLiteral("時刻認証局 %1 の応答を読めません").arg(a);
    case TSignFailure::TimestampMismatch:
        return QStringLiteral("時刻認証局 %1 のタイムスタンプが要求と合いません").arg(a);
    case TSignFailure::SignatureMalformed:
        return QStringLiteral("署名を作れません");
    }
    // Reached only by a value that is none of the enumerators; the error then has no sentence,
    // just the reason if there is one.
    return QString();
}

} // namespace

TSignError SignError(TSignFailure failure, const QStringList &names, const QString &reason)
{
    QString text = sentence(failure, names);
    // With a reason R the text for the file a.p12 reads "a.p12 を読めません (R)"; with an empty one the
    // brackets are left out too.
    if (!reason.isEmpty())
        text += QStringLiteral(" (") + reason + u')';
    return TSignError(failure, text);
}
