#include "canvas.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

namespace {

// Largest em height drawn through the font engine's glyph cache. Beyond it
// glyphs are filled as scaled outlines, whose coordinates the raster engine
// clips exactly against the image, so even a 32-bit point size costs no more
// than one path fill.
constexpr int kMaxDirectEm = 2048;
// Text anchors beyond this distance would overflow the raster engine's fixed
// point glyph positions; such text goes through the outline path as well.
constexpr std::int64_t kMaxDirectCoordinate = 16384;
// Em height the outlines are taken at before scaling.
constexpr int kOutlineEm = 256;

// A face name is requested with at most this many UTF-16 units, as the
// platform's font request carries it; a longer one is cut there. Without the
// cut a huge name makes the font fallback lookup take minutes.
constexpr qsizetype kMaxFaceNameLength = 31;
// Combining marks kept after one base character: the limit Unicode's
// stream-safe text format (UAX #15) sets for a run of non-starters. Marks a
// font stacks have left the 256-pixel image long before, at ordinary sizes,
// and marks it does not stack land on one another; shaping a million of them
// would take seconds on every redraw.
constexpr int kMaxCombiningMarks = 30;

bool isCombiningMark(char32_t code)
{
    switch (QChar::category(code)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return true;
    default:
        return false;
    }
}

// Rounds a * b / c like the Win32 MulDiv does: to the nearest, halves away
// from zero, in 64 bits so no 32-bit input can overflow.
std::int64_t mulDiv(std::int64_t a, std::int64_t b, std::int64_t c)
{
    const std::int64_t p = a * b;
    const std::int64_t q = (p >= 0 ? p + c / 2 : p - c / 2) / c;
    return q;
}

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

namespace {

// Everything an ellipse's pixels depend on when they do not depend on what
// lies beneath them: opaque pens, and brushes that are opaque, wholly
// transparent or absent.
struct TEllipseKey
{
    QSize Size;
    QImage::Format Format = QImage::Format_Invalid;
    quint64 Pen = 0;
    std::int32_t PenWidth = 0;
    bool Filled = false;
    quint64 Brush = 0;
    std::int32_t X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
    bool operator==(const TEllipseKey &) const = default;
};

// One row's run of pixels set to one value: copied from a row of that value,
// since a copy runs in vector stores where a loop of single stores would not.
struct TPixelRun
{
    int Y;
    int From;
    int To;
    std::size_t Pattern;
};

struct TEllipseRuns
{
    TEllipseKey Key;
    std::vector<TPixelRun> Runs;
    std::vector<std::vector<quint32>> Patterns; // one image-wide row per value
};

// Different items of a stamp name few distinct fonts; beyond this many the
// cache starts afresh rather than grow with every size typed.
constexpr qsizetype kMaxResolvedFonts = 64;
// The circle changes with the colour only; a few colours back and forth hit.
constexpr std::size_t kMaxEllipses = 4;

bool is32BitFormat(QImage::Format format)
{
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32
           || format == QImage::Format_ARGB32_Premultiplied;
}

} // namespace

// A text laid out once in one font: its glyphs and their places. Shaping is
// the costliest step of drawing a text that does not change between redraws.
struct TCanvas::TShaped
{
    QList<QGlyphRun> Runs;
    double Baseline = 0;
};

struct TCanvas::TCaches
{
    QHash<QPair<QString, std::int32_t>, TResolved> Fonts;
    // Keyed by the resolved font's key and the text.
    QHash<QPair<QPair<QString, std::int32_t>, QString>, TShaped> Shaped;
    std::vector<TEllipseRuns> Ellipses; // most recent last
    std::optional<TEllipseKey> EllipseDrawnOnce; // stroked, not learnt yet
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

namespace {

// Stamp files written on Windows name its stock Japanese and UI faces.
// Drawing them in the nearest installed faces keeps such stamps legible.
struct TFaceAlias
{
    const char16_t *face;
    const char *standIn;
};
constexpr TFaceAlias kFaceAliases[] = {
    {u"ＭＳ ゴシック", "IPAGothic"},   {u"MS Gothic", "IPAGothic"},
    {u"ＭＳ 明朝", "IPAMincho"},       {u"MS Mincho", "IPAMincho"},
    {u"ＭＳ Ｐゴシック", "IPAPGothic"}, {u"MS PGothic", "IPAPGothic"},
    {u"ＭＳ Ｐ明朝", "IPAPMincho"},     {u"MS PMincho", "IPAPMincho"},
    {u"Segoe UI", "DejaVu Sans"},
};

} // namespace

QStringList TCanvas::FaceFamilies(const QString &name)
{
    // The name itself goes first so an installed original still wins.
    QStringList families{name};
    for (const TFaceAlias &alias : kFaceAliases) {
        if (name.compare(QStringView(alias.face), Qt::CaseInsensitive) == 0) {
            families << QString::fromLatin1(alias.standIn);
            break;
        }
    }
    return families;
}

QStringList TCanvas::MappedFaces(const QStringList &installedFamilies)
{
    QStringList faces;
    for (const TFaceAlias &alias : kFaceAliases) {
        if (installedFamilies.contains(QString::fromLatin1(alias.standIn), Qt::CaseInsensitive))
            faces << QString::fromUtf16(alias.face);
    }
    return faces;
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

namespace {

// Texts a single line layout would treat otherwise than drawText does: tabs
// go to tab stops there, line or paragraph breaks start new lines, and
// right-to-left runs are ordered by other rules. Those are drawn as before.
bool layoutDiffers(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return true;
        char32_t code = c.unicode();
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            code = QChar::surrogateToUcs4(c, text[++i]);
        switch (QChar::direction(code)) {
        case QChar::DirL:
        case QChar::DirEN:
        case QChar::DirES:
        case QChar::DirET:
        case QChar::DirCS:
        case QChar::DirNSM:
        case QChar::DirBN:
        case QChar::DirWS:
        case QChar::DirON:
            break;
        default:
            return true;
        }
    }
    return false;
}

// Qt draws glyphs from its glyph cache below this em height and fills their
// outlines above it, where drawing laid-out glyph runs does not give the
// same pixels as drawing the text.
constexpr int kMaxGlyphCacheEm = 64;
// Shaped texts kept per canvas; an edited item adds one per keystroke, so
// the store starts afresh rather than grow without end.
constexpr qsizetype kMaxShapedTexts = 256;

} // namespace

const TCanvas::TShaped *TCanvas::shaped(const TResolved &resolved, const QString &text)
{
    if (resolved.Font.pixelSize() >= kMaxGlyphCacheEm || layoutDiffers(text))
        return nullptr;
    const QPair<QPair<QString, std::int32_t>, QString> key({Font.Name, Font.Size}, text);
    auto found = m_caches->Shaped.constFind(key);
    if (found != m_caches->Shaped.cend())
        return &*found;
    // One line, left to right and never wrapped, as drawText lays it out.
    QTextLayout layout(text, resolved.Font);
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    option.setWrapMode(QTextOption::NoWrap);
    option.setAlignment(Qt::AlignLeft);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (!line.isValid()) {
        layout.endLayout();
        return nullptr;
    }
    line.setPosition(QPointF(0, 0));
    layout.endLayout();
    if (m_caches->Shaped.size() >= kMaxShapedTexts)
        m_caches->Shaped.clear();
    TShaped shaped{line.glyphRuns(), line.ascent()};
    return &*m_caches->Shaped.emplace(key, std::move(shaped));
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
    if (!is32BitFormat(m_image.format()) || !pen.isOpaque()
        || (filled && !brush.isOpaque() && !brush.isTransparent())) {
        paintEllipse(m_image, x1, y1, x2, y2);
        return;
    }
    const TEllipseKey key{m_image.size(), m_image.format(), pen, Pen.Width, filled, filled ? quint64(brush) : 0,
                          x1, y1, x2, y2};
    auto &ellipses = m_caches->Ellipses;
    auto known = std::find_if(ellipses.begin(), ellipses.end(), [&key](const TEllipseRuns &e) { return e.Key == key; });
    if (known == ellipses.end() && m_caches->EllipseDrawnOnce != key) {
        // Learnt when it comes back: a window's first frame, and a stamp
        // drawn once, stroke the circle and nothing more.
        m_caches->EllipseDrawnOnce = key;
        paintEllipse(m_image, x1, y1, x2, y2);
        return;
    }
    if (known == ellipses.end()) {
        // Stroking a wide round pen is most of a redraw's fixed cost, and
        // its result here sets each pixel to a value of its own, whatever
        // was there: opaque, so never zero. Painted once over nothing, the
        // pixels it sets are the ones that are no longer zero.
        QImage over(m_image.size(), QImage::Format_ARGB32_Premultiplied);
        over.fill(0u);
        paintEllipse(over, x1, y1, x2, y2);
        if (ellipses.size() >= kMaxEllipses)
            ellipses.erase(ellipses.begin());
        TEllipseRuns entry{key, {}, {}};
        const int width = m_image.width();
        for (int y = 0; y < m_image.height(); ++y) {
            const auto *row = reinterpret_cast<const quint32 *>(over.constScanLine(y));
            for (int x = 0; x < width;) {
                const quint32 value = row[x];
                if (value == 0) {
                    ++x;
                    continue;
                }
                const int from = x;
                while (x < width && row[x] == value)
                    ++x;
                auto pattern = std::find_if(entry.Patterns.begin(), entry.Patterns.end(),
                                            [value](const std::vector<quint32> &pixels) { return pixels.front() == value; });
                if (pattern == entry.Patterns.end())
                    pattern = entry.Patterns.insert(pattern, std::vector<quint32>(std::size_t(width), value));
                entry.Runs.push_back({y, from, x, std::size_t(pattern - entry.Patterns.begin())});
            }
        }
        ellipses.push_back(std::move(entry));
        known = ellipses.end() - 1;
    } else if (known != ellipses.end() - 1) {
        std::rotate(known, known + 1, ellipses.end());
        known = ellipses.end() - 1;
    }
    uchar *const bits = m_image.bits();
    const qsizetype stride = m_image.bytesPerLine();
    for (const TPixelRun &run : known->Runs) {
        auto *line = reinterpret_cast<quint32 *>(bits + stride * run.Y);
        std::memcpy(line + run.From, known->Patterns[run.Pattern].data(), std::size_t(run.To - run.From) * sizeof(quint32));
    }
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

std::optional<TCanvas::TTextRun> TCanvas::LayOutText(const QFont &font, std::int32_t x, std::int32_t y,
                                                     const QString &text, QSize imageSize,
                                                     const QFontMetricsF *metricsOfFont)
{
    if (text.isEmpty())
        return std::nullopt;
    const double em = font.pixelSize();
    const bool direct = em <= kMaxDirectEm && std::abs(std::int64_t(x)) <= kMaxDirectCoordinate
                        && std::abs(std::int64_t(y)) <= kMaxDirectCoordinate;

    TTextRun run;
    run.Direct = direct;
    run.Font = font;
    if (!direct) {
        run.Font.setPixelSize(kOutlineEm);
        run.Scale = em / kOutlineEm;
    }
    const double scale = run.Scale;
    std::optional<QFontMetricsF> ownMetrics;
    if (!direct || !metricsOfFont)
        ownMetrics.emplace(run.Font);
    const QFontMetricsF &metrics = ownMetrics ? *ownMetrics : *metricsOfFont;
    run.Ascent = metrics.ascent();
    run.CellHeight = (metrics.ascent() + metrics.descent()) * scale;
    run.Y = y;
    const double margin = 2 * em; // room for overhangs and kerning at either end

    // Nothing of a cell wholly outside the image can show.
    if (double(y) >= imageSize.height() + margin || double(y) + run.CellHeight <= -margin
        || double(x) >= imageSize.width() + margin)
        return std::nullopt;

    // Keep only the characters that can reach the image, so a huge text or
    // a far-off anchor costs one pass over the text and no more. Runs of
    // combining marks are cut to what can show.
    run.Text = text;
    run.X = x;
    if (!direct || text.size() > 64) {
        const double visibleLeft = -margin;
        const double visibleRight = imageSize.width() + margin;
        // Shaping one character costs about a microsecond, and a long text
        // repeats few distinct characters: each is measured once.
        QHash<char32_t, double> advances;
        double pen = x;
        bool started = false;
        int marksInRun = 0;
        QString &visible = run.Text;
        visible.clear();
        for (qsizetype i = 0; i < text.size();) {
            const bool pair = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
            const qsizetype step = pair ? 2 : 1;
            const char32_t code = pair ? QChar::surrogateToUcs4(text[i], text[i + 1]) : text[i].unicode();
            const bool mark = isCombiningMark(code);
            marksInRun = mark ? marksInRun + 1 : 0;
            if (marksInRun > kMaxCombiningMarks) {
                i += step;
                continue;
            }
            auto known = advances.constFind(code);
            if (known == advances.cend())
                known = advances.insert(code, metrics.horizontalAdvance(text.mid(i, step)) * scale);
            const double advance = *known;
            // A mark belongs to the character before it: it starts nothing.
            if (!started && !mark && pen + advance >= visibleLeft) {
                started = true;
                run.X = pen;
            }
            if (started)
                visible.append(QStringView(text).sliced(i, step));
            pen += advance;
            i += step;
            if (started && pen > visibleRight)
                break;
        }
        if (!started)
            return std::nullopt;
    }
    return run;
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
        if (const TShaped *shaped = this->shaped(cached, run->Text)) {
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

void TCanvas::FillTextOutline(QPainter &painter, const TTextRun &run, const QColor &colour)
{
    QPainterPath outline;
    outline.addText(QPointF(0, run.Ascent), run.Font, run.Text);
    painter.save();
    painter.translate(run.X, run.Y);
    painter.scale(run.Scale, run.Scale);
    painter.fillPath(outline, colour);
    painter.restore();
}

void TCanvas::MoveTo(std::int32_t x, std::int32_t y)
{
    m_penX = x;
    m_penY = y;
}

void TCanvas::LineTo(std::int32_t x, std::int32_t y)
{
    if (Pen.Width > 1)
        thickSegment(m_penX, m_penY, x, y, Pen.Width / 2.0);
    else
        thinSegment(m_penX, m_penY, x, y);
    m_penX = x;
    m_penY = y;
}

void TCanvas::fillRow(std::int64_t y, double left, double right, QRgb rgb)
{
    if (y < 0 || y >= m_image.height())
        return;
    // Pixel i is covered when its centre i + 0.5 lies in [left, right).
    const double first = std::ceil(left - 0.5);
    const double end = std::ceil(right - 0.5);
    const int from = static_cast<int>(std::clamp(first, 0.0, double(m_image.width())));
    const int to = static_cast<int>(std::clamp(end, 0.0, double(m_image.width())));
    if (from >= to)
        return;
    auto *line = reinterpret_cast<QRgb *>(m_image.scanLine(static_cast<int>(y)));
    std::fill(line + from, line + to, rgb);
}

// A wide pen sweeps a disc along the segment: the covered set is a capsule.
// It is rasterised row by row in double precision, so any 32-bit geometry
// costs one pass over the image's rows. QPainter's stroker works in floats
// and builds geometry proportional to the pen, which neither stays exact nor
// bounded at 32-bit extremes; hence this small rasteriser of our own.
void TCanvas::thickSegment(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, double radius)
{
    const QRgb rgb = Pen.Color.rgb();
    const double ax = double(x0), ay = double(y0), bx = double(x1), by = double(y1);
    const double dx = bx - ax, dy = by - ay;
    const double length = std::hypot(dx, dy);
    // Rows further than the radius from both ends' heights cannot be covered;
    // a horizontal rule touches a few rows, so only those are worked out.
    const double top = std::min(ay, by) - radius - 1;
    const double bottom = std::max(ay, by) + radius + 1;
    const int firstRow = static_cast<int>(std::clamp(std::floor(top), 0.0, double(m_image.height())));
    const int endRow = static_cast<int>(std::clamp(std::ceil(bottom), 0.0, double(m_image.height())));
    for (int row = firstRow; row < endRow; ++row) {
        const double cy = row + 0.5;
        double left = std::numeric_limits<double>::infinity();
        double right = -left;
        auto chord = [&](double cx, double ccy) {
            const double off = cy - ccy;
            if (off < -radius || off >= radius)
                return;
            const double half = std::sqrt(radius * radius - off * off);
            left = std::min(left, cx - half);
            right = std::max(right, cx + half);
        };
        chord(ax, ay);
        chord(bx, by);
        if (length > 0) {
            // The band between the two end discs: a rectangle of width 2r.
            const double nx = -dy / length * radius, ny = dx / length * radius;
            const double corners[4][2] = {{ax + nx, ay + ny}, {bx + nx, by + ny}, {bx - nx, by - ny}, {ax - nx, ay - ny}};
            for (int k = 0; k < 4; ++k) {
                const double *p = corners[k];
                const double *q = corners[(k + 1) % 4];
                if ((p[1] <= cy && cy < q[1]) || (q[1] <= cy && cy < p[1])) {
                    const double t = (cy - p[1]) / (q[1] - p[1]);
                    const double cx = p[0] + t * (q[0] - p[0]);
                    left = std::min(left, cx);
                    right = std::max(right, cx);
                }
            }
        }
        if (left < right)
            fillRow(row, left, right, rgb);
    }
}

// A one-pixel line covers its start pixel and stops before its end pixel.
// Only the part inside the image is walked, so its cost is bounded by the
// image, whatever the 32-bit end points.
void TCanvas::thinSegment(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1)
{
    const QRgb rgb = Pen.Color.rgb();
    const std::int64_t dx = x1 - x0, dy = y1 - y0;
    if (dx == 0 && dy == 0)
        return;
    const bool xMajor = std::llabs(dx) >= std::llabs(dy);
    const std::int64_t major = xMajor ? dx : dy;
    const std::int64_t minor = xMajor ? dy : dx;
    const std::int64_t start = xMajor ? x0 : y0;
    const std::int64_t other = xMajor ? y0 : x0;
    const std::int64_t limit = xMajor ? m_image.width() : m_image.height();
    const std::int64_t step = major > 0 ? 1 : -1;
    // Steps k = 0 .. |major| - 1, restricted to those landing inside the image.
    std::int64_t kFrom = 0, kTo = std::llabs(major) - 1;
    if (step > 0) {
        kFrom = std::max(kFrom, -start);
        kTo = std::min(kTo, limit - 1 - start);
    } else {
        kFrom = std::max(kFrom, start - (limit - 1));
        kTo = std::min(kTo, start);
    }
    for (std::int64_t k = kFrom; k <= kTo; ++k) {
        const std::int64_t m = start + step * k;
        // Nearest minor coordinate, in long double to keep 64-bit products exact.
        const long double exact = static_cast<long double>(minor) * k / std::llabs(major);
        const std::int64_t n = other + static_cast<std::int64_t>(std::llround(static_cast<double>(exact)));
        const std::int64_t px = xMajor ? m : n;
        const std::int64_t py = xMajor ? n : m;
        if (px >= 0 && px < m_image.width() && py >= 0 && py < m_image.height())
            reinterpret_cast<QRgb *>(m_image.scanLine(static_cast<int>(py)))[px] = rgb;
    }
}
