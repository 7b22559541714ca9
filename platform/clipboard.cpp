#include "clipboard.h"

#include "platform/apperror.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPainter>

namespace {

QClipboard *openClipboard()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        throw TAppError(QStringLiteral("クリップボード %1 を開けません").arg(QStringLiteral("(no clipboard)")));
    return clipboard;
}

} // namespace

void ClipboardAssignImage(const QImage &image)
{
    QClipboard *clipboard = openClipboard();
    // setMimeData hands over a fresh QMimeData, which drops every earlier
    // format; under X11 Qt then offers the image as image/png, image/bmp and
    // the other image types it can encode.
    auto *data = new QMimeData;
    data->setImageData(image.copy());
    clipboard->setMimeData(data, QClipboard::Clipboard);
}

void ClipboardAssignImageWithAlpha(const QImage &image)
{
    QClipboard *clipboard = openClipboard();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    auto *data = new QMimeData;
    // Qt would encode the image on request as well; the bytes given here are
    // what a paste of image/png receives, alpha included, whatever Qt's
    // conversion does with the other types.
    data->setImageData(image.copy());
    data->setData(QStringLiteral("image/png"), png);
    clipboard->setMimeData(data, QClipboard::Clipboard);
}

void ClipboardAssignStampFiles(const QImage &image, const QByteArray &png, const QByteArray &svg)
{
    QClipboard *clipboard = openClipboard();
    QImage opaque(image.size(), QImage::Format_RGB32);
    opaque.setDotsPerMeterX(image.dotsPerMeterX());
    opaque.setDotsPerMeterY(image.dotsPerMeterY());
    opaque.fill(Qt::white);
    QPainter(&opaque).drawImage(0, 0, image);
    auto *data = new QMimeData;
    data->setImageData(opaque);
    data->setData(QStringLiteral("image/png"), png);
    data->setData(QStringLiteral("image/svg+xml"), svg);
    clipboard->setMimeData(data, QClipboard::Clipboard);
}
