// The command line read into a command, or into the reason it asks for
// nothing the program can do. The order of the checks is the order in which
// a line with several faults is refused for the first.

#include "commandline.h"

#include "commandoptions.h"

#include "pdf/placement.h"
#include "state/namedstamps.h"
#include "system/fileio.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <map>
#include <tuple>

namespace {

// What the line holds once Qt's parser has read it: each option given, with
// its value (empty for a switch), and the plain arguments.
class TWords final
{
public:
    explicit TWords(const QStringList &arguments);

    bool IsSet(TOptionId id) const { return m_values.count(id) != 0; }
    QString Value(TOptionId id) const { return IsSet(id) ? m_values.at(id) : QString(); }
    const QStringList &More() const { return m_more; }

private:
    std::map<TOptionId, QString> m_values;
    QStringList m_more;
};

TWords::TWords(const QStringList &arguments)
{
    QCommandLineParser parser;
    // "-reverse" is one unknown option, not the letters r, e, v, ...
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const TOptionRow &option : CommandOptions())
        parser.addOption(QCommandLineOption(option.Names, option.Help, option.ValueName));
    if (!parser.parse(arguments)) {
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty())
            throw TUsageError{QStringLiteral("知らないオプションです: ") + unknown.join(QStringLiteral(", "))};
        throw TUsageError{parser.errorText()};
    }
    m_more = parser.positionalArguments();
    const bool takesMore = std::any_of(CommandOptions().cbegin(), CommandOptions().cend(), [&parser](const auto &option) {
        return option.TakesMore && parser.isSet(option.LongName());
    });
    if (!m_more.isEmpty() && !takesMore)
        throw TUsageError{QStringLiteral("余分な引数があります: ") + m_more.join(u' ')};
    // The parser keeps the last of two values without a word; which one the
    // user meant is not ours to guess.
    const QStringList found = parser.optionNames();
    for (const TOptionRow &option : CommandOptions()) {
        const qsizetype times = std::count_if(found.cbegin(), found.cend(), [&option](const QString &name) {
            return option.Names.contains(name);
        });
        if (times > 1)
            throw TUsageError{QStringLiteral("--") + option.LongName() + QStringLiteral(" が二度以上あります")};
        if (times == 1)
            m_values[option.Id] = parser.value(option.LongName());
    }
}

// The option's value read by parse, std::nullopt when the option is not
// given; a value parse refuses is a usage error that names it.
template <typename TParse>
auto valueOf(const TWords &words, TOptionId id, TParse parse) -> decltype(parse(QString()))
{
    if (!words.IsSet(id))
        return std::nullopt;
    const QString text = words.Value(id);
    auto value = parse(text);
    if (!value) {
        const TOptionRow &option = OptionRow(id);
        throw TUsageError{QStringLiteral("--") + option.LongName() + u' ' + option.Expects + QStringLiteral(": ") + text};
    }
    return value;
}

// A name no stamp can have is a mistake in the command, found before any
// file is read.
QString stampName(const TWords &words, TOptionId id)
{
    const QString name = words.Value(id);
    if (const QString problem = StampNameProblem(name); !problem.isEmpty())
        throw TUsageError{QStringLiteral("--") + OptionRow(id).LongName() + QStringLiteral(": ") + problem
                          + QStringLiteral(": ") + name};
    return name;
}

// Each mode's options only, refused in another mode rather than ignored.
void refuseOthers(const TWords &words, TMode mode)
{
    const TModeRow &row = ModeRow(mode);
    for (const TOptionRow &option : CommandOptions()) {
        if (!words.IsSet(option.Id) || option.Modes.testFlag(mode))
            continue;
        QString reason = QStringLiteral("--") + option.LongName() + QStringLiteral(" は ");
        if (row.Refusal == TRefusal::NotWith)
            throw TUsageError{reason + ModeOptionText(mode) + QStringLiteral(" と一緒に使えません")};
        QStringList modes;
        for (const TModeRow &other : CommandModes()) {
            if (option.Modes.testFlag(other.Mode))
                modes << ModeOptionText(other.Mode);
        }
        throw TUsageError{reason + modes.join(QStringLiteral(" か ")) + QStringLiteral(" とだけ使えます")};
    }
}

// Where each input's stamped copy goes: --out for one input, --out-dir for
// any number. Refuses what would write over an input or write two inputs to
// one name, before anything is written.
QStringList plannedOutputs(const QStringList &ins, const QString &out, const QString &outDir)
{
    if (!out.isEmpty() && !outDir.isEmpty())
        throw TUsageError{QStringLiteral("--out と --out-dir は一緒に使えません")};
    if (out.isEmpty() && outDir.isEmpty())
        throw TUsageError{QStringLiteral("--out か --out-dir がありません")};
    if (!out.isEmpty() && ins.size() > 1)
        throw TUsageError{QStringLiteral("PDF がいくつもあるときは --out ではなく --out-dir を使ってください")};
    QStringList outs;
    for (const QString &in : ins) {
        if (in.isEmpty())
            throw TUsageError{QStringLiteral("--stamp-pdf に PDF ファイルがありません")};
        outs << (out.isEmpty() ? QDir(outDir).filePath(QFileInfo(in).fileName()) : out);
    }
    QStringList names;
    for (const QString &output : std::as_const(outs)) {
        const QString name = QFileInfo(output).fileName();
        if (names.contains(name))
            throw TUsageError{QStringLiteral("--out-dir に同じ名前の PDF が二つ入ります: ") + name};
        names << name;
        // Any input, not only its own: a later one would be read after it
        // had been written over.
        for (const QString &in : ins) {
            if (IsSameFile(in, output) || QFileInfo(in).absoluteFilePath() == QFileInfo(output).absoluteFilePath())
                throw TUsageError{(out.isEmpty() ? QStringLiteral("--out-dir に書くと元の PDF を上書きします: ")
                                                 : QStringLiteral("--out が元の PDF と同じファイルです: "))
                                  + output};
        }
    }
    return outs;
}

// --sign and what goes with it, which means nothing without it.
std::optional<TSignOptions> signOptions(const TWords &words)
{
    if (!words.IsSet(TOptionId::Sign)) {
        for (const TOptionId id : {TOptionId::NssDb, TOptionId::Reason, TOptionId::Tsa}) {
            if (words.IsSet(id))
                throw TUsageError{QStringLiteral("--") + OptionRow(id).LongName() + QStringLiteral(" は --sign とだけ使えます")};
        }
        return std::nullopt;
    }
    TSignOptions options;
    options.Signer = words.Value(TOptionId::Sign);
    if (options.Signer.isEmpty())
        throw TUsageError{QStringLiteral("--sign に署名者がありません")};
    for (const TOptionId id : {TOptionId::NssDb, TOptionId::PasswordFile, TOptionId::Tsa}) {
        if (words.IsSet(id) && words.Value(id).isEmpty())
            throw TUsageError{QStringLiteral("--") + OptionRow(id).LongName() + QStringLiteral(" が空です")};
    }
    options.Database = words.Value(TOptionId::NssDb);
    options.PasswordFile = words.Value(TOptionId::PasswordFile);
    options.Reason = words.Value(TOptionId::Reason);
    options.TsaUrl = words.Value(TOptionId::Tsa);
    return options;
}

TStampPdfCommand stampPdfCommand(const TWords &words, const TStampChoice &stamp)
{
    TStampPdfCommand command;
    command.Stamp = stamp;
    if (words.Value(TOptionId::StampPdf).isEmpty())
        throw TUsageError{QStringLiteral("--stamp-pdf に PDF ファイルがありません")};
    command.Ins = QStringList{words.Value(TOptionId::StampPdf)} + words.More();
    command.Force = words.IsSet(TOptionId::Force);
    command.Outs = plannedOutputs(command.Ins, words.Value(TOptionId::Out), words.Value(TOptionId::OutDir));
    const auto at = valueOf(words, TOptionId::At, ParsePointMm);
    if (!at)
        throw TUsageError{QStringLiteral("--at がありません")};
    std::tie(command.XMm, command.YMm) = *at;
    if (const auto pages = valueOf(words, TOptionId::Page, ParsePageList))
        command.Pages = *pages;
    if (const auto corner = valueOf(words, TOptionId::From, CornerFromName))
        command.From = *corner;
    if (const auto blend = valueOf(words, TOptionId::Blend, BlendFromName))
        command.Ink.Blend = *blend;
    if (const auto opacity = valueOf(words, TOptionId::Opacity, ParseOpacity))
        command.Ink.Opacity = *opacity;
    const auto angle = [](const QString &text) { return ParseNumberIn(text, -kMaxAngleDeg, kMaxAngleDeg); };
    if (const auto degrees = valueOf(words, TOptionId::Angle, angle))
        command.Ink.AngleDeg = *degrees;
    // The one file serves whatever asks: an input locked with a password,
    // and the signer's key.
    if (words.IsSet(TOptionId::PasswordFile) && words.Value(TOptionId::PasswordFile).isEmpty())
        throw TUsageError{QStringLiteral("--password-file が空です")};
    command.PasswordFile = words.Value(TOptionId::PasswordFile);
    command.Sign = signOptions(words);
    return command;
}

TExportCommand exportCommand(const TWords &words, const TStampChoice &stamp)
{
    TExportCommand command;
    command.Stamp = stamp;
    command.Path = words.Value(TOptionId::Export);
    const std::optional<TExportFormat> format = ExportFormatOf(command.Path);
    if (command.Path.isEmpty() || !format)
        throw TUsageError{QStringLiteral("書き出す形式が分かりません (.png, .svg, .pdf のどれか): ") + command.Path};
    command.Format = *format;
    command.Dpi = valueOf(words, TOptionId::Dpi, ParseDpi).value_or(TExportOptions::DefaultDpi);
    command.Transparent = words.IsSet(TOptionId::Transparent);
    // A kept stamp's own size is known only when it is read; it is checked
    // again then.
    const TExportOptions options{stamp.SizeMm.value_or(TExportOptions::DefaultSizeMm), command.Dpi, command.Transparent};
    if (command.Format == TExportFormat::Png && !FitsPixelLimit(options))
        throw TUsageError{QStringLiteral("PNG が大きすぎます (%1 ピクセル角まで): --size %2 --dpi %3")
                              .arg(TExportOptions::MaxPixels).arg(options.SizeMm).arg(options.Dpi)};
    return command;
}

// Saving and listing kept stamps are modes of their own, with only their
// own options.
TCommand namedStampsCommand(const TWords &words, TMode mode, const std::optional<QRgb> &colour)
{
    refuseOthers(words, mode);
    if (mode == TMode::ListStamps)
        return TListStampsCommand{};
    TSaveStampCommand command;
    command.Name = stampName(words, TOptionId::SaveStamp);
    command.Colour = colour;
    command.SizeMm = valueOf(words, TOptionId::Size, ParseSizeMm).value_or(TExportOptions::DefaultSizeMm);
    return command;
}

// Checking a PDF's signatures draws nothing: a mode of its own.
TCommand verifyPdfCommand(const TWords &words)
{
    refuseOthers(words, TMode::VerifyPdf);
    TVerifyPdfCommand command;
    command.Path = words.Value(TOptionId::VerifyPdf);
    if (command.Path.isEmpty())
        throw TUsageError{QStringLiteral("--verify-pdf に PDF ファイルがありません")};
    if (words.IsSet(TOptionId::NssDb) && words.Value(TOptionId::NssDb).isEmpty())
        throw TUsageError{QStringLiteral("--nssdb が空です")};
    command.Database = words.Value(TOptionId::NssDb);
    if (words.IsSet(TOptionId::PasswordFile) && words.Value(TOptionId::PasswordFile).isEmpty())
        throw TUsageError{QStringLiteral("--password-file が空です")};
    command.PasswordFile = words.Value(TOptionId::PasswordFile);
    return command;
}

// The file modes: exactly one of them, and the stamp it draws.
TCommand fileCommand(const TWords &words, const std::optional<QRgb> &colour)
{
    TStampChoice stamp;
    stamp.Colour = colour;
    if (words.IsSet(TOptionId::Stamp))
        stamp.Name = stampName(words, TOptionId::Stamp);
    const bool exporting = words.IsSet(TOptionId::Export);
    const bool stamping = words.IsSet(TOptionId::StampPdf);
    if (exporting == stamping)
        throw TUsageError{exporting ? QStringLiteral("--export と --stamp-pdf は一緒に使えません")
                                    : QStringLiteral("--export か --stamp-pdf が要ります")};
    refuseOthers(words, stamping ? TMode::StampPdf : TMode::Export);
    stamp.SizeMm = valueOf(words, TOptionId::Size, ParseSizeMm);
    stamp.Date = valueOf(words, TOptionId::Date, ParseDate);
    if (stamping)
        return stampPdfCommand(words, stamp);
    return exportCommand(words, stamp);
}

} // namespace

std::variant<TCommand, TUsageError> ParseCommandLine(const QStringList &arguments)
{
    try {
        const TWords words(arguments);
        // The help and the version answer whatever else the line holds.
        if (words.IsSet(TOptionId::Help))
            return THelpCommand{};
        if (words.IsSet(TOptionId::Version))
            return TVersionCommand{};
        // The colour serves every mode that draws, and is read first.
        const std::optional<QRgb> colour = valueOf(words, TOptionId::Color, ParseStampColour);
        if (words.IsSet(TOptionId::SaveStamp))
            return namedStampsCommand(words, TMode::SaveStamp, colour);
        if (words.IsSet(TOptionId::ListStamps))
            return namedStampsCommand(words, TMode::ListStamps, colour);
        if (words.IsSet(TOptionId::VerifyPdf))
            return verifyPdfCommand(words);
        return fileCommand(words, colour);
    } catch (const TUsageError &error) {
        return error;
    }
}
