/*
 * Draws the stamp into a 256 by 256 image and compares single pixels and pixel counts, so a shift
 * of one pixel fails. Each test builds its own TStamp, whose draw() fills a TStampInput and calls
 * RenderStamp(); at() and countInColumn() then read the same image back. The entry list stays
 * empty throughout, so only the ring and the two rules leave ink. The data-driven tests move rule
 * 2 above the image to look at rule 1 alone.
 */
#include "platform/canvas.h"
#include "stamp/drawstamp.h"

#include <QTest>

#include <climits>

namespace {

// The fields are x, y, length and width. From x 9 a length of 300 ends at 309, beyond the last
// column 255.
const TRule kRule1{9, 130, 300, 8};
const TRule kRule2{9, 200, 300, 8};

struct TStamp
{
    // Must stay declared before the canvas: members are initialised in declaration order and the
    // canvas is built on this image.
    QImage image{256, 256, QImage::Format_RGB32};
    TCanvas canvas{image, 96, 16};
    TEntryList entries;

    void draw(TRule rule1 = kRule1, TRule rule2 = kRule2, QColor colour = Qt::black)
    {
        TStampInput input;
        input.Colour = colour;
        input.Entries = &entries;
        input.Rule1 = rule1;
        input.Rule2 = rule2;
        // Hands the pattern back in angle brackets, so no result can depend on the clock.
        input.FormatDate = [](QStringView pattern) { return QStringLiteral("<%1>").arg(pattern); };
        RenderStamp(canvas, input);
    }
    QColor at(int x, int y) const { return image.pixelColor(x, y); }
    int countInColumn(int x, QColor colour) const
    {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            n += image.pixelColor(x, y) == colour;
        return n;
    }
};

} // namespace

Q_DECLARE_METATYPE(TRule)

class TestDrawStamp final : public QObject
{
    Q_OBJECT

private slots:
    void circleAndDefaultRules();
    void ruleGeometry_data();
    void ruleGeometry();
    void negativeWidthKeepsPreviousWidth();
    void extremeValuesStayBounded_data();
    void extremeValuesStayBounded();
    void colourRecoloursEverything();
};

void TestDrawStamp::circleAndDefaultRules()
{
    TStamp stamp;
    stamp.image.fill(Qt::green); // every pixel must be repainted
    stamp.draw();

    QCOMPARE(stamp.at(0, 0), QColor(Qt::white));
    QCOMPARE(stamp.at(255, 255), QColor(Qt::white));
    // An 8-pixel ring centred on the box (5, 5)-(251, 251).
    QCOMPARE(stamp.at(128, 0), QColor(Qt::white));
    QCOMPARE(stamp.at(128, 4), QColor(Qt::black));
    QCOMPARE(stamp.at(128, 251), QColor(Qt::black));
    QCOMPARE(stamp.at(128, 60), QColor(Qt::white));
    QCOMPARE(stamp.countInColumn(60, Qt::green) + stamp.countInColumn(200, Qt::green), 0);

    // Both rules: 8 rows thick around y, from x 9 past the right edge.
    for (int y : {126, 133, 196, 203})
        QCOMPARE(stamp.at(255, y), QColor(Qt::black));
    // Width 8 around y 130 covers rows 126 to 133, which makes 125 and 134 the nearest white rows.
    // For y 200 they are 195 and 204.
    for (int y : {125, 134, 195, 204})
        QCOMPARE(stamp.at(128, y), QColor(Qt::white));
    // From top to bottom: ring, rule 1, rule 2, ring.
    QCOMPARE(stamp.countInColumn(128, Qt::black), 8 + 8 + 8 + 8);
}

void TestDrawStamp::ruleGeometry_data()
{
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("len");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("firstX");  // first covered pixel on the rule's row
    QTest::addColumn<int>("lastX");   // last covered pixel on the rule's row
    QTest::addColumn<int>("rows");    // rows covered at x = 120

    // Thin pens cover the start pixel and stop before the end pixel.
    QTest::newRow("width 0") << 100 << 50 << 0 << 100 << 149 << 1;
    QTest::newRow("width 1") << 100 << 50 << 1 << 100 << 149 << 1;
    // The end is 150 - 50 = 100 and stays unpainted, so the ink runs from 101 to 150.
    QTest::newRow("leftwards") << 150 << -50 << 0 << 101 << 150 << 1;
    QTest::newRow("zero length") << 150 << 0 << 0 << -1 << -1 << 0;
    // Wide pens get round ends reaching half the width beyond both ends.
    QTest::newRow("width 8") << 100 << 50 << 8 << 96 << 153 << 8;
    QTest::newRow("width 3") << 100 << 100 << 3 << 99 << 200 << 3;
}

void TestDrawStamp::ruleGeometry()
{
    QFETCH(int, x);
    QFETCH(int, len);
    QFETCH(int, width);
    QFETCH(int, firstX);
    QFETCH(int, lastX);
    QFETCH(int, rows);

    TStamp stamp;
    // Rule 2 out of sight; x 40..215 of row 64 lies inside the ring.
    stamp.draw(TRule{x, 64, len, width}, TRule{0, -100, 0, 0});
    // Both stay -1 when no pixel is black, which is what the zero length row expects.
    int first = -1, last = -1;
    for (int i = 0; i < 256; ++i) {
        if (i >= 40 && i <= 215 && stamp.at(i, 64) == QColor(Qt::black)) {
            if (first < 0)
                first = i;
            last = i;
        }
    }
    QCOMPARE(first, firstX);
    QCOMPARE(last, lastX);
    int covered = 0;
    // At x = 120 the ring lies outside rows 40 to 89, so only the rule is counted.
    for (int y = 40; y < 90; ++y)
        covered += stamp.at(120, y) == QColor(Qt::black);
    QCOMPARE(covered, rows);
}

void TestDrawStamp::negativeWidthKeepsPreviousWidth()
{
    TStamp stamp;
    // Rule 1 negative: keeps the circle's 8. Rule 2 negative: keeps rule 1's.
    stamp.draw(TRule{9, 100, 300, -3}, TRule{9, 160, 300, -1});
    QCOMPARE(stamp.countInColumn(128, Qt::black), 8 + 8 + 8 + 8);

    // This second draw goes onto the same image, so the count also fails if the first draw's rules
    // are not painted over.
    stamp.draw(TRule{9, 100, 300, 2}, TRule{9, 160, 300, -3});
    QCOMPARE(stamp.countInColumn(128, Qt::black), 8 + 2 + 2 + 8);
}

void TestDrawStamp::extremeValuesStayBounded_data()
{
    QTest::addColumn<TRule>("rule");
    QTest::addColumn<int>("covered"); // on row 100, inside the ring (x 13..242)

    QTest::newRow("huge width covers all") << TRule{9, 130, 300, INT_MAX} << 230;
    QTest::newRow("most negative length") << TRule{9, 100, INT_MIN, 0} << 0;
    // INT_MAX + 1 wraps to INT_MIN, so the line runs from far right to far left and crosses the
    // whole row.
    QTest::newRow("wrapping end") << TRule{INT_MAX, 100, 1, 0} << 230;
    QTest::newRow("far away thick") << TRule{INT_MIN, INT_MAX, INT_MAX, 1000} << 0;
    QTest::newRow("far left, long") << TRule{INT_MIN, 100, INT_MAX, 0} << 0;
    // The end is -2000000000 + 2000000300 = 300, past the right edge, so all 230 pixels are
    // covered.
    QTest::newRow("through from far left") << TRule{-2000000000, 100, 2000000300, 0} << 230;
    // Half the width is about 1073741823, which reaches from y -1073741000 down to about row 823
    // and so includes row 100.
    QTest::newRow("huge width from far above") << TRule{0, -1073741000, 100, INT_MAX} << 230;
    QTest::newRow("huge width, just out of reach") << TRule{0, INT_MIN, 100, INT_MAX} << 0;
}

void TestDrawStamp::extremeValuesStayBounded()
{
    QFETCH(TRule, rule);
    QFETCH(int, covered);
    TStamp stamp;
    stamp.draw(rule, TRule{0, -100, 0, 0});
    int n = 0;
    for (int x = 13; x <= 242; ++x)
        n += stamp.at(x, 100) == QColor(Qt::black);
    QCOMPARE(n, covered);
}

void TestDrawStamp::colourRecoloursEverything()
{
    TStamp stamp;
    stamp.draw(kRule1, kRule2, Qt::red);
    QCOMPARE(stamp.at(128, 4), QColor(Qt::red));
    QCOMPARE(stamp.at(255, 130), QColor(Qt::red));
    QCOMPARE(stamp.at(255, 200), QColor(Qt::red));
    // No black may remain in a column that crosses the ring twice and both rules.
    QCOMPARE(stamp.countInColumn(128, Qt::black), 0);
}

QTEST_MAIN(TestDrawStamp)
#include "tst_drawstamp.moc"
