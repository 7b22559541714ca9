// The timestamp authority's transport: a plain HTTP/1.0 POST over NSPR's
// sockets, which NSS brings anyway. Qt Network would do it too, but the
// command line must not map it (nor what it brings, the proxy and Kerberos
// libraries) unless a timestamp is asked for; NSS has no HTTP client of its
// own (it only has a hook for one). Plain http:// is what authorities
// serve RFC 3161 on: the token is signed, so TLS would add no trust to it.
// HTTP/1.0 keeps the answer simple to read: no chunks, the body runs to the
// end of the connection.

#include "sign/signerror.h"
#include "timestamp.h"

#include <QUrl>

#include <memory>

#include <prerror.h>
#include <prio.h>
#include <prnetdb.h>

namespace {

// An answer bigger than this is no timestamp.
constexpr qsizetype kMaxAnswer = 1024 * 1024;

// Reads the calling thread's last NSPR error, so it has to run before another NSPR call can
// replace it. A code without a name is shown as its number.
QString nsprError()
{
    const PRErrorCode code = PR_GetError();
    if (code == PR_IO_TIMEOUT_ERROR)
        return QStringLiteral("時間切れ");
    const char *name = PR_ErrorToName(code);
    const char *text = PR_ErrorToString(code, PR_LANGUAGE_I_DEFAULT);
    QString result = name ? QString::fromLatin1(name) : QString::number(code);
    if (text && *text)
        result += QStringLiteral(": ") + QString::fromUtf8(text);
    return result;
}

struct TSocketCloser
{
    void operator()(PRFileDesc *socket) const { PR_Close(socket); }
};
using TUniqueSocket = std::unique_ptr<PRFileDesc, TSocketCloser>;

struct TAddrInfoFree
{
    void operator()(PRAddrInfo *info) const { PR_FreeAddrInfo(info); }
};

// What is left of the time the whole exchange may take.
class TDeadline final
{
public:
    // The clock starts at construction, so time spent connecting is already gone from what sending
    // and receiving may use.
    explicit TDeadline(std::chrono::milliseconds timeout)
        : m_start(PR_IntervalNow()), m_length(PR_MillisecondsToInterval(PRUint32(timeout.count())))
    {}
    PRIntervalTime Left() const
    {
        // Unsigned subtraction survives a wrap of the tick counter: from 0xFFFFFFF0 to 0x10 is 32
        // ticks.
        const PRIntervalTime spent = PR_IntervalNow() - m_start;
        // Without the test, 1200 ticks spent of 1000 would wrap to a huge wait instead of 0.
        return spent >= m_length ? PRIntervalTime(0) : m_length - spent;
    }

private:
    PRIntervalTime m_start;
    PRIntervalTime m_length;
};

// Post keeps everything about an exchange in local variables, so the object itself carries nothing
// from one call to the next.
class THttpTransport final : public ITimestampTransport
{
public:
    QByteArray Post(const QString &url, const QByteArray &request, std::chrono::milliseconds timeout) override
    {
        const QUrl parsed(url, QUrl::StrictMode);
        if (!parsed.isValid() || parsed.scheme() != QLatin1String("http") || parsed.host().isEmpty())
            throw SignError(TSignFailure::TimestampUrl, {url}, QStringLiteral("http:// の URL を指定してください"));
        const TDeadline deadline(timeout);
        TUniqueSocket socket = connected(parsed, url, deadline);

        // The encoded forms are plain ASCII, so toLatin1 loses nothing and no space can split the
        // request line. A URL with no path but the query x=1 asks for "/?x=1".
        QByteArray path = parsed.path(QUrl::FullyEncoded).toLatin1();
        if (path.isEmpty())
            path = "/";
        if (parsed.hasQuery())
            path += '?' + parsed.query(QUrl::FullyEncoded).toLatin1();
        // port() is -1 when the URL names none, and Host then goes without one.
        const QByteArray host = parsed.host(QUrl::FullyEncoded).toLatin1()
                                + (parsed.port() > 0 ? ':' + QByteArray::number(parsed.port()) : QByteArray());
        // Content-Length tells the server where the request ends, as the connection has to stay
        // open for the answer.
        const QByteArray message = "POST " + path + " HTTP/1.0\r\nHost: " + host
                                   + "\r\nContent-Type: application/timestamp-query\r\nContent-Length: "
                                   + QByteArray::number(request.size()) + "\r\nConnection: close\r\n\r\n" + request;
        // A send may take only part: if 500 of 700 bytes went out, the next round starts at offset
        // 500 with 200 left.
        for (qsizetype sent = 0; sent < message.size();) {
            const PRInt32 n = PR_Send(socket.get(), message.constData() + sent, PRInt32(message.size() - sent), 0,
                                      deadline.Left());
            if (n <= 0)
                throw SignError(TSignFailure::TimestampUnreachable, {url}, nsprError());
            sent += n;
        }

        QByteArray answer;
        char buffer[16384];
        for (;;) {
            const PRInt32 n = PR_Recv(socket.get(), buffer, PRInt32(sizeof buffer), 0, deadline.Left());
            if (n < 0)
                throw SignError(TSignFailure::TimestampUnreachable, {url}, nsprError());
            // Zero means the other side closed the connection, which ends the answer.
            if (n == 0)
                break;
            answer.append(buffer, n);
            if (answer.size() > kMaxAnswer)
                throw SignError(TSignFailure::TimestampMalformed, {url}, QStringLiteral("応答が大きすぎます"));
        }
        return body(answer, url);
    }

private:
    static TUniqueSocket connected(const QUrl &parsed, const QString &url, const TDeadline &deadline)
    {
        const QByteArray host = parsed.host(QUrl::FullyEncoded).toLatin1();
        std::unique_ptr<PRAddrInfo, TAddrInfoFree> info(
            PR_GetAddrInfoByName(host.constData(), PR_AF_UNSPEC, PR_AI_ADDRCONFIG));
        if (!info)
            throw SignError(TSignFailure::TimestampUnreachable, {url}, nsprError());
        const PRUint16 port = PRUint16(parsed.port(80));
        PRNetAddr address;
        QString reason;
        // Tries the host's addresses in turn until one connects, for example IPv4 after an
        // unreachable IPv6 one. All attempts draw on the same deadline, and if none succeeds the
        // last reason is reported.
        for (void *it = PR_EnumerateAddrInfo(nullptr, info.get(), port, &address); it;
             it = PR_EnumerateAddrInfo(it, info.get(), port, &address)) {
            TUniqueSocket socket(PR_OpenTCPSocket(address.raw.family));
            if (socket && PR_Connect(socket.get(), &address, deadline.Left()) == PR_SUCCESS)
                return socket;
            // Read before the socket's destructor closes it, which could overwrite the error.
            reason = nsprError();
        }
        throw SignError(TSignFailure::TimestampUnreachable, {url}, reason);
    }

    static QByteArray body(const QByteArray &answer, const QString &url)
    {
        const qsizetype end = answer.indexOf("\r\n\r\n");
        if (end < 0 || !answer.startsWith("HTTP/1."))
            throw SignError(TSignFailure::TimestampMalformed, {url}, QStringLiteral("HTTP の応答ではありません"));
        // Splitting at the line feed leaves a carriage return on each line, which trimmed()
        // removes.
        const QList<QByteArray> lines = answer.left(end).split('\n');
        const QList<QByteArray> status = lines.first().trimmed().split(' ');
        // Only 200 is accepted, so a redirect is refused too. mid(9) drops the version and its
        // space: "HTTP/1.0 404 Not Found" is reported as "404 Not Found".
        if (status.size() < 2 || status.at(1) != "200")
            throw SignError(TSignFailure::TimestampRefused, {url},
                            QStringLiteral("HTTP ") + QString::fromLatin1(lines.first().trimmed().mid(9)));
        QByteArray content = answer.mid(end + 4);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            if (line.toLower().startsWith("content-length:")) {
                bool ok = false;
                // 15 is the length of "content-length:". If 5000 bytes are announced and 3200
                // came, the answer was cut off; if 3200 are announced and 3300 came, the last 100
                // are dropped. Without this header the body is whatever arrived before the close.
                const qsizetype length = line.mid(15).trimmed().toLongLong(&ok);
                if (!ok || length > content.size())
                    throw SignError(TSignFailure::TimestampMalformed, {url},
                                    QStringLiteral("応答が途中で切れています"));
                content.truncate(length);
            }
        }
        return content;
    }
};

} // namespace

ITimestampTransport &HttpTimestampTransport()
{
    // Built on the first call and shared by later ones; callers must not delete it.
    static THttpTransport transport;
    return transport;
}
