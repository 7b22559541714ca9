#pragma once

#include <QImage>
#include <QRgba64>
#include <QSize>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// Everything an ellipse's pixels depend on when they do not depend on what
// lies beneath them: opaque pens, and brushes that are opaque, wholly
// transparent or absent.
struct TEllipseKey
{
    QSize Size;
    QImage::Format Format = QImage::Format_Invalid;
    quint64 Pen = 0;
    std::int32_t PenWidth = 0;
    bool Filled = false;
    quint64 Brush = 0;
    std::int32_t X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
    bool operator==(const TEllipseKey &) const = default;
};

// The pixels the last few circles set, so that a redraw copies them instead
// of stroking the circle again.
class TCircleCache final
{
public:
    // Whether an ellipse in these colours on an image of this format sets
    // pixels that do not depend on what lies beneath, and so can be kept.
    static bool Holds(QImage::Format format, QRgba64 pen, bool filled, QRgba64 brush);
    // Draws the ellipse of key on image, which has key's size and format.
    // paint strokes it on the image it is given, for the draws that are not
    // copied.
    void Draw(QImage &image, const TEllipseKey &key, const std::function<void(QImage &)> &paint);

private:
    // One row's run of pixels set to one value: copied from a row of that value,
    // since a copy runs in vector stores where a loop of single stores would not.
    struct TPixelRun
    {
        int Y;
        int From;
        int To;
        std::size_t Pattern;
    };

    struct TEllipseRuns
    {
        TEllipseKey Key;
        std::vector<TPixelRun> Runs;
        std::vector<std::vector<quint32>> Patterns; // one image-wide row per value
    };

    std::vector<TEllipseRuns> m_ellipses; // most recent last
    std::optional<TEllipseKey> m_drawnOnce; // stroked, not learnt yet
};
