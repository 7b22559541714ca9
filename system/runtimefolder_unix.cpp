#include "runtimefolder.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <csignal>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A folder (not a link to one) that this user owns and no one else may
// enter, list or write.
QString whyNotPrivate(const QString &folder)
{
    struct stat status = {};
    if (::lstat(QFile::encodeName(folder).constData(), &status) != 0)
        return qt_error_string(errno);
    if (!S_ISDIR(status.st_mode))
        return QStringLiteral("not a folder");
    if (status.st_uid != ::geteuid())
        return QStringLiteral("owned by another user");
    if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return QStringLiteral("open to other users");
    return QString();
}

} // namespace

QString PrivateRuntimeFolder(const QString &xdgRuntimeDir, const QString &tempFolder, QString &why)
{
    if (QDir::isAbsolutePath(xdgRuntimeDir) && whyNotPrivate(QDir::cleanPath(xdgRuntimeDir)).isEmpty())
        return QDir::cleanPath(xdgRuntimeDir);
    // The temporary folder is shared: the folder is made for this user alone,
    // and one that someone else made first is never trusted.
    const QString own = QDir::cleanPath(tempFolder + QStringLiteral("/soramine-") + QString::number(::geteuid()));
    if (::mkdir(QFile::encodeName(own).constData(), 0700) != 0 && errno != EEXIST) {
        why = own + QStringLiteral(": ") + qt_error_string(errno);
        return QString();
    }
    if (const QString problem = whyNotPrivate(own); !problem.isEmpty()) {
        why = own + QStringLiteral(": ") + problem;
        return QString();
    }
    return own;
}

QString PrivateRuntimeFolder(QString &why)
{
    return PrivateRuntimeFolder(qEnvironmentVariable("XDG_RUNTIME_DIR"), QDir::tempPath(), why);
}

QString PrivateFilesFolder(QString &why)
{
    return PrivateRuntimeFolder(why);
}

bool PeerIsThisUser(qintptr socketDescriptor)
{
    struct ucred credentials = {};
    socklen_t size = sizeof credentials;
    if (::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0
        || size != sizeof credentials)
        return false;
    return credentials.uid == ::geteuid();
}

bool ProcessIsRunning(qint64 pid)
{
    // Signal 0 only asks; EPERM means it runs, as another user.
    return pid > 0 && pid == qint64(pid_t(pid)) && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}
