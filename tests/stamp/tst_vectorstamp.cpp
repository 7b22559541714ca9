// The stamp described once and drawn two ways: the scene's geometry, the
// exact raster at 256 pixels, and the vector drawing at other sizes.

#include "drawing/canvas.h"
#include "stamp/drawstamp.h"
#include "stamp/scene.h"
#include "stamp/vectorstamp.h"
#include "testutil.h"

#include <QGuiApplication>
#include <QTest>

#include <climits>
#include <cmath>

using TestUtil::MakeEntry;

namespace {

// The returned input holds the address of entries, not a copy, so the list must outlive each use
// of the input. That is why the tests keep their entries in a named local before building a scene.
// A TRule here is x, y, length and pen width, in that order.
TStampInput inputOf(const TEntryList &entries, TRule rule1 = {9, 130, 300, 8}, TRule rule2 = {9, 200, 300, 8})
{
    TStampInput input;
    input.Colour = Qt::black;
    input.Entries = &entries;
    input.Rule1 = rule1;
    input.Rule2 = rule2;
    // The formatter wraps the pattern in angle brackets instead of reading the clock, so a date
    // text is the same on any day: "$yyyy.mm.dd" arrives without its dollar sign and becomes
    // "<yyyy.mm.dd>".
    input.FormatDate = [](QStringView pattern) { return QStringLiteral("<%1>").arg(pattern); };
    return input;
}

bool isInk(QRgb pixel)
{
    // The alpha test is needed because a fully transparent pixel has grey 0 and would otherwise
    // count as black. With black on white, an edge pixel less than about half covered is not ink.
    return qAlpha(pixel) > 128 && qGray(pixel) < 128;
}

// The smallest rectangle holding every inked pixel of the region.
QRect inkBox(const QImage &image, const QRect &region)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    // The box starts null, and uniting a null rectangle with a pixel gives that pixel alone. A
    // region without ink therefore returns a null box, whose isEmpty() is true. The region must
    // lie inside the image, since each of its pixels is read.
    QRect box;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x) {
            if (isInk(argb.pixel(x, y)))
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

// A stamp with a text in each region it can hold, a date among them.
TEntryList sampleEntries()
{
    // Each entry is x, y, size, text and, if given, a font name. The date is the second one, which
    // is why sceneSteps looks for it at step 3, after the clear, the circle and the first text.
    return {MakeEntry(QStringLiteral("70"), QStringLiteral("40"), QStringLiteral("20"), QStringLiteral("総務部"),
                      QStringLiteral("IPAGothic")),
            MakeEntry(QStringLiteral("40"), QStringLiteral("148"), QStringLiteral("18"), QStringLiteral("$yyyy.mm.dd")),
            MakeEntry(QStringLiteral("90"), QStringLiteral("205"), QStringLiteral("16"), QStringLiteral("山田"),
                      QStringLiteral("IPAMincho"))};
}

// Draws through RenderStamp straight onto a 256-pixel image, without a scene, as the reference
// that the scene's output is compared with. It uses the default rules of inputOf, whatever rules
// the calling test gave its scene.
QImage exactStamp(const TEntryList &entries, TCanvas::TBackground background)
{
    QImage image(256, 256, background == TCanvas::TBackground::White ? QImage::Format_RGB32
                                                                     : QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, so it is filled before the canvas draws and no leftover
    // memory can reach a comparison.
    image.fill(Qt::white);
    // The 96 and 16 must match the pixels per inch and default font height given to
    // BuildStampScene in the tests that compare the two.
    TCanvas canvas(image, 96, 16, background);
    RenderStamp(canvas, inputOf(entries));
    return image;
}

} // namespace

// The data tables carry rules as columns, and QFETCH finds a column's type through the meta-type
// system, which must know TRule before the first use.
Q_DECLARE_METATYPE(TRule)

class TestVectorStamp final : public QObject
{
    Q_OBJECT

private slots:
    void sceneSteps_data();
    void sceneSteps();
    void nameLessItemsInheritTheFace();
    void exactAt256();
    void vectorGeometryScales_data();
    void vectorGeometryScales();
    void downscaledExportDrawsTheSameStamp();
    void extremeGeometryStaysBounded();
};

// The steps in painting order, with what each one resolved.
void TestVectorStamp::sceneSteps_data()
{
    QTest::addColumn<TRule>("rule1");
    QTest::addColumn<TRule>("rule2");
    QTest::addColumn<int>("width1");
    QTest::addColumn<int>("width2");
    QTest::addColumn<int>("endX1");

    // The end of a rule is x plus length: 9 + 300 = 309, which lies beyond the 256-unit square.
    QTest::newRow("defaults") << TRule{9, 130, 300, 8} << TRule{9, 200, 300, 8} << 8 << 8 << 309;
    // A negative width leaves the pen as it was. The circle was drawn with 8, so both rules get 8.
    QTest::newRow("negative widths keep the pen") << TRule{0, 10, 20, -3} << TRule{0, 20, 20, -1} << 8 << 8 << 20;
    // Rule 1 sets the pen to 3, and the -5 of rule 2 leaves it there, so the pen carries over from
    // step to step.
    QTest::newRow("rule 2 keeps rule 1's width") << TRule{0, 10, 20, 3} << TRule{0, 20, 20, -5} << 3 << 3 << 20;
    // A negative length runs to the left, 100 - 50 = 50, and a width of 0 is taken as given,
    // unlike a negative one.
    QTest::newRow("leftwards") << TRule{100, 10, -50, 0} << TRule{0, 20, 20, 1} << 0 << 1 << 50;
    // The sum wraps as 32-bit arithmetic does: 2147483647 + 1 gives -2147483648.
    QTest::newRow("end wraps in 32 bits") << TRule{INT_MAX, 10, 1, 2} << TRule{0, 0, 0, 2} << 2 << 2 << INT_MIN;
}

void TestVectorStamp::sceneSteps()
{
    QFETCH(TRule, rule1);
    QFETCH(TRule, rule2);
    QFETCH(int, width1);
    QFETCH(int, width2);
    QFETCH(int, endX1);

    const TEntryList entries = sampleEntries();
    // The values 120 and 17 differ from the 96 and 16 used elsewhere, so a scene that ignored its
    // arguments would fail here.
    const TStampScene scene = BuildStampScene(inputOf(entries, rule1, rule2), QStringLiteral("Segoe UI"), 120, 17);
    QCOMPARE(scene.PixelsPerInch, 120);
    QCOMPARE(scene.DefaultFontPixelHeight, 17);
    // Clear and circle come first, then one step for each entry, then the two rules. Three entries
    // make seven steps, with texts at 2 to 4 and rules at 5 and 6; the fixed indices below rely on
    // this, and std::get throws if a step is of another kind.
    QCOMPARE(scene.Steps.size(), std::size_t(2 + entries.size() + 2));

    const auto clear = std::get<TSceneClear>(scene.Steps[0]);
    // Right and Bottom lie one past the cleared area while QRect's corner constructor takes the
    // last pixel inside, hence the - 1. The expected rectangle ends at 256, so Right and Bottom
    // are 257.
    QCOMPARE(QRect(QPoint(clear.Left, clear.Top), QPoint(clear.Right - 1, clear.Bottom - 1)), QRect(0, 0, 257, 257));
    const auto circle = std::get<TSceneCircle>(scene.Steps[1]);
    QCOMPARE(QRect(QPoint(circle.X1, circle.Y1), QPoint(circle.X2, circle.Y2)), QRect(QPoint(5, 5), QPoint(251, 251)));
    QCOMPARE(circle.PenWidth, 8);

    const auto date = std::get<TSceneText>(scene.Steps[3]);
    QCOMPARE(date.Text, QStringLiteral("<yyyy.mm.dd>"));
    QCOMPARE(QPoint(date.X, date.Y), QPoint(40, 148));
    QCOMPARE(date.Size, 18);
    QCOMPARE(scene.Texts(), (QStringList{QStringLiteral("総務部"), QStringLiteral("<yyyy.mm.dd>"), QStringLiteral("山田")}));

    const auto first = std::get<TSceneRule>(scene.Steps[5]);
    const auto second = std::get<TSceneRule>(scene.Steps[6]);
    QCOMPARE(first.PenWidth, width1);
    QCOMPARE(second.PenWidth, width2);
    QCOMPARE(first.EndX, endX1);
    QCOMPARE(first.Y, rule1.Y);
}

void TestVectorStamp::nameLessItemsInheritTheFace()
{
    // The first item names no font and takes the face handed to BuildStampScene; "default" stands
    // for Segoe UI; the last item names none and takes IPAMincho from the item before it, not the
    // initial face.
    const TEntryList entries{MakeEntry(QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("9"), QStringLiteral("a")),
                             MakeEntry(QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("9"), QStringLiteral("b"),
                                       QStringLiteral("default")),
                             MakeEntry(QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("9"), QStringLiteral("c"),
                                       QStringLiteral("IPAMincho")),
                             MakeEntry(QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("9"), QStringLiteral("d"))};
    const TStampScene scene = BuildStampScene(inputOf(entries), QStringLiteral("IPAGothic"), 96, 16);
    QStringList faces;
    for (const TSceneStep &step : scene.Steps) {
        // get_if gives null for the clear, the circle and the rules, so only the texts add a face,
        // in painting order.
        if (const auto *text = std::get_if<TSceneText>(&step))
            faces << text->FontName;
    }
    QCOMPARE(faces, (QStringList{QStringLiteral("IPAGothic"), QStringLiteral("Segoe UI"), QStringLiteral("IPAMincho"),
                                 QStringLiteral("IPAMincho")}));
    // The face in force after the last text is kept, so a caller can carry it on.
    QCOMPARE(scene.FontNameAfter(), QStringLiteral("IPAMincho"));
}

// At 256 pixels every output is the window's stamp, pixel for pixel.
void TestVectorStamp::exactAt256()
{
    const TEntryList entries = sampleEntries();
    const TStampScene scene = BuildStampScene(inputOf(entries), QStringLiteral("Segoe UI"), 96, 16);
    // QImage's comparison also looks at the format, so both sides are brought to one format first.
    // The transparent pair goes through ARGB32, which makes the alpha of each pixel count too.
    QCOMPARE(RenderSceneImage(scene, 256, false).convertToFormat(QImage::Format_RGB32),
             exactStamp(entries, TCanvas::TBackground::White));
    QCOMPARE(RenderSceneImage(scene, 256, true).convertToFormat(QImage::Format_ARGB32),
             exactStamp(entries, TCanvas::TBackground::Transparent).convertToFormat(QImage::Format_ARGB32));
}

// The circle, the rules and a text keep their places relative to the square.
void TestVectorStamp::vectorGeometryScales_data()
{
    QTest::addColumn<int>("pixels");
    QTest::newRow("357 (15 mm at 600 dpi)") << 357;
    QTest::newRow("512") << 512;
    QTest::newRow("714 (15 mm at 1200 dpi)") << 714;
    // This is the only size below 256, with a scale of about 0.7, so it is the one row that passes
    // over the check of the one-unit rule.
    QTest::newRow("179 (15 mm at 300 dpi)") << 179;
}

void TestVectorStamp::vectorGeometryScales()
{
    QFETCH(int, pixels);
    // Pixels per stamp unit: 512 gives 2, 357 about 1.39. Positions below are written in stamp
    // units and multiplied by it.
    const double s = pixels / 256.0;
    const TEntryList entries{MakeEntry(QStringLiteral("60"), QStringLiteral("50"), QStringLiteral("30"),
                                       QStringLiteral("印"), QStringLiteral("IPAGothic"))};
    const TStampScene scene = BuildStampScene(inputOf(entries, {9, 130, 300, 8}, {40, 200, 100, 1}),
                                              QStringLiteral("Segoe UI"), 96, 16);
    for (const bool transparent : {false, true}) {
        const QImage image = RenderSceneImage(scene, pixels, transparent).convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(image.size(), QSize(pixels, pixels));
        const int mid = pixels / 2;
        // The ring's pen spans 1..9 in stamp units on the vertical centre line.
        QVERIFY(isInk(image.pixel(mid, int(5 * s))));
        // The pen's inner edge is at 9, so 14 is clear of the ring at each size tested.
        QVERIFY(!isInk(image.pixel(mid, int(14 * s))));
        // The index comes out as row 0 for all four sizes, and max() keeps it from going negative:
        // at 357, int(0.69) - 1 is -1.
        QVERIFY(!isInk(image.pixel(mid, std::max(0, int(0.5 * s) - 1))));
        const QRgb inside = image.pixel(mid, int(100 * s));
        QCOMPARE(qAlpha(inside), transparent ? 0 : 255);

        // Rule 1 is 8 wide about y = 130, from x = 9 with a round end.
        QVERIFY(isInk(image.pixel(int(50 * s), int(130 * s))));
        // The pen covers 126 to 134, so 127 is just inside its upper edge and 136 just past its
        // lower one. Together they catch a rule that is too thin, too thick or shifted.
        QVERIFY(isInk(image.pixel(int(50 * s), int(127 * s))));
        QVERIFY(!isInk(image.pixel(int(50 * s), int(136 * s))));
        // Rule 2 covers x 40..139 of row 200, one unit high (below a pixel
        // high, it is too faint for ink). From x 37 on: the ring passes row
        // 200 about x 24..33.
        if (s >= 1) {
        const QRect rule2 = inkBox(image, QRect(int(37 * s), int(198 * s), int(110 * s), int(4 * s)));
        // QRect::right() is the last pixel inside, so 1 is added to compare it with the end at
        // 140. At a scale of 2 the box should run from 80 to 279, give or take a pixel.
        QVERIFY2(std::abs(rule2.left() - 40 * s) <= 1 && std::abs(rule2.right() + 1 - 140 * s) <= 1,
                 qPrintable(QStringLiteral("%1..%2").arg(rule2.left()).arg(rule2.right())));
        }

        // The text's ink scales about the square's corner with everything else.
        const QImage exact = exactStamp(entries, TCanvas::TBackground::White);
        // The raster was drawn with the default rules, not this scene's, but that has no effect
        // here: the region ends at row 109 and the upper rule starts at 126.
        const QRect at256 = inkBox(exact, QRect(40, 30, 120, 80));
        const QRect scaled = inkBox(image, QRect(int(40 * s), int(30 * s), int(120 * s), int(80 * s)));
        const QRectF expected(at256.x() * s, at256.y() * s, at256.width() * s, at256.height() * s);
        // The tolerances grow with the scale, two stamp units for the position and three for the
        // size, because glyph outlines at another size do not round to pixels as the raster's do.
        QVERIFY2(std::abs(scaled.x() - expected.x()) <= 2 * s && std::abs(scaled.y() - expected.y()) <= 2 * s
                     && std::abs(scaled.width() - expected.width()) <= 3 * s
                     && std::abs(scaled.height() - expected.height()) <= 3 * s,
                 qPrintable(QStringLiteral("text ink %1,%2 %3x%4, expected about %5,%6 %7x%8")
                                .arg(scaled.x()).arg(scaled.y()).arg(scaled.width()).arg(scaled.height())
                                .arg(expected.x()).arg(expected.y()).arg(expected.width()).arg(expected.height())));
    }
}

// A 600-dpi export shrunk back to 256 pixels is the window's stamp but for
// the smoothing of edges.
void TestVectorStamp::downscaledExportDrawsTheSameStamp()
{
    const TEntryList entries = sampleEntries();
    const TStampScene scene = BuildStampScene(inputOf(entries), QStringLiteral("Segoe UI"), 96, 16);
    const QImage big = RenderSceneImage(scene, 357, false);
    const QImage shrunk = big.scaled(256, 256, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                              .convertToFormat(QImage::Format_RGB32);
    const QImage exact = exactStamp(entries, TCanvas::TBackground::White);
    qint64 difference = 0;
    int farOff = 0;
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            const int d = std::abs(qGray(shrunk.pixel(x, y)) - qGray(exact.pixel(x, y)));
            // The limit of 12 on the average allows a sum below 786432, about what 3084 pixels
            // turned from black to white would give.
            difference += d;
            // Adds 1 when the comparison holds. An edge smoothed to mid-grey differs from black or
            // white by about 128, so it stays under 160 and only nearly opposite pixels are
            // counted.
            farOff += d > 160;
        }
    }
    // Edges differ by smoothing; a shifted or resized item would differ in
    // whole strokes, thousands of pixels far off.
    QVERIFY2(difference / (256.0 * 256.0) < 12, qPrintable(QString::number(difference / (256.0 * 256.0))));
#ifndef Q_OS_WIN // see the end
    QVERIFY2(farOff < 400, qPrintable(QString::number(farOff)));
#endif
    // One region around each sample text, which sit at y = 40, 148 and 205. Both images are 256
    // pixels wide here, so the boxes compare without scaling.
    for (const QRect &region : {QRect(40, 20, 180, 60), QRect(20, 140, 220, 40), QRect(60, 200, 140, 40)}) {
        const QRect a = inkBox(exact, region), b = inkBox(shrunk, region);
        QVERIFY2(std::abs(a.left() - b.left()) <= 2 && std::abs(a.right() - b.right()) <= 2
                     && std::abs(a.top() - b.top()) <= 2 && std::abs(a.bottom() - b.bottom()) <= 2,
                 qPrintable(QStringLiteral("%1,%2..%3,%4 vs %5,%6..%7,%8").arg(a.left()).arg(a.top()).arg(a.right())
                                .arg(a.bottom()).arg(b.left()).arg(b.top()).arg(b.right()).arg(b.bottom())));
    }
#ifdef Q_OS_WIN
    // The skip stands last so that the average and the ink boxes are still checked on Windows
    // before the row can be skipped.
    if (farOff >= 400)
        QSKIP("Windows's font engine hints each size's letters to its own pixel grid, so more edge pixels differ");
#endif
}

// 32-bit extremes draw in bounded time and stay what the raster draws.
void TestVectorStamp::extremeGeometryStaysBounded()
{
    // The first text has its position and size at the limits of 32 bits and two million
    // characters. The second starts 100000 units to the left and is long enough to run into the
    // square.
    const TEntryList entries{MakeEntry(QStringLiteral("-2147483648"), QStringLiteral("2147483647"),
                                       QStringLiteral("2147483647"), QString(2000000, u'x')),
                             MakeEntry(QStringLiteral("-100000"), QStringLiteral("100"), QStringLiteral("20"),
                                       QString(100000, u'y'))};
    // Rule 1 ends at -2000000000 + 2100000000 = 100000000, far to the right of the square. Rule 2
    // ends at 2147483642, just inside the 32-bit range.
    const TStampScene scene = BuildStampScene(
        inputOf(entries, {-2000000000, 20, 2100000000, 12}, {-5, 240, 2147483647, 1}), QStringLiteral("Segoe UI"), 96, 16);
    const QImage image = RenderSceneImage(scene, 512, false).convertToFormat(QImage::Format_ARGB32);
    // Rule 1 runs across the whole square, rule 2 from its left edge on.
    QVERIFY(isInk(image.pixel(2, 40)) && isInk(image.pixel(509, 40)));
    // At 512 pixels a unit is two pixels, so the one-unit rule at y = 240 fills rows 480 and 481.
    QVERIFY(isInk(image.pixel(1, 481)) && isInk(image.pixel(509, 481)));
    // The long text far to the left still reaches the square, as in the raster.
    const QImage exact = RenderSceneImage(scene, 256, false);
    // The second region is the first one halved. Only the presence of ink is compared, since
    // smoothed and exact edges need not give the same box.
    QCOMPARE(inkBox(image, QRect(0, 200, 512, 60)).isEmpty(), inkBox(exact, QRect(0, 100, 256, 30)).isEmpty());
}

// This main creates an application object, which drawing text with Qt's fonts needs. The moc file
// is included because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestVectorStamp)
#include "tst_vectorstamp.moc"
