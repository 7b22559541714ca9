#include "stamptemplates.h"

#include "drawing/canvas.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace {

// The stamp's geometry in its 256-pixel square: the ring is the ellipse in
// the box 5..251 with an 8-pixel pen centred on its edge, so its centre line
// has a radius of 123 and its inside edge one of 119.
constexpr double kCentre = 128;
constexpr double kRingRadius = 123;
constexpr double kInsideRadius = 119;
// Where the rules part the rows, and their width.
constexpr int kRuleOffset = 34;
constexpr int kRuleWidth = 3;
// Room kept between a text and the ring or a rule.
constexpr double kMargin = 5;
constexpr int kPixelsPerInch = 96;
constexpr int kDefaultPixelHeight = 16;

struct TFit
{
    int Points = 0;
    double Width = 0;
    double Height = 0;
};

// Half the width of the circle of radius at height y.
double halfChord(double radius, double y)
{
    const double dy = y - kCentre;
    return dy * dy >= radius * radius ? 0 : std::sqrt(radius * radius - dy * dy);
}

// The largest size at which text, centred across the stamp with its cell's
// vertical middle at middleY, stays within band (top..bottom) and inside
// the ring.
TFit fitText(const QString &text, const QString &face, double top, double bottom, double middleY)
{
    TFit best;
    for (int points = 72; points >= 4; --points) {
        const QFont font = TCanvas::ResolveFont(TCanvas::TFont{Qt::black, face, points}, kPixelsPerInch,
                                                kDefaultPixelHeight);
        const QFontMetricsF metrics(font);
        const double width = metrics.horizontalAdvance(text);
        const double height = metrics.ascent() + metrics.descent();
        const double cellTop = middleY - height / 2;
        const double cellBottom = middleY + height / 2;
        if (cellTop < top || cellBottom > bottom)
            continue;
        // The cell's corners must lie inside the ring: the narrower of its
        // top and bottom edges bounds the width.
        const double room = 2 * (std::min(halfChord(kInsideRadius, cellTop), halfChord(kInsideRadius, cellBottom)) - kMargin);
        if (width <= room)
            return TFit{points, width, height};
    }
    return best;
}

TextEntry centredEntry(const QString &text, const QString &face, const TFit &fit, double middleY)
{
    TextEntry entry;
    entry[TextEntry::X] = QString::number(std::lround(kCentre - fit.Width / 2));
    entry[TextEntry::Y] = QString::number(std::lround(middleY - fit.Height / 2));
    entry[TextEntry::Size] = QString::number(fit.Points);
    entry[TextEntry::Text] = text;
    entry[TextEntry::FontName] = face;
    return entry;
}

// A rule whose round ends meet the ring's centre line.
TRule chordRule(int y)
{
    const double half = halfChord(kRingRadius, y) - kRuleWidth / 2.0;
    const int x = int(std::lround(kCentre - half));
    return TRule{x, y, int(std::lround(kCentre + half)) - x, kRuleWidth};
}

} // namespace

QColor ShuiroColour()
{
    return *ParseStampColour(QStringLiteral("朱色"));
}

TNamedStamp MakeDataStamp(const QString &name, const QString &top, const QString &bottom, const QString &face,
                          const std::function<QString(QStringView pattern)> &formatDate)
{
    TNamedStamp stamp;
    stamp.Name = name;
    stamp.Colour = ShuiroColour();
    const int upperRule = int(kCentre) - kRuleOffset;
    const int lowerRule = int(kCentre) + kRuleOffset;
    stamp.Rules = {chordRule(upperRule), chordRule(lowerRule)};

    // The bands the rows may fill: above the upper rule, between the rules,
    // below the lower one, each kept clear of the rules by the margin.
    const double ringTop = kCentre - kInsideRadius;
    const double aboveRule = upperRule - kRuleWidth / 2.0 - kMargin;
    const double belowRule = lowerRule + kRuleWidth / 2.0 + kMargin;
    const double middleTop = upperRule + kRuleWidth / 2.0 + kMargin;
    const double middleBottom = lowerRule - kRuleWidth / 2.0 - kMargin;
    // An outer row sits a little towards its rule, where the circle is wider.
    const double topMiddle = (ringTop + aboveRule) / 2 + (aboveRule - ringTop) / 8;
    const double bottomMiddle = 2 * kCentre - topMiddle;
    if (!top.trimmed().isEmpty())
        stamp.Entries.push_back(centredEntry(top, face, fitText(top, face, ringTop, aboveRule, topMiddle), topMiddle));
    const QString dateText = formatDate(QStringView(kDataStampDatePattern).sliced(1));
    stamp.Entries.push_back(centredEntry(kDataStampDatePattern, face,
                                         fitText(dateText, face, middleTop, middleBottom, kCentre), kCentre));
    if (!bottom.trimmed().isEmpty())
        stamp.Entries.push_back(centredEntry(bottom, face,
                                             fitText(bottom, face, belowRule, 2 * kCentre - ringTop, bottomMiddle),
                                             bottomMiddle));
    return stamp;
}
