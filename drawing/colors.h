#pragma once

#include <QColor>
#include <QPalette>

#include <cstdint>

// A colour as one 32-bit value: 0x00BBGGRR for an RGB value (red in the low
// byte), or 0xFF0000nn for system colour number nn, which stands for whatever
// the desktop currently uses for that role. Keeping the role rather than its
// RGB value lets a theme change show without touching stored colours.
using TColor = std::uint32_t;

constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clWhite = 0xFFFFFF;

constexpr TColor clMoneyGreen = 0xC0DCC0;
constexpr TColor clSkyBlue = 0xF0CAA6;
constexpr TColor clCream = 0xF0FBFF;
constexpr TColor clMedGray = 0xA4A0A0;

// System colours carry the desktop's colour index in the low byte, so a
// value saved on one system means the same role on another.
constexpr TColor SystemColorFlag = 0xFF000000;
constexpr TColor clScrollBar = SystemColorFlag | 0;
constexpr TColor clBackground = SystemColorFlag | 1;
constexpr TColor clActiveCaption = SystemColorFlag | 2;
constexpr TColor clInactiveCaption = SystemColorFlag | 3;
constexpr TColor clMenu = SystemColorFlag | 4;
constexpr TColor clWindow = SystemColorFlag | 5;
constexpr TColor clWindowFrame = SystemColorFlag | 6;
constexpr TColor clMenuText = SystemColorFlag | 7;
constexpr TColor clWindowText = SystemColorFlag | 8;
constexpr TColor clCaptionText = SystemColorFlag | 9;
constexpr TColor clActiveBorder = SystemColorFlag | 10;
constexpr TColor clInactiveBorder = SystemColorFlag | 11;
constexpr TColor clAppWorkSpace = SystemColorFlag | 12;
constexpr TColor clHighlight = SystemColorFlag | 13;
constexpr TColor clHighlightText = SystemColorFlag | 14;
constexpr TColor clBtnFace = SystemColorFlag | 15;
constexpr TColor clBtnShadow = SystemColorFlag | 16;
constexpr TColor clGrayText = SystemColorFlag | 17;
constexpr TColor clBtnText = SystemColorFlag | 18;
constexpr TColor clInactiveCaptionText = SystemColorFlag | 19;
constexpr TColor clBtnHighlight = SystemColorFlag | 20;
constexpr TColor cl3DDkShadow = SystemColorFlag | 21;
constexpr TColor cl3DLight = SystemColorFlag | 22;
constexpr TColor clInfoText = SystemColorFlag | 23;
constexpr TColor clInfoBk = SystemColorFlag | 24;
constexpr TColor clHotLight = SystemColorFlag | 26;
constexpr TColor clGradientActiveCaption = SystemColorFlag | 27;
constexpr TColor clGradientInactiveCaption = SystemColorFlag | 28;
constexpr TColor clMenuHighlight = SystemColorFlag | 29;
constexpr TColor clMenuBar = SystemColorFlag | 30;

constexpr bool IsSystemColor(TColor color) noexcept
{
    return (color & 0xFF000000) == SystemColorFlag;
}

// The RGB colour that `color` stands for now. System colours are looked up in
// `palette` at the moment of asking, so a theme change shows at the next draw.
// An unknown system colour number gives black; for any other value only the
// low 24 bits count.
QColor ColorToRGB(TColor color, const QPalette &palette);
