#pragma once

#include <QByteArray>
#include <QString>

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
// removed and the old file stays as it was. A symlink is followed: its
// target is replaced and the link kept.
bool WriteWholeFile(const QString &path, const QByteArray &bytes, QString &errorText);

// Renames from to to, replacing a regular file there. Needs only the folder
// to be writable: the file's bytes are not read.
bool RenameFile(const QString &from, const QString &to, QString &errorText);

// Removes the temporary files a save that was killed part-way left beside
// path: only names of exactly that shape, and only regular files of this
// user. Best effort: what cannot be removed is left.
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
