#include "stamptemplates.h"

#include "drawing/canvas.h"
#include "system/apperror.h"

#include <QFontMetricsF>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <optional>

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

// The largest size a row is tried at.
constexpr int kMaxPoints = 72;

// Half the width of the circle of radius at height y.
double halfChord(double radius, double y)
{
    const double dy = y - kCentre;
    return dy * dy >= radius * radius ? 0 : std::sqrt(radius * radius - dy * dy);
}

// The largest size, down to the smallest readable one, at which text,
// centred across the stamp with its cell's vertical middle at middleY, stays
// within band (top..bottom) and inside the ring; none when even that is too
// large.
std::optional<TFit> fitText(const QString &text, const QString &face, double top, double bottom, double middleY)
{
    for (int points = kMaxPoints; points >= kDataStampMinPoints; --points) {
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
    return std::nullopt;
}

// The user's own text in a message, cut short after a few characters (whole
// ones, so a letter made of several code points is never split): the
// message only has to say which row is meant, and a long one would fill the
// box.
QString quoted(const QString &text)
{
    constexpr int kShown = 20;
    QTextBoundaryFinder letters(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (letters.toNextBoundary() != -1) {
        if (++count == kShown && letters.position() < text.size())
            return text.left(letters.position()) + QStringLiteral("…");
    }
    return text;
}

// The row's fit, or TAppError naming the row when it has none.
TFit fitRow(const QString &row, const QString &text, const QString &shown, const QString &face, double top,
            double bottom, double middleY)
{
    if (const std::optional<TFit> fit = fitText(shown, face, top, bottom, middleY))
        return *fit;
    throw TAppError(QStringLiteral("%1「%2」は長すぎて、データ印の円に読める大きさ (%3 ポイント以上) では収まりません")
                        .arg(row, quoted(text))
                        .arg(kDataStampMinPoints));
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

QString DataStampFace(const QStringList &fonts, const QStringList &japaneseFamilies, const QString &fallback)
{
    for (const QString &preferred : {QStringLiteral("IPAMincho"), QStringLiteral("IPA明朝")}) {
        if (fonts.contains(preferred))
            return preferred;
    }
    for (const QString &family : japaneseFamilies) {
        // Qt names a family several foundries make "C059 [urw]"; the list
        // holds the system's own names, without the foundry.
        const qsizetype foundry = family.indexOf(QStringLiteral(" ["));
        const QString name = foundry < 0 ? family : family.left(foundry);
        if (fonts.contains(name))
            return name;
    }
    return fallback;
}

QColor ShuiroColour()
{
    return QColor(*ParseStampColour(QStringLiteral("朱色")));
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
    // Measured as drawn: a text row that starts with "$" is a date pattern too.
    const auto shown = [&formatDate](const QString &text) {
        return text.startsWith(u'$') ? formatDate(QStringView(text).sliced(1)) : text;
    };
    if (!top.trimmed().isEmpty())
        stamp.Entries.push_back(centredEntry(
            top, face, fitRow(QStringLiteral("上の文字"), top, shown(top), face, ringTop, aboveRule, topMiddle),
            topMiddle));
    const QString dateText = shown(kDataStampDatePattern);
    stamp.Entries.push_back(centredEntry(
        kDataStampDatePattern, face,
        fitRow(QStringLiteral("日付"), dateText, dateText, face, middleTop, middleBottom, kCentre), kCentre));
    if (!bottom.trimmed().isEmpty())
        stamp.Entries.push_back(centredEntry(bottom, face,
                                             fitRow(QStringLiteral("下の文字"), bottom, shown(bottom), face, belowRule,
                                                    2 * kCentre - ringTop, bottomMiddle),
                                             bottomMiddle));
    return stamp;
}
