#pragma once

class QImage;

// Replaces the whole clipboard content with one pixel-exact copy of image.
// Throws TAppError ("クリップボード %s を開けません") when the clipboard is unavailable.
void ClipboardAssignImage(const QImage &image);

// The same for an image with transparent parts: it is offered as image/png
// bytes with their alpha, which office suites and browsers paste
// transparent, besides the image types Qt offers.
void ClipboardAssignImageWithAlpha(const QImage &image);

class QByteArray;

// The stamp as files at a real size: png (with its resolution) and svg are
// offered as image/png and image/svg+xml, exactly those bytes, besides the
// image types Qt offers for image; those have no alpha, so a transparent
// image is offered on white there.
void ClipboardAssignStampFiles(const QImage &image, const QByteArray &png, const QByteArray &svg);
