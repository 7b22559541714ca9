#include "state/statefiles.h"
#include "system/apperror.h"
#include "system/fileio_p.h"
#include "formats/inifile.h"
#include "testutil.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <new>

using namespace TestUtil;

class TestStateFiles final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void saveEachTriesEveryFile_data();
    void saveEachTriesEveryFile();
    void singleFailureIsRethrownAsItWas();
    void ownSectionsShareTheSingleReadAndWrite();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestStateFiles::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestStateFiles::cleanup()
{
    SetFileFaultHookForTesting({});
    m_dir.reset();
}

void TestStateFiles::saveEachTriesEveryFile_data()
{
    QTest::addColumn<bool>("iniBlocked"); // a folder where the settings file belongs
    QTest::addColumn<bool>("lstBlocked");

    QTest::newRow("both saved") << false << false;
    QTest::newRow("settings file blocked") << true << false;
    QTest::newRow("list blocked") << false << true;
    QTest::newRow("both blocked") << true << true;
}

// A file that cannot be written never keeps the other from being saved, and
// the one error names every file that failed, each with its reason.
void TestStateFiles::saveEachTriesEveryFile()
{
    QFETCH(bool, iniBlocked);
    QFETCH(bool, lstBlocked);

    const QString ini = path(QStringLiteral("soramine.INI"));
    const QString lst = path(QStringLiteral("soramine.lst"));
    if (iniBlocked)
        QVERIFY(QDir().mkdir(ini));
    if (lstBlocked)
        QVERIFY(QDir().mkdir(lst));
    TStateFiles files;
    const TEntryList entries{ MakeEntry(QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("A"), QString()) };

    QString message;
    try {
        SaveEach({ [&] { files.WriteSettingsFile(ini, [](TIniFile &file) { file.WriteInteger(QStringLiteral("Form"), QStringLiteral("Top"), 7); }); },
                   [&] { files.SaveEntryListFile(lst, entries); } });
    } catch (const TAppError &error) {
        message = error.message();
    }

    const QString isDir = IsAFolderReason();
    QStringList expected;
    if (iniBlocked)
        expected << ini + QStringLiteral(" に書き込めません。") + (lstBlocked ? ReasonSentence(isDir) : isDir);
    if (lstBlocked)
        expected << QStringLiteral("ファイル \"%1\" を作成できません。").arg(lst) + isDir;
    QCOMPARE(message, expected.join(u'\n'));
    QCOMPARE(QFileInfo(ini).isFile(), !iniBlocked);
    QCOMPARE(QFileInfo(lst).isFile(), !lstBlocked);
    if (!iniBlocked)
        QCOMPARE(ReadFileBytes(ini), QByteArray("[Form]\nTop=7\n"));
    if (!lstBlocked)
        QCOMPARE(ReadFileBytes(lst), Utf16Le(QStringLiteral("1\t2\t3\tA\t\r\n")));
}

void TestStateFiles::singleFailureIsRethrownAsItWas()
{
    // A failure without a text of its own reaches the error display as it
    // was thrown, which words it; the save after it still ran.
    bool secondRan = false;
    QVERIFY_THROWS_EXCEPTION(std::bad_alloc, SaveEach({ [] { throw std::bad_alloc(); }, [&] { secondRan = true; } }));
    QVERIFY(secondRan);
}

// The window's keys and another part's own section are read through the one
// read of the file and written through its one replace.
void TestStateFiles::ownSectionsShareTheSingleReadAndWrite()
{
    const QString ini = path(QStringLiteral("soramine.INI"));
    QList<TFileOp> ops;
    SetFileFaultHookForTesting([&](TFileOp op, const QString &) -> std::optional<QString> {
        if (op == TFileOp::Read || op == TFileOp::Write)
            ops << op;
        return std::nullopt;
    });
    TStateFiles files;
    QString folder = QStringLiteral("/home/yamada/png");
    files.AddSettingsPart(
        [&](const TIniFile &file) { folder = file.ReadString(QStringLiteral("Soramine"), QStringLiteral("PngFolder"), QString()); },
        [&](TIniFile &file) { file.WriteString(QStringLiteral("Soramine"), QStringLiteral("PngFolder"), folder); });
    files.WriteSettingsFile(ini, [](TIniFile &file) { file.WriteInteger(QStringLiteral("Form"), QStringLiteral("Top"), 3); });
    QCOMPARE(ops, (QList<TFileOp>{ TFileOp::Read, TFileOp::Write }));
    // The window's keys first, then the part's.
    QCOMPARE(ReadFileBytes(ini), QByteArray("[Form]\nTop=3\n[Soramine]\nPngFolder=/home/yamada/png\n"));

    ops.clear();
    folder.clear();
    int top = 0;
    files.ReadSettingsFile(ini, [&](const TIniFile &file) { top = file.ReadInteger(QStringLiteral("Form"), QStringLiteral("Top"), 0); });
    QCOMPARE(ops, QList<TFileOp>{ TFileOp::Read });
    QCOMPARE(top, 3);
    QCOMPARE(folder, QStringLiteral("/home/yamada/png"));
}

QTEST_GUILESS_MAIN(TestStateFiles)
#include "tst_statefiles.moc"
