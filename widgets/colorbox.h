#pragma once

#include "drawing/colors.h"

#include <QComboBox>

#include <utility>
#include <vector>

// A drop-down list of the fixed set of named colours, each shown with a
// swatch. System colours follow the palette: their swatches are repainted
// when it changes. A colour set from outside the set (a loaded stamp's ink)
// is offered as one more entry after them, as the desktop's colour boxes
// offer a custom colour, so the user can come back to it after trying
// another.
class TColorBox final : public QComboBox
{
    Q_OBJECT

public:
    explicit TColorBox(QWidget *parent = nullptr);

    // The chosen colour; black at first.
    TColor Selected() const;
    // Selects the entry of that colour. A colour the set does not hold
    // becomes the extra entry, named name, or "#rrggbb" when that is empty;
    // it stays there, to be chosen again, until another unlisted colour
    // takes its place. Fires nothing.
    void SetSelected(TColor color, const QString &name = QString());

    // The entries' colours and names, in list order: the fixed set, then
    // the extra entry when there is one.
    TColor Colors(int index) const;
    QString ColorNames(int index) const;
    // How many colours the fixed set has; the extra entry is at this index.
    static constexpr int kListedCount = 50;

signals:
    // The user chose an entry.
    void OnChange();

protected:
    void changeEvent(QEvent *event) override;

private:
    void paintSwatches();
    void setExtraEntry(TColor color, const QString &name);
    void userSelected(int index);

    TColor m_selected = clBlack;
    // What each item's swatch shows now, and at what size.
    std::vector<std::pair<QRgb, QSize>> m_swatches;
};
