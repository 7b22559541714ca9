#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

class QImage;

// Replaces the whole clipboard content with one pixel-exact copy of image,
// offered in every image type Qt can write. A dotsPerMeter above 0 is the
// resolution the PNG states (its pHYs), so a paste arrives at a real size;
// the pixels stay as they are.
// Throws TAppError ("クリップボード %s を開けません") when the clipboard is unavailable.
void ClipboardAssignImage(const QImage &image, int dotsPerMeter = 0);

// The same for an image with transparent parts: image/png carries it with
// its alpha, which office suites and browsers paste transparent; every type
// without alpha (BMP, JPEG, ...) carries it laid over white.
void ClipboardAssignImageWithAlpha(const QImage &image, int dotsPerMeter = 0);

// The stamp as files at a real size: png (with its resolution) and svg are
// offered as image/png and image/svg+xml, exactly those bytes, and the other
// image types as for the copies above.
void ClipboardAssignStampFiles(const QImage &image, const QByteArray &png, const QByteArray &svg);

// Every type and its bytes, as a paste receives them, of the stamp this
// process last put on the clipboard, while it still holds the clipboard;
// empty otherwise.
QList<std::pair<QString, QByteArray>> OwnedClipboardStamp();
