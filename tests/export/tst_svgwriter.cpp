// The SVG writer: what a painter draws, written as paths and read back by
// Qt SVG's renderer, against the same painting in pixels.

#include "export/svgwriter.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <QTest>
#include <QXmlStreamReader>

#include <functional>
#include <stdexcept>

namespace {

using TPaint = std::function<void(QPainter &)>;

constexpr int kSide = 256;

QImage rasterOf(const TPaint &paint)
{
    QImage image(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    paint(painter);
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

// 20 by 20 mm for a view box of 256 units each way. The millimetres do not matter to the
// comparison: the reader fills the whole 256-pixel picture with the view box, one pixel a unit.
QByteArray svgOf(const TPaint &paint)
{
    return PaintSvg({20, 20, QSize(kSide, kSide), QStringLiteral("test")}, paint);
}

QImage renderedSvg(const QByteArray &svg)
{
    QSvgRenderer renderer(svg);
    QImage image(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // A null picture tells the caller that the reader refused the file, which an empty canvas
    // would hide.
    if (!renderer.isValid())
        return QImage();
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

// The mean difference over every channel, and the share of pixels far off.
std::pair<double, double> difference(const QImage &a, const QImage &b)
{
    double sum = 0;
    int far = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            // A pixel counts by its worst channel: red off by 192 and blue by 200 give 200, not
            // their sum and not an average. So a wrong colour weighs as much as missing ink.
            const int d = std::max({std::abs(qAlpha(p) - qAlpha(q)), std::abs(qRed(p) - qRed(q)),
                                    std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
            sum += d;
            far += d > 96;
        }
    }
    const double n = double(a.width()) * a.height();
    return {sum / n, far / n};
}

// Both squares run the same way round, so a point in the inner one is enclosed twice: even, hence
// empty, by the odd-even rule, and not zero, hence filled, by the winding rule. Its 76 * 76 = 5776
// pixels are 9 % of the picture, far beyond the 0.5 % allowed, so a lost fill rule shows.
QPainterPath twoSquares(Qt::FillRule rule)
{
    QPainterPath path;
    path.addRect(40, 40, 176, 176);
    path.addRect(90, 90, 76, 76);
    path.setFillRule(rule);
    return path;
}

} // namespace

// Needed for a TPaint to be a column of a test table; it has to stand outside the unnamed
// namespace. The rows wrap their lambdas in TPaint(...), since a bare one would go in under its
// own type and not match the column.
Q_DECLARE_METATYPE(TPaint)

class TestSvgWriter final : public QObject
{
    Q_OBJECT

private slots:
    void drawsAsThePainter_data();
    void drawsAsThePainter();
    void standaloneSvg11();
    void refusesWhatItCannotWrite_data();
    void refusesWhatItCannotWrite();
};

// Each shape, read back, covers the pixels the painter covers: fill rules,
// strokes under a transform (their width scales) and cosmetic ones (it does
// not), closed outlines, opacity, and text, which reaches the file only as
// outlines.
void TestSvgWriter::drawsAsThePainter_data()
{
    QTest::addColumn<TPaint>("paint");
    QTest::newRow("odd-even: a hole") << TPaint(
        [](QPainter &p) { p.fillPath(twoSquares(Qt::OddEvenFill), QColor(0xc0, 0, 0)); });
    QTest::newRow("winding: no hole") << TPaint(
        [](QPainter &p) { p.fillPath(twoSquares(Qt::WindingFill), QColor(0xc0, 0, 0)); });
    QTest::newRow("ring stroked under a scale") << TPaint([](QPainter &p) {
        // The pen of 6 comes out 12 pixels wide across and 9 down, so a ring written with one
        // width all round cannot pass.
        p.scale(2, 1.5);
        p.setPen(QPen(Qt::blue, 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(10, 10, 100, 140));
    });
    QTest::newRow("cosmetic pen under a scale") << TPaint([](QPainter &p) {
        // The end points are scaled, to (30, 60) and (210, 180), while the line stays 4 pixels
        // wide, not 12.
        p.scale(3, 3);
        QPen pen(Qt::darkGreen, 4);
        pen.setCosmetic(true);
        p.setPen(pen);
        p.drawLine(QPointF(10, 20), QPointF(70, 60));
    });
    QTest::newRow("open polyline, square caps, mitred") << TPaint([](QPainter &p) {
        p.setPen(QPen(Qt::black, 12, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        const QPointF points[] = {{30, 200}, {128, 40}, {226, 200}};
        p.drawPolyline(points, 3);
    });
    QTest::newRow("see-through, turned") << TPaint([](QPainter &p) {
        // Moved first and turned second, so that the rectangle turns about its own centre at (128,
        // 128). The two opacities multiply: 160 * 0.5 leaves an alpha of 80.
        p.translate(128, 128);
        p.rotate(30);
        p.setOpacity(0.5);
        p.fillRect(QRectF(-70, -50, 140, 100), QColor(0, 0, 200, 160));
    });
    QTest::newRow("filled and stroked") << TPaint([](QPainter &p) {
        p.setPen(QPen(QColor(0xc0, 0, 0), 8));
        p.setBrush(QColor(255, 200, 0));
        p.drawRoundedRect(QRectF(30, 60, 196, 136), 30, 30);
    });
    QTest::newRow("text") << TPaint([](QPainter &p) {
        QFont font(QStringLiteral("IPAGothic"));
        // In pixels, not points: points would depend on the resolution of the device, which need
        // not be the same for the file and the picture.
        font.setPixelSize(90);
        p.setFont(font);
        p.setPen(QColor(0xc0, 0, 0));
        p.drawText(QPointF(20, 170), QStringLiteral("印A"));
    });
}

void TestSvgWriter::drawsAsThePainter()
{
    QFETCH(TPaint, paint);
    const QByteArray svg = svgOf(paint);
    QVERIFY(svg.contains("<path"));
    QVERIFY(!svg.contains("<text") && !svg.contains("<image"));
    const QImage read = renderedSvg(svg);
    QVERIFY2(!read.isNull(), svg.constData());
    const QImage painted = rasterOf(paint);
    const auto [mean, farOff] = difference(read, painted);
    QVERIFY2(mean < 2 && farOff < 0.005,
             qPrintable(QStringLiteral("%1 %2\n").arg(mean).arg(farOff) + QString::fromUtf8(svg)));
}

// A file of its own: well-formed XML in the SVG namespace, version 1.1, its
// size in exact millimetres, the title as written, and paths only.
void TestSvgWriter::standaloneSvg11()
{
    // Chosen to show rounding and padding to four decimals (12.34567 becomes 12.3457, 8.5 becomes
    // 8.5000), a view box that is not square, and a title that is XML only once & and < are
    // escaped.
    const TSvgPage page{12.34567, 8.5, QSize(256, 170), QStringLiteral("印 & <影>")};
    const QByteArray svg = PaintSvg(page, [](QPainter &p) { p.fillRect(QRectF(10, 10, 50, 50), Qt::red); });
    QVERIFY(svg.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\""));
    QXmlStreamReader xml(svg);
    QStringList elements;
    QString title;
    // The loop ends at the end of the document and at an error alike, so hasError() is asked after
    // it. readElementText() moves on past the title's text to its end tag.
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        elements << xml.name().toString();
        QCOMPARE(xml.namespaceUri(), QStringLiteral("http://www.w3.org/2000/svg"));
        if (xml.name() == u"svg") {
            const QXmlStreamAttributes attributes = xml.attributes();
            QCOMPARE(attributes.value(QStringLiteral("version")).toString(), QStringLiteral("1.1"));
            QCOMPARE(attributes.value(QStringLiteral("width")).toString(), QStringLiteral("12.3457mm"));
            QCOMPARE(attributes.value(QStringLiteral("height")).toString(), QStringLiteral("8.5000mm"));
            QCOMPARE(attributes.value(QStringLiteral("viewBox")).toString(), QStringLiteral("0 0 256 170"));
        } else if (xml.name() == u"title") {
            title = xml.readElementText();
        }
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(elements, (QStringList{QStringLiteral("svg"), QStringLiteral("title"), QStringLiteral("path")}));
    QCOMPARE(title, page.Title);
}

// What it cannot write fails the file instead of leaving it out.
void TestSvgWriter::refusesWhatItCannotWrite_data()
{
    QTest::addColumn<TPaint>("paint");
    QTest::newRow("an image") << TPaint([](QPainter &p) {
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::red);
        p.drawImage(QPointF(10, 10), image);
    });
    QTest::newRow("a gradient") << TPaint(
        [](QPainter &p) { p.fillRect(QRectF(0, 0, 100, 100), QLinearGradient(0, 0, 100, 100)); });
    QTest::newRow("a dashed pen") << TPaint([](QPainter &p) {
        p.setPen(QPen(Qt::black, 2, Qt::DashLine));
        p.drawLine(0, 0, 100, 100);
    });
}

void TestSvgWriter::refusesWhatItCannotWrite()
{
    QFETCH(TPaint, paint);
    // The exception has to come out of PaintSvg, so that no caller is handed bytes with a part
    // missing.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, svgOf(paint));
}

QTEST_MAIN(TestSvgWriter)
#include "tst_svgwriter.moc"
