/*
 * Checks that IntOrZero reads a text as a 32-bit signed integer, in decimal or in hex after "$",
 * "x" or "0x", and gives 0 for whatever it cannot read. A result of 0 therefore does not tell a
 * bad text from a real zero. reads() runs once for each row of reads_data().
 */
#include "formats/intorzero.h"

#include <QTest>

class TestIntOrZero final : public QObject
{
    Q_OBJECT

private slots:
    void reads_data();
    void reads();
};

void TestIntOrZero::reads_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected");

    QTest::newRow("decimal") << "12" << 12;
    QTest::newRow("leading blank") << " 12" << 12;
    // Blanks are accepted only in front: " 12" is 12, but "12 " is 0.
    QTest::newRow("trailing blank") << "12 " << 0;
    QTest::newRow("negative") << "-5" << -5;
    QTest::newRow("plus") << "+7" << 7;
    QTest::newRow("dollar hex") << "$1F" << 31;
    QTest::newRow("0x hex") << "0x1F" << 31;
    QTest::newRow("0X hex") << "0X1f" << 31;
    QTest::newRow("x hex") << "x10" << 16;
    QTest::newRow("X hex") << "X10" << 16;
    // Hex digits fill the 32 bits directly, so eight F digits give -1, while nine digits do not
    // fit and give 0.
    QTest::newRow("all ones") << "$FFFFFFFF" << -1;
    QTest::newRow("negated hex") << "-$1F" << -31;
    QTest::newRow("nine hex digits") << "$123456789" << 0;
    QTest::newRow("letters") << "abc" << 0;
    QTest::newRow("too large") << "99999999999" << 0;
    QTest::newRow("max") << "2147483647" << 2147483647;
    QTest::newRow("max plus one") << "2147483648" << 0;
    QTest::newRow("min") << "-2147483648" << int(-2147483647 - 1);
    QTest::newRow("min minus one") << "-2147483649" << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("blanks only") << "   " << 0;
    QTest::newRow("sign only") << "-" << 0;
    QTest::newRow("prefix only") << "$" << 0;
    QTest::newRow("0x only") << "0x" << 0;
    QTest::newRow("zero") << "0" << 0;
    QTest::newRow("tab is not a blank") << "\t12" << 0;
    QTest::newRow("full-width digits") << QString::fromUtf8("１２") << 0;
    QTest::newRow("decimal point") << "1.5" << 0;
    QTest::newRow("two signs") << "--5" << 0;
    QTest::newRow("blank after sign") << "- 5" << 0;
    QTest::newRow("leading zeros") << "0007" << 7;
}

void TestIntOrZero::reads()
{
    QFETCH(QString, text);
    QFETCH(int, expected);
    QCOMPARE(IntOrZero(text), expected);
}

QTEST_APPLESS_MAIN(TestIntOrZero)
#include "tst_intorzero.moc"
