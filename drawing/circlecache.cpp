#include "circlecache.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// The circle changes with the colour only; a few colours back and forth hit.
constexpr std::size_t kMaxEllipses = 4;

bool is32BitFormat(QImage::Format format)
{
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32
           || format == QImage::Format_ARGB32_Premultiplied;
}

} // namespace

bool TCircleCache::Holds(QImage::Format format, QRgba64 pen, bool filled, QRgba64 brush)
{
    return is32BitFormat(format) && pen.isOpaque() && (!filled || brush.isOpaque() || brush.isTransparent());
}

void TCircleCache::Draw(QImage &image, const TEllipseKey &key, const std::function<void(QImage &)> &paint)
{
    auto &ellipses = m_ellipses;
    auto known = std::find_if(ellipses.begin(), ellipses.end(), [&key](const TEllipseRuns &e) { return e.Key == key; });
    if (known == ellipses.end() && m_drawnOnce != key) {
        // Learnt when it comes back: a window's first frame, and a stamp
        // drawn once, stroke the circle and nothing more.
        m_drawnOnce = key;
        paint(image);
        return;
    }
    if (known == ellipses.end()) {
        // Stroking a wide round pen is most of a redraw's fixed cost, and
        // its result here sets each pixel to a value of its own, whatever
        // was there: opaque, so never zero. Painted once over nothing, the
        // pixels it sets are the ones that are no longer zero.
        QImage over(image.size(), QImage::Format_ARGB32_Premultiplied);
        over.fill(0u);
        paint(over);
        if (ellipses.size() >= kMaxEllipses)
            ellipses.erase(ellipses.begin());
        TEllipseRuns entry{key, {}, {}};
        const int width = image.width();
        for (int y = 0; y < image.height(); ++y) {
            const auto *row = reinterpret_cast<const quint32 *>(over.constScanLine(y));
            for (int x = 0; x < width;) {
                const quint32 value = row[x];
                if (value == 0) {
                    ++x;
                    continue;
                }
                const int from = x;
                while (x < width && row[x] == value)
                    ++x;
                auto pattern = std::find_if(entry.Patterns.begin(), entry.Patterns.end(),
                                            [value](const std::vector<quint32> &pixels) { return pixels.front() == value; });
                if (pattern == entry.Patterns.end())
                    pattern = entry.Patterns.insert(pattern, std::vector<quint32>(std::size_t(width), value));
                entry.Runs.push_back({y, from, x, std::size_t(pattern - entry.Patterns.begin())});
            }
        }
        ellipses.push_back(std::move(entry));
        known = ellipses.end() - 1;
    } else if (known != ellipses.end() - 1) {
        std::rotate(known, known + 1, ellipses.end());
        known = ellipses.end() - 1;
    }
    uchar *const bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    for (const TPixelRun &run : known->Runs) {
        auto *line = reinterpret_cast<quint32 *>(bits + stride * run.Y);
        std::memcpy(line + run.From, known->Patterns[run.Pattern].data(), std::size_t(run.To - run.From) * sizeof(quint32));
    }
}
