#include "userinfo_unix.h"

#include <cerrno>
#include <vector>

#include <unistd.h>

namespace {

// The longest names, terminators included: 256 UTF-16 units for a user name
// and 256 bytes for a host name.
constexpr qsizetype UserNameCapacity = 256;
constexpr std::size_t HostNameCapacity = 256;

// The passwd buffer grows on demand; past this the entry is not a sane one.
constexpr std::size_t MaxPasswdBuffer = 1 << 20;

} // namespace

std::optional<QString> UserNameOf(uid_t uid, const TPasswdLookup &lookup)
{
    const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? std::size_t(suggested) : 1024);
    passwd entry {};
    passwd *result = nullptr;
    int error = 0;
    while ((error = lookup(uid, &entry, buffer.data(), buffer.size(), &result)) == ERANGE
           && buffer.size() < MaxPasswdBuffer)
        buffer.resize(buffer.size() * 2);
    if (error != 0 || !result || !result->pw_name)
        return std::nullopt;

    QString name = QString::fromLocal8Bit(result->pw_name);
    if (name.size() >= UserNameCapacity)
        return std::nullopt;
    return name;
}

QString HostNameFrom(const THostNameCall &call)
{
    char buffer[HostNameCapacity] = {};
    if (call(buffer, sizeof buffer) != 0)
        return QStringLiteral("NONAME");
    // A truncated name need not be terminated.
    buffer[sizeof buffer - 1] = '\0';
    return QString::fromLocal8Bit(buffer);
}

std::optional<QString> GetUserName()
{
    return UserNameOf(geteuid(), getpwuid_r);
}

QString GetHostName()
{
    return HostNameFrom(gethostname);
}

QString UserIdentity()
{
    return QString::number(geteuid());
}
