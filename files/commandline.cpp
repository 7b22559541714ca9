#include "commandline.h"

#include "state/namedstamps.h"
#include "state/stampstate.h"
#include "state/versionline.h"
#include "export/stampexport.h"
#include "pdf/placement.h"
#include "pdf/stamppdf.h"
#include "system/apperror.h"
#include "system/fileio.h"

#include <QCommandLineParser>
#include <QDate>
#include <QDir>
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
    "  soramine --stamp-pdf IN.pdf --out OUT.pdf --at X,Y [--page LIST] [--size MM]\n"
    "           [--date YYYY-MM-DD] [--force]\n"
    "  soramine --stamp-pdf IN.pdf... --out-dir DIR --at X,Y [...]\n"
    "           [--from CORNER] [--blend multiply|normal] [--opacity 0-1] [--angle DEG]\n"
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
        "  --at X,Y             表示されるページの角から印影の正方形のいちばん近い角まで (mm)\n"
        "  --page LIST          押すページ: 2、1,3-5,last、2-last、all など。既定は 1\n"
        "  --force              電子署名があっても押印する (署名は無効になる)\n"
        // Placement and ink of --stamp-pdf.
        "  --stamp-pdf A.pdf B.pdf ...\n"
        "                       いくつもの PDF に同じように押す (--out-dir と使う)\n"
        "  --out-dir DIR        押印した PDF をそれぞれ DIR に同じ名前で保存する。元の PDF と\n"
        "                       同じファイルになるとき、名前が重なるときは何も書かない\n"
        "  --from CORNER        --at を測るページの角: top-left (既定), top-right, bottom-left,\n"
        "                       bottom-right。表示されるとおりの向きと切り抜きで測る\n"
        "  --blend MODE         multiply (既定、インクのように下の文字が透ける) か normal (上に塗る)\n"
        "  --opacity N          不透明度。0 より大きく 1 以下、既定は 1\n"
        "  --angle DEG          印影の傾き (度、左回り、中心のまわり)。-360 から 360、既定は 0。\n"
        "                       --at と --from は傾ける前の正方形の角で測る\n"
        "  --size MM            円の外径 (mm)。1 から 1000、既定は 15\n"
        "  --dpi N              PNG の解像度。10 から 4800、既定は 600\n"
        "  --transparent        PNG の背景を透明にする (SVG と PDF はいつも透明)\n"
        "  --date YYYY-MM-DD    日付パターンに使う日付。既定は今日\n"
        "  -h, --help           この説明を表示する\n"
        "  --version            版を表示する\n"
        "\n"
        "終了コード: 0 成功、1 書き出しや押印の失敗 (いくつもの PDF ではどれか一つでも)、\n"
        "2 使い方の誤り\n")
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
    QCommandLineOption Page{QStringLiteral("page"), QString(), QStringLiteral("LIST")};
    QCommandLineOption Force{QStringLiteral("force")};
    QCommandLineOption Help{{QStringLiteral("h"), QStringLiteral("help")}};
    QCommandLineOption Version{QStringLiteral("version")};

    QList<const QCommandLineOption *> All() const
    {
        return {&Export, &Size, &Dpi, &Transparent, &Date, &StampPdf, &Out, &At, &Page, &Force, &Help, &Version};
    }
};

// Placement and ink of --stamp-pdf, and its several inputs.
struct TPdfOptions
{
    QCommandLineOption OutDir{QStringLiteral("out-dir"), QString(), QStringLiteral("DIR")};
    QCommandLineOption From{QStringLiteral("from"), QString(), QStringLiteral("CORNER")};
    QCommandLineOption Blend{QStringLiteral("blend"), QString(), QStringLiteral("MODE")};
    QCommandLineOption Opacity{QStringLiteral("opacity"), QString(), QStringLiteral("N")};
    QCommandLineOption Angle{QStringLiteral("angle"), QString(), QStringLiteral("DEG")};

    QList<const QCommandLineOption *> All() const { return {&OutDir, &From, &Blend, &Opacity, &Angle}; }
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
    QStringList Ins, Outs; // one output for each input
    double XMm = 0, YMm = 0;
    TCorner From = TCorner::TopLeft;
    TPageList Pages{{1, 1}};
    TInk Ink;
    bool Force = false;
};

// One input to its output; throws TAppError, nothing written.
void stampOnePdf(const QString &in, const QString &out, const TStampPdfRequest &request, const TExportOptions &options,
                 const QByteArray &stampPdf)
{
    TStampPdfJob job;
    job.InPath = in;
    job.OutPath = out;
    job.SizeMm = options.SizeMm;
    job.AllowSignatures = request.Force;
    job.Ink = request.Ink;
    job.StampPdf = stampPdf;
    // The list is read against the file's own page count: "last" and
    // "all" need it, and a page it lacks is named with it.
    const int count = InspectPdf(in).PageCount;
    int missing = 0;
    for (int page : PagesOf(request.Pages, count, missing))
        job.Placements.push_back({page, request.XMm, request.YMm, request.From});
    if (missing != 0)
        throw TAppError(NoSuchPageText(in, missing, count));
    const TPdfInfo done = StampPdfDocument(job);
    if (done.Repaired())
        print(stderr, QStringLiteral("soramine: ") + in + QStringLiteral(" は壊れていた箇所を修復して読み込みました\n"));
    if (!done.Appended())
        print(stderr, QStringLiteral("soramine: ") + PdfRewriteText(in, done) + u'\n');
}

// Each input in turn: one that fails is reported and the others go on.
int runStampPdf(const QString &program, const TStampPdfRequest &request, TExportOptions options, const QDate &date,
                const TStampChoice &choice)
{
    const auto app = offscreenApplication(program);
    QByteArray stampPdf;
    try {
        const TStampScene scene = chosenScene(choice, date, options);
        stampPdf = StampPdf(scene, options);
    } catch (const TAppError &error) {
        print(stderr, QStringLiteral("soramine: ") + error.message() + u'\n');
        return static_cast<int>(TExitCode::Failure);
    }
    bool failed = false;
    for (qsizetype i = 0; i < request.Ins.size(); ++i) {
        try {
            stampOnePdf(request.Ins[i], request.Outs[i], request, options, stampPdf);
        } catch (const TPdfSignaturesError &error) {
            print(stderr, QStringLiteral("soramine: ") + error.message()
                              + QStringLiteral("\n署名が無効になってもよければ --force を付けてください\n"));
            failed = true;
        } catch (const TAppError &error) {
            print(stderr, QStringLiteral("soramine: ") + error.message() + u'\n');
            failed = true;
        }
    }
    return static_cast<int>(failed ? TExitCode::Failure : TExitCode::Success);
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

// A number within [low, high].
std::optional<double> parseNumber(const QString &text, double low, double high)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < low || value > high)
        return std::nullopt;
    return value;
}

// Where each input's stamped copy goes: --out for one input, --out-dir for
// any number. Refuses (with the reason) what would write over an input or
// write two inputs to one name, before anything is written.
std::optional<QString> planOutputs(TStampPdfRequest &request, const QString &out, const QString &outDir)
{
    if (!out.isEmpty() && !outDir.isEmpty())
        return QStringLiteral("--out と --out-dir は一緒に使えません");
    if (out.isEmpty() && outDir.isEmpty())
        return QStringLiteral("--out か --out-dir がありません");
    if (!out.isEmpty() && request.Ins.size() > 1)
        return QStringLiteral("PDF がいくつもあるときは --out ではなく --out-dir を使ってください");
    request.Outs.clear();
    for (const QString &in : std::as_const(request.Ins)) {
        if (in.isEmpty())
            return QStringLiteral("--stamp-pdf に PDF ファイルがありません");
        request.Outs << (out.isEmpty() ? QDir(outDir).filePath(QFileInfo(in).fileName()) : out);
    }
    QStringList names;
    for (qsizetype i = 0; i < request.Outs.size(); ++i) {
        const QString &output = request.Outs[i];
        const QString name = QFileInfo(output).fileName();
        if (names.contains(name))
            return QStringLiteral("--out-dir に同じ名前の PDF が二つ入ります: ") + name;
        names << name;
        // Any input, not only its own: a later one would be read after it
        // had been written over.
        for (const QString &in : std::as_const(request.Ins)) {
            if (IsSameFile(in, output)
                || QFileInfo(in).absoluteFilePath() == QFileInfo(output).absoluteFilePath())
                return (out.isEmpty() ? QStringLiteral("--out-dir に書くと元の PDF を上書きします: ")
                                      : QStringLiteral("--out が元の PDF と同じファイルです: "))
                    + output;
        }
    }
    return std::nullopt;
}

} // namespace

int RunCommandLine(const QStringList &arguments)
{
    const QString program = arguments.constFirst();
    // Ctrl+C or a request to end in the middle of a save leaves no temporary
    // file behind: nothing would ever remove it.
    RemoveTemporaryOnSignals();

    TOptions o;
    TPdfOptions p;
    TNamedStampOptions n;
    QCommandLineParser parser;
    // "-reverse" is one unknown option, not the letters r, e, v, ...
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const QCommandLineOption *option : o.All() + p.All())
        parser.addOption(*option);
    for (const QCommandLineOption *option : n.All())
        parser.addOption(*option);
    if (!parser.parse(arguments)) {
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty())
            return usageError(QStringLiteral("知らないオプションです: ") + unknown.join(QStringLiteral(", ")));
        return usageError(parser.errorText());
    }
    // Further inputs of --stamp-pdf come as plain arguments.
    if (!parser.positionalArguments().isEmpty() && !parser.isSet(o.StampPdf))
        return usageError(QStringLiteral("余分な引数があります: ") + parser.positionalArguments().join(u' '));
    // The parser keeps the last of two values without a word; which one the
    // user meant is not ours to guess.
    const QStringList found = parser.optionNames();
    for (const QCommandLineOption *option : o.All() + p.All() + n.All()) {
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
        for (const QCommandLineOption *option : o.All() + p.All() + n.All()) {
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
    if (parser.isSet(n.Stamp)) {
        // A name no stamp can have is a mistake in the command, found before
        // any file is read, as it is for --save-stamp.
        const QString name = parser.value(n.Stamp);
        if (const QString problem = StampNameProblem(name); !problem.isEmpty())
            return usageError(QStringLiteral("--stamp: ") + problem + QStringLiteral(": ") + name);
        choice.Name = name;
    }
    choice.SizeGiven = parser.isSet(o.Size);

    const bool exporting = parser.isSet(o.Export);
    const bool stamping = parser.isSet(o.StampPdf);
    if (exporting == stamping)
        return usageError(exporting ? QStringLiteral("--export と --stamp-pdf は一緒に使えません")
                                    : QStringLiteral("--export か --stamp-pdf が要ります"));
    // Each mode's own options, refused in the other rather than ignored.
    const QList<const QCommandLineOption *> exportOnly{&o.Dpi, &o.Transparent};
    const QList<const QCommandLineOption *> stampOnly
        = QList<const QCommandLineOption *>{&o.Out, &o.At, &o.Page, &o.Force} + p.All();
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
        request.Ins = QStringList{parser.value(o.StampPdf)} + parser.positionalArguments();
        request.Force = parser.isSet(o.Force);
        if (parser.value(o.StampPdf).isEmpty())
            return usageError(QStringLiteral("--stamp-pdf に PDF ファイルがありません"));
        if (const auto refused = planOutputs(request, parser.value(o.Out), parser.value(p.OutDir)))
            return usageError(*refused);
        if (!parser.isSet(o.At))
            return usageError(QStringLiteral("--at がありません"));
        const auto at = parseAt(parser.value(o.At));
        if (!at)
            return usageError(QStringLiteral("--at は X,Y (mm、0 から 10000) です: ") + parser.value(o.At));
        std::tie(request.XMm, request.YMm) = *at;
        if (parser.isSet(o.Page)) {
            const auto pages = ParsePageList(parser.value(o.Page));
            if (!pages)
                return usageError(QStringLiteral("--page はページ番号 (1 から) の一覧 (1,3-5,last など) か all です: ")
                                  + parser.value(o.Page));
            request.Pages = *pages;
        }
        // Placement and ink.
        if (parser.isSet(p.From)) {
            const auto corner = CornerFromName(parser.value(p.From));
            if (!corner)
                return usageError(QStringLiteral("--from は top-left, top-right, bottom-left, bottom-right のどれかです: ")
                                  + parser.value(p.From));
            request.From = *corner;
        }
        if (parser.isSet(p.Blend)) {
            const QString blend = parser.value(p.Blend);
            if (blend != u"multiply" && blend != u"normal")
                return usageError(QStringLiteral("--blend は multiply か normal です: ") + blend);
            request.Ink.Blend = blend == u"normal" ? TBlend::Normal : TBlend::Multiply;
        }
        if (parser.isSet(p.Opacity)) {
            // An opacity of 0 would stamp nothing a reader could see, and
            // still report success.
            const auto opacity = parseNumber(parser.value(p.Opacity), 0, 1);
            if (!opacity || !(*opacity > 0))
                return usageError(QStringLiteral("--opacity は 0 より大きく 1 以下の数です: ") + parser.value(p.Opacity));
            request.Ink.Opacity = *opacity;
        }
        if (parser.isSet(p.Angle)) {
            const auto angle = parseNumber(parser.value(p.Angle), -360, 360);
            if (!angle)
                return usageError(QStringLiteral("--angle は -360 から 360 までの数 (度) です: ") + parser.value(p.Angle));
            request.Ink.AngleDeg = *angle;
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
