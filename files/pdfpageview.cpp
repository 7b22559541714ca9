#include "pdfpageview.h"

#include "pdfpagerenderer.h"
#include "pdf/placement.h"
#include "pdf/placementeditor.h"
#include "widgets/errordisplay.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include <algorithm>

namespace {

constexpr double kStepMm = 0.5;
constexpr double kBigStepMm = 5;

} // namespace

TPdfPageView::TPdfPageView(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    // Brings move events with no button held, which the see-through stamp under the mouse needs.
    setMouseTracking(true);
}

TPdfPageView::~TPdfPageView() = default;

void TPdfPageView::SetStamp(double sideMm, std::function<QImage(const QSize &)> render)
{
    m_sideMm = sideMm;
    m_renderStamp = std::move(render);
    // stampImage compares sizes alone, so without this a new stamp of the same size would still
    // show the old picture.
    m_stampImage = QImage();
    update();
}

void TPdfPageView::SetDocument(IPdfPageRenderer *pages, std::vector<QSizeF> pageSizesMm)
{
    m_pages = pages;
    m_pagesMm = pages ? std::move(pageSizesMm) : std::vector<QSizeF>();
    m_page = 0;
    m_pageImage = QImage();
    m_pageImagePage = -1;
    m_dragging = false;
    update();
}

// Changes the page number alone; the page picture and the widget's height follow at the next
// FitToWidth.
void TPdfPageView::SetPage(int page)
{
    m_page = page;
    update();
}

void TPdfPageView::SetPlacements(std::vector<TStampPlacement> placements, int selected)
{
    m_placements = std::move(placements);
    m_selected = selected;
    update();
}

void TPdfPageView::FitToWidth(int width)
{
    if (!m_pages || width <= 0) {
        resize(std::max(width, 1), 1);
        return;
    }
    // The renderer draws the page into the shape it is given: the shape of
    // the page the stamps are placed on.
    const QSizeF page = pageSizeMm();
    const int height = page.width() > 0 ? qRound(width * page.height() / page.width()) : width;
    resize(width, std::max(height, 1));
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (m_pageImage.size() != pixels || m_pageImagePage != m_page) {
        m_pageImage = m_pages->Render(m_page, pixels);
        m_pageImage.setDevicePixelRatio(ratio);
        m_pageImagePage = m_page;
    }
    update();
}

QSizeF TPdfPageView::pageSizeMm() const
{
    return m_page >= 0 && size_t(m_page) < m_pagesMm.size() ? m_pagesMm[size_t(m_page)] : QSizeF();
}

// An 840-pixel view of a 210 mm page gives 4. Without a page size it gives 1, so mmAt does not
// divide by zero.
double TPdfPageView::pixelsPerMm() const
{
    const QSizeF size = pageSizeMm();
    return size.width() > 0 ? width() / size.width() : 1;
}

QRectF TPdfPageView::StampRect(const TStampPlacement &placement) const
{
    const double scale = pixelsPerMm();
    const QSizeF page = placement.Page >= 1 && size_t(placement.Page) <= m_pagesMm.size()
                            ? m_pagesMm[size_t(placement.Page - 1)]
                            : QSizeF();
    const QPointF topLeft = TopLeftOnPage(placement, page, m_sideMm);
    return QRectF(topLeft.x() * scale, topLeft.y() * scale, m_sideMm * scale, m_sideMm * scale);
}

QPointF TPdfPageView::mmAt(const QPointF &pixel) const
{
    return pixel / pixelsPerMm();
}

int TPdfPageView::stampAt(const QPointF &pixel) const
{
    // The last placed lies on top.
    for (int index = int(m_placements.size()) - 1; index >= 0; --index) {
        const TStampPlacement &placement = m_placements[size_t(index)];
        // Placements count pages from 1, the view from 0.
        if (placement.Page - 1 == m_page && StampRect(placement).contains(pixel))
            return index;
    }
    return -1;
}

QImage TPdfPageView::stampImage(const QSize &pixels)
{
    if (pixels.isEmpty() || !m_renderStamp)
        return QImage();
    // One picture serves all stamps on the page, as they share one size; it is drawn again when
    // the zoom or screen density changes that size.
    if (m_stampImage.size() != pixels)
        m_stampImage = m_renderStamp(pixels);
    return m_stampImage;
}

// Ink is applied while painting, so the cached stamp picture stays valid.
void TPdfPageView::SetInk(const TInk &ink)
{
    m_ink = ink;
    update();
}

void TPdfPageView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The stamp is drawn by the caller's function, which may throw.
    Guarded([&] { paintPage(painter); });
    // The keys act on the page only while it has the focus, so the frame
    // shows whenever it has, however it came: styles that draw it only
    // after a Tab are told so.
    if (hasFocus()) {
        painter.end(); // on a painter in none of the page's states
        QPainter frame(this);
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.state |= QStyle::State_KeyboardFocusChange | QStyle::State_HasFocus;
        option.backgroundColor = palette().color(QPalette::Base);
        option.rect = rect();
        // Only a band along the edge: some styles tint the whole rectangle
        // they frame, which would tint the page under it.
        constexpr int kBand = 3;
        frame.setClipRegion(QRegion(rect()) - QRegion(rect().adjusted(kBand, kBand, -kBand, -kBand)));
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &frame, this);
        // Some styles' frame is a faint tint that a page's own edge hides;
        // the selection colour along the edge says it on any page.
        frame.setPen(QPen(palette().color(QPalette::Highlight), 2));
        frame.setBrush(Qt::NoBrush);
        frame.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
}

void TPdfPageView::paintPage(QPainter &painter)
{
    painter.fillRect(rect(), Qt::white);
    if (!m_pages)
        return;
    painter.drawImage(rect(), m_pageImage);
    const qreal ratio = devicePixelRatioF();
    const double side = m_sideMm * pixelsPerMm();
    const QImage stamp = stampImage((QSizeF(side, side) * ratio).toSize());
    for (size_t index = 0; index < m_placements.size(); ++index) {
        const TStampPlacement &placement = m_placements[index];
        if (placement.Page - 1 != m_page)
            continue;
        const QRectF rect = StampRect(placement);
        painter.save();
        painter.setOpacity(std::clamp(m_ink.Opacity, 0.0, 1.0));
        if (m_ink.Blend == TBlend::Multiply)
            painter.setCompositionMode(QPainter::CompositionMode_Multiply);
        // Turned left about its centre; Qt's angles turn right on screen.
        painter.translate(rect.center());
        painter.rotate(-m_ink.AngleDeg);
        painter.translate(-rect.center());
        painter.drawImage(rect, stamp);
        painter.restore();
        if (int(index) == m_selected) {
            painter.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DashLine));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(rect.adjusted(-1, -1, 0, 0));
        }
    }
    if (m_hover && !m_dragging && stampAt(*m_hover) < 0) {
        // Where a click would put it, at its true size, kept on the page
        // the same way.
        painter.setOpacity(0.45);
        painter.drawImage(StampRect(CentredOnPage(m_page + 1, mmAt(*m_hover), pageSizeMm(), m_sideMm)), stamp);
        painter.setOpacity(1);
    }
}

void TPdfPageView::mousePressEvent(QMouseEvent *event)
{
    if (!m_pages || event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    const int hit = stampAt(event->position());
    if (hit >= 0) {
        const TStampPlacement &placement = m_placements[size_t(hit)];
        m_dragGrab = mmAt(event->position()) - TopLeftOnPage(placement, pageSizeMm(), m_sideMm);
        // Set first: whoever hears the press sees a drag begun.
        m_dragging = true;
        emit StampPressed(hit);
    } else {
        emit PlaceRequested(mmAt(event->position()));
    }
}

void TPdfPageView::mouseMoveEvent(QMouseEvent *event)
{
    m_hover = event->position();
    // The corner is sent as worked out, even when it lies off the page.
    if (m_dragging)
        emit DragMoved(mmAt(event->position()) - m_dragGrab);
    update();
}

void TPdfPageView::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_dragging) {
        // Cleared before the signal, so whoever hears DragEnded finds IsDragging already false.
        m_dragging = false;
        emit DragEnded();
    }
    update();
    QWidget::mouseReleaseEvent(event);
}

void TPdfPageView::leaveEvent(QEvent *event)
{
    // Without this the see-through stamp would stay at the last mouse position.
    m_hover.reset();
    update();
    QWidget::leaveEvent(event);
}

void TPdfPageView::keyPressEvent(QKeyEvent *event)
{
    if (!m_pages) {
        QWidget::keyPressEvent(event);
        return;
    }
    const double step = event->modifiers() & Qt::ShiftModifier ? kBigStepMm : kStepMm;
    switch (event->key()) {
    case Qt::Key_Left:
        emit MoveRequested(-step, 0);
        break;
    case Qt::Key_Right:
        emit MoveRequested(step, 0);
        break;
    case Qt::Key_Up:
        emit MoveRequested(0, -step);
        break;
    case Qt::Key_Down:
        emit MoveRequested(0, step);
        break;
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        emit RemoveRequested();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Insert: {
        const QSizeF page = pageSizeMm();
        emit PlaceRequested(QPointF(page.width() / 2, page.height() / 2));
        break;
    }
    case Qt::Key_Space:
        emit SelectNextRequested();
        break;
    default:
        QWidget::keyPressEvent(event);
        break;
    }
}
