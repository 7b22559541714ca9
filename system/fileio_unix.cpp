// The file primitives on POSIX systems. Qt's QFile and QSaveFile are not
// used for these: QFile opens a FIFO in blocking mode (start-up would wait
// for a writer for ever) and QSaveFile reports success when a buffered write
// failed on a full disk, so each step here is a system call whose result is
// checked on its own.
#include "fileio_p.h"
#include "fileio_unix_p.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <functional>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct FileId
{
    dev_t device = 0;
    ino_t inode = 0;
    bool valid = false;
};

FileId &ownExecutable()
{
    static FileId id;
    return id;
}

bool isOwnExecutable(const struct stat &status)
{
    const FileId &own = ownExecutable();
    return own.valid && status.st_dev == own.device && status.st_ino == own.inode;
}

using FileIoUnix::SystemText;
using TDescriptor = FileIoUnix::TDescriptor;

QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArray(".");
    if (slash == 0)
        return QByteArray("/");
    return path.first(slash);
}

// Makes a completed rename survive a power loss. A file system that cannot
// sync a folder says EINVAL; there is nothing more to do there.
bool syncFolder(const QByteArray &folder, QString &errorText)
{
    TDescriptor fd(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0)
        return true; // the rename is done; a folder we cannot open we cannot sync either
    if (::fsync(fd.get()) != 0 && errno != EINVAL) {
        errorText = SystemText(errno);
        return false;
    }
    return true;
}

QByteArray randomSuffix()
{
    return FileIoDetail::TemporarySuffix([](int n) { return int(QRandomGenerator::system()->bounded(n)); })
        .toLatin1();
}

bool fail(QString &errorText, const QString &text)
{
    errorText = text;
    return false;
}

using FileIoUnix::SameFile;

QByteArray nameOf(const QByteArray &path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

// The program's own files (ProtectProgramFile) and folders of its own files
// (ProtectProgramFolder), as absolute paths.
std::vector<QByteArray> &programFiles()
{
    static std::vector<QByteArray> files;
    return files;
}

std::vector<QByteArray> &programFolders()
{
    static std::vector<QByteArray> folders;
    return folders;
}

// The entry of folder that is file by another name (a hard link); empty
// when none.
QByteArray entryThatIs(const QByteArray &folder, const struct stat &file)
{
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return QByteArray();
    QByteArray found;
    while (const dirent *entry = ::readdir(dir)) {
        struct stat status = {};
        if (::fstatat(::dirfd(dir), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(status, file)) {
            found = folder + '/' + entry->d_name;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

// The registered program file that a save to target would replace or
// create; empty when none. target is the file itself, its symlinks followed.
QString programFileAt(const QByteArray &target)
{
    struct stat file = {}, folder = {};
    const bool exists = ::stat(target.constData(), &file) == 0;
    const bool folderKnown = ::stat(folderOf(target).constData(), &folder) == 0;
    // The same name in the same folder, however the folder is spelled: the
    // file the program would use, when it does not exist yet.
    const auto sameNameBeside = [&](const QByteArray &own) {
        struct stat status = {};
        return folderKnown && nameOf(target) == nameOf(own) && ::stat(folderOf(own).constData(), &status) == 0
            && SameFile(status, folder);
    };
    for (const QByteArray &own : programFiles()) {
        struct stat status = {};
        // The same file by any name: a link or a hard link to it.
        if ((exists && ::stat(own.constData(), &status) == 0 && SameFile(status, file)) || sameNameBeside(own))
            return DecodeFileName(own);
    }
    for (const QByteArray &own : programFolders()) {
        struct stat status = {};
        const bool ownExists = ::stat(own.constData(), &status) == 0;
        // The folder itself: a file made in its place would keep the
        // program from making it.
        if ((exists && ownExists && SameFile(status, file)) || sameNameBeside(own))
            return DecodeFileName(own);
        // A file in it, by any spelling of the folder.
        if (folderKnown && ownExists && SameFile(status, folder))
            return DecodeFileName(own + '/' + nameOf(target));
        // A hard link elsewhere to a file in it.
        if (exists && ownExists && S_ISREG(file.st_mode) && file.st_nlink > 1) {
            if (const QByteArray entry = entryThatIs(own, file); !entry.isEmpty())
                return DecodeFileName(entry);
        }
    }
    return QString();
}

// Whether the running user may write the file, as cp would find: the
// system's answer, and for root (who passes every permission check) at least
// one write permission bit.
bool isWritable(const QByteArray &target, const struct stat &status)
{
    if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return false;
    return ::faccessat(AT_FDCWD, target.constData(), W_OK, AT_EACCESS) == 0 || errno != EACCES;
}

// The kernel's rule for protected symlinks: in a sticky folder everyone may
// write to, a link is followed only when it belongs to the follower or to
// the folder's owner. Checked here: the links are read here rather than
// followed by the kernel, and the rule may be switched off.
bool mayFollow(const QByteArray &link, const struct stat &linkStatus)
{
    struct stat folder = {};
    if (::stat(folderOf(link).constData(), &folder) != 0)
        return false;
    if (!(folder.st_mode & S_ISVTX) || !(folder.st_mode & S_IWOTH))
        return true;
    return linkStatus.st_uid == ::geteuid() || linkStatus.st_uid == folder.st_uid;
}

// The file a save to path replaces: the end of its chain of symlinks. A
// dangling link has no target to keep: the link itself is then replaced.
bool resolveSaveTarget(const QByteArray &path, QByteArray &target, QString &errorText)
{
    target = path;
    for (int links = 0;; ++links) {
        struct stat status = {};
        if (::lstat(target.constData(), &status) != 0) {
            if (errno != ENOENT)
                return fail(errorText, SystemText(errno));
            if (links > 0)
                target = path;
            return true;
        }
        if (!S_ISLNK(status.st_mode))
            return true;
        if (links == 40) // the system's own limit (ELOOP)
            return fail(errorText, SystemText(ELOOP));
        if (!mayFollow(target, status))
            return fail(errorText, ForeignSymlinkText());
        char buffer[PATH_MAX];
        const ssize_t length = ::readlink(target.constData(), buffer, sizeof buffer);
        if (length < 0)
            return fail(errorText, SystemText(errno));
        if (std::size_t(length) == sizeof buffer)
            return fail(errorText, SystemText(ENAMETOOLONG));
        const QByteArray content(buffer, length);
        target = content.startsWith('/') ? content : folderOf(target) + '/' + content;
    }
}

// The temporary file of the save in progress, for the signal handler: a C
// string and a flag that is set once the string is whole and cleared once
// the file is gone or renamed. A lock-free atomic, since the handler may run
// in any thread and may read neither a lock nor a QByteArray.
char pendingTemporary[PATH_MAX];
std::atomic<bool> temporaryPending{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void notePendingTemporary(const QByteArray &temporary)
{
    if (std::size_t(temporary.size()) >= sizeof pendingTemporary)
        return; // longer than any path the system opens; never made
    std::memcpy(pendingTemporary, temporary.constData(), std::size_t(temporary.size()) + 1);
    temporaryPending.store(true);
}

void clearPendingTemporary()
{
    temporaryPending.store(false);
}

void removeTemporaryAndEnd(int signal)
{
    if (temporaryPending.load())
        ::unlink(pendingTemporary);
    // The handler was reset to the default action on entry (SA_RESETHAND):
    // raised again, the signal ends the process as it would have without us.
    ::raise(signal);
}

enum class TSaveKind { State, Output };

// The temporary file of a save while it is written to.
class TemporarySink final : public TSaveSink
{
public:
    explicit TemporarySink(int fd) : m_fd(fd) {}

    bool write(const char *data, qint64 size) override
    {
        while (size > 0) {
            const ssize_t n = ::write(m_fd, data, std::size_t(size));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return failed(errno);
            data += n;
            size -= n;
        }
        return true;
    }

    bool copy(const TInputFile &from, qint64 length) override
    {
        off_t offset = 0;
#ifdef __linux__
        // Inside the kernel, and a shared extent where the file system can:
        // a copy of a big file costs little more than its page cache.
        while (offset < length) {
            const ssize_t n = ::copy_file_range(from.handle(), &offset, m_fd, nullptr, std::size_t(length - offset), 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && offset == 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP))
                break; // this pair of file systems cannot: copied below
            if (n < 0)
                return failed(errno);
            if (n == 0)
                return failed(EIO); // the file is shorter than it was
        }
#endif
        QByteArray buffer(qsizetype(1) << 20, Qt::Uninitialized);
        while (offset < length) {
            QString text;
            const qint64 n = from.readAt(offset, buffer.data(), std::min<qint64>(buffer.size(), length - offset), text);
            if (n <= 0) {
                m_errorText = n < 0 ? text : SystemText(EIO);
                return false;
            }
            if (!write(buffer.constData(), n))
                return false;
            offset += n;
        }
        return true;
    }

private:
    bool failed(int error)
    {
        m_errorText = SystemText(error);
        return false;
    }

    int m_fd;
};

using TProduce = std::function<bool(TSaveSink &sink)>;

// A save's temporary file is locked (flock) from the moment it is made until
// it is renamed or removed, and a clean-up removes only one whose lock it can
// take: the lock goes with the process, so a save that is still writing,
// however long it takes, keeps its file, and one that was killed (even by
// SIGKILL, which leaves no handler a chance) leaves a file nobody holds. No
// age or size tells these apart. A file system without such locks keeps its
// leftovers: nothing there tells a live save from a dead one.
//
// A clean-up may take a new file's lock in the moment between its making
// and its locking: the save then finds its lock taken or its name gone, and
// makes another.
bool lockedAsMade(int folderFd, const QByteArray &name, int fd)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return errno != EWOULDBLOCK; // no locks here: nothing can take it for a leftover either
    struct stat made = {}, named = {};
    return ::fstat(fd, &made) == 0 && ::fstatat(folderFd, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0
        && SameFile(made, named);
}

// Removes one temporary file of a save that is over: a regular file of this
// user's (never a link) whose lock nobody holds, checked to be the one
// locked before it goes. Looked at before it is opened: opening a device can
// already act on it.
void removeIfLeftOver(int folderFd, const char *name)
{
    struct stat status = {};
    if (::fstatat(folderFd, name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode)
        || status.st_uid != ::geteuid())
        return;
    // Read-only for a lock, write-only where the kept permissions of the
    // file it would have replaced allow no reading.
    TDescriptor fd(::openat(folderFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0 && errno == EACCES)
        fd.reset(::openat(folderFd, name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened = {}, named = {};
    if (fd.get() < 0 || ::fstat(fd.get(), &opened) != 0 || !SameFile(opened, status)
        || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        return;
    if (::fstatat(folderFd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(named, opened))
        ::unlinkat(folderFd, name, 0);
}

// Whether this process has not yet cleared folder. A folder is cleared at
// the first save into it: leftovers come from runs that ended before, and a
// run writing many files into one folder (--out-dir) reads it once.
bool firstSaveInto(int folderFd, const QByteArray &folder)
{
    struct FolderSeen
    {
        QByteArray path;
        dev_t device;
        ino_t inode;
    };
    static std::mutex mutex;
    static std::vector<FolderSeen> seen;
    struct stat status = {};
    if (::fstat(folderFd, &status) != 0)
        return false;
    const std::lock_guard<std::mutex> guard(mutex);
    for (const FolderSeen &folderSeen : seen) {
        if (folderSeen.path == folder && folderSeen.device == status.st_dev && folderSeen.inode == status.st_ino)
            return false;
    }
    seen.push_back({folder, status.st_dev, status.st_ino});
    return true;
}

// What saves killed part-way left in the folder: names of exactly a
// temporary file's shape only.
void removeLeftoversIn(int folderFd)
{
    // A descriptor of its own: reading the folder moves its offset.
    DIR *dir = ::fdopendir(::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir)
        return; // a folder we may not read: its leftovers stay
    while (const dirent *entry = ::readdir(dir)) {
        if (FileIoDetail::IsTemporaryName(DecodeFileName(entry->d_name)))
            removeIfLeftOver(folderFd, entry->d_name);
    }
    ::closedir(dir);
}

bool writeFile(const QString &path, const TProduce &produce, QString &errorText, TSaveKind kind)
{
    if (auto fault = FileIoDetail::InjectedFault(TFileOp::Write, path))
        return fail(errorText, *fault);

    // Through a symlink the target is replaced and the link kept, as editors
    // do.
    QByteArray target;
    if (!resolveSaveTarget(EncodeFileName(path), target, errorText))
        return false;
    if (kind == TSaveKind::Output) {
        if (const QString own = programFileAt(target); !own.isEmpty())
            return fail(errorText, ProgramFileText(own));
    }
    struct stat status = {};
    bool exists = false;
    if (::stat(target.constData(), &status) == 0) {
        exists = true;
        if (QString why = FileIoUnix::Refusal(status); !why.isEmpty())
            return fail(errorText, why);
        if (kind == TSaveKind::Output && !isWritable(target, status))
            return fail(errorText, ReadOnlyFileText());
    } else if (errno != ENOENT) {
        return fail(errorText, SystemText(errno));
    }

    const QByteArray folder = folderOf(target);
    TDescriptor folderFd(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
#ifdef O_PATH
    // A folder we may write in but not list (mode 0300) is still one to save in.
    if (folderFd.get() < 0 && errno == EACCES)
        folderFd.reset(::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
#endif
    if (folderFd.get() < 0)
        return fail(errorText, SystemText(errno));
    return FileIoUnix::SaveInFolder(folderFd.get(), folder, nameOf(target), exists ? &status : nullptr, produce, path,
                                    errorText);
}

} // namespace

bool FileIoUnix::SaveInFolder(int folderFd, const QByteArray &folder, const QByteArray &name,
                              const struct stat *replaced, const TProduce &produce, const QString &faultPath,
                              QString &errorText)
{
    if (firstSaveInto(folderFd, folder))
        removeLeftoversIn(folderFd);

    QByteArray temporary;
    TDescriptor fd;
    for (int attempt = 0; attempt < 100 && fd.get() < 0; ++attempt) {
        temporary = name + '.' + randomSuffix();
        fd.reset(::openat(folderFd, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (fd.get() < 0 && errno != EEXIST)
            return fail(errorText, SystemText(errno));
        if (fd.get() >= 0 && !lockedAsMade(folderFd, temporary, fd.get()))
            fd.reset(-1); // a clean-up took it in that moment, and removes it
    }
    if (fd.get() < 0)
        return fail(errorText, SystemText(EEXIST));
    notePendingTemporary((folder.endsWith('/') ? folder : folder + '/') + temporary);

    // From here every failure removes the temporary file; the old file has
    // not been touched.
    const auto abandon = [&](const QString &text) {
        ::unlinkat(folderFd, temporary.constData(), 0);
        fd.reset(-1);
        clearPendingTemporary();
        return fail(errorText, text);
    };
    if (replaced && ::fchmod(fd.get(), replaced->st_mode & 07777) != 0)
        return abandon(SystemText(errno));
    if (auto fault = FileIoDetail::InjectedFault(TFileOp::WriteData, faultPath))
        return abandon(*fault);
    TemporarySink sink(fd.get());
    bool produced = false;
    try {
        produced = produce(sink);
    } catch (...) {
        abandon(QString());
        throw;
    }
    if (!produced)
        return abandon(sink.errorText().isEmpty() ? errorText : sink.errorText());
    if (auto fault = FileIoDetail::InjectedFault(TFileOp::Sync, faultPath))
        return abandon(*fault);
    if (::fsync(fd.get()) != 0)
        return abandon(SystemText(errno));
    // The lock belongs to the open file, not to one descriptor: a second one
    // keeps it past the checked close, until the rename is done. (Where the
    // system emulates it with record locks, as on NFS, any close drops it; a
    // clean-up in that moment makes the rename fail, and the old file stays.)
    const TDescriptor keepsLock(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
    if (!fd.close())
        return abandon(SystemText(errno));
    if (auto fault = FileIoDetail::InjectedFault(TFileOp::Rename, faultPath))
        return abandon(*fault);
    if (::renameat(folderFd, temporary.constData(), folderFd, name.constData()) != 0)
        return abandon(SystemText(errno));
    clearPendingTemporary();
    // Makes the rename survive a power loss. A file system that cannot sync
    // a folder says EINVAL, and a folder opened only to be named (O_PATH)
    // cannot be synced: there is nothing more to do there.
    if (::fsync(folderFd) != 0 && errno != EINVAL && errno != EBADF)
        return fail(errorText, SystemText(errno));
    return true;
}

void SetOwnExecutable(const QString &path)
{
    struct stat status = {};
    FileId &own = ownExecutable();
    own = FileId();
    if (!path.isEmpty() && ::stat(EncodeFileName(path).constData(), &status) == 0)
        own = FileId{ status.st_dev, status.st_ino, true };
}

TFileKind KindOfFile(const QString &path)
{
    struct stat status = {};
    if (::stat(EncodeFileName(path).constData(), &status) != 0)
        return errno == ENOENT || errno == ENOTDIR ? TFileKind::Missing : TFileKind::Other;
    if (S_ISDIR(status.st_mode))
        return TFileKind::Directory;
    if (!S_ISREG(status.st_mode))
        return TFileKind::Other;
    return isOwnExecutable(status) ? TFileKind::OwnExecutable : TFileKind::Regular;
}

bool IsSameFile(const QString &a, const QString &b)
{
    struct stat first = {};
    struct stat second = {};
    return ::stat(EncodeFileName(a).constData(), &first) == 0
        && ::stat(EncodeFileName(b).constData(), &second) == 0 && first.st_dev == second.st_dev
        && first.st_ino == second.st_ino;
}

namespace {

// Opens a file to read, checked before and after opening: only a regular
// file that is not the program itself. Returns the descriptor, or -1 with
// the reason in errorText.
int openForReading(const QString &path, struct stat &status, QString &errorText)
{
    const auto refuse = [&errorText](const QString &text) {
        errorText = text;
        return -1;
    };
    const QByteArray name = EncodeFileName(path);
    // Checked before opening: opening a device can already act on it.
    if (::stat(name.constData(), &status) != 0)
        return refuse(SystemText(errno));
    if (QString why = FileIoUnix::Refusal(status); !why.isEmpty())
        return refuse(why);
    // Non-blocking, in case a FIFO took the file's place since the check.
    TDescriptor fd(::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0)
        return refuse(SystemText(errno));
    if (::fstat(fd.get(), &status) != 0)
        return refuse(SystemText(errno));
    if (QString why = FileIoUnix::Refusal(status); !why.isEmpty())
        return refuse(why);
    return fd.release();
}

} // namespace

bool ReadWholeFile(const QString &path, QByteArray &bytes, QString &errorText)
{
    bytes.clear();
    if (auto fault = FileIoDetail::InjectedFault(TFileOp::Read, path))
        return fail(errorText, *fault);
    struct stat status = {};
    TDescriptor fd(openForReading(path, status, errorText));
    if (fd.get() < 0)
        return false;

    return FileIoUnix::ReadAll(fd.get(), qint64(status.st_size), bytes, errorText);
}

bool WriteWholeFile(const QString &path, const QByteArray &bytes, QString &errorText)
{
    return writeFile(path, [&](TSaveSink &sink) { return sink.write(bytes.constData(), bytes.size()); }, errorText,
                     TSaveKind::State);
}

bool WriteOutputFile(const QString &path, const QByteArray &bytes, QString &errorText)
{
    return writeFile(path, [&](TSaveSink &sink) { return sink.write(bytes.constData(), bytes.size()); }, errorText,
                     TSaveKind::Output);
}

bool WriteOutputFileFrom(const QString &path, const std::function<bool(TSaveSink &sink)> &produce, QString &errorText)
{
    return writeFile(path, produce, errorText, TSaveKind::Output);
}

TInputFile::~TInputFile()
{
    if (m_handle >= 0)
        ::close(m_handle);
}

bool TInputFile::open(const QString &path, QString &errorText)
{
    if (m_handle >= 0)
        ::close(m_handle);
    m_handle = -1;
    m_size = 0;
    if (auto fault = FileIoDetail::InjectedFault(TFileOp::Read, path))
        return fail(errorText, *fault);
    struct stat status = {};
    TDescriptor fd(openForReading(path, status, errorText));
    if (fd.get() < 0)
        return false;
    m_size = qint64(status.st_size);
    m_handle = fd.release();
    return true;
}

qint64 TInputFile::readAt(qint64 offset, char *data, qint64 length, QString &errorText) const
{
    qint64 filled = 0;
    while (filled < length) {
        const ssize_t n = ::pread(m_handle, data + filled, std::size_t(length - filled), off_t(offset + filled));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            errorText = SystemText(errno);
            return -1;
        }
        if (n == 0)
            break;
        filled += n;
    }
    return filled;
}

void ProtectProgramFile(const QString &path)
{
    if (!path.isEmpty())
        programFiles().push_back(EncodeFileName(QFileInfo(path).absoluteFilePath()));
}

void ProtectProgramFolder(const QString &path)
{
    if (!path.isEmpty())
        programFolders().push_back(EncodeFileName(QFileInfo(path).absoluteFilePath()));
}

void ForgetProgramFilesForTesting()
{
    programFiles().clear();
    programFolders().clear();
}

void RemoveTemporaryOnSignals()
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction action = {};
        // A signal ignored on purpose (nohup) stays ignored.
        if (::sigaction(signal, nullptr, &action) != 0 || action.sa_handler == SIG_IGN)
            continue;
        action = {};
        action.sa_handler = removeTemporaryAndEnd;
        action.sa_flags = SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
    }
}

bool RenameFile(const QString &from, const QString &to, QString &errorText)
{
    if (auto fault = FileIoDetail::InjectedFault(TFileOp::Rename, to))
        return fail(errorText, *fault);
    const QByteArray source = EncodeFileName(from);
    const QByteArray destination = EncodeFileName(to);
    struct stat status = {};
    // A link is moved as the link; anything else must be a file we may use.
    if (::lstat(source.constData(), &status) != 0)
        return fail(errorText, SystemText(errno));
    if (!S_ISLNK(status.st_mode)) {
        if (QString why = FileIoUnix::Refusal(status); !why.isEmpty())
            return fail(errorText, why);
    }
    if (::stat(destination.constData(), &status) == 0) {
        if (QString why = FileIoUnix::Refusal(status); !why.isEmpty())
            return fail(errorText, why);
    }
    if (::rename(source.constData(), destination.constData()) != 0)
        return fail(errorText, SystemText(errno));
    return syncFolder(folderOf(destination), errorText);
}

void FileIoDetail::RemoveIfLeftOver(const QString &path)
{
    const QByteArray name = EncodeFileName(path);
    const TDescriptor folderFd(::open(folderOf(name).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderFd.get() >= 0)
        removeIfLeftOver(folderFd.get(), nameOf(name).constData());
}

QString FileIoUnix::SystemText(int error)
{
    return qt_error_string(error);
}

QString FileIoUnix::Refusal(const struct stat &status)
{
    if (S_ISDIR(status.st_mode))
        return SystemText(EISDIR);
    if (!S_ISREG(status.st_mode))
        return NotARegularFileText();
    if (isOwnExecutable(status))
        return OwnExecutableText();
    return QString();
}

bool FileIoUnix::SameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool FileIoUnix::ReadAll(int fd, qint64 sizeHint, QByteArray &bytes, QString &errorText)
{
    bytes.clear();
    try {
        QByteArray data(qsizetype(sizeHint), Qt::Uninitialized);
        qsizetype filled = 0;
        for (;;) {
            if (filled == data.size())
                data.resize(data.size() + 65536); // the file grew since fstat
            const ssize_t n = ::read(fd, data.data() + filled, std::size_t(data.size() - filled));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return fail(errorText, SystemText(errno));
            if (n == 0)
                break;
            filled += n;
        }
        data.resize(filled);
        bytes = std::move(data);
    } catch (const std::bad_alloc &) {
        return fail(errorText, SystemText(ENOMEM));
    }
    return true;
}

std::optional<qint64> AvailableMemoryBytes()
{
    if (auto override = FileIoDetail::AvailableMemoryOverride())
        return override;
    // What the kernel estimates it can give without swapping, plus free swap.
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    if (!meminfo.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    std::optional<qint64> available;
    qint64 swapFree = 0;
    for (const QByteArray &line : meminfo.readAll().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() < 2)
            continue;
        bool ok = false;
        const qint64 kib = parts[1].toLongLong(&ok);
        if (!ok)
            continue;
        if (parts[0] == "MemAvailable:")
            available = kib * 1024;
        else if (parts[0] == "SwapFree:")
            swapFree = kib * 1024;
    }
    if (!available)
        return std::nullopt;
    return *available + swapFree;
}
