#include "canvas.h"

#include "drawing/circlecache.h"
#include "drawing/fontaliases.h"
#include "drawing/rasterlines.h"
#include "drawing/textruns.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace {

// A face name is requested with at most this many UTF-16 units, as the
// platform's font request carries it; a longer one is cut there. Without the
// cut a huge name makes the font fallback lookup take minutes.
constexpr qsizetype kMaxFaceNameLength = 31;

// Rounds a * b / c like the Win32 MulDiv does: to the nearest, halves away
// from zero, in 64 bits so no 32-bit input can overflow.
std::int64_t mulDiv(std::int64_t a, std::int64_t b, std::int64_t c)
{
    const std::int64_t p = a * b;
    const std::int64_t q = (p >= 0 ? p + c / 2 : p - c / 2) / c;
    return q;
}

// Different items of a stamp name few distinct fonts; beyond this many the
// cache starts afresh rather than grow with every size typed.
constexpr qsizetype kMaxResolvedFonts = 64;

} // namespace

// A font as TextOut draws it at its own em, with the metrics that place its
// cell. Building a QFont from family names and measuring it goes through the
// font database on every call; an item's font changes far less often than
// the stamp is redrawn.
struct TCanvas::TResolved
{
    QFont Font;
    QFontMetricsF Metrics;

    explicit TResolved(const QFont &font) : Font(font), Metrics(font) {}
};

struct TCanvas::TCaches
{
    QHash<QPair<QString, std::int32_t>, TResolved> Fonts;
    TShapedTexts Shaped;
    TCircleCache Circles;
};

TCanvas::TCanvas(QImage &image, int pixelsPerInch, int defaultPixelHeight, TBackground background)
    : m_image(image), m_pixelsPerInch(pixelsPerInch > 0 ? pixelsPerInch : 96),
      m_defaultPixelHeight(defaultPixelHeight > 0 ? defaultPixelHeight : 16), m_background(background),
      m_caches(std::make_unique<TCaches>())
{
    // The rule rasteriser stores opaque 32-bit pixels directly, which is the
    // same value in premultiplied ARGB; text then blends with partial alpha.
    if (m_background == TBackground::Transparent && m_image.format() != QImage::Format_ARGB32_Premultiplied)
        m_image.convertTo(QImage::Format_ARGB32_Premultiplied);
}

TCanvas::~TCanvas() = default;

QColor TCanvas::BackgroundColor() const
{
    return m_background == TBackground::Transparent ? QColor(Qt::transparent) : QColor(Qt::white);
}

QFont TCanvas::ResolvedFont() const
{
    return ResolveFont(Font, m_pixelsPerInch, m_defaultPixelHeight);
}

QFont TCanvas::ResolveFont(const TFont &requested, int pixelsPerInch, int defaultPixelHeight)
{
    QFont font;
    font.setFamilies(FaceFamilies(requested.Name.left(kMaxFaceNameLength)));
    font.setBold(false);
    font.setItalic(false);
    font.setUnderline(false);
    font.setStrikeOut(false);

    std::int64_t em = defaultPixelHeight;
    if (requested.Size > 0) {
        em = mulDiv(requested.Size, pixelsPerInch, 72);
    } else if (requested.Size < 0) {
        // A negative size asks for the whole cell (ascent + descent) instead
        // of the em, so scale the em by the face's own cell-to-em ratio.
        const std::int64_t cell = mulDiv(-static_cast<std::int64_t>(requested.Size), pixelsPerInch, 72);
        QFont probe = font;
        probe.setPixelSize(kOutlineEm);
        const QFontMetricsF metrics(probe);
        const double ratio = kOutlineEm / std::max(1.0, metrics.ascent() + metrics.descent());
        em = static_cast<std::int64_t>(std::llround(static_cast<double>(cell) * ratio));
    }
    em = std::clamp<std::int64_t>(em, 1, std::numeric_limits<int>::max());
    font.setPixelSize(static_cast<int>(em));
    return font;
}

// Keyed by what the font is made of; the pixels per inch and default height
// are fixed for the canvas's life.
const TCanvas::TResolved &TCanvas::resolved()
{
    const QPair<QString, std::int32_t> key(Font.Name, Font.Size);
    auto found = m_caches->Fonts.constFind(key);
    if (found == m_caches->Fonts.cend()) {
        if (m_caches->Fonts.size() >= kMaxResolvedFonts)
            m_caches->Fonts.clear();
        found = m_caches->Fonts.emplace(key, ResolvedFont());
    }
    return *found;
}

void TCanvas::FillRect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom)
{
    const QRect clipped = QRect(QPoint(std::max(left, 0), std::max(top, 0)),
                                QPoint(std::min<std::int32_t>(right, m_image.width()) - 1,
                                       std::min<std::int32_t>(bottom, m_image.height()) - 1));
    if (clipped.isEmpty())
        return;
    QPainter painter(&m_image);
    // A filled rectangle replaces what was there, as the clear to a
    // transparent background needs; for an opaque brush it is the same.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(clipped, Brush.Color);
}

void TCanvas::Ellipse(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2)
{
    const QRgba64 pen = Pen.Color.rgba64();
    const QRgba64 brush = Brush.Color.rgba64();
    const bool filled = Brush.Style == TBrushStyle::Solid;
    if (!TCircleCache::Holds(m_image.format(), pen, filled, brush)) {
        paintEllipse(m_image, x1, y1, x2, y2);
        return;
    }
    const TEllipseKey key{m_image.size(), m_image.format(), pen, Pen.Width, filled, filled ? quint64(brush) : 0,
                          x1, y1, x2, y2};
    m_caches->Circles.Draw(m_image, key, [this, &key](QImage &image) {
        paintEllipse(image, key.X1, key.Y1, key.X2, key.Y2);
    });
}

void TCanvas::paintEllipse(QImage &image, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) const
{
    QPainter painter(&image);
    // A stamp is crisp like the device it imitates: no smoothing of outlines.
    painter.setRenderHint(QPainter::Antialiasing, false);
    if (Pen.Width > 1) {
        painter.setPen(QPen(Pen.Color, Pen.Width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Brush.Style == TBrushStyle::Solid ? QBrush(Brush.Color) : QBrush());
        painter.drawEllipse(QRectF(x1, y1, double(x2) - x1, double(y2) - y1));
    } else {
        painter.setPen(QPen(Pen.Color, 0));
        painter.setBrush(Brush.Style == TBrushStyle::Solid ? QBrush(Brush.Color) : QBrush());
        painter.drawEllipse(QRectF(x1 + 0.5, y1 + 0.5, double(x2) - x1 - 1, double(y2) - y1 - 1));
    }
}

void TCanvas::TextOut(std::int32_t x, std::int32_t y, const QString &text)
{
    if (text.isEmpty())
        return;
    const TResolved &cached = resolved();
    const std::optional<TTextRun> run = LayOutText(cached.Font, x, y, text, m_image.size(), &cached.Metrics);
    if (!run)
        return;

    QPainter painter(&m_image);
    if (Brush.Style == TBrushStyle::Solid) {
        const double width = (run->Direct ? cached.Metrics : QFontMetricsF(run->Font)).horizontalAdvance(run->Text)
                             * run->Scale;
        painter.fillRect(QRectF(run->X, run->Y, width, run->CellHeight), Brush.Color);
    }
    if (run->Direct) {
        painter.setPen(Font.Color);
        if (const TShapedText *shaped = m_caches->Shaped.Shaped(Font.Name, Font.Size, cached.Font, run->Text)) {
            // The glyphs sit where drawText would put them: the runs' own
            // baseline is the line's ascent, moved onto this text's baseline.
            const QPointF origin(run->X, run->Y + run->Ascent - shaped->Baseline);
            for (const QGlyphRun &glyphs : shaped->Runs)
                painter.drawGlyphRun(origin, glyphs);
            return;
        }
        painter.setFont(run->Font);
        painter.drawText(QPointF(run->X, run->Y + run->Ascent), run->Text);
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing, true);
    FillTextOutline(painter, *run, Font.Color);
}

void TCanvas::MoveTo(std::int32_t x, std::int32_t y)
{
    m_penX = x;
    m_penY = y;
}

void TCanvas::LineTo(std::int32_t x, std::int32_t y)
{
    if (Pen.Width > 1)
        ThickSegment(m_image, m_penX, m_penY, x, y, Pen.Width / 2.0, Pen.Color.rgb());
    else
        ThinSegment(m_image, m_penX, m_penY, x, y, Pen.Color.rgb());
    m_penX = x;
    m_penY = y;
}
