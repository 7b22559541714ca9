#pragma once

#include <QStringList>

// Every family name of every installed font as the system names it, each
// once, unsorted: on Unix the font configuration's names (what
// `fc-list : family` prints, names in other languages included), on Windows
// GDI's face names. Qt's own
// list would add foundry tags ("C059 [urw]") to families several foundries
// share and its generic aliases; a list file stores a family name, so only
// the system's own names will do.
QStringList InstalledFontFamilies();
