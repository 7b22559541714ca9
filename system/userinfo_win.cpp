// Windows Sockets first: windows.h would bring the old sockets interface.
#include <winsock2.h>

#include "userinfo.h"

#include "fileio_win_p.h"

#include <QDir>

#include <windows.h>
#include <shlobj.h>

// windows.h names GetUserNameW so; ours is the portable header's.
#undef GetUserName

namespace {

// The longest names, terminators included: 256 UTF-16 units for a user name
// and 256 bytes for a host name.
constexpr DWORD UserNameCapacity = 256;
constexpr int HostNameCapacity = 256;

// A folder the shell knows by its id, as Qt spells paths; empty when none.
QString knownFolder(REFKNOWNFOLDERID id)
{
    PWSTR path = nullptr;
    QString folder;
    if (SUCCEEDED(::SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path)))
        folder = QDir::fromNativeSeparators(QString::fromWCharArray(path));
    ::CoTaskMemFree(path);
    return QDir::isAbsolutePath(folder) ? QDir::cleanPath(folder) : QString();
}

} // namespace

std::optional<QString> GetUserName()
{
    wchar_t buffer[UserNameCapacity];
    DWORD size = UserNameCapacity;
    // A name that does not fit fails with ERROR_INSUFFICIENT_BUFFER.
    if (!::GetUserNameW(buffer, &size) || size == 0)
        return std::nullopt;
    return QString::fromWCharArray(buffer, int(size - 1));
}

QString GetHostName()
{
    // Windows Sockets answers nothing before it is started, and each start
    // is ended again.
    WSADATA data = {};
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0)
        return QStringLiteral("NONAME");
    char buffer[HostNameCapacity] = {};
    const bool known = ::gethostname(buffer, sizeof buffer) == 0;
    ::WSACleanup();
    if (!known)
        return QStringLiteral("NONAME");
    // A truncated name need not be terminated.
    buffer[sizeof buffer - 1] = '\0';
    // In the system's ANSI code page, which Qt's local 8-bit is on Windows.
    return QString::fromLocal8Bit(buffer);
}

QString HomeFolder()
{
    return knownFolder(FOLDERID_Profile);
}

QString ConfigHome()
{
    // The roaming application data: where Windows programs keep a user's
    // settings, and what follows the user from computer to computer.
    return knownFolder(FOLDERID_RoamingAppData);
}

QString UserIdentity()
{
    return FileIoWin::ThisUserSidText();
}
