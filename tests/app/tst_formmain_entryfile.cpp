// The entry list file and its saving: read back at the next start, kept when it
// cannot be read, and whole whatever step of a save fails.

#include "formmaintest.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <utility>
#include <cerrno>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace TestUtil;

class TestFormMainEntryFile final : public TFormMainTest
{
    Q_OBJECT

private slots:
    void entriesComeBackAtNextStart();
    void unreadableEntryFile_data();
    void unreadableEntryFile();
    void entryFileStillLockedAtClose();
    void utf8EntryFileIsReadAndKept();
    void nonRegularFiles_data();
    void nonRegularFiles();
    void saveFaults_data();
    void saveFaults();
    void fullDiskKeepsBothFiles();
    void leftoverTemporariesRemovedAtStart();
    void entryFileSaveFailureKeepsEntries();
};

void TestFormMainEntryFile::entriesComeBackAtNextStart()
{
    startForm();
    click("ButtonAdd");
    replaceText(QStringLiteral("営業部"));
    choose("ComboBoxFont", control<TComboBox>("ComboBoxFont")->IndexOf(QStringLiteral("IPAMincho")));
    typeNumber("SE_T_X", 12);
    typeNumber("SE_T_Y", 40);
    typeNumber("SE_T_SIZE", 24);
    click("ButtonAdd");
    replaceText(QStringLiteral("$yyyy.mm.dd"));
    choose("ComboBoxFont", control<TComboBox>("ComboBoxFont")->IndexOf(QStringLiteral("IPAGothic")));
    typeNumber("SE_T_X", 30);
    typeNumber("SE_T_Y", 110);
    typeNumber("SE_T_SIZE", 20);
    const QImage shown = picture().copy();
    QVERIFY(m_form->close());

    const Entries saved{ { "12", "40", "24", QStringLiteral("営業部"), "IPAMincho" },
                         { "30", "110", "20", "$yyyy.mm.dd", "IPAGothic" } };
    QCOMPARE(ReadFileBytes(lstPath()), entryFileBytes(saved));

    startForm();

    QVERIFY(m_errors.isEmpty());
    QCOMPARE(entries(), saved);
    QCOMPARE(labels(), QStringList({ QStringLiteral("営業部"), "$yyyy.mm.dd" }));
    QCOMPARE(control<QComboBox>("ComboBox1")->currentIndex(), 0);
    QCOMPARE(shownValues(), saved.at(0));
    QVERIFY(m_form->SyncEnabled);
    QCOMPARE(picture(), shown);
}

void TestFormMainEntryFile::unreadableEntryFile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("readFails");
    QTest::addColumn<QString>("error"); // "<path>" stands for the file's path

    const QString encodingError = QStringLiteral(
        "Unicode 文字のマッピングがターゲットのマルチバイト コード ページに存在しません.");
    QTest::newRow("cannot be opened") << entryFileBytes({ { "1", "2", "3", "A", "" }, { "4", "5", "6", "B", "" } })
                                      << true << QStringLiteral("ファイル <path> は開けません。 Permission denied ");
    QTest::newRow("one byte, not UTF-8") << QByteArray("\xFF", 1) << false << encodingError;
    QTest::newRow("mark and one byte") << QByteArray("\xFF\xFE\x41", 3) << false << encodingError;
}

void TestFormMainEntryFile::unreadableEntryFile()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, readFails);
    QFETCH(QString, error);

    // Rule values equal to the spin edits' initial 0 fire nothing, so any
    // drawing at all would come from the create sequence's last step.
    QVERIFY(WriteFileBytes(iniPath(), settingsBytes(0, 0, { 0, 0, 0, 0, 0, 0, 0, 0 })));
    QVERIFY(WriteFileBytes(lstPath(), bytes));
    if (readFails)
        m_faults[{ TFileOp::Read, lstPath() }] = QStringLiteral("Permission denied");
    newForm();
    auto *pages = control<QTabWidget>("PageControl1");
    pages->setCurrentWidget(control<QWidget>("TabSheetOther"));
    scribble();

    m_form->FormCreate();

    QCOMPARE(m_errors, QStringList{ error.replace(QStringLiteral("<path>"), lstPath()) });
    QCOMPARE(labels(), QStringList());
    QCOMPARE(entries(), Entries());
    QCOMPARE(pages->currentWidget(), control<QWidget>("TabSheetOther"));
    QVERIFY2(untouchedSinceScribble(), "the final redraw must be skipped");
    // The steps before the failure have run.
    QCOMPARE(m_form->windowTitle(), QStringLiteral("ソラミネ(yamada)[PC-0123]"));

    // The window works on.
    m_faults.clear();
    m_errors.clear();
    click("ButtonAdd");
    stepUp("SE_T_X");
    QVERIFY(redrawnSinceScribble());
    QCOMPARE(entries(), Entries({ { "1", "0", "0", QStringLiteral("文字列1"), "" } }));

    // The first save keeps what the unread file held.
    QVERIFY(m_form->close());
    QVERIFY(m_errors.isEmpty());
    QCOMPARE(ReadFileBytes(lstPath() + QStringLiteral(".bak")), bytes);
    QCOMPARE(ReadFileBytes(lstPath()), entryFileBytes({ { "1", "0", "0", QStringLiteral("文字列1"), "" } }));
}

void TestFormMainEntryFile::entryFileStillLockedAtClose()
{
    const QByteArray bytes = entryFileBytes({ { "1", "2", "3", "A", "" } });
    QVERIFY(WriteFileBytes(lstPath(), bytes));
    m_faults[{ TFileOp::Read, lstPath() }] = QStringLiteral("Permission denied");
    startForm();
    QCOMPARE(m_errors.size(), 1);
    m_errors.clear();
    click("ButtonAdd");

    // The backup is a rename, which needs no read: when even that fails, the
    // create error names the backup, the file stays, and the window stays.
    m_faults[{ TFileOp::Rename, lstPath() + QStringLiteral(".bak") }] = QStringLiteral("Read-only file system");
    QVERIFY(!m_form->close());
    QCOMPARE(m_errors, QStringList{ QStringLiteral("ファイル \"%1.bak\" を作成できません。Read-only file system.")
                                        .arg(lstPath()) });
    QCOMPARE(ReadFileBytes(lstPath()), bytes);
    QVERIFY(!QFile::exists(lstPath() + QStringLiteral(".bak")));
    QCOMPARE(entries().size(), 1);

    // Still unreadable, but the folder is writable: the file is kept by its name.
    m_faults.erase({ TFileOp::Rename, lstPath() + QStringLiteral(".bak") });
    m_errors.clear();
    QVERIFY(m_form->close());
    QVERIFY(m_errors.isEmpty());
    QCOMPARE(ReadFileBytes(lstPath() + QStringLiteral(".bak")), bytes);
    QCOMPARE(ReadFileBytes(lstPath()), entryFileBytes({ { "", "", "", QStringLiteral("文字列1"), "" } }));
}

void TestFormMainEntryFile::utf8EntryFileIsReadAndKept()
{
    const QByteArray utf8 = QStringLiteral("12\t40\t24\t営業部\tIPAMincho\n").toUtf8();
    QVERIFY(WriteFileBytes(lstPath(), utf8));
    startForm();
    QVERIFY(m_errors.isEmpty());
    const Entries loaded{ { "12", "40", "24", QStringLiteral("営業部"), "IPAMincho" } };
    QCOMPARE(entries(), loaded);
    QCOMPARE(labels(), QStringList{ QStringLiteral("営業部") });

    // A first save that fails puts the original back where it was.
    m_faults[{ TFileOp::WriteData, lstPath() }] = QStringLiteral("No space left on device");
    QVERIFY(!m_form->close());
    QCOMPARE(m_errors.size(), 1);
    QCOMPARE(ReadFileBytes(lstPath()), utf8);
    QVERIFY(!QFile::exists(lstPath() + QStringLiteral(".bak")));
    m_faults.clear();
    m_errors.clear();

    // The first save writes the program's own layout and keeps the original.
    QVERIFY(m_form->close());
    QCOMPARE(ReadFileBytes(lstPath()), entryFileBytes(loaded));
    QCOMPARE(ReadFileBytes(lstPath() + QStringLiteral(".bak")), utf8);

    // A list the program wrote needs no backup: the kept original stays.
    startForm();
    QCOMPARE(entries(), loaded);
    QVERIFY(m_form->close());
    QCOMPARE(ReadFileBytes(lstPath() + QStringLiteral(".bak")), utf8);
}

void TestFormMainEntryFile::nonRegularFiles_data()
{
    QTest::addColumn<QString>("which"); // "lst" or "INI"
    QTest::addColumn<QString>("kind");  // "fifo" or "device link"

    QTest::newRow("FIFO as the entry list") << "lst" << "fifo";
    QTest::newRow("FIFO as the settings file") << "INI" << "fifo";
    QTest::newRow("entry list links to /dev/null") << "lst" << "device link";
    QTest::newRow("settings file links to /dev/null") << "INI" << "device link";
}

void TestFormMainEntryFile::nonRegularFiles()
{
    QFETCH(QString, which);
    QFETCH(QString, kind);

    const QString path = which == u"lst" ? lstPath() : iniPath();
    if (kind == u"fifo")
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    else
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), path));
    struct stat before = {};
    QVERIFY(::stat("/dev/null", &before) == 0);

    // Nothing blocks: the list is an unreadable file, the settings missing.
    startForm();
    if (which == u"lst") {
        QCOMPARE(m_errors, QStringList{ QStringLiteral("ファイル %1 は開けません。 Not a regular file ").arg(path) });
    } else {
        QVERIFY(m_errors.isEmpty());
        QCOMPARE(control<TSpinEdit>("SE_1_Y")->Value(), 130);
    }
    m_errors.clear();
    click("ButtonAdd");

    // The close fails with the file's write error and the window stays.
    QVERIFY(!m_form->close());
    const QString expected = which == u"lst"
        ? QStringLiteral("ファイル \"%1\" を作成できません。Not a regular file.").arg(path)
        : path + QStringLiteral(" に書き込めません。Not a regular file.");
    QCOMPARE(m_errors, QStringList{ expected });
    QCOMPARE(entries().size(), 1);
    struct stat after = {};
    QVERIFY(::stat("/dev/null", &after) == 0);
    QVERIFY(S_ISCHR(after.st_mode));
    QVERIFY(after.st_ino == before.st_ino);
    QVERIFY(!QFileInfo(path).isFile());
    QVERIFY(!QFile::exists(path + QStringLiteral(".bak")));

    // Once the thing is gone the close goes through.
    QVERIFY(QFile::remove(path));
    m_errors.clear();
    QVERIFY(m_form->close());
    QVERIFY(m_errors.isEmpty());
    QVERIFY(QFileInfo(path).isFile());
}

void TestFormMainEntryFile::saveFaults_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<int>("op");

    const std::pair<const char *, TFileOp> steps[] = {
        { "before writing", TFileOp::Write }, { "writing", TFileOp::WriteData },
        { "syncing", TFileOp::Sync },         { "renaming", TFileOp::Rename },
    };
    for (const char *which : { "INI", "lst" }) {
        for (const auto &[step, op] : steps)
            QTest::addRow("%s: %s fails", which, step) << QString::fromLatin1(which) << int(op);
    }
}

// Whatever step of a save fails, the file stays wholly as it was, nothing
// temporary is left beside it, and the error names the file and the reason.
void TestFormMainEntryFile::saveFaults()
{
    QFETCH(QString, which);
    QFETCH(int, op);

    const QByteArray oldIni = settingsBytes(5, 6, { 1, 2, 3, 4, 5, 6, 7, 8 });
    const QByteArray oldLst = entryFileBytes({ { "1", "2", "3", "A", "" } });
    QVERIFY(WriteFileBytes(iniPath(), oldIni));
    QVERIFY(WriteFileBytes(lstPath(), oldLst));
    startForm();
    click("ButtonAdd");
    typeNumber("SE_1_X", 99);
    const QString path = which == u"lst" ? lstPath() : iniPath();
    m_faults[{ TFileOp(op), path }] = QStringLiteral("No space left on device");

    QVERIFY(!m_form->close());

    const QString expected = which == u"lst"
        ? QStringLiteral("ファイル \"%1\" を作成できません。No space left on device.").arg(path)
        : path + QStringLiteral(" に書き込めません。No space left on device.");
    QCOMPARE(m_errors, QStringList{ expected });
    QCOMPARE(ReadFileBytes(path), which == u"lst" ? oldLst : oldIni);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden),
             QStringList({ QStringLiteral("soramine.INI"), QStringLiteral("soramine.lst") }));
    QVERIFY(m_form->EntryList);
    QCOMPARE(entries().size(), 2);
}

void TestFormMainEntryFile::fullDiskKeepsBothFiles()
{
    // A real full file system: a small tmpfs holds the window's folder.
    QTemporaryDir mountPoint;
    QVERIFY(mountPoint.isValid());
    const QByteArray where = QFile::encodeName(mountPoint.path());
    if (::mount("tmpfs", where.constData(), "tmpfs", 0, "size=256k") != 0)
        QSKIP("cannot mount a tmpfs here (needs root and mount rights); the full-disk case is not run");
    const auto unmount = qScopeGuard([&] { ::umount2(where.constData(), MNT_DETACH); });

    m_exeName = mountPoint.filePath(QStringLiteral("soramine"));
    const QByteArray oldIni = settingsBytes(5, 6, { 1, 2, 3, 4, 5, 6, 7, 8 });
    const QByteArray oldLst = entryFileBytes({ { "1", "2", "3", "A", "" } });
    QVERIFY(WriteFileBytes(iniPath(), oldIni));
    QVERIFY(WriteFileBytes(lstPath(), oldLst));
    startForm();
    for (int i = 0; i < 200; ++i)
        click("ButtonAdd"); // a list of several pages
    typeNumber("SE_1_X", 99);

    // Fill the disk one page at a time, then give back a single page: enough
    // for the settings file, too little for the list.
    int pages = 0;
    for (;; ++pages) {
        QFile filler(mountPoint.filePath(QStringLiteral("filler%1").arg(pages)));
        if (!filler.open(QIODevice::WriteOnly) || filler.write(QByteArray(4096, 'x')) != 4096 || !filler.flush()) {
            filler.remove();
            break;
        }
    }
    QVERIFY(pages > 0);
    QVERIFY(QFile::remove(mountPoint.filePath(QStringLiteral("filler0"))));

    QVERIFY(!m_form->close());
    QCOMPARE(m_errors, QStringList{ QStringLiteral("ファイル \"%1\" を作成できません。%2.")
                                        .arg(lstPath(), qt_error_string(ENOSPC)) });
    QCOMPARE(ReadFileBytes(lstPath()), oldLst);
    QCOMPARE(ReadFileBytes(iniPath()), settingsBytes(5, 6, { 99, 2, 3, 4, 5, 6, 7, 8 }));
    QVERIFY(QDir(mountPoint.path()).entryList({ QStringLiteral("soramine.*") }, QDir::Files).size() == 2);

    // The window stays; it is released before the file system goes away.
    QVERIFY(m_form->EntryList);
    m_form.reset();
}

void TestFormMainEntryFile::leftoverTemporariesRemovedAtStart()
{
    const QStringList leftovers{ QStringLiteral("soramine.INI.soramine-tmp-aB3xYz"),
                                 QStringLiteral("soramine.lst.soramine-tmp-Q1w2E3"),
                                 QStringLiteral("soramine.lst.soramine-tmp-abcdef") };
    // The user's own copies, among them names of the shape saves once had.
    const QStringList kept{ QStringLiteral("soramine.lst.bak"),    QStringLiteral("soramine.INI.1234567"),
                            QStringLiteral("other.INI.aB3xYz"),    QStringLiteral("soramine.lst.ab-def"),
                            QStringLiteral("soramine.lst.backup"), QStringLiteral("soramine.INI.202401"),
                            QStringLiteral("soramine.INI.Backup"), QStringLiteral("soramine.lst.v2copy"),
                            QStringLiteral("soramine.lst.Copy01"), QStringLiteral("soramine.INI.aB3xYz"),
                            QStringLiteral("other.lst.soramine-tmp-aB3xYz"),
                            QStringLiteral("soramine.lst.soramine-tmp-aB3xYz.old") };
    for (const QString &name : leftovers + kept)
        QVERIFY(WriteFileBytes(m_dir->filePath(name), "x"));
    // A file of that shape that another user owns is theirs, not ours.
    const QString foreign = m_dir->filePath(QStringLiteral("soramine.lst.soramine-tmp-Other1"));
    QVERIFY(WriteFileBytes(foreign, "x"));
    const bool canGiveAway = ::chown(QFile::encodeName(foreign).constData(), 65534, 65534) == 0;
    startForm();
    for (const QString &name : leftovers)
        QVERIFY2(!QFile::exists(m_dir->filePath(name)), qPrintable(name));
    for (const QString &name : kept)
        QVERIFY2(QFile::exists(m_dir->filePath(name)), qPrintable(name));
    QCOMPARE(QFile::exists(foreign), canGiveAway);
}

void TestFormMainEntryFile::entryFileSaveFailureKeepsEntries()
{
    const QByteArray before = entryFileBytes({ { "1", "2", "3", "A", "IPAGothic" } });
    QVERIFY(WriteFileBytes(lstPath(), before));
    startForm();
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    click("ButtonAdd");
    m_faults[{ TFileOp::Write, lstPath() }] = QStringLiteral("Permission denied");

    QVERIFY(!m_form->close());

    QCOMPARE(m_errors,
             QStringList{ QStringLiteral("ファイル \"%1\" を作成できません。Permission denied.").arg(lstPath()) });
    QVERIFY(m_form->isVisible());
    const Entries held{ { "1", "2", "3", "A", "IPAGothic" }, { "", "", "", QStringLiteral("文字列2"), "" } };
    QCOMPARE(entries(), held);
    QCOMPARE(labels(), QStringList({ "A", QStringLiteral("文字列2") }));
    QCOMPARE(ReadFileBytes(lstPath()), before);
    // The settings file came first and was written.
    QVERIFY(QFile::exists(iniPath()));

    m_faults.clear();
    m_errors.clear();
    QVERIFY(m_form->close());
    QVERIFY(m_errors.isEmpty());
    QVERIFY(!m_form->isVisible());
    QCOMPARE(ReadFileBytes(lstPath()), entryFileBytes(held));
}

QTEST_MAIN(TestFormMainEntryFile)
#include "tst_formmain_entryfile.moc"
