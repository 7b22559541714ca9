#include "versionresource.h"

// An ELF executable has no version resource: the compiled-in values serve.
QString ExecutableVersionString(const QString &name)
{
    Q_UNUSED(name);
    return QString();
}
