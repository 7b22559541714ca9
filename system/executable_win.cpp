#include "executable.h"

#include <QDir>
#include <QFileInfo>

#include <vector>

#include <windows.h>
#include <shellapi.h>

QString ExecutableFilePath()
{
    // The loader's own record of the running image: argv[0] may be a bare
    // name found on PATH, or anything the starting process chose. The buffer
    // grows until the whole path fits (a path may pass MAX_PATH).
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
        if (length == 0)
            return QString();
        if (length < buffer.size()) {
            const QString path = QDir::fromNativeSeparators(QString::fromWCharArray(buffer.data(), int(length)));
            // Links resolved, as on every system; the path itself when the
            // system cannot resolve it.
            const QString canonical = QFileInfo(path).canonicalFilePath();
            return canonical.isEmpty() ? path : canonical;
        }
        if (buffer.size() >= 32768)
            return QString();
        buffer.resize(buffer.size() * 2);
    }
}

QStringList ProgramArguments(int argc, char *argv[])
{
    // The system's own split of its command line, by the rules the C
    // runtime splits argv by.
    int count = 0;
    LPWSTR *wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    QStringList arguments;
    if (!wide || count != argc) {
        // The C runtime read another line than the system keeps (a caller
        // that rewrote it): argv as it stands, in the ANSI code page.
        for (int i = 0; i < argc; ++i)
            arguments << QString::fromLocal8Bit(argv[i]);
    } else {
        for (int i = 0; i < count; ++i)
            arguments << QString::fromWCharArray(wide[i]);
    }
    ::LocalFree(wide);
    return arguments;
}
