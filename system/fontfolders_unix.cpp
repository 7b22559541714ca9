#include "fontfolders.h"

#include <QDir>
#include <QStandardPaths>

// fontconfig's own places: a font installed or removed the way a package or
// a font manager does it ends with fc-cache, which writes its cache files
// in /var/cache/fontconfig or the user's cache folder, and a font dropped
// straight into one of the font folders changes that folder. A changed
// configuration (/etc/fonts, the user's fontconfig folder) may pick other
// fonts for the same names.
QStringList FontSetupFolders()
{
    const QString home = QDir::homePath();
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return {QStringLiteral("/var/cache/fontconfig"),
            cache + QStringLiteral("/fontconfig"),
            home + QStringLiteral("/.cache/fontconfig"),
            QStringLiteral("/usr/share/fonts"),
            QStringLiteral("/usr/local/share/fonts"),
            data + QStringLiteral("/fonts"),
            home + QStringLiteral("/.local/share/fonts"),
            home + QStringLiteral("/.fonts"),
            QStringLiteral("/etc/fonts"),
            QStringLiteral("/etc/fonts/conf.d"),
            config + QStringLiteral("/fontconfig")};
}
