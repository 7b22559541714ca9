/*
 * Builds each matrix twice, once with TAffine and once with QTransform, and collects a text for
 * every number whose bits differ. One test goes through products of many kinds of matrices, the
 * other through the chain of matrices that places a stamp on a page. Both also map rectangles. An
 * empty text means the two agree, and a row asserts once at its end, so a failure lists all the
 * differences together.
 */
#include "pdf/affine.h"
#include "pdf/placement.h"

#include <QTest>
#include <QTransform>

#include <bit>
#include <cstdint>

// The stamp's matrices are written into the page's content and the
// signature's rectangle; they were QTransform's, and the bytes written
// must not change. Every number is compared bit for bit with QTransform's,
// so 0 and -0 and the last bit of a rounding differ too.
class TestAffine final : public QObject
{
    Q_OBJECT

private slots:
    void sameAsQTransform_data();
    void sameAsQTransform();
    void placementsSameAsQTransform();
};

namespace {

// Gives an empty string for equal bits, so callers can simply add the results up.
QString bitsDiffer(const char *what, double ours, double qts)
{
    // Comparing with == would accept 0 for -0 and would reject a NaN that is the same on both
    // sides.
    if (std::bit_cast<std::uint64_t>(ours) == std::bit_cast<std::uint64_t>(qts))
        return QString();
    // 17 significant digits are enough to tell any two finite doubles apart, so a difference in
    // the last bit shows in the message.
    return QStringLiteral("%1: %2 here, %3 in QTransform; ")
        .arg(QLatin1String(what))
        .arg(ours, 0, 'g', 17)
        .arg(qts, 0, 'g', 17);
}

// Covers the six numbers an affine matrix has; QTransform's projective column is not looked at.
QString differences(const TAffine &ours, const QTransform &qt)
{
    return bitsDiffer("m11", ours.M11(), qt.m11()) + bitsDiffer("m12", ours.M12(), qt.m12())
        + bitsDiffer("m21", ours.M21(), qt.m21()) + bitsDiffer("m22", ours.M22(), qt.m22())
        + bitsDiffer("dx", ours.Dx(), qt.dx()) + bitsDiffer("dy", ours.Dy(), qt.dy());
}

QString differences(const QRectF &ours, const QRectF &qt)
{
    return bitsDiffer("x", ours.x(), qt.x()) + bitsDiffer("y", ours.y(), qt.y())
        + bitsDiffer("width", ours.width(), qt.width()) + bitsDiffer("height", ours.height(), qt.height());
}

// One matrix made both ways.
struct TBoth
{
    // A default QTransform is the identity, so the row made from TBoth{} holds the default TAffine
    // to that too.
    TAffine Ours;
    QTransform Qt;
};

TBoth translation(double dx, double dy)
{
    return {TAffine::Translation(dx, dy), QTransform::fromTranslate(dx, dy)};
}

TBoth scaling(double sx, double sy)
{
    return {TAffine::Scaling(sx, sy), QTransform::fromScale(sx, sy)};
}

TBoth rotation(double angle)
{
    return {TAffine::Rotation(angle), QTransform().rotate(angle)};
}

TBoth numbers(double m11, double m12, double m21, double m22, double dx, double dy)
{
    return {TAffine(m11, m12, m21, m22, dx, dy), QTransform(m11, m12, m21, m22, dx, dy)};
}

// Keeps the factors in the same order on both sides. In QTransform's convention a * b applies a
// first and then b.
TBoth operator*(const TBoth &a, const TBoth &b)
{
    return {a.Ours * b.Ours, a.Qt * b.Qt};
}

} // namespace

// Needed to store TBoth in a test table, and must stand outside the namespace.
Q_DECLARE_METATYPE(TBoth)

// Products of every kind with every kind, among them numbers within 1e-12
// of a lower kind, which QTransform takes the short way for.
void TestAffine::sameAsQTransform_data()
{
    QTest::addColumn<TBoth>("m");
    // The third factors below are picked by index: 1 is a translation, 3 a scaling, 11 a rotation
    // and 15 a negative scaling with an offset. Add new kinds at the end so these stay put.
    const TBoth kinds[] = {
        TBoth{},
        translation(-12.5, 30.25),
        translation(0, 0),
        scaling(1 / 3.0, -7.1),
        scaling(1, 1),
        scaling(-1, -1),
        rotation(90),
        rotation(-90),
        rotation(180),
        rotation(270),
        rotation(-270),
        rotation(12.5),
        rotation(-33.3),
        rotation(1e-13),
        numbers(0, 0.5, -0.5, 0, 300.1, 20),
        numbers(-0.5, 0, 0, -0.5, 1.0 / 7, 9),
        numbers(1 + 1e-13, 1e-13, -1e-13, 1 - 1e-13, 5e-13, 3),
        numbers(1, 0, 0, 1, 4e-13, -4e-13),
        numbers(2, 0.3, 0.7, -1.5, -0.0, 0.0),
    };
    int i = 0;
    for (const TBoth &a : kinds) {
        int j = 0;
        for (const TBoth &b : kinds) {
            // The 19 kinds give 361 pairs in both orders. The title holds positions in kinds: "3 *
            // 11" is the uneven scaling times the 12.5 degree rotation.
            QTest::addRow("%d * %d", i, j) << a * b;
            for (const TBoth &c : {kinds[1], kinds[3], kinds[11], kinds[15]})
                QTest::addRow("%d * %d * %d", i, j, int(&c - kinds)) << a * b * c;
            ++j;
        }
        ++i;
    }
}

void TestAffine::sameAsQTransform()
{
    QFETCH(TBoth, m);
    QString faults = differences(m.Ours, m.Qt);
    // The last rectangle has negative sides, so its bottomRight() is (-2, -2), above and left of
    // its origin.
    for (const QRectF &rect : {QRectF(0, 0, 1, 1), QRectF(-3.5, 2, 10.25, 0.75), QRectF(2, 3, -4, -5)}) {
        faults += differences(m.Ours.MapRect(rect), m.Qt.mapRect(rect));
        const QPointF ours = m.Ours.Map(rect.bottomRight());
        const QPointF qt = m.Qt.map(rect.bottomRight());
        faults += bitsDiffer("point x", ours.x(), qt.x()) + bitsDiffer("point y", ours.y(), qt.y());
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults));
}

// The matrices a stamping writes, as it composes them: the stamp's box to
// the unit square, the stamp's side, its tilt and its place on pages of
// every turn, a crop box and a user unit.
void TestAffine::placementsSameAsQTransform()
{
    const QRectF stampBoxes[] = {QRectF(0, 0, 42.85, 42.85), QRectF(3, -2, 612, 612.5)};
    const TPageGeometry pages[] = {
        {QRectF(0, 0, 595.28, 841.89), std::nullopt, 0, 1},
        {QRectF(0, 0, 595.28, 841.89), QRectF(20.5, 30, 500, 700), 90, 1},
        {QRectF(-10, -10, 600, 800), std::nullopt, 180, 2},
        {QRectF(0, 0, 841.89, 595.28), QRectF(0, 0, 800, 590), -90, 0.75},
    };
    QString faults;
    for (const QRectF &box : stampBoxes) {
        // Moves the corner to the origin first and then divides by the size. For the second box
        // (615, 610.5) becomes (612, 612.5) and then (1, 1); scaling first would need a scaled
        // offset.
        const TAffine toUnit = TAffine::Translation(-box.left(), -box.top()) * TAffine::Scaling(1 / box.width(), 1 / box.height());
        const QTransform qtToUnit
            = QTransform::fromTranslate(-box.left(), -box.top()) * QTransform::fromScale(1 / box.width(), 1 / box.height());
        for (const double sideMm : {15.0, 21.3, 256.0}) {
            const double side = PointsFromMm(sideMm);
            for (const double angle : {0.0, 90.0, -45.0, 180.0, 7.5, -270.0}) {
                const double c = side / 2;
                // Turns about the middle of the stamp: with a side of 100, (50, 50) goes to (0,
                // 0), stays there in the turn and comes back. No tilt is expected to be the plain
                // identity.
                const QTransform qtTilt = angle == 0 ? QTransform()
                                                     : QTransform::fromTranslate(-c, -c) * QTransform().rotate(angle)
                        * QTransform::fromTranslate(c, c);
                for (const TPageGeometry &page : pages) {
                    const TAffine place = StampMatrix(page, 31.7, 58.1, side);
                    // Copies StampMatrix's numbers, so the multiplication by them is compared
                    // here, not how StampMatrix arrives at them.
                    const QTransform qtPlace(place.M11(), place.M12(), place.M21(), place.M22(), place.Dx(), place.Dy());
                    // The tilt comes after the scaling because its centre, side / 2, is measured
                    // on the full-size stamp and not on the unit square.
                    const TAffine m = toUnit * TAffine::Scaling(side, side) * TiltMatrix(angle, side) * place;
                    const QTransform qt = qtToUnit * QTransform::fromScale(side, side) * qtTilt * qtPlace;
                    faults += differences(m, qt);
                    faults += differences(m.MapRect(box), qt.mapRect(box));
                }
            }
        }
    }
    // Covers 2 boxes, 3 sides, 6 angles and 4 pages, 144 combinations in one check.
    QVERIFY2(faults.isEmpty(), qPrintable(faults));
}

QTEST_APPLESS_MAIN(TestAffine)
#include "tst_affine.moc"
