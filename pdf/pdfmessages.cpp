// Every sentence the engine says, in one place: the words of a refusal or
// a note are chosen here, never where the fault is found, and no sentence
// doubles as a flag.

#include "stamppdf.h"
#include "stamppdf_p.h"

#include "pdf/incrementalupdate.h" // kMaxPdfObjectNumber
#include "pdf/placement.h"
#include "stamp/exportoptions.h"

#include <qpdf/QPDFExc.hh>

namespace {

// qpdf names the file ("<path>: ...") where it can; its detail alone reads
// better after our own sentence, which names the file.
QString qpdfText(const std::exception &error)
{
    // The cast lets callers pass whatever std::exception they caught. An error of another type, or
    // a QPDFExc with an empty detail, falls through to what().
    if (const auto *exc = dynamic_cast<const QPDFExc *>(&error)) {
        if (!exc->getMessageDetail().empty())
            return QString::fromStdString(exc->getMessageDetail());
    }
    return QString::fromLocal8Bit(error.what());
}

// The page number is printed as given, so it counts from 1: WalkPages passes the number of pages
// found so far plus one. The path is joined on rather than put in with arg(), so a "%1" in a file
// name stays as it is.
QString onPage(const QString &path, int page)
{
    return path + QStringLiteral(" の ") + QString::number(page) + QStringLiteral(" ページ目");
}

// What document permissions of this level (/P of a certification or of a
// lock) leave allowed of the pages.
QString allowedChanges(int level)
{
    // These are sentence endings: CertificationText and LockText stop just before them, and a
    // change of wording has to read on from both. Level 2 has no case of its own; it shares the
    // default with any number not listed.
    switch (level) {
    case 1:
        return QStringLiteral("どんな変更も許していません");
    case 3:
        return QStringLiteral("フォームへの入力、注釈と署名のほかは許していません");
    default:
        return QStringLiteral("フォームへの入力と署名のほかは許していません");
    }
}

} // namespace

QString WithReason(const QString &message, const QString &reason)
{
    // Concatenated, so that a "%1" in a path is taken literally.
    return reason.isEmpty() ? message : message + QStringLiteral(" (") + reason + u')';
}

TAppError DamagedError(const QString &path, const QString &reason)
{
    return TAppError(WithReason(path + QStringLiteral(" は壊れているため読めません"), reason));
}

// A new TDamage value needs a case here. One that matches none reaches the last return, where the
// empty reason makes WithReason give the bare sentence without brackets.
TAppError DamagedError(const QString &path, TDamage damage)
{
    switch (damage) {
    case TDamage::NoPageList:
        return DamagedError(path, QStringLiteral("ページの一覧がありません"));
    case TDamage::TreeShape:
        return DamagedError(path, QStringLiteral("ページの木の形が不正です"));
    case TDamage::TreeLoops:
        return DamagedError(path, QStringLiteral("ページの木が循環しています"));
    case TDamage::TreeTooDeep:
        // The limit is the one WalkPages checks against, so the number shown follows the check
        // when the constant changes.
        return DamagedError(path, QStringLiteral("ページの木が %1 段より深くなっています").arg(kMaxTreeDepth));
    case TDamage::TooBig:
        return DamagedError(path, TooBigText());
    case TDamage::PageCountUnsettled:
        return DamagedError(path, QStringLiteral("ページ数が定まりません"));
    }
    return DamagedError(path, QString());
}

// A missing password is told apart by qpdf's error code, not by its text. Every other error, one
// that is not qpdf's included, is reported as damage with its own text as the reason.
TAppError QpdfError(const QString &path, const std::exception &error)
{
    if (const auto *exc = dynamic_cast<const QPDFExc *>(&error); exc && exc->getErrorCode() == qpdf_e_password)
        return TAppError(PasswordFaultText(path, TPasswordFault::Needed));
    return DamagedError(path, qpdfText(error));
}

QString PasswordFaultText(const QString &path, TPasswordFault fault)
{
    switch (fault) {
    case TPasswordFault::Needed:
        break;
    case TPasswordFault::Wrong:
        return path + QStringLiteral(" のパスワードが違います");
    }
    return path + QStringLiteral(" はパスワードで保護されているため開けません");
}

// A first prompt must not say that the file cannot be opened, as PasswordFaultText does for
// Needed, since the user is about to type the password. After a wrong one, that function's
// sentence fits and is used again.
QString PasswordPromptText(const QString &path, TPasswordFault fault)
{
    const QString said = fault == TPasswordFault::Wrong ? PasswordFaultText(path, fault)
                                                        : path + QStringLiteral(" はパスワードで保護されています");
    return said + QStringLiteral("。パスワード:");
}

// The fault is kept beside the text, so that a handler can tell a missing password from a wrong
// one without reading the sentence.
TPdfPasswordError::TPdfPasswordError(const QString &path, TPasswordFault fault)
    : TAppError(PasswordFaultText(path, fault)), m_fault(fault)
{}

QString TooBigText()
{
    // The limit is in bytes, and the shift by 20 turns it into whole MiB, rounding down: 268435456
    // gives 256, and anything under 1048576 would show as 0.
    return QStringLiteral("展開すると %1 MiB を超えるデータがあります").arg(InflateLimit() >> 20);
}

QString CannotOpenText(const QString &path, const QString &reason)
{
    return WithReason(path + QStringLiteral(" を開けません"), reason);
}

QString NotPdfText(const QString &path)
{
    return path + QStringLiteral(" は PDF ファイルではありません");
}

QString ChangesForbiddenText(const QString &path)
{
    return path + QStringLiteral(" は変更が許可されていないため押印できません");
}

QString TooManyObjectsText(const QString &path)
{
    // arg() binds tighter than +, so it fills the marker in the literal alone and never sees the
    // path. Putting brackets around the whole sum would let a "%1" in the path be replaced
    // instead.
    return path + QStringLiteral(" は相互参照に %1 個を超えるオブジェクトがあるため読めません").arg(kMaxListedObjects);
}

QString PageUnreadableText(const QString &path, int page)
{
    return onPage(path, page) + QStringLiteral("が読めません");
}

// The text names no file and has no full stop, so the path goes in front and more can follow. With
// no signer known, the opening "by" phrase is left out.
QString CertificationText(const QString &signer, int level)
{
    const QString by = signer.isEmpty() ? QString() : QStringLiteral("「") + signer + QStringLiteral("」による");
    return by + QStringLiteral("作成者の証明 (DocMDP) 付きの文書で、証明はページの") + allowedChanges(level);
}

QString LockText(const QString &field, int level)
{
    const QString of = field.isEmpty() ? QString() : QStringLiteral("「") + field + QStringLiteral("」の");
    return of + QStringLiteral("署名のロック (/Lock) 付きの文書で、ロックは署名後のページの") + allowedChanges(level);
}

QString ContentTooBigText(const QString &path, int page)
{
    return WithReason(onPage(path, page) + QStringLiteral("の内容が大きすぎるため押印できません"), TooBigText());
}

QString ContentUnreadableText(const QString &path, int page)
{
    return onPage(path, page) + QStringLiteral("の内容が読めないため押印できません");
}

QString StampPdfUnusableText()
{
    return QStringLiteral("押印の PDF を作れません");
}

QString RewriteUnreadableText(const QString &path, const std::exception &error)
{
    return WithReason(path + QStringLiteral(" は書き直すと開けなくなるため押印できません"), qpdfText(error));
}

QString RewritePageCountText(const QString &path)
{
    return path + QStringLiteral(" は書き直すとページ数が変わるため押印できません");
}

QString RewriteContentText(const QString &path, int page)
{
    return path + QStringLiteral(" は書き直すと ") + QString::number(page)
        + QStringLiteral(" ページ目の内容が読めなくなるため押印できません");
}

QString WriteFailedText(const QString &outPath, const QString &reason)
{
    return WithReason(outPath + QStringLiteral(" に書き込めません"), reason);
}

QString NoOutputText()
{
    return QStringLiteral("保存先のファイル名がありません");
}

QString SameFileText(const QString &outPath)
{
    return outPath + QStringLiteral(" は元の PDF と同じファイルです。別のファイルに保存してください");
}

// Each reason is a clause made to stand before "ため", which the callers add. None gives an empty
// string and would leave that word with nothing before it, so callers need a real reason first.
QString RewriteReasonText(TRewriteReason reason)
{
    switch (reason) {
    case TRewriteReason::None:
        break;
    case TRewriteReason::PageTreeShape:
        return QStringLiteral("ページの木の形が不正な");
    case TRewriteReason::DataBeforeHeader:
        return QStringLiteral("PDF の前に別のデータがある");
    case TRewriteReason::Encrypted:
        return QStringLiteral("追記に対応していない方式で暗号化されている");
    case TRewriteReason::LastSectionUnread:
        return QStringLiteral("末尾の相互参照が読めない");
    case TRewriteReason::Repaired:
        return QStringLiteral("壊れていた箇所を修復して読み込んだ");
    case TRewriteReason::NumbersExhausted:
        return QStringLiteral("新しいオブジェクトに振る番号が上限の %1 を超える").arg(kMaxPdfObjectNumber);
    }
    return QString();
}

QString NoSuchPageText(const QString &path, int page, int pageCount)
{
    return path + QStringLiteral(" に ") + QString::number(page) + QStringLiteral(" ページ目はありません (全 ")
        + QString::number(pageCount) + QStringLiteral(" ページ)");
}

QString MarginOutOfRangeText(double xMm, double yMm)
{
    // Each arg() fills the lowest marker left, so the order here is the order of the numbers:
    // minimum, maximum, X, Y.
    return QStringLiteral("余白は X,Y とも %1 から %2 mm です: %3,%4 mm")
        .arg(kMinMarginMm).arg(kMaxMarginMm).arg(xMm).arg(yMm);
}

QString AngleOutOfRangeText(double degrees)
{
    // One arg() replaces both places of %1, so a single limit gives both ends of the range; the
    // angle then goes into %2.
    return QStringLiteral("印影の傾きは -%1 から %1 度です: %2 度").arg(kMaxAngleDeg).arg(degrees);
}

QString OpacityOutOfRangeText(double opacity)
{
    return QStringLiteral("印影の不透明度は 0 より大きく 1 以下です: %1").arg(opacity);
}

QString SizeOutOfRangeText(double sizeMm)
{
    return QStringLiteral("印影の大きさは %1 から %2 mm です: %3 mm")
        .arg(TExportOptions::MinSizeMm).arg(TExportOptions::MaxSizeMm).arg(sizeMm);
}

// The page size is turned from points into millimetres with one decimal, so a US Letter page of
// 612 × 792 points reads 215.9 × 279.4. The position is printed in the millimetres it was given
// in.
QString OffPageText(const QString &path, const TPageGeometry &page, const TStampPlacement &placement)
{
    const QSizeF shown = ShownPageSizePt(page);
    return path + QStringLiteral(" の ") + QString::number(placement.Page)
        + QStringLiteral(" ページ目 (%1 × %2 mm) の外です: %3,%4 mm")
              .arg(MmFromPoints(shown.width()), 0, 'f', 1)
              .arg(MmFromPoints(shown.height()), 0, 'f', 1)
              .arg(placement.XMm)
              .arg(placement.YMm);
}

// A certification or lock text takes precedence, and Locked only picks the word for what becomes
// invalid. Without such a text the message blames the full rewrite, so RewriteReason must then be
// set.
QString PdfSignaturesText(const QString &path, const TPdfInfo &info)
{
    if (!info.Certification.isEmpty())
        return path + QStringLiteral(" は") + info.Certification + QStringLiteral("。押印すると")
            + (info.Locked ? QStringLiteral("署名") : QStringLiteral("証明")) + QStringLiteral("は無効になります");
    return path + QStringLiteral(" には電子署名があります。") + RewriteReasonText(info.RewriteReason)
        + QStringLiteral("ため追記では押印できず、全体を書き直すと署名は無効になります");
}

QString PdfRewriteText(const QString &path, const TPdfInfo &info)
{
    return path + QStringLiteral(" は") + RewriteReasonText(info.RewriteReason)
        + QStringLiteral("ため、元のファイルに追記せず全体を書き直しました");
}

QString SignatureTooBigText(const QString &path, qsizetype size, qsizetype reserved)
{
    return path + QStringLiteral(" の署名が %1 バイトあり、用意した %2 バイトに収まりません").arg(size).arg(reserved);
}

QString SignNeedsAppendText(const QString &path, const TPdfInfo &info)
{
    return path + QStringLiteral(" は") + RewriteReasonText(info.RewriteReason)
        + QStringLiteral("ため追記では押印できず、署名できません");
}

// The text gives the fault without naming a file. A value matching no case gives an empty string,
// which WithReason would leave out.
QString SignatureRangeText(TRangeFault fault)
{
    switch (fault) {
    case TRangeFault::Malformed:
        return QStringLiteral("署名の範囲 (/ByteRange) が四つの数ではありません");
    case TRangeFault::NotFromStart:
        return QStringLiteral("署名の範囲がファイルの先頭から始まっていません");
    case TRangeFault::PastEnd:
        return QStringLiteral("署名の範囲がファイルの末尾を越えています");
    case TRangeFault::GapNotContents:
        return QStringLiteral("署名の範囲が署名の値 (/Contents) のほかにも除いている部分があります");
    }
    return QString();
}
