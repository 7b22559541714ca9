#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>

// How a timestamp request reaches its authority: a POST of the request
// (application/timestamp-query), the answer's body back. Tests put a
// loopback authority behind one.
class ITimestampTransport
{
public:
    virtual ~ITimestampTransport() = default;
    // The body of the answer; throws TSignError (TimestampUrl,
    // TimestampUnreachable) when there is none in time.
    virtual QByteArray Post(const QString &url, const QByteArray &request, std::chrono::milliseconds timeout) = 0;
};

// The built-in transport: HTTP/1.0 over NSPR's sockets, for http:// URLs.
ITimestampTransport &HttpTimestampTransport();

struct TTimestampOptions
{
    QString url;
    std::chrono::milliseconds timeout{30000};
    ITimestampTransport *transport = nullptr; // null: HttpTimestampTransport()
};

// The CMS SignedData with an RFC 3161 timestamp over its signer's signature
// value added as the unsigned attribute id-aa-timeStampToken. The answer
// must grant the request, carry a SignedData token whose imprint and nonce
// are the request's; otherwise a TSignError, and nothing is returned.
QByteArray AddTimestamp(const QByteArray &cms, const TTimestampOptions &options);
