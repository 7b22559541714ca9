#pragma once

#include "stamp/scene.h"

#include <QImage>

class QPainter;

// Paints the scene on any painter as shapes: the circle and the rules as
// paths, the texts as glyph outlines, so a file made from it needs no font
// where it is opened. Coordinates are the 256-pixel stamp's; the caller's
// transform sets the real size. A transparent stamp paints no background:
// only ink. Nothing is clipped: the image, the page or the view box does that.
void PaintSceneVector(QPainter &painter, const TStampScene &scene, bool transparent);

// The stamp square as an image pixels wide and high. At 256 pixels it is the
// exact raster the window shows; at any other size the vector drawing,
// smoothed, scaled to fill the square.
QImage RenderSceneImage(const TStampScene &scene, int pixels, bool transparent);
