#pragma once

#include "stamp/textentry.h"

#include <QColor>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <variant>
#include <vector>

struct TRule
{
    std::int32_t X = 0;
    std::int32_t Y = 0;
    std::int32_t Len = 0;
    std::int32_t Width = 0;

    friend bool operator==(const TRule &, const TRule &) = default;
};

// Everything a redraw reads, taken from the window at the moment of drawing.
struct TStampInput
{
    QColor Colour;
    const TEntryList *Entries = nullptr;
    TRule Rule1;
    TRule Rule2;
    // Formats a date pattern (the item's text without its "$") for the picked date.
    std::function<QString(QStringView pattern)> FormatDate;
};

// The steps of one redraw, in the 256-pixel stamp's own units, with every
// value the drawing state would supply already resolved: the font an item
// without a face name inherits, the pen width a negative rule width keeps,
// the texts of date patterns formatted. Every output (the exact raster of the
// window, a scaled image, SVG, PDF) paints these same steps, so none of them
// can differ from another in what it shows.

// The square, one pixel wider and taller than the image (the fill excludes
// its right and bottom edges), in the background.
struct TSceneClear
{
    std::int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};
// The circle: the ellipse inscribed in the box, outlined with a pen of
// PenWidth centred on its edge and filled with the background.
struct TSceneCircle
{
    std::int32_t X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
    std::int32_t PenWidth = 0;
    QColor Colour;
};
// A text whose cell's top-left corner is (X, Y), without a background box.
struct TSceneText
{
    std::int32_t X = 0, Y = 0;
    QString Text;
    QString FontName; // the face it is drawn in, after inheritance
    std::int32_t Size = 0; // points; 0 the default height, negative the cell height
    QColor Colour;
};
// A horizontal rule from (X, Y) to (EndX, Y). A width of 0 or 1 covers the
// pixels from X up to, not including, EndX; a wider one is a round-ended
// stroke of that width centred on the segment.
struct TSceneRule
{
    std::int32_t X = 0, Y = 0, EndX = 0;
    std::int32_t PenWidth = 0;
    QColor Colour;
};

using TSceneStep = std::variant<TSceneClear, TSceneCircle, TSceneText, TSceneRule>;

struct TStampScene
{
    static constexpr int Side = 256;

    // Text sizes are points: these turn them into pixels of the 256-pixel
    // stamp, as the screen the stamp was composed on does.
    int PixelsPerInch = 96;
    int DefaultFontPixelHeight = 16;
    std::vector<TSceneStep> Steps;

    // The texts as drawn (dates formatted), in drawing order.
    QStringList Texts() const;
    // The face the next redraw's first nameless item inherits.
    QString FontNameAfter() const;
};

// The side of the stamp's square, in millimetres, for a circle of this outer
// diameter: in the 256-pixel stamp the circle's outer diameter is 254 pixels
// (the box 5..251 with its 8-pixel pen centred on the edge).
constexpr double StampSideMm(double diameterMm)
{
    return diameterMm * TStampScene::Side / (TStampScene::Side - 2);
}

// Describes the redraw of input. fontName is the face a nameless item draws
// in when no item before it named one: the face the previous redraw ended
// with ("Segoe UI" before the first).
TStampScene BuildStampScene(const TStampInput &input, const QString &fontName, int pixelsPerInch,
                            int defaultFontPixelHeight);
