#pragma once

#include "stamp/textentry.h"

#include <QColor>
#include <QStringList>

#include <cstdint>
#include <functional>

class TCanvas;

struct TRule
{
    std::int32_t X = 0;
    std::int32_t Y = 0;
    std::int32_t Len = 0;
    std::int32_t Width = 0;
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

// Repaints the whole stamp: the square in the canvas's background colour
// (white, or transparent), circle, the text items in list
// order, then both rules over them. The canvas keeps its pen, brush and font
// between calls, which the font-name and pen-width rules depend on.
// Returns the texts as drawn (dates formatted), in drawing order.
QStringList RenderStamp(TCanvas &canvas, const TStampInput &input);
