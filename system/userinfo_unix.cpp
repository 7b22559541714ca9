#include "userinfo_unix.h"

#include <QDir>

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

namespace {

// Calls back with the passwd entry of uid, growing the buffer as the lookup
// asks; false when there is no entry or the lookup fails.
bool withPasswdEntry(uid_t uid, const TPasswdLookup &lookup, const std::function<void(const passwd &)> &use)
{
    const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? std::size_t(suggested) : 1024);
    passwd entry {};
    passwd *result = nullptr;
    int error = 0;
    while ((error = lookup(uid, &entry, buffer.data(), buffer.size(), &result)) == ERANGE
           && buffer.size() < MaxPasswdBuffer)
        buffer.resize(buffer.size() * 2);
    if (error != 0 || !result)
        return false;
    use(*result);
    return true;
}

} // namespace

std::optional<QString> UserNameOf(uid_t uid, const TPasswdLookup &lookup)
{
    std::optional<QString> name;
    withPasswdEntry(uid, lookup, [&name](const passwd &entry) {
        if (entry.pw_name)
            name = QString::fromLocal8Bit(entry.pw_name);
    });
    if (name && name->size() >= UserNameCapacity)
        return std::nullopt;
    return name;
}

QString HomeFolderOf(const QString &homeVariable, uid_t uid, const TPasswdLookup &lookup)
{
    if (QDir::isAbsolutePath(homeVariable))
        return homeVariable;
    // Unset (a service, "env -i") or relative: the account's own entry.
    QString home;
    withPasswdEntry(uid, lookup, [&home](const passwd &entry) {
        if (entry.pw_dir)
            home = QString::fromLocal8Bit(entry.pw_dir);
    });
    return QDir::isAbsolutePath(home) ? home : QString();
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

QString HomeFolder()
{
    return HomeFolderOf(qEnvironmentVariable("HOME"), geteuid(), getpwuid_r);
}

QString ConfigHome()
{
    return qEnvironmentVariable("XDG_CONFIG_HOME");
}

QString UserIdentity()
{
    return QString::number(geteuid());
}
