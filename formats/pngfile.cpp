/*
 * The image is encoded to PNG in memory, and SavePngFile hands those bytes to SaveFileOrThrow for
 * the disk write.
 */
#include "pngfile.h"

#include "system/savefile.h"

#include <QBuffer>

#include <cmath>

QByteArray EncodePng(const QImage &image, int pixelsPerInch)
{
    // The caller's image is const, so a copy takes the resolution; 96 pixels per inch becomes
    // 3780.
    QImage stamped = image;
    // PNG records resolution in pixels per metre only.
    const int dotsPerMeter = static_cast<int>(std::lround(pixelsPerInch / 0.0254));
    stamped.setDotsPerMeterX(dotsPerMeter);
    stamped.setDotsPerMeterY(dotsPerMeter);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!stamped.save(&buffer, "PNG"))
        return QByteArray();
    return bytes;
}

void SavePngFile(const QString &path, const QImage &image, int pixelsPerInch)
{
    SaveFileOrThrow(path, EncodePng(image, pixelsPerInch));
}
