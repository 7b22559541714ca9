/*
 * Builds, combines and applies 2-D affine matrices, each carrying a kind that says how much
 * arithmetic it needs. Construction and products settle the kind from the numbers, and the product
 * and the two maps then branch on it. A kind set too low would make them skip terms that matter,
 * so whatever changes the numbers must set the kind again.
 */
#include "affine.h"

#include <algorithm>
#include <cmath>

namespace {

// How near zero a number must be for the matrix to count as of a lower kind.
bool nearZero(double value)
{
    // A NaN fails this comparison, so it counts as not near zero and keeps the higher kind.
    return std::abs(value) <= 1e-12;
}

} // namespace

TAffine::TAffine(double m11, double m12, double m21, double m22, double dx, double dy)
    : TAffine(m11, m12, m21, m22, dx, dy, TKind::General)
{
    m_kind = kindOfNumbers(TKind::General);
}

TAffine::TAffine(double m11, double m12, double m21, double m22, double dx, double dy, TKind kind)
    : m_m11(m11), m_m12(m12), m_m21(m21), m_m22(m22), m_dx(dx), m_dy(dy), m_kind(kind)
{
}

TAffine::TKind TAffine::kindOfNumbers(TKind most) const
{
    // The highest kind is tested first, since a lower test says nothing of the numbers above it.
    // Numbers within the tolerance stay stored, though the shorter paths may pass over them.
    if (most >= TKind::General && (!nearZero(m_m12) || !nearZero(m_m21)))
        return TKind::General;
    if (most >= TKind::Scaling && (!nearZero(m_m11 - 1) || !nearZero(m_m22 - 1)))
        return TKind::Scaling;
    if (most >= TKind::Translation && (!nearZero(m_dx) || !nearZero(m_dy)))
        return TKind::Translation;
    return TKind::Identity;
}

TAffine TAffine::Translation(double dx, double dy)
{
    // Compared exactly, not within the tolerance: a dx of 1e-13 is still a Translation here, while
    // the six-number constructor would call it Identity.
    return TAffine(1, 0, 0, 1, dx, dy, dx == 0 && dy == 0 ? TKind::Identity : TKind::Translation);
}

TAffine TAffine::Scaling(double sx, double sy)
{
    return TAffine(sx, 0, 0, sy, 0, 0, sx == 1 && sy == 1 ? TKind::Identity : TKind::Scaling);
}

TAffine TAffine::Rotation(double angleDeg)
{
    if (angleDeg == 0)
        return TAffine();
    // The quarter turns exact, as sin and cos of their radians are not.
    double sine = 0;
    double cosine = 0;
    // Only these angles match; 450 goes through sin and cos.
    if (angleDeg == 90 || angleDeg == -270) {
        sine = 1;
    } else if (angleDeg == 270 || angleDeg == -90) {
        sine = -1;
    } else if (angleDeg == 180) {
        cosine = -1;
    } else {
        const double radians = 0.017453292519943295769 * angleDeg;
        sine = std::sin(radians);
        cosine = std::cos(radians);
    }
    TAffine turn(cosine, sine, -sine, cosine, 0, 0, TKind::General);
    // A turn can be of a lower kind: 180 gives -1, 0, 0, -1, a Scaling, and 360 leaves a sine of
    // about -2.4e-16, an Identity.
    turn.m_kind = turn.kindOfNumbers(TKind::General);
    return turn;
}

TAffine TAffine::operator*(const TAffine &next) const
{
    if (next.m_kind == TKind::Identity)
        return *this;
    if (m_kind == TKind::Identity)
        return next;
    const TKind kind = std::max(m_kind, next.m_kind);
    // Starts as the identity, so each case sets only the numbers its kind can change.
    TAffine product;
    switch (kind) {
    case TKind::Identity:
        break;
    case TKind::Translation:
        product.m_dx = m_dx + next.m_dx;
        product.m_dy = m_dy + next.m_dy;
        break;
    case TKind::Scaling:
        product.m_m11 = m_m11 * next.m_m11;
        product.m_m22 = m_m22 * next.m_m22;
        // This matrix's offset is scaled by next: Translation(5, 0) * Scaling(2, 2) gives a dx of
        // 10, the other order 5.
        product.m_dx = m_dx * next.m_m11 + next.m_dx;
        product.m_dy = m_dy * next.m_m22 + next.m_dy;
        break;
    case TKind::General:
        product.m_m11 = m_m11 * next.m_m11 + m_m12 * next.m_m21;
        product.m_m12 = m_m11 * next.m_m12 + m_m12 * next.m_m22;
        product.m_m21 = m_m21 * next.m_m11 + m_m22 * next.m_m21;
        product.m_m22 = m_m21 * next.m_m12 + m_m22 * next.m_m22;
        product.m_dx = m_dx * next.m_m11 + m_dy * next.m_m21 + next.m_dx;
        product.m_dy = m_dx * next.m_m12 + m_dy * next.m_m22 + next.m_dy;
        break;
    }
    // A product can fall to a lower kind: turns of 90 and -90 give Identity.
    product.m_kind = product.kindOfNumbers(kind);
    return product;
}

bool TAffine::operator==(const TAffine &other) const
{
    // Exact, and without the kind, which can differ for equal numbers.
    return m_m11 == other.m_m11 && m_m12 == other.m_m12 && m_m21 == other.m_m21 && m_m22 == other.m_m22
        && m_dx == other.m_dx && m_dy == other.m_dy;
}

QPointF TAffine::Map(const QPointF &point) const
{
    const double x = point.x();
    const double y = point.y();
    switch (m_kind) {
    case TKind::Identity:
        return point;
    case TKind::Translation:
        return {x + m_dx, y + m_dy};
    case TKind::Scaling:
        return {m_m11 * x + m_dx, m_m22 * y + m_dy};
    case TKind::General:
        break;
    }
    return {m_m11 * x + m_m21 * y + m_dx, m_m12 * x + m_m22 * y + m_dy};
}

QRectF TAffine::MapRect(const QRectF &rect) const
{
    if (m_kind <= TKind::Translation)
        return rect.translated(m_dx, m_dy);
    if (m_kind == TKind::Scaling) {
        double x = m_m11 * rect.x() + m_dx;
        double y = m_m22 * rect.y() + m_dy;
        double w = m_m11 * rect.width();
        double h = m_m22 * rect.height();
        // A negative scale flips the rectangle, so the size is made positive and the origin moved:
        // x 1, width 3 scaled by -2 gives -2 and -6, then -8 and 6.
        if (w < 0) {
            w = -w;
            x -= w;
        }
        if (h < 0) {
            h = -h;
            y -= h;
        }
        return QRectF(x, y, w, h);
    }
    const QPointF corners[] = {Map(rect.topLeft()), Map(QPointF(rect.x() + rect.width(), rect.y())),
                               Map(QPointF(rect.x() + rect.width(), rect.y() + rect.height())),
                               Map(QPointF(rect.x(), rect.y() + rect.height()))};
    double xMin = corners[0].x(), xMax = xMin, yMin = corners[0].y(), yMax = yMin;
    // qMin and qMax, whose choice between 0 and -0 the bounds keep.
    for (const QPointF &corner : corners) {
        xMin = qMin(xMin, corner.x());
        xMax = qMax(xMax, corner.x());
        yMin = qMin(yMin, corner.y());
        yMax = qMax(yMax, corner.y());
    }
    return QRectF(xMin, yMin, xMax - xMin, yMax - yMin);
}
