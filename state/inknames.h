#pragma once

#include <QRgb>
#include <QString>
#include <QStringList>

#include <optional>

// The inks a seal is pressed in, by the names an office uses for them. Qt
// Core alone (QRgb is a number), so the help that lists them maps no Qt Gui.

// The ink of that name, none for any other text.
std::optional<QRgb> InkNameRgb(const QString &name);
// The colour names ParseStampColour takes besides the SVG ones, for help texts.
QStringList StampColourNames();
