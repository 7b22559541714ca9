#pragma once

#include <QString>

// The status bar's version line, "<product> Ver.<file version> <copyright>",
// from the version block of the executable file exeName. A value the block
// lacks, or a file without a block, shows as empty text.
QString GetVersionText(const QString &exeName);
