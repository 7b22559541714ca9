/*
 * Looks up named strings in the running executable's version resource. The first call loads the
 * raw resource into a static buffer, and later calls reuse it. Each call then finds the first
 * language pair, builds the string's path from it and copies the value out.
 */
#include "versionresource.h"

#include <vector>

#include <windows.h>

namespace {

// The whole version resource of the running executable, read once.
const std::vector<char> &ownVersionInfo()
{
    // A failed read is kept too, as an empty vector, so it is not tried again in this run.
    static const std::vector<char> info = [] {
        std::vector<char> read;
        std::vector<wchar_t> path(MAX_PATH);
        DWORD length = 0;
        // A result equal to the buffer size means the path was cut short: the buffer doubles from
        // 260 (520, 1040, up to 33280).
        while ((length = ::GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()))) == path.size()
               && path.size() < 32768)
            path.resize(path.size() * 2);
        if (length == 0 || length == path.size())
            return read;
        DWORD ignored = 0;
        const DWORD size = ::GetFileVersionInfoSizeW(path.data(), &ignored);
        if (size == 0)
            return read;
        read.resize(size);
        if (!::GetFileVersionInfoW(path.data(), 0, size, read.data()))
            read.clear();
        return read;
    }();
    return info;
}

} // namespace

QString ExecutableVersionString(const QString &name)
{
    const std::vector<char> &info = ownVersionInfo();
    if (info.empty())
        return QString();
    void *block = const_cast<char *>(info.data());
    // The strings are kept per language and code page: the first pair the
    // resource lists names the block they are in.
    struct TTranslation
    {
        WORD language;
        WORD codePage;
    };
    TTranslation *translations = nullptr;
    UINT size = 0;
    if (!::VerQueryValueW(block, L"\\VarFileInfo\\Translation", reinterpret_cast<void **>(&translations), &size)
        || size < sizeof(TTranslation))
        return QString();
    const QString key = QStringLiteral("\\StringFileInfo\\%1%2\\")
                            .arg(translations->language, 4, 16, QChar(u'0'))
                            .arg(translations->codePage, 4, 16, QChar(u'0'))
        + name;
    wchar_t *value = nullptr;
    UINT valueLength = 0;
    if (!::VerQueryValueW(block, reinterpret_cast<LPCWSTR>(key.utf16()), reinterpret_cast<void **>(&value),
                          &valueLength)
        || !value || valueLength == 0)
        return QString();
    // The length counts the terminator.
    return QString::fromWCharArray(value, int(valueLength) - (value[valueLength - 1] == L'\0' ? 1 : 0));
}
