#pragma once

// What the POSIX sources of the file layer share (fileio_unix.cpp,
// ownfolder_unix.cpp): only they include this.

#include "system/fileio.h"

#include <QByteArray>
#include <QString>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace FileIoUnix {

// A descriptor closed when it goes out of scope.
class TDescriptor final
{
public:
    explicit TDescriptor(int fd = -1) : m_fd(fd) {}
    ~TDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    TDescriptor(const TDescriptor &) = delete;
    TDescriptor &operator=(const TDescriptor &) = delete;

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

QString SystemText(int error);

// Why a file of this kind may not be read or replaced (a folder, anything
// but a regular file, the program's own executable); empty when it may.
QString Refusal(const struct stat &status);

bool SameFile(const struct stat &a, const struct stat &b);

// Reads what is left of an open file; sizeHint is its size when opened.
bool ReadAll(int fd, qint64 sizeHint, QByteArray &bytes, QString &errorText);

// The atomic replace of name in an open folder, once the caller has checked
// what it replaces: a temporary file beside it (held locked while it exists,
// so that no clean-up takes it for a leftover), written by produce, synced,
// closed and renamed over name, every step checked; on any failure the
// temporary file is removed and name is left as it was. replaced is the
// file being replaced, whose permissions the new one keeps, or nullptr.
// folder names the folder for the signal handler; faultPath is what the
// test hooks are asked with. Leftovers of saves that were killed are
// removed first (see RemoveLeftoverTemporaries).
bool SaveInFolder(int folderFd, const QByteArray &folder, const QByteArray &name, const struct stat *replaced,
                  const std::function<bool(TSaveSink &sink)> &produce, const QString &faultPath, QString &errorText);

} // namespace FileIoUnix
