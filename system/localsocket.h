#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QSocketNotifier;

// A local socket that answers one line with one line, for this user's own
// processes only: what a second start needs to hand over to the first.
//
// Written for the one exchange it serves rather than taken from Qt Network:
// that library brings Kerberos and proxy libraries with it, which cost every
// start of the window about 4 ms and 1.5 MB while they are never used. Each
// system has its own source: localsocket_<system>.cpp.
class TLocalListener final : public QObject
{
    Q_OBJECT

public:
    // Gives the line to send back for a request line (without its "\n").
    using TAnswer = std::function<QByteArray(const QByteArray &request)>;

    explicit TLocalListener(TAnswer answer, QObject *parent = nullptr);
    ~TLocalListener() override;
    Q_DISABLE_COPY_MOVE(TLocalListener)

    // Listens at path, open to this user alone. replaceStale removes whatever
    // is at path first (a socket left by a crashed run). False, with why set,
    // when it cannot.
    bool Listen(const QString &path, bool replaceStale, QString &why);
    // Stops listening, drops open connections and removes the socket.
    void Close();
    bool IsListening() const { return m_fd >= 0; }

private:
    struct TConnection;
    void accept();
    void readFrom(TConnection *connection);
    void drop(TConnection *connection);

    TAnswer m_answer;
    QString m_path;
    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    std::vector<TConnection *> m_connections;
};

// Sends request (one line, "\n" added) to the listener at path and returns
// its answer line, without the "\n". nullopt when nobody listens there, the
// peer is not this user, or no whole answer comes within timeoutMs.
std::optional<QByteArray> AskLocalListener(const QString &path, const QByteArray &request, int timeoutMs);
