/*
 * Keeps the command line's options and modes in two tables, and turns the text of an option's
 * value into a checked number, date or point. Each table is built once, on first use, and handed
 * out by const reference, so rows may be pointed at for the rest of the run, as the help's
 * sections do. The usage and the help walk both tables from the top, which makes the order of the
 * rows the order the user reads. Lookups run from a mode to its row, and through Selector to the
 * option that chooses it. The parsers touch neither table and answer std::nullopt to text they
 * refuse.
 */
#include "commandoptions.h"

#include "pdf/placement.h"
#include "state/namedstamps.h"
#include "stamp/exportoptions.h"

#include <algorithm>
#include <cmath>

namespace {

// The exact set of modes decides where an option stands in the help. Export and StampPdf have
// different headings, so the options with this set (--date, --stamp) get a section of their own
// after the one for --stamp-pdf.
constexpr TModes kFileModes = TMode::Export | TMode::StampPdf;
// For --size and --color, which also go with --save-stamp. As a different set from kFileModes it
// makes a second shared section, placed after that of the kept stamps.
constexpr TModes kDrawingModes = kFileModes | TMode::SaveStamp;

// Runs while the static in CommandOptions() is being initialised, so nothing called from here may
// come back to CommandOptions(), OptionRow() or ModeOptionText(): entering that initialisation
// again is undefined behaviour.
std::vector<TOptionRow> optionTable()
{
    using O = TOptionId;
    using M = TMode;
    // Fields must be named in the order TOptionRow declares them, and those left out keep their
    // defaults. The limits and defaults of --size and --dpi are written out in the texts, so a
    // change in TExportOptions must be carried here by hand; --at and --angle take their limits
    // from constants. --out and --out-dir name each other as Alternative: the usage prints the
    // pair once, where the first of them stands, as "(--out OUT.pdf | --out-dir DIR)", and skips
    // the second.
    return {
        {.Id = O::Export, .Names = {QStringLiteral("export")}, .ValueName = QStringLiteral("FILE"),
         .Help = QStringLiteral("書き出すファイル。形式は拡張子で決まる: .png, .svg, .pdf"), .Modes = M::Export},
        {.Id = O::Size, .Names = {QStringLiteral("size")}, .ValueName = QStringLiteral("MM"),
         .Help = QStringLiteral("円の外径 (mm)。1 から 1000、既定は 15"), .Modes = kDrawingModes,
         .Expects = QStringLiteral("は 1 から 1000 までの数 (mm) です")},
        {.Id = O::Dpi, .Names = {QStringLiteral("dpi")}, .ValueName = QStringLiteral("N"),
         .Help = QStringLiteral("PNG の解像度。10 から 4800、既定は 600"), .Modes = M::Export,
         .Expects = QStringLiteral("は 10 から 4800 までの整数です")},
        {.Id = O::Transparent, .Names = {QStringLiteral("transparent")},
         .Help = QStringLiteral("PNG の背景を透明にする (SVG と PDF はいつも透明)"), .Modes = M::Export},
        {.Id = O::Date, .Names = {QStringLiteral("date")}, .ValueName = QStringLiteral("YYYY-MM-DD"),
         .Help = QStringLiteral("日付パターンに使う日付。既定は今日"), .Modes = kFileModes,
         .Expects = QStringLiteral("は YYYY-MM-DD の形の日付です")},
        {.Id = O::StampPdf, .Names = {QStringLiteral("stamp-pdf")}, .ValueName = QStringLiteral("IN.pdf"),
         .Help = QStringLiteral("押印する PDF。元のファイルは変えない"), .Modes = M::StampPdf, .TakesMore = true,
         .MoreTerm = QStringLiteral("--stamp-pdf A.pdf B.pdf ..."),
         .MoreHelp = QStringLiteral("いくつもの PDF に同じように押す (--out-dir と使う)")},
        {.Id = O::Out, .Names = {QStringLiteral("out")}, .ValueName = QStringLiteral("OUT.pdf"),
         .Help = QStringLiteral("押印した PDF の保存先 (IN.pdf と別のファイル)"), .Modes = M::StampPdf,
         .Need = TNeed::OrElse, .Alternative = O::OutDir},
        {.Id = O::OutDir, .Names = {QStringLiteral("out-dir")}, .ValueName = QStringLiteral("DIR"),
         .Help = QStringLiteral("押印した PDF をそれぞれ DIR に同じ名前で保存する。元の PDF と同じファイルになるとき、"
                                "名前が重なるときは何も書かない"),
         .Modes = M::StampPdf, .Need = TNeed::OrElse, .Alternative = O::Out},
        {.Id = O::At, .Names = {QStringLiteral("at")}, .ValueName = QStringLiteral("X,Y"),
         .Help = QStringLiteral("表示されるページの角から印影の正方形のいちばん近い角まで (mm)"), .Modes = M::StampPdf,
         .Expects = QStringLiteral("は X,Y (mm、%1 から %2) です").arg(kMinMarginMm).arg(kMaxMarginMm), .Need = TNeed::Required},
        {.Id = O::From, .Names = {QStringLiteral("from")}, .ValueName = QStringLiteral("CORNER"),
         .Help = QStringLiteral("--at を測るページの角: top-left (既定), top-right, bottom-left, bottom-right。"
                                "表示されるとおりの向きと切り抜きで測る"),
         .Modes = M::StampPdf,
         .Expects = QStringLiteral("は top-left, top-right, bottom-left, bottom-right のどれかです")},
        {.Id = O::Page, .Names = {QStringLiteral("page")}, .ValueName = QStringLiteral("LIST"),
         .Help = QStringLiteral("押すページ: 2、1,3-5,last、2-last、3- (最後まで)、all など。全角の数字や「、」も可。既定は 1"), .Modes = M::StampPdf,
         .Expects = QStringLiteral("はページ番号 (1 から) の一覧 (1,3-5,last など) か all です")},
        {.Id = O::Blend, .Names = {QStringLiteral("blend")}, .ValueName = QStringLiteral("MODE"),
         .Help = QStringLiteral("multiply (既定、インクのように下の文字が透ける) か normal (上に塗る)"),
         .Modes = M::StampPdf, .Expects = QStringLiteral("は multiply か normal です")},
        {.Id = O::Opacity, .Names = {QStringLiteral("opacity")}, .ValueName = QStringLiteral("N"),
         .Help = QStringLiteral("不透明度。0 より大きく 1 以下、既定は 1"), .Modes = M::StampPdf,
         .Expects = QStringLiteral("は 0 より大きく 1 以下の数です")},
        {.Id = O::Angle, .Names = {QStringLiteral("angle")}, .ValueName = QStringLiteral("DEG"),
         .Help = QStringLiteral("印影の傾き (度、左回り、中心のまわり)。-%1 から %1、既定は 0。"
                                "--at と --from は傾ける前の正方形の角で測る")
                     .arg(kMaxAngleDeg),
         .Modes = M::StampPdf, .Expects = QStringLiteral("は -%1 から %1 までの数 (度) です").arg(kMaxAngleDeg)},
        {.Id = O::Force, .Names = {QStringLiteral("force")},
         .Help = QStringLiteral("変更を禁じる証明署名や署名のロックがあっても、署名を無効にして押印する (ふつうの署名は付けたままで保たれる)"), .Modes = M::StampPdf},
        {.Id = O::Sign, .Names = {QStringLiteral("sign")}, .ValueName = QStringLiteral("SIGNER"),
         .Help = QStringLiteral("押印と同じ追記で電子署名 (PAdES) を付け、署名欄を最初の印影に置く。SIGNER は "
                                "PKCS#12 ファイル (.p12, .pfx)、NSS データベースの証明書のニックネーム、"
                                "またはトークンの鍵 TOKEN:NICK"),
         .Modes = M::StampPdf},
        {.Id = O::NssDb, .Names = {QStringLiteral("nssdb")}, .ValueName = QStringLiteral("DIR"),
         .Help = QStringLiteral("NSS の証明書データベースのフォルダー。既定は ~/.pki/nssdb"),
         .Modes = M::StampPdf | M::VerifyPdf},
        {.Id = O::PasswordFile, .Names = {QStringLiteral("password-file")}, .ValueName = QStringLiteral("FILE"),
         .Help = QStringLiteral("パスワードで保護された PDF のパスワードと、鍵のパスワードまたは PIN を "
                                "FILE の最初の行から読む (どちらにも同じ行を使う)。ないときは必要になったときに"
                                "端末で尋ねる (入力は表示しない)。引数では渡せない"),
         .Modes = M::StampPdf | M::VerifyPdf},
        {.Id = O::Reason, .Names = {QStringLiteral("reason")}, .ValueName = QStringLiteral("TEXT"),
         .Help = QStringLiteral("署名の理由 (承認しました、など)"), .Modes = M::StampPdf},
        {.Id = O::Tsa, .Names = {QStringLiteral("tsa")}, .ValueName = QStringLiteral("URL"),
         .Help = QStringLiteral("時刻認証局 (RFC 3161) の http:// の URL。署名にタイムスタンプを付ける"),
         .Modes = M::StampPdf},
        {.Id = O::Help, .Names = {QStringLiteral("h"), QStringLiteral("help")},
         .Help = QStringLiteral("この説明を表示する"), .Modes = M::Help},
        {.Id = O::Version, .Names = {QStringLiteral("version")}, .Help = QStringLiteral("版を表示する"),
         .Modes = M::Version},
        {.Id = O::SaveStamp, .Names = {QStringLiteral("save-stamp")}, .ValueName = QStringLiteral("NAME"),
         .Help = QStringLiteral("ウィンドウの印影を NAME として保存する。色は --color (既定は黒)、"
                                "大きさは --size (既定は 15)"),
         .Modes = M::SaveStamp},
        {.Id = O::ListStamps, .Names = {QStringLiteral("list-stamps")},
         .Help = QStringLiteral("保存した印影の名前を一行に一つずつ表示する"), .Modes = M::ListStamps},
        {.Id = O::Stamp, .Names = {QStringLiteral("stamp")}, .ValueName = QStringLiteral("NAME"),
         .Help = QStringLiteral("--export と --stamp-pdf で、ウィンドウの印影の代わりに印影 NAME をその色と大きさで使う "
                                "(--color と --size が優先する)"),
         .Modes = kFileModes},
        {.Id = O::Color, .Names = {QStringLiteral("color")}, .ValueName = QStringLiteral("COLOR"),
         .Help = QStringLiteral("印影の色: ") + ColourFormsText(), .Modes = kDrawingModes,
         .Expects = QStringLiteral("は ") + ColourFormsText() + QStringLiteral(" です")},
        {.Id = O::VerifyPdf, .Names = {QStringLiteral("verify-pdf")}, .ValueName = QStringLiteral("FILE"),
         .Help = QStringLiteral("PDF の電子署名を確かめ、署名ごとに一行で示す: 署名者、署名時刻、タイムスタンプ、"
                                "有効か壊れているか、その後に追記 (押印など) があるか"),
         .Modes = M::VerifyPdf},
    };
}

} // namespace

// The heading of the option's entry in the help, with all its spellings: a name of one letter gets
// one hyphen, a longer one two. {"h", "help"} gives "-h, --help".
QString TOptionRow::Term() const
{
    QStringList spelt;
    for (const QString &name : Names)
        spelt << (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
    // The value is written once, after the last spelling, and an option without a ValueName ends
    // with its name: "--size MM", but "--force".
    return spelt.join(QStringLiteral(", ")) + (ValueName.isEmpty() ? QString() : u' ' + ValueName);
}

const std::vector<TOptionRow> &CommandOptions()
{
    // Built at the first call and not at program start, so the colour names the texts ask for do
    // not depend on the order in which source files are initialised.
    static const std::vector<TOptionRow> table = optionTable();
    return table;
}

const std::vector<TModeRow> &CommandModes()
{
    // One string for two modes: the help puts neighbouring modes in one section when their
    // headings are equal, so --save-stamp and --list-stamps share theirs.
    static const QString namedStamps
        = QStringLiteral("印影 (名前を付けて保存した印影、設定ファイルの隣の soramine.stamps にある):");
    // Modes of one heading must stay next to each other. Each is compared with the section before
    // it only, so a mode placed between them would make the heading appear twice. The usage has a
    // line for each mode in this same order.
    static const std::vector<TModeRow> modes{
        {TMode::Export, TOptionId::Export, QStringLiteral("ファイルへの書き出し:"), TRefusal::OnlyWith},
        {TMode::StampPdf, TOptionId::StampPdf, QStringLiteral("PDF への押印:"), TRefusal::OnlyWith},
        {TMode::VerifyPdf, TOptionId::VerifyPdf, QStringLiteral("PDF の電子署名の確認:"), TRefusal::NotWith},
        {TMode::SaveStamp, TOptionId::SaveStamp, namedStamps, TRefusal::NotWith},
        {TMode::ListStamps, TOptionId::ListStamps, namedStamps, TRefusal::NotWith},
        // They answer whatever else the line holds, so refuse nothing.
        {TMode::Help, TOptionId::Help, QStringLiteral("その他:"), TRefusal::NotWith},
        {TMode::Version, TOptionId::Version, QStringLiteral("その他:"), TRefusal::NotWith},
    };
    return modes;
}

// The id must have a row in the table: the search result is dereferenced without a test for the
// end. A new TOptionId therefore needs its row before anything looks it up. The reference stays
// good, as the table is never changed.
const TOptionRow &OptionRow(TOptionId id)
{
    const std::vector<TOptionRow> &options = CommandOptions();
    return *std::find_if(options.cbegin(), options.cend(), [id](const TOptionRow &row) { return row.Id == id; });
}

// As with OptionRow(), the mode must have a row. It must also be a single mode, since a row is
// found by equality and not by testing flags.
const TModeRow &ModeRow(TMode mode)
{
    const std::vector<TModeRow> &modes = CommandModes();
    return *std::find_if(modes.cbegin(), modes.cend(), [mode](const TModeRow &row) { return row.Mode == mode; });
}

// Goes from the mode to its row, then by Selector to the option's row: TMode::StampPdf gives
// "--stamp-pdf". The headings of shared help sections are put together from these.
QString ModeOptionText(TMode mode)
{
    return QStringLiteral("--") + OptionRow(ModeRow(mode).Selector).LongName();
}

// Used in both the help of --color and its Expects text, so the two list the same forms. The names
// come from StampColourNames(), and a colour added there shows up in both.
QString ColourFormsText()
{
    return QStringLiteral("#rrggbb、") + StampColourNames().join(QStringLiteral("、"))
           + QStringLiteral("、または SVG の色名 (red, darkblue など)");
}

std::optional<double> ParseSizeMm(const QString &text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    // Text that is no number and a number out of range get the same answer; the caller cannot tell
    // them apart.
    if (!ok || !TExportOptions::SizeInRange(value))
        return std::nullopt;
    return value;
}

std::optional<int> ParseDpi(const QString &text)
{
    // Whole numbers only: "600" is read, while "600.5" or a number too large for an int leaves ok
    // false.
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || !TExportOptions::DpiInRange(value))
        return std::nullopt;
    return value;
}

std::optional<QDate> ParseDate(const QString &text)
{
    // A day the calendar lacks, such as 2023-02-30, gives an invalid QDate and so is refused, not
    // moved into March.
    const QDate date = QDate::fromString(text, u"yyyy-MM-dd");
    return date.isValid() ? std::optional(date) : std::nullopt;
}

// "X,Y" in millimetres, each a margin within the bounds every placement has.
std::optional<std::pair<double, double>> ParsePointMm(const QString &text)
{
    // The comma only separates, and is never a decimal sign: "12.5,20" is 12.5 and 20, but
    // "12,5,20" has three parts and is refused. A missing number, as in "10,", leaves an empty
    // part that fails as a number below.
    const QStringList parts = text.split(u',');
    if (parts.size() != 2)
        return std::nullopt;
    const auto x = ParseNumberIn(parts[0], kMinMarginMm, kMaxMarginMm);
    const auto y = ParseNumberIn(parts[1], kMinMarginMm, kMaxMarginMm);
    if (!x || !y)
        return std::nullopt;
    return std::pair(*x, *y);
}

// Both bounds are themselves allowed, and spaces around the number are dropped, so the "20" of
// "10, 20" is read.
std::optional<double> ParseNumberIn(const QString &text, double low, double high)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < low || value > high)
        return std::nullopt;
    return value;
}

// An opacity of 0 would stamp nothing a reader could see, and still report
// success.
std::optional<double> ParseOpacity(const QString &text)
{
    const auto opacity = ParseNumberIn(text, 0, 1);
    // ParseNumberIn() lets its lower bound through, so 0 has to be refused here; "-0" is caught
    // too, as it is not greater than 0. 1 is accepted.
    if (!opacity || !(*opacity > 0))
        return std::nullopt;
    return opacity;
}
