#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>

#include <cstdint>
#include <memory>

// A raster canvas over a QImage with the semantics of the classic GDI calls
// stamps were first drawn with: rectangles exclude their right and bottom edges,
// TextOut anchors the top-left corner of the text cell, LineTo leaves out its
// end point for thin pens and draws round-ended strokes for wide ones. Pen,
// brush and font persist between calls, and between redraws, like a device
// context that is never reset.
class TCanvas final
{
public:
    enum class TBrushStyle { Solid, Clear };
    // What the stamp is drawn on: the white of the window's picture, or
    // nothing at all for a copy meant to lie over someone else's page.
    enum class TBackground { White, Transparent };

    struct TPen
    {
        QColor Color = Qt::black;
        std::int32_t Width = 1;
    };
    struct TBrush
    {
        QColor Color = Qt::white;
        TBrushStyle Style = TBrushStyle::Solid;
    };
    struct TFont
    {
        QColor Color = Qt::black;
        QString Name = QStringLiteral("Segoe UI");
        // Points; 0 lets the system choose, a negative value sets the cell height.
        std::int32_t Size = 0;
    };

    // pixelsPerInch turns font points into pixels; defaultPixelHeight is the
    // em height a font of size 0 gets. A transparent canvas needs an image
    // with an alpha channel; one without is converted to premultiplied ARGB.
    TCanvas(QImage &image, int pixelsPerInch, int defaultPixelHeight,
            TBackground background = TBackground::White);
    ~TCanvas();
    Q_DISABLE_COPY_MOVE(TCanvas)

    TPen Pen;
    TBrush Brush;
    TFont Font;

    void FillRect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);
    void Ellipse(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2);
    void TextOut(std::int32_t x, std::int32_t y, const QString &text);
    void MoveTo(std::int32_t x, std::int32_t y);
    void LineTo(std::int32_t x, std::int32_t y);

    int PixelsPerInch() const { return m_pixelsPerInch; }
    int DefaultPixelHeight() const { return m_defaultPixelHeight; }
    // The colour a drawing clears the canvas to before it draws.
    QColor BackgroundColor() const;

    // The QFont a TextOut with the current Font would use (exposed for tests).
    QFont ResolvedFont() const;
    // The same for any font on a canvas of the given resolution.
    static QFont ResolveFont(const TFont &font, int pixelsPerInch, int defaultPixelHeight);

private:
    struct TCaches;
    struct TResolved;
    const TResolved &resolved();
    void paintEllipse(QImage &image, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) const;

    QImage &m_image;
    int m_pixelsPerInch;
    int m_defaultPixelHeight;
    TBackground m_background;
    std::int32_t m_penX = 0;
    std::int32_t m_penY = 0;
    // What one redraw after another asks for again: resolved fonts with their
    // metrics, and the pixels an ellipse sets. Results only, never a pixel
    // that depends on what lies beneath.
    std::unique_ptr<TCaches> m_caches;
};
