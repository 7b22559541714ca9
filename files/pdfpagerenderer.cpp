#include "pdfpagerenderer.h"

#include <QPainter>

namespace {

// The page's paper with nothing on it: its shape is all the dialog can show
// in a build that cannot draw PDF pages, and all the placing needs.
class TBlankPageRenderer final : public IPdfPageRenderer
{
public:
    void Open(const TPdfStampSession &) override {}

    QImage Render(int, const QSize &pixels) override
    {
        QImage image(pixels, QImage::Format_RGB32);
        image.fill(Qt::white);
        if (pixels.width() > 2 && pixels.height() > 2) {
            // A thin frame, so the edge of the paper shows against white.
            QPainter painter(&image);
            painter.setPen(QPen(QColor(0x80, 0x80, 0x80), 0));
            painter.drawRect(QRect(QPoint(0, 0), pixels - QSize(1, 1)));
        }
        return image;
    }

    QString Notice() const override { return QStringLiteral("このビルドではページの中身を表示できません"); }
};

} // namespace

std::unique_ptr<IPdfPageRenderer> NewBlankPageRenderer()
{
    return std::make_unique<TBlankPageRenderer>();
}

TPdfPageRenderers DefaultPdfPageRenderers()
{
#ifdef SORAMINE_NO_QTPDF
    return NewBlankPageRenderer;
#else
    return NewQtPdfPageRenderer;
#endif
}
