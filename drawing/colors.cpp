#include "drawing/colors.h"

namespace {

struct PaletteSlot
{
    TColor color;
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
};

// Every system colour resolves to the palette role that paints the same part
// of a Qt window. Where the desktop role has no Qt counterpart (captions,
// borders, the desktop itself) the nearest shade of the same kind stands in.
//
//   system colour              group     role             why
//   clScrollBar                Active    Mid              scroll bar track grey
//   clBackground               Active    Shadow           desktop: the darkest shade
//   clActiveCaption            Active    Highlight        accent of the active title
//   clInactiveCaption          Inactive  Highlight        accent of an inactive title
//   clMenu                     Active    Window           menus share the face colour
//   clWindow                   Active    Base             background of edits and lists
//   clWindowFrame              Active    Shadow           thin dark window frame
//   clMenuText                 Active    WindowText       text on the face colour
//   clWindowText               Active    WindowText       text on the face colour
//   clCaptionText              Active    HighlightedText  text on the active accent
//   clActiveBorder             Active    Mid              grey border shade
//   clInactiveBorder           Inactive  Midlight         lighter border shade
//   clAppWorkSpace             Active    Dark             dark grey workspace
//   clHighlight                Active    Highlight        selection
//   clHighlightText            Active    HighlightedText  text on the selection
//   clBtnFace                  Active    Button           button face
//   clBtnShadow                Active    Dark             bevel shadow
//   clGrayText                 Disabled  Text             disabled text
//   clBtnText                  Active    ButtonText       button text
//   clInactiveCaptionText      Inactive  HighlightedText  text on the inactive accent
//   clBtnHighlight             Active    Light            bevel highlight
//   cl3DDkShadow               Active    Shadow           outer bevel shadow
//   cl3DLight                  Active    Midlight         inner bevel highlight
//   clInfoText                 Active    ToolTipText      tool tip text
//   clInfoBk                   Active    ToolTipBase      tool tip background
//   clHotLight                 Active    Link             hot-tracked item / link
//   clGradientActiveCaption    Active    Highlight        second accent of the title
//   clGradientInactiveCaption  Inactive  Highlight        same, inactive
//   clMenuHighlight            Active    Highlight        selected menu item
//   clMenuBar                  Active    Window           menu bar face
constexpr PaletteSlot kSlots[] = {
    {clScrollBar, QPalette::Active, QPalette::Mid},
    {clBackground, QPalette::Active, QPalette::Shadow},
    {clActiveCaption, QPalette::Active, QPalette::Highlight},
    {clInactiveCaption, QPalette::Inactive, QPalette::Highlight},
    {clMenu, QPalette::Active, QPalette::Window},
    {clWindow, QPalette::Active, QPalette::Base},
    {clWindowFrame, QPalette::Active, QPalette::Shadow},
    {clMenuText, QPalette::Active, QPalette::WindowText},
    {clWindowText, QPalette::Active, QPalette::WindowText},
    {clCaptionText, QPalette::Active, QPalette::HighlightedText},
    {clActiveBorder, QPalette::Active, QPalette::Mid},
    {clInactiveBorder, QPalette::Inactive, QPalette::Midlight},
    {clAppWorkSpace, QPalette::Active, QPalette::Dark},
    {clHighlight, QPalette::Active, QPalette::Highlight},
    {clHighlightText, QPalette::Active, QPalette::HighlightedText},
    {clBtnFace, QPalette::Active, QPalette::Button},
    {clBtnShadow, QPalette::Active, QPalette::Dark},
    {clGrayText, QPalette::Disabled, QPalette::Text},
    {clBtnText, QPalette::Active, QPalette::ButtonText},
    {clInactiveCaptionText, QPalette::Inactive, QPalette::HighlightedText},
    {clBtnHighlight, QPalette::Active, QPalette::Light},
    {cl3DDkShadow, QPalette::Active, QPalette::Shadow},
    {cl3DLight, QPalette::Active, QPalette::Midlight},
    {clInfoText, QPalette::Active, QPalette::ToolTipText},
    {clInfoBk, QPalette::Active, QPalette::ToolTipBase},
    {clHotLight, QPalette::Active, QPalette::Link},
    {clGradientActiveCaption, QPalette::Active, QPalette::Highlight},
    {clGradientInactiveCaption, QPalette::Inactive, QPalette::Highlight},
    {clMenuHighlight, QPalette::Active, QPalette::Highlight},
    {clMenuBar, QPalette::Active, QPalette::Window},
};

} // namespace

QColor ColorToRGB(TColor color, const QPalette &palette)
{
    if (IsSystemColor(color)) {
        for (const PaletteSlot &slot : kSlots) {
            if (slot.color == color)
                return palette.color(slot.group, slot.role);
        }
        return QColor(0, 0, 0);
    }
    return QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
}
