#pragma once

#include <QString>

// Sets the application's window icon from an image file once the first
// window has painted, instead of before it: decoding the icon is a tenth of
// the start-up's work and the first frame does not show it. A box shown
// before the main window takes the icon at its own first paint the same way.
void SetWindowIconAfterFirstPaint(const QString &fileName);
