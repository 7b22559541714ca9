/*
 * Checks the arithmetic that puts a stamp on a PDF page: normalised rotation, the visible part of
 * the page, the transform from stamp space to page units, and lengths in millimetres and points.
 * Table-driven tests take their rows from the method of the same name ending in _data, which Qt
 * Test runs first. No PDF is opened: pages are TPageGeometry values built by hand, and the tests
 * share no state. Offsets count from the top-left of the page as shown, while expected matrices
 * are in page space, where y grows upwards.
 */
#include "pdf/placement.h"

#include <QTest>

#include <optional>

// Makes the optional box a Qt metatype, the form in which addColumn and QFETCH carry a column's
// value.
Q_DECLARE_METATYPE(std::optional<QRectF>)

class TestPlacement final : public QObject
{
    Q_OBJECT

private slots:
    void rotation_data();
    void rotation();
    void visibleBox_data();
    void visibleBox();
    void matrix_data();
    void matrix();
    void userUnit();
    void stampSide();
};

void TestPlacement::rotation_data()
{
    QTest::addColumn<int>("rotate");
    QTest::addColumn<int>("expected");
    // Whole turns are added or taken away until the angle lies in 0 to 270: 450 - 360 = 90 and
    // -810 + 3 * 360 = 270. An angle that is no multiple of 90 counts as unturned.
    QTest::newRow("0") << 0 << 0;
    QTest::newRow("90") << 90 << 90;
    QTest::newRow("270") << 270 << 270;
    QTest::newRow("-90") << -90 << 270;
    QTest::newRow("-180") << -180 << 180;
    QTest::newRow("360") << 360 << 0;
    QTest::newRow("450") << 450 << 90;
    QTest::newRow("-810") << -810 << 270;
    QTest::newRow("not a quarter turn") << 45 << 0;
}

void TestPlacement::rotation()
{
    QFETCH(int, rotate);
    QFETCH(int, expected);
    QCOMPARE(NormalisedRotation(rotate), expected);
}

void TestPlacement::visibleBox_data()
{
    QTest::addColumn<QRectF>("media");
    QTest::addColumn<std::optional<QRectF>>("crop");
    QTest::addColumn<int>("rotate");
    QTest::addColumn<QRectF>("visible");
    QTest::addColumn<QSizeF>("shown");
    const QRectF a4(0, 0, 595, 842);
    QTest::newRow("no crop box") << a4 << std::optional<QRectF>() << 0 << a4 << QSizeF(595, 842);
    QTest::newRow("no crop box, turned") << a4 << std::optional<QRectF>() << 90 << a4 << QSizeF(842, 595);
    QTest::newRow("crop box inside") << a4 << std::optional<QRectF>(QRectF(100, 50, 300, 400)) << 0
                                     << QRectF(100, 50, 300, 400) << QSizeF(300, 400);
    // The visible box stays in unturned page coordinates; a quarter turn swaps only the shown
    // size.
    QTest::newRow("crop box inside, turned back") << a4 << std::optional<QRectF>(QRectF(100, 50, 300, 400)) << -90
                                                  << QRectF(100, 50, 300, 400) << QSizeF(400, 300);
    // PdfRect takes two corners, not a size. The crop box is cut to the medium: 595 - 500 = 95
    // wide and 842 - 800 = 42 high.
    QTest::newRow("crop box past the medium") << a4 << std::optional<QRectF>(PdfRect(500, 800, 700, 900)) << 0
                                              << QRectF(500, 800, 95, 42) << QSizeF(95, 42);
    // A crop box that shares no area with the medium is ignored, so the whole medium shows.
    QTest::newRow("crop box off the medium") << a4 << std::optional<QRectF>(QRectF(700, 0, 100, 100)) << 0 << a4
                                             << QSizeF(595, 842);
    QTest::newRow("medium given upside down") << PdfRect(595, 842, 0, 0) << std::optional<QRectF>() << 180 << a4
                                              << QSizeF(595, 842);
    QTest::newRow("medium not at the origin") << PdfRect(-100, -200, 495, 642) << std::optional<QRectF>() << 0
                                              << QRectF(-100, -200, 595, 842) << QSizeF(595, 842);
}

void TestPlacement::visibleBox()
{
    QFETCH(QRectF, media);
    QFETCH(std::optional<QRectF>, crop);
    QFETCH(int, rotate);
    QFETCH(QRectF, visible);
    QFETCH(QSizeF, shown);
    const TPageGeometry page{media, crop, rotate, 1};
    QCOMPARE(VisibleBox(page), visible);
    QCOMPARE(ShownPageSizePt(page), shown);
}

// Worked by hand for a 10,20 pt offset and a 30-pt square on a medium of
// 0 0 600 800, with and without a crop box of 100 50 400 450. Each row
// names where the square's shown top-left and bottom-right corners land.
void TestPlacement::matrix_data()
{
    QTest::addColumn<std::optional<QRectF>>("crop");
    QTest::addColumn<int>("rotate");
    QTest::addColumn<QTransform>("expected");
    QTest::addColumn<QPointF>("topLeft");
    QTest::addColumn<QPointF>("bottomRight");
    const std::optional<QRectF> none;
    const std::optional<QRectF> crop(PdfRect(100, 50, 400, 450));
    // The form's origin is its bottom-left corner, so dy is the medium's height less offset and
    // side: 800 - 20 - 30 = 750.
    QTest::newRow("0") << none << 0 << QTransform(1, 0, 0, 1, 10, 750) << QPointF(10, 780) << QPointF(40, 750);
    // A point (x, y) maps to (50 - y, x + 10): the shown top is the page's left edge, so the 20 pt
    // offset runs along page x.
    QTest::newRow("90") << none << 90 << QTransform(0, 1, -1, 0, 50, 10) << QPointF(20, 10) << QPointF(50, 40);
    QTest::newRow("180") << none << 180 << QTransform(-1, 0, 0, -1, 590, 50) << QPointF(590, 20) << QPointF(560, 50);
    QTest::newRow("270") << none << 270 << QTransform(0, -1, 1, 0, 550, 790) << QPointF(580, 790) << QPointF(550, 760);
    QTest::newRow("0, cropped") << crop << 0 << QTransform(1, 0, 0, 1, 110, 400) << QPointF(110, 430)
                                << QPointF(140, 400);
    // The crop box takes the medium's place as reference: dx = 100 + 20 + 30 = 150 and dy = 50 +
    // 10 = 60.
    QTest::newRow("90, cropped") << crop << 90 << QTransform(0, 1, -1, 0, 150, 60) << QPointF(120, 60)
                                 << QPointF(150, 90);
    QTest::newRow("180, cropped") << crop << 180 << QTransform(-1, 0, 0, -1, 390, 100) << QPointF(390, 70)
                                  << QPointF(360, 100);
    // The shown left edge is the crop box's top and the shown top its right edge: dx = 400 - 20 -
    // 30 = 350 and dy = 450 - 10 = 440.
    QTest::newRow("270, cropped") << crop << 270 << QTransform(0, -1, 1, 0, 350, 440) << QPointF(380, 440)
                                  << QPointF(350, 410);
    QTest::newRow("-90 is 270, cropped") << crop << -90 << QTransform(0, -1, 1, 0, 350, 440) << QPointF(380, 440)
                                         << QPointF(350, 410);
}

void TestPlacement::matrix()
{
    QFETCH(std::optional<QRectF>, crop);
    QFETCH(int, rotate);
    QFETCH(QTransform, expected);
    QFETCH(QPointF, topLeft);
    QFETCH(QPointF, bottomRight);
    const TPageGeometry page{QRectF(0, 0, 600, 800), crop, rotate, 1};
    const QTransform m = StampMatrix(page, 10, 20, 30);
    QCOMPARE(m, expected);
    // The form's top-left is (0, side) and its bottom-right (side, 0): y up.
    QCOMPARE(m.map(QPointF(0, 30)), topLeft);
    QCOMPARE(m.map(QPointF(30, 0)), bottomRight);
}

void TestPlacement::userUnit()
{
    // Two points per unit: the page shows twice as large, and the stamp
    // takes half as many units.
    const TPageGeometry page{QRectF(0, 0, 300, 400), std::nullopt, 0, 2};
    QCOMPARE(ShownPageSizePt(page), QSizeF(600, 800));
    // Offsets and side are in points and are halved into units: x = 20 / 2 = 10 and y = 400 - 40 /
    // 2 - 30 / 2 = 365.
    QCOMPARE(StampMatrix(page, 20, 40, 30), QTransform(0.5, 0, 0, 0.5, 10, 365));
}

void TestPlacement::stampSide()
{
    // The side is 256/254 of the given size, so 15 mm becomes 15 * 256 / 254 = 15.118 mm.
    QCOMPARE(StampSideMm(254), 256.0);
    QVERIFY(qFuzzyCompare(StampSideMm(15), 15.118110236220472));
    QVERIFY(qFuzzyCompare(PointsFromMm(25.4), 72.0));
    QVERIFY(qFuzzyCompare(MmFromPoints(PointsFromMm(15)), 15.0));
}

QTEST_APPLESS_MAIN(TestPlacement)
#include "tst_placement.moc"
