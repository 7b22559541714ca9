#include "executable.h"

#include <QFileInfo>

QString ExecutableFilePath()
{
    // The kernel's own link to the running image: argv[0] may be a bare name
    // found on PATH, or anything the starting process chose.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}
