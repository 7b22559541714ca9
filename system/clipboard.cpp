#include "clipboard.h"

#include "system/apperror.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QImageWriter>
#include <QMimeData>
#include <QPainter>
#include <QUrl>

namespace {

const QString kQtImageType = QStringLiteral("application/x-qt-image");
const QString kPngType = QStringLiteral("image/png");
const QString kUriListType = QStringLiteral("text/uri-list");

// Qt's own encoding of a file as text/uri-list.
QByteArray uriList(const QString &path)
{
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    return data.data(kUriListType);
}

QClipboard *openClipboard()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        throw TAppError(QStringLiteral("クリップボード %1 を開けません").arg(QStringLiteral("(no clipboard)")));
    return clipboard;
}

QByteArray encode(const QImage &image, const QByteArray &format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format.constData()))
        return {};
    return bytes;
}

// The stamp on the clipboard, in every image type the image writers know,
// named as Qt names them for an image ("image/" and the writer's format,
// PNG first). Qt would encode its image data the same way, but always from
// one image: a transparent stamp would then reach the types without alpha
// as its premultiplied colours without the alpha, a black square. Here PNG
// (and Qt's own image type, which is PNG) carry the image as copied, alpha
// and all, and every other type the stamp laid over white. Each type is
// encoded only when a paste asks for it, and once.
class TStampMimeData final : public QMimeData
{
    Q_OBJECT

public:
    // given: types whose bytes are already made (a file's own PNG, with its
    // resolution, or an SVG), offered exactly as they are.
    TStampMimeData(const QImage &image, bool hasAlpha, const QList<std::pair<QString, QByteArray>> &given = {})
        : m_image(image.copy())
    {
        if (hasAlpha) {
            m_opaque = QImage(m_image.size(), QImage::Format_RGB32);
            m_opaque.fill(Qt::white);
            QPainter painter(&m_opaque);
            painter.drawImage(0, 0, m_image);
        } else {
            m_opaque = m_image;
        }
        m_formats << kQtImageType << kPngType;
        for (const QByteArray &format : QImageWriter::supportedImageFormats()) {
            const QString type = QStringLiteral("image/") + QString::fromLatin1(format).toLower();
            if (!m_formats.contains(type))
                m_formats << type;
        }
        for (const auto &[type, bytes] : given) {
            m_encoded.insert(type, bytes);
            if (!m_formats.contains(type))
                m_formats << type;
        }
    }

    QStringList formats() const override { return m_formats; }

    bool hasFormat(const QString &mimeType) const override { return m_formats.contains(mimeType); }

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override
    {
        if (!m_formats.contains(mimeType))
            return {};
        if (mimeType == kQtImageType && type.id() != QMetaType::QByteArray)
            return m_image;
        auto cached = m_encoded.constFind(mimeType);
        if (cached == m_encoded.cend()) {
            const bool asCopied = mimeType == kQtImageType || mimeType == kPngType;
            const QByteArray format = asCopied ? QByteArrayLiteral("PNG") : mimeType.mid(6).toUpper().toLatin1();
            cached = m_encoded.insert(mimeType, encode(asCopied ? m_image : m_opaque, format));
        }
        return *cached;
    }

private:
    QImage m_image; // as copied
    QImage m_opaque; // for the types without alpha
    QStringList m_formats;
    mutable QHash<QString, QByteArray> m_encoded;
};

void assign(const QImage &image, bool hasAlpha, const QList<std::pair<QString, QByteArray>> &given = {})
{
    QClipboard *clipboard = openClipboard();
    // A fresh object drops every earlier format.
    clipboard->setMimeData(new TStampMimeData(image, hasAlpha, given), QClipboard::Clipboard);
}

// The image with the resolution its files state; the pixels are shared, not changed.
QImage withResolution(const QImage &image, int dotsPerMeter)
{
    QImage sized = image;
    if (dotsPerMeter > 0) {
        sized.setDotsPerMeterX(dotsPerMeter);
        sized.setDotsPerMeterY(dotsPerMeter);
    }
    return sized;
}

} // namespace

void ClipboardAssignImage(const QImage &image, int dotsPerMeter)
{
    assign(withResolution(image, dotsPerMeter), false);
}

void ClipboardAssignImageWithAlpha(const QImage &image, int dotsPerMeter)
{
    assign(withResolution(image, dotsPerMeter), true);
}

void ClipboardAssignStampFiles(const QImage &image, const QByteArray &png, const QByteArray &svg,
                               const QString &svgPath)
{
    QList<std::pair<QString, QByteArray>> given{{kPngType, png}, {QStringLiteral("image/svg+xml"), svg}};
    if (!svgPath.isEmpty())
        given.append({kUriListType, uriList(svgPath)});
    assign(image, image.hasAlphaChannel(), given);
}

std::unique_ptr<QMimeData> NewStampFilesMimeData(const QByteArray &png, const QString &svgPath)
{
    auto data = std::make_unique<QMimeData>();
    data->setData(kPngType, png);
    data->setUrls({QUrl::fromLocalFile(svgPath)});
    return data;
}

QList<std::pair<QString, QByteArray>> OwnedClipboardStamp()
{
    QList<std::pair<QString, QByteArray>> formats;
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard || !clipboard->ownsClipboard())
        return formats;
    // Only our stamp: text copied from a text box afterwards is not ours to keep.
    const auto *stamp = qobject_cast<const TStampMimeData *>(clipboard->mimeData(QClipboard::Clipboard));
    if (!stamp)
        return formats;
    for (const QString &type : stamp->formats()) {
        if (type == kUriListType)
            continue;
        const QByteArray bytes = stamp->data(type);
        if (!bytes.isEmpty())
            formats.append({type, bytes});
    }
    return formats;
}

#include "clipboard.moc"
