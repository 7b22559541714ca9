// The file layer under both state files: what it refuses to touch, how a
// save replaces a file, and that a save killed at any moment leaves each file
// wholly old or wholly new.
#include "system/apperror.h"
#include "system/fileio_p.h"
#include "formats/profilefile.h"
#include "stamp/entrylistfile.h"
#include "testutil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

using namespace TestUtil;

namespace {

// Sorted names of what lies directly in the folder, without subfolders. System is needed for FIFOs
// and links to devices to appear, and Hidden for names that start with a dot.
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
    // 2000 entries with 200 version letters each make 400000 letters, and since every entry
    // carries the version, a file put together from two saves equals neither.
    return TEntryList(2000, entry);
}

// Fills 18 keys with eight copies of the version letter, so that here too a mixture of two saves
// matches neither version.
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
    // Both versions are prepared before the loop, so that the loop spends its time saving rather
    // than building data.
    const QByteArray settings[2] = { killLoopSettings('a').Serialize(), killLoopSettings('b').Serialize() };
    const TEntryList entries[2] = { killLoopEntries('a'), killLoopEntries('b') };
    // The parent waits for this output before it starts its random delay. The flush matters
    // because stdout is a pipe here and would otherwise hold the text back in its buffer.
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    // Starting at 1 makes the first save write version b over the version a files that the parent
    // laid down.
    for (int i = 1;; ++i) {
        QString errorText;
        // A failed save ends the child with an ordinary exit, which the parent's CrashExit check
        // turns into a test failure.
        if (!WriteWholeFile(ini, settings[i % 2], errorText))
            std::_Exit(2);
        SaveEntryList(lst, entries[i % 2]);
    }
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
    void temporaryNamesAreRecognised();
};

// Runs after each test function and each data row, also after a failed one. The own executable and
// the fault hook belong to the whole process, so without this reset a hook that refuses reads
// would reach into the next test.
void TestFileIo::cleanup()
{
    SetOwnExecutable(QString());
    SetFileFaultHookForTesting(nullptr);
}

void TestFileIo::readRefuses_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");

    QTest::newRow("FIFO without a writer") << "fifo" << NotARegularFileText();
    QTest::newRow("link to /dev/zero") << "device link" << NotARegularFileText();
    // The expected text is taken from the system for the same errno, so it fits whatever wording
    // the system uses.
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
    // The kind "missing" matches no branch and leaves the path empty.
    if (kind == u"fifo")
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    else if (kind == u"device link")
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    else if (kind == u"directory")
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("soramine.lst")));

    // Starts with content so that the last check proves a refused read empties the buffer instead
    // of leaving old bytes in it.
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
    // The link and the FIFO it points to lie in the same folder, so the listing covers both.
    if (kind == u"fifo link") {
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        QVERIFY(QFile::link(fifo, path));
    }
    if (kind == u"device link")
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), path));
    if (kind == u"directory")
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("soramine.INI")));
    // Inode and device number are noted beforehand; a file renamed over /dev/null would change
    // them.
    struct stat devNull = {};
    QVERIFY(::stat("/dev/null", &devNull) == 0);
    // Taken after the setup, so an equal listing afterwards means that nothing vanished and no
    // temporary file stayed behind.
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
    // True for the two kinds whose names end in "link": the link itself must survive the refused
    // write, not just its target.
    QCOMPARE(QFileInfo(path).isSymLink(), kind.endsWith(u"link"));
}

void TestFileIo::writeThroughLinkKeepsLink()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The target gets a folder of its own, so that the listing at the end shows whether the save
    // left anything beside it.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("real")));
    const QString target = dir.filePath(QStringLiteral("real/settings.ini"));
    const QString link = dir.filePath(QStringLiteral("soramine.INI"));
    QVERIFY(WriteFileBytes(target, "old"));
    // These permissions are what the replacement has to carry over. The mask 0x7077 in the later
    // check drops Qt's User bits, which describe the current user rather than the file's owner,
    // group and others.
    QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    QVERIFY(QFile::link(target, link));

    QString errorText;
    QVERIFY2(WriteWholeFile(link, "new", errorText), qPrintable(errorText));
    // A save that renamed its new file onto the link's own path would leave a regular file here
    // and the old bytes in the target.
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
    // The running test program supplies real executable content, and its bytes are compared again
    // at the end.
    const QByteArray program = ReadFileBytes(QCoreApplication::applicationFilePath());
    QVERIFY(WriteFileBytes(exe, program));
    QVERIFY(QFile::link(exe, dir.filePath(QStringLiteral("link.lst"))));
    QVERIFY(::link(QFile::encodeName(exe).constData(), QFile::encodeName(dir.filePath("hard.lst")).constData()) == 0);
    // Only this one path is registered. The link and the hard link must be recognised as the same
    // file, which comparing names could not do.
    SetOwnExecutable(exe);

    for (const QString &name : { QStringLiteral("tool.lst"), QStringLiteral("link.lst"), QStringLiteral("hard.lst") }) {
        const QString path = dir.filePath(name);
        QCOMPARE(KindOfFile(path), TFileKind::OwnExecutable);
        TEntryList entries;
        // A refused load throws and must also leave the caller's list empty.
        QVERIFY_THROWS_EXCEPTION(TAppError, LoadEntryList(path, entries));
        QVERIFY(entries.empty());
        try {
            // Saving an empty list is the harshest case, since a save that got through would
            // destroy the program's content.
            SaveEntryList(path, TEntryList {});
            QFAIL("the executable was overwritten");
        } catch (const TAppError &e) {
            // The message is built from the path as it was passed in, not the path of the
            // registered executable, followed by the reason.
            QCOMPARE(e.message(), QStringLiteral("ファイル \"%1\" を作成できません。%2").arg(path, OwnExecutableText()));
        }
        // Called outside any try block, so it must also return without throwing. The listing after
        // the loop would show a backup or a missing name.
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
    // Refuses every read and lets the other operations through, so a rename done by reading and
    // copying the content would fail here. It stays set until cleanup().
    SetFileFaultHookForTesting([](TFileOp op, const QString &) -> std::optional<QString> {
        return op == TFileOp::Read ? std::optional<QString>(QStringLiteral("Permission denied")) : std::nullopt;
    });

    QString errorText;
    // The backup already exists with other content, so success also means that an older backup is
    // replaced.
    QVERIFY2(RenameFile(path, backup, errorText), qPrintable(errorText));
    QCOMPARE(ReadFileBytes(backup), QByteArray("items"));
    QVERIFY(!QFile::exists(path));

    // Never onto something that is not a file.
    QVERIFY(WriteFileBytes(path, "next"));
    // The backup name now becomes a link to a device, and the rename must refuse it, leaving both
    // the source and the link as they are.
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
    // Each file is compared as a whole with these two versions; the test does not look inside it.
    const QList<QByteArray> lstVersions = { EncodeEntryList(killLoopEntries('a')),
                                            EncodeEntryList(killLoopEntries('b')) };
    const QList<QByteArray> iniVersions = { killLoopSettings('a').Serialize(), killLoopSettings('b').Serialize() };
    QVERIFY(WriteFileBytes(lst, lstVersions[0]));
    QVERIFY(WriteFileBytes(ini, iniVersions[0]));

    int leftovers = 0;
    // One kill hits one random moment, so many rounds are needed to reach the different stages of
    // a save. The files carry over from round to round, and either version is a valid start.
    for (int round = 0; round < 100; ++round) {
        QProcess writer;
        // Starts this same program again; main() sees the argument and runs the writer instead of
        // the tests.
        writer.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--kill-loop-writer"), dir.path() });
        // Waits for the child's "ready", so that the time it takes to start does not eat into the
        // delay below.
        QVERIFY(writer.waitForReadyRead(10000));
        // Between 5 and 59 milliseconds, as the upper bound is excluded.
        QTest::qSleep(int(QRandomGenerator::global()->bounded(5, 60)));
        ::kill(pid_t(writer.processId()), SIGKILL);
        QVERIFY(writer.waitForFinished(10000));
        // Proves that the child was still running when the signal came and had not left through
        // its exit code 2.
        QCOMPARE(writer.exitStatus(), QProcess::CrashExit);

        // Checked before the clean-up, so the files must be whole straight after the kill and not
        // only once repaired.
        QVERIFY2(lstVersions.contains(ReadFileBytes(lst)), qPrintable(QStringLiteral("round %1: mixed list").arg(round)));
        QVERIFY2(iniVersions.contains(ReadFileBytes(ini)), qPrintable(QStringLiteral("round %1: mixed settings").arg(round)));
        // Whatever exceeds the two state files was left by an interrupted save.
        leftovers += int(filesIn(dir.path()).size()) - 2;
        RemoveLeftoverTemporaries(lst);
        RemoveLeftoverTemporaries(ini);
        QCOMPARE(filesIn(dir.path()), QStringList({ "soramine.INI", "soramine.lst" }));
    }
    // Only reported, because how often a kill lands while a temporary file exists depends on
    // timing.
    qInfo("%d of the kills left a temporary file behind", leftovers);
}

// Every name a save makes is one the clean-up at start recognises, and names
// people give their own copies are not.
void TestFileIo::temporaryNamesAreRecognised()
{
    // The fixed seed repeats the same suffixes in every run, so a failure can be reproduced.
    QRandomGenerator random(7);
    for (int i = 0; i < 20000; ++i) {
        // The suffix generator takes its random source as a parameter, which lets the test drive
        // it. The suffix comes without a leading dot, hence the one in the name below.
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
    // The accepted form is the file's name, a dot, the marker and six letters or digits. The near
    // misses above have none, five or seven of them, a hyphen among them, or a marker in different
    // spelling.
    QVERIFY(FileIoDetail::IsTemporaryNameFor(QStringLiteral("a.lst.soramine-tmp-aB3xYz"), QStringLiteral("a.lst")));
    // The same suffix after another file's name must not match, or cleaning up for one file would
    // delete the temporary of another.
    QVERIFY(!FileIoDetail::IsTemporaryNameFor(QStringLiteral("b.lst.soramine-tmp-aB3xYz"), QStringLiteral("a.lst")));
}

// Written out by hand because the program has two roles, and the writer's must be chosen before
// the test library sees the arguments. runKillLoopWriter() does not return, so the second
// application object is never created beside the first.
int main(int argc, char *argv[])
{
    if (argc == 3 && qstrcmp(argv[1], "--kill-loop-writer") == 0) {
        QCoreApplication app(argc, argv);
        runKillLoopWriter(QString::fromLocal8Bit(argv[2]));
    }
    QCoreApplication app(argc, argv);
    TestFileIo test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_fileio.moc"
