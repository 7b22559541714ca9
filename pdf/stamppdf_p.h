#pragma once

// Test seam of stamppdf.h: only the engine and its tests include this.

#include <QtGlobal>

// What one stream may inflate to while it is read; tests lower it so that
// a small fixture shows what a big one would. Below 1 the built-in bound.
void SetPdfInflateLimitForTesting(qint64 bytes);
