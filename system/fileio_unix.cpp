// The file primitives on POSIX systems. Qt's QFile and QSaveFile are not
// used for these: QFile opens a FIFO in blocking mode (start-up would wait
// for a writer for ever) and QSaveFile reports success when a buffered write
// failed on a full disk, so each step here is a system call whose result is
// checked on its own.
#include "fileio_p.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <new>

#include <fcntl.h>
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

QString systemText(int error)
{
    return qt_error_string(error);
}

// Why a file of this kind may not be read or replaced; empty when it may.
QString refusal(const struct stat &status)
{
    if (S_ISDIR(status.st_mode))
        return systemText(EISDIR);
    if (!S_ISREG(status.st_mode))
        return NotARegularFileText();
    if (isOwnExecutable(status))
        return OwnExecutableText();
    return QString();
}

class Descriptor final
{
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Q_DISABLE_COPY_MOVE(Descriptor)

    int get() const { return m_fd; }
    void reset(int fd)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    // Closes now and reports the result: a network file system may report a
    // failed write only here.
    bool close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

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
    Descriptor fd(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0)
        return true; // the rename is done; a folder we cannot open we cannot sync either
    if (::fsync(fd.get()) != 0 && errno != EINVAL) {
        errorText = systemText(errno);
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

} // namespace

void SetOwnExecutable(const QString &path)
{
    struct stat status = {};
    FileId &own = ownExecutable();
    own = FileId();
    if (!path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &status) == 0)
        own = FileId{ status.st_dev, status.st_ino, true };
}

TFileKind KindOfFile(const QString &path)
{
    struct stat status = {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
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
    return ::stat(QFile::encodeName(a).constData(), &first) == 0
        && ::stat(QFile::encodeName(b).constData(), &second) == 0 && first.st_dev == second.st_dev
        && first.st_ino == second.st_ino;
}

bool ReadWholeFile(const QString &path, QByteArray &bytes, QString &errorText)
{
    bytes.clear();
    if (auto fault = FileIoDetail::InjectedFault(TFileOp::Read, path))
        return fail(errorText, *fault);
    const QByteArray name = QFile::encodeName(path);
    struct stat status = {};
    // Checked before opening: opening a device can already act on it.
    if (::stat(name.constData(), &status) != 0)
        return fail(errorText, systemText(errno));
    if (QString why = refusal(status); !why.isEmpty())
        return fail(errorText, why);
    // Non-blocking, in case a FIFO took the file's place since the check.
    Descriptor fd(::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0)
        return fail(errorText, systemText(errno));
    if (::fstat(fd.get(), &status) != 0)
        return fail(errorText, systemText(errno));
    if (QString why = refusal(status); !why.isEmpty())
        return fail(errorText, why);

    try {
        QByteArray data(qsizetype(status.st_size), Qt::Uninitialized);
        qsizetype filled = 0;
        for (;;) {
            if (filled == data.size())
                data.resize(data.size() + 65536); // the file grew since fstat
            const ssize_t n = ::read(fd.get(), data.data() + filled, std::size_t(data.size() - filled));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return fail(errorText, systemText(errno));
            if (n == 0)
                break;
            filled += n;
        }
        data.resize(filled);
        bytes = std::move(data);
    } catch (const std::bad_alloc &) {
        return fail(errorText, systemText(ENOMEM));
    }
    return true;
}

namespace {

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
                m_errorText = n < 0 ? text : systemText(EIO);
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
        m_errorText = systemText(error);
        return false;
    }

    int m_fd;
};

} // namespace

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
    const QByteArray name = QFile::encodeName(path);
    struct stat status = {};
    // The same checks as ReadWholeFile, in the same order.
    if (::stat(name.constData(), &status) != 0)
        return fail(errorText, systemText(errno));
    if (QString why = refusal(status); !why.isEmpty())
        return fail(errorText, why);
    Descriptor fd(::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0)
        return fail(errorText, systemText(errno));
    if (::fstat(fd.get(), &status) != 0)
        return fail(errorText, systemText(errno));
    if (QString why = refusal(status); !why.isEmpty())
        return fail(errorText, why);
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
            errorText = systemText(errno);
            return -1;
        }
        if (n == 0)
            break;
        filled += n;
    }
    return filled;
}

bool WriteWholeFile(const QString &path, const QByteArray &bytes, QString &errorText)
{
    return WriteFileFrom(path, [&](TSaveSink &sink) { return sink.write(bytes.constData(), bytes.size()); }, errorText);
}

bool WriteFileFrom(const QString &path, const std::function<bool(TSaveSink &sink)> &produce, QString &errorText)
{
    if (auto fault = FileIoDetail::InjectedFault(TFileOp::Write, path))
        return fail(errorText, *fault);

    // Through a symlink the target is replaced and the link kept, as editors
    // do. A dangling link has no target to keep: the link itself is replaced.
    QByteArray target = QFile::encodeName(path);
    struct stat status = {};
    if (::lstat(target.constData(), &status) == 0 && S_ISLNK(status.st_mode)) {
        if (char *resolved = ::realpath(target.constData(), nullptr)) {
            target = QByteArray(resolved);
            std::free(resolved);
        } else if (errno != ENOENT) {
            return fail(errorText, systemText(errno));
        }
    }
    bool exists = false;
    if (::stat(target.constData(), &status) == 0) {
        exists = true;
        if (QString why = refusal(status); !why.isEmpty())
            return fail(errorText, why);
    } else if (errno != ENOENT) {
        return fail(errorText, systemText(errno));
    }

    QByteArray temporary;
    Descriptor fd;
    for (int attempt = 0; attempt < 100 && fd.get() < 0; ++attempt) {
        temporary = target + '.' + randomSuffix();
        fd.reset(::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (fd.get() < 0 && errno != EEXIST)
            break;
    }
    if (fd.get() < 0)
        return fail(errorText, systemText(errno));

    // From here every failure removes the temporary file, also when produce
    // throws; the old file has not been touched.
    struct Remover
    {
        const QByteArray &name;
        bool armed = true;
        ~Remover()
        {
            if (armed)
                ::unlink(name.constData());
        }
    } remover{temporary};
    const auto abandon = [&](const QString &text) {
        fd.reset(-1);
        return fail(errorText, text);
    };
    if (exists && ::fchmod(fd.get(), status.st_mode & 07777) != 0)
        return abandon(systemText(errno));
    if (auto fault = FileIoDetail::InjectedFault(TFileOp::WriteData, path))
        return abandon(*fault);
    TemporarySink sink(fd.get());
    if (!produce(sink))
        return abandon(sink.errorText().isEmpty() ? errorText : sink.errorText());
    if (auto fault = FileIoDetail::InjectedFault(TFileOp::Sync, path))
        return abandon(*fault);
    if (::fsync(fd.get()) != 0)
        return abandon(systemText(errno));
    if (!fd.close())
        return fail(errorText, systemText(errno));
    if (auto fault = FileIoDetail::InjectedFault(TFileOp::Rename, path))
        return abandon(*fault);
    if (::rename(temporary.constData(), target.constData()) != 0)
        return abandon(systemText(errno));
    remover.armed = false;
    return syncFolder(folderOf(target), errorText);
}

bool RenameFile(const QString &from, const QString &to, QString &errorText)
{
    if (auto fault = FileIoDetail::InjectedFault(TFileOp::Rename, to))
        return fail(errorText, *fault);
    const QByteArray source = QFile::encodeName(from);
    const QByteArray destination = QFile::encodeName(to);
    struct stat status = {};
    // A link is moved as the link; anything else must be a file we may use.
    if (::lstat(source.constData(), &status) != 0)
        return fail(errorText, systemText(errno));
    if (!S_ISLNK(status.st_mode)) {
        if (QString why = refusal(status); !why.isEmpty())
            return fail(errorText, why);
    }
    if (::stat(destination.constData(), &status) == 0) {
        if (QString why = refusal(status); !why.isEmpty())
            return fail(errorText, why);
    }
    if (::rename(source.constData(), destination.constData()) != 0)
        return fail(errorText, systemText(errno));
    return syncFolder(folderOf(destination), errorText);
}

bool FileIoDetail::IsOwnRegularFile(const QString &path)
{
    struct stat status = {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISREG(status.st_mode)
        && status.st_uid == ::geteuid();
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
