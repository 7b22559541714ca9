#include "textruns.h"

#include <QColor>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <cstdlib>

namespace {

// Largest em height drawn through the font engine's glyph cache. Beyond it
// glyphs are filled as scaled outlines, whose coordinates the raster engine
// clips exactly against the image, so even a 32-bit point size costs no more
// than one path fill.
constexpr int kMaxDirectEm = 2048;
// Text anchors beyond this distance would overflow the raster engine's fixed
// point glyph positions; such text goes through the outline path as well.
constexpr std::int64_t kMaxDirectCoordinate = 16384;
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

std::optional<TTextRun> LayOutText(const QFont &font, std::int32_t x, std::int32_t y, const QString &text,
                                   QSize imageSize, const QFontMetricsF *metricsOfFont)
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

void FillTextOutline(QPainter &painter, const TTextRun &run, const QColor &colour)
{
    QPainterPath outline;
    outline.addText(QPointF(0, run.Ascent), run.Font, run.Text);
    painter.save();
    painter.translate(run.X, run.Y);
    painter.scale(run.Scale, run.Scale);
    painter.fillPath(outline, colour);
    painter.restore();
}

const TShapedText *TShapedTexts::Shaped(const QString &faceName, std::int32_t size, const QFont &font,
                                        const QString &text)
{
    if (font.pixelSize() >= kMaxGlyphCacheEm || layoutDiffers(text))
        return nullptr;
    const QPair<QPair<QString, std::int32_t>, QString> key({faceName, size}, text);
    auto found = m_texts.constFind(key);
    if (found != m_texts.cend())
        return &*found;
    // One line, left to right and never wrapped, as drawText lays it out.
    QTextLayout layout(text, font);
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
    if (m_texts.size() >= kMaxShapedTexts)
        m_texts.clear();
    TShapedText shaped{line.glyphRuns(), line.ascent()};
    return &*m_texts.emplace(key, std::move(shaped));
}
