#include "placement.h"

#include <algorithm>

QRectF PdfRect(double x1, double y1, double x2, double y2)
{
    return QRectF(QPointF(std::min(x1, x2), std::min(y1, y2)), QPointF(std::max(x1, x2), std::max(y1, y2)));
}

int NormalisedRotation(int rotate)
{
    if (rotate % 90 != 0)
        return 0;
    return ((rotate % 360) + 360) % 360;
}

QRectF VisibleBox(const TPageGeometry &page)
{
    const QRectF media = page.MediaBox.normalized();
    if (page.CropBox) {
        // Viewers show the part of the crop box that lies on the medium; a
        // crop box beside the medium shows nothing, so the medium it is.
        const QRectF visible = page.CropBox->normalized().intersected(media);
        if (visible.width() > 0 && visible.height() > 0)
            return visible;
    }
    return media;
}

QSizeF ShownPageSizePt(const TPageGeometry &page)
{
    const QRectF box = VisibleBox(page);
    const QSizeF size(box.width() * page.UserUnit, box.height() * page.UserUnit);
    const int rotation = NormalisedRotation(page.Rotate);
    return rotation == 90 || rotation == 270 ? size.transposed() : size;
}

QTransform StampMatrix(const TPageGeometry &page, double xPt, double yPt, double sidePt)
{
    const QRectF box = VisibleBox(page);
    const double unit = page.UserUnit > 0 ? page.UserUnit : 1;
    const double x = xPt / unit;
    const double y = yPt / unit;
    const double s = sidePt / unit;
    const double k = 1 / unit; // form points to user-space units
    const double llx = box.left(), lly = box.top(), urx = box.right(), ury = box.bottom();
    // A form point (u, v) is shown at (x + k u, y + s - k v), counted right and
    // down from the shown page's corner. /Rotate turns the page clockwise
    // for showing, so each case undoes that turn back to user space.
    switch (NormalisedRotation(page.Rotate)) {
    case 90: // shown (sx, sy) is user (llx + sy, lly + sx)
        return QTransform(0, k, -k, 0, llx + y + s, lly + x);
    case 180: // shown (sx, sy) is user (urx - sx, lly + sy)
        return QTransform(-k, 0, 0, -k, urx - x, lly + y + s);
    case 270: // shown (sx, sy) is user (urx - sy, ury - sx)
        return QTransform(0, -k, k, 0, urx - y - s, ury - x);
    default: // shown (sx, sy) is user (llx + sx, ury - sy)
        return QTransform(k, 0, 0, k, llx + x, ury - y - s);
    }
}
