/*
 * Renders text entries through RenderStamp into a small in-memory image, then checks either the
 * pixels or the font that the canvas resolved. A test builds a TStamp, calls draw with its
 * entries, and separates text from the rest by comparing with a blankStamp of the same colour and
 * rules. The canvas font outlives a draw, so a test that needs a fresh start takes a new TStamp,
 * while the tests of font inheritance and recolouring draw twice on one. Slots ending in _data
 * supply the rows for the slot they are named after. Several expected values depend on the IPA
 * fonts and DejaVu Sans being available to Qt.
 */
#include "drawing/canvas.h"
#include "locale/localesettings.h"
#include "locale/dateformat.h"
#include "stamp/drawstamp.h"
#include "testutil.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QTest>

#include <climits>
#include <cmath>

using namespace TestUtil;

namespace {

// Both rules out of sight, so only the circle and the texts are drawn.
const TRule kNoRule{0, -100, 0, 0};
// Day 5 and month 10 differ, so swapped fields show up, and the one-digit day tells "d" (5) from
// "dd" (05).
const QDate kDate(2023, 10, 5);

// A stamp image with its canvas, which keeps its font between redraws the way
// the window's does.
struct TStamp
{
    // The defaults matter to the expected numbers elsewhere: at 96 pixels per inch, 20 points
    // become 27 pixels.
    explicit TStamp(int pixelsPerInch = 96, int defaultPixelHeight = 16)
        : canvas(image, pixelsPerInch, defaultPixelHeight)
    {
    }

    // Must stay declared above canvas, because members are initialised in declaration order and
    // the canvas constructor receives this image. QImage leaves new pixels uninitialised, so
    // comparing two stamps relies on each draw painting the whole area.
    QImage image{256, 256, QImage::Format_RGB32};
    TCanvas canvas;
    TFormatSettings settings = DefaultFormatSettings();

    // Returns a reference to the member, so a later draw on the same stamp changes what the caller
    // sees through it. The reference must not outlive the stamp.
    const QImage &draw(const TEntryList &entries, QColor colour = Qt::black, TRule rule1 = kNoRule,
                       TRule rule2 = kNoRule)
    {
        // The input only points at the caller's entries and is gone when draw returns, so a
        // temporary list in the call lives long enough.
        TStampInput input;
        input.Colour = colour;
        input.Entries = &entries;
        input.Rule1 = rule1;
        input.Rule2 = rule2;
        // A fixed date and time keeps the results independent of the clock.
        const QDateTime midnight(kDate, QTime(0, 0));
        // Captures by reference, which is enough because the callback is used during this call.
        // The settings are read when a pattern is formatted, so a test may replace them after
        // construction and before draw.
        input.FormatDate = [&](QStringView pattern) { return FormatDateTime(pattern, midnight, settings); };
        RenderStamp(canvas, input);
        return image;
    }
};

// The stamp without any text item: whatever differs from it is text.
QImage blankStamp(QColor colour = Qt::black, TRule rule1 = kNoRule, TRule rule2 = kNoRule)
{
    // The caller must pass the same colour and rules as for the image under test, otherwise circle
    // or rule pixels would count as text. Returning by value keeps the pixels alive after the
    // local stamp is gone.
    TStamp stamp;
    return stamp.draw({}, colour, rule1, rule2);
}

// The smallest rectangle holding every pixel that differs from `base`.
QRect inkBox(const QImage &image, const QImage &base)
{
    // Starts null and grows by one-pixel rectangles: ink at (3, 5) and (7, 6) gives left 3, top 5,
    // width 5, height 2. Without any difference it stays null, so isEmpty() is true and the height
    // is 0. Both images must have the same size.
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != base.pixel(x, y))
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

// The ink of one glyph drawn alone inside the circle.
QRect glyphInk(int pixelsPerInch, const QString &fontName, const QString &glyph)
{
    // The blank below is drawn at the default 96 pixels per inch even when this stamp uses 144, so
    // the measurement relies on the circle not changing with the resolution.
    TStamp stamp(pixelsPerInch);
    return inkBox(stamp.draw({MakeEntry("60", "40", "20", glyph, fontName)}), blankStamp());
}

} // namespace

// Qt Test runs each private slot as a test, once per row if a matching _data slot exists. The
// class has no fields, so nothing passes from one test to the next.
class TestStampText final : public QObject
{
    Q_OBJECT

private slots:
    void emHeight_data();
    void emHeight();
    void inkScalesWithPixelsPerInch_data();
    void inkScalesWithPixelsPerInch();
    void negativeSizeSetsCellHeight_data();
    void negativeSizeSetsCellHeight();
    void textCellAnchorsAtXY_data();
    void textCellAnchorsAtXY();
    void laterItemsAndRulesLieOver();
    void colourRecoloursText();
    void dateItemDrawsFormattedText_data();
    void dateItemDrawsFormattedText();
    void fontName_data();
    void fontName();
    void emptyFontNameKeepsPreviousFont();
    void extremeValuesStayBounded_data();
    void extremeValuesStayBounded();
    void longTextFarLeftShowsItsTail();
    void giantTextDrawsAsItsVisiblePart_data();
    void giantTextDrawsAsItsVisiblePart();
};

void TestStampText::emHeight_data()
{
    // Column names and types must match the QFETCH lines of the test, which look the values up by
    // name at run time.
    QTest::addColumn<int>("ppi");
    QTest::addColumn<int>("defaultHeight");
    QTest::addColumn<QString>("size");
    QTest::addColumn<int>("em");

    // Points times pixels per inch over 72, rounded to the nearest pixel.
    QTest::newRow("20 pt at 96 ppi") << 96 << 16 << "20" << 27;
    // 20 * 144 / 72 is exactly 40, while the row above rounds 26.67 up to 27.
    QTest::newRow("20 pt at 144 ppi") << 144 << 16 << "20" << 40;
    QTest::newRow("12 pt at 96 ppi") << 96 << 16 << "12" << 16;
    // 1 * 108 / 72 is 1.5 and must become 2.
    QTest::newRow("a half rounds up") << 108 << 16 << "1" << 2;
    // 5 * 120 / 72 is 8.33 and must become 8, so the result is rounded and not simply raised.
    QTest::newRow("5 pt at 120 ppi") << 120 << 16 << "5" << 8;
    // Size 0 lets the system choose; so does a size that is no number.
    QTest::newRow("size 0") << 96 << 16 << "0" << 16;
    // The default height is already in pixels: 13 stays 13 although the resolution is 144.
    QTest::newRow("size 0, other default") << 144 << 13 << "0" << 13;
    QTest::newRow("size abc") << 96 << 15 << "abc" << 15;
}

void TestStampText::emHeight()
{
    QFETCH(int, ppi);
    QFETCH(int, defaultHeight);
    QFETCH(QString, size);
    QFETCH(int, em);

    TStamp stamp(ppi, defaultHeight);
    // Drawing comes first, since it is what puts the entry's size on the canvas font.
    stamp.draw({MakeEntry("40", "60", size, "H")});
    // The first check covers the pixel size that was requested, the second the size of the font Qt
    // really matched to it.
    QCOMPARE(stamp.canvas.ResolvedFont().pixelSize(), em);
    QCOMPARE(QFontInfo(stamp.canvas.ResolvedFont()).pixelSize(), em);
}

void TestStampText::inkScalesWithPixelsPerInch_data()
{
    QTest::addColumn<QString>("fontName");
    QTest::addColumn<QString>("glyph");

    QTest::newRow("H") << "Segoe UI" << "H";
    QTest::newRow("bar") << "Segoe UI" << "|";
    QTest::newRow("full-width bar, Gothic") << "ＭＳ ゴシック" << "｜";
    QTest::newRow("full-width bar, Mincho") << "IPAMincho" << "｜";
}

void TestStampText::inkScalesWithPixelsPerInch()
{
    QFETCH(QString, fontName);
    QFETCH(QString, glyph);

    const QRect at96 = glyphInk(96, fontName, glyph);
    const QRect at144 = glyphInk(144, fontName, glyph);
    // Two empty boxes would both have height 0 and satisfy the ratio below, so real ink is
    // required first.
    QVERIFY(at96.height() >= 10);
    // The ratio is that of the rounded ems, 27 and 40 pixels for 20 points, not 144 / 96. Ink 20
    // pixels high at 96 then gives 29.6, and 29 or 30 is accepted at 144.
    const double expected = at96.height() * 40.0 / 27.0;
    QVERIFY2(std::abs(at144.height() - expected) <= 1.0,
             qPrintable(QStringLiteral("%1 px at 96 ppi, %2 px at 144 ppi").arg(at96.height()).arg(at144.height())));
}

void TestStampText::negativeSizeSetsCellHeight_data()
{
    QTest::addColumn<int>("ppi");
    QTest::addColumn<QString>("size");
    QTest::addColumn<QString>("fontName");
    QTest::addColumn<int>("cell");

    // The sign selects what the size measures: 20 * 96 / 72 still gives 27, but now for ascent
    // plus descent instead of the em.
    QTest::newRow("-20 at 96 ppi") << 96 << "-20" << "Segoe UI" << 27;
    QTest::newRow("-20 at 144 ppi") << 144 << "-20" << "Segoe UI" << 40;
    QTest::newRow("Mincho -30") << 96 << "-30" << "ＭＳ 明朝" << 40;
    QTest::newRow("Gothic -9") << 96 << "-9" << "IPAGothic" << 12;
    // "$" marks a hexadecimal number, so $30 is 48 and 48 * 96 / 72 gives 64. Read as decimal 30
    // it would give 40.
    QTest::newRow("hex -$30") << 96 << "-$30" << "IPAPGothic" << 64;
}

void TestStampText::negativeSizeSetsCellHeight()
{
    QFETCH(int, ppi);
    QFETCH(QString, size);
    QFETCH(QString, fontName);
    QFETCH(int, cell);

    TStamp stamp(ppi);
    stamp.draw({MakeEntry("40", "60", size, "H", fontName)});
    const QFontMetrics metrics(stamp.canvas.ResolvedFont());
    // One pixel of tolerance is left because the em is a whole number of pixels and cannot hit
    // every cell height exactly.
    QVERIFY2(std::abs(metrics.ascent() + metrics.descent() - cell) <= 1,
             qPrintable(QStringLiteral("ascent %1 + descent %2").arg(metrics.ascent()).arg(metrics.descent())));
    // The em is smaller than the cell it sits in.
    QVERIFY(stamp.canvas.ResolvedFont().pixelSize() < cell);
}

void TestStampText::textCellAnchorsAtXY_data()
{
    QTest::addColumn<QString>("x");
    QTest::addColumn<QString>("y");
    QTest::addColumn<QString>("size");
    QTest::addColumn<QString>("fontName");
    QTest::addColumn<QString>("glyph");
    QTest::addColumn<QPoint>("anchor");

    // Solid glyphs are used here because their ink has clear straight edges to measure.
    QTest::newRow("block") << "60" << "70" << "20" << "Segoe UI" << "█" << QPoint(60, 70);
    QTest::newRow("square, Mincho") << "90" << "40" << "28" << "ＭＳ 明朝" << "■" << QPoint(90, 40);
    QTest::newRow("negative size") << "100" << "120" << "-30" << "IPAGothic" << "■" << QPoint(100, 120);
    QTest::newRow("size 0") << "70" << "150" << "0" << "Segoe UI" << "█" << QPoint(70, 150);
    // Text that is no number, or no text at all, counts as coordinate 0, as this row and the two
    // below expect.
    QTest::newRow("X abc") << "abc" << "100" << "20" << "Segoe UI" << "█" << QPoint(0, 100);
    QTest::newRow("X empty") << "" << "100" << "20" << "Segoe UI" << "■" << QPoint(0, 100);
    QTest::newRow("Y abc") << "80" << "abc" << "20" << "Segoe UI" << "■" << QPoint(80, 0);
}

void TestStampText::textCellAnchorsAtXY()
{
    QFETCH(QString, x);
    QFETCH(QString, y);
    QFETCH(QString, size);
    QFETCH(QString, fontName);
    QFETCH(QString, glyph);
    QFETCH(QPoint, anchor);

    TStamp stamp;
    const QRect ink = inkBox(stamp.draw({MakeEntry(x, y, size, glyph, fontName)}), blankStamp());
    // A null box would report left 0 and top 0 and could be mistaken for ink at the image's edge.
    QVERIFY(!ink.isEmpty());

    // The baseline lies one ascent below the top of the cell; the glyph's own
    // box is measured from the pen position on that baseline.
    const QFont font = stamp.canvas.ResolvedFont();
    const QRect glyphBox = QFontMetrics(font).boundingRect(glyph.at(0));
    // Ink left of or above the image is cut off, so an expected edge below 0 is seen at 0.
    const int left = std::max(0, anchor.x() + glyphBox.left());
    // The box's top is negative for ink above the baseline: with Y 70, an ascent of 25 and a top
    // of -20, the ink starts at row 75.
    const int top = std::max(0, anchor.y() + QFontMetrics(font).ascent() + glyphBox.top());
    QVERIFY2(std::abs(ink.left() - left) <= 1, qPrintable(QStringLiteral("left %1, not %2").arg(ink.left()).arg(left)));
    QVERIFY2(std::abs(ink.top() - top) <= 1, qPrintable(QStringLiteral("top %1, not %2").arg(ink.top()).arg(top)));
}

void TestStampText::laterItemsAndRulesLieOver()
{
    // Both glyphs share position, size and font, so they cross and leave pixels that belong to
    // just one of them.
    const TextEntry bar = MakeEntry("90", "60", "40", "ー", "IPAGothic");
    const TextEntry stroke = MakeEntry("90", "60", "40", "｜", "IPAGothic");
    const QImage base = blankStamp();
    // Each glyph is also drawn alone, which tells for every pixel which of the two has ink there.
    TStamp only;
    const QImage first = only.draw({bar});
    const QImage second = only.draw({stroke});
    TStamp stamp;
    const QImage both = stamp.draw({bar, stroke});

    const QRgb black = qRgb(0, 0, 0);
    int firstOnly = 0, secondSolid = 0;
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            // Sorts the pixel into a case: no ink, ink of the first only, or ink of the second.
            // Where the second covers a pixel only partly, its colour mixes with what lies
            // beneath, and no value is checked.
            const bool inFirst = first.pixel(x, y) != base.pixel(x, y);
            const bool inSecond = second.pixel(x, y) != base.pixel(x, y);
            if (!inFirst && !inSecond) {
                QCOMPARE(both.pixel(x, y), base.pixel(x, y));
            } else if (!inSecond) {
                // No background box: the earlier item shows wherever the later has no ink.
                QCOMPARE(both.pixel(x, y), first.pixel(x, y));
                ++firstOnly;
            } else if (second.pixel(x, y) == black) {
                QCOMPARE(both.pixel(x, y), black);
                // Counts solid pixels of the second glyph that the first does not touch.
                secondSolid += !inFirst;
            }
        }
    }
    // The loop would also pass if a glyph left no ink, so both cases must have occurred often
    // enough.
    QVERIFY(firstOnly > 20);
    QVERIFY(secondSolid > 20);

    // A wide rule through the text is whole across the text's box.
    const TRule rule{0, 80, 300, 6};
    TStamp ruled;
    const QImage over = ruled.draw({MakeEntry("90", "40", "60", "█")}, Qt::black, rule);
    // Measured against a blank with the same rule, so the rule's own pixels do not widen the
    // text's box.
    const QRect text = inkBox(over, blankStamp(Qt::black, rule));
    // The text must reach beyond the rule on both sides, or the rule would not really cross it.
    QVERIFY(text.top() < 77 && text.bottom() > 83);
    // The rule's 80 and 6 give six rows centred on 80, that is 77 to 82.
    for (int y = 77; y <= 82; ++y) {
        for (int x = text.left(); x <= text.right(); ++x)
            QCOMPARE(over.pixel(x, y), black);
    }
}

void TestStampText::colourRecoloursText()
{
    const QColor colour(200, 30, 60);
    const TEntryList entries{MakeEntry("40", "60", "24", "日付印", "IPAMincho"), MakeEntry("50", "150", "20", "Hg", "")};
    TStamp stamp;
    // The black draw comes first on the same stamp, so any colour kept by the canvas would show up
    // in the second draw.
    stamp.draw(entries, Qt::black);
    const QImage &image = stamp.draw(entries, colour);
    const QImage base = blankStamp(colour);

    int solid = 0, inked = 0;
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            // On the white ground a half-covered pixel mixes to about 228, 143, 158 and passes the
            // range check. Black left over from the first draw has red 0, below 200, and fails.
            const QColor pixel = image.pixelColor(x, y);
            if (pixel == base.pixelColor(x, y))
                continue;
            ++inked;
            // The comparison adds 1 for a pixel in the exact colour, which means full coverage.
            solid += pixel == colour;
            // Every text pixel lies between white and the colour.
            QVERIFY(pixel.red() >= colour.red() && pixel.green() >= colour.green()
                    && pixel.blue() >= colour.blue());
        }
    }
    // Guards against a loop that skipped nearly everything; some pixels must also carry the pure
    // colour and not just a blend.
    QVERIFY(inked > 100);
    QVERIFY(solid > 50);
}

void TestStampText::dateItemDrawsFormattedText_data()
{
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("literal");

    QTest::newRow("dotted") << QByteArray() << "$yyyy.mm.dd" << "2023.10.05";
    // With nothing after the "$" the settings decide the format, here the short date 10/5/23.
    QTest::newRow("$ alone") << QByteArray() << "$" << "10/5/23";
    // A literal "$" would itself be read as a date item, so it is shown inside.
    QTest::newRow("dollar") << QByteArray() << "$ $d" << " $5";
    // The "/" goes through the locale's date separator, which the default settings leave as a
    // slash.
    QTest::newRow("separator") << QByteArray() << "$d/m" << "5/10";
    // Era names need the Japanese settings; 2023 is year 5 of Reiwa.
    QTest::newRow("Japanese era") << QByteArray("ja_JP.UTF-8") << "$ggge年m月d日" << "令和5年10月5日";
}

void TestStampText::dateItemDrawsFormattedText()
{
    QFETCH(QByteArray, locale);
    QFETCH(QString, pattern);
    QFETCH(QString, literal);

    TStamp dated;
    // An empty locale keeps the default settings the stamp was built with.
    if (!locale.isEmpty())
        dated.settings = ReadFormatSettings(locale);
    TStamp plain;
    const QImage image = dated.draw({MakeEntry("40", "100", "20", pattern, "IPAGothic")});
    // The same font, size and position on both stamps make the images equal only if the formatted
    // text equals the literal.
    QCOMPARE(image, plain.draw({MakeEntry("40", "100", "20", literal, "IPAGothic")}));
    // Two stamps without text would be equal as well, so the date must have left ink.
    QVERIFY(image != blankStamp());
}

void TestStampText::fontName_data()
{
    // canvasName is the name the canvas keeps, family the one Qt finally draws with; the two
    // differ when a font is substituted.
    QTest::addColumn<QString>("fontName");
    QTest::addColumn<QString>("canvasName");
    QTest::addColumn<QString>("family");

    QTest::newRow("empty on the first redraw") << "" << "Segoe UI" << "DejaVu Sans";
    // "Default" is matched in any letter case and gives the same font as an empty name on a fresh
    // canvas.
    QTest::newRow("Default") << "Default" << "Segoe UI" << "DejaVu Sans";
    QTest::newRow("default") << "default" << "Segoe UI" << "DejaVu Sans";
    QTest::newRow("DEFAULT") << "DEFAULT" << "Segoe UI" << "DejaVu Sans";
    QTest::newRow("MS Mincho, full-width") << "ＭＳ 明朝" << "ＭＳ 明朝" << "IPAMincho";
    QTest::newRow("MS Gothic, full-width") << "ＭＳ ゴシック" << "ＭＳ ゴシック" << "IPAGothic";
    QTest::newRow("MS PGothic") << "ＭＳ Ｐゴシック" << "ＭＳ Ｐゴシック" << "IPAPGothic";
    QTest::newRow("MS Mincho, ASCII") << "MS Mincho" << "MS Mincho" << "IPAMincho";
    QTest::newRow("installed") << "IPAPMincho" << "IPAPMincho" << "IPAPMincho";
}

void TestStampText::fontName()
{
    QFETCH(QString, fontName);
    QFETCH(QString, canvasName);
    QFETCH(QString, family);

    TStamp stamp;
    stamp.draw({MakeEntry("40", "100", "20", "永", fontName)});
    // Substitution must not leak into the stored name: "ＭＳ 明朝" stays as written while the drawn
    // family is IPAMincho.
    QCOMPARE(stamp.canvas.Font.Name, canvasName);
    QCOMPARE(QFontInfo(stamp.canvas.ResolvedFont()).family(), family);
}

void TestStampText::emptyFontNameKeepsPreviousFont()
{
    const TextEntry mincho = MakeEntry("40", "50", "24", "永", "IPAMincho");
    // The entries it makes differ in font name alone, so any difference between images comes from
    // the font.
    auto second = [](const QString &fontName) { return MakeEntry("60", "120", "24", "永字", fontName); };

    // Within one redraw: the item before decides.
    TStamp inherited;
    const QImage &image = inherited.draw({mincho, second("")});
    TStamp named;
    QCOMPARE(image, named.draw({mincho, second("IPAMincho")}));
    TStamp other;
    // Shows that the two fonts draw differently here; without that, the equality above would prove
    // nothing.
    QVERIFY(image != other.draw({mincho, second("IPAGothic")}));

    // Across redraws: the last item of the previous redraw decides, since the
    // canvas keeps its font.
    TStamp redrawn;
    // Sets the font that the empty name in the next draw is to inherit.
    redrawn.draw({second("IPAGothic")});
    redrawn.draw({second("")});
    TStamp gothic;
    QCOMPARE(redrawn.image, gothic.draw({second("IPAGothic")}));
    QCOMPARE(QFontInfo(redrawn.canvas.ResolvedFont()).family(), QStringLiteral("IPAGothic"));
}

void TestStampText::extremeValuesStayBounded_data()
{
    QTest::addColumn<QString>("x");
    QTest::addColumn<QString>("y");
    QTest::addColumn<QString>("size");
    QTest::addColumn<int>("length"); // of a text of full blocks
    QTest::addColumn<bool>("inked");

    // As a size, INT_MAX points at 96 pixels per inch would be about 2.86 billion pixels, which no
    // longer fits in an int.
    const QString max = QString::number(INT_MAX);
    const QString min = QString::number(INT_MIN);
    // Kept apart from INT_MIN, whose negation does not fit in an int.
    const QString negMax = QString::number(-INT_MAX);

    QTest::newRow("giant size at the origin") << "0" << "0" << max << 1 << true;
    QTest::newRow("giant negative size at the origin") << "0" << "0" << negMax << 1 << true;
    QTest::newRow("most negative size at the origin") << "0" << "0" << min << 1 << true;
    QTest::newRow("far right and below") << max << max << "20" << 1 << false;
    QTest::newRow("far left and above") << min << min << "20" << 1 << false;
    QTest::newRow("far right") << max << "100" << "20" << 1 << false;
    QTest::newRow("far below") << "100" << max << "20" << 1 << false;
    QTest::newRow("giant size far right") << max << "0" << max << 1 << false;
    QTest::newRow("giant size far left") << min << "0" << max << 1 << false;
    QTest::newRow("giant size far below") << "0" << max << max << 1 << false;
    QTest::newRow("long text at the origin") << "0" << "100" << "20" << 1000000 << true;
    // At an em of 27 pixels a million blocks span some 27 million pixels at most, far too few to
    // reach the image from INT_MIN.
    QTest::newRow("long text far left") << min << "100" << "20" << 1000000 << false;
    // To show ink, the million blocks must average more than 2,000 pixels each, so a limit on the
    // size must not fall below what that needs.
    QTest::newRow("long text far left, giant size") << "-2000000000" << "0" << max << 1000000 << true;
    QTest::newRow("long text far right") << max << "100" << "20" << 1000000 << false;
}

void TestStampText::extremeValuesStayBounded()
{
    QFETCH(QString, x);
    QFETCH(QString, y);
    QFETCH(QString, size);
    QFETCH(int, length);
    QFETCH(bool, inked);

    TStamp stamp;
    const QImage &image = stamp.draw({MakeEntry(x, y, size, QString(length, QChar(0x2588)))});
    // Returning from draw at all is half of the test; the other half is whether ink appears
    // exactly where the row expects it.
    QCOMPARE(image != blankStamp(), inked);
}

void TestStampText::longTextFarLeftShowsItsTail()
{
    // At a 256-pixel em the advances are the same on every drawing path, so
    // the tail's position is known exactly.
    TStamp stamp;
    // 192 * 96 / 72 gives the 256-pixel em. This draw only serves to obtain the resolved font for
    // measuring.
    stamp.draw({MakeEntry("0", "0", "192", "█")});
    QCOMPARE(stamp.canvas.ResolvedFont().pixelSize(), 256);
    const QFont font = stamp.canvas.ResolvedFont();
    const qreal advance = QFontMetricsF(font).horizontalAdvance(QChar(0x2588));
    const int length = 1000000;
    // Chosen so that the text ends at column 100: an advance of 200 would give x = -199,999,900.
    // Even an advance of a full em stays near -256 million, which fits in 32 bits.
    const auto x = static_cast<std::int32_t>(std::llround(100 - advance * length));
    QVERIFY(x < -16384);

    const QImage &image = stamp.draw({MakeEntry(QString::number(x), "0", "192", QString(length, QChar(0x2588)))});
    const QImage base = blankStamp();
    // The cell starts at Y 0, so the baseline is at the ascent, and 20 pixels above it lies inside
    // the block.
    const int row = QFontMetrics(font).ascent() - 20;
    // Columns before 100 must be covered and those after it untouched; the gap of five pixels on
    // either side leaves room for rounding and smoothed edges.
    for (int column : {20, 60, 95})
        QVERIFY2(image.pixel(column, row) != base.pixel(column, row), qPrintable(QString::number(column)));
    for (int column : {105, 150})
        QVERIFY2(image.pixel(column, row) == base.pixel(column, row), qPrintable(QString::number(column)));
}

void TestStampText::giantTextDrawsAsItsVisiblePart_data()
{
    // Each row pairs an oversized input with a short one that must give the same picture.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("fontName");
    QTest::addColumn<QString>("sameAsText");
    QTest::addColumn<QString>("sameAsFontName");

    // A face name is requested with its first 31 characters only.
    const QString giantName(1000000, QChar(u'明'));
    QTest::newRow("1,000,000-character font name") << QStringLiteral("永字") << giantName << QStringLiteral("永字")
                                                   << giantName.left(31);
    // Its first 31 characters are "IPAMincho" and 22 times "x", so even the cut name is not that
    // of the installed face.
    const QString installedThenJunk = QStringLiteral("IPAMincho") + QString(100, u'x');
    QTest::newRow("installed face, then more than 31 characters")
        << QStringLiteral("永字") << installedThenJunk << QStringLiteral("永字") << installedThenJunk.left(31);
    // Marks beyond the stacking limit are dropped.
    QTest::newRow("a and 1,000,000 combining acutes")
        << QStringLiteral("a") + QString(1000000, QChar(0x0301)) << QStringLiteral("IPAGothic")
        << QStringLiteral("a") + QString(30, QChar(0x0301)) << QStringLiteral("IPAGothic");
    // The limit counts anew for each base: 50,100 characters must draw like 3,100, with all 100
    // bases still present.
    QTest::newRow("marks after each of many bases")
        << (QStringLiteral("e") + QString(500, QChar(0x0308))).repeated(100) << QStringLiteral("IPAGothic")
        << (QStringLiteral("e") + QString(30, QChar(0x0308))).repeated(100) << QStringLiteral("IPAGothic");
}

void TestStampText::giantTextDrawsAsItsVisiblePart()
{
    QFETCH(QString, text);
    QFETCH(QString, fontName);
    QFETCH(QString, sameAsText);
    QFETCH(QString, sameAsFontName);

    TStamp giant;
    // A deep copy, independent of the stamp's own image.
    const QImage drawn = giant.draw({MakeEntry("20", "60", "24", text, fontName)}).copy();
    // The name is kept whole; only the request is cut.
    QCOMPARE(giant.canvas.Font.Name.size(), fontName.size());
    QVERIFY(giant.canvas.ResolvedFont().families().first().size() <= 31);

    TStamp cut;
    const QImage expected = cut.draw({MakeEntry("20", "60", "24", sameAsText, sameAsFontName)});
    // Rules out that both pictures match merely because neither shows any text.
    QVERIFY(expected != blankStamp());
    QCOMPARE(drawn, expected);
}

// Supplies main() with the application object, which Qt needs before fonts can be used. The moc
// file is included below because the Q_OBJECT class is defined in a source file and not in a
// header.
QTEST_MAIN(TestStampText)
#include "tst_stamptext.moc"
