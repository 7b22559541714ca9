// The canvas keeps fonts, shaped texts and the circle's pixels between
// redraws. What it keeps must never show: a canvas that has drawn before
// draws exactly what a new one draws, and the kept circle lands on any
// background exactly as the painter would draw it there.
#include "drawing/canvas.h"

#include <QGuiApplication>
#include <QPainter>
#include <QRandomGenerator>
#include <QTest>

namespace {

// Repeats the same pixels for the same format and seed, so a caller can build two identical
// backgrounds separately. Only 32-bit formats work, because each scan line is written as quint32
// values.
QImage noise(QImage::Format format, quint32 seed)
{
    QImage image(256, 256, format);
    QRandomGenerator random(seed);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        // A premultiplied pixel may not hold a colour channel above its alpha, so those values go
        // through qPremultiply; the other formats get alpha 255.
        for (int x = 0; x < image.width(); ++x)
            line[x] = format == QImage::Format_ARGB32_Premultiplied ? qPremultiply(random.generate()) : random.generate() | 0xff000000u;
    }
    return image;
}

struct TTextState
{
    QString Name;
    int Size;
    QString Text;
    QColor Colour;
};

// The canvas must have been built on this same image, since the result is read from the image and
// not from the canvas.
QImage drawText(TCanvas &canvas, QImage &image, const TTextState &state)
{
    image.fill(Qt::white);
    canvas.Font.Name = state.Name;
    canvas.Font.Size = state.Size;
    canvas.Font.Color = state.Colour;
    canvas.Brush.Style = TCanvas::TBrushStyle::Clear;
    canvas.TextOut(12, 40, state.Text);
    // A deep copy, so later drawing on the image cannot alter a result already returned.
    return image.copy();
}

} // namespace

// Lets the test data columns carry the struct; the macro has to stand at global scope, outside the
// unnamed namespace.
Q_DECLARE_METATYPE(TTextState)

class TestCanvasCache final : public QObject
{
    Q_OBJECT

private slots:
    void ellipseOnAnyBackground_data();
    void ellipseOnAnyBackground();
    void redrawAfterChange_data();
    void redrawAfterChange();
};

void TestCanvasCache::ellipseOnAnyBackground_data()
{
    QTest::addColumn<QImage::Format>("format");
    QTest::addColumn<QColor>("pen");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("filled");
    QTest::addColumn<QColor>("brush");

    QTest::newRow("stamp circle") << QImage::Format_RGB32 << QColor(200, 0, 0) << 8 << true << QColor(Qt::white);
    QTest::newRow("no brush") << QImage::Format_RGB32 << QColor(Qt::black) << 8 << false << QColor(Qt::white);
    QTest::newRow("thin pen") << QImage::Format_RGB32 << QColor(0, 0, 255) << 1 << true << QColor(Qt::yellow);
    // Half of 37 is 18.5, so the ring reaches from 5 - 18.5 = -13.5 to 251 + 18.5 = 269.5 and is
    // clipped on all four sides of the 256-pixel image.
    QTest::newRow("very wide pen") << QImage::Format_RGB32 << QColor(10, 20, 30) << 37 << true << QColor(250, 240, 230);
    QTest::newRow("straight alpha canvas") << QImage::Format_ARGB32 << QColor(0, 128, 0) << 5 << false << QColor(Qt::white);
    // Ring and filling share one colour here, so colour alone cannot tell them apart.
    QTest::newRow("pen as brush") << QImage::Format_RGB32 << QColor(Qt::white) << 3 << true << QColor(Qt::white);
    QTest::newRow("transparent canvas") << QImage::Format_ARGB32_Premultiplied << QColor(Qt::black) << 8 << true
                                        << QColor(Qt::transparent);
    // Half-transparent colours blend with what lies beneath: never kept.
    QTest::newRow("blending brush") << QImage::Format_ARGB32_Premultiplied << QColor(Qt::black) << 8 << true
                                    << QColor(0, 255, 0, 128);
}

void TestCanvasCache::ellipseOnAnyBackground()
{
    QFETCH(QImage::Format, format);
    QFETCH(QColor, pen);
    QFETCH(int, width);
    QFETCH(bool, filled);
    QFETCH(QColor, brush);

    QImage image(256, 256, format);
    TCanvas canvas(image, 96, 16);
    canvas.Pen.Color = pen;
    canvas.Pen.Width = width;
    canvas.Brush.Color = brush;
    canvas.Brush.Style = filled ? TCanvas::TBrushStyle::Solid : TCanvas::TBrushStyle::Clear;
    // The first call strokes, the second learns the pixels, the third replays them.
    for (quint32 seed : {1u, 2u, 3u}) {
        // The assignment swaps the pixel buffer under a canvas that already exists, so the canvas
        // has to draw into the image's current data. A new seed each round would expose background
        // pixels carried over from an earlier one.
        image = noise(format, seed);
        canvas.Ellipse(5, 5, 251, 251);
        QImage expected = noise(format, seed);
        QPainter painter(&expected);
        painter.setRenderHint(QPainter::Antialiasing, false);
        // A default QBrush paints nothing, so the noise must survive inside the ring even though
        // the canvas still holds a brush colour.
        painter.setBrush(filled ? QBrush(brush) : QBrush());
        if (width > 1) {
            painter.setPen(QPen(pen, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.drawEllipse(QRectF(5, 5, 246, 246));
        } else {
            // Pen width 0 is Qt's one-pixel cosmetic pen. The box is inset by half a pixel: 5.5 +
            // 245 = 250.5, the centre of pixel 250, so the outline covers pixels 5 to 250 and
            // leaves 251 out.
            painter.setPen(QPen(pen, 0));
            painter.drawEllipse(QRectF(5.5, 5.5, 245, 245));
        }
        painter.end();
        QCOMPARE(image, expected);
    }
}

void TestCanvasCache::redrawAfterChange_data()
{
    QTest::addColumn<TTextState>("before");
    QTest::addColumn<TTextState>("after");

    // The variants below each change a single field of this one, so a kept result looked up
    // without that field would show up as a difference.
    const TTextState stamp{QStringLiteral("IPAGothic"), 20, QStringLiteral("総務部"), Qt::black};
    TTextState text = stamp;
    text.Text = QStringLiteral("総務課");
    TTextState size = stamp;
    size.Size = 24;
    TTextState name = stamp;
    name.Name = QStringLiteral("IPAMincho");
    TTextState colour = stamp;
    colour.Colour = QColor(200, 0, 0);
    TTextState mixed = stamp;
    mixed.Text = QStringLiteral("abc שלום 12");
    TTextState cell = stamp;
    // Same magnitude as the base size, so only the sign tells the two apart.
    cell.Size = -20;

    QTest::newRow("text") << stamp << text;
    QTest::newRow("size") << stamp << size;
    QTest::newRow("face") << stamp << name;
    QTest::newRow("colour") << stamp << colour;
    QTest::newRow("right-to-left run") << stamp << mixed;
    QTest::newRow("cell height") << stamp << cell;
    QTest::newRow("back again") << text << stamp;
}

void TestCanvasCache::redrawAfterChange()
{
    QFETCH(TTextState, before);
    QFETCH(TTextState, after);

    QImage image(256, 256, QImage::Format_RGB32);
    TCanvas used(image, 96, 16);
    // The returned picture is dropped; this call is only there to give the canvas something to
    // keep.
    drawText(used, image, before);
    const QImage again = drawText(used, image, after);

    QImage fresh(256, 256, QImage::Format_RGB32);
    TCanvas unused(fresh, 96, 16);
    QCOMPARE(again, drawText(unused, fresh, after));
}

// Fonts and text drawing need a GUI application object, which QTEST_GUILESS_MAIN would not create.
QTEST_MAIN(TestCanvasCache)
#include "tst_canvascache.moc"
