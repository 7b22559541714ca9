/*
 * Asks fontconfig for the installed fonts' family names and gathers them in the order they come; a
 * failed query gives an empty list.
 */
#include "system/fontfamilies.h"

#include <QSet>

#include <fontconfig/fontconfig.h>

QStringList InstalledFontFamilies()
{
    QStringList families;
    FcPattern *pattern = FcPatternCreate();
    FcObjectSet *objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet *fonts = pattern && objects ? FcFontList(nullptr, pattern, objects) : nullptr;
    if (objects)
        FcObjectSetDestroy(objects);
    if (pattern)
        FcPatternDestroy(pattern);
    if (!fonts)
        return families;
    QSet<QString> seen;
    for (int i = 0; i < fonts->nfont; ++i) {
        FcChar8 *value = nullptr;
        // A font may carry several family names, so n walks them until fontconfig reports no
        // match. value points into the pattern, hence the copy.
        for (int n = 0; FcPatternGetString(fonts->fonts[i], FC_FAMILY, n, &value) == FcResultMatch; ++n) {
            const QString family = QString::fromUtf8(reinterpret_cast<const char *>(value));
            if (!family.isEmpty() && !seen.contains(family)) {
                seen.insert(family);
                families << family;
            }
        }
    }
    FcFontSetDestroy(fonts);
    return families;
}
