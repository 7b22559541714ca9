#pragma once

#include <QString>
#include <QStringList>

// The installed face a face name is drawn in: the Windows faces that stamp
// files commonly name are mapped to the closest installed ones; any other
// name is left to the system's substitution.
QStringList FaceFamilies(const QString &name);
// The face names mapped to a stand-in that is among the installed
// families: those a stamp draws in a real face although not installed.
QStringList MappedFaces(const QStringList &installedFamilies);
