#include "drawing/canvas.h"
#include "widgets/colorbox.h"
#include "stamp/drawstamp.h"

#include <QApplication>
#include <QTest>

#include <climits>

namespace {

const TRule kRule1{9, 130, 300, 8};
const TRule kRule2{9, 200, 300, 8};

struct TStamp
{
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
Q_DECLARE_METATYPE(TEntryList)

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
    void transparentDiffersOnlyInBackground_data();
    void transparentDiffersOnlyInBackground();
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
    for (int y : {125, 134, 195, 204})
        QCOMPARE(stamp.at(128, y), QColor(Qt::white));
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

    stamp.draw(TRule{9, 100, 300, 2}, TRule{9, 160, 300, -3});
    QCOMPARE(stamp.countInColumn(128, Qt::black), 8 + 2 + 2 + 8);
}

void TestDrawStamp::extremeValuesStayBounded_data()
{
    QTest::addColumn<TRule>("rule");
    QTest::addColumn<int>("covered"); // on row 100, inside the ring (x 13..242)

    QTest::newRow("huge width covers all") << TRule{9, 130, 300, INT_MAX} << 230;
    QTest::newRow("most negative length") << TRule{9, 100, INT_MIN, 0} << 0;
    QTest::newRow("wrapping end") << TRule{INT_MAX, 100, 1, 0} << 230;
    QTest::newRow("far away thick") << TRule{INT_MIN, INT_MAX, INT_MAX, 1000} << 0;
    QTest::newRow("far left, long") << TRule{INT_MIN, 100, INT_MAX, 0} << 0;
    QTest::newRow("through from far left") << TRule{-2000000000, 100, 2000000300, 0} << 230;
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
    QCOMPARE(stamp.countInColumn(128, Qt::black), 0);
}

namespace {

TextEntry Item(int x, int y, int size, const QString &text, const QString &font)
{
    TextEntry entry;
    entry[TextEntry::X] = QString::number(x);
    entry[TextEntry::Y] = QString::number(y);
    entry[TextEntry::Size] = QString::number(size);
    entry[TextEntry::Text] = text;
    entry[TextEntry::FontName] = font;
    return entry;
}

// Draws input on a fresh canvas of the given background, as the window would.
QImage Render(const TStampInput &input, TCanvas::TBackground background)
{
    QImage image(256, 256, background == TCanvas::TBackground::White ? QImage::Format_RGB32
                                                                     : QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::green); // every pixel must be repainted
    TCanvas canvas(image, 96, 16, background);
    RenderStamp(canvas, input);
    return image;
}

} // namespace

void TestDrawStamp::transparentDiffersOnlyInBackground_data()
{
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<TEntryList>("entries");

    const TEntryList texts = {
        Item(30, 20, 20, QStringLiteral("株式会社ソラミネ"), QStringLiteral("IPAMincho")),
        Item(40, 60, 28, QStringLiteral("$yyyy.mm.dd"), QStringLiteral("DejaVu Sans")),
        // Overlapping text: its edges blend over the edges of the one before.
        Item(44, 64, 28, QStringLiteral("受付 Wg"), QStringLiteral("IPAGothic")),
        // Crossed by the first rule, which is drawn over the text.
        Item(20, 115, 26, QStringLiteral("総務部 approved"), QString()),
        Item(60, 170, 12, QStringLiteral("small 小さい"), QStringLiteral("Default")),
    };
    // Every colour the colour list offers, system colours as the palette has them.
    TColorBox colours;
    for (int i = 0; i < colours.count(); ++i) {
        const QColor colour = ColorToRGB(colours.Colors(i), QApplication::palette());
        const QByteArray name = colours.ColorNames(i).toLatin1();
        QTest::addRow("%s, no text", name.constData()) << colour << TEntryList();
        QTest::addRow("%s, text", name.constData()) << colour << texts;
    }
}

void TestDrawStamp::transparentDiffersOnlyInBackground()
{
    QFETCH(QColor, colour);
    QFETCH(TEntryList, entries);
#ifdef Q_OS_WIN
    if (!entries.empty())
        QSKIP("Windows's font engine smooths text with a gamma on an opaque image and without on a transparent one");
#endif

    TStampInput input;
    input.Colour = colour;
    input.Entries = &entries;
    input.Rule1 = kRule1;
    input.Rule2 = kRule2;
    input.FormatDate = [](QStringView pattern) { return QStringLiteral("<%1>").arg(pattern); };
    const QImage plain = Render(input, TCanvas::TBackground::White);
    const QImage clear = Render(input, TCanvas::TBackground::Transparent);
    QCOMPARE(clear.format(), QImage::Format_ARGB32_Premultiplied);
    // In black, any drawing at all darkens a pixel: exactly the white pixels
    // of this one are background.
    TStampInput inBlack = input;
    inBlack.Colour = Qt::black;
    const QImage touched = Render(inBlack, TCanvas::TBackground::White);

    int partial = 0;
    int opaque = 0;
    for (int y = 0; y < 256; ++y) {
        const auto *plainLine = reinterpret_cast<const QRgb *>(plain.constScanLine(y));
        const auto *clearLine = reinterpret_cast<const QRgb *>(clear.constScanLine(y));
        const auto *touchedLine = reinterpret_cast<const QRgb *>(touched.constScanLine(y));
        for (int x = 0; x < 256; ++x) {
            const QRgb p = plainLine[x];
            const QRgb c = clearLine[x]; // premultiplied
            const int alpha = qAlpha(c);
            // The message is built only on failure: 65,536 pixels per case.
            const auto fail = [&](const char *what) {
                QFAIL(qPrintable(QStringLiteral("pixel (%1, %2): %3; plain #%4, transparent (premultiplied) #%5")
                                     .arg(x)
                                     .arg(y)
                                     .arg(QLatin1String(what))
                                     .arg(p & 0xFFFFFF, 6, 16, QLatin1Char('0'))
                                     .arg(c, 8, 16, QLatin1Char('0'))));
            };
            // Composited over white it is the plain stamp, up to rounding.
            const int overWhite[3] = {qRed(c) + 255 - alpha, qGreen(c) + 255 - alpha, qBlue(c) + 255 - alpha};
            const int expected[3] = {qRed(p), qGreen(p), qBlue(p)};
            for (int k = 0; k < 3; ++k) {
                if (std::abs(overWhite[k] - expected[k]) > 2)
                    return fail("over white it differs from the plain stamp");
            }
            if ((touchedLine[x] & 0xFFFFFF) == 0xFFFFFF && c != 0)
                return fail("background is not fully transparent");
            // Every covered pixel is the stamp's colour at its coverage: no
            // white fringe, nothing of another colour. (Blending overlapping
            // text edges rounds by a step.)
            const int ink[3] = {colour.red(), colour.green(), colour.blue()};
            const int premultiplied[3] = {qRed(c), qGreen(c), qBlue(c)};
            for (int k = 0; k < 3; ++k) {
                if (std::abs(premultiplied[k] - (ink[k] * alpha + 127) / 255) > 1)
                    return fail("not the stamp's colour at its coverage");
            }
            if (alpha == 255)
                ++opaque;
            else if (alpha > 0)
                ++partial;
        }
    }
    // The ring and the rules are solid; text edges blend.
    QVERIFY(opaque > 6000);
    if (!entries.empty())
        QVERIFY2(partial > 200, qPrintable(QString::number(partial)));
}

QTEST_MAIN(TestDrawStamp)
#include "tst_drawstamp.moc"
