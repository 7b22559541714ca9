#include "fontfolders.h"

#include <QDir>
#include <QStandardPaths>

// The system's font folder, where an installed font goes, and the user's
// own, where a font installed for one user goes.
QStringList FontSetupFolders()
{
    const QString windows = QDir::fromNativeSeparators(qEnvironmentVariable("WINDIR", QStringLiteral("C:/Windows")));
    const QString local = QDir::fromNativeSeparators(qEnvironmentVariable("LOCALAPPDATA"));
    QStringList folders{windows + QStringLiteral("/Fonts")};
    if (!local.isEmpty())
        folders << local + QStringLiteral("/Microsoft/Windows/Fonts");
    return folders;
}
