#pragma once

#include "drawing/colors.h"

#include <QComboBox>

#include <utility>
#include <vector>

// A drop-down list of the fixed set of named colours, each shown with a
// swatch. System colours follow the palette: their swatches are repainted
// when it changes.
class TColorBox final : public QComboBox
{
    Q_OBJECT

public:
    explicit TColorBox(QWidget *parent = nullptr);

    // The chosen colour; black at first.
    TColor Selected() const;
    // Selects the entry of that colour, or none when the colour is not
    // listed (it is still what Selected returns). Fires nothing.
    void SetSelected(TColor color);

    // The listed colours and their names, in list order.
    TColor Colors(int index) const;
    QString ColorNames(int index) const;

signals:
    // The user chose an entry.
    void OnChange();

protected:
    void changeEvent(QEvent *event) override;

private:
    void paintSwatches();
    void userSelected(int index);

    TColor m_selected = clBlack;
    // What each item's swatch shows now, and at what size.
    std::vector<std::pair<QRgb, QSize>> m_swatches;
};
