#include "svgwriter.h"

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <limits>
#include <stdexcept>

// Qt SVG's generator would write this file, but Qt SVG is not built for
// every system the program ships on (not for the Windows build); a painter
// that only ever draws solid paths needs just this much of it. Being ours,
// the file also states its size in exact millimetres, where the generator
// gives whole device pixels.

namespace {

constexpr double kMmPerInch = 25.4;

// Numbers as SVG reads them, whatever the user's locale (QString::number is
// always the C locale's), without trailing zeros. Three decimals of the view
// box's units are far finer than any printer: 0.00006 mm on a 15 mm stamp.
QString svgNumber(double value, int decimals = 3)
{
    QString text = QString::number(value, 'f', decimals);
    if (text.contains(u'.')) {
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(u'.'))
            text.chop(1);
    }
    if (text == u"-0")
        text = QStringLiteral("0");
    return text;
}

QString svgPoint(const QPointF &point)
{
    return svgNumber(point.x()) + u' ' + svgNumber(point.y());
}

// The path's elements as SVG path data. Qt closes a subpath by a line back
// to its start; the file says so with Z too, so a stroke joins there instead
// of ending in two caps.
QString pathData(const QPainterPath &path)
{
    QString data;
    QPointF start;
    QPointF last;
    int inSubpath = 0;
    const auto closeIfReturned = [&] {
        if (inSubpath > 1 && last == start)
            data += u'Z';
    };
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element element = path.elementAt(i);
        switch (element.type) {
        case QPainterPath::MoveToElement:
            closeIfReturned();
            start = last = element;
            inSubpath = 1;
            data += u'M' + svgPoint(element);
            break;
        case QPainterPath::LineToElement:
            last = element;
            ++inSubpath;
            data += u'L' + svgPoint(element);
            break;
        case QPainterPath::CurveToElement: {
            if (i + 2 >= path.elementCount())
                return data; // a curve without its end points: nothing Qt makes
            const QPointF end = path.elementAt(i + 2);
            data += u'C' + svgPoint(element) + u' ' + svgPoint(path.elementAt(i + 1)) + u' ' + svgPoint(end);
            last = end;
            ++inSubpath;
            i += 2;
            break;
        }
        case QPainterPath::CurveToDataElement:
            break; // read with its curve
        }
    }
    closeIfReturned();
    return data;
}

QString colourAttributes(const char *name, const QColor &colour, double opacity)
{
    QString text = QLatin1String(name) + QStringLiteral("=\"") + colour.name(QColor::HexRgb) + u'"';
    const double alpha = colour.alphaF() * opacity;
    if (alpha < 1)
        text += u' ' + QLatin1String(name) + QStringLiteral("-opacity=\"") + svgNumber(alpha, 4) + u'"';
    return text;
}

QString capName(Qt::PenCapStyle cap)
{
    switch (cap) {
    case Qt::RoundCap:
        return QStringLiteral("round");
    case Qt::SquareCap:
        return QStringLiteral("square");
    default:
        return QStringLiteral("butt");
    }
}

QString joinName(Qt::PenJoinStyle join)
{
    switch (join) {
    case Qt::RoundJoin:
        return QStringLiteral("round");
    case Qt::BevelJoin:
        return QStringLiteral("bevel");
    default:
        return QStringLiteral("miter");
    }
}

// Takes every shape a painter draws as paths. It claims every feature, so
// that QPainter never emulates one by drawing pixels; what it cannot write
// it notes, and PaintSvg refuses the file.
class TSvgEngine final : public QPaintEngine
{
public:
    TSvgEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}

    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState &) override {} // read from state when drawing
    Type type() const override { return QPaintEngine::User; }

    void drawPath(const QPainterPath &path) override { writePath(path, true); }
    void drawPolygon(const QPointF *points, int count, PolygonDrawMode mode) override
    {
        if (count < 1)
            return;
        QPainterPath path(points[0]);
        for (int i = 1; i < count; ++i)
            path.lineTo(points[i]);
        if (mode != PolylineMode)
            path.closeSubpath();
        path.setFillRule(mode == OddEvenMode ? Qt::OddEvenFill : Qt::WindingFill);
        writePath(path, mode != PolylineMode);
    }
    void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override { refuse("an image"); }
    void drawImage(const QRectF &, const QImage &, const QRectF &, Qt::ImageConversionFlags) override
    {
        refuse("an image");
    }
    void drawTiledPixmap(const QRectF &, const QPixmap &, const QPointF &) override { refuse("an image"); }

    const QString &Body() const { return m_body; }
    const char *Refused() const { return m_refused; }

private:
    void refuse(const char *what)
    {
        if (!m_refused)
            m_refused = what;
    }

    void writePath(const QPainterPath &local, bool mayFill)
    {
        const QPen pen = state->pen();
        const QBrush brush = state->brush();
        const bool fill = mayFill && brush.style() != Qt::NoBrush;
        const bool stroke = pen.style() != Qt::NoPen;
        if (!fill && !stroke)
            return;
        if (fill && brush.style() != Qt::SolidPattern)
            refuse("a brush that is no solid colour");
        if (stroke && (pen.style() != Qt::SolidLine || pen.brush().style() != Qt::SolidPattern))
            refuse("a pen that is no solid line of one colour");
        if (state->compositionMode() != QPainter::CompositionMode_SourceOver)
            refuse("a composition mode");
        const QTransform transform = state->transform();
        if (transform.type() == QTransform::TxProject)
            refuse("a perspective transform");

        // A fill, and a cosmetic pen, look the same with the path's points
        // moved into the view box; another pen under a transform is drawn
        // under that transform, as its width scales with it.
        const bool keepTransform = stroke && !pen.isCosmetic() && !transform.isIdentity();
        const QString data = pathData(keepTransform ? local : transform.map(local));
        if (data.isEmpty())
            return;
        const double opacity = state->opacity();
        QString element = QStringLiteral("<path ");
        element += fill ? colourAttributes("fill", brush.color(), opacity) : QStringLiteral("fill=\"none\"");
        if (fill)
            element += local.fillRule() == Qt::WindingFill ? QStringLiteral(" fill-rule=\"nonzero\"")
                                                           : QStringLiteral(" fill-rule=\"evenodd\"");
        if (stroke) {
            // A cosmetic pen of width 0 is one device pixel wide: one unit.
            const double width = pen.isCosmetic() && pen.widthF() <= 0 ? 1 : pen.widthF();
            element += u' ' + colourAttributes("stroke", pen.color(), opacity) + QStringLiteral(" stroke-width=\"")
                       + svgNumber(width, 4) + QStringLiteral("\" stroke-linecap=\"") + capName(pen.capStyle())
                       + QStringLiteral("\" stroke-linejoin=\"") + joinName(pen.joinStyle()) + u'"';
            if (pen.joinStyle() == Qt::MiterJoin || pen.joinStyle() == Qt::SvgMiterJoin)
                element += QStringLiteral(" stroke-miterlimit=\"") + svgNumber(std::max(1.0, pen.miterLimit()), 4)
                           + u'"';
        }
        if (keepTransform) {
            element += QStringLiteral(" transform=\"matrix(");
            for (const double value :
                 {transform.m11(), transform.m12(), transform.m21(), transform.m22(), transform.dx(), transform.dy()})
                element += svgNumber(value, 6) + u' ';
            element.chop(1);
            element += QStringLiteral(")\"");
        }
        element += QStringLiteral(" d=\"") + data + QStringLiteral("\"/>\n");
        m_body += element;
    }

    QString m_body;
    const char *m_refused = nullptr;
};

class TSvgDevice final : public QPaintDevice
{
public:
    explicit TSvgDevice(const TSvgPage &page) : m_page(page) {}
    Q_DISABLE_COPY_MOVE(TSvgDevice)

    QPaintEngine *paintEngine() const override { return &m_engine; }
    const TSvgEngine &Engine() const { return m_engine; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        // The view box's units per inch on paper: a font given in points
        // comes out at its real size.
        const auto dpi = [this](double units, double mm) {
            return mm > 0 ? std::max(1, qRound(units * kMmPerInch / mm)) : 96;
        };
        switch (metric) {
        case PdmWidth:
            return m_page.ViewBox.width();
        case PdmHeight:
            return m_page.ViewBox.height();
        case PdmWidthMM:
            return qRound(m_page.WidthMm);
        case PdmHeightMM:
            return qRound(m_page.HeightMm);
        case PdmDpiX:
        case PdmPhysicalDpiX:
            return dpi(m_page.ViewBox.width(), m_page.WidthMm);
        case PdmDpiY:
        case PdmPhysicalDpiY:
            return dpi(m_page.ViewBox.height(), m_page.HeightMm);
        case PdmNumColors:
            return std::numeric_limits<int>::max();
        case PdmDepth:
            return 32;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(QPaintDevice::devicePixelRatioFScale());
        }
        return QPaintDevice::metric(metric);
    }

private:
    TSvgPage m_page;
    mutable TSvgEngine m_engine; // paintEngine() is const in QPaintDevice
};

QString mmLength(double mm)
{
    return QString::number(mm, 'f', 4) + QStringLiteral("mm");
}

} // namespace

QByteArray PaintSvg(const TSvgPage &page, const std::function<void(QPainter &)> &paint)
{
    TSvgDevice device(page);
    {
        QPainter painter(&device);
        if (!painter.isActive())
            throw std::runtime_error("cannot paint the SVG drawing");
        paint(painter);
    }
    if (const char *refused = device.Engine().Refused())
        throw std::runtime_error(std::string("the SVG drawing has ") + refused);
    QString svg = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
                                 "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"")
                  + mmLength(page.WidthMm) + QStringLiteral("\" height=\"") + mmLength(page.HeightMm)
                  + QStringLiteral("\" viewBox=\"0 0 ") + QString::number(page.ViewBox.width()) + u' '
                  + QString::number(page.ViewBox.height()) + QStringLiteral("\">\n");
    if (!page.Title.isEmpty())
        svg += QStringLiteral("<title>") + page.Title.toHtmlEscaped() + QStringLiteral("</title>\n");
    svg += device.Engine().Body();
    svg += QStringLiteral("</svg>\n");
    return svg.toUtf8();
}
