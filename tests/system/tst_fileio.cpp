// The file layer under both state files: what it refuses to touch, how a
// save replaces a file, and that a save killed at any moment leaves each file
// wholly old or wholly new.
#include "system/apperror.h"
#include "system/fileio_p.h"
#include "system/savefile.h"
#include "formats/profilefile.h"
#include "stamp/entrylistfile.h"
#include "testutil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

using namespace TestUtil;

namespace {

QStringList filesIn(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name);
}

// The two versions the kill loop alternates between. Large enough that a
// save takes a while, so the kills land inside saves.
TEntryList killLoopEntries(char version)
{
    TextEntry entry;
    entry.fields = { QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                     QString(200, QChar(version)), QStringLiteral("IPAGothic") };
    return TEntryList(2000, entry);
}

TProfileFile killLoopSettings(char version)
{
    TProfileFile profile;
    for (const char *section : { "Form", "Line1", "Line2" }) {
        for (const char *key : { "Top", "Left", "X", "Y", "LEN", "WIDTH" })
            profile.SetValue(QString::fromLatin1(section), QString::fromLatin1(key), QString(8, QChar(version)));
    }
    return profile;
}

// The child of the kill loop: saves both files over and over, alternating
// the two versions, until it is killed.
[[noreturn]] void runKillLoopWriter(const QString &dir)
{
    const QString lst = dir + QStringLiteral("/soramine.lst");
    const QString ini = dir + QStringLiteral("/soramine.INI");
    const QByteArray settings[2] = { killLoopSettings('a').Serialize(), killLoopSettings('b').Serialize() };
    const TEntryList entries[2] = { killLoopEntries('a'), killLoopEntries('b') };
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    for (int i = 1;; ++i) {
        QString errorText;
        if (!WriteWholeFile(ini, settings[i % 2], errorText))
            std::_Exit(2);
        SaveEntryList(lst, entries[i % 2]);
    }
}

// The child of the signal test: starts a save of path and, with its
// temporary file made, says so and waits for the signal.
[[noreturn]] void runSignalWriter(const QString &path)
{
    RemoveTemporaryOnSignals();
    SetFileFaultHookForTesting([](TFileOp op, const QString &) -> std::optional<QString> {
        if (op == TFileOp::WriteData) {
            std::fputs("ready\n", stdout);
            std::fflush(stdout);
            for (;;)
                ::pause();
        }
        return std::nullopt;
    });
    QString errorText;
    WriteOutputFile(path, "new", errorText);
    std::_Exit(2);
}

// The child of the leftovers test: one output saved, as a later run would.
[[noreturn]] void runOneSave(const QString &path)
{
    QString errorText;
    std::_Exit(WriteOutputFile(path, "once", errorText) ? 0 : 2);
}

} // namespace

class TestFileIo final : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void readRefuses_data();
    void readRefuses();
    void writeNeverReplaces_data();
    void writeNeverReplaces();
    void writeThroughLinkKeepsLink();
    void ownExecutableIsNeverData();
    void renameKeepsWithoutReading();
    void killedSavesLeaveWholeFiles();
    void leftoversGoAtTheNextRunsFirstSave();
    void temporaryNamesAreRecognised();
    void outputsNeverReplaceProgramFiles_data();
    void outputsNeverReplaceProgramFiles();
    void outputsNeverReplaceProgramFolders_data();
    void outputsNeverReplaceProgramFolders();
    void outputsKeepReadOnlyFiles_data();
    void outputsKeepReadOnlyFiles();
    void savesFollowOnlyTrustedSymlinks_data();
    void savesFollowOnlyTrustedSymlinks();
    void signalsRemoveTheTemporary_data();
    void signalsRemoveTheTemporary();
    void fileNamesKeepTheirBytes_data();
    void fileNamesKeepTheirBytes();
};

void TestFileIo::cleanup()
{
    SetOwnExecutable(QString());
    ForgetProgramFilesForTesting();
    SetFileFaultHookForTesting(nullptr);
}

void TestFileIo::readRefuses_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");

    QTest::newRow("FIFO without a writer") << "fifo" << NotARegularFileText();
    QTest::newRow("link to /dev/zero") << "device link" << NotARegularFileText();
    QTest::newRow("directory") << "directory" << qt_error_string(EISDIR);
    QTest::newRow("missing") << "missing" << qt_error_string(ENOENT);
}

// Nothing here may block: a FIFO read would wait for a writer for ever, and
// /dev/zero would never end.
void TestFileIo::readRefuses()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("soramine.lst"));
    if (kind == u"fifo")
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    else if (kind == u"device link")
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    else if (kind == u"directory")
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("soramine.lst")));

    QByteArray bytes("stale");
    QString errorText;
    QVERIFY(!ReadWholeFile(path, bytes, errorText));
    QCOMPARE(errorText, reason);
    QVERIFY(bytes.isEmpty());
}

void TestFileIo::writeNeverReplaces_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");

    QTest::newRow("FIFO") << "fifo" << NotARegularFileText();
    QTest::newRow("link to a FIFO") << "fifo link" << NotARegularFileText();
    QTest::newRow("link to /dev/null") << "device link" << NotARegularFileText();
    QTest::newRow("directory") << "directory" << qt_error_string(EISDIR);
}

void TestFileIo::writeNeverReplaces()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("soramine.INI"));
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    if (kind == u"fifo")
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    if (kind == u"fifo link") {
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        QVERIFY(QFile::link(fifo, path));
    }
    if (kind == u"device link")
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), path));
    if (kind == u"directory")
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("soramine.INI")));
    struct stat devNull = {};
    QVERIFY(::stat("/dev/null", &devNull) == 0);
    const QStringList before = filesIn(dir.path());

    QString errorText;
    QVERIFY(!WriteWholeFile(path, "[Form]\nTop=1\n", errorText));
    QCOMPARE(errorText, reason);

    // Everything is as it was, /dev/null included (this runs as root, where
    // a rename over it would succeed).
    struct stat after = {};
    QVERIFY(::stat("/dev/null", &after) == 0);
    QVERIFY(S_ISCHR(after.st_mode));
    QVERIFY(after.st_ino == devNull.st_ino && after.st_rdev == devNull.st_rdev);
    QCOMPARE(filesIn(dir.path()), before);
    QCOMPARE(QFileInfo(path).isSymLink(), kind.endsWith(u"link"));
}

void TestFileIo::writeThroughLinkKeepsLink()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("real")));
    const QString target = dir.filePath(QStringLiteral("real/settings.ini"));
    const QString link = dir.filePath(QStringLiteral("soramine.INI"));
    QVERIFY(WriteFileBytes(target, "old"));
    QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    QVERIFY(QFile::link(target, link));

    QString errorText;
    QVERIFY2(WriteWholeFile(link, "new", errorText), qPrintable(errorText));
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(ReadFileBytes(target), QByteArray("new"));
    // The replacement keeps the old file's permissions.
    QCOMPARE(QFile::permissions(target) & 0x7077, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    QCOMPARE(filesIn(dir.filePath(QStringLiteral("real"))), QStringList{ QStringLiteral("settings.ini") });
}

void TestFileIo::ownExecutableIsNeverData()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // An executable named like a data file, reached by its name, a link and
    // a hard link.
    const QString exe = dir.filePath(QStringLiteral("tool.lst"));
    const QByteArray program = ReadFileBytes(QCoreApplication::applicationFilePath());
    QVERIFY(WriteFileBytes(exe, program));
    QVERIFY(QFile::link(exe, dir.filePath(QStringLiteral("link.lst"))));
    QVERIFY(::link(QFile::encodeName(exe).constData(), QFile::encodeName(dir.filePath("hard.lst")).constData()) == 0);
    SetOwnExecutable(exe);

    for (const QString &name : { QStringLiteral("tool.lst"), QStringLiteral("link.lst"), QStringLiteral("hard.lst") }) {
        const QString path = dir.filePath(name);
        QCOMPARE(KindOfFile(path), TFileKind::OwnExecutable);
        TEntryList entries;
        QVERIFY_THROWS_EXCEPTION(TAppError, LoadEntryList(path, entries));
        QVERIFY(entries.empty());
        try {
            SaveEntryList(path, TEntryList {});
            QFAIL("the executable was overwritten");
        } catch (const TAppError &e) {
            QCOMPARE(e.message(), QStringLiteral("ファイル \"%1\" を作成できません。%2").arg(path, OwnExecutableText()));
        }
        KeepBackupOf(path); // never moves the program away
    }
    QCOMPARE(ReadFileBytes(exe), program);
    QCOMPARE(filesIn(dir.path()), QStringList({ "hard.lst", "link.lst", "tool.lst" }));
}

void TestFileIo::renameKeepsWithoutReading()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("soramine.lst"));
    const QString backup = path + QStringLiteral(".bak");
    QVERIFY(WriteFileBytes(path, "items"));
    QVERIFY(WriteFileBytes(backup, "older"));
    SetFileFaultHookForTesting([](TFileOp op, const QString &) -> std::optional<QString> {
        return op == TFileOp::Read ? std::optional<QString>(QStringLiteral("Permission denied")) : std::nullopt;
    });

    QString errorText;
    QVERIFY2(RenameFile(path, backup, errorText), qPrintable(errorText));
    QCOMPARE(ReadFileBytes(backup), QByteArray("items"));
    QVERIFY(!QFile::exists(path));

    // Never onto something that is not a file.
    QVERIFY(WriteFileBytes(path, "next"));
    QVERIFY(QFile::remove(backup));
    QVERIFY(QFile::link(QStringLiteral("/dev/null"), backup));
    QVERIFY(!RenameFile(path, backup, errorText));
    QCOMPARE(errorText, NotARegularFileText());
    QCOMPARE(ReadFileBytes(path), QByteArray("next"));
    QVERIFY(QFileInfo(backup).isSymLink());
}

// A kill -9 at any moment of a save leaves each file either wholly the old
// version or wholly the new one, and the next start clears what it left.
void TestFileIo::killedSavesLeaveWholeFiles()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString lst = dir.filePath(QStringLiteral("soramine.lst"));
    const QString ini = dir.filePath(QStringLiteral("soramine.INI"));
    const QList<QByteArray> lstVersions = { EncodeEntryList(killLoopEntries('a')),
                                            EncodeEntryList(killLoopEntries('b')) };
    const QList<QByteArray> iniVersions = { killLoopSettings('a').Serialize(), killLoopSettings('b').Serialize() };
    QVERIFY(WriteFileBytes(lst, lstVersions[0]));
    QVERIFY(WriteFileBytes(ini, iniVersions[0]));

    int leftovers = 0;
    for (int round = 0; round < 100; ++round) {
        QProcess writer;
        writer.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--kill-loop-writer"), dir.path() });
        QVERIFY(writer.waitForReadyRead(10000));
        QTest::qSleep(int(QRandomGenerator::global()->bounded(5, 60)));
        ::kill(pid_t(writer.processId()), SIGKILL);
        QVERIFY(writer.waitForFinished(10000));
        QCOMPARE(writer.exitStatus(), QProcess::CrashExit);

        QVERIFY2(lstVersions.contains(ReadFileBytes(lst)), qPrintable(QStringLiteral("round %1: mixed list").arg(round)));
        QVERIFY2(iniVersions.contains(ReadFileBytes(ini)), qPrintable(QStringLiteral("round %1: mixed settings").arg(round)));
        leftovers += int(filesIn(dir.path()).size()) - 2;
        RemoveLeftoverTemporaries(lst);
        RemoveLeftoverTemporaries(ini);
        QCOMPARE(filesIn(dir.path()), QStringList({ "soramine.INI", "soramine.lst" }));
    }
    qInfo("%d of the kills left a temporary file behind", leftovers);
}

// What a save killed part-way (kill -9: no handler runs) left goes at the
// first save of a later run into that folder, and only that: the file of a
// save still writing stays, as do a link, another user's file and names
// not of exactly that shape.
void TestFileIo::leftoversGoAtTheNextRunsFirstSave()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString out = dir.filePath(QStringLiteral("stamp.pdf"));
    QVERIFY(WriteFileBytes(out, "old"));
    QProcess writing;
    writing.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--signal-writer"), out });
    QVERIFY(writing.waitForReadyRead(10000));
    const auto endWriter = qScopeGuard([&writing] {
        writing.kill();
        writing.waitForFinished(10000);
    });
    const QStringList live = filesIn(dir.path()).filter(QStringLiteral("stamp.pdf.soramine-tmp-"));
    QCOMPARE(live.size(), 1);

    const QString stale = QStringLiteral("big.pdf.soramine-tmp-aB3xYz");
    QVERIFY(WriteFileBytes(dir.filePath(stale), QByteArray(1 << 20, 'x')));
    QStringList kept = { QStringLiteral("big.pdf.soramine-tmp-aB3xY"), QStringLiteral("big.pdf.backup") };
    for (const QString &name : std::as_const(kept))
        QVERIFY(WriteFileBytes(dir.filePath(name), "user's"));
    QVERIFY(QFile::link(out, dir.filePath(QStringLiteral("link.pdf.soramine-tmp-aB3xYz"))));
    kept << QStringLiteral("link.pdf.soramine-tmp-aB3xYz");
    const QString foreign = dir.filePath(QStringLiteral("theirs.pdf.soramine-tmp-aB3xYz"));
    QVERIFY(WriteFileBytes(foreign, "theirs"));
    if (::chown(QFile::encodeName(foreign).constData(), kOtherUser, kOtherUser) == 0)
        kept << QStringLiteral("theirs.pdf.soramine-tmp-aB3xYz");
    else
        QVERIFY(QFile::remove(foreign)); // only root can give a file away

    // The window's start-up clean-up spares the live one too.
    RemoveLeftoverTemporaries(out);
    QCOMPARE(filesIn(dir.path()).filter(QStringLiteral("stamp.pdf.soramine-tmp-")), live);

    const auto saveOnce = [&dir] {
        QProcess later;
        later.start(QCoreApplication::applicationFilePath(),
                    { QStringLiteral("--one-save"), dir.filePath(QStringLiteral("other.pdf")) });
        return later.waitForFinished(10000) && later.exitStatus() == QProcess::NormalExit && later.exitCode() == 0;
    };
    QVERIFY(saveOnce());
    QStringList expected = kept + live + QStringList{ QStringLiteral("other.pdf"), QStringLiteral("stamp.pdf") };
    expected.sort();
    QCOMPARE(filesIn(dir.path()), expected);
    QCOMPARE(ReadFileBytes(dir.filePath(QStringLiteral("other.pdf"))), QByteArray("once"));

    // Killed, the writer leaves its file, which the next run removes.
    writing.kill();
    QVERIFY(writing.waitForFinished(10000));
    QCOMPARE(filesIn(dir.path()), expected);
    QVERIFY(saveOnce());
    expected.removeOne(live.constFirst());
    QCOMPARE(filesIn(dir.path()), expected);
    QCOMPARE(ReadFileBytes(out), QByteArray("old"));
}

// Every name a save makes is one the clean-up at start recognises, and names
// people give their own copies are not.
void TestFileIo::temporaryNamesAreRecognised()
{
    QRandomGenerator random(7);
    for (int i = 0; i < 20000; ++i) {
        const QString suffix = FileIoDetail::TemporarySuffix([&](int n) { return int(random.bounded(n)); });
        QVERIFY2(FileIoDetail::IsTemporaryNameFor(QStringLiteral("a.lst.") + suffix, QStringLiteral("a.lst")),
                 qPrintable(suffix));
    }
    // Names people give their own copies, the shape saves used to have among
    // them, and near misses of the marker.
    for (const char *own : { "backup", "Backup", "202401", "copy12", "OLDONE", "Copy01", "aB3xYz",
                             "soramine-tmp-", "soramine-tmp-aB3xY", "soramine-tmp-aB3xYz1", "soramine-tmp-aB3-Yz",
                             "Soramine-tmp-aB3xYz", "soramine_tmp_aB3xYz" })
        QVERIFY2(!FileIoDetail::IsTemporaryNameFor(QStringLiteral("a.lst.") + QLatin1String(own), QStringLiteral("a.lst")), own);
    QVERIFY(FileIoDetail::IsTemporaryNameFor(QStringLiteral("a.lst.soramine-tmp-aB3xYz"), QStringLiteral("a.lst")));
    QVERIFY(!FileIoDetail::IsTemporaryNameFor(QStringLiteral("b.lst.soramine-tmp-aB3xYz"), QStringLiteral("a.lst")));
}

void TestFileIo::outputsNeverReplaceProgramFiles_data()
{
    QTest::addColumn<QString>("own"); // registered, relative to the folder
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QString>("output"); // what the output is told

    QTest::newRow("the file itself") << "soramine.lst" << true << "soramine.lst";
    QTest::newRow("its folder spelled otherwise") << "soramine.lst" << true << "sub/../soramine.lst";
    QTest::newRow("its folder through a link") << "soramine.lst" << true << "folder-link/soramine.lst";
    QTest::newRow("a symlink to it") << "soramine.INI" << true << "sub/link.png";
    QTest::newRow("a hard link to it") << "soramine.INI" << true << "sub/hard.pdf";
    QTest::newRow("not made yet") << "soramine.INI" << false << "soramine.INI";
    QTest::newRow("not made yet, folder through a link") << "soramine.INI" << false << "folder-link/soramine.INI";
    QTest::newRow("the module") << "soramine_files.so" << true << "sub/../soramine_files.so";
}

// No output replaces or creates a file of the program, whatever name
// reaches it; the window's own saves still write it.
void TestFileIo::outputsNeverReplaceProgramFiles()
{
    QFETCH(QString, own);
    QFETCH(bool, exists);
    QFETCH(QString, output);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    QVERIFY(QFile::link(dir.path(), dir.filePath(QStringLiteral("folder-link"))));
    const QString ownPath = dir.filePath(own);
    if (exists) {
        QVERIFY(WriteFileBytes(ownPath, "program's"));
        QVERIFY(QFile::link(ownPath, dir.filePath(QStringLiteral("sub/link.png"))));
        QVERIFY(::link(QFile::encodeName(ownPath).constData(),
                       QFile::encodeName(dir.filePath(QStringLiteral("sub/hard.pdf"))).constData()) == 0);
    }
    ProtectProgramFile(ownPath);
    const QStringList before = filesIn(dir.path());
    const QString path = dir.filePath(output);

    QString errorText;
    QVERIFY(!WriteOutputFile(path, "output", errorText));
    QCOMPARE(errorText, ProgramFileText(ownPath));
    try {
        SaveFileOrThrow(path, "output");
        QFAIL("an output replaced a program file");
    } catch (const TAppError &e) {
        QCOMPARE(e.message(), path + QStringLiteral(" に書き込めません (") + ProgramFileText(ownPath) + u')');
    }
    QCOMPARE(filesIn(dir.path()), before);
    QCOMPARE(ReadFileBytes(ownPath), exists ? QByteArray("program's") : QByteArray("<unreadable>"));

    QVERIFY2(WriteWholeFile(ownPath, "window's", errorText), qPrintable(errorText));
    QCOMPARE(ReadFileBytes(ownPath), QByteArray("window's"));
    // Another file beside them is no program file.
    QVERIFY2(WriteOutputFile(dir.filePath(QStringLiteral("stamp.png")), "output", errorText), qPrintable(errorText));
}

void TestFileIo::outputsNeverReplaceProgramFolders_data()
{
    QTest::addColumn<bool>("exists"); // the folder, with 受付.json in it
    QTest::addColumn<QString>("output"); // what the output is told
    QTest::addColumn<QString>("named"); // the program file the refusal names

    QTest::newRow("a file in it") << true << "soramine.stamps/受付.json" << "soramine.stamps/受付.json";
    QTest::newRow("a new file in it") << true << "soramine.stamps/new.pdf" << "soramine.stamps/new.pdf";
    QTest::newRow("through a link to it") << true << "stamps-link/受付.json" << "soramine.stamps/受付.json";
    QTest::newRow("its parent spelled otherwise") << true << "sub/../soramine.stamps/受付.json"
                                                 << "soramine.stamps/受付.json";
    QTest::newRow("a symlink to a file in it") << true << "sub/link.pdf" << "soramine.stamps/受付.json";
    QTest::newRow("a hard link to a file in it") << true << "sub/hard.pdf" << "soramine.stamps/受付.json";
    QTest::newRow("the folder not made yet") << false << "soramine.stamps" << "soramine.stamps";
}

// No output replaces or creates a file in a folder of the program's own (the
// named stamps), or the folder itself; the program's own saves still do.
void TestFileIo::outputsNeverReplaceProgramFolders()
{
    QFETCH(bool, exists);
    QFETCH(QString, output);
    QFETCH(QString, named);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    const QString folder = dir.filePath(QStringLiteral("soramine.stamps"));
    const QString stamp = folder + QStringLiteral("/受付.json");
    if (exists) {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("soramine.stamps")));
        QVERIFY(WriteFileBytes(stamp, "stamp's"));
        QVERIFY(QFile::link(folder, dir.filePath(QStringLiteral("stamps-link"))));
        QVERIFY(QFile::link(stamp, dir.filePath(QStringLiteral("sub/link.pdf"))));
        QVERIFY(::link(QFile::encodeName(stamp).constData(),
                       QFile::encodeName(dir.filePath(QStringLiteral("sub/hard.pdf"))).constData()) == 0);
    }
    ProtectProgramFolder(folder);
    const QStringList before = filesIn(dir.path()) + filesIn(folder) + filesIn(dir.filePath(QStringLiteral("sub")));

    QString errorText;
    QVERIFY(!WriteOutputFile(dir.filePath(output), "output", errorText));
    QCOMPARE(errorText, ProgramFileText(dir.filePath(named)));
    QCOMPARE(filesIn(dir.path()) + filesIn(folder) + filesIn(dir.filePath(QStringLiteral("sub"))), before);
    QCOMPARE(QFileInfo(folder).isDir(), exists);
    if (exists) {
        QCOMPARE(ReadFileBytes(stamp), QByteArray("stamp's"));
        QVERIFY2(WriteWholeFile(stamp, "saved", errorText), qPrintable(errorText));
        QCOMPARE(ReadFileBytes(stamp), QByteArray("saved"));
    }
    // A file beside the folder is no program file.
    QVERIFY2(WriteOutputFile(dir.filePath(QStringLiteral("受付.json")), "output", errorText), qPrintable(errorText));
}

void TestFileIo::outputsKeepReadOnlyFiles_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("replaced");

    QTest::newRow("0444") << 0444 << false;
    QTest::newRow("0555") << 0555 << false;
    QTest::newRow("0400") << 0400 << false;
    QTest::newRow("0644") << 0644 << true;
    QTest::newRow("0200") << 0200 << true;
}

// As cp would, also for root, whom the system lets write anything.
void TestFileIo::outputsKeepReadOnlyFiles()
{
    QFETCH(int, mode);
    QFETCH(bool, replaced);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("stamp.pdf"));
    QVERIFY(WriteFileBytes(path, "kept"));
    QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0);

    QString errorText;
    QCOMPARE(WriteOutputFile(path, "new", errorText), replaced);
    if (!replaced)
        QCOMPARE(errorText, ReadOnlyFileText());
    QCOMPARE(ReadFileBytes(path), replaced ? QByteArray("new") : QByteArray("kept"));
    QCOMPARE(filesIn(dir.path()), QStringList{ QStringLiteral("stamp.pdf") });
}

void TestFileIo::savesFollowOnlyTrustedSymlinks_data()
{
    QTest::addColumn<bool>("sticky");
    QTest::addColumn<bool>("foreignLink");
    QTest::addColumn<bool>("folderOfLinkOwner");
    QTest::addColumn<bool>("followed");

    QTest::newRow("another user's link in a shared folder") << true << true << false << false;
    QTest::newRow("own link in a shared folder") << true << false << false << true;
    QTest::newRow("the folder owner's link") << true << true << true << true;
    QTest::newRow("another user's link, folder not sticky") << false << true << false << true;
}

// The kernel's protected symlinks, also where the kernel does not apply
// them (root, or the rule switched off): a link another user planted in a
// folder such as /tmp never has a save replace its target.
void TestFileIo::savesFollowOnlyTrustedSymlinks()
{
    QFETCH(bool, sticky);
    QFETCH(bool, foreignLink);
    QFETCH(bool, folderOfLinkOwner);
    QFETCH(bool, followed);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString shared = dir.filePath(QStringLiteral("tmp"));
    const QString victim = dir.filePath(QStringLiteral("victim.INI"));
    const QString link = shared + QStringLiteral("/stamp.pdf");
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("tmp")));
    QVERIFY(WriteFileBytes(victim, "victim's"));
    if (!PlantForeignSymlink(shared, link, victim))
        QSKIP("only root can give a link to another user");
    if (!sticky)
        QVERIFY(::chmod(QFile::encodeName(shared).constData(), 0777) == 0);
    if (!foreignLink)
        QVERIFY(::lchown(QFile::encodeName(link).constData(), ::geteuid(), ::getegid()) == 0);
    if (folderOfLinkOwner)
        QVERIFY(::chown(QFile::encodeName(shared).constData(), kOtherUser, kOtherUser) == 0);

    for (const auto &save : { &WriteWholeFile, &WriteOutputFile }) {
        QString errorText;
        QCOMPARE(save(link, "replaced", errorText), followed);
        if (!followed)
            QCOMPARE(errorText, ForeignSymlinkText());
        QCOMPARE(ReadFileBytes(victim), followed ? QByteArray("replaced") : QByteArray("victim's"));
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(filesIn(shared), QStringList{ QStringLiteral("stamp.pdf") });
    }
}

void TestFileIo::signalsRemoveTheTemporary_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("Ctrl+C") << int(SIGINT);
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

// A signal while a save has its temporary file open: the process ends as
// the signal asks, the old file whole and no temporary left, which nothing
// would remove later.
void TestFileIo::signalsRemoveTheTemporary()
{
    QFETCH(int, signal);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString out = dir.filePath(QStringLiteral("stamp.pdf"));
    QVERIFY(WriteFileBytes(out, "old"));

    QProcess writer;
    writer.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--signal-writer"), out });
    QVERIFY(writer.waitForReadyRead(10000));
    QCOMPARE(filesIn(dir.path()).size(), 2); // the output and the save's temporary file
    QVERIFY(::kill(pid_t(writer.processId()), signal) == 0);
    QVERIFY(writer.waitForFinished(10000));
    QCOMPARE(writer.exitStatus(), QProcess::CrashExit);
    QCOMPARE(filesIn(dir.path()), QStringList{ QStringLiteral("stamp.pdf") });
    QCOMPARE(ReadFileBytes(out), QByteArray("old"));
}

void TestFileIo::fileNamesKeepTheirBytes_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("text"); // as read; empty: as QFile reads it

    QTest::newRow("ASCII") << QByteArray("stamp.pdf") << QString();
    QTest::newRow("UTF-8") << QByteArray("\xe5\x8d\xb0.pdf") << QString();
    QTest::newRow("four bytes") << QByteArray("\xf0\xa0\x80\x8b.pdf") << QString();
    QTest::newRow("Shift_JIS") << QByteArray("\x82\xa0.pdf") << Units({ 0xDC82, 0xDCA0, u'.', u'p', u'd', u'f' });
    QTest::newRow("stray continuation") << QByteArray("a\x80") << Units({ u'a', 0xDC80 });
    QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << Units({ 0xDCC0, 0xDCAF });
    QTest::newRow("an escape's own UTF-8") << QByteArray("\xed\xb2\x80") << Units({ 0xDCED, 0xDCB2, 0xDC80 });
    QTest::newRow("cut short") << QByteArray("\xe5\x8d") << Units({ 0xDCE5, 0xDC8D });
    QTest::newRow("past U+10FFFF") << QByteArray("\xf5\x80\x80\x80") << Units({ 0xDCF5, 0xDC80, 0xDC80, 0xDC80 });
    QTest::newRow("valid after stray") << QByteArray("\xff\xe5\x8d\xb0") << (Units({ 0xDCFF }) + QStringLiteral("印"));
}

// A name that is not UTF-8 reaches its file, to read it and to write it.
void TestFileIo::fileNamesKeepTheirBytes()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, text);

    const QString decoded = DecodeFileName(name);
    QCOMPARE(decoded, text.isEmpty() ? QFile::decodeName(name) : text);
    QCOMPARE(EncodeFileName(decoded), name);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.path() + u'/' + decoded;
    const QByteArray bytePath = QFile::encodeName(dir.path()) + '/' + name;
    // QTemporaryDir cannot name such a file to remove it.
    const auto remove = qScopeGuard([&bytePath] { ::unlink(bytePath.constData()); });
    QString errorText;
    QVERIFY2(WriteOutputFile(path, "bytes", errorText), qPrintable(errorText));
    QCOMPARE(ReadFileAtBytes(bytePath), QByteArray("bytes"));
    QByteArray read;
    QVERIFY2(ReadWholeFile(path, read, errorText), qPrintable(errorText));
    QCOMPARE(read, QByteArray("bytes"));
    QCOMPARE(KindOfFile(path), TFileKind::Regular);
}

int main(int argc, char *argv[])
{
    if (argc == 3 && qstrcmp(argv[1], "--kill-loop-writer") == 0) {
        QCoreApplication app(argc, argv);
        runKillLoopWriter(QString::fromLocal8Bit(argv[2]));
    }
    if (argc == 3 && qstrcmp(argv[1], "--signal-writer") == 0)
        runSignalWriter(QString::fromLocal8Bit(argv[2]));
    if (argc == 3 && qstrcmp(argv[1], "--one-save") == 0)
        runOneSave(QString::fromLocal8Bit(argv[2]));
    QCoreApplication app(argc, argv);
    TestFileIo test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_fileio.moc"
