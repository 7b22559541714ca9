#include "system/fontfamilies.h"

#include <QSet>

#include <windows.h>

namespace {

int CALLBACK addFamily(const LOGFONTW *font, const TEXTMETRICW *, DWORD, LPARAM data)
{
    auto *families = reinterpret_cast<std::pair<QStringList, QSet<QString>> *>(data);
    const QString family = QString::fromWCharArray(font->lfFaceName);
    // "@" names the same family turned for vertical text: no family of its
    // own, and none the drawing can use.
    if (!family.isEmpty() && !family.startsWith(u'@') && !families->second.contains(family)) {
        families->second.insert(family);
        families->first << family;
    }
    return 1;
}

} // namespace

// The families as GDI names them (the names its font lists show, in the
// system's language), rather than Qt's list: Qt adds its own aliases, and a
// list file stores a family name, so only the system's own names will do.
QStringList InstalledFontFamilies()
{
    std::pair<QStringList, QSet<QString>> families;
    const HDC screen = ::GetDC(nullptr);
    if (!screen)
        return {};
    // Every family in every character set, each face once.
    LOGFONTW all = {};
    all.lfCharSet = DEFAULT_CHARSET;
    ::EnumFontFamiliesExW(screen, &all, addFamily, reinterpret_cast<LPARAM>(&families), 0);
    ::ReleaseDC(nullptr, screen);
    return families.first;
}
