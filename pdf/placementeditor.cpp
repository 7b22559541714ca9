/*
 * Edits a list of stamps through Qt's undo stack. An edit checks its index or page, works out
 * placements in mm and pushes a command; the push runs that command's redo at once, which changes
 * the shared m_state, and Changed is emitted afterwards. Commands hold a reference to that state
 * and plain indices into its list, so the list must change through the stack alone for those
 * indices to hold. Selection and stamp size are set directly and leave no undo step.
 */
#include "placementeditor.h"

#include <QUndoCommand>

#include <algorithm>

namespace {

// The id QUndoStack compares before asking a move to merge.
constexpr int kDragMoveId = 1;

} // namespace

QPointF TopLeftOnPage(const TStampPlacement &placement, const QSizeF &pageMm, double sideMm)
{
    return TopLeftFromCorner(placement.From, placement.XMm, placement.YMm, pageMm, sideMm);
}

TStampPlacement KeptOnPage(TStampPlacement placement, const QSizeF &pageMm, double sideMm)
{
    const QPointF topLeft = TopLeftOnPage(placement, pageMm, sideMm);
    // The inner max keeps the upper bound from falling below 0, which std::clamp does not allow.
    // On a page 210 wide with a side of 20 the bound is 190, so x = 200 becomes 190 and x = -5
    // becomes 0.
    const double x = std::clamp(topLeft.x(), 0.0, std::max(0.0, pageMm.width() - sideMm));
    const double y = std::clamp(topLeft.y(), 0.0, std::max(0.0, pageMm.height() - sideMm));
    // Margins from another corner stay as given unless the stamp had to move:
    // turning them into the top-left's and back could change their last bit.
    if (x == topLeft.x() && y == topLeft.y())
        return placement;
    return {placement.Page, x, y, TCorner::TopLeft};
}

TStampPlacement CentredOnPage(int page, const QPointF &centreMm, const QSizeF &pageMm, double sideMm)
{
    // The corner lies half a side up and left of the centre: with a side of 20, a centre at (105,
    // 100) gives (95, 90). The corner member is left out, so its default, the top-left, applies.
    return KeptOnPage({page, centreMm.x() - sideMm / 2, centreMm.y() - sideMm / 2}, pageMm, sideMm);
}

// Every edit gives back, when undone, the selection it found: the state
// after an undo is then exactly the state before the edit. Commands run in
// stack order, so the indices they keep stay true.
class TPlacementEditor::TCommand : public QUndoCommand
{
public:
    // The selection is read while the command is built, before the push runs redo and changes it.
    explicit TCommand(TState &state) : m_state(state), m_selectedBefore(state.Selected) {}

protected:
    void restoreSelection() { m_state.Selected = m_selectedBefore; }

    TState &m_state;

private:
    int m_selectedBefore;
};

class TPlacementEditor::TAddCommand final : public TCommand
{
public:
    TAddCommand(TState &state, const TStampPlacement &placement) : TCommand(state), m_placement(placement) {}

    void redo() override
    {
        // Redo appends, and stack order makes this stamp the last one again by the time undo runs,
        // so undo can drop the back without keeping an index.
        m_state.Placements.push_back(m_placement);
        m_state.Selected = int(m_state.Placements.size()) - 1;
    }
    void undo() override
    {
        m_state.Placements.pop_back();
        restoreSelection();
    }

private:
    TStampPlacement m_placement;
};

class TPlacementEditor::TMoveCommand final : public TCommand
{
public:
    // drag: the number of the drag the move belongs to, or -1 for a move
    // that stands alone.
    TMoveCommand(TState &state, int index, const TStampPlacement &to, int drag)
        : TCommand(state), m_index(size_t(index)), m_from(state.Placements[size_t(index)]), m_to(to), m_drag(drag)
    {
    }

    // QUndoStack never tries to merge a command whose id is -1, so a lone move stays a step of its
    // own.
    int id() const override { return m_drag >= 0 ? kDragMoveId : -1; }
    bool mergeWith(const QUndoCommand *other) override
    {
        // The stack asks only for a command of the same id: a drag move.
        const auto *next = static_cast<const TMoveCommand *>(other);
        if (next->m_drag != m_drag || next->m_index != m_index)
            return false;
        // The stack has already run next's redo, so the list is up to date and just the target
        // needs recording. m_from and the saved selection stay those of the first move: 10 to 12
        // and then 12 to 15 become 10 to 15, and one undo returns to 10.
        m_to = next->m_to;
        return true;
    }
    void redo() override
    {
        m_state.Placements[m_index] = m_to;
        m_state.Selected = int(m_index);
    }
    void undo() override
    {
        m_state.Placements[m_index] = m_from;
        restoreSelection();
    }

private:
    size_t m_index;
    TStampPlacement m_from, m_to;
    int m_drag;
};

class TPlacementEditor::TRemoveCommand final : public TCommand
{
public:
    TRemoveCommand(TState &state, int index)
        : TCommand(state), m_index(size_t(index)), m_placement(state.Placements[size_t(index)])
    {
    }

    void redo() override
    {
        // Later stamps shift down by one here and back up in undo, which keeps the indices held by
        // older commands right.
        m_state.Placements.erase(m_state.Placements.begin() + std::ptrdiff_t(m_index));
        m_state.Selected = -1;
    }
    // Back in its place: the order is the order of drawing, the last on top.
    void undo() override
    {
        m_state.Placements.insert(m_state.Placements.begin() + std::ptrdiff_t(m_index), m_placement);
        restoreSelection();
    }

private:
    size_t m_index;
    TStampPlacement m_placement;
};

class TPlacementEditor::TClearCommand final : public TCommand
{
public:
    explicit TClearCommand(TState &state) : TCommand(state), m_placements(state.Placements) {}

    void redo() override
    {
        m_state.Placements.clear();
        m_state.Selected = -1;
    }
    void undo() override
    {
        m_state.Placements = m_placements;
        restoreSelection();
    }

private:
    std::vector<TStampPlacement> m_placements;
};

class TPlacementEditor::TCopyCommand final : public TCommand
{
public:
    TCopyCommand(TState &state, std::vector<TStampPlacement> copies) : TCommand(state), m_copies(std::move(copies)) {}

    // The copies go in at the end, so the selected index still names the same stamp and is left
    // alone. They are copied rather than moved out because redo may run again after an undo.
    void redo() override { m_state.Placements.insert(m_state.Placements.end(), m_copies.begin(), m_copies.end()); }
    void undo() override
    {
        // The copies are the tail of the list: 3 stamps and 4 copies make 7, and cutting back to 3
        // leaves the first ones untouched.
        m_state.Placements.resize(m_state.Placements.size() - m_copies.size());
        restoreSelection();
    }

private:
    std::vector<TStampPlacement> m_copies;
};

TPlacementEditor::TPlacementEditor(QObject *parent) : QObject(parent)
{
    // Qt accepts an undo limit only while the stack is empty, so it is set here, before any push.
    m_stack.setUndoLimit(UndoDepth);
}

TPlacementEditor::~TPlacementEditor() = default;

void TPlacementEditor::Reset(std::vector<QSizeF> pageSizesMm, double sideMm)
{
    // Clearing deletes the commands without undoing them; their indices would mean nothing in the
    // new document's list. It also puts the stack back in its clean state.
    m_stack.clear();
    m_pagesMm = std::move(pageSizesMm);
    m_sideMm = sideMm;
    m_state = TState();
    ++m_drag;
    emit Changed();
}

QSizeF TPlacementEditor::PageSizeMm(int page) const
{
    // Page 1 is element 0. The default QSizeF has negative sides, so KeptOnPage's bounds collapse
    // to 0 for a page out of range.
    return page >= 1 && page <= PageCount() ? m_pagesMm[size_t(page - 1)] : QSizeF();
}

TStampPlacement TPlacementEditor::CentredAt(int page, const QPointF &centreMm) const
{
    return CentredOnPage(page, centreMm, PageSizeMm(page), m_sideMm);
}

void TPlacementEditor::Select(int index)
{
    // The next command built takes this as the selection its undo brings back.
    m_state.Selected = valid(index) ? index : -1;
    emit Changed();
}

void TPlacementEditor::Add(int page, const QPointF &centreMm)
{
    if (page < 1 || page > PageCount())
        return;
    m_stack.push(new TAddCommand(m_state, CentredAt(page, centreMm)));
    emit Changed();
}

// The common end of MoveBy and DragTo. The index must already be checked, since the command reads
// the stamp's old placement from it when built.
void TPlacementEditor::moveTo(int index, const TStampPlacement &to, int drag)
{
    m_stack.push(new TMoveCommand(m_state, index, KeptOnPage(to, PageSizeMm(to.Page), m_sideMm), drag));
    emit Changed();
}

void TPlacementEditor::SetSideMm(double sideMm)
{
    // Stamps are not fitted to their pages again here; the new side counts the next time a
    // placement is worked out.
    m_sideMm = sideMm;
    emit Changed();
}

void TPlacementEditor::MoveBy(int index, double dxMm, double dyMm)
{
    if (!valid(index))
        return;
    const TStampPlacement &placement = m_state.Placements[size_t(index)];
    // Moved as shown: from the top-left, whichever corner it was placed from.
    const QPointF topLeft = TopLeftOnPage(placement, PageSizeMm(placement.Page), m_sideMm);
    moveTo(index, {placement.Page, topLeft.x() + dxMm, topLeft.y() + dyMm}, -1);
}

void TPlacementEditor::DragTo(int index, const QPointF &cornerMm)
{
    if (!valid(index))
        return;
    // The corner is a position, not an offset, so repeated calls in a drag do not add up.
    moveTo(index, {m_state.Placements[size_t(index)].Page, cornerMm.x(), cornerMm.y()}, m_drag);
}

void TPlacementEditor::EndDrag()
{
    // If the moves so far carry 3, the next drag's carry 4, and mergeWith refuses to join them.
    ++m_drag;
}

void TPlacementEditor::Remove(int index)
{
    if (!valid(index))
        return;
    m_stack.push(new TRemoveCommand(m_state, index));
    emit Changed();
}

void TPlacementEditor::Clear()
{
    if (m_state.Placements.empty())
        return;
    m_stack.push(new TClearCommand(m_state));
    emit Changed();
}

void TPlacementEditor::CopyToAllPages(int index)
{
    if (!valid(index))
        return;
    const TStampPlacement model = m_state.Placements[size_t(index)];
    std::vector<TStampPlacement> copies;
    // Equality is exact and covers page, margins and corner, so the same spot measured from
    // another corner counts as different.
    const auto placed = [this, &copies](const TStampPlacement &placement) {
        return std::find(m_state.Placements.begin(), m_state.Placements.end(), placement) != m_state.Placements.end()
            || std::find(copies.begin(), copies.end(), placement) != copies.end();
    };
    for (int page = 1; page <= PageCount(); ++page) {
        // The margins and their corner are kept as given, and a smaller page pulls the stamp in: x
        // = 180 from the left with a side of 20 becomes 128 on a page 148 wide.
        const TStampPlacement copy = KeptOnPage({page, model.XMm, model.YMm, model.From}, PageSizeMm(page), m_sideMm);
        if (!placed(copy))
            copies.push_back(copy);
    }
    // A step even when every page has its copy already, so that an undo
    // after it never takes back an older edit unseen.
    m_stack.push(new TCopyCommand(m_state, std::move(copies)));
    emit Changed();
}

void TPlacementEditor::PlaceAll(const std::vector<TStampPlacement> &placements)
{
    std::vector<TStampPlacement> placed;
    for (const TStampPlacement &placement : placements) {
        if (placement.Page < 1 || placement.Page > PageCount())
            continue;
        // The second search drops repeats within the given list itself, which the first cannot see
        // because nothing has been pushed yet.
        if (std::find(m_state.Placements.begin(), m_state.Placements.end(), placement) == m_state.Placements.end()
            && std::find(placed.begin(), placed.end(), placement) == placed.end())
            placed.push_back(placement);
    }
    // Unlike CopyToAllPages, this makes no step when there is nothing to add, and the redo history
    // survives.
    if (placed.empty())
        return;
    m_stack.push(new TCopyCommand(m_state, std::move(placed)));
    emit Changed();
}

void TPlacementEditor::Undo()
{
    // With nothing to undo, the early return also spares listeners a Changed signal.
    if (!CanUndo())
        return;
    m_stack.undo();
    emit Changed();
}

void TPlacementEditor::Redo()
{
    if (!CanRedo())
        return;
    m_stack.redo();
    emit Changed();
}
