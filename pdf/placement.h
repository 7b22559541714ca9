#pragma once

#include "stamp/scene.h" // StampSideMm

#include <QRectF>
#include <QSizeF>
#include <QTransform>

#include <optional>

// Where a stamp goes on a PDF page, worked out the way a viewer shows the
// page: its crop box (or media box), turned by /Rotate. Pure arithmetic, so
// the engine and the preview agree and tests need no document.

// A page's boxes and turn as the file has them. Boxes are given by two
// corners in any order, in the page's user-space units.
struct TPageGeometry
{
    QRectF MediaBox;
    std::optional<QRectF> CropBox;
    int Rotate = 0;        // as written: any multiple of 90, negative too
    double UserUnit = 1;   // points per user-space unit
};

// A box from the four numbers of a PDF rectangle, corners in any order.
QRectF PdfRect(double x1, double y1, double x2, double y2);

// /Rotate as 0, 90, 180 or 270. A value that is not a multiple of 90 is
// not a valid turn; it counts as 0.
int NormalisedRotation(int rotate);

// The visible part of the page in user space: the crop box clipped to the
// media box, or the media box when there is no usable crop box.
QRectF VisibleBox(const TPageGeometry &page);

// The page as shown, in points (1/72 inch): width and height swap for a
// quarter turn.
QSizeF ShownPageSizePt(const TPageGeometry &page);

// The matrix (PDF's [a b c d e f], as QTransform(m11 m12 m21 m22 dx dy))
// that puts a form whose box is 0,0 .. side,side points into page user
// space, upright as shown, its top-left corner xPt, yPt points right of and
// below the shown page's top-left corner.
QTransform StampMatrix(const TPageGeometry &page, double xPt, double yPt, double sidePt);

// Millimetres to points and back.
constexpr double PointsFromMm(double mm) { return mm * 72.0 / 25.4; }
constexpr double MmFromPoints(double pt) { return pt * 25.4 / 72.0; }
