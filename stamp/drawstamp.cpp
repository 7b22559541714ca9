/*
 * Draws a stamp in two stages. RenderStamp turns the input and the canvas's current font and
 * resolution into a scene, then PaintScene passes its steps in order to a painter that draws them.
 * Pen, brush and font settings stay on the canvas between steps, so each handler sets those it
 * depends on.
 */
#include "drawstamp.h"

#include "drawing/canvas.h"

namespace {

// std::visit needs a handler for every step type, so adding one to the scene without an overload
// here fails to compile.
struct TRasterPainter
{
    TCanvas &canvas;

    void operator()(const TSceneClear &step) const
    {
        // White on the window's picture, nothing on a transparent canvas;
        // every later step is the same on both.
        canvas.Pen.Color = canvas.BackgroundColor();
        canvas.Pen.Width = 0;
        canvas.Brush.Color = canvas.BackgroundColor();
        canvas.Brush.Style = TCanvas::TBrushStyle::Solid;
        canvas.FillRect(step.Left, step.Top, step.Right, step.Bottom);
    }
    void operator()(const TSceneCircle &step) const
    {
        canvas.Pen.Color = step.Colour;
        canvas.Pen.Width = step.PenWidth;
        canvas.Brush.Color = canvas.BackgroundColor();
        canvas.Brush.Style = TCanvas::TBrushStyle::Solid;
        canvas.Ellipse(step.X1, step.Y1, step.X2, step.Y2);
    }
    void operator()(const TSceneText &step) const
    {
        canvas.Font.Color = step.Colour;
        // Without this, text after a circle would inherit its Solid brush.
        canvas.Brush.Style = TCanvas::TBrushStyle::Clear;
        canvas.Font.Name = step.FontName;
        canvas.Font.Size = step.Size;
        canvas.TextOut(step.X, step.Y, step.Text);
    }
    void operator()(const TSceneRule &step) const
    {
        canvas.Pen.Color = step.Colour;
        canvas.Pen.Width = step.PenWidth;
        canvas.MoveTo(step.X, step.Y);
        canvas.LineTo(step.EndX, step.Y);
    }
};

} // namespace

void PaintScene(TCanvas &canvas, const TStampScene &scene)
{
    const TRasterPainter painter{canvas};
    for (const TSceneStep &step : scene.Steps)
        std::visit(painter, step);
}

QStringList RenderStamp(TCanvas &canvas, const TStampInput &input)
{
    // The scene is built before painting because text steps overwrite canvas.Font.Name, which is
    // read here.
    const TStampScene scene = BuildStampScene(input, canvas.Font.Name, canvas.PixelsPerInch(),
                                              canvas.DefaultPixelHeight());
    PaintScene(canvas, scene);
    return scene.Texts();
}
