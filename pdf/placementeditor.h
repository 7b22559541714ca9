#pragma once

#include "pdf/stamppdf.h" // TStampPlacement

#include <QObject>
#include <QPointF>
#include <QSizeF>
#include <QUndoStack>

#include <vector>

// The square's top-left corner in mm from the shown page's top-left, from
// whichever corner the placement is measured.
QPointF TopLeftOnPage(const TStampPlacement &placement, const QSizeF &pageMm, double sideMm);
// The stamp kept whole on its page (pageMm as shown): a stamp the mouse or
// the keys leave partly off the paper is no stamp. A page smaller than the
// stamp keeps it at the top-left. A placement already whole on the page
// comes back as it was; one that had to move is measured from the top-left.
TStampPlacement KeptOnPage(TStampPlacement placement, const QSizeF &pageMm, double sideMm);
// The stamp centred on a point of a page (1-based) and kept on it, as a
// click there places it.
TStampPlacement CentredOnPage(int page, const QPointF &centreMm, const QSizeF &pageMm, double sideMm);

// The stamps placed on a document, page and position in mm, and their
// editing, each edit one undo step on Qt's undo stack. It knows nothing of
// widgets: a view shows Placements() and turns the user's gestures into the
// calls below.
class TPlacementEditor final : public QObject
{
    Q_OBJECT

public:
    // Edits kept for undo; older ones are forgotten.
    static constexpr int UndoDepth = 200;

    explicit TPlacementEditor(QObject *parent = nullptr);
    ~TPlacementEditor() override;
    Q_DISABLE_COPY_MOVE(TPlacementEditor)

    // A new document: its pages as shown, in mm, and the stamp's side. The
    // placements and their history are forgotten.
    void Reset(std::vector<QSizeF> pageSizesMm, double sideMm);

    int PageCount() const { return int(m_pagesMm.size()); }
    QSizeF PageSizeMm(int page) const; // 1-based; empty for a page the document lacks
    double SideMm() const { return m_sideMm; }
    // Another size of stamp: each placed one stays measured from its corner
    // as it was, and no edit is made.
    void SetSideMm(double sideMm);
    const std::vector<TStampPlacement> &Placements() const { return m_state.Placements; }
    int Selected() const { return m_state.Selected; } // into Placements(), or -1

    // The stamp centred on a point of a page and kept on it: where Add puts it.
    TStampPlacement CentredAt(int page, const QPointF &centreMm) const;

    // Choosing a stamp is no edit: it makes no undo step and no unsaved
    // change. An index out of range chooses none.
    void Select(int index);

    // The edits. Each is one undo step that brings the selection back too,
    // and each selects the stamp it placed or moved. An index or page out of
    // range makes no step.
    void Add(int page, const QPointF &centreMm);
    void MoveBy(int index, double dxMm, double dyMm);
    // The moves of one drag merge into a single step; EndDrag closes it.
    void DragTo(int index, const QPointF &cornerMm);
    void EndDrag();
    void Remove(int index);
    void Clear();
    // Copies of a stamp at the same place on every page that has none there
    // yet, kept on pages smaller than its own.
    void CopyToAllPages(int index);
    // The stamps of a rule worked out on the document (its corner, margins
    // and pages), as they are: not moved onto the page, for the file must be
    // the one the command line writes with the same rule. None where the
    // same is already there, none on a page the document lacks. One step.
    void PlaceAll(const std::vector<TStampPlacement> &placements);

    bool CanUndo() const { return m_stack.canUndo(); }
    bool CanRedo() const { return m_stack.canRedo(); }
    void Undo();
    void Redo();

    // Whether the placements are as when last saved (or as the document came).
    bool IsClean() const { return m_stack.isClean(); }
    void SetClean() { m_stack.setClean(); }

signals:
    // Placements or selection changed.
    void Changed();

private:
    // What the commands change.
    struct TState
    {
        std::vector<TStampPlacement> Placements;
        int Selected = -1;
    };
    class TCommand;
    class TAddCommand;
    class TMoveCommand;
    class TRemoveCommand;
    class TClearCommand;
    class TCopyCommand;

    bool valid(int index) const { return index >= 0 && size_t(index) < m_state.Placements.size(); }
    void moveTo(int index, const TStampPlacement &to, int drag);

    TState m_state;
    std::vector<QSizeF> m_pagesMm;
    double m_sideMm = 0;
    int m_drag = 0; // numbers the drags, so that only moves of one drag merge
    QUndoStack m_stack;
};
