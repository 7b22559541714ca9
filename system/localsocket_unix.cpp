/*
 * Carries one request line and one answer line over a Unix stream socket. On the listening side,
 * Listen() binds the path, the notifiers wake accept() for new peers and readFrom() for their
 * bytes, and drop() ends a connection after its answer or on failure. These steps run on the event
 * loop with non-blocking descriptors, so a slow peer does not hold it up. AskLocalListener() is
 * the blocking counterpart: it connects, sends and polls for the answer under one deadline.
 */
#include "localsocket.h"

#include "system/runtimefolder.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QScopeGuard>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A request or answer is one short word; anything longer is no peer of ours.
constexpr qsizetype kMaxLine = 256;

bool addressFor(const QString &path, sockaddr_un &address, QString &why)
{
    const QByteArray bytes = QFile::encodeName(path);
    // The zeroed address supplies the terminator that unlink() and chmod() rely on, which is why a
    // path as long as sun_path is refused: with 108 bytes there, 107 is the longest that fits.
    address = {};
    address.sun_family = AF_UNIX;
    if (bytes.isEmpty() || static_cast<size_t>(bytes.size()) >= sizeof address.sun_path) {
        why = QStringLiteral("socket path too long");
        return false;
    }
    std::memcpy(address.sun_path, bytes.constData(), static_cast<size_t>(bytes.size()));
    return true;
}

// Waits until fd is ready for events, at most until deadline.
bool waitFor(int fd, short events, const QDeadlineTimer &deadline)
{
    for (;;) {
        pollfd entry{fd, events, 0};
        // Recomputed on each round, so signals cannot stretch the wait. The cap keeps the value
        // within int, and a deadline without end gives -1, which poll() takes as no limit.
        const int ready = ::poll(&entry, 1, static_cast<int>(std::min<qint64>(deadline.remainingTime(), 1 << 30)));
        if (ready > 0)
            return (entry.revents & events) != 0;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

} // namespace

struct TLocalListener::TConnection
{
    int Fd = -1;
    QSocketNotifier *Notifier = nullptr;
    QByteArray Received;
};

TLocalListener::TLocalListener(TAnswer answer, QObject *parent) : QObject(parent), m_answer(std::move(answer))
{
}

TLocalListener::~TLocalListener()
{
    Close();
}

bool TLocalListener::Listen(const QString &path, bool replaceStale, QString &why)
{
    Close();
    sockaddr_un address;
    if (!addressFor(path, address, why))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        why = qt_error_string(errno);
        return false;
    }
    if (replaceStale)
        ::unlink(address.sun_path);
    // chmod() comes before listen(): until then connections are refused, so nobody gets in while
    // the socket still has the umask's permissions.
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0
        || ::chmod(address.sun_path, S_IRUSR | S_IWUSR) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        why = qt_error_string(errno);
        ::close(fd);
        return false;
    }
    // Set after every step has worked, so a failed Listen() leaves IsListening() false and Close()
    // does not remove a path another listener may hold.
    m_fd = fd;
    m_path = path;
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { accept(); });
    return true;
}

void TLocalListener::Close()
{
    // drop() takes the entry out of the list, which is what ends this loop.
    while (!m_connections.empty())
        drop(m_connections.back());
    if (m_fd < 0)
        return;
    delete m_notifier;
    m_notifier = nullptr;
    ::close(m_fd);
    m_fd = -1;
    QFile::remove(m_path);
}

void TLocalListener::accept()
{
    for (;;) {
        const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return; // EAGAIN: all taken; anything else: tried again on the next wake
        // Only this user's own starts may bring the window up.
        if (!PeerIsThisUser(fd)) {
            ::close(fd);
            continue;
        }
        auto *connection = new TConnection{fd, new QSocketNotifier(fd, QSocketNotifier::Read, this), {}};
        m_connections.push_back(connection);
        connect(connection->Notifier, &QSocketNotifier::activated, this, [this, connection] { readFrom(connection); });
    }
}

void TLocalListener::readFrom(TConnection *connection)
{
    char buffer[kMaxLine];
    const ssize_t n = ::recv(connection->Fd, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    if (n <= 0) {
        drop(connection);
        return;
    }
    connection->Received.append(buffer, n);
    const qsizetype end = connection->Received.indexOf('\n');
    if (end < 0) {
        // The rest of the line may come in a later read. 256 bytes without a newline are still
        // kept; the 257th drops the peer, so Received cannot grow without bound.
        if (connection->Received.size() > kMaxLine)
            drop(connection);
        return;
    }
    const QByteArray answer = m_answer(connection->Received.left(end)) + '\n';
    // A few bytes into an empty socket buffer: sent whole or not at all.
    [[maybe_unused]] const ssize_t sent = ::send(connection->Fd, answer.constData(), static_cast<size_t>(answer.size()), MSG_NOSIGNAL);
    drop(connection);
}

void TLocalListener::drop(TConnection *connection)
{
    m_connections.erase(std::find(m_connections.begin(), m_connections.end(), connection));
    delete connection->Notifier;
    ::close(connection->Fd);
    delete connection;
}

std::optional<QByteArray> AskLocalListener(const QString &path, const QByteArray &request, int timeoutMs)
{
    sockaddr_un address;
    QString why;
    if (!addressFor(path, address, why))
        return std::nullopt;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return std::nullopt;
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    // One deadline for sending and receiving together: of 500 ms, 200 spent sending leave 300 for
    // the answer.
    const QDeadlineTimer deadline(timeoutMs);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        // A full backlog: the holder is busy or stuck, which is as good as no answer.
        return std::nullopt;
    }
    // Whoever listens there must be this user's own run.
    if (!PeerIsThisUser(fd))
        return std::nullopt;
    const QByteArray line = request + '\n';
    qsizetype written = 0;
    while (written < line.size()) {
        if (!waitFor(fd, POLLOUT, deadline))
            return std::nullopt;
        const ssize_t n = ::send(fd, line.constData() + written, static_cast<size_t>(line.size() - written), MSG_NOSIGNAL);
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return std::nullopt;
        // send() may take part of the line: if 3 of 5 bytes go, the next round sends the other 2.
        // A retryable error gives -1, counted as 0.
        written += std::max<ssize_t>(n, 0);
    }
    // Waits for the answer, so the window is in front when this start ends.
    QByteArray received;
    for (;;) {
        // Checked before the size limit and the wait, so an answer already here returns at once.
        if (const qsizetype end = received.indexOf('\n'); end >= 0)
            return received.left(end);
        if (received.size() > kMaxLine || !waitFor(fd, POLLIN, deadline))
            return std::nullopt;
        char buffer[kMaxLine];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
            return std::nullopt;
        received.append(buffer, std::max<ssize_t>(n, 0));
    }
}
