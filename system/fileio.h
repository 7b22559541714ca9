#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <optional>

// Whole-file reads and writes for the program's state files. All return
// false with a text that names the reason (the system's own text where the
// system gave one) on failure.
//
// Only regular files are read or replaced. Anything else at the path (a
// FIFO, a socket, a device, a directory), also when reached through a
// symlink, is refused without being opened in a way that could block or
// touch it. The program's own executable (see SetOwnExecutable) is refused
// the same way.

// Reads the whole file.
bool ReadWholeFile(const QString &path, QByteArray &bytes, QString &errorText);

// Replaces the file atomically: the bytes go to a temporary file beside it
// ("<name>.soramine-tmp-XXXXXX"), which is written, synced, closed and renamed over the
// file, every step checked. When any step fails the temporary file is
// removed and the old file stays as it was. The first save of a run into a
// folder first removes what saves killed part-way left there, as
// RemoveLeftoverTemporaries does (not the file of a save still writing). A symlink is followed: its
// target is replaced and the link kept. A symlink in a sticky folder that
// everyone may write to (such as /tmp) is followed only when it belongs to
// the running user or to the folder's owner, the rule of the kernel's
// protected symlinks: another user could have planted it there to have the
// save replace a file of ours.
bool WriteWholeFile(const QString &path, const QByteArray &bytes, QString &errorText);

// Writes a file the user named as an output (an exported stamp, a stamped
// PDF) as WriteWholeFile does, and refuses to replace one of the program's
// own files (see ProtectProgramFile) or a file its user may not write: a
// read-only file stays, as cp leaves it. For root, whom the system lets
// write anything, a file without any write permission bit is read-only.
bool WriteOutputFile(const QString &path, const QByteArray &bytes, QString &errorText);

// A regular file held open for reading, refused as ReadWholeFile refuses
// (anything but a regular file, the program's own executable). For readers
// that must not hold a whole file in memory: they read parts of it, and a
// save can copy it without it passing through this process.
class TInputFile final
{
public:
    TInputFile() = default;
    ~TInputFile();
    TInputFile(const TInputFile &) = delete;
    TInputFile &operator=(const TInputFile &) = delete;

    bool open(const QString &path, QString &errorText);
    // The size when it was opened.
    qint64 size() const { return m_size; }
    // Up to length bytes from offset; fewer only at the end of the file. -1
    // with errorText on failure.
    qint64 readAt(qint64 offset, char *data, qint64 length, QString &errorText) const;
    // The system's handle for the open file (on Windows its HANDLE, whose
    // significant 32 bits LongToHandle turns back into one).
    int handle() const { return m_handle; }

private:
    int m_handle = -1;
    qint64 m_size = 0;
};

// Where a streamed save (WriteOutputFileFrom) writes: its temporary file.
// Each call returns false on failure, with the reason in errorText().
class TSaveSink
{
public:
    virtual ~TSaveSink() = default;
    virtual bool write(const char *data, qint64 size) = 0;
    // The first length bytes of from, copied inside the system where it can
    // (no pass through this process's memory).
    virtual bool copy(const TInputFile &from, qint64 length) = 0;
    const QString &errorText() const { return m_errorText; }

protected:
    QString m_errorText;
};

// WriteOutputFile for content made while it is written: produce writes the
// whole file to the sink and returns whether it succeeded. Every guard and
// step of WriteOutputFile holds; when produce returns false (errorText is
// the sink's reason, if it gave one) or throws, the temporary file is
// removed and the old file stays as it was; an exception passes on.
bool WriteOutputFileFrom(const QString &path, const std::function<bool(TSaveSink &sink)> &produce, QString &errorText);

// Registers one of the program's own files (its executable, its module, its
// settings and list files), also one that does not exist yet. No output
// (WriteOutputFile) replaces or creates it, whatever name reaches it: the
// same path, another spelling of its folder, a symlink, a hard link. The
// window's own saves (WriteWholeFile) still write it.
void ProtectProgramFile(const QString &path);
// The same for a folder of the program's own files (the named stamps): no
// output replaces or creates the folder itself or any file in it, whatever
// name reaches them.
void ProtectProgramFolder(const QString &path);

// While a save is in progress, SIGINT, SIGTERM and SIGHUP remove its
// temporary file before the process ends as the signal asks; a signal the
// process ignores stays ignored. On Windows the same for a console's Ctrl+C,
// Ctrl+Break and closing, where the system also removes a temporary file by
// itself while it is written. For a process that has no handler of its own
// for them: the command line.
void RemoveTemporaryOnSignals();

// A file name as the system's bytes, and back. A name that is not UTF-8
// (such as a Shift_JIS one) keeps its bytes: each byte that is not part of
// a UTF-8 sequence becomes one lone surrogate U+DC80..U+DCFF and turns back
// into that byte. Valid UTF-8 reads as QFile::decodeName reads it.
QString DecodeFileName(QByteArrayView bytes);
QByteArray EncodeFileName(const QString &name);

// Renames from to to, replacing a regular file there. Needs only the folder
// to be writable: the file's bytes are not read.
bool RenameFile(const QString &from, const QString &to, QString &errorText);

// Removes the temporary files a save that was killed part-way left beside
// path: only names of exactly that shape, only regular files of this user,
// and only those no save in progress holds (a save holds its temporary file
// locked while it exists). Best effort: what cannot be removed is left.
void RemoveLeftoverTemporaries(const QString &path);

// What the path names once symlinks are followed; a dangling link is Missing.
// The program's own executable is a kind of its own: it is never data.
enum class TFileKind { Missing, Regular, Directory, OwnExecutable, Other };
TFileKind KindOfFile(const QString &path);

// Whether both paths name one file, once symlinks are followed: the same
// device and inode, so a hard link counts too. False when either is missing.
bool IsSameFile(const QString &a, const QString &b);

// The running program's executable: never read or written as a data file,
// whatever name reaches it (a data file name equal to the executable's, a
// link or a hard link to it).
void SetOwnExecutable(const QString &path);

// Memory the system can still give this process, or std::nullopt when it
// cannot tell.
std::optional<qint64> AvailableMemoryBytes();

// The reasons given for refusals the system has no error text for.
QString NotARegularFileText();
QString OwnExecutableText();
QString ProgramFileText(const QString &programFile);
QString ReadOnlyFileText();
QString ForeignSymlinkText();
