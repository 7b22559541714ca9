#pragma once

#include "pdf/stamppdf.h" // TStampPlacement

#include <QImage>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QPainter;
class IPdfPageRenderer;

// One page of a PDF fit to the width it is given, with the stamps placed on
// it drawn at their true size and, under the mouse, the stamp a click would
// place, see-through. It changes nothing itself: clicks, drags and keys
// become requests (the signals) for whoever keeps the placements, which then
// hands the new placements back through SetPlacements.
//
// Keys: Enter or Insert asks for a stamp in the middle of the page, Space
// for the next stamp on the page, arrows move by 0.5 mm (with Shift 5 mm),
// Delete or Backspace removes.
class TPdfPageView final : public QWidget
{
    Q_OBJECT

public:
    explicit TPdfPageView(QWidget *parent = nullptr);
    ~TPdfPageView() override;
    Q_DISABLE_COPY_MOVE(TPdfPageView)

    // The stamp: its side in mm, and how to draw it transparent at a size
    // in pixels.
    void SetStamp(double sideMm, std::function<QImage(const QSize &pixels)> render);
    // The document shown, or none, by what draws its pages; not owned, and
    // kept alive by the caller while it is shown. It shows its first page
    // until SetPage. The renderer only draws the pages: their sizes as
    // shown, in mm, are the stamping's own, and every stamp is laid on them.
    void SetDocument(IPdfPageRenderer *pages, std::vector<QSizeF> pageSizesMm);
    // How the stamps are laid on in the preview, as they will be in the file.
    void SetInk(const TInk &ink);
    void SetPage(int page); // 0-based
    // Takes the width given and the height the page's shape asks for.
    void FitToWidth(int width);
    // The placements of every page (the view draws those of its own page)
    // and the selected one, an index into them or -1.
    void SetPlacements(std::vector<TStampPlacement> placements, int selected);

    QRectF StampRect(const TStampPlacement &placement) const; // in view pixels
    bool IsDragging() const { return m_dragging; }

signals:
    // A stamp wanted centred there (a click on the paper, Enter or Insert).
    void PlaceRequested(const QPointF &centreMm);
    // A press on a placed stamp, which chooses it and may start a drag.
    void StampPressed(int index);
    // The dragged stamp's top-left corner where the mouse now has it.
    void DragMoved(const QPointF &cornerMm);
    void DragEnded();
    void MoveRequested(double dxMm, double dyMm);
    void RemoveRequested();
    void SelectNextRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QSizeF pageSizeMm() const;
    double pixelsPerMm() const;
    QPointF mmAt(const QPointF &pixel) const;
    int stampAt(const QPointF &pixel) const;
    QImage stampImage(const QSize &pixels);
    void paintPage(QPainter &painter);

    IPdfPageRenderer *m_pages = nullptr;
    std::vector<QSizeF> m_pagesMm;
    int m_page = 0;
    double m_sideMm = 0;
    std::function<QImage(const QSize &)> m_renderStamp;
    std::vector<TStampPlacement> m_placements;
    int m_selected = -1;

    std::optional<QPointF> m_hover; // the mouse over the page, in view pixels
    bool m_dragging = false;
    QPointF m_dragGrab;             // mouse to the stamp's corner, in mm
    QImage m_pageImage;
    int m_pageImagePage = -1;       // the page m_pageImage shows
    QImage m_stampImage;
    TInk m_ink;
};
