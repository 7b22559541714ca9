#include "clipboard.h"

#include "platform/apperror.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

void ClipboardAssignImage(const QImage &image)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        throw TAppError(QStringLiteral("クリップボード %1 を開けません").arg(QStringLiteral("(no clipboard)")));
    // setMimeData hands over a fresh QMimeData, which drops every earlier
    // format; under X11 Qt then offers the image as image/png, image/bmp and
    // the other image types it can encode.
    auto *data = new QMimeData;
    data->setImageData(image.copy());
    clipboard->setMimeData(data, QClipboard::Clipboard);
}
