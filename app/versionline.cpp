#include "versionline.h"

#include "platform/versionresource.h"
#include "versiondata.h"

QString GetVersionText(const QString &exeName)
{
    const auto block = GetFileVersionInfo(exeName);
    const auto value = [&block](const char *name) {
        if (!block)
            return QString();
        const QString subBlock = QString::fromUtf8(VersionData::StringTable) + QLatin1StringView(name);
        return VerQueryValue(*block, subBlock).value_or(QString());
    };
    // One multi-argument arg() substitutes all three in a single pass, so a
    // value that itself contains "%1" is shown as written.
    return QStringLiteral("%1 Ver.%2 %3").arg(value("ProductName"), value("FileVersion"), value("LegalCopyright"));
}
