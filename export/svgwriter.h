#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

#include <functional>

class QPainter;

// What an SVG file says of itself: its size on paper, the user units its
// drawing is in, and a title.
struct TSvgPage
{
    double WidthMm = 0;
    double HeightMm = 0;
    QSize ViewBox; // from (0, 0)
    QString Title;
};

// A standalone SVG 1.1 file of what paint draws on the painter it is given,
// in the view box's units: every shape as a <path> in the painter's solid
// colour, with its fill rule, and strokes with their pen. Text reaches it
// only as outlines (a painter's drawText is turned into paths too), so the
// file needs no font where it is opened. Images, gradients, patterns and
// dashes have no place in it: painting one throws std::runtime_error rather
// than write a file that lacks it. Clipping is not written.
QByteArray PaintSvg(const TSvgPage &page, const std::function<void(QPainter &)> &paint);
