#include "drawstamp.h"

#include "platform/canvas.h"
#include "platform/intorzero.h"

namespace {

void drawRule(TCanvas &canvas, const TRule &rule)
{
    // A negative width keeps whatever width the pen already has.
    if (rule.Width >= 0)
        canvas.Pen.Width = rule.Width;
    canvas.MoveTo(rule.X, rule.Y);
    // The end is X + Len in 32-bit two's complement, wrapping on overflow; the
    // sum is taken unsigned so the wrap is defined.
    const auto endX = static_cast<std::int32_t>(static_cast<std::uint32_t>(rule.X) + static_cast<std::uint32_t>(rule.Len));
    canvas.LineTo(endX, rule.Y);
}

} // namespace

QStringList RenderStamp(TCanvas &canvas, const TStampInput &input)
{
    QStringList drawn;
    const QImage &image = canvas.Image();
    const QRect r(0, 0, image.width(), image.height());
    const int right = r.x() + r.width();
    const int bottom = r.y() + r.height();

    // White on the window's picture, nothing on a transparent canvas; every
    // later step is the same on both.
    canvas.Pen.Color = canvas.BackgroundColor();
    canvas.Pen.Width = 0;
    canvas.Brush.Color = canvas.BackgroundColor();
    canvas.Brush.Style = TCanvas::TBrushStyle::Solid;
    canvas.FillRect(r.x(), r.y(), right + 1, bottom + 1);

    canvas.Pen.Color = input.Colour;
    canvas.Pen.Width = 8;
    canvas.Ellipse(r.x() + 5, r.y() + 5, right - 5, bottom - 5);

    canvas.Font.Color = input.Colour;

    if (input.Entries) {
        for (const TextEntry &entry : *input.Entries) {
            QString text = entry[TextEntry::Text];
            if (text.startsWith(u'$') && input.FormatDate)
                text = input.FormatDate(QStringView(text).mid(1));
            const std::int32_t x = IntOrZero(entry[TextEntry::X]);
            const std::int32_t y = IntOrZero(entry[TextEntry::Y]);
            const std::int32_t size = IntOrZero(entry[TextEntry::Size]);
            canvas.Brush.Style = TCanvas::TBrushStyle::Clear;
            const QString &name = entry[TextEntry::FontName];
            if (!name.isEmpty()) {
                canvas.Font.Name = name.compare(u"Default", Qt::CaseInsensitive) == 0
                                       ? QStringLiteral("Segoe UI") : name;
            }
            canvas.Font.Size = size;
            canvas.TextOut(x, y, text);
            drawn << text;
        }
    }

    drawRule(canvas, input.Rule1);
    drawRule(canvas, input.Rule2);
    return drawn;
}
