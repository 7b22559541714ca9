// The local socket on Windows: a named pipe, open to this user alone (its
// security grants the user's own identifier and nobody else, so no other
// user may connect or add an instance of it), refused to other computers,
// and checked at both ends for the user of the process at the other one.
// Overlapped reads and writes, each waited for on the event loop through an
// event the system sets when the operation ends.
#include "localsocket.h"

#include "fileio_win_p.h"
#include "system/runtimefolder.h"

#include <QDeadlineTimer>
#include <QWinEventNotifier>

#include <algorithm>

#include <windows.h>
#include <sddl.h>

using FileIoWin::THandle;

namespace {

// A request or answer is one short word; anything longer is no peer of ours.
constexpr qsizetype kMaxLine = 256;

// The system turns slashes into backslashes in a "\\.\pipe\" name, and a
// backslash has no place in a pipe's own name: the path's folder part and
// its name are joined by a dot instead.
std::wstring pipeName(const QString &path)
{
    const QString prefix = QStringLiteral("\\\\.\\pipe\\");
    QString name = path.startsWith(prefix, Qt::CaseInsensitive) ? path.mid(prefix.size()) : path;
    name.replace(u'/', u'.').replace(u'\\', u'.');
    return (prefix + name).toStdWString();
}

// Only the running user may open the pipe, or make another instance of it.
struct TPipeSecurity
{
    SECURITY_ATTRIBUTES Attributes = {};

    TPipeSecurity()
    {
        Attributes.nLength = sizeof Attributes;
        const QString user = FileIoWin::ThisUserSidText();
        if (user.isEmpty())
            return;
        const QString sddl = QStringLiteral("D:P(A;;GA;;;%1)").arg(user);
        ::ConvertStringSecurityDescriptorToSecurityDescriptorW(reinterpret_cast<LPCWSTR>(sddl.utf16()),
                                                               SDDL_REVISION_1, &Attributes.lpSecurityDescriptor,
                                                               nullptr);
    }
    ~TPipeSecurity() { ::LocalFree(Attributes.lpSecurityDescriptor); }
    Q_DISABLE_COPY_MOVE(TPipeSecurity)

    bool valid() const { return Attributes.lpSecurityDescriptor != nullptr; }
};

// Waits for an overlapped operation on handle until deadline; cancels it
// (and waits for the cancel, the OVERLAPPED being ours) when it does not end
// in time. The bytes moved, or -1.
qint64 finish(HANDLE handle, OVERLAPPED &overlapped, const QDeadlineTimer &deadline)
{
    const qint64 remaining = std::clamp<qint64>(deadline.remainingTime(), 0, qint64(INFINITE) - 1);
    DWORD moved = 0;
    if (::WaitForSingleObject(overlapped.hEvent, DWORD(remaining)) != WAIT_OBJECT_0) {
        ::CancelIoEx(handle, &overlapped);
        ::GetOverlappedResult(handle, &overlapped, &moved, TRUE);
        return -1;
    }
    if (!::GetOverlappedResult(handle, &overlapped, &moved, FALSE))
        return -1;
    return moved;
}

qint64 transfer(HANDLE handle, bool write, char *data, qsizetype size, const QDeadlineTimer &deadline)
{
    THandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event.valid())
        return -1;
    OVERLAPPED overlapped = {};
    overlapped.hEvent = event.get();
    const BOOL started = write ? ::WriteFile(handle, data, DWORD(size), nullptr, &overlapped)
                               : ::ReadFile(handle, data, DWORD(size), nullptr, &overlapped);
    if (!started && ::GetLastError() != ERROR_IO_PENDING)
        return -1;
    return finish(handle, overlapped, deadline);
}

} // namespace

struct TLocalListener::TConnection
{
    enum class TState { Waiting, Reading, Writing, Draining };

    HANDLE Pipe = INVALID_HANDLE_VALUE;
    HANDLE Event = nullptr;
    OVERLAPPED Overlapped = {};
    QWinEventNotifier *Notifier = nullptr;
    TState State = TState::Waiting;
    QByteArray Received;
    QByteArray Answer;
    char Buffer[kMaxLine] = {};
};

namespace {

// The next read of a connection; false when it cannot start. (A template:
// the connection's type is the listener's own.)
template <typename TPipeConnection>
bool startRead(TPipeConnection *connection)
{
    return ::ReadFile(connection->Pipe, connection->Buffer, sizeof connection->Buffer, nullptr, &connection->Overlapped)
        || ::GetLastError() == ERROR_IO_PENDING;
}

// Why the last pipe instance could not be made, for Listen.
DWORD g_instanceError = 0;

} // namespace

TLocalListener::TLocalListener(TAnswer answer, QObject *parent) : QObject(parent), m_answer(std::move(answer))
{
}

TLocalListener::~TLocalListener()
{
    Close();
}

// m_fd is no descriptor here: 0 while listening, -1 otherwise. Every pipe
// instance, the one waiting for the next start included, is a connection.
bool TLocalListener::Listen(const QString &path, bool replaceStale, QString &why)
{
    // A pipe goes with the process that made it: nothing stale to replace.
    Q_UNUSED(replaceStale);
    Close();
    m_path = path;
    m_fd = 0;
    accept();
    if (m_connections.empty()) {
        why = FileIoWin::SystemText(g_instanceError);
        m_fd = -1;
        return false;
    }
    return true;
}

void TLocalListener::Close()
{
    while (!m_connections.empty())
        drop(m_connections.back());
    m_fd = -1;
}

// Makes the pipe instance that waits for the next start.
void TLocalListener::accept()
{
    if (m_fd < 0)
        return;
    const auto failed = [](DWORD error) { g_instanceError = error; };
    const TPipeSecurity security;
    if (!security.valid())
        return failed(::GetLastError());
    const std::wstring name = pipeName(m_path);
    // The first instance must be the pipe's first: a pipe of that name made
    // by anyone else (who would hear what this user's starts ask) fails it.
    const bool first = m_connections.empty();
    const HANDLE pipe = ::CreateNamedPipeW(
        name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, PIPE_UNLIMITED_INSTANCES,
        DWORD(kMaxLine), DWORD(kMaxLine), 0, const_cast<SECURITY_ATTRIBUTES *>(&security.Attributes));
    if (pipe == INVALID_HANDLE_VALUE)
        return failed(::GetLastError());
    const HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!event) {
        failed(::GetLastError());
        ::CloseHandle(pipe);
        return;
    }
    auto *connection = new TConnection;
    connection->Pipe = pipe;
    connection->Event = event;
    connection->Overlapped.hEvent = event;
    connection->Notifier = new QWinEventNotifier(event, this);
    m_connections.push_back(connection);
    connect(connection->Notifier, &QWinEventNotifier::activated, this, [this, connection] { readFrom(connection); });
    if (!::ConnectNamedPipe(pipe, &connection->Overlapped)) {
        const DWORD error = ::GetLastError();
        // A start that came between the making and the wait.
        if (error == ERROR_PIPE_CONNECTED) {
            connection->Overlapped.Internal = 0; // done, as a wait that ended would be
            ::SetEvent(event);
        } else if (error != ERROR_IO_PENDING) {
            failed(error);
            drop(connection);
        }
    }
}

void TLocalListener::readFrom(TConnection *connection)
{
    DWORD moved = 0;
    const bool done = ::GetOverlappedResult(connection->Pipe, &connection->Overlapped, &moved, FALSE) != 0;
    switch (connection->State) {
    case TConnection::TState::Waiting:
        // Another instance waits for the next start.
        accept();
        // Only this user's own starts may bring the window up.
        if (!done || !PeerIsThisUser(reinterpret_cast<qintptr>(connection->Pipe))) {
            drop(connection);
            return;
        }
        connection->State = TConnection::TState::Reading;
        if (!startRead(connection))
            drop(connection);
        return;
    case TConnection::TState::Reading: {
        if (!done || moved == 0) {
            drop(connection);
            return;
        }
        connection->Received.append(connection->Buffer, moved);
        const qsizetype end = connection->Received.indexOf('\n');
        if (end < 0) {
            if (connection->Received.size() > kMaxLine || !startRead(connection))
                drop(connection);
            return;
        }
        connection->Answer = m_answer(connection->Received.left(end)) + '\n';
        connection->State = TConnection::TState::Writing;
        if (!::WriteFile(connection->Pipe, connection->Answer.constData(), DWORD(connection->Answer.size()), nullptr,
                         &connection->Overlapped)
            && ::GetLastError() != ERROR_IO_PENDING)
            drop(connection);
        return;
    }
    case TConnection::TState::Writing:
        // The answer stays in the pipe until the asker has read it and gone:
        // dropping the instance now could take the unread answer with it.
        connection->State = TConnection::TState::Draining;
        if (!done || !startRead(connection))
            drop(connection);
        return;
    case TConnection::TState::Draining:
        if (!done || moved == 0 || !startRead(connection))
            drop(connection);
        return;
    }
}

void TLocalListener::drop(TConnection *connection)
{
    m_connections.erase(std::find(m_connections.begin(), m_connections.end(), connection));
    delete connection->Notifier;
    // The system writes into the OVERLAPPED until the operation ends: it is
    // cancelled and waited for before the memory goes.
    DWORD moved = 0;
    if (::CancelIoEx(connection->Pipe, &connection->Overlapped) || ::GetLastError() != ERROR_NOT_FOUND)
        ::GetOverlappedResult(connection->Pipe, &connection->Overlapped, &moved, TRUE);
    ::CloseHandle(connection->Pipe);
    ::CloseHandle(connection->Event);
    delete connection;
}

std::optional<QByteArray> AskLocalListener(const QString &path, const QByteArray &request, int timeoutMs)
{
    const std::wstring name = pipeName(path);
    const QDeadlineTimer deadline(timeoutMs);
    THandle pipe;
    for (;;) {
        // Identification only: the listener may learn who asks, never act as us.
        pipe.reset(::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
        if (pipe.valid())
            break;
        // Every instance is taken: the holder is busy, and gets the rest of
        // the time to make another. Anything else: nobody listens there.
        if (::GetLastError() != ERROR_PIPE_BUSY || deadline.hasExpired())
            return std::nullopt;
        ::WaitNamedPipeW(name.c_str(), DWORD(std::clamp<qint64>(deadline.remainingTime(), 1, 1 << 30)));
    }
    // Whoever listens there must be this user's own run.
    if (!PeerIsThisUser(reinterpret_cast<qintptr>(pipe.get())))
        return std::nullopt;
    QByteArray line = request + '\n';
    qsizetype written = 0;
    while (written < line.size()) {
        const qint64 n = transfer(pipe.get(), true, line.data() + written, line.size() - written, deadline);
        if (n <= 0)
            return std::nullopt;
        written += n;
    }
    // Waits for the answer, so the window is in front when this start ends.
    QByteArray received;
    for (;;) {
        if (const qsizetype end = received.indexOf('\n'); end >= 0)
            return received.left(end);
        if (received.size() > kMaxLine)
            return std::nullopt;
        char buffer[kMaxLine];
        const qint64 n = transfer(pipe.get(), false, buffer, sizeof buffer, deadline);
        if (n <= 0)
            return std::nullopt;
        received.append(buffer, n);
    }
}
