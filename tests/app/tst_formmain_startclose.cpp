// The create and close sequences and the settings file: what a start reads, what a
// close writes, and how either goes on when one of the files fails.

#include "formmaintest.h"
#include "system/apperror.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>

#include <utility>
#include <cerrno>

using namespace TestUtil;

// Runs the main form through start and close and checks the two files, the window state and the
// messages it leaves behind. Each case seeds or blocks the settings file and the list, starts the
// form, acts on its controls, closes it and compares bytes on disk. Failures are staged through
// shared fixture state: m_faults fails one file operation on one path, while m_failWhere with
// m_failKind fails a named step. Shown messages collect in m_errors and file accesses in
// m_fileOps, so a case clears these after the start when only the close is to be judged.
class TestFormMainStartClose final : public TFormMainTest
{
    Q_OBJECT

private slots:
    void stampDrawnWhenCreateStopsEarly();
    void firstStart();
    void firstCloseWritesBothFiles_data();
    void firstCloseWritesBothFiles();
    void restartRestoresSettings_data();
    void restartRestoresSettings();
    void settingsWriteFailureKeepsWindowOpen();
    void closeTriesBothFiles_data();
    void closeTriesBothFiles();
    void closeReplacesEachFileOnce();
    void failuresWithoutTextSayWhatFailed_data();
    void failuresWithoutTextSayWhatFailed();
    void filesLiveInTheDataFolder();
};

void TestFormMainStartClose::stampDrawnWhenCreateStopsEarly()
{
    // Only Y is given, and it differs from the default of 130. A stamp drawn from the defaults
    // would therefore not match the picture taken below.
    QVERIFY(WriteFileBytes(iniPath(), "[Line1]\r\nY=60\r\n"));
    startForm();
    const QImage complete = picture().copy();

    // The font list fails after the settings were applied: the sequence
    // ends there, and the stamp still shows them.
    m_failKind = QStringLiteral("memory");
    // Kind and place must both be set before startForm, because the font list is read during the
    // create sequence.
    m_failWhere = QStringLiteral("fonts");
    startForm();
    QCOMPARE(m_errors.size(), 1);
    QCOMPARE(picture(), complete);
}

void TestFormMainStartClose::firstStart()
{
    newForm();
    auto *pages = control<QTabWidget>("PageControl1");
    // Leaves the last page current before FormCreate runs, so the later check on TabSheetStr shows
    // that the create sequence itself selects that page.
    pages->setCurrentIndex(pages->count() - 1);

    m_form->FormCreate();

    QVERIFY(m_errors.isEmpty());
    QCOMPARE(m_form->pos(), QPoint(0, 0));
    QCOMPARE(pages->currentWidget(), control<QWidget>("TabSheetStr"));
    // With no settings file, every rule control has to show its own default from kRules.
    for (const TRuleControl &rule : kRules)
        QCOMPARE(control<TSpinEdit>(rule.control)->Value(), rule.defaultValue);
    QCOMPARE(labels(), QStringList());
    QCOMPARE(entries(), Entries());
    QVERIFY(!m_form->SyncEnabled);
    // The circle and the two rules in black on white.
    QCOMPARE(picture().size(), QSize(256, 256));
    QCOMPARE(picture().pixelColor(0, 0), kWhite);
    QCOMPARE(picture().pixelColor(128, 5), kBlack);
    QCOMPARE(picture().pixelColor(128, 130), kBlack);
    QCOMPARE(picture().pixelColor(128, 200), kBlack);
    // All samples lie on the middle column. The default rules sit at Y 130 and 200 with a width of
    // 8, so 165, halfway between them, must stay white.
    QCOMPARE(picture().pixelColor(128, 165), kWhite);
    // A start without files is no error and creates neither of them; they first appear at the
    // close.
    QVERIFY(!QFile::exists(iniPath()));
    QVERIFY(!QFile::exists(lstPath()));
}

void TestFormMainStartClose::firstCloseWritesBothFiles_data()
{
    QTest::addColumn<bool>("byExitButton");

    QTest::newRow("closed by the window") << false;
    QTest::newRow("closed by ButtonExit") << true;
}

void TestFormMainStartClose::firstCloseWritesBothFiles()
{
    QFETCH(bool, byExitButton);

    startForm();
    // The two coordinates differ, so a swap of Left and Top in the written file would show.
    m_form->move(200, 120);
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    QCOMPARE(m_form->pos(), QPoint(200, 120));

    if (byExitButton)
        click("ButtonExit");
    else
        QVERIFY(m_form->close());

    QVERIFY(m_errors.isEmpty());
    QVERIFY(!m_form->isVisible());
    // settingsBytes takes the top first and then the left, so the window at x 200, y 120 gives
    // 120, 200. The eight numbers are the untouched defaults, X, Y, length and width for each
    // rule.
    QCOMPARE(ReadFileBytes(iniPath()), settingsBytes(120, 200, { 9, 130, 300, 8, 9, 200, 300, 8 }));
    // An empty list is still written, as nothing but the UTF-16 little-endian byte order mark.
    QCOMPARE(ReadFileBytes(lstPath()), QByteArray("\xFF\xFE", 2));
    // A close that succeeds releases the list; closeTriesBothFiles checks that a failed one keeps
    // it.
    QVERIFY(!m_form->EntryList);
}

void TestFormMainStartClose::restartRestoresSettings_data()
{
    QTest::addColumn<QPoint>("position");
    QTest::addColumn<QList<int>>("rules");

    QTest::newRow("moved, rules changed") << QPoint(200, 120) << QList<int>{ 10, 120, 250, 4, 20, 190, 200, 2 };
    QTest::newRow("negative and zero") << QPoint(-40, 0) << QList<int>{ -5, 0, -300, 0, 0, -1, 0, -8 };
    // The lowest int is written as a subtraction because 2147483648 does not fit an int, and the
    // minus sign would only apply after that literal was read.
    QTest::newRow("32-bit ends") << QPoint(7, 3)
                                 << QList<int>{ 2147483647, -2147483647 - 1, 1, 2, 3, 4, 5, 2147483647 };
}

void TestFormMainStartClose::restartRestoresSettings()
{
    QFETCH(QPoint, position);
    QFETCH(QList<int>, rules);

    startForm();
    m_form->move(position);
    // The row's numbers follow the order of kRules, so index i pairs a value with its control.
    for (int i = 0; i < rules.size(); ++i)
        typeNumber(kRules[i].control, rules[i]);
    QVERIFY(m_form->close());

    startForm();

    QVERIFY(m_errors.isEmpty());
    QCOMPARE(m_form->pos(), position);
    QList<int> restored;
    for (const TRuleControl &rule : kRules)
        restored << control<TSpinEdit>(rule.control)->Value();
    QCOMPARE(restored, rules);
}

void TestFormMainStartClose::settingsWriteFailureKeepsWindowOpen()
{
    startForm();
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    click("ButtonAdd");
    typeNumber("SE_T_X", 12);
    // The fault covers only writes to this one path. Reading the settings and writing the list
    // still succeed.
    m_faults[{ TFileOp::Write, iniPath() }] = QStringLiteral("Permission denied");

    // QWidget::close returns false when the close event was refused.
    QVERIFY(!m_form->close());

    QCOMPARE(m_errors, QStringList{ iniPath() + QStringLiteral(" に書き込めません。Permission denied.") });
    QVERIFY(m_form->isVisible());
    // Typing X also turned the other two empty numbers into 0. An item that was only added keeps
    // all three empty, as closeTriesBothFiles expects.
    QCOMPARE(entries(), Entries({ { "12", "0", "0", QStringLiteral("文字列1"), "" } }));
    QCOMPARE(labels(), QStringList{ QStringLiteral("文字列1") });
    QVERIFY(!QFile::exists(iniPath()));
    // The list was still saved: the failed settings file costs no items.
    QCOMPARE(ReadFileBytes(lstPath()), entryFileBytes({ { "12", "0", "0", QStringLiteral("文字列1"), "" } }));

    // The window still works, and the next close runs the whole sequence.
    typeNumber("SE_T_Y", 34);
    // Both are cleared: the fault so that the next close can succeed, the errors so that the check
    // below sees only what that close reports.
    m_faults.clear();
    m_errors.clear();
    click("ButtonExit");

    QVERIFY(m_errors.isEmpty());
    QVERIFY(!m_form->isVisible());
    QCOMPARE(ReadFileBytes(iniPath()), settingsBytes(0, 0, { 9, 130, 300, 8, 9, 200, 300, 8 }));
    // Y was typed after the failed close, so 34 in the file shows that the list was written again
    // and not left from the first attempt.
    QCOMPARE(ReadFileBytes(lstPath()), entryFileBytes({ { "12", "34", "0", QStringLiteral("文字列1"), "" } }));
}

void TestFormMainStartClose::closeTriesBothFiles_data()
{
    QTest::addColumn<QString>("iniBlock"); // "", "folder" or "unreadable"
    QTest::addColumn<bool>("lstBlocked"); // a folder where the list belongs

    QTest::newRow("settings file is a folder") << "folder" << false;
    QTest::newRow("settings file unreadable") << "unreadable" << false;
    QTest::newRow("list is a folder") << "" << true;
    QTest::newRow("both are folders") << "folder" << true;
}

// Whichever file fails, the close tries the other, shows one error naming
// each failed file with its reason, and keeps the window open.
void TestFormMainStartClose::closeTriesBothFiles()
{
    QFETCH(QString, iniBlock);
    QFETCH(bool, lstBlocked);

    if (iniBlock == u"folder") {
        QVERIFY(QDir().mkdir(iniPath()));
    } else if (iniBlock == u"unreadable") {
        QVERIFY(WriteFileBytes(iniPath(), settingsBytes(5, 6, { 1, 2, 3, 4, 5, 6, 7, 8 })));
        // The close reads the settings before it writes them. A failed read therefore has to stop
        // the write too, and the message still says that the file cannot be written.
        m_faults[{ TFileOp::Read, iniPath() }] = QStringLiteral("Permission denied");
    }
    if (lstBlocked)
        QVERIFY(QDir().mkdir(lstPath()));
    startForm();
    // Drops whatever the start reported about the blocked files, leaving only the close's message
    // to compare.
    m_errors.clear();
    click("ButtonAdd");

    QVERIFY(!m_form->close());

    const QString iniReason = iniBlock == u"folder" ? IsAFolderReason() : QStringLiteral("Permission denied");
    QStringList lines;
    if (!iniBlock.isEmpty())
        lines << iniPath() + QStringLiteral(" に書き込めません。") + ReasonSentence(iniReason);
    if (lstBlocked)
        lines << QStringLiteral("ファイル \"%1\" を作成できません。%2").arg(lstPath(), ReasonSentence(IsAFolderReason()));
    // Both failures arrive as one message, settings line first and list line second, joined by a
    // line break. Two separate messages would fail here.
    QCOMPARE(m_errors, QStringList{ lines.join(u'\n') });
    QVERIFY(m_form->EntryList);
    QCOMPARE(entries().size(), 1);
    if (!lstBlocked)
        QCOMPARE(ReadFileBytes(lstPath()), entryFileBytes({ { "", "", "", QStringLiteral("文字列1"), "" } }));
    if (iniBlock.isEmpty())
        QCOMPARE(ReadFileBytes(iniPath()), settingsBytes(0, 0, { 9, 130, 300, 8, 9, 200, 300, 8 }));
    // The old contents must survive byte for byte: values that could not be read must not be
    // replaced by the ones on screen.
    if (iniBlock == u"unreadable")
        QCOMPARE(ReadFileBytes(iniPath()), settingsBytes(5, 6, { 1, 2, 3, 4, 5, 6, 7, 8 }));

    // The session's end (or SIGTERM) saves whatever can be saved the same way.
    m_errors.clear();
    // Every row still has a blocked file at this point, so the direct call has to throw.
    QVERIFY_THROWS_EXCEPTION(TAppError, m_form->SaveState());
}

void TestFormMainStartClose::closeReplacesEachFileOnce()
{
    QVERIFY(WriteFileBytes(iniPath(), QByteArray("; mine\n") + settingsBytes(5, 6, { 1, 2, 3, 4, 5, 6, 7, 8 })));
    startForm();
    click("ButtonAdd");
    typeNumber("SE_1_X", 11);
    // Forgets the start's own file accesses, so the log holds just those of the close.
    m_fileOps.clear();

    QVERIFY(m_form->close());

    // The settings are read first so that lines the program does not own, here the "; mine"
    // comment, can be carried over. Comparing the whole list also rules out a second write of
    // either file.
    const QList<std::pair<TFileOp, QString>> expected{ { TFileOp::Read, iniPath() },
                                                       { TFileOp::Write, iniPath() },
                                                       { TFileOp::Write, lstPath() } };
    QCOMPARE(m_fileOps, expected);
    QCOMPARE(ReadFileBytes(iniPath()), QByteArray("; mine\n") + settingsBytes(5, 6, { 11, 2, 3, 4, 5, 6, 7, 8 }));
}

void TestFormMainStartClose::failuresWithoutTextSayWhatFailed_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("shown");

    const QString noMemory = QStringLiteral("メモリが不足しています.");
    // Has no full stop, unlike noMemory, because the rows end it differently: one adds the
    // library's text in brackets, the other just a full stop.
    const QString unexpected = QStringLiteral("予期しないエラーが発生しました");
    QTest::newRow("create, out of memory")
        << "fonts" << "memory" << QStringLiteral("読み込みに失敗しました。") + noMemory;
    QTest::newRow("close, out of memory")
        << "user name" << "memory" << QStringLiteral("保存に失敗しました。") + noMemory;
    QTest::newRow("close, library error")
        << "user name" << "library" << QStringLiteral("保存に失敗しました。") + unexpected + " (vector::reserve)";
    QTest::newRow("close, unknown object")
        << "user name" << "unknown" << QStringLiteral("保存に失敗しました。") + unexpected + ".";
    QTest::newRow("locale change, out of memory")
        << "locale" << "memory" << QStringLiteral("地域設定の読み込みに失敗しました。") + noMemory;
}

void TestFormMainStartClose::failuresWithoutTextSayWhatFailed()
{
    QFETCH(QString, where);
    QFETCH(QString, kind);
    QFETCH(QString, shown);

    m_failKind = kind;
    // A font failure has to be armed before the start. The other places are armed only afterwards,
    // so that the start runs through and the failure hits the close or the locale change.
    if (where == u"fonts")
        m_failWhere = where;
    startForm();
    m_failWhere = where;

    if (where == u"user name") {
        QVERIFY(!m_form->close());
    } else if (where == u"locale") {
        QEvent change(QEvent::LocaleChange);
        // sendEvent delivers at once, so the message is already in m_errors when it returns and
        // the event can live on the stack.
        QCoreApplication::sendEvent(m_form.get(), &change);
    }

    QCOMPARE(m_errors, QStringList{ shown });
    // The window works on, and closes once nothing fails.
    m_failWhere.clear();
    m_errors.clear();
    click("ButtonAdd");
    QCOMPARE(labels(), QStringList{ QStringLiteral("文字列1") });
    QVERIFY(m_form->close());
    QVERIFY(m_errors.isEmpty());
}

void TestFormMainStartClose::filesLiveInTheDataFolder()
{
    // An installed program: the files keep the executable's name but lie in
    // the folder decided at start-up, for reading and for writing.
    m_exeName = m_dir->filePath(QStringLiteral("bin/Tool2"));
    m_dataFolder = m_dir->filePath(QStringLiteral("config"));
    QVERIFY(QDir().mkpath(m_dataFolder));
    const QString ini = m_dataFolder + QStringLiteral("/Tool2.INI");
    const QString lst = m_dataFolder + QStringLiteral("/Tool2.lst");
    QVERIFY(WriteFileBytes(ini, "[Line1]\nX=20\n"));
    QVERIFY(WriteFileBytes(lst, entryFileBytes({ { "1", "2", "3", "Item", "" } })));

    startForm();
    QVERIFY(m_errors.isEmpty());
    QCOMPARE(m_form->windowTitle(), QStringLiteral("ソラミネ(yamada)[PC-0123]"));
    QCOMPARE(control<QLineEdit>("SE_1_X")->text(), QStringLiteral("20"));
    QCOMPARE(entries(), Entries({ { "1", "2", "3", "Item", "" } }));

    // The error names the file actually used.
    m_faults[{ TFileOp::Write, ini }] = QStringLiteral("Permission denied");
    QVERIFY(!m_form->close());
    QCOMPARE(m_errors, QStringList{ ini + QStringLiteral(" に書き込めません。Permission denied.") });
    m_faults.clear();
    QVERIFY(m_form->close());
    // The existing X=20 stays in place and the missing keys are filled in with their defaults,
    // Y=130 for one. Missing sections are appended, and the file's plain line feeds are kept.
    QCOMPARE(ReadFileBytes(ini), "[Line1]\nX=20\nY=130\nLEN=300\nWIDTH=8\n[Form]\nTop=0\nLeft=0\n"
                             "[Line2]\nX=9\nY=200\nLEN=300\nWIDTH=8\n");
    QCOMPARE(ReadFileBytes(lst), entryFileBytes({ { "1", "2", "3", "Item", "" } }));
    QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("bin"))));
}

QTEST_MAIN(TestFormMainStartClose)
#include "tst_formmain_startclose.moc"
