#include "versionline.h"

#include "system/versionresource.h"
#include "versiondata.h"

namespace {

// A value of the executable's own version resource where it carries one (a
// Windows build, whose resource is made from the same values), else the
// compiled-in one: either way the same line.
QString versionValue(const char *name, const char *compiled)
{
    const QString fromResource = ExecutableVersionString(QString::fromLatin1(name));
    return fromResource.isEmpty() ? QString::fromUtf8(compiled) : fromResource;
}

} // namespace

QString VersionLine()
{
    return VersionLine(versionValue("ProductName", VersionData::ProductName),
                       versionValue("FileVersion", VersionData::FileVersion),
                       versionValue("LegalCopyright", VersionData::LegalCopyright));
}

QString VersionLine(const QString &productName, const QString &fileVersion, const QString &copyright)
{
    // One multi-argument arg() substitutes all three in a single pass, so a
    // value that itself contains "%1" is shown as written.
    return QStringLiteral("%1 Ver.%2 %3").arg(productName, fileVersion, copyright);
}
