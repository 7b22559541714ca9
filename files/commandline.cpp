#include "commandline.h"

#include "commandhelp.h"
#include "commandoptions.h"

#include "state/namedstamps.h"
#include "state/stampstate.h"
#include "state/versionline.h"
#include "export/stampexport.h"
#include "system/apperror.h"
#include "system/fileio.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <tuple>

namespace {

// The one voice of the command line: results on standard output, every
// complaint on standard error under the program's name. A file name that
// came as bytes other than UTF-8 goes out as those bytes.
class TReporter final
{
public:
    static void Result(const QString &text) { write(stdout, text); }
    static void Complaint(const QString &text) { write(stderr, QStringLiteral("soramine: ") + text + u'\n'); }
    // The reason, then how the command line goes.
    static void UsageError(const QString &reason) { Complaint(reason + u'\n' + UsageText().chopped(1)); }
    // Words of Qt's own that are not ours to rephrase.
    static void Passed(const QString &text) { write(stderr, text + u'\n'); }

private:
    static void write(std::FILE *stream, const QString &text)
    {
        const QByteArray bytes = EncodeFileName(text);
        std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
        std::fflush(stream);
    }
};

// ---- Parsing ----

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
    for (const TOptionSpec &option : CommandOptions())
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
    for (const TOptionSpec &option : CommandOptions()) {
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
        const TOptionSpec &option = OptionSpec(id);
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
        throw TUsageError{QStringLiteral("--") + OptionSpec(id).LongName() + QStringLiteral(": ") + problem
                          + QStringLiteral(": ") + name};
    return name;
}

// Each mode's options only, refused in another mode rather than ignored.
void refuseOthers(const TWords &words, TMode mode)
{
    const TModeSpec &spec = ModeSpec(mode);
    for (const TOptionSpec &option : CommandOptions()) {
        if (!words.IsSet(option.Id) || option.Modes.testFlag(mode))
            continue;
        QString reason = QStringLiteral("--") + option.LongName() + QStringLiteral(" は ");
        if (spec.Refusal == TRefusal::NotWith)
            throw TUsageError{reason + ModeOptionText(mode) + QStringLiteral(" と一緒に使えません")};
        QStringList modes;
        for (const TModeSpec &other : CommandModes()) {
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
    const auto angle = [](const QString &text) { return ParseNumberIn(text, -360, 360); };
    if (const auto degrees = valueOf(words, TOptionId::Angle, angle))
        command.Ink.AngleDeg = *degrees;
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
TCommand namedStampsCommand(const TWords &words, TMode mode, const std::optional<QColor> &colour)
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

// The file modes: exactly one of them, and the stamp it draws.
TCommand fileCommand(const TWords &words, const std::optional<QColor> &colour)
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
        const std::optional<QColor> colour = valueOf(words, TOptionId::Color, ParseStampColour);
        if (words.IsSet(TOptionId::SaveStamp))
            return namedStampsCommand(words, TMode::SaveStamp, colour);
        if (words.IsSet(TOptionId::ListStamps))
            return namedStampsCommand(words, TMode::ListStamps, colour);
        return fileCommand(words, colour);
    } catch (const TUsageError &error) {
        return error;
    }
}

// ---- Running ----

namespace {

// Command-line work speaks for itself on standard error; Qt's own notes
// (such as a missing runtime folder, which it replaces) are no failure of it.
void quietQtMessages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        TReporter::Passed(message);
}

// The application object command-line work draws with: no display is
// needed, and none is opened.
std::unique_ptr<QGuiApplication> offscreenApplication(const QString &program)
{
    qInstallMessageHandler(quietQtMessages);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QByteArray name;
    name = EncodeFileName(program);
    static char *argv[] = {name.data(), nullptr};
    static int argc = 1;
    auto app = std::make_unique<QGuiApplication>(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("soramine"));
    return app;
}

// The chosen stamp as drawn, and its size: the one the line gave, else a
// kept stamp's own, else the default. Throws TAppError.
std::pair<TStampScene, double> chosenStamp(const TStampChoice &choice)
{
    const TStampSource source = CommandLineStampSource();
    TNamedStamp stamp = choice.Name ? LoadNamedStamp(NamedStampsFolder(source), *choice.Name) : ReadWindowStamp(source);
    if (choice.Colour)
        stamp.Colour = *choice.Colour;
    const double sizeMm = choice.SizeMm.value_or(choice.Name ? stamp.SizeMm : TExportOptions::DefaultSizeMm);
    return {NamedStampScene(stamp, source, choice.Date.value_or(QDate::currentDate())), sizeMm};
}

// One input to its output; throws TAppError, nothing written.
void stampOnePdf(const TStampPdfCommand &command, qsizetype index, double sizeMm, const QByteArray &stampPdf)
{
    const QString &in = command.Ins[index];
    TStampPdfJob job;
    job.InPath = in;
    job.OutPath = command.Outs[index];
    job.SizeMm = sizeMm;
    job.AllowSignatures = command.Force;
    job.Ink = command.Ink;
    job.StampPdf = stampPdf;
    // The list is read against the file's own page count: "last" and
    // "all" need it, and a page it lacks is named with it.
    const int count = InspectPdf(in).PageCount;
    int missing = 0;
    for (int page : PagesOf(command.Pages, count, missing))
        job.Placements.push_back({page, command.XMm, command.YMm, command.From});
    if (missing != 0)
        throw TAppError(NoSuchPageText(in, missing, count));
    const TPdfInfo done = StampPdfDocument(job);
    if (done.Repaired())
        TReporter::Complaint(in + QStringLiteral(" は壊れていた箇所を修復して読み込みました"));
    if (!done.Appended())
        TReporter::Complaint(PdfRewriteText(in, done));
}

constexpr int exitCode(TExitCode code)
{
    return static_cast<int>(code);
}

// Each command in the process it needs: the help and the version without
// an application object, the rest offscreen.
struct TRunner
{
    QString Program;

    int operator()(const THelpCommand &) const
    {
        TReporter::Result(HelpText());
        return exitCode(TExitCode::Success);
    }

    int operator()(const TVersionCommand &) const
    {
        TReporter::Result(VersionLine() + u'\n');
        return exitCode(TExitCode::Success);
    }

    // The kept stamps' names, one a line.
    int operator()(const TListStampsCommand &) const
    {
        const auto app = offscreenApplication(Program);
        QString names;
        for (const QString &name : ListNamedStamps(NamedStampsFolder(CommandLineStampSource())))
            names += name + u'\n';
        TReporter::Result(names);
        return exitCode(TExitCode::Success);
    }

    // The window's stamp, read from its files, kept under a name.
    int operator()(const TSaveStampCommand &command) const
    {
        const auto app = offscreenApplication(Program);
        try {
            const TStampSource source = CommandLineStampSource();
            TNamedStamp stamp = ReadWindowStamp(source);
            stamp.Name = command.Name;
            stamp.Colour = command.Colour.value_or(QColor(Qt::black));
            stamp.SizeMm = command.SizeMm;
            const QString folder = NamedStampsFolder(source);
            SaveNamedStamp(folder, stamp);
            TReporter::Result(QStringLiteral("印影「") + command.Name + QStringLiteral("」を保存しました: ")
                              + NamedStampPath(folder, command.Name) + u'\n');
        } catch (const TAppError &error) {
            TReporter::Complaint(error.message());
            return exitCode(TExitCode::Failure);
        }
        return exitCode(TExitCode::Success);
    }

    int operator()(const TExportCommand &command) const
    {
        const auto app = offscreenApplication(Program);
        try {
            const auto [scene, sizeMm] = chosenStamp(command.Stamp);
            const TExportOptions options{sizeMm, command.Dpi, command.Transparent};
            // A kept stamp's own size is known only now.
            if (command.Format == TExportFormat::Png && !FitsPixelLimit(options))
                throw TAppError(QStringLiteral("%1: PNG が大きすぎます (%2 ピクセル角まで): 大きさ %3 mm、%4 dpi")
                                    .arg(command.Path)
                                    .arg(TExportOptions::MaxPixels)
                                    .arg(options.SizeMm)
                                    .arg(options.Dpi));
            ExportStampFile(command.Path, scene, command.Format, options);
        } catch (const TAppError &error) {
            TReporter::Complaint(error.message());
            return exitCode(TExitCode::Failure);
        }
        return exitCode(TExitCode::Success);
    }

    // Each input in turn: one that fails is reported and the others go on.
    int operator()(const TStampPdfCommand &command) const
    {
        const auto app = offscreenApplication(Program);
        QByteArray stampPdf;
        double sizeMm = 0;
        try {
            const auto [scene, size] = chosenStamp(command.Stamp);
            sizeMm = size;
            stampPdf = StampPdf(scene, TExportOptions{sizeMm});
        } catch (const TAppError &error) {
            TReporter::Complaint(error.message());
            return exitCode(TExitCode::Failure);
        }
        bool failed = false;
        for (qsizetype i = 0; i < command.Ins.size(); ++i) {
            try {
                stampOnePdf(command, i, sizeMm, stampPdf);
            } catch (const TPdfSignaturesError &error) {
                TReporter::Complaint(error.message() + QStringLiteral("\n署名が無効になってもよければ --force を付けてください"));
                failed = true;
            } catch (const TAppError &error) {
                TReporter::Complaint(error.message());
                failed = true;
            }
        }
        return exitCode(failed ? TExitCode::Failure : TExitCode::Success);
    }
};

} // namespace

int RunCommand(const TCommand &command, const QString &program)
{
    return std::visit(TRunner{program}, command);
}

int RunCommandLine(const QStringList &arguments)
{
    // Ctrl+C or a request to end in the middle of a save leaves no temporary
    // file behind: nothing would ever remove it.
    RemoveTemporaryOnSignals();
    const std::variant<TCommand, TUsageError> parsed = ParseCommandLine(arguments);
    if (const auto *error = std::get_if<TUsageError>(&parsed)) {
        TReporter::UsageError(error->Reason);
        return exitCode(TExitCode::Usage);
    }
    return RunCommand(std::get<TCommand>(parsed), arguments.constFirst());
}
