#include "rasterlines.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

void fillRow(QImage &image, std::int64_t y, double left, double right, QRgb rgb)
{
    if (y < 0 || y >= image.height())
        return;
    // Pixel i is covered when its centre i + 0.5 lies in [left, right).
    const double first = std::ceil(left - 0.5);
    const double end = std::ceil(right - 0.5);
    const int from = static_cast<int>(std::clamp(first, 0.0, double(image.width())));
    const int to = static_cast<int>(std::clamp(end, 0.0, double(image.width())));
    if (from >= to)
        return;
    auto *line = reinterpret_cast<QRgb *>(image.scanLine(static_cast<int>(y)));
    std::fill(line + from, line + to, rgb);
}

} // namespace

// A wide pen sweeps a disc along the segment: the covered set is a capsule.
// It is rasterised row by row in double precision, so any 32-bit geometry
// costs one pass over the image's rows. QPainter's stroker works in floats
// and builds geometry proportional to the pen, which neither stays exact nor
// bounded at 32-bit extremes; hence this small rasteriser of our own.
void ThickSegment(QImage &image, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, double radius,
                  QRgb rgb)
{
    const double ax = double(x0), ay = double(y0), bx = double(x1), by = double(y1);
    const double dx = bx - ax, dy = by - ay;
    const double length = std::hypot(dx, dy);
    // Rows further than the radius from both ends' heights cannot be covered;
    // a horizontal rule touches a few rows, so only those are worked out.
    const double top = std::min(ay, by) - radius - 1;
    const double bottom = std::max(ay, by) + radius + 1;
    const int firstRow = static_cast<int>(std::clamp(std::floor(top), 0.0, double(image.height())));
    const int endRow = static_cast<int>(std::clamp(std::ceil(bottom), 0.0, double(image.height())));
    for (int row = firstRow; row < endRow; ++row) {
        const double cy = row + 0.5;
        double left = std::numeric_limits<double>::infinity();
        double right = -left;
        auto chord = [&](double cx, double ccy) {
            const double off = cy - ccy;
            if (off < -radius || off >= radius)
                return;
            const double half = std::sqrt(radius * radius - off * off);
            left = std::min(left, cx - half);
            right = std::max(right, cx + half);
        };
        chord(ax, ay);
        chord(bx, by);
        if (length > 0) {
            // The band between the two end discs: a rectangle of width 2r.
            const double nx = -dy / length * radius, ny = dx / length * radius;
            const double corners[4][2] = {{ax + nx, ay + ny}, {bx + nx, by + ny}, {bx - nx, by - ny}, {ax - nx, ay - ny}};
            for (int k = 0; k < 4; ++k) {
                const double *p = corners[k];
                const double *q = corners[(k + 1) % 4];
                if ((p[1] <= cy && cy < q[1]) || (q[1] <= cy && cy < p[1])) {
                    const double t = (cy - p[1]) / (q[1] - p[1]);
                    const double cx = p[0] + t * (q[0] - p[0]);
                    left = std::min(left, cx);
                    right = std::max(right, cx);
                }
            }
        }
        if (left < right)
            fillRow(image, row, left, right, rgb);
    }
}

// A one-pixel line covers its start pixel and stops before its end pixel.
// Only the part inside the image is walked, so its cost is bounded by the
// image, whatever the 32-bit end points.
void ThinSegment(QImage &image, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, QRgb rgb)
{
    const std::int64_t dx = x1 - x0, dy = y1 - y0;
    if (dx == 0 && dy == 0)
        return;
    const bool xMajor = std::llabs(dx) >= std::llabs(dy);
    const std::int64_t major = xMajor ? dx : dy;
    const std::int64_t minor = xMajor ? dy : dx;
    const std::int64_t start = xMajor ? x0 : y0;
    const std::int64_t other = xMajor ? y0 : x0;
    const std::int64_t limit = xMajor ? image.width() : image.height();
    const std::int64_t step = major > 0 ? 1 : -1;
    // Steps k = 0 .. |major| - 1, restricted to those landing inside the image.
    std::int64_t kFrom = 0, kTo = std::llabs(major) - 1;
    if (step > 0) {
        kFrom = std::max(kFrom, -start);
        kTo = std::min(kTo, limit - 1 - start);
    } else {
        kFrom = std::max(kFrom, start - (limit - 1));
        kTo = std::min(kTo, start);
    }
    for (std::int64_t k = kFrom; k <= kTo; ++k) {
        const std::int64_t m = start + step * k;
        // Nearest minor coordinate, in long double to keep 64-bit products exact.
        const long double exact = static_cast<long double>(minor) * k / std::llabs(major);
        const std::int64_t n = other + static_cast<std::int64_t>(std::llround(static_cast<double>(exact)));
        const std::int64_t px = xMajor ? m : n;
        const std::int64_t py = xMajor ? n : m;
        if (px >= 0 && px < image.width() && py >= 0 && py < image.height())
            reinterpret_cast<QRgb *>(image.scanLine(static_cast<int>(py)))[px] = rgb;
    }
}
