#include "vectorstamp.h"

#include "drawing/canvas.h"
#include "drawing/textruns.h"
#include "stamp/drawstamp.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

// A rule's vector shape is cut to this far around the square, and its pen to
// this half-width: beyond them nothing changes inside the square unless the
// pen alone is wider than the whole limit, which no stamp has.
constexpr double kReach = 8192;
constexpr double kMaxRadius = 4096;

struct TVectorPainter
{
    QPainter &painter;
    const TStampScene &scene;
    bool transparent;

    void operator()(const TSceneClear &) const
    {
        if (!transparent)
            painter.fillRect(QRectF(0, 0, TStampScene::Side, TStampScene::Side), Qt::white);
    }
    void operator()(const TSceneCircle &step) const
    {
        const double width = step.PenWidth > 1 ? step.PenWidth : 1;
        // A thin pen draws inside the box like the raster's one-pixel outline.
        const double inset = step.PenWidth > 1 ? 0 : 0.5;
        const QRectF box(step.X1 + inset, step.Y1 + inset, double(step.X2) - step.X1 - 2 * inset,
                         double(step.Y2) - step.Y1 - 2 * inset);
        painter.setPen(QPen(step.Colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(transparent ? QBrush() : QBrush(Qt::white));
        painter.drawEllipse(box);
    }
    void operator()(const TSceneText &step) const
    {
        TCanvas::TFont font;
        font.Name = step.FontName;
        font.Size = step.Size;
        const QFont resolved = TCanvas::ResolveFont(font, scene.PixelsPerInch, scene.DefaultFontPixelHeight);
        const std::optional<TTextRun> run =
            LayOutText(resolved, step.X, step.Y, step.Text, QSize(TStampScene::Side, TStampScene::Side));
        if (!run)
            return;
        FillTextOutline(painter, *run, step.Colour);
    }
    void operator()(const TSceneRule &step) const
    {
        const double x0 = step.X, x1 = step.EndX, y = step.Y;
        if (step.PenWidth <= 1) {
            // The pixels from X up to, not including, EndX, one row high.
            if (x0 == x1 || y < -kReach || y > kReach)
                return;
            const double left = x1 > x0 ? x0 : x1 + 1;
            const double right = x1 > x0 ? x1 : x0 + 1;
            const double from = std::max(left, -kReach);
            const double to = std::min(right, kReach);
            if (from < to)
                painter.fillRect(QRectF(from, y, to - from, 1), step.Colour);
            return;
        }
        // A disc swept along the segment: a capsule, whose ends are round.
        const double radius = std::min(step.PenWidth / 2.0, kMaxRadius);
        if (y + radius < -kReach || y - radius > kReach)
            return;
        const double left = std::min(x0, x1), right = std::max(x0, x1);
        if (left >= -kReach && right <= kReach) {
            QPainterPath capsule;
            capsule.addRoundedRect(QRectF(left - radius, y - radius, right - left + 2 * radius, 2 * radius), radius,
                                   radius);
            painter.fillPath(capsule, step.Colour);
            return;
        }
        // An end beyond the reach is cut there; its cap lies beyond it too.
        const double from = std::max(left, -kReach), to = std::min(right, kReach);
        if (from < to)
            painter.fillRect(QRectF(from, y - radius, to - from, 2 * radius), step.Colour);
        QPainterPath caps;
        for (const double end : {left, right}) {
            if (end >= -kReach && end <= kReach)
                caps.addEllipse(QPointF(end, y), radius, radius);
        }
        if (!caps.isEmpty())
            painter.fillPath(caps, step.Colour);
    }
};

} // namespace

void PaintSceneVector(QPainter &painter, const TStampScene &scene, bool transparent)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    const TVectorPainter vector{painter, scene, transparent};
    for (const TSceneStep &step : scene.Steps)
        std::visit(vector, step);
    painter.restore();
}

QImage RenderSceneImage(const TStampScene &scene, int pixels, bool transparent)
{
    const int side = TStampScene::Side;
    if (pixels == side) {
        QImage image(side, side, transparent ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
        image.fill(transparent ? Qt::transparent : Qt::white);
        TCanvas canvas(image, scene.PixelsPerInch, scene.DefaultFontPixelHeight,
                       transparent ? TCanvas::TBackground::Transparent : TCanvas::TBackground::White);
        PaintScene(canvas, scene);
        return image;
    }
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(transparent ? Qt::transparent : Qt::white);
    QPainter painter(&image);
    painter.scale(double(pixels) / side, double(pixels) / side);
    PaintSceneVector(painter, scene, transparent);
    painter.end();
    return image;
}
