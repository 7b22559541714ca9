#pragma once

#include <QStringList>

// The folders whose times of change tell that the fonts a drawing finds
// may have changed: the system's and the user's font folders and the font
// configuration with its caches, whether or not each exists. Each system
// has its own source: fontfolders_<system>.cpp.
QStringList FontSetupFolders();
