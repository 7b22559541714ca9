#pragma once

#include <QFont>
#include <QGlyphRun>
#include <QHash>
#include <QList>
#include <QPair>
#include <QSize>
#include <QString>

#include <cstdint>
#include <optional>

class QColor;
class QFontMetricsF;
class QPainter;

// Em height the outlines are taken at before scaling.
inline constexpr int kOutlineEm = 256;

// How a TextOut lays out a text whose cell's top-left corner is (x, y):
// only the characters that can reach an image of the given size, in the
// font they are drawn with, scaled by Scale about (X, Y). metricsOfFont,
// when given, are font's own, already measured.
struct TTextRun
{
    QString Text; // the visible part
    QFont Font;
    double Scale = 1; // outlines taken at a smaller em are scaled up
    bool Direct = true; // through the glyph cache, else as filled outlines
    double X = 0; // where the visible part starts
    double Y = 0;
    double Ascent = 0; // of Font, unscaled
    double CellHeight = 0; // scaled
};
std::optional<TTextRun> LayOutText(const QFont &font, std::int32_t x, std::int32_t y, const QString &text,
                                   QSize imageSize, const QFontMetricsF *metricsOfFont = nullptr);
// Fills a run's text as outlines in colour, at its place and scale.
void FillTextOutline(QPainter &painter, const TTextRun &run, const QColor &colour);

// A text laid out once in one font: its glyphs and their places. Shaping is
// the costliest step of drawing a text that does not change between redraws.
struct TShapedText
{
    QList<QGlyphRun> Runs;
    double Baseline = 0;
};

// The texts a canvas has shaped, for the redraws that draw them again.
class TShapedTexts final
{
public:
    // The font is keyed by what it is made of, its face name and size, and
    // font is the one they resolve to. Null when the text is better drawn
    // with drawText: a large em, or a layout of its own.
    const TShapedText *Shaped(const QString &faceName, std::int32_t size, const QFont &font, const QString &text);

private:
    // Keyed by the resolved font's key and the text.
    QHash<QPair<QPair<QString, std::int32_t>, QString>, TShapedText> m_texts;
};
