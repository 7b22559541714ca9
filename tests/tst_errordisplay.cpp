/*
 * Checks the two helpers that prepare an error message and its window caption for display. Both
 * are plain functions from string to string, fed from data tables and run without an application
 * object.
 */
#include "platform/errordisplay.h"

#include <QTest>

class TestErrorDisplay final : public QObject
{
    Q_OBJECT

private slots:
    void text_data();
    void text();
    void caption_data();
    void caption();
};

void TestErrorDisplay::text_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");

    // A period is added only when the last character's code is above that of the period, U+002E.
    // The comma, hyphen, closing parenthesis and blank lie below it and stay bare, while the
    // slash, U+002F, and the ideographic full stop, U+3002, get one.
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

    // The caption is the file name up to its first dot, with the first character kept as it is and
    // the rest in lower case. Dots in folder names do not count.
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

QTEST_APPLESS_MAIN(TestErrorDisplay)
#include "tst_errordisplay.moc"
