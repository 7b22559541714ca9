#pragma once

#include "affine.h"
#include "stamp/scene.h" // StampSideMm

#include <QRectF>
#include <QSizeF>

#include <optional>
#include <vector>

class QString;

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

// The matrix (PDF's [a b c d e f], see TAffine)
// that puts a form whose box is 0,0 .. side,side points into page user
// space, upright as shown, its top-left corner xPt, yPt points right of and
// below the shown page's top-left corner.
TAffine StampMatrix(const TPageGeometry &page, double xPt, double yPt, double sidePt);

// The turn of a form whose box is 0,0 .. side,side about its centre, by
// angleDeg counter-clockwise as shown; applied before StampMatrix.
TAffine TiltMatrix(double angleDeg, double side);

// Millimetres to points and back.
constexpr double PointsFromMm(double mm) { return mm * 72.0 / 25.4; }
constexpr double MmFromPoints(double pt) { return pt * 25.4 / 72.0; }

// The bounds of every placement, whichever front-end makes it: margins
// from the corner, and the stamp's turn either way. The stamp's size is
// bounded where the stamp is (TExportOptions::SizeInRange).
inline constexpr double kMinMarginMm = 0;
inline constexpr double kMaxMarginMm = 10000;
inline constexpr double kMaxAngleDeg = 360;

// The corner of the page as shown that a placement is measured from, to the
// square's nearest corner: margins read the same on pages of any size.
enum class TCorner { TopLeft, TopRight, BottomLeft, BottomRight };

// The square's top-left corner, in mm from the shown page's top-left, for a
// square of sideMm whose nearest corner lies xMm, yMm in from `corner` of a
// page of pageMm as shown. A turned stamp is measured by its square
// unturned, so the tilt never moves the margins.
QPointF TopLeftFromCorner(TCorner corner, double xMm, double yMm, const QSizeF &pageMm, double sideMm);
// The margins from `corner` of a square whose top-left is at topLeftMm: the
// inverse of TopLeftFromCorner.
QPointF MarginsFromCorner(TCorner corner, const QPointF &topLeftMm, const QSizeF &pageMm, double sideMm);

// "top-left", "top-right", "bottom-left", "bottom-right" as the command line
// writes a corner.
std::optional<TCorner> CornerFromName(const QString &name);

// A list of pages as the command line and the dialog take it: "all", or
// items separated by commas, each a page "N", a range "N-M", "N-last" or
// "N-" (to the last page), or "last"; pages count from 1. "all" and "last"
// in any case; spaces around items are allowed, and the list may be typed in
// full width ("１－３", "1、3": it is read after NFKC).
struct TPageSpan
{
    int First = 1;
    int Last = 1; // 0 stands for the document's last page
    friend bool operator==(const TPageSpan &, const TPageSpan &) = default;
};
using TPageList = std::vector<TPageSpan>;

// nullopt for text that is no list: empty, junk, page 0, a range that runs
// backwards. Whether the pages exist is for PagesOf to say.
std::optional<TPageList> ParsePageList(const QString &text);

// The pages of the list in a document of pageCount pages, ascending, each
// once. `missing` gets the first page asked for that the document lacks, or
// 0 when it has them all (then the pages are complete).
std::vector<int> PagesOf(const TPageList &list, int pageCount, int &missing);

// A corner as CornerFromName reads it back.
QString CornerName(TCorner corner);

// How the stamp's ink meets the page (in full in pdf/stamppdf.h, which
// includes this header), in the words the command line and the settings
// file write: "multiply" or "normal".
enum class TBlend;
std::optional<TBlend> BlendFromName(const QString &name);
QString BlendName(TBlend blend);
