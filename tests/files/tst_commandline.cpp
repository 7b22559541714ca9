// The command line, run as a user would: a copy of the program beside its
// own files, no display, and only the exit code, the output and the files
// to judge by.

#include "pdftestutil.h"
#include "testutil.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QPdfDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include "files/commandhelp.h"
#include "files/commandline.h"
#include "files/commandoptions.h"
#include "files/stampcache.h"
#include "state/namedstamps.h"
#include "system/fileio.h"
#include "stamp/exportoptions.h"

#include <algorithm>
#include <variant>
#include <vector>

#include <unistd.h>

using TestUtil::CopyProgram;
using TestUtil::ReadFileBytes;
using TestUtil::Utf16Le;
using TestUtil::WriteFileBytes;

namespace {

// One finished run. An exit code of -1 stands for a program that did not start, crashed or did not
// end in time, so it matches none of the codes 0, 1 and 2 that the tests expect. Err is decoded as
// UTF-8, which replaces bytes that are not; a test that looks for such bytes has to use ErrBytes.
struct TRun
{
    int ExitCode = -1;
    QString Out;
    QString Err;
    QByteArray ErrBytes; // as written, for names that are not UTF-8
};

// Every file under folder and its bytes, but for caches (the font
// configuration may keep one in the home folder).
QMap<QString, QByteArray> snapshot(const QString &folder)
{
    QMap<QString, QByteArray> files;
    // Hidden and System widen the list to names with a leading dot and to links whose target is
    // missing. Folders are not listed, so an empty one made or removed does not change the result.
    // With the path as key, comparing two snapshots finds a file added, removed or altered
    // anywhere below the folder.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!path.contains(QStringLiteral("/.cache/")))
            files.insert(path, ReadFileBytes(path));
    }
    return files;
}

} // namespace

// The runs share one folder: the program with its settings and list file at the top, and out/ as
// the working folder. The slots run in the order declared, and a test that changes the settings or
// the list puts them back, as later ones expect the bytes initTestCase wrote. Tests that plant
// files of the program's own names work in a folder of their own. The last group calls the parser
// and the help directly.
class TestCommandLine final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void usageErrors_data();
    void usageErrors();
    void helpAndVersion();
    void exportsFromTheWindowsFiles();
    void formatsByExtension_data();
    void formatsByExtension();
    void failedExportLeavesNothing_data();
    void failedExportLeavesNothing();
    void withoutItsModule();
    void stampPdfUsageErrors_data();
    void stampPdfUsageErrors();
    void stampsThePagesAskedFor_data();
    void stampsThePagesAskedFor();
    void documentsThatCannotBeStamped_data();
    void documentsThatCannotBeStamped();
    void neverOverwritesItsOwnFiles_data();
    void neverOverwritesItsOwnFiles();
    void refusedOutputs_data();
    void refusedOutputs();
    void namesThatAreNotUtf8_data();
    void namesThatAreNotUtf8();
    void severalInputs_data();
    void severalInputs();
    void fromACornerWithInk();
    void namedStamps();
    void refusedStampsFolders_data();
    void refusedStampsFolders();
    void saveStampRefusesANameNotUtf8();
    void stampFileOfWrongTypes_data();
    void stampFileOfWrongTypes();
    void neverOverwritesStampsLockOrBackup_data();
    void neverOverwritesStampsLockOrBackup();
    void colourOnBothModes_data();
    void colourOnBothModes();
    void stampNamesNoStampCanHave_data();
    void stampNamesNoStampCanHave();
    void opacityAboveNothing_data();
    void opacityAboveNothing();
    void keptStampsDrawAsFresh_data();
    void keptStampsDrawAsFresh();
    // In the process: the parse, the help and the words, no program run.
    void parse_data();
    void parse();
    void helpFromTheTable();
    void wrapsAsJapaneseBreaks_data();
    void wrapsAsJapaneseBreaks();
    void cornerAndBlendWords();

private:
    TRun run(const QStringList &arguments) const { return runProgram(m_exe, arguments); }
    // An empty working folder stands for out/ and an empty home for the folder home beside the
    // program, so that a plain run() never reaches the home of the user who runs the tests.
    TRun runProgram(const QString &program, const QStringList &arguments, const QString &workingFolder = QString(),
                    const QString &home = QString()) const;
    TRun runWithBytes(const QList<QByteArray> &arguments) const;
    QProcessEnvironment environment(const QString &home) const;
    QStringList folderContents() const;

    QTemporaryDir m_dir;
    QString m_exe;
    // The bytes of the settings and list files as first written: tests compare the files with them
    // after a run and write them back after a change.
    QByteArray m_ini;
    QByteArray m_list;
};

// Qt Test calls this once before the others and skips them all if a check in it fails, so no later
// test runs without the program in place.
void TestCommandLine::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_exe = m_dir.filePath(QStringLiteral("soramine"));
    QVERIFY(CopyProgram(m_exe));
    // Rule 1 moved up to y 60; a date pattern across the middle.
    m_ini = "[Line1]\r\nY=60\r\n";
    // Tab-separated: x 40, y 140, size 20, the text and its font. A text starting at y 140 leaves
    // the upper half of the 256-unit stamp free of the date, which exportsFromTheWindowsFiles
    // relies on when it compares two dates.
    m_list = Utf16Le(QStringLiteral("40\t140\t20\t$yyyy.mm.dd\tIPAGothic\r\n"));
    QVERIFY(WriteFileBytes(m_dir.filePath(QStringLiteral("soramine.INI")), m_ini));
    QVERIFY(WriteFileBytes(m_dir.filePath(QStringLiteral("soramine.lst")), m_list));
    QDir(m_dir.path()).mkdir(QStringLiteral("out"));
}

QProcessEnvironment TestCommandLine::environment(const QString &home) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // No display of any kind, and the user's own folders out of reach.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        env.remove(QString::fromLatin1(name));
    // The default home is not created here; a run may have to do without one. With XDG_CONFIG_HOME
    // and XDG_CACHE_HOME removed above, .config and .cache below this folder are what the program
    // falls back to.
    env.insert(QStringLiteral("HOME"), home.isEmpty() ? m_dir.filePath(QStringLiteral("home")) : home);
    // C.UTF-8 keeps file names in UTF-8 and the system's messages in English, such as the "No such
    // file or directory" that failedExportLeavesNothing looks for.
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    return env;
}

namespace {

TRun finished(QProcess &process)
{
    // False after a minute, and also when the program could not be started. The default TRun
    // returned then has exit code -1, so the caller's first comparison fails instead of the test
    // hanging; a program still running is killed when the QProcess goes.
    if (!process.waitForFinished(60000))
        return {};
    // Read once and kept, because reading empties the channel: a second read for the decoded text
    // would give nothing.
    const QByteArray err = process.readAllStandardError();
    // After a crash exitCode() means nothing, so -1 takes its place.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(err), err};
}

} // namespace

TRun TestCommandLine::runProgram(const QString &program, const QStringList &arguments, const QString &workingFolder,
                                 const QString &home) const
{
    QProcess process;
    process.setProcessEnvironment(environment(home));
    process.setWorkingDirectory(workingFolder.isEmpty() ? m_dir.filePath(QStringLiteral("out")) : workingFolder);
    process.start(program, arguments);
    return finished(process);
}

// QProcess passes every argument as UTF-8. These go as the bytes they are:
// the child that QProcess made starts the program itself.
TRun TestCommandLine::runWithBytes(const QList<QByteArray> &arguments) const
{
    // By convention the first argument is the program itself. encodeName gives the bytes of the
    // path as the system knows it.
    QList<QByteArray> strings{QFile::encodeName(m_exe)};
    strings += arguments;
    // The array holds bare pointers into the byte arrays of strings, so that list must stay alive
    // and unchanged until the program has been started. The loop takes them by reference, since
    // pointers into copies would dangle, and execve needs the null pointer that closes the array.
    std::vector<char *> argv;
    for (QByteArray &string : strings)
        argv.push_back(string.data());
    argv.push_back(nullptr);
    QList<QByteArray> variables;
    // toStringList gives NAME=value pairs, the form execve expects. The environment has to be
    // handed over here, as the process object is given none of its own.
    for (const QString &variable : environment(QString()).toStringList())
        variables << variable.toUtf8();
    std::vector<char *> envp;
    for (QByteArray &variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    QProcess process;
    process.setWorkingDirectory(m_dir.filePath(QStringLiteral("out")));
    // This runs in the child between fork and exec, where memory must not be allocated, so both
    // arrays are built beforehand and just captured. A successful execve does not return. If it
    // fails, _exit ends the child with 127, as a shell reports a command it cannot run, without
    // running the exit handlers copied from the test program.
    process.setChildProcessModifier([&argv, &envp] {
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    });
    // QProcess needs a program name to start, but the child has already replaced itself with the
    // real command line before QProcess would run this one without arguments.
    process.start(m_exe, {});
    return finished(process);
}

void TestCommandLine::withoutItsModule()
{
    // A copy of the executable with the window's module alone, and of the
    // executable alone: the work fails, naming what is missing, and writes
    // nothing.
    for (const bool withWindow : {true, false}) {
        QTemporaryDir alone;
        QVERIFY(alone.isValid());
        const QString exe = alone.filePath(QStringLiteral("soramine"));
        // QFile::copy takes the executable and nothing else, where CopyProgram in the other tests
        // gives a program that works.
        QVERIFY(QFile::copy(QStringLiteral(SORAMINE_EXE), exe));
        const QString window = QStringLiteral(SORAMINE_WINDOW_MODULE);
        if (withWindow)
            QVERIFY(QFile::copy(window, alone.filePath(QFileInfo(window).fileName())));
        const QString out = alone.filePath(QStringLiteral("stamp.png"));
        const TRun result = runProgram(exe, {QStringLiteral("--export"), out});
        QCOMPARE(result.ExitCode, 1);
        // With the window's module there, the files module is the one reported. Without it both
        // are missing, and the window's module is the one named.
        const QString missing = withWindow ? QStringLiteral("soramine_files.so") : QFileInfo(window).fileName();
        QVERIFY2(result.Err.contains(alone.filePath(missing)), qPrintable(result.Err));
        QVERIFY(!QFile::exists(out));
    }
}

QStringList TestCommandLine::folderContents() const
{
    // The top level only, by name and in a fixed order, so that two lists can be compared
    // directly. What lies inside out/ does not show, which is why usageErrors lists that folder as
    // well; a changed content does not show either.
    return QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

void TestCommandLine::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("says");
    // Adds a row with the text the error must contain. The UTF-16 literals let the Japanese words
    // stand as they are read.
    const auto row = [](const char *name, QStringList arguments, const char16_t *says) {
        QTest::newRow(name) << arguments << QString::fromUtf16(says);
    };
    row("unknown option", {QStringLiteral("--bogus")}, u"bogus");
    row("Qt's -reverse", {QStringLiteral("-reverse")}, u"reverse");
    // Qt's GUI classes would take -platform and its value for themselves and drop them from the
    // arguments. The row holds the program to refusing it like any other unknown option.
    row("Qt's -platform", {QStringLiteral("-platform"), QStringLiteral("xcb")}, u"platform");
    row("Qt's -style=", {QStringLiteral("-style=fusion")}, u"style");
    row("Qt's -qwindowgeometry", {QStringLiteral("-qwindowgeometry"), QStringLiteral("300x200+0+0")}, u"qwindowgeometry");
    row("a stray word", {QStringLiteral("stamp.png")}, u"stamp.png");
    row("no export", {QStringLiteral("--size"), QStringLiteral("15")}, u"--export");
    row("export without a file", {QStringLiteral("--export")}, u"export");
    row("unknown format", {QStringLiteral("--export"), QStringLiteral("s.bmp")}, u"s.bmp");
    row("no extension", {QStringLiteral("--export"), QStringLiteral("stamp")}, u"stamp");
    // The range is 1 to 1000 mm. Text such as nan and inf can be read as a number, and a NaN is
    // neither below 1 nor above 1000, so a check that merely looks for values outside the range
    // would let it through.
    for (const char *size : {"0", "1000.5", "-3", "abc", "nan", "inf", ""}) {
        // The name made by qPrintable lasts to the end of the statement, which is enough, because
        // newRow keeps a copy of it.
        row(qPrintable(QStringLiteral("size %1").arg(QLatin1String(size))),
            {QStringLiteral("--export"), QStringLiteral("s.png"), QStringLiteral("--size"), QLatin1String(size)}, u"--size");
    }
    // Whole numbers from 10 to 4800: one below, one above, a fraction, which must not be cut to
    // 600, and a word.
    for (const char *dpi : {"9", "4801", "600.5", "x"}) {
        row(qPrintable(QStringLiteral("dpi %1").arg(QLatin1String(dpi))),
            {QStringLiteral("--export"), QStringLiteral("s.png"), QStringLiteral("--dpi"), QLatin1String(dpi)}, u"--dpi");
    }
    // The first has the right form but names a day that does not exist; the others are readable
    // dates in a form that is not YYYY-MM-DD.
    for (const char *date : {"2023-02-30", "2023/10/05", "5.10.2023", "20231005"}) {
        row(qPrintable(QStringLiteral("date %1").arg(QLatin1String(date))),
            {QStringLiteral("--export"), QStringLiteral("s.png"), QStringLiteral("--date"), QLatin1String(date)}, u"--date");
    }
    // Both values are within their own ranges, but together they ask for 190464 pixels a side,
    // above the limit of 16384 that the message has to name.
    row("PNG too large", {QStringLiteral("--export"), QStringLiteral("s.png"), QStringLiteral("--size"),
                          QStringLiteral("1000"), QStringLiteral("--dpi"), QStringLiteral("4800")}, u"16384");
    // The parser would keep the last of two values without a word.
    const QStringList exportS{QStringLiteral("--export"), QStringLiteral("s.png")};
    // The second one is written with an equals sign, so the count has to go by the option and not
    // by the spelling of the argument.
    row("export twice", exportS + QStringList{QStringLiteral("--export=t.png")}, u"--export が二度");
    row("size twice", exportS + QStringList{QStringLiteral("--size"), QStringLiteral("15"), QStringLiteral("--size=20")},
        u"--size が二度");
    // The same value twice is refused as well: it is the repetition that counts, not a
    // contradiction.
    row("dpi twice", exportS + QStringList{QStringLiteral("--dpi"), QStringLiteral("300"), QStringLiteral("--dpi"),
                                           QStringLiteral("300")}, u"--dpi が二度");
    row("date twice", exportS + QStringList{QStringLiteral("--date"), QStringLiteral("2023-10-05"),
                                            QStringLiteral("--date"), QStringLiteral("2024-10-05")}, u"--date が二度");
    row("transparent twice", exportS + QStringList{QStringLiteral("--transparent"), QStringLiteral("--transparent")},
        u"--transparent が二度");
    // Two names of one option count together, and the message uses the long one.
    row("help twice", {QStringLiteral("-h"), QStringLiteral("--help")}, u"--help が二度");
    // Named stamps and colours.
    for (const char *colour : {"nope", "#12345", "#ff000080", "transparent", ""}) {
        // QColor would take some of these: eight digits as a colour with alpha, and transparent as
        // a name. The stamp's ink has to be a plain opaque colour, so they are refused together
        // with the misspelt ones. The expected text is the start of the list of accepted forms.
        row(qPrintable(QStringLiteral("colour %1").arg(QLatin1String(colour))),
            exportS + QStringList{QStringLiteral("--color"), QLatin1String(colour)}, u"#rrggbb、朱色");
    }
    row("colour twice", exportS + QStringList{QStringLiteral("--color=red"), QStringLiteral("--color=blue")},
        u"--color が二度");
    row("stamp twice", exportS + QStringList{QStringLiteral("--stamp=a"), QStringLiteral("--stamp=b")}, u"--stamp が二度");
    // A stamp is kept as a file of its own name, so a slash would lead into another folder.
    row("save-stamp, a bad name", {QStringLiteral("--save-stamp"), QStringLiteral("a/b")}, u"「/」");
    row("save-stamp, a blank name", {QStringLiteral("--save-stamp"), QString()}, u"名前がありません");
    // Saving takes its stamp from the window's files and writes no picture, so the options of the
    // other modes are refused by name instead of being ignored.
    row("save-stamp with export", {QStringLiteral("--save-stamp"), QStringLiteral("a"), QStringLiteral("--export"),
                                   QStringLiteral("s.png")}, u"--export は --save-stamp");
    row("save-stamp with stamp", {QStringLiteral("--save-stamp"), QStringLiteral("a"), QStringLiteral("--stamp"),
                                  QStringLiteral("b")}, u"--stamp は --save-stamp");
    row("save-stamp with dpi", {QStringLiteral("--save-stamp"), QStringLiteral("a"), QStringLiteral("--dpi"),
                                QStringLiteral("300")}, u"--dpi は --save-stamp");
    row("save-stamp, a bad size", {QStringLiteral("--save-stamp"), QStringLiteral("a"), QStringLiteral("--size"),
                                   QStringLiteral("0")}, u"--size");
    row("list-stamps with size", {QStringLiteral("--list-stamps"), QStringLiteral("--size"), QStringLiteral("15")},
        u"--size は --list-stamps");
    row("list-stamps with save-stamp", {QStringLiteral("--list-stamps"), QStringLiteral("--save-stamp"),
                                        QStringLiteral("a")}, u"--list-stamps は --save-stamp");
    row("version twice", {QStringLiteral("--version"), QStringLiteral("--version")}, u"--version が二度");
}

// Exit code 2, the reason and the usage on standard error, nothing written.
void TestCommandLine::usageErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, says);
    // Taken before the run, and for both folders: the program's own, where a lock or a settings
    // file could appear, and out/, where the relative names such as s.png would land.
    const QStringList before = folderContents();
    const QStringList outBefore = QDir(m_dir.filePath(QStringLiteral("out"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    const TRun result = run(arguments);
    QCOMPARE(result.ExitCode, 2);
    QVERIFY2(result.Err.contains(says), qPrintable(result.Err));
    QVERIFY2(result.Err.contains(QStringLiteral("soramine --export FILE")), qPrintable(result.Err));
    // Nothing on standard output, so that a script reading it does not take an error for a result.
    QCOMPARE(result.Out, QString());
    QCOMPARE(folderContents(), before);
    QCOMPARE(QDir(m_dir.filePath(QStringLiteral("out"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), outBefore);
}

void TestCommandLine::helpAndVersion()
{
    // The third spelling has a single dash before a long name. It must be read as help and not as
    // a row of one-letter options.
    for (const QString &asked : {QStringLiteral("--help"), QStringLiteral("-h"), QStringLiteral("-help")}) {
        const TRun help = run({asked});
        QVERIFY2(help.ExitCode == 0, qPrintable(asked + u' ' + help.Err));
        for (const char *option : {"--export", "--size", "--dpi", "--transparent", "--date", "--version",
                                   "--save-stamp", "--list-stamps", "--stamp", "--color"})
            QVERIFY2(help.Out.contains(QLatin1String(option)), option);
    }
    const TRun version = run({QStringLiteral("--version")});
    QCOMPARE(version.ExitCode, 0);
    QVERIFY2(version.Out.startsWith(QStringLiteral("ソラミネ Ver.")), qPrintable(version.Out));
}

// The stamp comes from the files the window would use, which stay as they
// were: no lock, no rewrite, nothing new beside them.
void TestCommandLine::exportsFromTheWindowsFiles()
{
    const QStringList before = folderContents();
    const QString first = m_dir.filePath(QStringLiteral("out/a.png"));
    const QString second = m_dir.filePath(QStringLiteral("out/b.png"));
    // This run leaves size and resolution at their defaults, while the next one gives 15 mm and
    // 600 dpi. The comparison of the upper halves below holds only if the two mean the same.
    QCOMPARE(run({QStringLiteral("--export"), first, QStringLiteral("--date"), QStringLiteral("2023-10-05")}).ExitCode, 0);
    QCOMPARE(run({QStringLiteral("--export"), second, QStringLiteral("--date=2024-10-05"), QStringLiteral("--size"),
                  QStringLiteral("15"), QStringLiteral("--dpi"), QStringLiteral("600")}).ExitCode, 0);
    QCOMPARE(folderContents(), before);
    QCOMPARE(ReadFileBytes(m_dir.filePath(QStringLiteral("soramine.INI"))), m_ini);
    QCOMPARE(ReadFileBytes(m_dir.filePath(QStringLiteral("soramine.lst"))), m_list);

    const QImage a(first), b(second);
    QCOMPARE(a.size(), QSize(357, 357));
    QCOMPARE(a.dotsPerMeterX(), 23622);
    // Rule 1 from the settings file lies at y 60 of 256.
    const int y = qRound(60 * 357 / 256.0);
    QVERIFY(qGray(a.pixel(100, y)) < 100);
    QVERIFY(qGray(a.pixel(100, qRound(130 * 357 / 256.0))) > 200);
    // The date pattern draws the date asked for: the two differ in the year only.
    QVERIFY(a != b);
    // 180 rows of 357 reach down to y 129 of 256, just above the date at y 140. The two pictures
    // differ as a whole, so with equal upper halves the difference lies in the lower part, where
    // the date is.
    QCOMPARE(a.copy(0, 0, 357, 180), b.copy(0, 0, 357, 180));
}

void TestCommandLine::formatsByExtension_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("start");
    QTest::newRow("png") << QStringLiteral("s.png") << QByteArray("\x89PNG");
    // The extension in capitals counts as the same format.
    QTest::newRow("transparent png") << QStringLiteral("t.PNG") << QByteArray("\x89PNG");
    QTest::newRow("svg") << QStringLiteral("s.svg") << QByteArray("<?xml");
    QTest::newRow("pdf") << QStringLiteral("s.pdf") << QByteArray("%PDF-");
}

void TestCommandLine::formatsByExtension()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, start);
    const QString path = m_dir.filePath(QStringLiteral("out/") + name);
    // --transparent goes with every format here: SVG and PDF must accept it too, without a word on
    // standard error.
    const TRun result = run({QStringLiteral("--export"), path, QStringLiteral("--transparent")});
    QCOMPARE(result.ExitCode, 0);
    QCOMPARE(result.Err, QString());
    QVERIFY(ReadFileBytes(path).startsWith(start));
}

void TestCommandLine::failedExportLeavesNothing_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing folder") << QStringLiteral("out/missing/s.png") << QStringLiteral("No such file or directory");
    // The name has a good extension, so the format is accepted and the failure comes from the
    // writing itself.
    QTest::newRow("a folder in the way") << QStringLiteral("out/folder.pdf") << QStringLiteral("Is a directory");
}

// Exit code 1, the file and the system's reason on standard error, and no
// file or temporary left behind.
void TestCommandLine::failedExportLeavesNothing()
{
    QFETCH(QString, target);
    QFETCH(QString, reason);
    // Made before the folder is listed, so that it belongs to the state that must not change. For
    // the second row mkdir fails because it is there already, which does no harm.
    QDir(m_dir.filePath(QStringLiteral("out"))).mkdir(QStringLiteral("folder.pdf"));
    const QStringList before = QDir(m_dir.filePath(QStringLiteral("out"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    const QString path = m_dir.filePath(target);
    const TRun result = run({QStringLiteral("--export"), path});
    QCOMPARE(result.ExitCode, 1);
    QVERIFY2(result.Err.contains(path) && result.Err.contains(reason), qPrintable(result.Err));
    QCOMPARE(QDir(m_dir.filePath(QStringLiteral("out"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
}

void TestCommandLine::stampPdfUsageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("says");
    const QString in = m_dir.filePath(QStringLiteral("in.pdf"));
    const QString out = m_dir.filePath(QStringLiteral("out/stamped.pdf"));
    const auto row = [](const char *name, QStringList arguments, const char16_t *says) {
        QTest::newRow(name) << arguments << QString::fromUtf16(says);
    };
    const QString stamp = QStringLiteral("--stamp-pdf");
    const QString outOption = QStringLiteral("--out");
    const QString atOption = QStringLiteral("--at");
    row("both modes", {stamp, in, QStringLiteral("--export"), QStringLiteral("s.png")}, u"--stamp-pdf");
    row("no out", {stamp, in, atOption, QStringLiteral("10,10")}, u"--out");
    row("no at", {stamp, in, outOption, out}, u"--at");
    row("out is in", {stamp, in, outOption, in, atOption, QStringLiteral("10,10")}, u"--out");
    // out/../in.pdf and in.pdf are one file under two spellings, so comparing the arguments as
    // text would miss it.
    row("out is in, another spelling", {stamp, in, outOption, m_dir.filePath(QStringLiteral("out/../in.pdf")), atOption,
                                        QStringLiteral("10,10")}, u"--out");
    // Too few numbers, an empty one, letters, one below 0, one above 10000, and one too many.
    for (const char *at : {"10", "10,", "a,b", "-1,5", "5,10001", "1,2,3"}) {
        row(qPrintable(QStringLiteral("at %1").arg(QLatin1String(at))),
            {stamp, in, outOption, out, atOption, QLatin1String(at)}, u"--at");
    }
    // Pages count from 1, so 0 is as wrong as a negative number, a word or a fraction.
    for (const char *page : {"0", "-2", "first", "1.5"}) {
        row(qPrintable(QStringLiteral("page %1").arg(QLatin1String(page))),
            {stamp, in, outOption, out, atOption, QStringLiteral("1,1"), QStringLiteral("--page"), QLatin1String(page)},
            u"--page");
    }
    row("dpi is for export", {stamp, in, outOption, out, atOption, QStringLiteral("1,1"), QStringLiteral("--dpi"),
                              QStringLiteral("600")}, u"--dpi");
    row("force is for stamping", {QStringLiteral("--export"), QStringLiteral("s.png"), QStringLiteral("--force")},
        u"--force");
    // A complete and correct command. The rows below add a single fault to it, so that the message
    // can come from that fault alone.
    const QStringList stampArguments{stamp, in, outOption, out, atOption, QStringLiteral("1,1")};
    row("page twice", stampArguments + QStringList{QStringLiteral("--page"), QStringLiteral("1"), QStringLiteral("--page"),
                                                   QStringLiteral("3")}, u"--page が二度");
    row("stamp-pdf twice", stampArguments + QStringList{stamp, in}, u"--stamp-pdf が二度");
    row("out twice", stampArguments + QStringList{outOption, out}, u"--out が二度");
    row("at twice", stampArguments + QStringList{QStringLiteral("--at=2,2")}, u"--at が二度");
    row("force twice", stampArguments + QStringList{QStringLiteral("--force"), QStringLiteral("--force")},
        u"--force が二度");
    // Placement, ink and several inputs.
    for (const char *page : {"5-3", "last-2", "1,,2", "-2", "last-", "1,all"}) {
        // A range backwards, last as the start of a range, an empty item, a range without a start,
        // and all inside a list. A start without an end is good, as a row of
        // stampsThePagesAskedFor shows.
        row(qPrintable(QStringLiteral("page list %1").arg(QLatin1String(page))),
            stampArguments + QStringList{QStringLiteral("--page"), QLatin1String(page)}, u"--page");
    }
    // Captures the common arguments by reference, which is fine as it is used within this function
    // only.
    const auto option = [&](const char *name, const char *value) {
        return stampArguments + QStringList{QLatin1String(name), QLatin1String(value)};
    };
    row("from nowhere", option("--from", "middle"), u"--from");
    row("blend unknown", option("--blend", "screen"), u"--blend");
    row("opacity above 1", option("--opacity", "1.5"), u"--opacity");
    row("opacity not a number", option("--opacity", "half"), u"--opacity");
    row("angle too far", option("--angle", "400"), u"--angle");
    row("from twice", option("--from", "top-left") + QStringList{QStringLiteral("--from"), QStringLiteral("top-right")},
        u"--from が二度");
    row("angle is for stamping", {QStringLiteral("--export"), QStringLiteral("s.png"), QStringLiteral("--angle"),
                                  QStringLiteral("3")}, u"--angle");
    const QString outDir = QStringLiteral("--out-dir");
    const QString folder = m_dir.filePath(QStringLiteral("out"));
    row("out and out-dir", stampArguments + QStringList{outDir, folder}, u"--out-dir");
    row("out with two inputs", {stamp, in, m_dir.filePath(QStringLiteral("in2.pdf")), outOption, out, atOption,
                                QStringLiteral("1,1")}, u"--out-dir");
    // With --out-dir the output takes the input's own file name, so the folder that holds in.pdf
    // leads straight back to in.pdf.
    row("out-dir onto the input", {stamp, in, outDir, m_dir.path(), atOption, QStringLiteral("1,1")}, u"上書き");
    row("out-dir onto the input, another spelling",
        {stamp, in, outDir, m_dir.filePath(QStringLiteral("out/..")), atOption, QStringLiteral("1,1")}, u"上書き");
    // The first input already lies in the output folder, so its stamped copy would land on it. One
    // such clash has to stop the whole run, before the other input is touched.
    row("out-dir onto another input", {stamp, m_dir.filePath(QStringLiteral("out/stamped.pdf")), in, outDir, folder,
                                       atOption, QStringLiteral("1,1")}, u"上書き");
    // Both copies would be called out/in.pdf and the second would replace the first. home/in.pdf
    // does not exist, which shows that the names are compared before a file is read.
    row("two inputs of one name", {stamp, in, m_dir.filePath(QStringLiteral("home/in.pdf")), outDir, folder, atOption,
                                   QStringLiteral("1,1")}, u"同じ名前");
    row("extra argument without stamping", {QStringLiteral("--export"), QStringLiteral("s.png"), in}, u"余分な引数");
}

void TestCommandLine::stampPdfUsageErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, says);
    // Written again for each row, so that damage done by one row cannot pass for the state before
    // the next. The file has to be there: an input that is missing would be a reason of its own to
    // fail.
    QVERIFY(WriteFileBytes(m_dir.filePath(QStringLiteral("in.pdf")), PdfTestUtil::MakeTextPdf(2)));
    const QByteArray before = ReadFileBytes(m_dir.filePath(QStringLiteral("in.pdf")));
    const TRun result = run(arguments);
    QCOMPARE(result.ExitCode, 2);
    QVERIFY2(result.Err.contains(says) && result.Err.contains(QStringLiteral("--stamp-pdf IN.pdf")), qPrintable(result.Err));
    // This name is also the output of stampsThePagesAskedFor, which is declared later and so has
    // not run yet. Moved before this test, it would leave a file here and fail the check.
    QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("out/stamped.pdf"))));
    QCOMPARE(ReadFileBytes(m_dir.filePath(QStringLiteral("in.pdf"))), before);
}

void TestCommandLine::stampsThePagesAskedFor_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QList<bool>>("stamped");
    // The empty text stands for leaving --page out, not for giving it without a value.
    QTest::newRow("default: the first") << QString() << QList<bool>{true, false, false};
    QTest::newRow("the second") << QStringLiteral("2") << QList<bool>{false, true, false};
    QTest::newRow("all") << QStringLiteral("all") << QList<bool>{true, true, true};
    QTest::newRow("a list") << QStringLiteral("1,3") << QList<bool>{true, false, true};
    QTest::newRow("to the last") << QStringLiteral("2-last") << QList<bool>{false, true, true};
    QTest::newRow("the last") << QStringLiteral("last") << QList<bool>{false, false, true};
    // As typed with the input method on, and with an open end.
    QTest::newRow("full width, open end") << QStringLiteral("２－") << QList<bool>{false, true, true};
    // The Japanese comma separates like a plain one, and last is known in capitals too.
    QTest::newRow("Japanese comma, capitals") << QStringLiteral("1、LAST") << QList<bool>{true, false, true};
}

// The stamp's ink lands at --at on each page asked for; the input stays as it was.
void TestCommandLine::stampsThePagesAskedFor()
{
    QFETCH(QString, page);
    QFETCH(QList<bool>, stamped);
    const QString in = m_dir.filePath(QStringLiteral("in.pdf"));
    const QString out = m_dir.filePath(QStringLiteral("out/stamped.pdf"));
    // Removes the output of the row before, which would otherwise pass for this one's if the
    // program wrote nothing.
    QFile::remove(out);
    const QByteArray original = PdfTestUtil::MakeTextPdf(3);
    QVERIFY(WriteFileBytes(in, original));
    // 30 mm instead of the default, for a larger area to count changed pixels in.
    QStringList arguments{QStringLiteral("--stamp-pdf"), in, QStringLiteral("--out"), out, QStringLiteral("--at"),
                          QStringLiteral("150,20"), QStringLiteral("--size"), QStringLiteral("30")};
    if (!page.isEmpty())
        arguments << QStringLiteral("--page") << page;
    const TRun result = run(arguments);
    QCOMPARE(result.ExitCode, 0);
    QCOMPARE(result.Err, QString());
    QCOMPARE(ReadFileBytes(in), original);

    QPdfDocument before, after;
    QCOMPARE(before.load(in), QPdfDocument::Error::None);
    QCOMPARE(after.load(out), QPdfDocument::Error::None);
    QCOMPARE(after.pageCount(), 3);
    for (int i = 0; i < 3; ++i) {
        // At 2 pixels a point; the 30 mm stamp's square starts 150 mm, 20 mm in.
        const QSize pixels = (after.pagePointSize(i) * 2).toSize();
        const QImage was = before.render(i, pixels).convertToFormat(QImage::Format_ARGB32);
        const QImage is = after.render(i, pixels).convertToFormat(QImage::Format_ARGB32);
        // 72 points an inch at 2 pixels a point is 144 pixels for 25.4 mm, or 5.669 a millimetre.
        const double perMm = 2 * 72 / 25.4;
        // With a pixel or two around it for smoothed edges.
        const QRect square = QRect(qRound(150 * perMm), qRound(20 * perMm), qRound(30.24 * perMm), qRound(30.24 * perMm))
                                 .adjusted(-2, -2, 2, 2);
        int changedInside = 0, changedOutside = 0;
        for (int y = 0; y < is.height(); ++y) {
            for (int x = 0; x < is.width(); ++x) {
                // The choice gives one of the two counters itself, so a single increment serves
                // both.
                if (is.pixel(x, y) != was.pixel(x, y))
                    ++(square.contains(x, y) ? changedInside : changedOutside);
            }
        }
        // Before and after are drawn by the same reader at the same size, so everything away from
        // the stamp has to be equal to the last pixel.
        QCOMPARE(changedOutside, 0);
        // The square covers about 29000 pixels, of which ring, rules and text change far more than
        // 500. The comparison with stamped[i] works both ways: a page asked for must change, and
        // one not asked for must not.
        QVERIFY2((changedInside > 500) == stamped[i],
                 qPrintable(QStringLiteral("page %1: %2 pixels changed").arg(i + 1).arg(changedInside)));
    }
}

void TestCommandLine::documentsThatCannotBeStamped_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<QString>("says");
    const QByteArray text = PdfTestUtil::MakeTextPdf(1);
    QTest::newRow("not a PDF") << QByteArray("hello") << QStringList() << QStringLiteral("PDF");
    // The page is less than 300 mm wide, so the position, though within the limits of --at, lies
    // outside this page. That shows once the document is read, hence a failed run and not a usage
    // error.
    QTest::newRow("off the page") << text << QStringList{QStringLiteral("--at"), QStringLiteral("300,10")}
                                  << QStringLiteral("の外です: 300,10 mm");
    QTest::newRow("no such page") << text << QStringList{QStringLiteral("--page"), QStringLiteral("4")}
                                  << QStringLiteral("4");
    // Page 1 exists, but one missing page refuses the whole list. The message names the first one
    // missing, 3, and the number of pages there are.
    QTest::newRow("a list beyond the last page") << text << QStringList{QStringLiteral("--page"), QStringLiteral("1,3-5")}
                                                 << QStringLiteral("3 ページ目はありません (全 1 ページ)");
    // Encrypted with a user password, and the command gives no password file, so the document
    // cannot be opened.
    QTest::newRow("user password") << PdfTestUtil::Encrypt(text, "secret", "owner", true) << QStringList()
                                   << QStringLiteral("パスワード");
    // A signed file is stamped by appending; a certified one forbids it.
    QTest::newRow("certified, no --force") << PdfTestUtil::Certify(text, 1) << QStringList()
                                           << QStringLiteral("--force");
}

// Exit code 1, the file named on standard error, no output, the input as it was.
void TestCommandLine::documentsThatCannotBeStamped()
{
    QFETCH(QByteArray, document);
    QFETCH(QStringList, extra);
    QFETCH(QString, says);
    const QString in = m_dir.filePath(QStringLiteral("in.pdf"));
    const QString out = m_dir.filePath(QStringLiteral("out/refused.pdf"));
    QVERIFY(WriteFileBytes(in, document));
    QStringList arguments{QStringLiteral("--stamp-pdf"), in, QStringLiteral("--out"), out};
    // A row with its own --at gets no second one: an option given twice is a usage error with exit
    // code 2 and would hide the failure being tested.
    if (!extra.contains(QStringLiteral("--at")))
        arguments << QStringLiteral("--at") << QStringLiteral("10,10");
    const TRun result = run(arguments + extra);
    QCOMPARE(result.ExitCode, 1);
    QVERIFY2(result.Err.contains(in) && result.Err.contains(says), qPrintable(result.Err));
    QVERIFY(!QFile::exists(out));
    QCOMPARE(ReadFileBytes(in), document);
}

void TestCommandLine::neverOverwritesItsOwnFiles_data()
{
    QTest::addColumn<QString>("exeName");
    QTest::addColumn<QString>("link"); // "symlink" or "hard": copy.pdf to the list file
    QTest::addColumn<QStringList>("arguments"); // run from bin/
    QTest::addColumn<QString>("named"); // the program file, relative to the folder

    // The macro is a path relative to bin/, which may lead out of it. cleanPath resolves the dots,
    // so that the row can use the result both to build the argument and to name the file in the
    // message.
    const QString installed = QDir::cleanPath(QStringLiteral("bin/" SORAMINE_FILES_MODULE_INSTALLED_FOLDER))
                              + QStringLiteral("/soramine_files.so");
    const auto stamp = [](const QString &out) {
        return QStringList{QStringLiteral("--stamp-pdf"), QStringLiteral("../in.pdf"), QStringLiteral("--out"), out,
                           QStringLiteral("--at"), QStringLiteral("10,10")};
    };
    // The program itself is called stamp.png here. Judged by its name it looks like any earlier
    // export, so the program has to know which file it was started from.
    QTest::newRow("the executable under an output's name")
        << "stamp.png" << "" << QStringList{QStringLiteral("--export"), QStringLiteral("stamp.png")} << "bin/stamp.png";
    QTest::newRow("the list file") << "soramine" << "" << stamp(QStringLiteral("soramine.lst")) << "bin/soramine.lst";
    // There is no such file yet, so nothing would be overwritten. It is refused all the same,
    // since the program would read the new file as its settings on the next start.
    QTest::newRow("the settings file, not made yet")
        << "soramine" << "" << stamp(QStringLiteral("soramine.INI")) << "bin/soramine.INI";
    // Following the link leads to the list file, and that file, not copy.pdf, is the one the
    // message has to name.
    QTest::newRow("the list file through a symlink")
        << "soramine" << "symlink" << QStringList{QStringLiteral("--export"), QStringLiteral("copy.pdf")}
        << "bin/soramine.lst";
    // A hard link has no target to follow: the two names are equal in rank. That they are one file
    // shows only in the identity the file system gives it.
    QTest::newRow("the list file through a hard link")
        << "soramine" << "hard" << stamp(QStringLiteral("copy.pdf")) << "bin/soramine.lst";
    QTest::newRow("the module beside it")
        << "soramine" << "" << stamp(QStringLiteral("./soramine_files.so")) << "bin/soramine_files.so";
    QTest::newRow("the module in the library folder")
        << "soramine" << "" << stamp(QStringLiteral("../") + installed) << installed;
    // Relative to bin/, this leads to the settings of a program that keeps them in the home
    // folder, and the file does not exist. Both places are protected, whichever one is in use.
    QTest::newRow("the settings file in the configuration folder")
        << "soramine" << "" << stamp(QStringLiteral("../home/.config/soramine/soramine.INI"))
        << "home/.config/soramine/soramine.INI";
}

// Exit code 1, the program's file named, and every file as it was: no
// output replaces or creates a file of the program, whatever name reaches it.
void TestCommandLine::neverOverwritesItsOwnFiles()
{
    QFETCH(QString, exeName);
    QFETCH(QString, link);
    QFETCH(QStringList, arguments);
    QFETCH(QString, named);

    // A folder of its own for each row, with its own home: the rows rename the program and plant
    // links, which must not reach the shared folder.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const char *folder : {"bin", "home/.config/soramine"})
        QVERIFY(QDir(dir.path()).mkpath(QLatin1String(folder)));
    const QString installedFolder = dir.filePath(QStringLiteral("bin/" SORAMINE_FILES_MODULE_INSTALLED_FOLDER));
    QVERIFY(QDir().mkpath(installedFolder));
    const QString bin = dir.filePath(QStringLiteral("bin"));
    const QString exe = bin + u'/' + exeName;
    QVERIFY(CopyProgram(exe));
    // The list file goes by the program's name without its extension: stamp.png beside stamp.lst,
    // soramine beside soramine.lst.
    const QString list = bin + u'/' + QFileInfo(exeName).completeBaseName() + QStringLiteral(".lst");
    QVERIFY(WriteFileBytes(list, m_list));
    QVERIFY(WriteFileBytes(dir.filePath(QStringLiteral("in.pdf")), PdfTestUtil::MakeTextPdf(1)));
    if (link == u"symlink")
        QVERIFY(QFile::link(list, bin + QStringLiteral("/copy.pdf")));
    // QFile::link makes symbolic links, so the hard one needs the system call and the encoded
    // names.
    if (link == u"hard")
        QVERIFY(::link(QFile::encodeName(list).constData(), QFile::encodeName(bin + QStringLiteral("/copy.pdf")).constData()) == 0);
    // Taken once everything is planted, and of the whole folder with the home in it, so that a
    // file created anywhere shows up in the comparison at the end.
    const QMap<QString, QByteArray> before = snapshot(dir.path());

    const TRun result = runProgram(exe, arguments, bin, dir.filePath(QStringLiteral("home")));
    QCOMPARE(result.ExitCode, 1);
    // The path goes through the program's own function for this message, so the test checks which
    // file is named without repeating the wording.
    QVERIFY2(result.Err.contains(ProgramFileText(dir.filePath(named))), qPrintable(result.Err));
    QCOMPARE(snapshot(dir.path()), before);
}

void TestCommandLine::refusedOutputs_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("says");

    const QString readOnly = m_dir.filePath(QStringLiteral("out/read-only.pdf"));
    // The link itself lies in shared/, while the file it points to is out/victim.pdf, made by the
    // test.
    const QString planted = m_dir.filePath(QStringLiteral("shared/stamp.pdf"));
    const auto stamp = [this](const QString &out) {
        return QStringList{QStringLiteral("--stamp-pdf"), m_dir.filePath(QStringLiteral("in.pdf")),
                           QStringLiteral("--out"), out, QStringLiteral("--at"), QStringLiteral("10,10")};
    };
    QTest::newRow("read-only --out") << "read-only" << stamp(readOnly) << ReadOnlyFileText();
    QTest::newRow("read-only --export") << "read-only" << QStringList{QStringLiteral("--export"), readOnly}
                                        << ReadOnlyFileText();
    QTest::newRow("planted link --out") << "planted link" << stamp(planted) << ForeignSymlinkText();
    QTest::newRow("planted link --export") << "planted link" << QStringList{QStringLiteral("--export"), planted}
                                           << ForeignSymlinkText();
}

// Exit code 1 with the reason, and the file that would have been replaced
// kept: a read-only one, as cp keeps it, and the target of a link another
// user planted in a shared folder such as /tmp.
void TestCommandLine::refusedOutputs()
{
    QFETCH(QString, setup);
    QFETCH(QStringList, arguments);
    QFETCH(QString, says);

    QVERIFY(WriteFileBytes(m_dir.filePath(QStringLiteral("in.pdf")), PdfTestUtil::MakeTextPdf(1)));
    const QString kept = m_dir.filePath(setup == u"read-only" ? QStringLiteral("out/read-only.pdf")
                                                               : QStringLiteral("out/victim.pdf"));
    // A row that failed halfway may have left the read-only file, and that could not be written
    // over. Removing it needs write access to the folder, not to the file.
    QFile::remove(kept);
    QVERIFY(WriteFileBytes(kept, "kept"));
    if (setup == u"read-only") {
        QVERIFY(QFile::setPermissions(kept, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    } else {
        const QString shared = m_dir.filePath(QStringLiteral("shared"));
        // Any link from the row before goes first, as a new one cannot be made under a name in
        // use.
        QDir(shared).removeRecursively();
        QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("shared")));
        // Giving a link to another user needs root. Elsewhere the row is skipped rather than
        // passed, so the report shows that it was not tested.
        if (!TestUtil::PlantForeignSymlink(shared, shared + QStringLiteral("/stamp.pdf"), kept))
            QSKIP("only root can give a link to another user");
    }
    // Listed after the setup, so the file to be kept belongs to it. Hidden names count, for
    // temporaries left beside the output.
    const QStringList before = QDir(m_dir.filePath(QStringLiteral("out"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);

    const TRun result = run(arguments);
    QCOMPARE(result.ExitCode, 1);
    QVERIFY2(result.Err.contains(says), qPrintable(result.Err));
    // The content, not just the existence: a file truncated or replaced under the same name would
    // still be in the list.
    QCOMPARE(ReadFileBytes(kept), QByteArray("kept"));
    QCOMPARE(QDir(m_dir.filePath(QStringLiteral("out"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
    QFile::remove(kept);
}

void TestCommandLine::namesThatAreNotUtf8_data()
{
    // Byte arrays instead of strings, because a QString made from such a name could no longer give
    // back the same bytes.
    QTest::addColumn<QList<QByteArray>>("arguments"); // run in out/
    QTest::addColumn<QByteArray>("input"); // made in out/ first, when given
    QTest::addColumn<QByteArray>("output"); // in out/
    QTest::addColumn<QByteArray>("start");

    // "あ" in Shift_JIS: not UTF-8.
    QTest::newRow("--export") << QList<QByteArray>{"--export", "\x82\xa0.png"} << QByteArray() << QByteArray("\x82\xa0.png")
                              << QByteArray("\x89PNG");
    // Both names carry the bytes, so reading and writing are tested in one run. In these literals
    // a hexadecimal escape goes on as long as hexadecimal digits follow; the dot ends it here, and
    // a letter from a to f in its place would be swallowed.
    QTest::newRow("--stamp-pdf and --out")
        << QList<QByteArray>{"--stamp-pdf", "in-\x82\xa0.pdf", "--out", "out-\x82\xa0.pdf", "--at", "10,10"}
        << QByteArray("in-\x82\xa0.pdf") << QByteArray("out-\x82\xa0.pdf") << QByteArray("%PDF-");
}

// A file name is the bytes the system gave: not UTF-8, it still names its
// file, to read and to write, and no file of another name appears.
void TestCommandLine::namesThatAreNotUtf8()
{
    QFETCH(QList<QByteArray>, arguments);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, output);
    QFETCH(QByteArray, start);

    const QString outFolder = m_dir.filePath(QStringLiteral("out"));
    // Emptied first, because the list of names checked below must hold this run's files and no
    // others.
    QDir(outFolder).removeRecursively();
    QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("out")));
    const QByteArray folder = QFile::encodeName(outFolder) + '/';
    // QTemporaryDir cannot name such files to remove them.
    const auto remove = qScopeGuard([&folder, &input, &output] {
        // For the --export row input is empty, so the path is the folder itself. unlink refuses a
        // folder, so that call has no effect.
        for (const QByteArray &name : {input, output})
            ::unlink((folder + name).constData());
    });
    if (!input.isEmpty())
        QVERIFY(TestUtil::WriteFileAtBytes(folder + input, PdfTestUtil::MakeTextPdf(1)));

    const TRun result = runWithBytes(arguments);
    QVERIFY2(result.ExitCode == 0, result.ErrBytes.constData());
    QVERIFY(TestUtil::ReadFileAtBytes(folder + output).startsWith(start));
    // Exactly these names and no more: a second file would mean that the program had opened the
    // output under a converted name. They are sorted by their bytes to compare with the list read
    // from the folder.
    QList<QByteArray> names{output};
    if (!input.isEmpty())
        names << input;
    std::sort(names.begin(), names.end());
    QCOMPARE(TestUtil::NamesAtBytes(folder), names);

    // A name in a message is the name as given.
    const TRun missing = runWithBytes({"--stamp-pdf", "missing-\x82\xa0.pdf", "--out", "o.pdf", "--at", "1,1"});
    // A missing input is a failed run with exit code 1, and its name is looked for in the raw
    // bytes, since Err would hold replacement characters in its place.
    QCOMPARE(missing.ExitCode, 1);
    QVERIFY2(missing.ErrBytes.contains("missing-\x82\xa0.pdf"), missing.ErrBytes.constData());
}

// Each input to the folder under its own name; one that fails is named and
// leaves nothing, the others are stamped, and the exit code tells.
void TestCommandLine::severalInputs_data()
{
    QTest::addColumn<QList<QByteArray>>("documents"); // a.pdf, b.pdf, ...
    QTest::addColumn<int>("exitCode");
    const QByteArray text = PdfTestUtil::MakeTextPdf(1);
    QTest::newRow("all stamped") << QList<QByteArray>{text, text, text} << 0;
    // The failing document stands between two good ones, so the run must go on after a failure and
    // still remember it in the exit code.
    QTest::newRow("the middle one is no PDF") << QList<QByteArray>{text, QByteArray("hello"), text} << 1;
    QTest::newRow("the first is certified") << QList<QByteArray>{PdfTestUtil::Certify(text, 1), text} << 1;
}

void TestCommandLine::severalInputs()
{
    QFETCH(QList<QByteArray>, documents);
    QFETCH(int, exitCode);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("stamped")));
    QStringList arguments{QStringLiteral("--stamp-pdf")};
    for (qsizetype i = 0; i < documents.size(); ++i) {
        // The inputs are named by their place: a.pdf, b.pdf, c.pdf. The second loop builds the
        // same names to find the results.
        const QString in = dir.filePath(QString(QChar(char16_t(u'a' + i))) + QStringLiteral(".pdf"));
        QVERIFY(WriteFileBytes(in, documents[i]));
        arguments << in;
    }
    arguments << QStringLiteral("--out-dir") << dir.filePath(QStringLiteral("stamped")) << QStringLiteral("--at")
              << QStringLiteral("10,10");
    const TRun result = run(arguments);
    QCOMPARE(result.ExitCode, exitCode);
    for (qsizetype i = 0; i < documents.size(); ++i) {
        const QString name = QString(QChar(char16_t(u'a' + i))) + QStringLiteral(".pdf");
        const QString in = dir.filePath(name);
        const QString out = dir.filePath(QStringLiteral("stamped/") + name);
        QCOMPARE(ReadFileBytes(in), documents[i]);
        QPdfDocument stamped;
        // Loading fails for a missing file as well as for a damaged one, so ok is false for each
        // input that was not stamped.
        const bool ok = stamped.load(out) == QPdfDocument::Error::None;
        // A stamped copy begins with its input's bytes; a failed one is
        // named and left unwritten.
        QCOMPARE(ok, !result.Err.contains(in));
        // No output at all for a failed input: an unreadable file left in its place would fail
        // this check though it passes the one before.
        QCOMPARE(QFile::exists(out), ok);
        // The stamp is added by appending to the document, which leaves the bytes before it as
        // they were.
        if (ok)
            QVERIFY(ReadFileBytes(out).startsWith(documents[i]));
    }
}

// From the bottom-right corner, turned and in normal ink: the changed
// pixels lie in the square 20 mm from the right edge and 10 mm from the
// bottom, turned about its centre.
void TestCommandLine::fromACornerWithInk()
{
    const QString in = m_dir.filePath(QStringLiteral("in.pdf"));
    const QString out = m_dir.filePath(QStringLiteral("out/cornered.pdf"));
    QFile::remove(out);
    QVERIFY(WriteFileBytes(in, PdfTestUtil::MakeTextPdf(1)));
    // With --from bottom-right the two numbers of --at are distances from the right and from the
    // bottom edge to the stamp.
    const TRun result = run({QStringLiteral("--stamp-pdf"), in, QStringLiteral("--out"), out, QStringLiteral("--at"),
                             QStringLiteral("20,10"), QStringLiteral("--from"), QStringLiteral("bottom-right"),
                             QStringLiteral("--size"), QStringLiteral("30"), QStringLiteral("--blend"),
                             QStringLiteral("normal"), QStringLiteral("--opacity"), QStringLiteral("0.8"),
                             QStringLiteral("--angle"), QStringLiteral("5")});
    QCOMPARE(result.ExitCode, 0);
    QPdfDocument before, after;
    QCOMPARE(before.load(in), QPdfDocument::Error::None);
    QCOMPARE(after.load(out), QPdfDocument::Error::None);
    const QSize pixels = (after.pagePointSize(0) * 2).toSize();
    const QImage was = before.render(0, pixels).convertToFormat(QImage::Format_ARGB32);
    const QImage is = after.render(0, pixels).convertToFormat(QImage::Format_ARGB32);
    const double perMm = 2 * 72 / 25.4;
    const double side = 30.24 * perMm;
    // The square before turning, in pixels from the top left: its right edge is 20 mm, or 113.4
    // pixels, from the page's, its lower edge 10 mm from the bottom, and its side is 30.24 mm, or
    // 171.4 pixels.
    const QRectF upright(pixels.width() - (20 * perMm) - side, pixels.height() - (10 * perMm) - side, side, side);
    // The square turned by 5 degrees about its centre holds all the ink.
    const QTransform turn = QTransform::fromTranslate(-upright.center().x(), -upright.center().y())
        * QTransform().rotate(-5) * QTransform::fromTranslate(upright.center().x(), upright.center().y());
    // The transform above moves the centre to the origin, turns, and moves it back; Qt applies the
    // leftmost factor first. The upright box around the turned square has a side of 171.4 * (cos 5
    // + sin 5) = 185.7 pixels. It would be the same for a turn the other way, so this test does
    // not tell the direction.
    const QRect square = turn.map(QPolygonF(upright)).boundingRect().toAlignedRect().adjusted(-2, -2, 2, 2);
    int changedInside = 0, changedOutside = 0;
    for (int y = 0; y < is.height(); ++y) {
        for (int x = 0; x < is.width(); ++x) {
            if (is.pixel(x, y) != was.pixel(x, y))
                ++(square.contains(x, y) ? changedInside : changedOutside);
        }
    }
    QCOMPARE(changedOutside, 0);
    // Without it a page left unstamped would pass, as it has no changes outside the square either.
    QVERIFY(changedInside > 500);
}

// The class above is complete, so main and the generated moc source can stand here. The members
// defined further down belong to the same class, and their order in the file does not matter.
QTEST_MAIN(TestCommandLine)
#include "tst_commandline.moc"

namespace {

// How many pixels are within a few steps of the colour: smoothed edges mix
// the ink with the background, the middle of a stroke does not.
int inkPixels(const QImage &image, const QColor &ink)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            // Nearly opaque, and within 8 steps of the ink in each channel. An empty picture has
            // no rows to count and gives 0, so a file that could not be read fails the callers'
            // lower limits.
            if (qAlpha(p) > 250 && std::abs(qRed(p) - ink.red()) <= 8 && std::abs(qGreen(p) - ink.green()) <= 8
                && std::abs(qBlue(p) - ink.blue()) <= 8)
                ++count;
        }
    }
    return count;
}

} // namespace

// Saved by name with its colour and size, listed, and drawn by name after
// the window's files changed; an unknown name says which there are.
void TestCommandLine::namedStamps()
{
    const QString folder = m_dir.filePath(QStringLiteral("soramine.stamps"));
    // A failed check leaves the function at once, and the guard still removes the stamps and
    // restores the two files. Without it the later tests would run with the changed settings and
    // an empty list.
    const auto cleanUp = qScopeGuard([this, folder] {
        QDir(folder).removeRecursively();
        WriteFileBytes(m_dir.filePath(QStringLiteral("soramine.INI")), m_ini);
        WriteFileBytes(m_dir.filePath(QStringLiteral("soramine.lst")), m_list);
    });
    TRun listed = run({QStringLiteral("--list-stamps")});
    // No stamps, and no folder for them yet, is an empty list and not an error.
    QCOMPARE(listed.ExitCode, 0);
    QCOMPARE(listed.Out, QString());

    // This stamp gets a colour and a size of its own. The next one is saved without either, so it
    // takes black and 15 mm.
    const TRun saved = run({QStringLiteral("--save-stamp"), QStringLiteral("受付"), QStringLiteral("--color"),
                            QStringLiteral("紺"), QStringLiteral("--size"), QStringLiteral("18")});
    QCOMPARE(saved.ExitCode, 0);
    const QString file = folder + QStringLiteral("/受付.json");
    QVERIFY2(saved.Out.contains(file), qPrintable(saved.Out));
    QVERIFY(QFile::exists(file));
    QCOMPARE(run({QStringLiteral("--save-stamp"), QStringLiteral("黒い印")}).ExitCode, 0);
    listed = run({QStringLiteral("--list-stamps")});
    QCOMPARE(listed.ExitCode, 0);
    // One a line, in the order of Japanese collation.
    QStringList names = listed.Out.split(u'\n');
    // Each name ends in a line break, so splitting leaves an empty last item. It is checked and
    // taken off.
    QCOMPARE(names.takeLast(), QString());
    // Sorted by character codes, so the check is for the names and leaves their order open.
    names.sort();
    QCOMPARE(names, QStringList({QStringLiteral("受付"), QStringLiteral("黒い印")}));
    // The window's files stay as they were.
    QCOMPARE(ReadFileBytes(m_dir.filePath(QStringLiteral("soramine.INI"))), m_ini);
    QCOMPARE(ReadFileBytes(m_dir.filePath(QStringLiteral("soramine.lst"))), m_list);

    // The window moves on: rule 1 elsewhere, no items.
    const QString date = QStringLiteral("--date=2023-10-05");
    const QString before = m_dir.filePath(QStringLiteral("out/before.png"));
    // Drawn before the files change: the picture that the saved stamps have to reproduce
    // afterwards.
    QCOMPARE(run({QStringLiteral("--export"), before, date}).ExitCode, 0);
    // From here on an export without --stamp would look different, so a picture equal to the
    // earlier one can come from the saved stamp only. The rule moves and the date disappears with
    // the emptied list.
    QVERIFY(WriteFileBytes(m_dir.filePath(QStringLiteral("soramine.INI")), "[Line1]\r\nY=100\r\n"));
    QVERIFY(WriteFileBytes(m_dir.filePath(QStringLiteral("soramine.lst")), QByteArray()));

    const QString byName = m_dir.filePath(QStringLiteral("out/byname.png"));
    QCOMPARE(run({QStringLiteral("--export"), byName, date, QStringLiteral("--stamp"), QStringLiteral("受付")}).ExitCode, 0);
    // 18 * 256 / 254 / 25.4 * 600 = 428.5, so 429 pixels instead of the 357 of the default size.
    const QImage navy(byName);
    // At its own size, in its own colour, as it was when saved.
    QCOMPARE(navy.size(), QSize(StampSidePixels(18, 600), StampSidePixels(18, 600)));
    // The red, green and blue of 紺, the same as the #223a70 that the parse rows expect for that
    // name.
    QVERIFY(inkPixels(navy, QColor(0x22, 0x3A, 0x70)) > 1000);
    const QImage black = QImage(before);
    // --size and --color win over the stamp's own.
    const QString overridden = m_dir.filePath(QStringLiteral("out/overridden.png"));
    // With 15 mm and black on the command line, nothing of the stamp's own size and colour is
    // left, so it has to match the picture drawn from the window's files.
    QCOMPARE(run({QStringLiteral("--export"), overridden, date, QStringLiteral("--stamp"), QStringLiteral("受付"),
                  QStringLiteral("--size"), QStringLiteral("15"), QStringLiteral("--color"), QStringLiteral("black")})
                 .ExitCode, 0);
    const QImage asBefore(overridden);
    QCOMPARE(asBefore.convertToFormat(QImage::Format_RGB32), black.convertToFormat(QImage::Format_RGB32));
    // The black one drawn by name is the window as it was.
    const QString blackByName = m_dir.filePath(QStringLiteral("out/black.png"));
    QCOMPARE(run({QStringLiteral("--export"), blackByName, date, QStringLiteral("--stamp=黒い印")}).ExitCode, 0);
    QCOMPARE(QImage(blackByName).convertToFormat(QImage::Format_RGB32), black.convertToFormat(QImage::Format_RGB32));

    // An unknown name: exit 1, the names there are, nothing written.
    for (const QStringList &mode : {QStringList{QStringLiteral("--export"), m_dir.filePath(QStringLiteral("out/x.png"))},
                                    QStringList{QStringLiteral("--stamp-pdf"), m_dir.filePath(QStringLiteral("in1.pdf")),
                                                QStringLiteral("--out"), m_dir.filePath(QStringLiteral("out/x.pdf")),
                                                QStringLiteral("--at"), QStringLiteral("10,10")}}) {
        // The input is good, so that the unknown stamp is the only reason left for --stamp-pdf to
        // fail.
        QVERIFY(WriteFileBytes(m_dir.filePath(QStringLiteral("in1.pdf")), PdfTestUtil::MakeTextPdf(1)));
        const TRun unknown = run(mode + QStringList{QStringLiteral("--stamp"), QStringLiteral("無い印")});
        QCOMPARE(unknown.ExitCode, 1);
        // Both saved names have to appear beside the wrong one.
        QVERIFY2(unknown.Err.contains(QStringLiteral("無い印")) && unknown.Err.contains(QStringLiteral("受付"))
                     && unknown.Err.contains(QStringLiteral("黒い印")),
                 qPrintable(unknown.Err));
        QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("out/x.png"))));
        QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("out/x.pdf"))));
    }
    QFile::remove(m_dir.filePath(QStringLiteral("in1.pdf")));
}

void TestCommandLine::refusedStampsFolders_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a link to a folder") << "link" << QStringLiteral("シンボリックリンクです");
    QTest::newRow("another user's folder") << "foreign" << QStringLiteral("他のユーザーのものです");
    QTest::newRow("a plain file") << "file" << qt_error_string(ENOTDIR);
    QTest::newRow("a dangling link") << "dangling link" << QStringLiteral("シンボリックリンクです");
}

// The program in a shared folder such as /tmp, where another user made
// soramine.stamps first (a folder of theirs or a link to one) with 受付.json
// a link to the user's ~/.bashrc: saving and listing fail with exit code 1,
// naming the folder and the reason, and ~/.bashrc stays as it was.
void TestCommandLine::refusedStampsFolders()
{
    QFETCH(QString, setup);
    QFETCH(QString, reason);
    const QString folder = m_dir.filePath(QStringLiteral("soramine.stamps"));
    // For the two links the name soramine.stamps is the link and the content is in theirs. In the
    // other cases the content is at that name itself.
    const QString planted = setup.endsWith(u"link") ? m_dir.filePath(QStringLiteral("theirs")) : folder;
    const QString bashrc = m_dir.filePath(QStringLiteral("home/.bashrc"));
    const auto cleanUp = qScopeGuard([folder, planted, bashrc] {
        // The link or plain file goes first. For a real folder this call fails and the recursive
        // removal below does the work; with the link still in place that removal would go through
        // it.
        QFile::remove(folder);
        QDir(planted).removeRecursively();
        QDir(folder).removeRecursively();
        QFile::remove(bashrc);
    });
    QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("home"))));
    QVERIFY(WriteFileBytes(bashrc, "# the user's own\n"));
    if (setup == u"file") {
        QVERIFY(WriteFileBytes(folder, "not a folder"));
    } else if (setup != u"dangling link") {
        QVERIFY(QDir().mkdir(planted));
        // A save that opened 受付.json and followed the link would write over .bashrc, which is what
        // the check on its bytes below would show.
        QVERIFY(QFile::link(bashrc, planted + QStringLiteral("/受付.json")));
    }
    if (setup.endsWith(u"link"))
        QVERIFY(QFile::link(planted, folder));
    // lchown changes the link itself; chown would follow it and give away .bashrc instead. Both
    // calls need root, hence the skip.
    if (setup == u"foreign"
        && (::chown(QFile::encodeName(folder).constData(), TestUtil::kOtherUser, TestUtil::kOtherUser) != 0
            || ::lchown(QFile::encodeName(folder + QStringLiteral("/受付.json")).constData(), TestUtil::kOtherUser,
                        TestUtil::kOtherUser) != 0))
        QSKIP("only root can give a folder to another user");
    // After the setup, and before both runs, which have to leave the same state.
    const QMap<QString, QByteArray> before = snapshot(m_dir.path());

    for (const QStringList &arguments : {QStringList{QStringLiteral("--save-stamp"), QStringLiteral("受付")},
                                         QStringList{QStringLiteral("--list-stamps")}}) {
        const TRun result = run(arguments);
        QCOMPARE(result.ExitCode, 1);
        QVERIFY2(result.Err.contains(folder) && result.Err.contains(reason), qPrintable(result.Err));
        // An empty list with exit code 0 would look like a folder without stamps, so the listing
        // has to fail outright.
        QCOMPARE(result.Out, QString());
    }
    QCOMPARE(ReadFileBytes(bashrc), QByteArray("# the user's own\n"));
    QCOMPARE(snapshot(m_dir.path()), before);
}

// A name that is not UTF-8 (bytes ff fe, then 印) could be saved but never
// listed or drawn by name: a usage error, and nothing written.
void TestCommandLine::saveStampRefusesANameNotUtf8()
{
    const QStringList before = folderContents();
    // QDir cannot name such a file to remove it, should one be written.
    const auto cleanUp = qScopeGuard([this] {
        // The bytes are built by hand for the system calls. rmdir removes the folder only when it
        // is empty, so nothing else in it can be lost.
        const QByteArray folder = QFile::encodeName(m_dir.filePath(QStringLiteral("soramine.stamps")));
        ::unlink((folder + "/\xff\xfe\xe5\x8d\xb0.json").constData());
        ::rmdir(folder.constData());
    });
    // The bytes ff and fe do not occur in UTF-8 at all, while the three after them are a good
    // character: one bad byte spoils the name.
    const TRun result = runWithBytes({"--save-stamp", "\xff\xfe\xe5\x8d\xb0"});
    QCOMPARE(result.ExitCode, 2);
    QVERIFY2(result.Err.contains(QStringLiteral("UTF-8")), result.ErrBytes.constData());
    QCOMPARE(folderContents(), before);
}

void TestCommandLine::stampFileOfWrongTypes_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("value");
    // The value is written as JSON text, so "18" keeps its quotes in the file and is a string,
    // where 18 would be a number.
    QTest::newRow("size as text") << QByteArray("sizeMm") << QByteArray("\"18\"");
    QTest::newRow("size true") << QByteArray("sizeMm") << QByteArray("true");
    QTest::newRow("version as text") << QByteArray("version") << QByteArray("\"1\"");
}

// A stamp file with a key of the wrong type is never drawn at a default:
// exit code 1, the file and the key named, nothing written.
void TestCommandLine::stampFileOfWrongTypes()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, value);
    const QString folder = m_dir.filePath(QStringLiteral("soramine.stamps"));
    const auto cleanUp = qScopeGuard([folder] { QDir(folder).removeRecursively(); });
    QVERIFY(QDir().mkdir(folder));
    // Open to the owner alone, whatever the umask, so the folder's permissions give no reason of
    // their own to refuse it.
    QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString file = folder + QStringLiteral("/受付.json");
    const QByteArray rule = R"({"x":1,"y":2,"len":3,"width":4})";
    // The key under test is put last, after the closing bracket of the rules, as in
    // "rules":[...],"sizeMm":"18"}. The result is well-formed JSON, so it is the type that has to
    // be noticed and not the syntax.
    QVERIFY(WriteFileBytes(file, R"({"format":"soramine-stamp","colour":"#000000","items":[],"rules":[)" + rule + ','
                                     + rule + R"(],")" + key + "\":" + value + '}'));
    const QString out = m_dir.filePath(QStringLiteral("out/typed.png"));
    const TRun result = run({QStringLiteral("--export"), out, QStringLiteral("--stamp"), QStringLiteral("受付")});
    QCOMPARE(result.ExitCode, 1);
    // The key is expected in brackets after the file, as in (sizeMm), so that a user can find the
    // place in the file.
    QVERIFY2(result.Err.contains(file) && result.Err.contains(u'(' + QString::fromLatin1(key) + u')'),
             qPrintable(result.Err));
    QVERIFY(!QFile::exists(out));
}

void TestCommandLine::neverOverwritesStampsLockOrBackup_data()
{
    QTest::addColumn<QStringList>("arguments"); // run from bin/
    QTest::addColumn<QString>("named"); // the program file, relative to the folder

    const auto stamp = [](const QString &out) {
        return QStringList{QStringLiteral("--stamp-pdf"), QStringLiteral("../in.pdf"), QStringLiteral("--out"), out,
                           QStringLiteral("--at"), QStringLiteral("10,10")};
    };
    // The input is a PDF that happens to be called 受付.json. --out-dir keeps that name, so the
    // output would take the place of the stamp of the same name.
    QTest::newRow("a stamp, by --out-dir")
        << QStringList{QStringLiteral("--stamp-pdf"), QStringLiteral("../受付.json"), QStringLiteral("--out-dir"),
                       QStringLiteral("soramine.stamps"), QStringLiteral("--at"), QStringLiteral("10,10")}
        << "bin/soramine.stamps/受付.json";
    // Nothing is there to overwrite, but the folder belongs to the program, so a new file in it is
    // refused as well.
    QTest::newRow("a new file among the stamps") << stamp(QStringLiteral("soramine.stamps/new.pdf"))
                                                  << "bin/soramine.stamps/new.pdf";
    QTest::newRow("a stamp in the configuration folder")
        << stamp(QStringLiteral("../home/.config/soramine/soramine.stamps/受付.json"))
        << "home/.config/soramine/soramine.stamps/受付.json";
    // Here the folder's own name is the output. It does not exist, and a file made there would
    // stand in the way of the folder later.
    QTest::newRow("the stamps' folder, not made yet")
        << stamp(QStringLiteral("../home/.config/soramine/soramine.stamps")) << "home/.config/soramine/soramine.stamps";
    QTest::newRow("the lock file") << stamp(QStringLiteral("soramine.lock")) << "bin/soramine.lock";
    // The backup is refused by its name alone, as none has been made yet.
    QTest::newRow("the list's backup") << stamp(QStringLiteral("soramine.lst.bak")) << "bin/soramine.lst.bak";
}

// The named stamps (the folder and every file in it), the window's lock
// file and the list's backup are the program's files as its settings are:
// exit code 1, the file named, and every file as it was.
void TestCommandLine::neverOverwritesStampsLockOrBackup()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, named);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const char *folder : {"bin/soramine.stamps", "home/.config/soramine"})
        QVERIFY(QDir(dir.path()).mkpath(QLatin1String(folder)));
    const QString bin = dir.filePath(QStringLiteral("bin"));
    const QString exe = bin + QStringLiteral("/soramine");
    QVERIFY(CopyProgram(exe));
    QVERIFY(WriteFileBytes(bin + QStringLiteral("/soramine.lst"), m_list));
    // Not a real stamp: the program has to refuse the output before it would read this one, and
    // the odd bytes are easy to recognise afterwards.
    QVERIFY(WriteFileBytes(bin + QStringLiteral("/soramine.stamps/受付.json"), "stamp's"));
    const QByteArray document = PdfTestUtil::MakeTextPdf(1);
    QVERIFY(WriteFileBytes(dir.filePath(QStringLiteral("in.pdf")), document));
    // A PDF under a stamp's name, which --out-dir would save under it.
    QVERIFY(WriteFileBytes(dir.filePath(QStringLiteral("受付.json")), document));
    // The folder in the home is made for this one row. The row for a folder not made yet needs it
    // to be missing.
    if (named.startsWith(u"home") && named.endsWith(u".json")) {
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("home/.config/soramine/soramine.stamps")));
        QVERIFY(WriteFileBytes(dir.filePath(named), "stamp's"));
    }
    const QMap<QString, QByteArray> before = snapshot(dir.path());

    const TRun result = runProgram(exe, arguments, bin, dir.filePath(QStringLiteral("home")));
    QCOMPARE(result.ExitCode, 1);
    QVERIFY2(result.Err.contains(ProgramFileText(dir.filePath(named))), qPrintable(result.Err));
    QCOMPARE(snapshot(dir.path()), before);
    // Holds in three ways: the file was not made, the name is a folder, or the stamp still has its
    // first bytes.
    QVERIFY(!QFileInfo::exists(dir.filePath(named)) || QFileInfo(dir.filePath(named)).isDir()
            || ReadFileBytes(dir.filePath(named)) == "stamp's");
}

void TestCommandLine::colourOnBothModes_data()
{
    QTest::addColumn<QString>("colour");
    QTest::addColumn<QColor>("ink");
    // The three ways to give a colour: digits, the name of an ink the program defines, and a name
    // from SVG.
    QTest::newRow("#rrggbb") << QStringLiteral("#0000ff") << QColor(0, 0, 255);
    QTest::newRow("an ink name") << QStringLiteral("朱色") << QColor(0xE0, 0x3C, 0x31);
    QTest::newRow("an SVG name") << QStringLiteral("darkgreen") << QColor(0, 100, 0);
}

void TestCommandLine::colourOnBothModes()
{
    QFETCH(QString, colour);
    QFETCH(QColor, ink);
    const QString png = m_dir.filePath(QStringLiteral("out/coloured.png"));
    const TRun exported = run({QStringLiteral("--export"), png, QStringLiteral("--color"), colour});
    QCOMPARE(exported.ExitCode, 0);
    QVERIFY(inkPixels(QImage(png), ink) > 1000);
    // No black is left, so the colour has replaced the default ink in every part of the stamp and
    // not just in some.
    QCOMPARE(inkPixels(QImage(png), Qt::black), 0);

    const QString in = m_dir.filePath(QStringLiteral("in1.pdf"));
    const QString out = m_dir.filePath(QStringLiteral("out/coloured.pdf"));
    QFile::remove(out);
    QVERIFY(WriteFileBytes(in, PdfTestUtil::MakeTextPdf(1)));
    // The guard takes the input away again even when a check below leaves the function early.
    const auto removeIn = qScopeGuard([in] { QFile::remove(in); });
    const TRun stamped = run({QStringLiteral("--stamp-pdf"), in, QStringLiteral("--out"), out, QStringLiteral("--at"),
                              QStringLiteral("100,100"), QStringLiteral("--size"), QStringLiteral("40"),
                              QStringLiteral("--color"), colour});
    QCOMPARE(stamped.ExitCode, 0);
    QPdfDocument document;
    QCOMPARE(document.load(out), QPdfDocument::Error::None);
    const QImage page = document.render(0, (document.pagePointSize(0) * 2).toSize()).convertToFormat(QImage::Format_ARGB32);
    // The default blend multiplies, which on white paper gives the ink's own colour. The page's
    // text may be darker but does not count, as it is not within 8 steps of the ink.
    QVERIFY(inkPixels(page, ink) > 500);
}

void TestCommandLine::stampNamesNoStampCanHave_data()
{
    QTest::addColumn<bool>("stamping");
    QTest::addColumn<QString>("name");
    for (const bool stamping : {false, true}) {
        // The row's name carries the mode, since each bad name comes up twice: both file modes
        // have to check it.
        const QString mode = stamping ? QStringLiteral("stamp-pdf") : QStringLiteral("export");
        for (const char *name : {"", "../x", "a/b", ".x", " a", "a\\b"})
            QTest::newRow(qPrintable(mode + QStringLiteral(", \"") + QLatin1String(name) + u'"'))
                << stamping << QString::fromLatin1(name);
    }
}

// --stamp with a name no stamp can have is a usage error, as it is for
// --save-stamp: exit 2, the name's fault and the usage, nothing read or
// written. (A good name that is not there is a failed run, exit 1.)
void TestCommandLine::stampNamesNoStampCanHave()
{
    QFETCH(bool, stamping);
    QFETCH(QString, name);
    const QString in = m_dir.filePath(QStringLiteral("in1.pdf"));
    // The document is there and good, so that the name is all that is wrong with the command.
    QVERIFY(WriteFileBytes(in, PdfTestUtil::MakeTextPdf(1)));
    const auto removeIn = qScopeGuard([in] { QFile::remove(in); });
    const QString png = m_dir.filePath(QStringLiteral("out/badname.png"));
    const QString pdf = m_dir.filePath(QStringLiteral("out/badname.pdf"));
    const QStringList mode = stamping ? QStringList{QStringLiteral("--stamp-pdf"), in, QStringLiteral("--out"), pdf,
                                                    QStringLiteral("--at"), QStringLiteral("10,10")}
                                      : QStringList{QStringLiteral("--export"), png};
    const QStringList before = folderContents();
    const TRun result = run(mode + QStringList{QStringLiteral("--stamp"), name});
    QCOMPARE(result.ExitCode, 2);
    // The reason comes from the function that checks the names, and must not be empty: the search
    // below would then be content with the bare option.
    const QString problem = StampNameProblem(name);
    QVERIFY(!problem.isEmpty());
    QVERIFY2(result.Err.contains(QStringLiteral("--stamp: ") + problem), qPrintable(result.Err));
    QVERIFY2(result.Err.contains(QStringLiteral("soramine --export FILE")), qPrintable(result.Err));
    QCOMPARE(result.Out, QString());
    QCOMPARE(folderContents(), before);
    QVERIFY(!QFile::exists(png));
    QVERIFY(!QFile::exists(pdf));
}

void TestCommandLine::opacityAboveNothing_data()
{
    QTest::addColumn<QString>("opacity");
    QTest::addColumn<int>("exitCode");
    // All of these read as zero or less. -0 and +0 carry a sign and 0e3 an exponent, so the value
    // has to be judged after reading and not by its text.
    for (const char *nothing : {"0", "0.0", "-0", "+0", "0e3", "-0.5"})
        QTest::newRow(nothing) << QString::fromLatin1(nothing) << 2;
    QTest::newRow("a hundredth") << QStringLiteral("0.01") << 0;
    QTest::newRow("full") << QStringLiteral("1") << 0;
}

// The opacity is more than 0 and at most 1: at 0 the run would say it had
// stamped a page that shows nothing.
void TestCommandLine::opacityAboveNothing()
{
    QFETCH(QString, opacity);
    QFETCH(int, exitCode);
    const QString in = m_dir.filePath(QStringLiteral("in1.pdf"));
    const QString out = m_dir.filePath(QStringLiteral("out/opacity.pdf"));
    QFile::remove(out);
    QVERIFY(WriteFileBytes(in, PdfTestUtil::MakeTextPdf(1)));
    const auto removeIn = qScopeGuard([in, out] {
        QFile::remove(in);
        QFile::remove(out);
    });
    const TRun result = run({QStringLiteral("--stamp-pdf"), in, QStringLiteral("--out"), out, QStringLiteral("--at"),
                             QStringLiteral("10,10"), QStringLiteral("--opacity"), opacity});
    QCOMPARE(result.ExitCode, exitCode);
    // The output exists exactly when the run succeeded; it was removed above, so it cannot come
    // from the row before.
    QCOMPARE(QFile::exists(out), exitCode == 0);
    if (exitCode == 2)
        QVERIFY2(result.Err.contains(QStringLiteral("--opacity は 0 より大きく 1 以下の数です: ") + opacity)
                     && result.Err.contains(QStringLiteral("--stamp-pdf IN.pdf")),
                 qPrintable(result.Err));
}


void TestCommandLine::keptStampsDrawAsFresh_data()
{
    QTest::addColumn<QString>("change"); // made between the run that keeps the stamp and the next
    // True where the damage leaves the key as it was: the same file is found, refused and written
    // again. For a new list, date or size the key is another one, so the first file is left alone
    // and a second appears.
    QTest::addColumn<bool>("rewritten"); // the next run writes the kept file whole again
    QTest::newRow("none") << "none" << false;
    QTest::newRow("cut short") << "cut short" << true;
    QTest::newRow("a byte of the stamp changed") << "flipped" << true;
    QTest::newRow("not a kept stamp") << "garbage" << true;
    QTest::newRow("whole, but no PDF") << "no pdf" << true;
    QTest::newRow("the list changed") << "list" << false;
    QTest::newRow("another date") << "date" << false;
    QTest::newRow("another size") << "size" << false;
}

// A stamp kept by one run gives the next the very bytes a fresh drawing
// gives; a kept file that is not whole is never trusted, and what the
// drawing depends on is never stale.
void TestCommandLine::keptStampsDrawAsFresh()
{
    QFETCH(QString, change);
    QFETCH(bool, rewritten);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString bin = dir.filePath(QStringLiteral("bin"));
    QVERIFY(QDir().mkpath(bin) && QDir().mkpath(dir.filePath(QStringLiteral("home"))));
    const QString exe = bin + QStringLiteral("/soramine");
    QVERIFY(CopyProgram(exe));
    QVERIFY(WriteFileBytes(bin + QStringLiteral("/soramine.INI"), m_ini));
    QVERIFY(WriteFileBytes(bin + QStringLiteral("/soramine.lst"), m_list));
    QVERIFY(WriteFileBytes(dir.filePath(QStringLiteral("in.pdf")), PdfTestUtil::MakeTextPdf(1)));
    const QString home = dir.filePath(QStringLiteral("home"));
    // environment() takes XDG_CACHE_HOME away, so the cache lies in .cache of the home given here,
    // which is new for each row and starts empty.
    const QString kept = home + QStringLiteral("/.cache/soramine");

    // One run of the program on the same input. fresh sets the variable that turns the cache off,
    // so its result is the measure for the run that may use it. The bytes of the output come back,
    // or none if the run failed or wrote anything to standard error, so a warning about a bad
    // cache file would fail the test too.
    const auto stamp = [&](const QString &out, bool fresh, const QString &date, const QString &size) {
        QProcess process;
        QProcessEnvironment env = environment(home);
        if (fresh)
            env.insert(QStringLiteral("SORAMINE_NO_STAMP_CACHE"), QStringLiteral("1"));
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(dir.path());
        QStringList arguments{QStringLiteral("--stamp-pdf"), QStringLiteral("in.pdf"), QStringLiteral("--out"), out,
                              QStringLiteral("--at"), QStringLiteral("20,20"), QStringLiteral("--date"), date};
        if (!size.isEmpty())
            arguments << QStringLiteral("--size") << size;
        process.start(exe, arguments);
        const TRun result = finished(process);
        return result.ExitCode == 0 && result.Err.isEmpty() ? ReadFileBytes(dir.filePath(out)) : QByteArray();
    };

    const QByteArray first = stamp(QStringLiteral("first.pdf"), false, QStringLiteral("2024-05-01"), QString());
    QVERIFY(!first.isEmpty());
    const QStringList files = QDir(kept).entryList(QDir::Files);
    // One stamp drawn, one file kept. Its name is not known in advance, so it is taken from the
    // folder.
    QCOMPARE(files.size(), 1);
    const QString keptFile = kept + u'/' + files.constFirst();
    // Masked to the bits of the group and of others, the permissions must be none: the kept stamps
    // are the user's own.
    QCOMPARE(QFileInfo(kept).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther
                                              | QFile::WriteOther | QFile::ExeGroup | QFile::ExeOther),
             QFile::Permissions());
    const QByteArray keptBytes = ReadFileBytes(keptFile);
    // The file name is the key in hexadecimal, which is read back here. The next check makes sure
    // by building the name from the key again.
    const QByteArray key = QByteArray::fromHex(QFileInfo(keptFile).completeBaseName().toLatin1());
    QCOMPARE(CachedStampFileName(key), files.constFirst());
    QVERIFY(CachedStampFrom(key, keptBytes).has_value());

    QString date = QStringLiteral("2024-05-01");
    QString size;
    if (change == u"cut short")
        QVERIFY(WriteFileBytes(keptFile, keptBytes.left(keptBytes.size() - 10)));
    if (change == u"flipped") {
        // One bit changed 20 bytes before the end: the length and the start of the file stay
        // right, so only a check over the content can notice it.
        QByteArray bytes = keptBytes;
        bytes[bytes.size() - 20] = char(bytes[bytes.size() - 20] ^ 0x01);
        QVERIFY(WriteFileBytes(keptFile, bytes));
    }
    // A small PDF without the form of a kept stamp: looking like a PDF is not enough.
    if (change == u"garbage")
        QVERIFY(WriteFileBytes(keptFile, "%PDF-1.4\n%%EOF\n"));
    if (change == u"no pdf") {
        // Built by the program's own function, so everything around the content is right and the
        // refusal can come only from the content, which is no PDF.
        const QByteArray whole = CachedStampBytes(key, TDrawnStamp{"no PDF at all", 15});
        QVERIFY(!CachedStampFrom(key, whole).has_value());
        QVERIFY(WriteFileBytes(keptFile, whole));
    }
    if (change == u"list")
        QVERIFY(WriteFileBytes(bin + QStringLiteral("/soramine.lst"),
                               Utf16Le(QStringLiteral("30\t100\t24\t受付\tIPAGothic\r\n"))));
    if (change == u"date")
        date = QStringLiteral("2024-05-02");
    if (change == u"size")
        size = QStringLiteral("21");

    // The cached run comes first and the fresh one after it. Both have to give the same bytes, so
    // the time at which a stamp was drawn must not reach the output.
    const QByteArray next = stamp(QStringLiteral("next.pdf"), false, date, size);
    const QByteArray fresh = stamp(QStringLiteral("fresh.pdf"), true, date, size);
    QVERIFY(!next.isEmpty());
    QCOMPARE(next, fresh);
    // Equal to the first result exactly when nothing the drawing depends on has changed. For
    // another list, date or size, equal bytes would mean that an old stamp had been used.
    QCOMPARE(next == first, change == u"none" || rewritten);
    // A kept file found whole is left alone; one that was not is written
    // whole again (its drawing's own metadata, such as the time it was made
    // to the second, may differ from the first one's).
    if (change == u"none")
        QCOMPARE(ReadFileBytes(keptFile), keptBytes);
    else if (rewritten)
        QVERIFY(CachedStampFrom(key, ReadFileBytes(keptFile)).has_value());
    else
        QCOMPARE(QDir(kept).entryList(QDir::Files).size(), 2);
}

namespace {

QVariant optionalValue(const auto &value)
{
    // A value not given becomes an invalid QVariant, which the tables write as none, so that not
    // given and given as the default can be told apart.
    return value ? QVariant::fromValue(*value) : QVariant();
}

// The stamp a file command draws, as fields.
void addStampFields(QVariantMap &fields, const TStampChoice &stamp)
{
    fields.insert(QStringLiteral("stamp"), optionalValue(stamp.Name));
    // As #rrggbb in small letters, whichever way the colour was written: 紺 comes out as #223a70.
    fields.insert(QStringLiteral("colour"), stamp.Colour ? QVariant(QColor(*stamp.Colour).name()) : QVariant());
    fields.insert(QStringLiteral("size"), optionalValue(stamp.SizeMm));
    fields.insert(QStringLiteral("date"), stamp.Date ? QVariant(stamp.Date->toString(Qt::ISODate)) : QVariant());
}

QVariantMap stampPdfFields(const TStampPdfCommand &command)
{
    // Each range is written as first and last, a single page as both, and an open end as 0:
    // 1,3-last becomes 1-1,3-0.
    QStringList pages;
    for (const TPageSpan &span : command.Pages)
        pages << QStringLiteral("%1-%2").arg(span.First).arg(span.Last);
    QVariantMap fields{{QStringLiteral("mode"), QStringLiteral("stamp-pdf")},
                       {QStringLiteral("ins"), command.Ins},
                       {QStringLiteral("outs"), command.Outs},
                       {QStringLiteral("x"), command.XMm},
                       {QStringLiteral("y"), command.YMm},
                       {QStringLiteral("from"), CornerName(command.From)},
                       {QStringLiteral("pages"), pages.join(u',')},
                       {QStringLiteral("blend"), BlendName(command.Ink.Blend)},
                       {QStringLiteral("opacity"), command.Ink.Opacity},
                       {QStringLiteral("angle"), command.Ink.AngleDeg},
                       {QStringLiteral("force"), command.Force}};
    addStampFields(fields, command.Stamp);
    // Without a signature this is the password file for the inputs. With one, the insert below
    // puts the signer's in its place under the same key.
    fields.insert(QStringLiteral("password-file"), command.PasswordFile);
    if (command.Sign) {
        fields.insert(QStringLiteral("sign"), command.Sign->Signer);
        fields.insert(QStringLiteral("nssdb"), command.Sign->Database);
        fields.insert(QStringLiteral("password-file"), command.Sign->PasswordFile);
        fields.insert(QStringLiteral("reason"), command.Sign->Reason);
        fields.insert(QStringLiteral("tsa"), command.Sign->TsaUrl);
    } else {
        // Put in as an empty value, so that a row can ask for an unsigned command. A key left out
        // would fail the check that the field exists.
        fields.insert(QStringLiteral("sign"), QVariant());
    }
    return fields;
}

// Every field of the command by name, its mode under "mode".
QVariantMap fieldsOf(const TCommand &command)
{
    // One branch for each kind of command. The order does not matter, as the variant holds one of
    // them at a time.
    if (std::holds_alternative<THelpCommand>(command))
        return {{QStringLiteral("mode"), QStringLiteral("help")}};
    if (std::holds_alternative<TVersionCommand>(command))
        return {{QStringLiteral("mode"), QStringLiteral("version")}};
    if (std::holds_alternative<TListStampsCommand>(command))
        return {{QStringLiteral("mode"), QStringLiteral("list-stamps")}};
    if (const auto *save = std::get_if<TSaveStampCommand>(&command)) {
        return {{QStringLiteral("mode"), QStringLiteral("save-stamp")},
                {QStringLiteral("name"), save->Name},
                {QStringLiteral("colour"), save->Colour ? QVariant(QColor(*save->Colour).name()) : QVariant()},
                {QStringLiteral("size"), save->SizeMm}};
    }
    if (const auto *file = std::get_if<TExportCommand>(&command)) {
        QVariantMap fields{{QStringLiteral("mode"), QStringLiteral("export")},
                           {QStringLiteral("path"), file->Path},
                           {QStringLiteral("format"), ExportExtension(file->Format)},
                           {QStringLiteral("dpi"), file->Dpi},
                           {QStringLiteral("transparent"), file->Transparent}};
        addStampFields(fields, file->Stamp);
        return fields;
    }
    if (const auto *verify = std::get_if<TVerifyPdfCommand>(&command)) {
        return {{QStringLiteral("mode"), QStringLiteral("verify-pdf")},
                {QStringLiteral("path"), verify->Path},
                {QStringLiteral("nssdb"), verify->Database},
                {QStringLiteral("password-file"), verify->PasswordFile}};
    }
    // What is left has to be a stamping command. A new kind added to the variant without a branch
    // above makes std::get throw, so its rows fail instead of being read wrongly.
    return stampPdfFields(std::get<TStampPdfCommand>(command));
}

// Columns on a terminal, counted on the safe side: every character beyond
// ASCII as two.
int columnsAtMost(const QString &line)
{
    int columns = 0;
    // A character outside the basic plane is stored as two halves: the first counts 2 and the low
    // one 0, so that together they count 2. Half-width katakana also count 2, more than a terminal
    // gives them, which can only make the check stricter.
    for (const QChar c : line)
        columns += c.unicode() < 0x80 ? 1 : c.isLowSurrogate() ? 0 : 2;
    return columns;
}

} // namespace

void TestCommandLine::parse_data()
{
    QTest::addColumn<QStringList>("arguments"); // after argv[0]
    // A row names the fields it cares about and leaves the others open, so a new field does not
    // touch the rows that are there.
    QTest::addColumn<QVariantMap>("fields"); // those to check, of the command
    QTest::addColumn<QString>("reason"); // of the usage error, or empty
    const auto command = [](const char *name, const QStringList &arguments, const QVariantMap &fields) {
        QTest::newRow(name) << arguments << fields << QString();
    };
    // Rows of this kind give the whole reason, not a part of it, so a change of wording in the
    // program has to be made here too.
    const auto refused = [](const char *name, const QStringList &arguments, const QString &reason) {
        QTest::newRow(name) << arguments << QVariantMap() << reason;
    };
    const auto mode = [](const char *name) { return QVariantMap{{QStringLiteral("mode"), QLatin1String(name)}}; };
    const QVariant none;

    // All the defaults of an export. Size, colour and date stay empty rather than 15 mm, black and
    // today: a stamp drawn by name has values of its own, which a default filled in by the parser
    // would override.
    command("export, as given", {"--export", "s.png"},
            {{"mode", "export"}, {"path", "s.png"}, {"format", "png"}, {"dpi", 600}, {"transparent", false},
             {"stamp", none}, {"colour", none}, {"size", none}, {"date", none}});
    command("export, every value", {"--export=s.SVG", "--size", "20.5", "--dpi", "300", "--transparent",
                                    "--date=2023-10-05", "--stamp", "受付", "--color", "紺"},
            {{"format", "svg"}, {"dpi", 300}, {"transparent", true}, {"size", 20.5}, {"date", "2023-10-05"},
             {"stamp", "受付"}, {"colour", "#223a70"}});
    command("stamp-pdf, as given", {"--stamp-pdf", "in.pdf", "--out", "o.pdf", "--at", "10,20"},
            {{"mode", "stamp-pdf"}, {"ins", QStringList{"in.pdf"}}, {"outs", QStringList{"o.pdf"}}, {"x", 10.0},
             {"y", 20.0}, {"from", "top-left"}, {"pages", "1-1"}, {"blend", "multiply"}, {"opacity", 1.0},
             {"angle", 0.0}, {"force", false}, {"size", none}, {"date", none}});
    // The spaces around the numbers of --at are dropped, and the open end in 3-last is kept as 0,
    // since the number of pages is not known before the document is read.
    command("stamp-pdf, every value",
            {"--stamp-pdf", "in.pdf", "--out", "o.pdf", "--at", " 5 , 6.5 ", "--page", "1,3-last", "--from",
             "bottom-right", "--blend", "normal", "--opacity", "0.8", "--angle", "-5", "--force", "--size", "30",
             "--color", "red"},
            {{"x", 5.0}, {"y", 6.5}, {"pages", "1-1,3-0"}, {"from", "bottom-right"}, {"blend", "normal"},
             {"opacity", 0.8}, {"angle", -5.0}, {"force", true}, {"size", 30.0}, {"colour", "#ff0000"}});
    // Of sub/b.pdf the output keeps the file name alone, so the folder sub does not appear under
    // od.
    command("stamp-pdf, several into a folder", {"--stamp-pdf", "a.pdf", "sub/b.pdf", "--out-dir", "od", "--at", "1,1"},
            {{"ins", QStringList{"a.pdf", "sub/b.pdf"}}, {"outs", QStringList{"od/a.pdf", "od/b.pdf"}}});
    command("stamp-pdf, signed", {"--stamp-pdf", "in.pdf", "--out", "o.pdf", "--at", "1,1", "--sign", "me.p12"},
            {{"sign", "me.p12"}, {"nssdb", ""}, {"password-file", ""}, {"reason", ""}, {"tsa", ""}});
    command("stamp-pdf, signed with every value",
            {"--stamp-pdf", "in.pdf", "--out", "o.pdf", "--at", "1,1", "--sign", "Token:Me", "--nssdb", "db",
             "--password-file", "pin.txt", "--reason", "承認", "--tsa", "http://tsa.example/"},
            {{"sign", "Token:Me"}, {"nssdb", "db"}, {"password-file", "pin.txt"}, {"reason", "承認"},
             {"tsa", "http://tsa.example/"}});
    // Without --sign the password file is taken for the inputs, and the command has no signer.
    command("stamp-pdf, a password file for the inputs",
            {"--stamp-pdf", "in.pdf", "--out", "o.pdf", "--at", "1,1", "--password-file", "pw.txt"},
            {{"password-file", "pw.txt"}, {"sign", QVariant()}});
    command("verify-pdf, as given", {"--verify-pdf", "s.pdf"},
            {{"mode", "verify-pdf"}, {"path", "s.pdf"}, {"nssdb", ""}, {"password-file", ""}});
    command("verify-pdf with a database", {"--verify-pdf", "s.pdf", "--nssdb", "db"}, {{"nssdb", "db"}});
    command("verify-pdf of a locked file", {"--verify-pdf", "s.pdf", "--password-file", "pw.txt"},
            {{"password-file", "pw.txt"}});
    command("save-stamp, as given", {"--save-stamp", "受付"},
            {{"mode", "save-stamp"}, {"name", "受付"}, {"colour", none}, {"size", 15.0}});
    command("save-stamp, every value", {"--save-stamp", "a", "--color", "#0000ff", "--size=18"},
            {{"colour", "#0000ff"}, {"size", 18.0}});
    command("list-stamps", {"--list-stamps"}, mode("list-stamps"));
    command("help", {"--help"}, mode("help"));
    command("help, one dash", {"-help"}, mode("help"));
    // The line has a bad format and a bad resolution, and still gives help: it is asked for before
    // anything else is judged, as a user with a faulty line is the one who needs it.
    command("help over a faulty line", {"--export", "s.bmp", "--dpi", "1", "-h"}, mode("help"));
    command("version over another mode", {"--save-stamp", "a/b", "--version"}, mode("version"));

    // All unknown options are collected into one message, without their dashes. -reverse is a
    // single name here and not a row of letters.
    refused("unknown", {"--bogus", "-reverse"}, "知らないオプションです: bogus, reverse");
    refused("a stray word", {"--export", "s.png", "x", "y"}, "余分な引数があります: x y");
    refused("twice, by either name", {"-h", "--help"}, "--help が二度以上あります");
    // These rows also fix the order of the checks: where a line has several faults, the reason
    // expected is the one that comes first.
    refused("neither file mode", {"--size", "15"}, "--export か --stamp-pdf が要ります");
    refused("both file modes", {"--export", "s.png", "--stamp-pdf", "in.pdf"}, "--export と --stamp-pdf は一緒に使えません");
    refused("export's own in stamp-pdf", {"--stamp-pdf", "in.pdf", "--transparent"}, "--transparent は --export とだけ使えます");
    refused("stamp-pdf's own in export", {"--export", "s.png", "--out-dir", "od"}, "--out-dir は --stamp-pdf とだけ使えます");
    refused("date with save-stamp", {"--save-stamp", "a", "--date", "2023-10-05"}, "--date は --save-stamp と一緒に使えません");
    refused("two stamp modes", {"--list-stamps", "--save-stamp", "a"}, "--list-stamps は --save-stamp と一緒に使えません");
    refused("size of export", {"--export", "s.png", "--size", "0"}, "--size は 1 から 1000 までの数 (mm) です: 0");
    refused("size of save-stamp", {"--save-stamp", "a", "--size", "x"}, "--size は 1 から 1000 までの数 (mm) です: x");
    refused("dpi", {"--export", "s.png", "--dpi", "600.5"}, "--dpi は 10 から 4800 までの整数です: 600.5");
    refused("date", {"--export", "s.png", "--date", "2023-02-30"}, "--date は YYYY-MM-DD の形の日付です: 2023-02-30");
    // --color does not belong to --list-stamps either, but the colour is read first, so its own
    // fault is the one reported.
    refused("colour, before the mode's options", {"--list-stamps", "--color", "nope"},
            "--color は " + ColourFormsText() + " です: nope");
    refused("a stamp name no stamp can have", {"--export", "s.png", "--stamp", "a/b"},
            "--stamp: " + StampNameProblem("a/b") + ": a/b");
    refused("a name to save no stamp can have", {"--save-stamp", ".x"}, "--save-stamp: " + StampNameProblem(".x") + ": .x");
    refused("format", {"--export", "s.bmp"}, "書き出す形式が分かりません (.png, .svg, .pdf のどれか): s.bmp");
    refused("PNG too large", {"--export", "s.png", "--size", "1000", "--dpi", "4800"},
            "PNG が大きすぎます (16384 ピクセル角まで): --size 1000 --dpi 4800");
    // An empty argument, as an unset shell variable gives, counts as no input.
    refused("no input", {"--stamp-pdf", "", "--out", "o.pdf", "--at", "1,1"}, "--stamp-pdf に PDF ファイルがありません");
    refused("no output", {"--stamp-pdf", "in.pdf", "--at", "1,1"}, "--out か --out-dir がありません");
    // ./in.pdf and in.pdf name the same file. The message shows the output as it was typed.
    refused("output onto the input", {"--stamp-pdf", "in.pdf", "--out", "./in.pdf", "--at", "1,1"},
            "--out が元の PDF と同じファイルです: ./in.pdf");
    // The outputs are checked before the position: here --out is there and --at is the first thing
    // missing.
    refused("no at, after the outputs", {"--stamp-pdf", "in.pdf", "--out", "o.pdf"}, "--at がありません");
    refused("at", {"--stamp-pdf", "in.pdf", "--out", "o.pdf", "--at", "1,10001"}, "--at は X,Y (mm、0 から 10000) です: 1,10001");
    refused("page", {"--stamp-pdf", "in.pdf", "--out", "o.pdf", "--at", "1,1", "--page", "5-3"},
            "--page はページ番号 (1 から) の一覧 (1,3-5,last など) か all です: 5-3");
    refused("from", {"--stamp-pdf", "in.pdf", "--out", "o.pdf", "--at", "1,1", "--from", "middle"},
            "--from は top-left, top-right, bottom-left, bottom-right のどれかです: middle");
    refused("blend", {"--stamp-pdf", "in.pdf", "--out", "o.pdf", "--at", "1,1", "--blend", "screen"},
            "--blend は multiply か normal です: screen");
    refused("opacity of nothing", {"--stamp-pdf", "in.pdf", "--out", "o.pdf", "--at", "1,1", "--opacity", "-0"},
            "--opacity は 0 より大きく 1 以下の数です: -0");
    refused("angle", {"--stamp-pdf", "in.pdf", "--out", "o.pdf", "--at", "1,1", "--angle", "360.5"},
            "--angle は -360 から 360 までの数 (度) です: 360.5");
    refused("sign with export", {"--export", "s.png", "--sign", "me.p12"}, "--sign は --stamp-pdf とだけ使えます");
    // These options serve the signature alone. --password-file is not among them, as it has a use
    // without --sign.
    for (const char *option : {"--reason", "--tsa", "--nssdb"}) {
        QTest::addRow("%s without --sign", option)
            << QStringList{"--stamp-pdf", "in.pdf", "--out", "o.pdf", "--at", "1,1", QString::fromLatin1(option), "x"}
            << QVariantMap()
            << QString::fromLatin1(option) + " は --sign とだけ使えます";
    }
    refused("no signer", {"--stamp-pdf", "in.pdf", "--out", "o.pdf", "--at", "1,1", "--sign", ""},
            "--sign に署名者がありません");
    refused("an empty password file", {"--stamp-pdf", "in.pdf", "--out", "o.pdf", "--at", "1,1", "--sign", "a.p12",
                                       "--password-file", ""},
            "--password-file が空です");
    // An empty name is refused with and without a signature. Taken as not given, it would leave
    // the user to wonder why the password was not used.
    refused("an empty password file without --sign",
            {"--stamp-pdf", "in.pdf", "--out", "o.pdf", "--at", "1,1", "--password-file", ""}, "--password-file が空です");
    refused("a password file with export", {"--export", "s.png", "--password-file", "pw.txt"},
            "--password-file は --stamp-pdf か --verify-pdf とだけ使えます");
    refused("verify-pdf with an empty password file", {"--verify-pdf", "s.pdf", "--password-file", ""},
            "--password-file が空です");
    refused("verify-pdf and stamp-pdf", {"--verify-pdf", "s.pdf", "--stamp-pdf", "in.pdf"},
            "--stamp-pdf は --verify-pdf と一緒に使えません");
    refused("verify-pdf and a signer", {"--verify-pdf", "s.pdf", "--sign", "me.p12"},
            "--sign は --verify-pdf と一緒に使えません");
    refused("verify-pdf of nothing", {"--verify-pdf", ""}, "--verify-pdf に PDF ファイルがありません");
}

// The parse alone: the command with its values, or the reason of the usage
// error; nothing is run and no file is made.
void TestCommandLine::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(QVariantMap, fields);
    QFETCH(QString, reason);
    // The parser expects the program's name first, as in argv, and the tables leave it out.
    const auto parsed = ParseCommandLine(QStringList{QStringLiteral("soramine")} + arguments);
    if (!reason.isEmpty()) {
        QVERIFY(std::holds_alternative<TUsageError>(parsed));
        QCOMPARE(std::get<TUsageError>(parsed).Reason, reason);
        return;
    }
    // get_if gives a pointer when the result is an error and null when it is a command, so a
    // refused line ends here with its reason and std::get below cannot throw.
    if (const auto *error = std::get_if<TUsageError>(&parsed))
        QFAIL(qPrintable(error->Reason));
    const QVariantMap actual = fieldsOf(std::get<TCommand>(parsed));
    for (auto field = fields.cbegin(); field != fields.cend(); ++field) {
        // Asked for first, because value() gives an empty QVariant for an unknown key, which would
        // equal none and let a misspelt field pass.
        QVERIFY2(actual.contains(field.key()), qPrintable(field.key()));
        QCOMPARE(actual.value(field.key()), field.value());
    }
}

// Every option of the table has its entry in the help, whole; every mode
// its line in the usage; no line is wider than a terminal's 80 columns.
void TestCommandLine::helpFromTheTable()
{
    const QString help = HelpText();
    const QStringList lines = help.split(u'\n');
    // All white space is taken out of the help, and below out of each option's text, so that the
    // two can be compared wherever the lines were broken or indented.
    QString unwrapped = help;
    unwrapped.remove(QRegularExpression(QStringLiteral("\\s")));
    for (const TOptionRow &option : CommandOptions()) {
        // The term fills its line or is followed by two spaces and its text. A plain search would
        // take the entry of --stamp-pdf for that of --stamp.
        QVERIFY2(lines.contains(QStringLiteral("  ") + option.Term())
                     || std::any_of(lines.cbegin(), lines.cend(), [&option](const QString &line) {
                            return line.startsWith(QStringLiteral("  ") + option.Term() + QStringLiteral("  "));
                        }),
                 qPrintable(option.Term()));
        // Its text in full, wherever the lines were broken.
        for (QString text : {option.Help, option.MoreHelp}) {
            // An option without further help has an empty text here, which is found in any text.
            text.remove(QRegularExpression(QStringLiteral("\\s")));
            QVERIFY2(unwrapped.contains(text), qPrintable(text));
        }
    }
    for (const TModeRow &mode : CommandModes())
        QVERIFY2(help.contains(QStringLiteral("\n  soramine ") + ModeOptionText(mode.Mode)), qPrintable(ModeOptionText(mode.Mode)));
    QVERIFY(help.startsWith(UsageText()));
    // The exit codes last, as a paragraph of their own.
    QVERIFY(help.endsWith(u'\n'));
    // The last blank line is two line breaks; 2 characters on, the last paragraph begins.
    QVERIFY(help.mid(help.lastIndexOf(QStringLiteral("\n\n")) + 2).startsWith(QStringLiteral("終了コード: 0 成功")));
    for (const QString &line : lines)
        QVERIFY2(columnsAtMost(line) <= 80, qPrintable(line));
    // In the order a user needs it: the PDF options as a stamping is
    // written, --force last among them; the examples just before the exit
    // codes, each one a command the program takes.
    QVERIFY(help.indexOf(QStringLiteral("\n  --out-dir ")) < help.indexOf(QStringLiteral("\n  --at ")));
    QVERIFY(help.indexOf(QStringLiteral("\n  --from ")) < help.indexOf(QStringLiteral("\n  --page ")));
    QVERIFY(help.indexOf(QStringLiteral("\n  --angle ")) < help.indexOf(QStringLiteral("\n  --force ")));
    // The heading has 4 characters with its two line breaks, so the examples start 4 after this
    // position and go on to the blank line before the exit codes.
    const qsizetype examples = help.indexOf(QStringLiteral("\n例:\n"));
    QVERIFY(examples > help.indexOf(QStringLiteral("\n  --version ")));
    const QString exampleText = help.sliced(examples + 4, help.lastIndexOf(QStringLiteral("\n\n")) - examples - 4);
    // An example may run over several lines with a backslash at the end, as in a shell. Joined at
    // those places first, each line left is one whole command.
    const QStringList commands = exampleText.split(QStringLiteral(" \\\n")).join(u' ').split(u'\n', Qt::SkipEmptyParts);
    QVERIFY(commands.size() >= 4);
    for (const QString &command : commands) {
        // Split at spaces, without a shell's quoting, so an example must not hold an argument with
        // a space in it.
        const QStringList words = command.split(u' ', Qt::SkipEmptyParts);
        QCOMPARE(words.constFirst(), QStringLiteral("soramine"));
        // The first word is the program's name, which the parser expects there, so the words can
        // go in as they are.
        const auto parsed = ParseCommandLine(words);
        QVERIFY2(std::holds_alternative<TCommand>(parsed), qPrintable(command));
    }
}

void TestCommandLine::wrapsAsJapaneseBreaks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("columns");
    QTest::addColumn<QStringList>("lines");
    // Nine characters of two columns fill 18 of the 20. The next phrase, 向きと, would need 6 more,
    // so it starts a new line, which comes to exactly 20.
    QTest::newRow("between phrases") << QStringLiteral("表示されるとおりの向きと切り抜きで測る") << 20
                                     << QStringList{QStringLiteral("表示されるとおりの"), QStringLiteral("向きと切り抜きで測る")};
    // The first part takes 20 columns. Two more characters would fit in the 24, but the break must
    // not fall inside the long word after it.
    QTest::newRow("a katakana word stays whole")
        << QStringLiteral("ウィンドウは開かず、ディスプレイも要らない") << 24
        << QStringList{QStringLiteral("ウィンドウは開かず、"), QStringLiteral("ディスプレイも要らない")};
    // "ウィンドウは開かず" fills the 18 columns, and 、 never starts a line.
    QTest::newRow("、 ends its line") << QStringLiteral("ウィンドウは開かず、ディスプレイも要らない") << 18
                                     << QStringList{QStringLiteral("ウィンドウは"), QStringLiteral("開かず、"),
                                                    QStringLiteral("ディスプレイも"), QStringLiteral("要らない")};
    // "--from top-left," would be 6 + 1 + 9 = 16 columns, one too many. The space at a break is
    // dropped, and the hyphens inside the words are no place to break.
    QTest::newRow("at spaces, hyphens kept") << QStringLiteral("--from top-left, bottom-right") << 15
                                             << QStringList{QStringLiteral("--from"), QStringLiteral("top-left,"),
                                                            QStringLiteral("bottom-right")};
    // Six characters need 12 columns, and no line of 8 can hold them, so here the word is cut:
    // four on the first line and two on the next.
    QTest::newRow("a phrase wider than a line") << QStringLiteral("ディスプレイ") << 8
                                                << QStringList{QStringLiteral("ディスプ"), QStringLiteral("レイ")};
    // In 9 columns four wide characters leave one column over, too little for a fifth. The rest, 4
    // + 1 + 4 = 9, then fits exactly, so a word may follow on the line where a cut phrase ends.
    QTest::newRow("a word after a phrase wider than a line")
        << QStringLiteral("ディスプレイ NAME") << 9 << QStringList{QStringLiteral("ディスプ"), QStringLiteral("レイ NAME")};
    // 6 + 1 + 2 = 9 columns: a line that is just full is not broken.
    QTest::newRow("fits") << QStringLiteral("既定は 15") << 9 << QStringList{QStringLiteral("既定は 15")};
}

// Lines no wider than asked, broken where Japanese text breaks, and their
// widths as a terminal counts them.
void TestCommandLine::wrapsAsJapaneseBreaks()
{
    QFETCH(QString, text);
    QFETCH(int, columns);
    QFETCH(QStringList, lines);
    QCOMPARE(WrappedLines(text, columns), lines);
    // Half-width katakana count one column here, as on a terminal, unlike in columnsAtMost.
    QCOMPARE(TextColumns(QStringLiteral("a印影ｱ")), 1 + 2 + 2 + 1);
}

// The words of the command line and of the settings file read back as
// the corner or blend they name; others are none.
void TestCommandLine::cornerAndBlendWords()
{
    // There and back for every corner, so a name changed in one of the two functions alone fails.
    for (const TCorner corner : {TCorner::TopLeft, TCorner::TopRight, TCorner::BottomLeft, TCorner::BottomRight})
        QCOMPARE(CornerFromName(CornerName(corner)), corner);
    for (const TBlend blend : {TBlend::Multiply, TBlend::Normal})
        QCOMPARE(BlendFromName(BlendName(blend)), blend);
    QCOMPARE(BlendName(TBlend::Multiply), QStringLiteral("multiply"));
    // The words are taken in small letters only, although last in a page list may be in capitals.
    // An empty text gives none too, and not the default.
    QCOMPARE(BlendFromName(QStringLiteral("Normal")), std::nullopt);
    QCOMPARE(BlendFromName(QString()), std::nullopt);
}
