#pragma once

#include <QFont>

// The window's font: the Japanese gothic face at 17 pixels, plain. When that
// face is missing a Japanese gothic that is installed stands in, so the
// Japanese captions never show as empty boxes.
QFont WindowFont();
