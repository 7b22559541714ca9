// Where the program's files are, as chosen once for a run: beside the
// executable when a file can be made there, else in the configuration
// folder, and the command line reading the same files the window would.
#include "state/stampstate.h"
#include "state/statepaths.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

class TestStatePaths final : public QObject
{
    Q_OBJECT

private slots:
    void choice_data();
    void choice();
    void realProbe();
    void otherPlaceIsTheOtherFolder();
    void commandLineReadsTheRunsChoice();
};

void TestStatePaths::choice_data()
{
    QTest::addColumn<QString>("exeFileName");
    QTest::addColumn<bool>("exeFolderWritable");
    QTest::addColumn<bool>("configFolderExists");
    QTest::addColumn<QString>("base"); // the files' name without extension

    QTest::newRow("writable: beside the executable") << "soramine" << true << false << "soramine";
    QTest::newRow("writable, config folder exists: still beside") << "soramine" << true << true << "soramine";
    QTest::newRow("not writable: config folder") << "soramine" << false << false << "soramine";
    QTest::newRow("not writable: config folder exists") << "soramine" << false << true << "soramine";
    QTest::newRow("renamed, with an extension") << "Tool2.exe" << true << false << "Tool2";
    QTest::newRow("renamed, installed") << "Tool2.exe" << false << false << "Tool2";
}

// One probe of the executable's folder decides every file; the choice
// itself creates nothing, and only a run kept in the configuration folder
// makes that folder when it asks to.
void TestStatePaths::choice()
{
    QFETCH(QString, exeFileName);
    QFETCH(bool, exeFolderWritable);
    QFETCH(bool, configFolderExists);
    QFETCH(QString, base);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString exeFolder = dir.filePath(QStringLiteral("bin"));
    const QString exe = exeFolder + u'/' + exeFileName;
    const QString configFolder = dir.filePath(QStringLiteral("home/.config/soramine"));
    QVERIFY(QDir().mkpath(exeFolder));
    if (configFolderExists)
        QVERIFY(QDir().mkpath(configFolder));
    QStringList probed;
    const auto probe = [&](const QString &folder) {
        probed << folder;
        return exeFolderWritable;
    };

    const TStatePaths paths = TStatePaths::Choose(exe, configFolder, probe);
    QCOMPARE(probed, QStringList{exeFolder});
    const QString folder = exeFolderWritable ? exeFolder : configFolder;
    QCOMPARE(paths.DataFolder, folder);
    QCOMPARE(paths.InConfigFolder, !exeFolderWritable);
    QCOMPARE(paths.SettingsFile, folder + u'/' + base + QStringLiteral(".INI"));
    QCOMPARE(paths.EntryListFile, folder + u'/' + base + QStringLiteral(".lst"));
    QCOMPARE(paths.EntryListBackup, folder + u'/' + base + QStringLiteral(".lst.bak"));
    QCOMPARE(paths.NamedStampsFolder, folder + u'/' + base + QStringLiteral(".stamps"));
    QCOMPARE(paths.InstanceKey, folder + u'/' + base);
    QCOMPARE(QFileInfo(configFolder).isDir(), configFolderExists);

    paths.CreateDataFolder();
    QCOMPARE(QFileInfo(configFolder).isDir(), configFolderExists || !exeFolderWritable);
    // Nothing is made beside the executable, not even by the probe.
    QCOMPARE(QDir(exeFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

// Without an injected probe a file is created for real: a folder that is
// not there cannot hold the files, and a writable one is left as it was.
void TestStatePaths::realProbe()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString configFolder = dir.filePath(QStringLiteral("config"));
    const TStatePaths beside = TStatePaths::Choose(dir.filePath(QStringLiteral("soramine")), configFolder);
    QCOMPARE(beside.DataFolder, dir.path());
    QVERIFY(!beside.InConfigFolder);
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());

    const TStatePaths elsewhere = TStatePaths::Choose(dir.filePath(QStringLiteral("gone/soramine")), configFolder);
    QCOMPARE(elsewhere.DataFolder, configFolder);
    QVERIFY(elsewhere.InConfigFolder);
    QVERIFY(!QFileInfo::exists(configFolder));
}

void TestStatePaths::otherPlaceIsTheOtherFolder()
{
    // From the root of a drive on Windows, where "/opt" alone has none.
    const QString root = QDir::rootPath();
    const QString exe = root + QStringLiteral("opt/soramine/bin/soramine");
    const QString config = root + QStringLiteral("home/yamada/.config/soramine");
    for (bool writable : {true, false}) {
        const TStatePaths paths = TStatePaths::Choose(exe, config, [writable](const QString &) { return writable; });
        const TStatePaths other = paths.OtherPlace(exe, config);
        QCOMPARE(other.DataFolder, writable ? config : root + QStringLiteral("opt/soramine/bin"));
        QCOMPARE(other.InConfigFolder, writable);
        QCOMPARE(other.SettingsFile, other.DataFolder + QStringLiteral("/soramine.INI"));
        QCOMPARE(other.OtherPlace(exe, config).DataFolder, paths.DataFolder);
    }
}

// The command line takes the window's files from the run's one choice, not
// from a judgement of its own.
void TestStatePaths::commandLineReadsTheRunsChoice()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString exe = dir.filePath(QStringLiteral("bin/soramine"));
    const QString config = dir.filePath(QStringLiteral("config"));
    for (bool writable : {true, false}) {
        const TStatePaths paths = TStatePaths::Choose(exe, config, [writable](const QString &) { return writable; });
        SetRunStatePaths(paths);
        QCOMPARE(RunStatePaths().DataFolder, paths.DataFolder);
        const TStampSource source = CommandLineStampSource();
        QCOMPARE(source.SettingsFile, paths.SettingsFile);
        QCOMPARE(source.EntryListFile, paths.EntryListFile);
        QCOMPARE(NamedStampsFolder(source), paths.NamedStampsFolder);
    }
}

QTEST_MAIN(TestStatePaths)
#include "tst_statepaths.moc"
