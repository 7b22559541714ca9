#pragma once

#include "stamp/scene.h"

class TCanvas;

// Paints the scene's steps on the exact raster canvas, pixel for pixel as the
// window shows the stamp. Every pen, brush and font setting a step relies on
// is set from the scene; the canvas keeps what the last step left.
void PaintScene(TCanvas &canvas, const TStampScene &scene);

// Repaints the whole stamp: the square in the canvas's background colour
// (white, or transparent), circle, the text items in list
// order, then both rules over them. An item without a face name draws in the
// face the canvas was left with, by this or the previous redraw.
// Returns the texts as drawn (dates formatted), in drawing order.
QStringList RenderStamp(TCanvas &canvas, const TStampInput &input);
