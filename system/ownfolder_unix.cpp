// The folder of the user's own files on POSIX systems: one descriptor of the
// folder, opened without following a link, and every file reached through
// it with the *at calls and O_NOFOLLOW, so no name is looked up twice.
#include "ownfolder.h"

#include "fileio_p.h"
#include "fileio_unix_p.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using FileIoUnix::SystemText;
using FileIoUnix::TDescriptor;

namespace {

bool fail(QString &errorText, const QString &text)
{
    errorText = text;
    return false;
}

// Why an entry of the folder is not a file of this user's to use; empty when
// it is. Asked of the entry itself, never of what a link names.
QString whyNotOwnFile(const struct stat &status)
{
    if (S_ISLNK(status.st_mode))
        return SymlinkText();
    if (QString why = FileIoUnix::Refusal(status); !why.isEmpty())
        return why;
    if (status.st_uid != ::geteuid())
        return OtherUsersFileText();
    return QString();
}

// The same for the folder, once opened.
QString whyNotOwnFolder(const struct stat &status)
{
    if (!S_ISDIR(status.st_mode))
        return SystemText(ENOTDIR);
    if (status.st_uid != ::geteuid())
        return OtherUsersFileText();
    // As strict as ssh is with its folder: a member of the group could put a
    // file of theirs here as well as anyone else could.
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return OthersMayWriteText();
    return QString();
}

} // namespace

QString SymlinkText()
{
    return QStringLiteral("シンボリックリンクです");
}

QString OtherUsersFileText()
{
    return QStringLiteral("他のユーザーのものです");
}

QString OthersMayWriteText()
{
    return QStringLiteral("他のユーザーも書き込めるフォルダーです");
}

TOwnFolder::~TOwnFolder()
{
    if (m_handle >= 0)
        ::close(int(m_handle));
}

TOwnFolder::TResult TOwnFolder::open(const QString &path, TOpen how, QString &errorText)
{
    if (m_handle >= 0)
        ::close(int(m_handle));
    m_handle = -1;
    m_path = path;
    const QFileInfo info(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    const QByteArray name = EncodeFileName(info.fileName());
    const QString parentPath = info.absolutePath();
    if (name.isEmpty()) { // the root folder
        errorText = SystemText(EPERM);
        return TResult::Refused;
    }

    // The folders above it are the user's choice of place (the program's
    // folder, the configuration folder) and are reached as named.
    const bool create = how == TOpen::Create;
    if (create)
        QDir().mkpath(parentPath);
    const TDescriptor parent(::open(EncodeFileName(parentPath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent.get() < 0) {
        const int error = errno;
        if (!create && (error == ENOENT || error == ENOTDIR))
            return TResult::Missing;
        errorText = SystemText(error);
        return create ? TResult::NotCreated : TResult::Refused;
    }

    constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    TDescriptor fd(::openat(parent.get(), name.constData(), flags));
    if (fd.get() < 0 && errno == ENOENT) {
        if (!create)
            return TResult::Missing;
        // For this user alone: nobody else has any business in it.
        if (::mkdirat(parent.get(), name.constData(), 0700) != 0 && errno != EEXIST) {
            errorText = SystemText(errno);
            return TResult::NotCreated;
        }
        fd.reset(::openat(parent.get(), name.constData(), flags));
    }
    if (fd.get() < 0) {
        const int error = errno;
        // A link, dangling or not, says ELOOP, and a file ENOTDIR: each is
        // told by what the entry is.
        struct stat entry = {};
        if (::fstatat(parent.get(), name.constData(), &entry, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(entry.st_mode))
            errorText = SymlinkText();
        else
            errorText = SystemText(error);
        return TResult::Refused;
    }
    struct stat status = {};
    if (::fstat(fd.get(), &status) != 0) {
        errorText = SystemText(errno);
        return TResult::Refused;
    }
    if (QString why = whyNotOwnFolder(status); !why.isEmpty()) {
        errorText = why;
        return TResult::Refused;
    }
    m_handle = fd.release();
    return TResult::Opened;
}

bool TOwnFolder::fileNames(QStringList &names, QString &errorText) const
{
    names.clear();
    // A descriptor of its own: reading the folder moves its offset.
    DIR *dir = ::fdopendir(::openat(int(m_handle), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir)
        return fail(errorText, SystemText(errno));
    errno = 0;
    while (const dirent *entry = ::readdir(dir)) {
        struct stat status = {};
        if (::fstatat(int(m_handle), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0
            && whyNotOwnFile(status).isEmpty())
            names << DecodeFileName(entry->d_name);
        errno = 0;
    }
    const int error = errno;
    ::closedir(dir);
    if (error != 0)
        return fail(errorText, SystemText(error));
    return true;
}

bool TOwnFolder::read(const QString &name, QByteArray &bytes, QString &errorText) const
{
    bytes.clear();
    if (auto fault = FileIoDetail::InjectedFault(TFileOp::Read, QDir(m_path).filePath(name)))
        return fail(errorText, *fault);
    const QByteArray entry = EncodeFileName(name);
    // Looked at before it is opened: opening a device can already act on it.
    struct stat status = {};
    if (::fstatat(int(m_handle), entry.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return fail(errorText, SystemText(errno));
    if (QString why = whyNotOwnFile(status); !why.isEmpty())
        return fail(errorText, why);
    // Non-blocking, in case a FIFO took the file's place since.
    const TDescriptor fd(
        ::openat(int(m_handle), entry.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0)
        return fail(errorText, errno == ELOOP ? SymlinkText() : SystemText(errno));
    if (::fstat(fd.get(), &status) != 0)
        return fail(errorText, SystemText(errno));
    if (QString why = whyNotOwnFile(status); !why.isEmpty())
        return fail(errorText, why);
    return FileIoUnix::ReadAll(fd.get(), qint64(status.st_size), bytes, errorText);
}

bool TOwnFolder::write(const QString &name, const QByteArray &bytes, QString &errorText) const
{
    const QString path = QDir(m_path).filePath(name);
    if (auto fault = FileIoDetail::InjectedFault(TFileOp::Write, path))
        return fail(errorText, *fault);
    const QByteArray entry = EncodeFileName(name);
    struct stat status = {};
    const bool exists = ::fstatat(int(m_handle), entry.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT)
        return fail(errorText, SystemText(errno));
    // A link is neither followed (it may name any file of the user's) nor
    // replaced (it is not a file the program made).
    if (exists) {
        if (QString why = whyNotOwnFile(status); !why.isEmpty())
            return fail(errorText, why);
    }
    return FileIoUnix::SaveInFolder(
        int(m_handle), EncodeFileName(m_path), entry, exists ? &status : nullptr,
        [&bytes](TSaveSink &sink) { return sink.write(bytes.constData(), bytes.size()); }, path, errorText);
}

bool TOwnFolder::remove(const QString &name, QString &errorText) const
{
    const QByteArray entry = EncodeFileName(name);
    struct stat status = {};
    if (::fstatat(int(m_handle), entry.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return fail(errorText, SystemText(errno));
    if (QString why = whyNotOwnFile(status); !why.isEmpty())
        return fail(errorText, why);
    if (::unlinkat(int(m_handle), entry.constData(), 0) != 0)
        return fail(errorText, SystemText(errno));
    // As a save's rename does: the removal survives a power loss.
    if (::fsync(int(m_handle)) != 0 && errno != EINVAL)
        return fail(errorText, SystemText(errno));
    return true;
}
