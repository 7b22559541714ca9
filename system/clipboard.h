#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <utility>

class QImage;
class QMimeData;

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
// image types as for the copies above. A svgPath names the same SVG as a
// file (text/uri-list), which an office suite inserts as a vector at its
// real size, and a file manager copies.
void ClipboardAssignStampFiles(const QImage &image, const QByteArray &png, const QByteArray &svg,
                               const QString &svgPath = QString());

// What a drag of the stamp offers: png, with the resolution that gives its
// real size, as image/png, and the SVG file at svgPath as text/uri-list,
// nothing else. An office suite embeds the one it prefers at that size; a
// file manager copies the file.
std::unique_ptr<QMimeData> NewStampFilesMimeData(const QByteArray &png, const QString &svgPath);

// Every type and its bytes, as a paste receives them, of the stamp this
// process last put on the clipboard, while it still holds the clipboard;
// empty otherwise. A file named by text/uri-list is left out: it is
// removed as the program ends, so a keeper after that must not offer it.
QList<std::pair<QString, QByteArray>> OwnedClipboardStamp();
