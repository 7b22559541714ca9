/*
 * Fills a non-editable combo box with a fixed table of named colours, each item carrying its
 * colour as data and a painted swatch as icon. The chosen colour is held in m_selected, apart from
 * the current index. Code sets it through SetSelected, the user through the activated signal, and
 * only the user's choice emits OnChange. A palette change brings the swatches up to date.
 */
#include "platform/colorbox.h"

#include <QEvent>
#include <QPainter>
#include <QPixmap>

namespace {

struct NamedColor
{
    TColor color;
    const char *name;
};

// The order here is the item order, and so the index that Colors and ColorNames take.
constexpr NamedColor kColors[] = {
    {clBlack, "clBlack"},
    {clMaroon, "clMaroon"},
    {clGreen, "clGreen"},
    {clOlive, "clOlive"},
    {clNavy, "clNavy"},
    {clPurple, "clPurple"},
    {clTeal, "clTeal"},
    {clGray, "clGray"},
    {clSilver, "clSilver"},
    {clRed, "clRed"},
    {clLime, "clLime"},
    {clYellow, "clYellow"},
    {clBlue, "clBlue"},
    {clFuchsia, "clFuchsia"},
    {clAqua, "clAqua"},
    {clWhite, "clWhite"},
    {clMoneyGreen, "clMoneyGreen"},
    {clSkyBlue, "clSkyBlue"},
    {clCream, "clCream"},
    {clMedGray, "clMedGray"},
    {clActiveBorder, "clActiveBorder"},
    {clActiveCaption, "clActiveCaption"},
    {clAppWorkSpace, "clAppWorkSpace"},
    {clBackground, "clBackground"},
    {clBtnFace, "clBtnFace"},
    {clBtnHighlight, "clBtnHighlight"},
    {clBtnShadow, "clBtnShadow"},
    {clBtnText, "clBtnText"},
    {clCaptionText, "clCaptionText"},
    {clGradientActiveCaption, "clGradientActiveCaption"},
    {clGradientInactiveCaption, "clGradientInactiveCaption"},
    {clGrayText, "clGrayText"},
    {clHighlight, "clHighlight"},
    {clHighlightText, "clHighlightText"},
    {clHotLight, "clHotLight"},
    {clInactiveBorder, "clInactiveBorder"},
    {clInactiveCaption, "clInactiveCaption"},
    {clInactiveCaptionText, "clInactiveCaptionText"},
    {clInfoBk, "clInfoBk"},
    {clInfoText, "clInfoText"},
    {clMenu, "clMenu"},
    {clMenuBar, "clMenuBar"},
    {clMenuHighlight, "clMenuHighlight"},
    {clMenuText, "clMenuText"},
    {clScrollBar, "clScrollBar"},
    {cl3DDkShadow, "cl3DDkShadow"},
    {cl3DLight, "cl3DLight"},
    {clWindow, "clWindow"},
    {clWindowFrame, "clWindowFrame"},
    {clWindowText, "clWindowText"},
};

} // namespace

TColorBox::TColorBox(QWidget *parent) : QComboBox(parent)
{
    setEditable(false);
    for (const NamedColor &entry : kColors)
        addItem(QString::fromLatin1(entry.name), QVariant::fromValue(entry.color));
    // Needs the items in place, since it walks count().
    paintSwatches();
    SetSelected(clBlack);
    // Qt sends activated for the user's choice only, so setCurrentIndex in SetSelected does not
    // end in OnChange.
    connect(this, &QComboBox::activated, this, &TColorBox::userSelected);
}

TColor TColorBox::Selected() const
{
    return m_selected;
}

void TColorBox::SetSelected(TColor color)
{
    m_selected = color;
    // For a colour outside the table findData gives -1: no item is shown as current, yet
    // Selected() still returns that colour.
    setCurrentIndex(findData(QVariant::fromValue(color)));
}

TColor TColorBox::Colors(int index) const
{
    return itemData(index).value<TColor>();
}

QString TColorBox::ColorNames(int index) const
{
    return itemText(index);
}

void TColorBox::changeEvent(QEvent *event)
{
    QComboBox::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        paintSwatches();
}

void TColorBox::paintSwatches()
{
    const QSize size = iconSize();
    m_swatches.resize(std::size_t(count()));
    for (int i = 0; i < count(); ++i) {
        // A palette change reaches every control as it is placed in the
        // window; only a theme's new system colours need new swatches.
        const QColor color = ColorToRGB(Colors(i), palette());
        if (m_swatches[std::size_t(i)] == std::pair(color.rgba(), size))
            continue;
        m_swatches[std::size_t(i)] = std::pair(color.rgba(), size);
        QPixmap swatch(size);
        swatch.fill(Qt::transparent);
        QPainter painter(&swatch);
        painter.setPen(QColor(0, 0, 0));
        painter.setBrush(color);
        // A one-pixel outline reaches one pixel past the rectangle's width and height, so a 16 by
        // 16 icon draws 15 by 15 to keep its right and bottom edges.
        painter.drawRect(QRect(QPoint(0, 0), size).adjusted(0, 0, -1, -1));
        painter.end();
        setItemIcon(i, QIcon(swatch));
    }
}

void TColorBox::userSelected(int index)
{
    m_selected = Colors(index);
    emit OnChange();
}
