#include "executable.h"

#include "system/fileio.h"

#include <QFileInfo>

QString ExecutableFilePath()
{
    // The kernel's own link to the running image: argv[0] may be a bare name
    // found on PATH, or anything the starting process chose.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

QStringList ProgramArguments(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << DecodeFileName(argv[i]);
    return arguments;
}
