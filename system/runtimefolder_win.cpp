// On Windows the hand-over goes through named pipes, which live in the
// system's pipe namespace rather than in a folder: the "folder" is a prefix
// of pipe names that carries the user's security identifier. What keeps
// other users out is each pipe's own security (only this user may open it,
// see localsocket_win.cpp) and the check of who is at the other end.
#include "runtimefolder.h"

#include "fileio_win_p.h"

#include <vector>

#include <windows.h>

QString PrivateRuntimeFolder(const QString &xdgRuntimeDir, const QString &tempFolder, QString &why)
{
    Q_UNUSED(xdgRuntimeDir);
    Q_UNUSED(tempFolder);
    const QString user = FileIoWin::ThisUserSidText();
    if (user.isEmpty()) {
        why = QStringLiteral("the user's security identifier is unknown: ") + FileIoWin::SystemText(::GetLastError());
        return QString();
    }
    return QStringLiteral("\\\\.\\pipe\\soramine-") + user;
}

QString PrivateRuntimeFolder(QString &why)
{
    return PrivateRuntimeFolder(QString(), QString(), why);
}

namespace {

// The user a process runs as is the user of its token.
bool processRunsAsThisUser(DWORD pid)
{
    const PSID user = FileIoWin::ThisUserSid();
    if (!user)
        return false;
    const FileIoWin::THandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process.valid())
        return false;
    HANDLE token = nullptr;
    if (!::OpenProcessToken(process.get(), TOKEN_QUERY, &token))
        return false;
    const FileIoWin::THandle tokenHandle(token);
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    if (size == 0)
        return false;
    std::vector<char> buffer(size);
    if (!::GetTokenInformation(token, TokenUser, buffer.data(), size, &size))
        return false;
    return ::EqualSid(reinterpret_cast<const TOKEN_USER *>(buffer.data())->User.Sid, user) != 0;
}

} // namespace

bool PeerIsThisUser(qintptr socketDescriptor)
{
    // The descriptor is a named pipe's handle, of either end: the system
    // names the process at the other one.
    const HANDLE pipe = reinterpret_cast<HANDLE>(socketDescriptor);
    DWORD flags = 0;
    if (!::GetNamedPipeInfo(pipe, &flags, nullptr, nullptr, nullptr))
        return false;
    ULONG pid = 0;
    const bool known = (flags & PIPE_SERVER_END) ? ::GetNamedPipeClientProcessId(pipe, &pid)
                                                 : ::GetNamedPipeServerProcessId(pipe, &pid);
    return known && pid != 0 && processRunsAsThisUser(pid);
}

bool ProcessIsRunning(qint64 pid)
{
    if (pid <= 0 || pid != qint64(DWORD(pid)))
        return false;
    const FileIoWin::THandle process(::OpenProcess(SYNCHRONIZE, FALSE, DWORD(pid)));
    // Denied: it runs, as another user. A process that has ended but whose
    // handle someone still holds is no longer running.
    if (!process.valid())
        return ::GetLastError() == ERROR_ACCESS_DENIED;
    return ::WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}
