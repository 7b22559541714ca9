// The program's two modules, from the outside: what a run of the built
// program loads (the command line never Qt PDF, --version and --help no
// module at all), and the second module kept among the files no output may
// replace.

#include "pdftestutil.h"
#include "testutil.h"

#include "app/filesloader.h"
#include "files/commandhelp.h"
#include "files/commandline.h"
#include "state/versionline.h"
#include "system/apperror.h"
#include "system/fileio.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

using TestUtil::ReadFileBytes;
using TestUtil::WriteFileBytes;

namespace {

const QString kFilesModule = QStringLiteral(SORAMINE_FILES_MODULE);
const QString kPdfDialogModule = QStringLiteral(SORAMINE_PDF_DIALOG_MODULE);
const QString kCachedStampModule = QStringLiteral(SORAMINE_CACHED_STAMP_MODULE);

struct TRun
{
    int ExitCode = -1;
    QByteArray Out, Err;
};

// A copy of the program in bin/ of folder: the executable and the window's
// module, with the modules asked for beside it; the executable's path.
QString copyProgram(const QString &folder, const QStringList &modules)
{
    const QString bin = folder + QStringLiteral("/bin");
    if (!QDir().mkpath(bin) || !QFile::copy(QStringLiteral(SORAMINE_EXE), bin + QStringLiteral("/soramine")))
        return QString();
    for (const QString &module : QStringList{QStringLiteral(SORAMINE_WINDOW_MODULE)} + modules) {
        if (!QFile::copy(module, bin + u'/' + QFileInfo(module).fileName()))
            return QString();
    }
    return bin + QStringLiteral("/soramine");
}

TRun runProgram(const QString &exe, const QStringList &arguments, const QStringList &extraEnvironment = {})
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "LD_PRELOAD"})
        env.remove(QString::fromLatin1(name));
    const QString folder = QFileInfo(QFileInfo(exe).absolutePath()).absolutePath();
    env.insert(QStringLiteral("HOME"), folder + QStringLiteral("/home"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    for (const QString &entry : extraEnvironment)
        env.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(QFileInfo(exe).absolutePath());
    process.start(exe, arguments);
    if (!process.waitForFinished(60000))
        return {};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput(),
            process.readAllStandardError()};
}

// What the command line itself prints on standard output for arguments.
QByteArray commandLineOutput(const QStringList &arguments, const QString &folder)
{
    const QString path = folder + QStringLiteral("/stdout");
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    const int file = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (saved < 0 || file < 0)
        return "<no standard output>";
    ::dup2(file, STDOUT_FILENO);
    ::close(file);
    RunCommandLine(arguments);
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    return ReadFileBytes(path);
}

// The shared objects the dynamic loader opened for a run, from its own
// account of the run (LD_DEBUG=files); empty where the loader keeps none.
QString loadedObjects(const QString &accountPrefix)
{
    QString account;
    const QFileInfo prefix(accountPrefix);
    for (const QString &name : QDir(prefix.absolutePath()).entryList({prefix.fileName() + QStringLiteral(".*")}))
        account += QString::fromLocal8Bit(ReadFileBytes(prefix.absoluteDir().filePath(name)));
    return account;
}

} // namespace

class TestModules final : public QObject
{
    Q_OBJECT

private slots:
    void versionWithoutAnyModule_data();
    void versionWithoutAnyModule();
    void whatEachRunLoads_data();
    void whatEachRunLoads();
    void commandLineNeedsOnlyItsModule();
    void neverOverwritesTheDialogsModule_data();
    void neverOverwritesTheDialogsModule();
    void missingDialogModuleNamed();
};

void TestModules::versionWithoutAnyModule_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QStringList>("modules");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray version = (VersionLine() + u'\n').toUtf8();
    const QByteArray help = HelpText().toUtf8();
    const QStringList both{kFilesModule, kPdfDialogModule};
    QTest::newRow("--version alone") << QStringLiteral("--version") << QStringList() << version;
    QTest::newRow("--version with its modules") << QStringLiteral("--version") << both << version;
    QTest::newRow("--help alone") << QStringLiteral("--help") << QStringList() << help;
    QTest::newRow("--help with its modules") << QStringLiteral("--help") << both << help;
    QTest::newRow("-h alone") << QStringLiteral("-h") << QStringList() << help;
}

// The same bytes as the command line's own answer (and, for the version, as
// the status bar's line), whether or not a module is there to ask.
void TestModules::versionWithoutAnyModule()
{
    QFETCH(QString, option);
    QFETCH(QStringList, modules);
    QFETCH(QByteArray, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString exe = copyProgram(dir.path(), modules);
    QVERIFY(!exe.isEmpty());

    const TRun run = runProgram(exe, {option});
    QCOMPARE(run.ExitCode, 0);
    QCOMPARE(run.Err, QByteArray());
    QCOMPARE(run.Out, expected);
    QCOMPARE(run.Out, commandLineOutput({QStringLiteral("soramine"), option}, dir.path()));
}

void TestModules::whatEachRunLoads_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("again"); // the run looked at is the second of two
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("loaded");
    QTest::addColumn<QStringList>("neverLoaded");

    // What the executable alone must do without: the window's module and
    // what it brings (Qt Gui, Qt Widgets, fontconfig), and the file work.
    const QStringList coreOnly{QStringLiteral("soramine_window.so"), QStringLiteral("libQt6Gui.so"),
                               QStringLiteral("libQt6Widgets.so"), QStringLiteral("libfontconfig.so"),
                               QStringLiteral("soramine_files.so"), QStringLiteral("soramine_cachedstamp.so"),
                               QStringLiteral("libqpdf.so")};
    const QStringList stamping{QStringLiteral("--stamp-pdf"), QStringLiteral("../in.pdf"), QStringLiteral("--out"),
                               QStringLiteral("../out.pdf"), QStringLiteral("--at"), QStringLiteral("20,20")};
    const QStringList noPdfView{QStringLiteral("soramine_pdfdialog.so"), QStringLiteral("libQt6Pdf.so"),
                                QStringLiteral("libQt6Network.so"), QStringLiteral("libkrb5.so"),
                                QStringLiteral("libgssapi_krb5.so")};
    QTest::newRow("--version") << QStringList{QStringLiteral("--version")} << false << 0 << QStringList()
                               << noPdfView + coreOnly;
    QTest::newRow("--help") << QStringList{QStringLiteral("--help")} << false << 0 << QStringList()
                            << noPdfView + coreOnly;
    // A usage error is answered before anything is drawn: no window's
    // module, no Qt Gui, whichever mode the line was for.
    const QStringList noWindow{QStringLiteral("soramine_window.so"), QStringLiteral("libQt6Gui.so"),
                               QStringLiteral("libQt6Widgets.so"), QStringLiteral("libfontconfig.so"),
                               QStringLiteral("soramine_files.so")};
    QTest::newRow("an unknown option") << QStringList{QStringLiteral("--bogus")} << false << 2 << QStringList()
                                       << noPdfView + noWindow;
    QTest::newRow("--stamp-pdf without --at")
        << stamping.mid(0, 4) << false << 2 << QStringList() << noPdfView + noWindow;
    QTest::newRow("--color that is no colour")
        << stamping + QStringList{QStringLiteral("--color"), QStringLiteral("nosuch")} << false << 2 << QStringList()
        << noPdfView + noWindow;
    QTest::newRow("--stamp that is no name")
        << stamping + QStringList{QStringLiteral("--stamp"), QStringLiteral("a/b")} << false << 2 << QStringList()
        << noPdfView + noWindow;
    QTest::newRow("--export PNG") << QStringList{QStringLiteral("--export"), QStringLiteral("../stamp.png")} << false
                                  << 0 << QStringList{QStringLiteral("soramine_files.so")} << noPdfView;
    QTest::newRow("--export PDF") << QStringList{QStringLiteral("--export"), QStringLiteral("../stamp.pdf")} << false
                                  << 0 << QStringList{QStringLiteral("soramine_files.so")} << noPdfView;
    QTest::newRow("--stamp-pdf, the stamp drawn")
        << stamping << false << 0 << QStringList{QStringLiteral("soramine_files.so"), QStringLiteral("libqpdf.so")}
        << noPdfView;
    // The stamp kept by the first run: no drawing, no window, no signing,
    // and nothing of Qt Gui.
    QTest::newRow("--stamp-pdf, the stamp kept")
        << stamping << true << 0
        << QStringList{QStringLiteral("soramine_cachedstamp.so"), QStringLiteral("libqpdf.so")}
        << noPdfView + noWindow + QStringList{QStringLiteral("libnss3.so"), QStringLiteral("libQt6Svg.so")};
}

// Qt PDF, and the network and Kerberos libraries it brings, are the PDF
// dialog's alone; --version and --help need no module at all, nor Qt Gui;
// a usage error and a stamping with a kept stamp neither the window, Qt
// Gui, the drawing nor the signing.
void TestModules::whatEachRunLoads()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, again);
    QFETCH(int, exitCode);
    QFETCH(QStringList, loaded);
    QFETCH(QStringList, neverLoaded);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString exe = copyProgram(dir.path(), {kFilesModule, kPdfDialogModule, kCachedStampModule});
    QVERIFY(!exe.isEmpty());
    QVERIFY(WriteFileBytes(dir.filePath(QStringLiteral("in.pdf")), PdfTestUtil::MakeTextPdf(1)));

    if (again) {
        const TRun first = runProgram(exe, arguments);
        QVERIFY2(first.ExitCode == exitCode, first.Err.constData());
    }
    const QString account = dir.filePath(QStringLiteral("loader"));
    const TRun run = runProgram(exe, arguments,
                                {QStringLiteral("LD_DEBUG=files"), QStringLiteral("LD_DEBUG_OUTPUT=") + account});
    QVERIFY2(run.ExitCode == exitCode, run.Err.constData());
    const QString objects = loadedObjects(account);
    if (!objects.contains(QStringLiteral("libQt6Core.so")))
        QSKIP("the dynamic loader gives no account of what it loads (LD_DEBUG)");
    for (const QString &name : loaded)
        QVERIFY2(objects.contains(name), qPrintable(name));
    for (const QString &name : neverLoaded)
        QVERIFY2(!objects.contains(name), qPrintable(name));
}

// A copy carried around with the files module alone still does all of the
// command line's work.
void TestModules::commandLineNeedsOnlyItsModule()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString exe = copyProgram(dir.path(), {kFilesModule});
    QVERIFY(!exe.isEmpty());
    QVERIFY(WriteFileBytes(dir.filePath(QStringLiteral("in.pdf")), PdfTestUtil::MakeTextPdf(1)));
    const TRun stamped = runProgram(exe, {QStringLiteral("--stamp-pdf"), QStringLiteral("../in.pdf"),
                                          QStringLiteral("--out"), QStringLiteral("../out.pdf"),
                                          QStringLiteral("--at"), QStringLiteral("20,20")});
    QVERIFY2(stamped.ExitCode == 0, stamped.Err.constData());
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("out.pdf"))).size() > 0);
    const TRun exported = runProgram(exe, {QStringLiteral("--export"), QStringLiteral("../stamp.svg")});
    QVERIFY2(exported.ExitCode == 0, exported.Err.constData());
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("stamp.svg"))).size() > 0);
}

void TestModules::neverOverwritesTheDialogsModule_data()
{
    QTest::addColumn<QString>("named"); // relative to the folder
    QTest::addColumn<bool>("there");
    QTest::newRow("beside it") << QStringLiteral("bin/soramine_pdfdialog.so") << true;
    QTest::newRow("beside it, not there") << QStringLiteral("bin/soramine_pdfdialog.so") << false;
    QTest::newRow("in the library folder")
        << QDir::cleanPath(QStringLiteral("bin/" SORAMINE_FILES_MODULE_INSTALLED_FOLDER "/soramine_pdfdialog.so"))
        << false;
}

// Exit code 1, the module named, and every file as it was: the dialog's
// module is one of the program's files, wherever the program would look
// for it.
void TestModules::neverOverwritesTheDialogsModule()
{
    QFETCH(QString, named);
    QFETCH(bool, there);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString exe = copyProgram(dir.path(), there ? QStringList{kFilesModule, kPdfDialogModule}
                                                      : QStringList{kFilesModule});
    QVERIFY(!exe.isEmpty());
    QVERIFY(QDir().mkpath(QFileInfo(dir.filePath(named)).absolutePath()));
    QVERIFY(WriteFileBytes(dir.filePath(QStringLiteral("in.pdf")), PdfTestUtil::MakeTextPdf(1)));
    const auto snapshot = [&dir] {
        QMap<QString, QByteArray> files;
        QDirIterator it(dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (!path.contains(QStringLiteral("/.cache/")))
                files.insert(path, ReadFileBytes(path));
        }
        return files;
    };
    const QMap<QString, QByteArray> before = snapshot();

    const TRun run = runProgram(exe, {QStringLiteral("--stamp-pdf"), QStringLiteral("../in.pdf"),
                                      QStringLiteral("--out"), QStringLiteral("../") + named, QStringLiteral("--at"),
                                      QStringLiteral("10,10")});
    QCOMPARE(run.ExitCode, 1);
    QVERIFY2(QString::fromUtf8(run.Err).contains(ProgramFileText(dir.filePath(named))), run.Err.constData());
    QCOMPARE(snapshot(), before);
}

// PDFに押印… without its module says which file is missing, and where.
void TestModules::missingDialogModuleNamed()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString exe = copyProgram(dir.path(), {kFilesModule});
    QVERIFY(!exe.isEmpty());
    try {
        PdfStampDialogModule(exe);
        QFAIL("a module that is not there was loaded");
    } catch (const TAppError &error) {
        QCOMPARE(error.message(), QStringLiteral("モジュール %1 がありません")
                                      .arg(QFileInfo(exe).absolutePath() + QStringLiteral("/soramine_pdfdialog.so")));
    }
}

QTEST_MAIN(TestModules)
#include "tst_modules.moc"
