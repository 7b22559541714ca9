#pragma once

#include <QPointF>
#include <QRectF>

// A 2-D affine matrix for placing forms on PDF pages: PDF's [a b c d e f]
// as M11 M12 M21 M22 Dx Dy, a point (x, y) going to
// (M11 x + M21 y + Dx, M12 x + M22 y + Dy), and A * B applying A first.
//
// Written here rather than using QTransform because QTransform is Qt Gui,
// and the command line's stamping must map Qt Core alone: mapping Qt Gui
// costs a short run more than its work. It takes the same steps as
// QTransform for the kinds of matrix it knows (identity, translation,
// scaling, and any other), including telling the kind of a matrix by its
// numbers within 1e-12, so every number it gives is the one QTransform
// gives, to the last bit: the `cm` operators and rectangles written from
// it stay the same bytes.
class TAffine final
{
public:
    // The identity.
    TAffine() = default;
    // Any matrix from its six numbers.
    TAffine(double m11, double m12, double m21, double m22, double dx, double dy);

    static TAffine Translation(double dx, double dy);
    static TAffine Scaling(double sx, double sy);
    // A turn by angleDeg counter-clockwise in a y-up space.
    static TAffine Rotation(double angleDeg);

    // This matrix, then next.
    TAffine operator*(const TAffine &next) const;
    bool operator==(const TAffine &other) const;

    QPointF Map(const QPointF &point) const;
    // The bounds of the rectangle's four corners, mapped.
    QRectF MapRect(const QRectF &rect) const;

    double M11() const { return m_m11; }
    double M12() const { return m_m12; }
    double M21() const { return m_m21; }
    double M22() const { return m_m22; }
    double Dx() const { return m_dx; }
    double Dy() const { return m_dy; }

private:
    // Each kind includes the ones before it; the products and maps take
    // the short way for the lower kinds.
    enum class TKind { Identity, Translation, Scaling, General };

    TAffine(double m11, double m12, double m21, double m22, double dx, double dy, TKind kind);
    // The lowest kind, up to most, the numbers are within 1e-12 of.
    TKind kindOfNumbers(TKind most) const;

    double m_m11 = 1, m_m12 = 0, m_m21 = 0, m_m22 = 1, m_dx = 0, m_dy = 0;
    TKind m_kind = TKind::Identity;
};
