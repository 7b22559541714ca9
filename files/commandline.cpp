#include "commandline.h"

#include "state/namedstamps.h"
#include "state/stampstate.h"
#include "state/versionline.h"
#include "export/stampexport.h"
#include "pdf/stamppdf.h"
#include "system/apperror.h"
#include "system/fileio.h"

#include <QCommandLineParser>
#include <QDate>
#include <QFileInfo>
#include <QGuiApplication>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

namespace {

// A file name that came as bytes other than UTF-8 goes out as those bytes.
void print(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = EncodeFileName(text);
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

// Stamps kept under a name (印影): their part of the usage and the help.
const QString kNamedStampsUsage = QStringLiteral(
    "  soramine --save-stamp NAME [--color COLOR] [--size MM]\n"
    "  soramine --list-stamps\n"
    "  (--export と --stamp-pdf には [--stamp NAME] [--color COLOR] も付けられる)\n");

QString colourFormsText()
{
    return QStringLiteral("#rrggbb、") + StampColourNames().join(QStringLiteral("、"))
           + QStringLiteral("、または SVG の色名 (red, darkblue など)");
}

QString namedStampsHelp()
{
    return QStringLiteral(
        "\n"
        "印影 (名前を付けて保存した印影、設定ファイルの隣の soramine.stamps にある):\n"
        "  --save-stamp NAME    ウィンドウの印影を NAME として保存する。色は --color (既定は黒)、\n"
        "                       大きさは --size (既定は 15)\n"
        "  --list-stamps        保存した印影の名前を一行に一つずつ表示する\n"
        "  --stamp NAME         --export と --stamp-pdf で、ウィンドウの印影の代わりに印影 NAME を\n"
        "                       その色と大きさで使う (--color と --size が優先する)\n"
        "  --color COLOR        印影の色: ") + colourFormsText() + u'\n';
}

const QString kUsage = QStringLiteral(
    "使い方:\n"
    "  soramine                      ウィンドウを開く\n"
    "  soramine --export FILE [--size MM] [--dpi N] [--transparent] [--date YYYY-MM-DD]\n"
    "  soramine --stamp-pdf IN.pdf --out OUT.pdf --at X,Y [--page N|all] [--size MM]\n"
    "           [--date YYYY-MM-DD] [--force]\n"
    "  soramine --help | --version\n");

QString helpText()
{
    return kUsage + kNamedStampsUsage + QStringLiteral(
        "\n"
        "日付印を実寸でファイルに書き出す、または PDF のページに押す。設定ファイルと文字列リストは\n"
        "ウィンドウと同じものを読み、書き換えない。ウィンドウは開かず、ディスプレイも要らない。\n"
        "\n"
        "オプション:\n"
        "  --export FILE        書き出すファイル。形式は拡張子で決まる: .png, .svg, .pdf\n"
        "  --stamp-pdf IN.pdf   押印する PDF。元のファイルは変えない\n"
        "  --out OUT.pdf        押印した PDF の保存先 (IN.pdf と別のファイル)\n"
        "  --at X,Y             表示されるページの左上から印影の正方形の左上まで (mm)\n"
        "  --page N|all         押すページ。既定は 1\n"
        "  --force              電子署名があっても押印する (署名は無効になる)\n"
        "  --size MM            円の外径 (mm)。1 から 1000、既定は 15\n"
        "  --dpi N              PNG の解像度。10 から 4800、既定は 600\n"
        "  --transparent        PNG の背景を透明にする (SVG と PDF はいつも透明)\n"
        "  --date YYYY-MM-DD    日付パターンに使う日付。既定は今日\n"
        "  -h, --help           この説明を表示する\n"
        "  --version            版を表示する\n"
        "\n"
        "終了コード: 0 成功、1 書き出しや押印の失敗、2 使い方の誤り\n")
        + namedStampsHelp();
}

// A usage error: the reason, then how the command line goes.
int usageError(const QString &reason)
{
    print(stderr, QStringLiteral("soramine: ") + reason + u'\n' + kUsage + kNamedStampsUsage);
    return static_cast<int>(TExitCode::Usage);
}

struct TOptions
{
    QCommandLineOption Export{QStringLiteral("export"), QString(), QStringLiteral("FILE")};
    QCommandLineOption Size{QStringLiteral("size"), QString(), QStringLiteral("MM")};
    QCommandLineOption Dpi{QStringLiteral("dpi"), QString(), QStringLiteral("N")};
    QCommandLineOption Transparent{QStringLiteral("transparent")};
    QCommandLineOption Date{QStringLiteral("date"), QString(), QStringLiteral("YYYY-MM-DD")};
    QCommandLineOption StampPdf{QStringLiteral("stamp-pdf"), QString(), QStringLiteral("IN.pdf")};
    QCommandLineOption Out{QStringLiteral("out"), QString(), QStringLiteral("OUT.pdf")};
    QCommandLineOption At{QStringLiteral("at"), QString(), QStringLiteral("X,Y")};
    QCommandLineOption Page{QStringLiteral("page"), QString(), QStringLiteral("N|all")};
    QCommandLineOption Force{QStringLiteral("force")};
    QCommandLineOption Help{{QStringLiteral("h"), QStringLiteral("help")}};
    QCommandLineOption Version{QStringLiteral("version")};

    QList<const QCommandLineOption *> All() const
    {
        return {&Export, &Size, &Dpi, &Transparent, &Date, &StampPdf, &Out, &At, &Page, &Force, &Help, &Version};
    }
};

// The named stamps' options, apart from the others.
struct TNamedStampOptions
{
    QCommandLineOption SaveStamp{QStringLiteral("save-stamp"), QString(), QStringLiteral("NAME")};
    QCommandLineOption ListStamps{QStringLiteral("list-stamps")};
    QCommandLineOption Stamp{QStringLiteral("stamp"), QString(), QStringLiteral("NAME")};
    QCommandLineOption Color{QStringLiteral("color"), QString(), QStringLiteral("COLOR")};

    QList<const QCommandLineOption *> All() const { return {&SaveStamp, &ListStamps, &Stamp, &Color}; }
};

// Which stamp the files are drawn from: the window's, or one kept under a
// name; in its own colour and size unless the command line gives them.
struct TStampChoice
{
    std::optional<QString> Name;
    std::optional<QColor> Colour;
    bool SizeGiven = false;
};

// The chosen stamp, drawn on date; options take the stamp's size when the
// command line gave none.
TStampScene chosenScene(const TStampChoice &choice, const QDate &date, TExportOptions &options)
{
    const TStampSource source = CommandLineStampSource();
    TNamedStamp stamp = choice.Name ? LoadNamedStamp(NamedStampsFolder(source), *choice.Name) : ReadWindowStamp(source);
    if (choice.Colour)
        stamp.Colour = *choice.Colour;
    if (choice.Name && !choice.SizeGiven)
        options.SizeMm = stamp.SizeMm;
    return NamedStampScene(stamp, source, date);
}

std::optional<double> parseSize(const QString &text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !TExportOptions::SizeInRange(value))
        return std::nullopt;
    return value;
}

std::optional<int> parseDpi(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || !TExportOptions::DpiInRange(value))
        return std::nullopt;
    return value;
}

// The application object command-line work draws with: no display is
// needed, and none is opened.
// Command-line work speaks for itself on standard error; Qt's own notes
// (such as a missing runtime folder, which it replaces) are no failure of it.
void quietQtMessages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        print(stderr, message + u'\n');
}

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

int runExport(const QString &program, const QString &path, TExportFormat format, TExportOptions options,
              const QDate &date, const TStampChoice &choice)
{
    const auto app = offscreenApplication(program);
    try {
        const TStampScene scene = chosenScene(choice, date, options);
        // A stamp's own size is known only now.
        if (format == TExportFormat::Png && !FitsPixelLimit(options))
            throw TAppError(QStringLiteral("%1: PNG が大きすぎます (%2 ピクセル角まで): 大きさ %3 mm、%4 dpi")
                                .arg(path).arg(TExportOptions::MaxPixels).arg(options.SizeMm).arg(options.Dpi));
        ExportStampFile(path, scene, format, options);
    } catch (const TAppError &error) {
        print(stderr, QStringLiteral("soramine: ") + error.message() + u'\n');
        return static_cast<int>(TExitCode::Failure);
    }
    return static_cast<int>(TExitCode::Success);
}

struct TStampPdfRequest
{
    QString In, Out;
    double XMm = 0, YMm = 0;
    std::optional<int> Page; // nullopt: every page
    bool Force = false;
};

int runStampPdf(const QString &program, const TStampPdfRequest &request, TExportOptions options,
                const QDate &date, const TStampChoice &choice)
{
    const auto app = offscreenApplication(program);
    try {
        const TStampScene scene = chosenScene(choice, date, options);
        TStampPdfJob job;
        job.InPath = request.In;
        job.OutPath = request.Out;
        job.SizeMm = options.SizeMm;
        job.AllowSignatures = request.Force;
        if (request.Page) {
            job.Placements.push_back({*request.Page, request.XMm, request.YMm});
        } else {
            // Only every page needs the count first; the stamping reads the
            // file and checks a page number itself.
            const int pages = InspectPdf(request.In).PageCount;
            for (int page = 1; page <= pages; ++page)
                job.Placements.push_back({page, request.XMm, request.YMm});
        }
        job.StampPdf = StampPdf(scene, options);
        const TPdfInfo done = StampPdfDocument(job);
        if (done.Repaired())
            print(stderr, QStringLiteral("soramine: ") + request.In + QStringLiteral(" は壊れていた箇所を修復して読み込みました\n"));
        if (!done.Appended())
            print(stderr, QStringLiteral("soramine: ") + PdfRewriteText(request.In, done) + u'\n');
    } catch (const TPdfSignaturesError &error) {
        print(stderr, QStringLiteral("soramine: ") + error.message()
                          + QStringLiteral("\n署名が無効になってもよければ --force を付けてください\n"));
        return static_cast<int>(TExitCode::Failure);
    } catch (const TAppError &error) {
        print(stderr, QStringLiteral("soramine: ") + error.message() + u'\n');
        return static_cast<int>(TExitCode::Failure);
    }
    return static_cast<int>(TExitCode::Success);
}

// --save-stamp: the window's stamp, read from its files, kept under name.
int runSaveStamp(const QString &program, const QString &name, const TStampChoice &choice, double sizeMm)
{
    const auto app = offscreenApplication(program);
    try {
        const TStampSource source = CommandLineStampSource();
        TNamedStamp stamp = ReadWindowStamp(source);
        stamp.Name = name;
        stamp.Colour = choice.Colour.value_or(QColor(Qt::black));
        stamp.SizeMm = sizeMm;
        const QString folder = NamedStampsFolder(source);
        SaveNamedStamp(folder, stamp);
        print(stdout, QStringLiteral("印影「") + name + QStringLiteral("」を保存しました: ")
                          + NamedStampPath(folder, name) + u'\n');
    } catch (const TAppError &error) {
        print(stderr, QStringLiteral("soramine: ") + error.message() + u'\n');
        return static_cast<int>(TExitCode::Failure);
    }
    return static_cast<int>(TExitCode::Success);
}

// --list-stamps: the kept stamps' names, one a line.
int runListStamps(const QString &program)
{
    const auto app = offscreenApplication(program);
    QString names;
    for (const QString &name : ListNamedStamps(NamedStampsFolder(CommandLineStampSource())))
        names += name + u'\n';
    print(stdout, names);
    return static_cast<int>(TExitCode::Success);
}

// "X,Y" in millimetres, each a number from 0 to 10,000.
std::optional<std::pair<double, double>> parseAt(const QString &text)
{
    const QStringList parts = text.split(u',');
    if (parts.size() != 2)
        return std::nullopt;
    bool okX = false, okY = false;
    const double x = parts[0].trimmed().toDouble(&okX);
    const double y = parts[1].trimmed().toDouble(&okY);
    const auto sane = [](double v) { return std::isfinite(v) && v >= 0 && v <= 10000; };
    if (!okX || !okY || !sane(x) || !sane(y))
        return std::nullopt;
    return std::pair(x, y);
}

} // namespace

int RunCommandLine(const QStringList &arguments)
{
    const QString program = arguments.constFirst();
    // Ctrl+C or a request to end in the middle of a save leaves no temporary
    // file behind: nothing would ever remove it.
    RemoveTemporaryOnSignals();

    TOptions o;
    TNamedStampOptions n;
    QCommandLineParser parser;
    // "-reverse" is one unknown option, not the letters r, e, v, ...
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const QCommandLineOption *option : o.All())
        parser.addOption(*option);
    for (const QCommandLineOption *option : n.All())
        parser.addOption(*option);
    if (!parser.parse(arguments)) {
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty())
            return usageError(QStringLiteral("知らないオプションです: ") + unknown.join(QStringLiteral(", ")));
        return usageError(parser.errorText());
    }
    if (!parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("余分な引数があります: ") + parser.positionalArguments().join(u' '));
    // The parser keeps the last of two values without a word; which one the
    // user meant is not ours to guess.
    const QStringList found = parser.optionNames();
    for (const QCommandLineOption *option : o.All() + n.All()) {
        const qsizetype times = std::count_if(found.cbegin(), found.cend(), [option](const QString &name) {
            return option->names().contains(name);
        });
        if (times > 1)
            return usageError(QStringLiteral("--") + option->names().constLast() + QStringLiteral(" が二度以上あります"));
    }

    if (parser.isSet(o.Help)) {
        print(stdout, helpText());
        return static_cast<int>(TExitCode::Success);
    }
    if (parser.isSet(o.Version)) {
        print(stdout, VersionLine() + u'\n');
        return static_cast<int>(TExitCode::Success);
    }
    // Named stamps: saving and listing are modes of their own, with only
    // their own options; drawing one by name goes with either file mode.
    TStampChoice choice;
    if (parser.isSet(n.Color)) {
        choice.Colour = ParseStampColour(parser.value(n.Color));
        if (!choice.Colour)
            return usageError(QStringLiteral("--color は ") + colourFormsText() + QStringLiteral(" です: ")
                              + parser.value(n.Color));
    }
    if (parser.isSet(n.SaveStamp) || parser.isSet(n.ListStamps)) {
        const QCommandLineOption &mode = parser.isSet(n.SaveStamp) ? n.SaveStamp : n.ListStamps;
        const QList<const QCommandLineOption *> allowed = parser.isSet(n.SaveStamp)
            ? QList<const QCommandLineOption *>{&n.SaveStamp, &o.Size, &n.Color}
            : QList<const QCommandLineOption *>{&n.ListStamps};
        for (const QCommandLineOption *option : o.All() + n.All()) {
            if (parser.isSet(*option) && !allowed.contains(option))
                return usageError(QStringLiteral("--") + option->names().constLast() + QStringLiteral(" は --")
                                  + mode.names().constFirst() + QStringLiteral(" と一緒に使えません"));
        }
        if (parser.isSet(n.ListStamps))
            return runListStamps(program);
        const QString name = parser.value(n.SaveStamp);
        if (const QString problem = StampNameProblem(name); !problem.isEmpty())
            return usageError(QStringLiteral("--save-stamp: ") + problem + QStringLiteral(": ") + name);
        double sizeMm = TExportOptions::DefaultSizeMm;
        if (parser.isSet(o.Size)) {
            const auto size = parseSize(parser.value(o.Size));
            if (!size)
                return usageError(QStringLiteral("--size は 1 から 1000 までの数 (mm) です: ") + parser.value(o.Size));
            sizeMm = *size;
        }
        return runSaveStamp(program, name, choice, sizeMm);
    }
    if (parser.isSet(n.Stamp))
        choice.Name = parser.value(n.Stamp);
    choice.SizeGiven = parser.isSet(o.Size);

    const bool exporting = parser.isSet(o.Export);
    const bool stamping = parser.isSet(o.StampPdf);
    if (exporting == stamping)
        return usageError(exporting ? QStringLiteral("--export と --stamp-pdf は一緒に使えません")
                                    : QStringLiteral("--export か --stamp-pdf が要ります"));
    // Each mode's own options, refused in the other rather than ignored.
    const QList<const QCommandLineOption *> exportOnly{&o.Dpi, &o.Transparent};
    const QList<const QCommandLineOption *> stampOnly{&o.Out, &o.At, &o.Page, &o.Force};
    for (const QCommandLineOption *option : stamping ? exportOnly : stampOnly) {
        if (parser.isSet(*option))
            return usageError(QStringLiteral("--") + option->names().constFirst() + QStringLiteral(" は ")
                              + (stamping ? QStringLiteral("--export") : QStringLiteral("--stamp-pdf"))
                              + QStringLiteral(" とだけ使えます"));
    }

    TExportOptions options;
    if (parser.isSet(o.Size)) {
        const auto size = parseSize(parser.value(o.Size));
        if (!size)
            return usageError(QStringLiteral("--size は 1 から 1000 までの数 (mm) です: ") + parser.value(o.Size));
        options.SizeMm = *size;
    }
    QDate date = QDate::currentDate();
    if (parser.isSet(o.Date)) {
        date = QDate::fromString(parser.value(o.Date), u"yyyy-MM-dd");
        if (!date.isValid())
            return usageError(QStringLiteral("--date は YYYY-MM-DD の形の日付です: ") + parser.value(o.Date));
    }

    if (stamping) {
        TStampPdfRequest request;
        request.In = parser.value(o.StampPdf);
        request.Out = parser.value(o.Out);
        request.Force = parser.isSet(o.Force);
        if (request.In.isEmpty())
            return usageError(QStringLiteral("--stamp-pdf に PDF ファイルがありません"));
        if (request.Out.isEmpty())
            return usageError(QStringLiteral("--out がありません"));
        if (IsSameFile(request.In, request.Out)
            || QFileInfo(request.In).absoluteFilePath() == QFileInfo(request.Out).absoluteFilePath())
            return usageError(QStringLiteral("--out が元の PDF と同じファイルです: ") + request.Out);
        if (!parser.isSet(o.At))
            return usageError(QStringLiteral("--at がありません"));
        const auto at = parseAt(parser.value(o.At));
        if (!at)
            return usageError(QStringLiteral("--at は X,Y (mm、0 から 10000) です: ") + parser.value(o.At));
        std::tie(request.XMm, request.YMm) = *at;
        const QString page = parser.isSet(o.Page) ? parser.value(o.Page) : QStringLiteral("1");
        if (page != u"all") {
            bool ok = false;
            request.Page = page.toInt(&ok);
            if (!ok || *request.Page < 1)
                return usageError(QStringLiteral("--page はページ番号 (1 から) か all です: ") + page);
        }
        return runStampPdf(program, request, options, date, choice);
    }

    const QString path = parser.value(o.Export);
    const std::optional<TExportFormat> format = ExportFormatOf(path);
    if (path.isEmpty() || !format)
        return usageError(QStringLiteral("書き出す形式が分かりません (.png, .svg, .pdf のどれか): ") + path);
    if (parser.isSet(o.Dpi)) {
        const auto dpi = parseDpi(parser.value(o.Dpi));
        if (!dpi)
            return usageError(QStringLiteral("--dpi は 10 から 4800 までの整数です: ") + parser.value(o.Dpi));
        options.Dpi = *dpi;
    }
    options.Transparent = parser.isSet(o.Transparent);
    if (*format == TExportFormat::Png && !FitsPixelLimit(options))
        return usageError(QStringLiteral("PNG が大きすぎます (%1 ピクセル角まで): --size %2 --dpi %3")
                              .arg(TExportOptions::MaxPixels).arg(options.SizeMm).arg(options.Dpi));
    return runExport(program, path, *format, options, date, choice);
}
