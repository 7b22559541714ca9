/*
 * Checks how an error becomes the text a user sees: completing a message, deriving a caption from
 * the program's path, and turning whatever a guarded call throws into one report. Qt Test fills a
 * table from each _data slot, then runs the slot of the same name once per row. Tests that install
 * an error sink collect the shown texts in a local list and remove the sink before checking it.
 */
#include "system/apperror.h"
#include "widgets/errordisplay.h"

#include <QTest>

#include <new>
#include <stdexcept>

class TestErrorDisplay final : public QObject
{
    Q_OBJECT

private slots:
    void text_data();
    void text();
    void caption_data();
    void caption();
    void guarded_data();
    void guarded();
    void guardedShowsByDefault();
    void guardedSurvivesAFailingReport();
    void emptyMessageIsNeverShown();
};

void TestErrorDisplay::text_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");

    // The rows pin a rule on the last character alone: a period is added when its code is above
    // that of "." (U+002E). So "/" (U+002F) gets one, while "-" (U+002D), ")" and a blank do not;
    // an empty message stays empty.
    QTest::newRow("empty") << "" << "";
    QTest::newRow("letter") << "abc" << "abc.";
    QTest::newRow("digit") << "code 5" << "code 5.";
    QTest::newRow("japanese") << "書き込めません" << "書き込めません.";
    QTest::newRow("trailing blank") << "開けません。 x " << "開けません。 x ";
    QTest::newRow("period") << "done." << "done.";
    QTest::newRow("comma") << "a," << "a,";
    QTest::newRow("hyphen") << "a-" << "a-";
    QTest::newRow("parenthesis") << "(a)" << "(a)";
    QTest::newRow("slash is above the period") << "a/" << "a/.";
    QTest::newRow("ideographic full stop") << "開けません。" << "開けません。.";
}

void TestErrorDisplay::text()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(ErrorDisplayText(message), shown);
}

void TestErrorDisplay::caption_data()
{
    QTest::addColumn<QString>("exeName");
    QTest::addColumn<QString>("caption");

    // The caption is the file name up to its first dot, with the first letter kept as it is and
    // the rest in lower case: "AbcDef.exe" gives "Abcdef", and "soramine" is not capitalised.
    QTest::newRow("windows style") << "C:/Apps/AbcDef.exe" << "Abcdef";
    QTest::newRow("plain") << "/usr/local/bin/soramine" << "soramine";
    QTest::newRow("several dots") << "/opt/My.Tool.exe" << "My";
    QTest::newRow("dot in folder") << "/opt/a.b/ToolX" << "Toolx";
    QTest::newRow("one letter") << "/x/Q.exe" << "Q";
}

void TestErrorDisplay::caption()
{
    QFETCH(QString, exeName);
    QFETCH(QString, caption);
    QCOMPARE(ErrorDisplayCaption(exeName), caption);
}

void TestErrorDisplay::guarded_data()
{
    QTest::addColumn<QString>("thrown");
    QTest::addColumn<QString>("doing");
    QTest::addColumn<QString>("reported"); // empty: nothing reported

    const QString unexpected = QStringLiteral("予期しないエラーが発生しました");
    // Expected reports carry no closing period, since Guarded hands its callback the bare text. A
    // TAppError with text is reported without the "doing" prefix; the other rows put it in front
    // when "doing" is not empty.
    QTest::newRow("nothing") << "" << "保存" << "";
    QTest::newRow("our error") << "app" << "保存" << QStringLiteral("a.INI に書き込めません");
    QTest::newRow("our error without text") << "empty app" << "保存" << QStringLiteral("保存に失敗しました。") + unexpected;
    QTest::newRow("out of memory") << "memory" << "" << QStringLiteral("メモリが不足しています");
    QTest::newRow("out of memory while saving")
        << "memory" << "保存" << QStringLiteral("保存に失敗しました。メモリが不足しています");
    QTest::newRow("library error") << "library" << "" << unexpected + " (bad thing)";
    QTest::newRow("library error without text") << "library, no text" << "" << unexpected;
    QTest::newRow("anything else") << "int" << "読み込み" << QStringLiteral("読み込みに失敗しました。") + unexpected;
}

void TestErrorDisplay::guarded()
{
    QFETCH(QString, thrown);
    QFETCH(QString, doing);
    QFETCH(QString, reported);

    QStringList reports;
    // Set only when the body runs to its end, so it checks the call itself independently of
    // Guarded's return value.
    bool finished = false;
    const bool ran = Guarded(
        [&] {
            if (thrown == u"app")
                throw TAppError(QStringLiteral("a.INI に書き込めません"));
            if (thrown == u"empty app")
                throw TAppError(QString());
            if (thrown == u"memory")
                throw std::bad_alloc();
            if (thrown == u"library")
                throw std::runtime_error("bad thing");
            if (thrown == u"library, no text")
                throw std::runtime_error("");
            if (thrown == u"int")
                throw 7;
            finished = true;
        },
        doing, [&](const QString &text) { reports << text; });

    QCOMPARE(ran, thrown.isEmpty());
    QCOMPARE(finished, thrown.isEmpty());
    // Comparing whole lists also catches a second report of the same error.
    QCOMPARE(reports, reported.isEmpty() ? QStringList() : QStringList{ reported });
}

void TestErrorDisplay::guardedShowsByDefault()
{
    QStringList shown;
    SetErrorSinkForTesting([&](const QString &, const QString &text) { shown << text; });
    const bool ran = Guarded([] { throw std::bad_alloc(); });
    // The sink refers to the local list, and a failing check returns from the test at once, so it
    // is removed before the first check.
    SetErrorSinkForTesting({});

    QVERIFY(!ran);
    QCOMPARE(shown, QStringList{ QStringLiteral("メモリが不足しています.") });
}

void TestErrorDisplay::guardedSurvivesAFailingReport()
{
    // The report itself runs out of memory: the text goes to standard error
    // and nothing leaves the boundary.
    const bool ran = Guarded([] { throw TAppError(QStringLiteral("first")); }, QString(),
                             [](const QString &) { throw std::bad_alloc(); });
    // Reaching this line already shows that the second exception did not escape.
    QVERIFY(!ran);
}

void TestErrorDisplay::emptyMessageIsNeverShown()
{
    QStringList shown;
    SetErrorSinkForTesting([&](const QString &, const QString &text) { shown << text; });
    // ErrorDisplayText leaves an empty text empty, so the general message has to be put in before
    // the period is added.
    ShowError(QString());
    SetErrorSinkForTesting({});

    QCOMPARE(shown, QStringList{ QStringLiteral("予期しないエラーが発生しました.") });
}

// Runs without a GUI application, so the tests that reach the default display do so with a sink
// installed.
QTEST_GUILESS_MAIN(TestErrorDisplay)
#include "tst_errordisplay.moc"
