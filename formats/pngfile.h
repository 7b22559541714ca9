#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// The image as PNG bytes, alpha kept, with pixelsPerInch recorded in its pHYs
// chunk so that a document places it at the size it has on screen.
QByteArray EncodePng(const QImage &image, int pixelsPerInch);

// Writes the image as a PNG file through an atomic replace: on any failure
// an existing file keeps its old bytes and no partial file is left. Throws
// TAppError naming the path and the system's reason.
void SavePngFile(const QString &path, const QImage &image, int pixelsPerInch);
