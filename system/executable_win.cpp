#include "executable.h"

#include <QDir>
#include <QFileInfo>

#include <vector>

#include <windows.h>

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
