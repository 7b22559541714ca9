#pragma once

#include <QStringList>

// Every family name of every installed font as the font configuration names
// it (what `fc-list : family` prints, names in other languages included),
// each once, unsorted. Qt's own list would add foundry tags ("C059 [urw]")
// to families several foundries share and its generic aliases; a list file
// stores a family name, so only the font configuration's names will do.
QStringList InstalledFontFamilies();
