#pragma once

#include <QRgb>

#include <cstdint>

class QImage;

// The lines LineTo draws, set straight into a 32-bit image in one colour.
// Only the rows and pixels inside the image are worked out, so any 32-bit
// end points cost no more than the image.

// A round-ended stroke of the given radius from (x0, y0) to (x1, y1).
void ThickSegment(QImage &image, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, double radius,
                  QRgb rgb);
// A one-pixel line from (x0, y0), stopping before (x1, y1).
void ThinSegment(QImage &image, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, QRgb rgb);
