/*
 * Turns the stamp's input into a flat list of drawing steps that depend on no earlier step.
 * BuildStampScene goes through background, circle, texts and rules in drawing order and carries
 * two values along, the current face and the current pen width, writing the resolved value into
 * the steps. Texts and FontNameAfter read the finished list back.
 */
#include "scene.h"

#include "formats/intorzero.h"

#include <QStringView>

QStringList TStampScene::Texts() const
{
    QStringList texts;
    for (const TSceneStep &step : Steps) {
        if (const auto *text = std::get_if<TSceneText>(&step))
            texts << text->Text;
    }
    return texts;
}

QString TStampScene::FontNameAfter() const
{
    // Searched from the end, since the last text step holds the face after inheritance; without a
    // text step the result is empty.
    for (auto it = Steps.crbegin(); it != Steps.crend(); ++it) {
        if (const auto *text = std::get_if<TSceneText>(&*it))
            return text->FontName;
    }
    return QString();
}

namespace {

// penWidth is shared by both calls: from the circle's 8, rule widths 3 and -1 give 3 and 3, while
// -1 and -1 give 8 and 8.
TSceneRule ruleStep(const TRule &rule, std::int32_t &penWidth, const QColor &colour)
{
    // A negative width keeps whatever width the pen already has.
    if (rule.Width >= 0)
        penWidth = rule.Width;
    // The end is X + Len in 32-bit two's complement, wrapping on overflow; the
    // sum is taken unsigned so the wrap is defined.
    const auto endX = static_cast<std::int32_t>(static_cast<std::uint32_t>(rule.X) + static_cast<std::uint32_t>(rule.Len));
    return TSceneRule{rule.X, rule.Y, endX, penWidth, colour};
}

} // namespace

TStampScene BuildStampScene(const TStampInput &input, const QString &fontName, int pixelsPerInch,
                            int defaultFontPixelHeight)
{
    TStampScene scene;
    scene.PixelsPerInch = pixelsPerInch;
    scene.DefaultFontPixelHeight = defaultFontPixelHeight;
    const int side = TStampScene::Side;
    scene.Steps.reserve(4 + (input.Entries ? input.Entries->size() : 0));

    scene.Steps.emplace_back(TSceneClear{0, 0, side + 1, side + 1});
    std::int32_t penWidth = 8;
    scene.Steps.emplace_back(TSceneCircle{5, 5, side - 5, side - 5, penWidth, input.Colour});

    QString face = fontName;
    if (input.Entries) {
        for (const TextEntry &entry : *input.Entries) {
            QString text = entry[TextEntry::Text];
            // Without a FormatDate the text keeps its "$" and is drawn as it stands.
            if (text.startsWith(u'$') && input.FormatDate)
                text = input.FormatDate(QStringView(text).mid(1));
            const QString &name = entry[TextEntry::FontName];
            // face outlives the loop turn: the names "A", "", "default" give A, A, Segoe UI.
            if (!name.isEmpty())
                face = name.compare(u"Default", Qt::CaseInsensitive) == 0 ? QStringLiteral("Segoe UI") : name;
            scene.Steps.emplace_back(TSceneText{IntOrZero(entry[TextEntry::X]), IntOrZero(entry[TextEntry::Y]),
                                                std::move(text), face, IntOrZero(entry[TextEntry::Size]),
                                                input.Colour});
        }
    }

    scene.Steps.emplace_back(ruleStep(input.Rule1, penWidth, input.Colour));
    scene.Steps.emplace_back(ruleStep(input.Rule2, penWidth, input.Colour));
    return scene;
}
