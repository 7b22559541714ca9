/*
 * Checks the page geometry behind placing a stamp, with numbers worked out beforehand: page turns
 * brought to one form, the visible box and shown size, the matrix that puts a square on the page,
 * margins from a corner, the tilt, and the reading of page lists. Most tests are a pair, where a
 * data function fills a table of inputs and expected results and the test runs once a row. Nothing
 * is kept between rows, so they can run in any order. Shown positions run down from the page's
 * top-left, while user space runs up from the bottom, and many of the expected numbers come from
 * that flip.
 */
#include "pdf/placement.h"

#include <QTest>
#include <QTransform>

#include <optional>

// Table columns hold their values as QVariant, so these types must be known to the meta-type
// system. The declarations stand outside any namespace and before the first addColumn or QFETCH
// that uses them.
Q_DECLARE_METATYPE(std::optional<QRectF>)
Q_DECLARE_METATYPE(std::optional<TPageList>)
Q_DECLARE_METATYPE(TCorner)

namespace {

// The placement's matrix as Qt's, to compare and map with it.
QTransform qtTransform(const TAffine &m)
{
    // The six numbers go across in the same order, with no transposing: both map x to M11·x +
    // M21·y + Dx and y to M12·x + M22·y + Dy.
    return QTransform(m.M11(), m.M12(), m.M21(), m.M22(), m.Dx(), m.Dy());
}

} // namespace

// Qt Test finds a table by name: the slot x_data is run before x, and x then once for each row.
// Renaming one of a pair means renaming the other, and the types and names in QFETCH must match
// the columns. userUnit and stampSide have no table and run once.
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
    void fromCorner_data();
    void fromCorner();
    void tilt_data();
    void tilt();
    void pageList_data();
    void pageList();
};

void TestPlacement::rotation_data()
{
    QTest::addColumn<int>("rotate");
    QTest::addColumn<int>("expected");
    QTest::newRow("0") << 0 << 0;
    QTest::newRow("90") << 90 << 90;
    QTest::newRow("270") << 270 << 270;
    // A negative turn has to come out positive. C++'s % keeps the sign, so -90 % 360 is still -90
    // and needs another 360 to give 270.
    QTest::newRow("-90") << -90 << 270;
    QTest::newRow("-180") << -180 << 180;
    QTest::newRow("360") << 360 << 0;
    QTest::newRow("450") << 450 << 90;
    // More than one whole turn below zero: -810 + 3 × 360 = 270.
    QTest::newRow("-810") << -810 << 270;
    // An angle that is no multiple of 90 counts as no turn at all; it is not rounded to the
    // nearest quarter.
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
    // The visible box stays in unturned user space whatever the rotation; only the shown size
    // swaps its sides, at 90 and 270.
    QTest::addColumn<QRectF>("visible");
    QTest::addColumn<QSizeF>("shown");
    // QRectF takes a corner, a width and a height, while PdfRect takes two opposite corners as a
    // PDF array gives them. The rows mix both, so 595, 842 is a size here and a corner below.
    const QRectF a4(0, 0, 595, 842);
    QTest::newRow("no crop box") << a4 << std::optional<QRectF>() << 0 << a4 << QSizeF(595, 842);
    QTest::newRow("no crop box, turned") << a4 << std::optional<QRectF>() << 90 << a4 << QSizeF(842, 595);
    QTest::newRow("crop box inside") << a4 << std::optional<QRectF>(QRectF(100, 50, 300, 400)) << 0
                                     << QRectF(100, 50, 300, 400) << QSizeF(300, 400);
    QTest::newRow("crop box inside, turned back") << a4 << std::optional<QRectF>(QRectF(100, 50, 300, 400)) << -90
                                                  << QRectF(100, 50, 300, 400) << QSizeF(400, 300);
    // The crop box is cut to the medium: 500 to 700 across ends at 595, leaving 95, and 800 to 900
    // up ends at 842, leaving 42.
    QTest::newRow("crop box past the medium") << a4 << std::optional<QRectF>(PdfRect(500, 800, 700, 900)) << 0
                                              << QRectF(500, 800, 95, 42) << QSizeF(95, 42);
    // This crop box starts at x = 700, right of the medium's edge at 595, so the two share
    // nothing. The whole medium is then taken as visible, not an empty box.
    QTest::newRow("crop box off the medium") << a4 << std::optional<QRectF>(QRectF(700, 0, 100, 100)) << 0 << a4
                                             << QSizeF(595, 842);
    QTest::newRow("medium given upside down") << PdfRect(595, 842, 0, 0) << std::optional<QRectF>() << 180 << a4
                                              << QSizeF(595, 842);
    // The lower left corner may be negative and is kept as the box's origin; the size is the
    // difference, 495 + 100 = 595 and 642 + 200 = 842.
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
    // The last member is the user unit, 1 here, so the shown size in points equals the box's size
    // in units.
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
    // The offset down is measured to the square's top, but the matrix places its bottom: 800 - 20
    // - 30 = 750.
    QTest::newRow("0") << none << 0 << QTransform(1, 0, 0, 1, 10, 750) << QPointF(10, 780) << QPointF(40, 750);
    // On a page turned by 90 the shown offset across runs up user space and the shown offset down
    // runs right. The origin is thus at y = 10 and x = 20 + 30 = 50.
    QTest::newRow("90") << none << 90 << QTransform(0, 1, -1, 0, 50, 10) << QPointF(20, 10) << QPointF(50, 40);
    QTest::newRow("180") << none << 180 << QTransform(-1, 0, 0, -1, 590, 50) << QPointF(590, 20) << QPointF(560, 50);
    // Here shown down runs left from the right edge, 600 - 20 - 30 = 550, and shown across runs
    // down from the top, 800 - 10 = 790.
    QTest::newRow("270") << none << 270 << QTransform(0, -1, 1, 0, 550, 790) << QPointF(580, 790) << QPointF(550, 760);
    // The offsets count from the crop box, not the medium: 100 + 10 = 110 across, and 450 - 20 -
    // 30 = 400 up.
    QTest::newRow("0, cropped") << crop << 0 << QTransform(1, 0, 0, 1, 110, 400) << QPointF(110, 430)
                                << QPointF(140, 400);
    QTest::newRow("90, cropped") << crop << 90 << QTransform(0, 1, -1, 0, 150, 60) << QPointF(120, 60)
                                 << QPointF(150, 90);
    QTest::newRow("180, cropped") << crop << 180 << QTransform(-1, 0, 0, -1, 390, 100) << QPointF(390, 70)
                                  << QPointF(360, 100);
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
    const QTransform m = qtTransform(StampMatrix(page, 10, 20, 30));
    // QTransform compares its elements exactly, so a quarter turn must give true 0, 1 and -1. A
    // cosine of 90 degrees taken in floating point would leave a tiny remainder and fail here.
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
    // Offsets and side are given in points and halved into units: x is 20 / 2 = 10, and y is 400 -
    // (40 + 30) / 2 = 365. The scale of 0.5 shrinks the form to match.
    QCOMPARE(qtTransform(StampMatrix(page, 20, 40, 30)), QTransform(0.5, 0, 0, 0.5, 10, 365));
}

void TestPlacement::stampSide()
{
    // The side grows by 256/254, so 254 gives 256, and 15 gives 15 × 256 / 254 = 15.118…, as the
    // next check has it.
    QCOMPARE(StampSideMm(254), 256.0);
    QVERIFY(qFuzzyCompare(StampSideMm(15), 15.118110236220472));
    QVERIFY(qFuzzyCompare(PointsFromMm(25.4), 72.0));
    QVERIFY(qFuzzyCompare(MmFromPoints(PointsFromMm(15)), 15.0));
}

// Margins of 10 mm across and 20 mm down from each corner of three pages
// (A4 upright, A4 across, and a page shown turned, whose shown size is what
// counts), for a 15-mm square; each row gives where its top-left lands and
// checks that the square's nearest corner is the asked margins from that
// corner of the page.
void TestPlacement::fromCorner_data()
{
    QTest::addColumn<TCorner>("corner");
    QTest::addColumn<QRectF>("media");
    QTest::addColumn<int>("rotate");
    QTest::addColumn<QPointF>("topLeft");
    // Media boxes are in points while corners, margins and the square are in mm, so sizes are
    // converted here and the expected positions are not.
    const QRectF portrait(0, 0, PointsFromMm(210), PointsFromMm(297));
    const QRectF landscape(0, 0, PointsFromMm(297), PointsFromMm(210));
    const struct
    {
        const char *name;
        QRectF media;
        int rotate;
        double width, height; // as shown, mm
    } pages[] = {{"A4 portrait", portrait, 0, 210, 297},
                 {"A4 landscape", landscape, 0, 297, 210},
                 {"A5 portrait turned", QRectF(0, 0, PointsFromMm(148), PointsFromMm(210)), 90, 210, 148}};
    for (const auto &page : pages) {
        QTest::addRow("%s, top-left", page.name) << TCorner::TopLeft << page.media << page.rotate << QPointF(10, 20);
        // From the right or the bottom, the square's own side counts as well as the margin: 10 +
        // 15 = 25 across and 20 + 15 = 35 down. The turned A5 page, shown 210 by 148, has its
        // bottom-right square at 185, 113.
        QTest::addRow("%s, top-right", page.name)
            << TCorner::TopRight << page.media << page.rotate << QPointF(page.width - 25, 20);
        QTest::addRow("%s, bottom-left", page.name)
            << TCorner::BottomLeft << page.media << page.rotate << QPointF(10, page.height - 35);
        QTest::addRow("%s, bottom-right", page.name)
            << TCorner::BottomRight << page.media << page.rotate << QPointF(page.width - 25, page.height - 35);
    }
}

void TestPlacement::fromCorner()
{
    QFETCH(TCorner, corner);
    QFETCH(QRectF, media);
    QFETCH(int, rotate);
    QFETCH(QPointF, topLeft);
    const TPageGeometry page{media, std::nullopt, rotate, 1};
    const QSizeF shownPt = ShownPageSizePt(page);
    // The size must be the shown one. For the turned page the media box is 148 by 210 mm, and
    // measuring from that would take the wrong edges for right and bottom.
    const QSizeF shownMm(MmFromPoints(shownPt.width()), MmFromPoints(shownPt.height()));
    const QPointF got = TopLeftFromCorner(corner, 10, 20, shownMm, 15);
    // The sizes have been through points and back to mm, which can leave rounding in the last
    // digits, so the positions are compared within a tolerance.
    QVERIFY2(qAbs(got.x() - topLeft.x()) < 1e-9 && qAbs(got.y() - topLeft.y()) < 1e-9,
             qPrintable(QStringLiteral("%1,%2").arg(got.x()).arg(got.y())));
    // MarginsFromCorner must undo TopLeftFromCorner for the same corner, page size and side,
    // giving back the 10 and 20 that went in.
    const QPointF back = MarginsFromCorner(corner, got, shownMm, 15);
    QVERIFY(qAbs(back.x() - 10) < 1e-9 && qAbs(back.y() - 20) < 1e-9);
    // Through the page's matrix: the square's corners in user space, shown.
    const QTransform m = qtTransform(StampMatrix(page, PointsFromMm(got.x()), PointsFromMm(got.y()), PointsFromMm(15)));
    // mapRect gives the upright rectangle around the mapped square, which for quarter turns is the
    // square itself, whichever way the matrix turned it.
    const QRectF square = m.mapRect(QRectF(0, 0, PointsFromMm(15), PointsFromMm(15)));
    QVERIFY(page.MediaBox.contains(square));
}

// A 10-pt square turned about its centre: where its corner (0,0), the
// bottom-left in the form's y-up space, goes.
void TestPlacement::tilt_data()
{
    QTest::addColumn<double>("angle");
    QTest::addColumn<QPointF>("corner");
    QTest::newRow("none") << 0.0 << QPointF(0, 0);
    // Counted from the centre, (0, 0) is (-5, -5). A quarter turn to the left makes that (5, -5),
    // which is (10, 0) from the corner again.
    QTest::newRow("90 turns left: bottom-left to bottom-right") << 90.0 << QPointF(10, 0);
    QTest::newRow("180") << 180.0 << QPointF(10, 10);
    QTest::newRow("-90 turns right: bottom-left to top-left") << -90.0 << QPointF(0, 10);
}

void TestPlacement::tilt()
{
    QFETCH(double, angle);
    QFETCH(QPointF, corner);
    const QTransform m = qtTransform(TiltMatrix(angle, 10));
    const QPointF got = m.map(QPointF(0, 0));
    QVERIFY2(qAbs(got.x() - corner.x()) < 1e-9 && qAbs(got.y() - corner.y()) < 1e-9,
             qPrintable(QStringLiteral("%1,%2").arg(got.x()).arg(got.y())));
    // The centre must stay put at every angle, which a turn about the form's origin would fail
    // even where its direction was right.
    const QPointF centre = m.map(QPointF(5, 5));
    QVERIFY(qAbs(centre.x() - 5) < 1e-9 && qAbs(centre.y() - 5) < 1e-9);
}

// Text to list, and the list read against a document of five pages.
void TestPlacement::pageList_data()
{
    QTest::addColumn<QString>("text");
    // Each entry is a first and a last page. A 0 stands for the document's last page, whose number
    // is not known when the text is read: {2, 0} runs from 2 to the end and {0, 0} is the last
    // page alone. No value at all means the text was refused.
    QTest::addColumn<std::optional<TPageList>>("list");
    QTest::addColumn<QList<int>>("pages");
    // A page asked for that the document lacks, or 0 when it has them all.
    QTest::addColumn<int>("missing");
    const std::optional<TPageList> none;
    const auto rows = [](const char *name, const char *text, std::optional<TPageList> list, QList<int> pages,
                         int missing) {
        // The texts hold full-width characters and dashes outside ASCII, so they are read as
        // UTF-8.
        QTest::newRow(name) << QString::fromUtf8(text) << list << pages << missing;
    };
    rows("one", "2", TPageList{{2, 2}}, {2}, 0);
    rows("list and range", "1,3-5,last", TPageList{{1, 1}, {3, 5}, {0, 0}}, {1, 3, 4, 5}, 0);
    rows("to the last", "2-last", TPageList{{2, 0}}, {2, 3, 4, 5}, 0);
    rows("all", "all", TPageList{{1, 0}}, {1, 2, 3, 4, 5}, 0);
    // The pages come out ascending and once each, whatever the order and overlap of the items: 4
    // and 2 to 4 give 2, 3, 4.
    rows("spaces and repeats", " 4 , 2-4 ", TPageList{{4, 4}, {2, 4}}, {2, 3, 4}, 0);
    rows("a range of one", "3-3", TPageList{{3, 3}}, {3}, 0);
    rows("beyond the last", "1,7", TPageList{{1, 1}, {7, 7}}, {1}, 7);
    // A range that runs past the end gives none of its pages, not even 4 and 5, which exist. The
    // end, 9, is what is reported missing.
    rows("range past the end", "4-9", TPageList{{4, 9}}, {}, 9);
    // With an open end it is the start that is missing, since the end would resolve to 5, before
    // the 6 it starts from.
    rows("range starting past the end", "6-last", TPageList{{6, 0}}, {}, 6);
    // As people type them: an open end, any case, full width from the
    // input method, the Japanese comma, a word processor's dash.
    rows("open end", "3-", TPageList{{3, 0}}, {3, 4, 5}, 0);
    rows("open end past the end", "7-", TPageList{{7, 0}}, {}, 7);
    rows("open end in a list", "1, 4 -", TPageList{{1, 1}, {4, 0}}, {1, 4, 5}, 0);
    rows("capitals", "ALL", TPageList{{1, 0}}, {1, 2, 3, 4, 5}, 0);
    rows("last in any case", "2-LAST,Last", TPageList{{2, 0}, {0, 0}}, {2, 3, 4, 5}, 0);
    rows("full width", "１－３，５", TPageList{{1, 3}, {5, 5}}, {1, 2, 3, 5}, 0);
    rows("full-width words", "ａｌｌ", TPageList{{1, 0}}, {1, 2, 3, 4, 5}, 0);
    rows("Japanese comma", "1、3", TPageList{{1, 1}, {3, 3}}, {1, 3}, 0);
    rows("en dash and minus sign", "1–2,4−5", TPageList{{1, 2}, {4, 5}}, {1, 2, 4, 5}, 0);
    rows("open start", "-3", none, {}, 0);
    rows("only a dash", "-", none, {}, 0);
    rows("open end of last", "last-", none, {}, 0);
    rows("full-width zero", "０", none, {}, 0);
    rows("zero", "0", none, {}, 0);
    rows("range from zero", "0-2", none, {}, 0);
    rows("reversed", "5-3", none, {}, 0);
    rows("last starts no range", "last-2", none, {}, 0);
    rows("empty", "", none, {}, 0);
    rows("empty item", "1,,2", none, {}, 0);
    rows("trailing comma", "1,", none, {}, 0);
    rows("negative", "-2", none, {}, 0);
    rows("junk", "first", none, {}, 0);
    rows("decimal", "1.5", none, {}, 0);
    rows("sign", "+1", none, {}, 0);
    rows("two dashes", "1-2-3", none, {}, 0);
    rows("all in a list", "1,all", none, {}, 0);
    // Too large for a 32-bit int: the text must be refused, not wrapped round to some other page.
    rows("huge", "99999999999", none, {}, 0);
}

void TestPlacement::pageList()
{
    QFETCH(QString, text);
    QFETCH(std::optional<TPageList>, list);
    QFETCH(QList<int>, pages);
    QFETCH(int, missing);
    const std::optional<TPageList> parsed = ParsePageList(text);
    QCOMPARE(parsed, list);
    // A refused text gives no list to expand, so the pages and missing columns of those rows are
    // not looked at.
    if (!parsed)
        return;
    // Starts at a value no row expects, so the check below also proves that PagesOf sets it to 0
    // when nothing is missing.
    int lacking = -1;
    const std::vector<int> got = PagesOf(*parsed, 5, lacking);
    QCOMPARE(QList<int>(got.begin(), got.end()), pages);
    QCOMPARE(lacking, missing);
}

// No application object is made, so tests added here can't rely on one, for instance for an event
// loop.
QTEST_APPLESS_MAIN(TestPlacement)
#include "tst_placement.moc"
