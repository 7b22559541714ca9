#include "versionline.h"

#include "versiondata.h"

QString VersionLine()
{
    return VersionLine(QString::fromUtf8(VersionData::ProductName), QString::fromUtf8(VersionData::FileVersion),
                       QString::fromUtf8(VersionData::LegalCopyright));
}

QString VersionLine(const QString &productName, const QString &fileVersion, const QString &copyright)
{
    // One multi-argument arg() substitutes all three in a single pass, so a
    // value that itself contains "%1" is shown as written.
    return QStringLiteral("%1 Ver.%2 %3").arg(productName, fileVersion, copyright);
}
