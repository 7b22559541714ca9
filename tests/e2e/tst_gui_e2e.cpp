// End-to-end runs of the real executable under an X server. Each case copies
// the program into a fresh folder (its two files are named after it and lie
// beside it), starts it, and drives it from outside with xdotool and xclip,
// as a user would; one case installs the build instead and runs it as an
// ordinary user, whose files then live in the configuration folder. No window
// manager is assumed: the window is found by its process and title, clicks go
// to coordinates inside it, and the keyboard reaches it through an explicit
// input focus.

#include "testutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QProcess>
#include <QSet>
#include <QRandomGenerator>
#include <QRect>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <memory>
#include <utility>

#include <pwd.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace TestUtil;

namespace {

// Generous bounds: the sanitizer build starts and ends far slower.
constexpr int StartTimeoutMs = 30000;
constexpr int StepTimeoutMs = 15000;

// Centres of the two buttons under the stamp, in the window's client area.
constexpr QPoint ButtonCopyCentre(16 + 75 / 2, 301 + 49 / 2);
constexpr QPoint ButtonExitCentre(197 + 75 / 2, 301 + 49 / 2);
// The pages' tabs, and the top-left corner of a page, in the client area.
constexpr QPoint TabLineCentre(304 + 58 + 75 / 2, 24 + 15);
constexpr QPoint TabOtherCentre(304 + 58 + 75 + 75 / 2, 24 + 15);
constexpr QPoint PageOrigin(304 + 4, 24 + 30);
// SE_1_X (rule 1, X) lies at 80, 24 in Panel3 at 32, 16; its up button is
// the top half of the 15 pixels inside its right frame. The click goes 3
// pixels below the edit's top, so a page moved down by more misses it.
constexpr QPoint Rule1XUpButton(PageOrigin.x() + 32 + 80 + 121 - 1 - 15 / 2, PageOrigin.y() + 16 + 24 + 3);
// The date picker at 16, 16 in Panel5, clicked in its first (day) part.
constexpr QPoint DatePickerDay(PageOrigin.x() + 16 + 8, PageOrigin.y() + 16 + 12);
// Centre of the stamp picture (a 256-pixel image 1 pixel inside its panel).
constexpr QPoint StampCentre(16 + 1 + 128, 20 + 1 + 128);

const QByteArray DefaultSettings = "[Form]\nTop=0\nLeft=0\n"
                                   "[Line1]\nX=9\nY=130\nLEN=300\nWIDTH=8\n"
                                   "[Line2]\nX=9\nY=200\nLEN=300\nWIDTH=8\n";
const QByteArray Bom("\xFF\xFE", 2);

struct ToolResult
{
    bool ok = false; // started, ended in time, exit code 0
    QByteArray out;
};

ToolResult runTool(const QString &program, const QStringList &arguments, int timeoutMs = StepTimeoutMs)
{
    QProcess process;
    process.start(program, arguments);
    ToolResult result;
    if (!process.waitForStarted(timeoutMs))
        return result;
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.out = process.readAllStandardOutput();
    result.ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return result;
}

QString effectiveUserName()
{
    const passwd *entry = getpwuid(geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

QString hostName()
{
    char buffer[256] = {};
    if (gethostname(buffer, sizeof buffer - 1) != 0)
        return QStringLiteral("NONAME");
    return QString::fromLocal8Bit(buffer);
}

bool isBlack(QRgb pixel)
{
    return qRed(pixel) < 64 && qGreen(pixel) < 64 && qBlue(pixel) < 64;
}

bool isWhite(QRgb pixel)
{
    return qRed(pixel) > 191 && qGreen(pixel) > 191 && qBlue(pixel) > 191;
}

// One run of the program in its own folder.
class TRun final
{
public:
    explicit TRun(const QString &dir) : m_dir(dir) {}
    ~TRun()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
        errors();
    }
    Q_DISABLE_COPY_MOVE(TRun)

    QString exe() const { return m_exe.isEmpty() ? m_dir + QStringLiteral("/soramine") : m_exe; }
    // Runs exe instead of the copy in the folder, through launcher (such as a
    // command that switches the user) when one is given.
    void setProgram(const QString &exe, const QStringList &launcher = {})
    {
        m_exe = exe;
        m_launcher = launcher;
    }
    void setEnvironment(const QString &name, const QString &value) { m_extraEnvironment.insert(name, value); }
    void setArguments(const QStringList &arguments) { m_arguments = arguments; }
    QProcess &process() { return m_process; }
    const QString &window() const { return m_window; }

    // Starts the program and waits until its window is mapped; then gives the
    // window the input focus, which a window manager would otherwise do.
    bool start() { return launch() && findWindow(); }

    // Starts the program without waiting for a window.
    bool launch()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        env.remove(QStringLiteral("LC_ALL"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        // Qt wants a private runtime folder; without one it warns on every start.
        const QString runtime = m_dir + QStringLiteral("/runtime");
        QDir().mkdir(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(m_extraEnvironment);
        m_process.setProcessEnvironment(env);
        m_process.setWorkingDirectory(m_dir);
        // Standard error is kept for the checks and passed on afterwards, so
        // sanitizer reports still reach the log.
        m_process.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        if (m_launcher.isEmpty())
            m_process.start(exe(), m_arguments);
        else
            m_process.start(m_launcher.first(), m_launcher.mid(1) << exe() << m_arguments);
        return m_process.waitForStarted(StartTimeoutMs);
    }

    // The process id tells this run's windows from any other; the title keeps
    // Qt's helper windows out. (The title is read from the legacy WM_NAME,
    // which is only valid text when the program runs in a locale the system
    // has installed, as C.UTF-8 always is.)
    QString visibleWindow(const QString &titlePattern, int timeoutMs = StartTimeoutMs) const
    {
        const ToolResult found = runTool(
            QStringLiteral("xdotool"),
            { QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
              QStringLiteral("--pid"), QString::number(m_process.processId()), QStringLiteral("--name"), titlePattern },
            timeoutMs);
        const QList<QByteArray> ids = found.out.trimmed().split('\n');
        if (!found.ok || ids.size() != 1 || ids.first().isEmpty())
            return QString();
        return QString::fromLatin1(ids.first());
    }

    bool findWindow()
    {
        m_window = visibleWindow(QStringLiteral("^ソラミネ"));
        return !m_window.isEmpty() && xdotool({ QStringLiteral("windowfocus"), QStringLiteral("--sync"), m_window });
    }

    // The standard error display's box, captioned with the executable's name.
    QString errorBox() const { return visibleWindow(QStringLiteral("^soramine$")); }

    // Answers the error box with its OK button, from the keyboard.
    bool dismissErrorBox() const
    {
        const QString box = errorBox();
        return !box.isEmpty() && xdotool({ QStringLiteral("windowfocus"), QStringLiteral("--sync"), box })
            && keys({ QStringLiteral("Return") });
    }

    bool xdotool(const QStringList &arguments) const { return runTool(QStringLiteral("xdotool"), arguments).ok; }

    bool click(QPoint at) const
    {
        return xdotool({ QStringLiteral("mousemove"), QStringLiteral("--window"), m_window, QString::number(at.x()),
                         QString::number(at.y()), QStringLiteral("click"), QStringLiteral("1") });
    }

    bool keys(const QStringList &names) const { return xdotool(QStringList{ QStringLiteral("key") } + names); }

    bool type(const QString &text) const { return xdotool({ QStringLiteral("type"), text }); }

    QString windowName() const
    {
        QByteArray name = runTool(QStringLiteral("xdotool"), { QStringLiteral("getwindowname"), m_window }).out;
        if (name.endsWith('\n'))
            name.chop(1);
        return QString::fromUtf8(name);
    }

    // Clicks the copy button and waits until the program has taken the
    // clipboard for that click. Events reach the program in order, so once
    // the clipboard's ownership time has moved, every key and click sent
    // before has been handled too.
    bool copyStamp() const
    {
        const QByteArray before = clipboard(QStringLiteral("TIMESTAMP"));
        if (!click(ButtonCopyCentre))
            return false;
        return QTest::qWaitFor(
            [&] {
                const QByteArray now = clipboard(QStringLiteral("TIMESTAMP"));
                return !now.isEmpty() && now != before;
            },
            StepTimeoutMs);
    }

    static QByteArray clipboard(const QString &target)
    {
        return runTool(QStringLiteral("xclip"), { QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                                 QStringLiteral("-t"), target, QStringLiteral("-o") })
            .out;
    }

    static QImage clipboardImage()
    {
        return QImage::fromData(clipboard(QStringLiteral("image/png")), "PNG");
    }

    // Sends keys and waits until the program has taken the clipboard for them.
    bool copyByKeys(const QStringList &names) const
    {
        const QByteArray before = clipboard(QStringLiteral("TIMESTAMP"));
        if (!keys(names))
            return false;
        return QTest::qWaitFor(
            [&] {
                const QByteArray now = clipboard(QStringLiteral("TIMESTAMP"));
                return !now.isEmpty() && now != before;
            },
            StepTimeoutMs);
    }

    // The program's visible windows: the main window, and a menu, dialog or
    // the date picker's calendar while one is open.
    int visibleWindows() const
    {
        const ToolResult found = runTool(QStringLiteral("xdotool"),
                                         { QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                           QStringLiteral("--pid"), QString::number(m_process.processId()) });
        return int(found.out.trimmed().split('\n').size()) - int(found.out.trimmed().isEmpty());
    }

    bool finish()
    {
        const bool ended = m_process.waitForFinished(StepTimeoutMs);
        errors();
        return ended && m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    }

    // Everything the program has written to standard error so far.
    const QByteArray &errors()
    {
        const QByteArray fresh = m_process.readAllStandardError();
        std::fwrite(fresh.constData(), 1, std::size_t(fresh.size()), stderr);
        m_errors += fresh;
        return m_errors;
    }

private:
    QString m_dir;
    QString m_exe;
    QStringList m_launcher;
    QProcessEnvironment m_extraEnvironment;
    QStringList m_arguments;
    QProcess m_process;
    QString m_window;
    QByteArray m_errors;
};

// The program windows that are shown, by the start of their title.
// A set: xdotool lists them in no promised order, and ids of different digit
// counts would not sort as numbers.
QSet<QString> visibleProgramWindows()
{
    const ToolResult found = runTool(
        QStringLiteral("xdotool"),
        { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QStringLiteral("^ソラミネ") });
    const QStringList ids = QString::fromLatin1(found.out).split(u'\n', Qt::SkipEmptyParts);
    return QSet<QString>(ids.cbegin(), ids.cend());
}

// The top-level window under a screen point: the one stacked highest there.
QString windowAt(QPoint at)
{
    const ToolResult found = runTool(QStringLiteral("xdotool"),
                                     { QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                                       QStringLiteral("getmouselocation"), QStringLiteral("--shell") });
    for (const QByteArray &line : found.out.split('\n')) {
        if (line.startsWith("WINDOW="))
            return QString::fromLatin1(line.mid(7));
    }
    return QString();
}

// The helpers that keep a stamp on the clipboard for a program in folder: our
// executable, started again with the hidden option.
QList<qint64> clipboardKeepers(const QString &folder)
{
    const QString prefix = QFileInfo(folder).canonicalFilePath() + u'/';
    QHash<qint64, qint64> parentOf; // of every process with a helper's command line
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> arguments = cmdline.readAll().split('\0');
        if (arguments.size() < 2 || arguments.at(1) != "--keep-clipboard"
            || !QString::fromLocal8Bit(arguments.at(0)).startsWith(prefix))
            continue;
        // "pid (name) state ppid ...": the name may hold spaces, not ")".
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        const QByteArray status = stat.open(QIODevice::ReadOnly) ? stat.readAll() : QByteArray();
        const QList<QByteArray> fields = status.mid(status.lastIndexOf(')') + 2).split(' ');
        parentOf.insert(pid, fields.size() > 1 ? fields.at(1).toLongLong() : 0);
    }
    // A helper's own short-lived children (libdbus starting a session bus
    // where there is none) carry its command line until they exec.
    QList<qint64> found;
    for (auto it = parentOf.cbegin(); it != parentOf.cend(); ++it) {
        if (!parentOf.contains(it.value()))
            found << it.key();
    }
    return found;
}

// Mean brightness of an image laid over white, 0 to 255.
double meanOverWhite(const QImage &image)
{
    QImage page(image.size(), QImage::Format_RGB32);
    page.fill(Qt::white);
    {
        QPainter painter(&page);
        painter.drawImage(0, 0, image);
    }
    double sum = 0;
    for (int y = 0; y < page.height(); ++y) {
        for (int x = 0; x < page.width(); ++x)
            sum += qGray(page.pixel(x, y));
    }
    return page.isNull() ? 0 : sum / (double(page.width()) * page.height());
}

// Another program that takes the clipboard and holds it until it ends.
bool takeClipboard(QProcess &other, const QByteArray &text)
{
    other.start(QStringLiteral("xclip"), { QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                            QStringLiteral("-i"), QStringLiteral("-quiet") });
    if (!other.waitForStarted(StepTimeoutMs))
        return false;
    other.write(text);
    other.closeWriteChannel();
    return QTest::qWaitFor([&] { return TRun::clipboard(QStringLiteral("UTF8_STRING")) == text; }, StepTimeoutMs);
}

QList<QByteArray> sortedTargets()
{
    QList<QByteArray> targets = TRun::clipboard(QStringLiteral("TARGETS")).trimmed().split('\n');
    std::sort(targets.begin(), targets.end());
    return targets;
}

} // namespace

class TestGuiE2e final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void firstStartCopiesTheStampAndSavesDefaults();
    void datePatternItemIsSavedAndDrawnAfterRestart();
    void terminationSavesBothFiles_data();
    void terminationSavesBothFiles();
    void terminationEndsEvenWhenSavingFails();
    void killDuringSaveLeavesEachFileOldOrNew();
    void fifoBesideTheExecutable();
    void fullDiskKeepsBothFiles();
    void terminationDuringStartupErrorSavesAndEnds();
    void windowHasFixedGeometry_data();
    void windowHasFixedGeometry();
    void datePickerKeysOpenAndCloseTheCalendar_data();
    void datePickerKeysOpenAndCloseTheCalendar();
    void enterPressesTheFocusedButton_data();
    void enterPressesTheFocusedButton();
    void sizeHintsPinTheSize();
    void rightClickMenuCopiesTransparentStamp();
    void everyOfferedTypeShowsTheStamp_data();
    void everyOfferedTypeShowsTheStamp();
    void copiedStampOutlivesTheProgram_data();
    void copiedStampOutlivesTheProgram();
    void keysOnCopyButton();
    void ctrlSSavesThePlainStamp();
    void exportDialogCopiesAtRealSizeByKeyboard();
    void pdfDialogPlacesMovesAndSaves();
    void secondStartHandsOverToTheFirst();
    void brokenLockDoesNotBlockTheStart();
    void stoppedHolderIsReported();
    void installedProgramKeepsItsFilesInTheConfigFolder();

private:
    QString file(const QString &name) const { return m_dir->filePath(name); }
    QByteArray readFile(const QString &name) const;
    // Tab order from the copy button: exit, the page tabs, the item list,
    // then the add button.
    static void addItem(const TRun &run);

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestGuiE2e::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("DISPLAY is not set: these tests drive the program on an X server (Xvfb is enough)");
    for (const char *tool : { "xdotool", "xclip" }) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            SORAMINE_SKIP_WITHOUT_TOOL(QStringLiteral("%1 is not installed; it is needed to drive the program")
                                           .arg(QString::fromLatin1(tool)));
    }
    QVERIFY2(runTool(QStringLiteral("xdotool"), { QStringLiteral("getdisplaygeometry") }).ok,
             qPrintable(QStringLiteral("no X server answers on DISPLAY=%1").arg(qEnvironmentVariable("DISPLAY"))));
}

void TestGuiE2e::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    const QString exe = file(QStringLiteral("soramine"));
    QVERIFY(QFile::copy(QStringLiteral(SORAMINE_EXE), exe));
    QVERIFY(QFile::setPermissions(exe, QFile::permissions(exe) | QFile::ExeOwner));
    // The file work lives in the modules beside the executable.
    for (const QString &module : { QStringLiteral(SORAMINE_WINDOW_MODULE), QStringLiteral(SORAMINE_FILES_MODULE),
                                   QStringLiteral(SORAMINE_PDF_DIALOG_MODULE), QStringLiteral(SORAMINE_CACHED_STAMP_MODULE) })
        QVERIFY(QFile::copy(module, file(QFileInfo(module).fileName())));
}

void TestGuiE2e::cleanup()
{
    // A run that ended holding the clipboard left a helper keeping the stamp;
    // it must not serve the next case.
    for (const qint64 pid : clipboardKeepers(m_dir->path()))
        kill(pid_t(pid), SIGTERM);
    m_dir.reset();
}

QByteArray TestGuiE2e::readFile(const QString &name) const
{
    return ReadFileBytes(file(name));
}

void TestGuiE2e::addItem(const TRun &run)
{
    QVERIFY(run.copyStamp()); // also puts the keyboard focus on the copy button
    QVERIFY(run.keys({ QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("Tab"),
                       QStringLiteral("space") }));
}

void TestGuiE2e::firstStartCopiesTheStampAndSavesDefaults()
{
    TRun run(m_dir->path());
    QVERIFY(run.start());
    QCOMPARE(run.windowName(), QStringLiteral("ソラミネ(%1)[%2]").arg(effectiveUserName(), hostName()));

    QVERIFY(run.copyStamp());
    QVERIFY(TRun::clipboard(QStringLiteral("TARGETS")).split('\n').contains("image/png"));
    const QImage stamp = TRun::clipboardImage();
    QCOMPARE(stamp.size(), QSize(256, 256));

    // The circle's 8-pixel ring is centred on the box (5, 5)-(251, 251); the
    // rules run from x 9 at y 130 and 200, 8 wide, past the right edge.
    struct Probe
    {
        QPoint at;
        bool black;
    };
    const Probe probes[] = {
        { { 128, 4 }, true },    { { 128, 251 }, true },  { { 4, 128 }, true },    { { 251, 100 }, true },
        { { 128, 60 }, false },  { { 128, 166 }, false }, { { 128, 235 }, false }, { { 2, 2 }, false },
        { { 253, 253 }, false }, { { 128, 130 }, true },  { { 255, 130 }, true },  { { 128, 200 }, true },
        { { 255, 200 }, true },  { { 12, 200 }, true },   { { 2, 200 }, false },   { { 12, 190 }, false },
    };
    for (const Probe &probe : probes) {
        const QRgb pixel = stamp.pixel(probe.at);
        QVERIFY2(probe.black ? isBlack(pixel) : isWhite(pixel),
                 qPrintable(QStringLiteral("pixel (%1, %2) is #%3, expected %4")
                                .arg(probe.at.x())
                                .arg(probe.at.y())
                                .arg(pixel & 0xFFFFFF, 6, 16, QLatin1Char('0'))
                                .arg(probe.black ? u"black" : u"white")));
    }

    QVERIFY(run.click(ButtonExitCentre));
    QVERIFY(run.finish());
    QCOMPARE(readFile(QStringLiteral("soramine.INI")), DefaultSettings);
    QCOMPARE(readFile(QStringLiteral("soramine.lst")), Bom);
}

void TestGuiE2e::datePatternItemIsSavedAndDrawnAfterRestart()
{
    QImage empty;
    {
        TRun run(m_dir->path());
        QVERIFY(run.start());
        addItem(run);
        if (QTest::currentTestFailed())
            return;
        empty = TRun::clipboardImage();
        QCOMPARE(empty.size(), QSize(256, 256));
        // From the add button past the delete button into the text box.
        QVERIFY(run.keys({ QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("ctrl+a") }));
        QVERIFY(run.type(QStringLiteral("$yyyy.mm.dd")));
        QVERIFY(run.click(ButtonExitCentre));
        QVERIFY(run.finish());
    }
    // The first edit writes every field: the position and size as numbers,
    // the font as the empty selection.
    const QByteArray saved = Utf16Le(QStringLiteral("0\t0\t0\t$yyyy.mm.dd\t\r\n"));
    QCOMPARE(readFile(QStringLiteral("soramine.lst")), saved);

    TRun run(m_dir->path());
    QVERIFY(run.start());
    QVERIFY(run.copyStamp());
    const QImage stamp = TRun::clipboardImage();
    QCOMPARE(stamp.size(), QSize(256, 256));
    QVERIFY(run.click(ButtonExitCentre));
    QVERIFY(run.finish());
    QCOMPARE(readFile(QStringLiteral("soramine.lst")), saved);

    // The date is drawn from the top-left corner at the default size; nothing
    // else in the stamp changes.
    const QRect textArea(0, 0, 160, 64);
    int changed = 0;
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            if (stamp.pixel(x, y) == empty.pixel(x, y))
                continue;
            QVERIFY2(textArea.contains(x, y), qPrintable(QStringLiteral("pixel (%1, %2) changed").arg(x).arg(y)));
            ++changed;
        }
    }
    QVERIFY2(changed >= 40, qPrintable(QStringLiteral("only %1 pixels show the date").arg(changed)));
}

void TestGuiE2e::terminationSavesBothFiles_data()
{
    QTest::addColumn<int>("signal");

    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGHUP: the terminal that started it closed") << SIGHUP;
    QTest::newRow("SIGINT: Ctrl+C in that terminal") << SIGINT;
}

void TestGuiE2e::terminationSavesBothFiles()
{
    QFETCH(int, signal);

    TRun run(m_dir->path());
    QVERIFY(run.start());
    addItem(run);
    if (QTest::currentTestFailed())
        return;
    // Waits for the add to be handled before the signal is sent.
    QVERIFY(run.copyStamp());
    QCOMPARE(::kill(pid_t(run.process().processId()), signal), 0);
    QVERIFY(run.finish());
    QCOMPARE(readFile(QStringLiteral("soramine.INI")), DefaultSettings);
    // An added item that was never edited keeps empty numbers.
    QCOMPARE(readFile(QStringLiteral("soramine.lst")), Utf16Le(QStringLiteral("\t\t\t文字列1\t\r\n")));
}

// The save on SIGTERM is the close sequence's save. A kill -9 at any moment
// of it leaves each file wholly as it was or wholly as the save writes it,
// and a temporary file the kill left behind is gone after the next start.
// No window is needed, so the rounds run on the offscreen platform.
void TestGuiE2e::killDuringSaveLeavesEachFileOldOrNew()
{
    // Both in forms the program writes differently, so a save shows: "$9"
    // reads as 9 and is written as "9"; the list has no byte-order mark.
    const QByteArray oldIni = QByteArray(DefaultSettings).replace("[Line1]\nX=9", "[Line1]\nX=$9");
    const QByteArray oldLst = Utf16Le(QStringLiteral("1\t2\t3\tA\tIPAGothic\r\n"), false);
    const auto writeOld = [&] {
        return WriteFileBytes(file(QStringLiteral("soramine.INI")), oldIni)
            && WriteFileBytes(file(QStringLiteral("soramine.lst")), oldLst);
    };
    // A run that is sure to be past its start (its window is up) and saves
    // to the end gives the new state, and clears what earlier kills left.
    const auto saveToTheEnd = [&] {
        TRun run(m_dir->path());
        if (!run.start())
            return false;
        run.process().terminate();
        return run.finish();
    };
    // The rounds: the signal lands at start-up or during the save, and the
    // kill follows it within a few milliseconds.
    const auto saveAndKillAfter = [&](int millisecondsAfterSignal) {
        TRun run(m_dir->path());
        run.setEnvironment(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        if (!run.launch())
            return false;
        QThread::msleep(150 + QRandomGenerator::global()->bounded(150));
        run.process().terminate();
        QThread::usleep(std::uint64_t(millisecondsAfterSignal) * 1000);
        run.process().kill();
        return run.process().waitForFinished(StepTimeoutMs);
    };
    QVERIFY(writeOld());
    QVERIFY(saveToTheEnd());
    const QByteArray newIni = readFile(QStringLiteral("soramine.INI"));
    const QByteArray newLst = readFile(QStringLiteral("soramine.lst"));
    QVERIFY(newIni != oldIni && newIni.contains("[Line1]\nX=9\n"));
    QCOMPARE(newLst, Utf16Le(QStringLiteral("1\t2\t3\tA\tIPAGothic\r\n")));

    int oldSeen = 0;
    int newSeen = 0;
    for (int round = 0; round < 30; ++round) {
        QVERIFY(writeOld());
        QVERIFY(saveAndKillAfter(int(QRandomGenerator::global()->bounded(12))));
        const QByteArray ini = readFile(QStringLiteral("soramine.INI"));
        const QByteArray lst = readFile(QStringLiteral("soramine.lst"));
        QVERIFY2(ini == oldIni || ini == newIni, ini.constData());
        QVERIFY2(lst == oldLst || lst == newLst, lst.toHex().constData());
        oldSeen += int(ini == oldIni) + int(lst == oldLst);
        newSeen += int(ini == newIni) + int(lst == newLst);
    }
    qInfo("files found old %d times, new %d times", oldSeen, newSeen);

    // The next start clears whatever a kill left half-made.
    QVERIFY(saveToTheEnd());
    const QStringList left = QDir(m_dir->path()).entryList({ QStringLiteral("soramine*") }, QDir::Files);
    QCOMPARE(left, QStringList({ "soramine", "soramine.INI", "soramine.lst", "soramine_cachedstamp.so",
                                 "soramine_files.so", "soramine_pdfdialog.so", "soramine_window.so" }));
}

void TestGuiE2e::terminationEndsEvenWhenSavingFails()
{
    TRun run(m_dir->path());
    QVERIFY(run.start());
    addItem(run);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(run.copyStamp());
    // A folder where the settings file belongs cannot be replaced by a file.
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("soramine.INI")));
    run.process().terminate();
    // Nobody is left to answer a message box: the error goes to standard
    // error and the program ends.
    QVERIFY(run.finish());
    QVERIFY2(run.errors().contains(QStringLiteral("soramine.INI に書き込めません").toUtf8()), run.errors().constData());
    QVERIFY(QFileInfo(file(QStringLiteral("soramine.INI"))).isDir());
    // The settings file's failure did not cost the added item.
    QCOMPARE(readFile(QStringLiteral("soramine.lst")), Utf16Le(QStringLiteral("\t\t\t文字列1\t\r\n")));
}

void TestGuiE2e::fifoBesideTheExecutable()
{
    const QString fifo = file(QStringLiteral("soramine.lst"));
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    TRun run(m_dir->path());
    QVERIFY(run.launch());
    // Start-up does not wait for a writer: the list counts as unreadable, the
    // error is shown, and the window opens after it.
    QVERIFY(run.dismissErrorBox());
    QVERIFY(run.findWindow());

    // The close cannot replace the FIFO: the create error, the window stays.
    QVERIFY(run.click(ButtonExitCentre));
    QVERIFY(run.dismissErrorBox());
    QVERIFY(!run.process().waitForFinished(500));
    QVERIFY(QFileInfo(fifo).exists() && !QFileInfo(fifo).isFile());

    // With the FIFO gone the program ends normally and saves both files.
    QVERIFY(QFile::remove(fifo));
    QVERIFY(run.findWindow());
    QVERIFY(run.click(ButtonExitCentre));
    QVERIFY(run.finish());
    QCOMPARE(readFile(QStringLiteral("soramine.INI")), DefaultSettings);
    QCOMPARE(readFile(QStringLiteral("soramine.lst")), Bom);
}

void TestGuiE2e::fullDiskKeepsBothFiles()
{
    // The program in a small tmpfs of its own, which the test then fills.
    const QString folder = file(QStringLiteral("fs"));
    QVERIFY(QDir().mkdir(folder));
    // The executable and the window's module, which it starts from.
    const QString window = QStringLiteral(SORAMINE_WINDOW_MODULE);
    const qint64 exeSize = QFileInfo(QStringLiteral(SORAMINE_EXE)).size();
    const qint64 windowSize = QFileInfo(window).size();
    const QByteArray options
        = "size=" + QByteArray::number((exeSize / 4096 + 1) * 4096 + (windowSize / 4096 + 1) * 4096 + 512 * 1024);
    const QByteArray where = QFile::encodeName(folder);
    if (::mount("tmpfs", where.constData(), "tmpfs", 0, options.constData()) != 0)
        QSKIP("cannot mount a tmpfs here (needs root and mount rights); the full-disk case is not run");
    const auto unmount = qScopeGuard([&] { ::umount2(where.constData(), MNT_DETACH); });
    const QString exe = folder + QStringLiteral("/soramine");
    QVERIFY(QFile::copy(QStringLiteral(SORAMINE_EXE), exe));
    QVERIFY(QFile::setPermissions(exe, QFile::permissions(exe) | QFile::ExeOwner));
    QVERIFY(QFile::copy(window, folder + u'/' + QFileInfo(window).fileName()));
    const auto inFolder = [&](const char *name) { return folder + u'/' + QLatin1String(name); };
    const auto bytesOf = [](const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    };
    // Values the program rewrites: a save that got through would show.
    const QByteArray oldIni = "[Line1]\nX=abc\n";
    const QByteArray oldLst = Utf16Le(QStringLiteral("1\t2\t3\tA\t\r\n"));
    for (const auto &[name, bytes] : { std::pair{ "soramine.INI", oldIni }, std::pair{ "soramine.lst", oldLst } }) {
        QFile f(inFolder(name));
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
    }

    TRun run(folder);
    QVERIFY(run.start());
    addItem(run);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(run.copyStamp()); // the add has been handled
    int fillers = 0;
    for (;; ++fillers) {
        QFile filler(folder + QStringLiteral("/filler%1").arg(fillers));
        if (!filler.open(QIODevice::WriteOnly) || filler.write(QByteArray(4096, 'x')) != 4096 || !filler.flush()) {
            filler.remove();
            break;
        }
    }

    // The close fails: the error is shown, the window stays, and both files
    // are wholly as they were, with nothing temporary beside them (the lock
    // of the running program is there until it ends).
    QVERIFY(run.click(ButtonExitCentre));
    QVERIFY(run.dismissErrorBox());
    QVERIFY(!run.process().waitForFinished(500));
    QCOMPARE(bytesOf(inFolder("soramine.INI")), oldIni);
    QCOMPARE(bytesOf(inFolder("soramine.lst")), oldLst);
    QCOMPARE(QDir(folder).entryList({ QStringLiteral("soramine*") }, QDir::Files),
             QStringList({ "soramine", "soramine.INI", "soramine.lock", "soramine.lst", "soramine_window.so" }));

    // With room again the same close goes through.
    for (int i = 0; i < fillers; ++i)
        QVERIFY(QFile::remove(folder + QStringLiteral("/filler%1").arg(i)));
    QVERIFY(run.findWindow());
    QVERIFY(run.click(ButtonExitCentre));
    QVERIFY(run.finish());
    QVERIFY(bytesOf(inFolder("soramine.INI")).startsWith("[Line1]\nX=9\n"));
    QCOMPARE(bytesOf(inFolder("soramine.lst")),
             oldLst + Utf16Le(QStringLiteral("\t\t\t文字列2\t\r\n"), false));
}

void TestGuiE2e::terminationDuringStartupErrorSavesAndEnds()
{
    // A byte that is neither UTF-16 nor UTF-8: the list cannot be decoded.
    {
        QFile list(file(QStringLiteral("soramine.lst")));
        QVERIFY(list.open(QIODevice::WriteOnly));
        QCOMPARE(list.write("\xFF", 1), qint64(1));
    }
    TRun run(m_dir->path());
    QVERIFY(run.launch());
    QVERIFY(!run.errorBox().isEmpty());

    run.process().terminate();
    // Both files are saved, the unread list kept, and no window opens.
    QVERIFY(run.finish());
    QCOMPARE(readFile(QStringLiteral("soramine.INI")), DefaultSettings);
    QCOMPARE(readFile(QStringLiteral("soramine.lst")), Bom);
    QCOMPARE(readFile(QStringLiteral("soramine.lst.bak")), QByteArray("\xFF", 1));
}

void TestGuiE2e::windowHasFixedGeometry_data()
{
    QTest::addColumn<QStringList>("environment"); // NAME=value

    QTest::newRow("100 %") << QStringList();
    // At 150 % text scaling (what Xft.dpi 144 sets) the layout keeps its
    // pixel sizes and places: the window, the stamp, the buttons and the
    // pages' controls where the clicks below expect them.
    QTest::newRow("150 % text") << QStringList{ "QT_FONT_DPI=144" };
    // No scaling variable of Qt's changes a pixel.
    QTest::newRow("QT_SCALE_FACTOR") << QStringList{ "QT_SCALE_FACTOR=1.5" };
    QTest::newRow("QT_SCREEN_SCALE_FACTORS") << QStringList{ "QT_SCREEN_SCALE_FACTORS=2" };
    QTest::newRow("QT_AUTO_SCREEN_SCALE_FACTOR at 150 %")
        << QStringList{ "QT_AUTO_SCREEN_SCALE_FACTOR=1", "QT_FONT_DPI=144" };
    QTest::newRow("QT_ENABLE_HIGHDPI_SCALING at 150 %")
        << QStringList{ "QT_ENABLE_HIGHDPI_SCALING=1", "QT_FONT_DPI=144" };
}

void TestGuiE2e::windowHasFixedGeometry()
{
    QFETCH(QStringList, environment);
    TRun run(m_dir->path());
    for (const QString &setting : environment)
        run.setEnvironment(setting.section(u'=', 0, 0), setting.section(u'=', 1));
    QVERIFY(run.start());
    const ToolResult geometry = runTool(
        QStringLiteral("xdotool"), { QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), run.window() });
    QVERIFY(geometry.ok);
    const QList<QByteArray> lines = geometry.out.split('\n');
    QVERIFY2(lines.contains("WIDTH=628"), geometry.out.constData());
    QVERIFY2(lines.contains("HEIGHT=516"), geometry.out.constData());
    QVERIFY(run.copyStamp());
    QCOMPARE(TRun::clipboardImage().size(), QSize(256, 256));
    // A page control at its place: one click on rule 1's X up button.
    QVERIFY(run.click(TabLineCentre));
    QVERIFY(run.click(Rule1XUpButton));
    QVERIFY(run.click(ButtonExitCentre));
    QVERIFY(run.finish());
    QCOMPARE(readFile(QStringLiteral("soramine.INI")), QByteArray(DefaultSettings).replace("[Line1]\nX=9", "[Line1]\nX=10"));
}

void TestGuiE2e::datePickerKeysOpenAndCloseTheCalendar_data()
{
    QTest::addColumn<QString>("openKey");

    QTest::newRow("Alt+Down") << QStringLiteral("alt+Down");
    QTest::newRow("F4") << QStringLiteral("F4");
}

void TestGuiE2e::datePickerKeysOpenAndCloseTheCalendar()
{
    QFETCH(QString, openKey);
    // A large date item: any change of the picked date shows in the stamp.
    QVERIFY(WriteFileBytes(file(QStringLiteral("soramine.lst")), Utf16Le(QStringLiteral("20\t100\t24\t$yyyymmdd\t\r\n"))));
    TRun run(m_dir->path());
    QVERIFY(run.start());
    QVERIFY(run.copyStamp());
    const QImage before = TRun::clipboardImage();
    QCOMPARE(before.size(), QSize(256, 256));

    QVERIFY(run.click(TabOtherCentre));
    QVERIFY(run.click(DatePickerDay));
    QCOMPARE(run.visibleWindows(), 1);
    QVERIFY(run.keys({ openKey }));
    QVERIFY(QTest::qWaitFor([&] { return run.visibleWindows() == 2; }, StepTimeoutMs));
    QVERIFY(run.keys({ QStringLiteral("Escape") }));
    QVERIFY(QTest::qWaitFor([&] { return run.visibleWindows() == 1; }, StepTimeoutMs));
    QVERIFY(run.copyStamp());
    QCOMPARE(TRun::clipboardImage(), before);

    // The plain arrow key still steps the day, and the stamp shows it.
    QVERIFY(run.click(DatePickerDay));
    QVERIFY(run.keys({ QStringLiteral("Down") }));
    QVERIFY(run.copyStamp());
    QVERIFY(TRun::clipboardImage() != before);
    QVERIFY(run.click(ButtonExitCentre));
    QVERIFY(run.finish());
}

void TestGuiE2e::enterPressesTheFocusedButton_data()
{
    QTest::addColumn<QString>("key");

    QTest::newRow("Enter") << QStringLiteral("Return");
    QTest::newRow("keypad Enter") << QStringLiteral("KP_Enter");
}

void TestGuiE2e::enterPressesTheFocusedButton()
{
    QFETCH(QString, key);
    TRun run(m_dir->path());
    QVERIFY(run.start());
    QVERIFY(run.copyStamp()); // the keyboard focus is on the copy button
    // Tab order: exit, the page tabs, the item list, the add button.
    QVERIFY(run.keys({ QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("Tab"), key }));
    // Back to the exit button (three times Shift+Tab from the add button)
    // and press it the same way: the program saves and ends.
    QVERIFY(run.keys({ QStringLiteral("shift+Tab"), QStringLiteral("shift+Tab"), QStringLiteral("shift+Tab"), key }));
    QVERIFY(run.finish());
    QCOMPARE(readFile(QStringLiteral("soramine.lst")), Utf16Le(QStringLiteral("\t\t\t文字列1\t\r\n")));
}

void TestGuiE2e::sizeHintsPinTheSize()
{
    if (QStandardPaths::findExecutable(QStringLiteral("xprop")).isEmpty())
        SORAMINE_SKIP_WITHOUT_TOOL("xprop (x11-utils) is not installed; the size hints cannot be read");
    TRun run(m_dir->path());
    QVERIFY(run.start());
    const ToolResult hints
        = runTool(QStringLiteral("xprop"), { QStringLiteral("-id"), run.window(), QStringLiteral("WM_NORMAL_HINTS") });
    QVERIFY(hints.ok);
    const QString text = QString::fromUtf8(hints.out);
    QVERIFY2(text.contains(QStringLiteral("minimum size: 628 by 516")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("maximum size: 628 by 516")), qPrintable(text));
    QVERIFY(run.click(ButtonExitCentre));
    QVERIFY(run.finish());
}

void TestGuiE2e::rightClickMenuCopiesTransparentStamp()
{
    TRun run(m_dir->path());
    QVERIFY(run.start());
    QVERIFY(run.copyStamp());
    const QImage plain = TRun::clipboardImage();
    QCOMPARE(plain.size(), QSize(256, 256));

    const int windows = run.visibleWindows();
    QVERIFY(run.xdotool({ QStringLiteral("mousemove"), QStringLiteral("--window"), run.window(),
                          QString::number(StampCentre.x()), QString::number(StampCentre.y()),
                          QStringLiteral("click"), QStringLiteral("3") }));
    QTRY_COMPARE_WITH_TIMEOUT(run.visibleWindows(), windows + 1, StepTimeoutMs);
    // The popup grabs the keyboard a moment after it is mapped.
    QTest::qWait(300);
    // The second item: 透過コピー.
    QVERIFY(run.copyByKeys({ QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Return") }));
    QTRY_COMPARE_WITH_TIMEOUT(run.visibleWindows(), windows, StepTimeoutMs);

    QVERIFY(TRun::clipboard(QStringLiteral("TARGETS")).split('\n').contains("image/png"));
    const QImage clear = TRun::clipboardImage();
    QCOMPARE(clear.size(), QSize(256, 256));
    QVERIFY(clear.hasAlphaChannel());
    QCOMPARE(clear.pixel(2, 2), qRgba(0, 0, 0, 0));      // outside the ring
    QCOMPARE(clear.pixel(128, 60), qRgba(0, 0, 0, 0));   // inside it
    QCOMPARE(clear.pixel(128, 4), qRgba(0, 0, 0, 255));  // the ring
    QCOMPARE(clear.pixel(255, 130), qRgba(0, 0, 0, 255)); // a rule
    // Laid on white it is the plain copy.
    QImage page(clear.size(), QImage::Format_RGB32);
    page.fill(Qt::white);
    {
        QPainter painter(&page);
        painter.drawImage(0, 0, clear);
    }
    QCOMPARE(page, plain.convertToFormat(QImage::Format_RGB32));

    QVERIFY(run.click(ButtonExitCentre));
    QVERIFY(run.finish());
}

void TestGuiE2e::everyOfferedTypeShowsTheStamp_data()
{
    QTest::addColumn<bool>("transparent");

    QTest::newRow("copy") << false;
    QTest::newRow("transparent copy") << true;
}

void TestGuiE2e::everyOfferedTypeShowsTheStamp()
{
    QFETCH(bool, transparent);

    TRun run(m_dir->path());
    QVERIFY(run.start());
    QVERIFY(run.copyStamp());
    const double stamp = meanOverWhite(TRun::clipboardImage());
    // Mostly white paper with a black ring and rules.
    QVERIFY2(stamp > 150, qPrintable(QString::number(stamp)));
    if (transparent)
        QVERIFY(run.copyByKeys({ QStringLiteral("ctrl+shift+c") }));

    QStringList checked;
    for (const QByteArray &target : sortedTargets()) {
        if (!target.startsWith("image/"))
            continue;
        const QByteArray bytes = TRun::clipboard(QString::fromLatin1(target));
        const QImage image = QImage::fromData(bytes, target.mid(6).toUpper().constData());
        QVERIFY2(!image.isNull(), target.constData());
        QCOMPARE(image.size(), QSize(256, 256));
        // A type that drops the alpha of a transparent stamp pastes as a
        // black square; the one-bit types dither, so means are compared.
        const double mean = meanOverWhite(image);
        QVERIFY2(std::abs(mean - stamp) < 16,
                 qPrintable(QStringLiteral("%1: mean %2, the stamp's %3").arg(QString::fromLatin1(target)).arg(mean).arg(stamp)));
        checked << QString::fromLatin1(target);
    }
    for (const char *type : { "image/png", "image/bmp", "image/jpeg" })
        QVERIFY2(checked.contains(QString::fromLatin1(type)), qPrintable(checked.join(u' ')));
    if (transparent)
        QVERIFY(TRun::clipboardImage().hasAlphaChannel());

    QVERIFY(run.click(ButtonExitCentre));
    QVERIFY(run.finish());
}

void TestGuiE2e::copiedStampOutlivesTheProgram_data()
{
    QTest::addColumn<bool>("transparent");
    QTest::addColumn<bool>("takenBeforeExit");

    QTest::newRow("copy") << false << false;
    QTest::newRow("transparent copy") << true << false;
    QTest::newRow("clipboard taken before the exit") << false << true;
}

void TestGuiE2e::copiedStampOutlivesTheProgram()
{
    QFETCH(bool, transparent);
    QFETCH(bool, takenBeforeExit);

    TRun run(m_dir->path());
    QVERIFY(run.start());
    QVERIFY(run.copyStamp());
    if (transparent)
        QVERIFY(run.copyByKeys({ QStringLiteral("ctrl+shift+c") }));
    const QList<QByteArray> targets = sortedTargets();
    const QByteArray png = TRun::clipboard(QStringLiteral("image/png"));
    const QByteArray bmp = TRun::clipboard(QStringLiteral("image/bmp"));
    QVERIFY(!png.isEmpty() && !bmp.isEmpty());

    QProcess other;
    const auto endOther = qScopeGuard([&other] {
        other.kill();
        other.waitForFinished();
    });
    if (takenBeforeExit)
        QVERIFY(takeClipboard(other, "other text"));

    QVERIFY(run.click(ButtonExitCentre));
    QVERIFY(run.finish());

    if (takenBeforeExit) {
        // Not ours to keep: no helper, and the other program's text stays.
        QVERIFY(clipboardKeepers(m_dir->path()).isEmpty());
        QCOMPARE(TRun::clipboard(QStringLiteral("UTF8_STRING")), QByteArray("other text"));
        return;
    }
    // No clipboard manager here: a helper of ours serves exactly what the
    // program offered.
    QCOMPARE(clipboardKeepers(m_dir->path()).size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(sortedTargets(), targets, StepTimeoutMs);
    QCOMPARE(TRun::clipboard(QStringLiteral("image/png")), png);
    QCOMPARE(TRun::clipboard(QStringLiteral("image/bmp")), bmp);

    // Another program takes the clipboard: the helper ends.
    QVERIFY(takeClipboard(other, "later text"));
    QTRY_VERIFY_WITH_TIMEOUT(clipboardKeepers(m_dir->path()).isEmpty(), StepTimeoutMs);
}

void TestGuiE2e::keysOnCopyButton()
{
    TRun run(m_dir->path());
    QVERIFY(run.start());
    QVERIFY(run.copyStamp()); // the copy button now has the focus
    const QByteArray byButton = TRun::clipboard(QStringLiteral("image/png"));
    QVERIFY(!byButton.isEmpty());

    // Something else on the clipboard, then Ctrl+C puts the stamp back.
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), { QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                           QStringLiteral("-i") });
    QVERIFY(xclip.waitForStarted(StepTimeoutMs));
    xclip.write("some text");
    xclip.closeWriteChannel();
    QVERIFY(xclip.waitForFinished(StepTimeoutMs));
    QTRY_COMPARE_WITH_TIMEOUT(TRun::clipboard(QStringLiteral("UTF8_STRING")), QByteArray("some text"), StepTimeoutMs);

    QVERIFY(run.copyByKeys({ QStringLiteral("ctrl+c") }));
    QCOMPARE(TRun::clipboardImage(), QImage::fromData(byButton, "PNG"));

    // Shift+F10 opens the stamp menu from the button; Escape closes it.
    const int windows = run.visibleWindows();
    QVERIFY(run.keys({ QStringLiteral("shift+F10") }));
    QTRY_COMPARE_WITH_TIMEOUT(run.visibleWindows(), windows + 1, StepTimeoutMs);
    QVERIFY(run.keys({ QStringLiteral("Escape") }));
    QTRY_COMPARE_WITH_TIMEOUT(run.visibleWindows(), windows, StepTimeoutMs);

    QVERIFY(run.click(ButtonExitCentre));
    QVERIFY(run.finish());
}

void TestGuiE2e::ctrlSSavesThePlainStamp()
{
    TRun run(m_dir->path());
    // The dialog starts in the documents folder or home, and Qt keeps its
    // state under the home folder: both stay inside the test's folder.
    run.setEnvironment(QStringLiteral("HOME"), m_dir->path());
    run.setEnvironment(QStringLiteral("XDG_CONFIG_HOME"), file(QStringLiteral("config")));
    QVERIFY(run.start());
    QVERIFY(run.copyStamp());
    const QImage plain = TRun::clipboardImage();
    QCOMPARE(plain.size(), QSize(256, 256));

    QVERIFY(run.keys({ QStringLiteral("ctrl+s") }));
    const ToolResult dialog = runTool(
        QStringLiteral("xdotool"),
        { QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
          QStringLiteral("--pid"), QString::number(run.process().processId()), QStringLiteral("--name"),
          QStringLiteral("^PNGで保存$") },
        StartTimeoutMs);
    QVERIFY2(dialog.ok, "no save dialog");
    const QString dialogWindow = QString::fromLatin1(dialog.out.trimmed().split('\n').first());
    QVERIFY(run.xdotool({ QStringLiteral("windowfocus"), QStringLiteral("--sync"), dialogWindow }));
    // The name box has the focus, holding the suggested name.
    const QString target = file(QStringLiteral("saved.png"));
    QVERIFY(run.keys({ QStringLiteral("ctrl+a") }));
    QVERIFY(run.type(target));
    QVERIFY(run.keys({ QStringLiteral("Return") }));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(target), StepTimeoutMs);

    QVERIFY(run.xdotool({ QStringLiteral("windowfocus"), QStringLiteral("--sync"), run.window() }));
    QVERIFY(run.click(ButtonExitCentre));
    QVERIFY(run.finish());
    const QImage saved(target, "PNG");
    QCOMPARE(saved.convertToFormat(QImage::Format_RGB32), plain.convertToFormat(QImage::Format_RGB32));
    QVERIFY(saved.dotsPerMeterX() > 0);
    // The folder is remembered in a section of its own, after the others.
    QCOMPARE(readFile(QStringLiteral("soramine.INI")),
             DefaultSettings + "[Soramine]\nPngFolder=" + m_dir->path().toUtf8() + "\n");
}

// 書き出し… by keyboard alone: Ctrl+E, the size typed, 実寸でコピー, Escape.
void TestGuiE2e::exportDialogCopiesAtRealSizeByKeyboard()
{
    TRun run(m_dir->path());
    run.setEnvironment(QStringLiteral("HOME"), m_dir->path());
    run.setEnvironment(QStringLiteral("XDG_CONFIG_HOME"), file(QStringLiteral("config")));
    QVERIFY(run.start());
    const int windows = run.visibleWindows();
    QVERIFY(run.keys({ QStringLiteral("ctrl+e") }));
    const QString dialog = run.visibleWindow(QStringLiteral("^書き出し$"));
    QVERIFY2(!dialog.isEmpty(), "no export dialog");
    QVERIFY(run.xdotool({ QStringLiteral("windowfocus"), QStringLiteral("--sync"), dialog }));
    QVERIFY(run.keys({ QStringLiteral("alt+s"), QStringLiteral("ctrl+a") }));
    QVERIFY(run.type(QStringLiteral("18")));
    // From the size: resolution, 透過, 保存…, 実寸でコピー.
    QVERIFY(run.copyByKeys({ QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("Tab"),
                             QStringLiteral("space") }));

    const QList<QByteArray> targets = TRun::clipboard(QStringLiteral("TARGETS")).split('\n');
    QVERIFY(targets.contains("image/png"));
    QVERIFY(targets.contains("image/svg+xml"));
    const QImage png = TRun::clipboardImage();
    QCOMPARE(png.size(), QSize(429, 429)); // 18 mm at 600 dpi
    QCOMPARE(png.dotsPerMeterX(), 23622);
    QVERIFY(TRun::clipboard(QStringLiteral("image/svg+xml")).contains("width=\"18.1417mm\""));

    QVERIFY(run.keys({ QStringLiteral("Escape") }));
    QTRY_COMPARE_WITH_TIMEOUT(run.visibleWindows(), windows, StepTimeoutMs);
    QVERIFY(run.xdotool({ QStringLiteral("windowfocus"), QStringLiteral("--sync"), run.window() }));
    QVERIFY(run.click(ButtonExitCentre));
    QVERIFY(run.finish());
    // The choice is kept for the next run, in the section of our own.
    QVERIFY2(readFile(QStringLiteral("soramine.INI")).contains("[Soramine]\nExportFormat=png\nExportSize=18\n"),
             readFile(QStringLiteral("soramine.INI")).constData());
}

// PDFに押印… from the stamp menu: open a PDF, place the stamp by a click,
// move it by keys, save under the suggested name; the stamp's ink is where
// it was put, and nothing else of the page changed.
void TestGuiE2e::pdfDialogPlacesMovesAndSaves()
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty())
        SORAMINE_SKIP_WITHOUT_TOOL("pdftoppm (poppler-utils) is needed to look at the stamped page");
    // A 210 mm square page to stamp: the program's own export of a stamp
    // that size (a large circle and two rules).
    const QString page = file(QStringLiteral("page.pdf"));
    QVERIFY(runTool(file(QStringLiteral("soramine")), { QStringLiteral("--export"), page, QStringLiteral("--size"),
                                                       QStringLiteral("208.359375") }).ok);

    TRun run(m_dir->path());
    run.setEnvironment(QStringLiteral("HOME"), m_dir->path());
    run.setEnvironment(QStringLiteral("XDG_CONFIG_HOME"), file(QStringLiteral("config")));
    QVERIFY(run.start());
    const int windows = run.visibleWindows();
    QString dialog;
    // The popup grabs the keyboard a moment after it is mapped, later on a
    // busy machine; keys sent before reach the window underneath. So the
    // menu is opened again, with a longer wait, until the keys reach it.
    for (const int waitMs : { 300, 1000, 3000 }) {
        QVERIFY(run.xdotool({ QStringLiteral("mousemove"), QStringLiteral("--window"), run.window(),
                              QString::number(StampCentre.x()), QString::number(StampCentre.y()),
                              QStringLiteral("click"), QStringLiteral("3") }));
        QTRY_COMPARE_WITH_TIMEOUT(run.visibleWindows(), windows + 1, StepTimeoutMs);
        QTest::qWait(waitMs);
        // Up from the top wraps to the last entry, the 印影 submenu; once
        // more is PDFに押印….
        QVERIFY(run.keys({ QStringLiteral("Up"), QStringLiteral("Up"), QStringLiteral("Return") }));
        dialog = run.visibleWindow(QStringLiteral("^PDFに押印"), StepTimeoutMs / 3);
        if (!dialog.isEmpty())
            break;
        // Whatever stayed open (the menu, or the submenu) closes.
        QVERIFY(run.keys({ QStringLiteral("Escape"), QStringLiteral("Escape") }));
        QTRY_COMPARE_WITH_TIMEOUT(run.visibleWindows(), windows, StepTimeoutMs);
    }
    QVERIFY2(!dialog.isEmpty(), "no PDF dialog");
    QVERIFY(run.xdotool({ QStringLiteral("windowfocus"), QStringLiteral("--sync"), dialog }));
    // 開く… has the focus first; the file dialog takes the path typed.
    QVERIFY(run.keys({ QStringLiteral("space") }));
    const QString open = run.visibleWindow(QStringLiteral("^PDF を開く$"));
    QVERIFY2(!open.isEmpty(), "no open dialog");
    QVERIFY(run.xdotool({ QStringLiteral("windowfocus"), QStringLiteral("--sync"), open }));
    QVERIFY(run.keys({ QStringLiteral("ctrl+a") }));
    QVERIFY(run.type(page));
    QVERIFY(run.keys({ QStringLiteral("Return") }));
    QTRY_VERIFY_WITH_TIMEOUT(!run.visibleWindow(QStringLiteral("^PDFに押印 - page.pdf$")).isEmpty(), StepTimeoutMs);
    QVERIFY(run.xdotool({ QStringLiteral("windowfocus"), QStringLiteral("--sync"), dialog }));

    // A click in the middle of the dialog lands on the page: the stamp is
    // centred there. Then 5.5 mm right and 5 mm down by keys.
    const ToolResult geometry = runTool(QStringLiteral("xdotool"),
                                        { QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), dialog });
    QVERIFY(geometry.ok);
    int width = 0, height = 0;
    for (const QByteArray &line : geometry.out.split('\n')) {
        if (line.startsWith("WIDTH="))
            width = line.mid(6).toInt();
        if (line.startsWith("HEIGHT="))
            height = line.mid(7).toInt();
    }
    QVERIFY(width > 0 && height > 0);
    QVERIFY(run.xdotool({ QStringLiteral("mousemove"), QStringLiteral("--window"), dialog, QString::number(width / 2),
                          QString::number(height / 3), QStringLiteral("click"), QStringLiteral("1") }));
    QVERIFY(run.keys({ QStringLiteral("shift+Right"), QStringLiteral("Right"), QStringLiteral("shift+Down") }));
    // From the page, Tab reaches 保存…; its file dialog suggests the name.
    QVERIFY(run.keys({ QStringLiteral("Tab"), QStringLiteral("space") }));
    const QString save = run.visibleWindow(QStringLiteral("^押印した PDF を保存$"));
    QVERIFY2(!save.isEmpty(), "no save dialog");
    QVERIFY(run.xdotool({ QStringLiteral("windowfocus"), QStringLiteral("--sync"), save }));
    QVERIFY(run.keys({ QStringLiteral("Return") }));
    const QString stamped = file(QStringLiteral("page_押印.pdf"));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(stamped), StepTimeoutMs);

    QVERIFY(run.xdotool({ QStringLiteral("windowfocus"), QStringLiteral("--sync"), dialog }));
    QVERIFY(run.keys({ QStringLiteral("Escape") }));
    QTRY_COMPARE_WITH_TIMEOUT(run.visibleWindows(), windows, StepTimeoutMs);
    QVERIFY(run.xdotool({ QStringLiteral("windowfocus"), QStringLiteral("--sync"), run.window() }));
    QVERIFY(run.click(ButtonExitCentre));
    QVERIFY(run.finish());
    // The folder is kept for the next run.
    QVERIFY(readFile(QStringLiteral("soramine.INI")).contains("PdfFolder=" + m_dir->path().toUtf8()));

    // At 2 pixels a millimetre: the stamp's ink is a new patch of about its
    // 15.12 mm square, and the page around it is as it was.
    const double dpi = 2 * 25.4;
    for (const QString &pdf : { page, stamped }) {
        QVERIFY(runTool(QStringLiteral("pdftoppm"), { QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-png"),
                                                     QStringLiteral("-singlefile"), pdf, pdf }).ok);
    }
    const QImage before(page + QStringLiteral(".png")), after(stamped + QStringLiteral(".png"));
    QCOMPARE(after.size(), before.size());
    QRect changed;
    for (int y = 0; y < after.height(); ++y) {
        for (int x = 0; x < after.width(); ++x) {
            if (before.pixel(x, y) != after.pixel(x, y))
                changed |= QRect(x, y, 1, 1);
        }
    }
    QVERIFY2(std::abs(changed.width() - 30) <= 3 && std::abs(changed.height() - 30) <= 3,
             qPrintable(QStringLiteral("changed %1x%2 at %3,%4").arg(changed.width()).arg(changed.height())
                            .arg(changed.x()).arg(changed.y())));
}

void TestGuiE2e::secondStartHandsOverToTheFirst()
{
    // A copy in another folder has files of its own and runs beside; mapped
    // later, its window lies over the first one's.
    const QString otherDir = file(QStringLiteral("other"));
    QVERIFY(QDir().mkdir(otherDir));
    QVERIFY(QFile::copy(file(QStringLiteral("soramine")), otherDir + QStringLiteral("/soramine")));
    QVERIFY(QFile::copy(file(QStringLiteral("soramine_window.so")), otherDir + QStringLiteral("/soramine_window.so")));
    TRun first(m_dir->path());
    QVERIFY(first.start());
    TRun other(otherDir);
    QVERIFY(other.start());
    const QPoint inBoth(100, 100);
    QTRY_COMPARE_WITH_TIMEOUT(windowAt(inBoth), other.window(), StepTimeoutMs);

    TRun second(m_dir->path());
    QVERIFY(second.launch());
    QVERIFY2(second.finish(), second.errors().constData());
    // It was answered, rather than giving up on a holder that did not answer.
    QVERIFY2(!second.errors().contains("does not answer"), second.errors().constData());
    QCOMPARE(visibleProgramWindows(), (QSet<QString>{ first.window(), other.window() }));
    // The running window comes to the front for the start that ended (its
    // request to the X server may still be on its way).
    QTRY_COMPARE_WITH_TIMEOUT(windowAt(inBoth), first.window(), StepTimeoutMs);

    other.process().terminate();
    QVERIFY(other.finish());
    QVERIFY(first.xdotool({ QStringLiteral("windowfocus"), QStringLiteral("--sync"), first.window() }));
    addItem(first);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(first.click(ButtonExitCentre));
    QVERIFY(first.finish());
    QCOMPARE(readFile(QStringLiteral("soramine.lst")), Utf16Le(QStringLiteral("\t\t\t文字列1\t\r\n")));
    QCOMPARE(readFile(QStringLiteral("other/soramine.lst")), Bom);
    QVERIFY(!QFileInfo::exists(file(QStringLiteral("soramine.lock"))));
}

// A lock left empty by a crash or power loss right after it was made.
void TestGuiE2e::brokenLockDoesNotBlockTheStart()
{
    QVERIFY(WriteFileBytes(file(QStringLiteral("soramine.lock")), QByteArray()));
    TRun run(m_dir->path());
    QVERIFY(run.start());
    QVERIFY(run.click(ButtonExitCentre));
    QVERIFY(run.finish());
    QCOMPARE(readFile(QStringLiteral("soramine.INI")), DefaultSettings);
    QVERIFY(!QFileInfo::exists(file(QStringLiteral("soramine.lock"))));
}

// A holder stopped with kill -STOP answers nobody: the next start says so in
// a message box instead of ending unseen.
void TestGuiE2e::stoppedHolderIsReported()
{
    TRun first(m_dir->path());
    QVERIFY(first.start());
    const pid_t holder = pid_t(first.process().processId());
    QCOMPARE(::kill(holder, SIGSTOP), 0);
    const auto resume = qScopeGuard([holder] { ::kill(holder, SIGCONT); });

    TRun second(m_dir->path());
    QVERIFY(second.launch());
    QVERIFY(!second.errorBox().isEmpty());
    QVERIFY(second.dismissErrorBox());
    QVERIFY(second.finish());

    ::kill(holder, SIGCONT);
    QVERIFY(first.click(ButtonExitCentre));
    QVERIFY(first.finish());
}

void TestGuiE2e::installedProgramKeepsItsFilesInTheConfigFolder()
{
    // Installed into a prefix the user running it cannot write to: as root,
    // the program runs as "nobody"; as anyone else, the bin folder is made
    // read-only.
    const bool asRoot = geteuid() == 0;
    QStringList launcher;
    const passwd *nobody = asRoot ? getpwnam("nobody") : nullptr;
    if (asRoot) {
        if (!nobody || QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
            QSKIP("running as root needs the user nobody and setpriv to run the program as an ordinary user");
        launcher = QStringList{ QStringLiteral("setpriv"), QStringLiteral("--reuid=%1").arg(nobody->pw_uid),
                                QStringLiteral("--regid=%1").arg(nobody->pw_gid), QStringLiteral("--clear-groups"),
                                QStringLiteral("--") };
    }
    const QString prefix = file(QStringLiteral("usr"));
    const QString bin = prefix + QStringLiteral("/bin");
    const QString exe = bin + QStringLiteral("/soramine");
    QVERIFY(QFile::setPermissions(m_dir->path(),
                                  QFile::permissions(m_dir->path()) | QFile::ReadOther | QFile::ExeOther));
    const QStringList install{ QStringLiteral("--install"), QStringLiteral(SORAMINE_BUILD_DIR), QStringLiteral("--prefix"),
                               prefix };
    QVERIFY(runTool(QStringLiteral(SORAMINE_CMAKE), install, StartTimeoutMs).ok);
    const QString desktopFile = prefix + QStringLiteral("/share/applications/soramine.desktop");
    for (const QString &installed :
         { exe, desktopFile, prefix + QStringLiteral("/share/icons/hicolor/scalable/apps/soramine.svg"),
           prefix + QStringLiteral("/share/icons/hicolor/256x256/apps/soramine.png") })
        QVERIFY2(QFileInfo(installed).isFile(), qPrintable(installed));
    QCOMPARE(QImage(prefix + QStringLiteral("/share/icons/hicolor/256x256/apps/soramine.png")).size(), QSize(256, 256));
    // The installed program finds its file work in its library folder.
    const QString exported = file(QStringLiteral("installed.svg"));
    const ToolResult exporting = runTool(exe, { QStringLiteral("--export"), exported });
    QVERIFY2(exporting.ok, exporting.out.constData());
    QVERIFY(QFileInfo(exported).size() > 0);
    if (!QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate")).isEmpty()) {
        const ToolResult valid = runTool(QStringLiteral("desktop-file-validate"), { desktopFile });
        QVERIFY2(valid.ok, valid.out.constData());
    }
    if (!asRoot)
        QVERIFY(QFile::setPermissions(bin, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));

    // The user's own home, with its own configuration and runtime folders.
    const QString home = file(QStringLiteral("home"));
    const QString runtime = home + QStringLiteral("/runtime");
    QVERIFY(QDir().mkpath(runtime));
    QVERIFY(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    if (asRoot) {
        QCOMPARE(chown(qPrintable(home), nobody->pw_uid, nobody->pw_gid), 0);
        QCOMPARE(chown(qPrintable(runtime), nobody->pw_uid, nobody->pw_gid), 0);
    }
    const QString config = home + QStringLiteral("/.config/soramine");
    const auto prepare = [&](TRun &run) {
        run.setProgram(exe, launcher);
        run.setEnvironment(QStringLiteral("HOME"), home);
        run.setEnvironment(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        run.setEnvironment(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
        run.setEnvironment(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    };

    QImage empty;
    {
        TRun run(home);
        prepare(run);
        QVERIFY(run.start());
        // The window class the desktop entry names, and the icon.
        const QByteArray wmClass
            = runTool(QStringLiteral("xprop"), { QStringLiteral("-id"), run.window(), QStringLiteral("WM_CLASS") }).out;
        QCOMPARE(wmClass.trimmed(), QByteArray("WM_CLASS(STRING) = \"soramine\", \"soramine\""));
        QFile entry(desktopFile);
        QVERIFY(entry.open(QIODevice::ReadOnly));
        QVERIFY(entry.readAll().split('\n').contains("StartupWMClass=soramine"));
        // The first two numbers of the icon property: its width and height.
        const QStringList iconSize{ QStringLiteral("-id"), run.window(), QStringLiteral("-len"), QStringLiteral("16"),
                                    QStringLiteral("-f"), QStringLiteral("_NET_WM_ICON"), QStringLiteral("32c"),
                                    QStringLiteral(" = $0, $1"), QStringLiteral("_NET_WM_ICON") };
        const QByteArray icon = runTool(QStringLiteral("xprop"), iconSize).out;
        QCOMPARE(icon.trimmed(), QByteArray("_NET_WM_ICON(CARDINAL) = 256, 256"));

        addItem(run);
        if (QTest::currentTestFailed())
            return;
        // Taken before the add, which draws nothing until the item is edited.
        empty = TRun::clipboardImage();
        QCOMPARE(empty.size(), QSize(256, 256));
        QVERIFY(run.click(ButtonExitCentre));
        QVERIFY2(run.finish(), run.errors().constData());
    }
    QCOMPARE(QDir(bin).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{ QStringLiteral("soramine") });
    QCOMPARE(readFile(QStringLiteral("home/.config/soramine/soramine.INI")), DefaultSettings);
    QCOMPARE(readFile(QStringLiteral("home/.config/soramine/soramine.lst")),
             Utf16Le(QStringLiteral("\t\t\t文字列1\t\r\n")));
    QVERIFY(!QFileInfo::exists(config + QStringLiteral("/soramine.lock")));
    if (asRoot)
        QCOMPARE(QFileInfo(config + QStringLiteral("/soramine.INI")).ownerId(), nobody->pw_uid);

    TRun again(home);
    prepare(again);
    QVERIFY(again.start());
    QVERIFY(again.copyStamp());
    // The item read back is drawn.
    const QImage stamp = TRun::clipboardImage();
    QCOMPARE(stamp.size(), QSize(256, 256));
    QVERIFY(stamp != empty);
    QVERIFY(again.click(ButtonExitCentre));
    QVERIFY(again.finish());
    QCOMPARE(QDir(bin).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{ QStringLiteral("soramine") });
    if (!asRoot)
        QFile::setPermissions(bin, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QTEST_GUILESS_MAIN(TestGuiE2e)
#include "tst_gui_e2e.moc"
