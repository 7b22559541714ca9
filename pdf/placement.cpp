#include "placement.h"

#include "pdf/stamppdf.h" // TBlend

#include <QString>
#include <QStringList>

#include <algorithm>
#include <set>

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

TAffine StampMatrix(const TPageGeometry &page, double xPt, double yPt, double sidePt)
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
        return TAffine(0, k, -k, 0, llx + y + s, lly + x);
    case 180: // shown (sx, sy) is user (urx - sx, lly + sy)
        return TAffine(-k, 0, 0, -k, urx - x, lly + y + s);
    case 270: // shown (sx, sy) is user (urx - sy, ury - sx)
        return TAffine(0, -k, k, 0, urx - y - s, ury - x);
    default: // shown (sx, sy) is user (llx + sx, ury - sy)
        return TAffine(k, 0, 0, k, llx + x, ury - y - s);
    }
}

TAffine TiltMatrix(double angleDeg, double side)
{
    if (angleDeg == 0)
        return TAffine();
    // In the form's space y points up, where a positive angle
    // turns counter-clockwise.
    const double c = side / 2;
    return TAffine::Translation(-c, -c) * TAffine::Rotation(angleDeg) * TAffine::Translation(c, c);
}

QPointF TopLeftFromCorner(TCorner corner, double xMm, double yMm, const QSizeF &pageMm, double sideMm)
{
    const bool right = corner == TCorner::TopRight || corner == TCorner::BottomRight;
    const bool bottom = corner == TCorner::BottomLeft || corner == TCorner::BottomRight;
    return QPointF(right ? pageMm.width() - xMm - sideMm : xMm, bottom ? pageMm.height() - yMm - sideMm : yMm);
}

QPointF MarginsFromCorner(TCorner corner, const QPointF &topLeftMm, const QSizeF &pageMm, double sideMm)
{
    // Measuring from a corner is its own inverse.
    return TopLeftFromCorner(corner, topLeftMm.x(), topLeftMm.y(), pageMm, sideMm);
}

std::optional<TCorner> CornerFromName(const QString &name)
{
    if (name == u"top-left")
        return TCorner::TopLeft;
    if (name == u"top-right")
        return TCorner::TopRight;
    if (name == u"bottom-left")
        return TCorner::BottomLeft;
    if (name == u"bottom-right")
        return TCorner::BottomRight;
    return std::nullopt;
}

namespace {

// A page number of the list: digits only (no sign, no "+", no decimals), or
// "last" as 0 where allowed.
std::optional<int> pageNumber(const QString &text, bool lastAllowed)
{
    if (lastAllowed && text.compare(u"last", Qt::CaseInsensitive) == 0)
        return 0;
    if (text.isEmpty() || text.size() > 9)
        return std::nullopt;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    const int value = text.toInt();
    if (value < 1)
        return std::nullopt;
    return value;
}

// The list as it was typed with a Japanese input method on: NFKC makes
// full-width digits, "－" and "，" ASCII; "、" is a comma there too, and
// the dashes a word processor puts in for "-" are read as one.
QString plainPageList(const QString &text)
{
    QString plain = text.normalized(QString::NormalizationForm_KC);
    for (QChar &c : plain) {
        const char16_t unit = c.unicode();
        if (unit == u'、')
            c = u',';
        else if (unit == 0x2010 || unit == 0x2011 || unit == 0x2012 || unit == 0x2013 || unit == 0x2212)
            c = u'-';
    }
    return plain.trimmed();
}

} // namespace

std::optional<TPageList> ParsePageList(const QString &text)
{
    const QString all = plainPageList(text);
    if (all.compare(u"all", Qt::CaseInsensitive) == 0)
        return TPageList{{1, 0}};
    TPageList list;
    for (const QString &raw : all.split(u',')) {
        const QString item = raw.trimmed();
        const QStringList ends = item.split(u'-');
        if (ends.size() == 1) {
            const auto page = pageNumber(item, true);
            if (!page)
                return std::nullopt;
            list.push_back({*page, *page});
        } else if (ends.size() == 2) {
            // "last" starts no range: "last-3" reads as arithmetic to some.
            // An open end, "3-", runs to the last page.
            const auto first = pageNumber(ends[0].trimmed(), false);
            const QString end = ends[1].trimmed();
            const auto last = end.isEmpty() && first ? std::optional<int>(0) : pageNumber(end, true);
            if (!first || !last || (*last != 0 && *last < *first))
                return std::nullopt;
            list.push_back({*first, *last});
        } else {
            return std::nullopt;
        }
    }
    return list;
}

std::vector<int> PagesOf(const TPageList &list, int pageCount, int &missing)
{
    missing = 0;
    std::set<int> pages;
    for (const TPageSpan &span : list) {
        const int first = span.First == 0 ? pageCount : span.First;
        const int last = span.Last == 0 ? pageCount : span.Last;
        if (first > pageCount || last > pageCount) {
            const int lacking = first > pageCount ? first : last;
            if (missing == 0 || lacking < missing)
                missing = lacking;
            continue;
        }
        for (int page = first; page <= last; ++page)
            pages.insert(page);
    }
    return std::vector<int>(pages.begin(), pages.end());
}

QString CornerName(TCorner corner)
{
    switch (corner) {
    case TCorner::TopRight:
        return QStringLiteral("top-right");
    case TCorner::BottomLeft:
        return QStringLiteral("bottom-left");
    case TCorner::BottomRight:
        return QStringLiteral("bottom-right");
    case TCorner::TopLeft:
        break;
    }
    return QStringLiteral("top-left");
}

std::optional<TBlend> BlendFromName(const QString &name)
{
    if (name == u"multiply")
        return TBlend::Multiply;
    if (name == u"normal")
        return TBlend::Normal;
    return std::nullopt;
}

QString BlendName(TBlend blend)
{
    return blend == TBlend::Normal ? QStringLiteral("normal") : QStringLiteral("multiply");
}
