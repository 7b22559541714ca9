/*
 * Fills a non-editable list from a fixed colour table and keeps the chosen colour beside Qt's
 * current index. Program changes enter through SetSelected and stay silent; user choices arrive
 * through activated, update the stored colour and then emit OnChange. Construction, a new extra
 * entry and a palette change all end in paintSwatches, which redraws just the icons whose colour
 * or size differs from what it last recorded.
 */
#include "widgets/colorbox.h"

#include <QEvent>
#include <QPixmap>

#include <iterator>

namespace {

// The colour goes into the item's data unresolved, so a system colour can be worked out afresh
// from the palette at each repaint.
struct NamedColor
{
    TColor color;
    const char *name;
};

// The order here is the list order: a row's position is its item index.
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

// The count doubles as the extra entry's index. With a 51st row and the constant still 50,
// SetSelected would take that last listed colour for the extra entry and overwrite it.
static_assert(std::size(kColors) == TColorBox::kListedCount);

} // namespace

namespace {

// A swatch: the colour inside a one-pixel black frame. Set pixel by pixel:
// fifty painters opened and closed were a sixtieth of the window's start.
QImage swatchImage(const QSize &size, const QColor &color)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // fill takes the raw pixel value, so the colour must be premultiplied to match the format; the
    // opaque black of the frame is the same either way.
    image.fill(qPremultiply(color.rgba()));
    const QRgb frame = qRgb(0, 0, 0);
    const int right = size.width() - 1;
    const int bottom = size.height() - 1;
    for (int x = 0; x <= right; ++x) {
        image.setPixel(x, 0, frame);
        image.setPixel(x, bottom, frame);
    }
    for (int y = 0; y <= bottom; ++y) {
        image.setPixel(0, y, frame);
        image.setPixel(right, y, frame);
    }
    return image;
}

} // namespace

TColorBox::TColorBox(QWidget *parent) : QComboBox(parent)
{
    setEditable(false);
    for (const NamedColor &entry : kColors)
        addItem(QString::fromLatin1(entry.name), QVariant::fromValue(entry.color));
    // Needed here because selecting a listed colour, as the next line does, paints nothing.
    paintSwatches();
    SetSelected(clBlack);
    // activated, unlike currentIndexChanged, is not emitted when code sets the index, which keeps
    // SetSelected silent.
    connect(this, &QComboBox::activated, this, &TColorBox::userSelected);
}

TColor TColorBox::Selected() const
{
    return m_selected;
}

void TColorBox::SetSelected(TColor color, const QString &name)
{
    m_selected = color;
    int index = findData(QVariant::fromValue(color));
    // The fixed set is searched first, so a listed colour never becomes the
    // extra entry; the extra entry's own colour may come back with a name.
    if (index < 0 || index >= kListedCount) {
        // The entry must exist before the index is set below. Choosing the extra colour again also
        // comes through here, so its text becomes the new name, or the hex form when name is
        // empty.
        setExtraEntry(color, name);
        index = kListedCount;
    }
    setCurrentIndex(index);
}

void TColorBox::setExtraEntry(TColor color, const QString &name)
{
    const QString shown = !name.isEmpty() ? name : ColorToRGB(color, palette()).name(QColor::HexRgb);
    // The first unlisted colour is appended at index 50; later ones overwrite that item, so the
    // list does not grow past 51 entries here.
    if (count() == kListedCount)
        addItem(shown, QVariant::fromValue(color));
    else {
        setItemText(kListedCount, shown);
        setItemData(kListedCount, QVariant::fromValue(color));
    }
    paintSwatches();
}

TColor TColorBox::Colors(int index) const
{
    // An index out of range yields an invalid variant, and so a default-constructed TColor.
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
    // New slots hold an invalid size, which matches no real icon size, so a freshly added entry is
    // drawn on its first pass.
    m_swatches.resize(std::size_t(count()));
    for (int i = 0; i < count(); ++i) {
        // A palette change reaches every control as it is placed in the
        // window; only a theme's new system colours need new swatches.
        const QColor color = ColorToRGB(Colors(i), palette());
        if (m_swatches[std::size_t(i)] == std::pair(color.rgba(), size))
            continue;
        m_swatches[std::size_t(i)] = std::pair(color.rgba(), size);
        setItemIcon(i, QIcon(QPixmap::fromImage(swatchImage(size, color))));
    }
}

void TColorBox::userSelected(int index)
{
    // Stored before the signal, so a handler that calls Selected() already gets the new colour.
    m_selected = Colors(index);
    emit OnChange();
}
