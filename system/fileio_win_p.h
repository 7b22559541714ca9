#pragma once

// What the Windows sources of the file layer share (fileio_win.cpp,
// ownfolder_win.cpp, runtimefolder_win.cpp, localsocket_win.cpp): only they
// include this.

#include "system/fileio.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <string>
#include <vector>

#include <windows.h>

namespace FileIoWin {

// A handle closed when it goes out of scope.
class THandle final
{
public:
    explicit THandle(HANDLE handle = INVALID_HANDLE_VALUE) : m_handle(handle) {}
    ~THandle()
    {
        if (valid())
            ::CloseHandle(m_handle);
    }
    THandle(const THandle &) = delete;
    THandle &operator=(const THandle &) = delete;

    HANDLE get() const { return m_handle; }
    bool valid() const { return m_handle != INVALID_HANDLE_VALUE && m_handle != nullptr; }
    void reset(HANDLE handle = INVALID_HANDLE_VALUE)
    {
        if (valid())
            ::CloseHandle(m_handle);
        m_handle = handle;
    }
    HANDLE release()
    {
        const HANDLE handle = m_handle;
        m_handle = INVALID_HANDLE_VALUE;
        return handle;
    }
    // Closes now and reports the result: a network file system may report a
    // failed write only here.
    bool close()
    {
        const HANDLE handle = release();
        return ::CloseHandle(handle) != 0;
    }

private:
    HANDLE m_handle;
};

// The system's text for a Win32 error code, in the user's language
// (FormatMessageW, through Qt).
QString SystemText(DWORD error);

// path as the system's calls take it: absolute, cleaned, backslashes, and in
// the extended form ("\\?\C:\...", "\\?\UNC\server\share\..."), so neither
// the length limit of old paths nor the reserved device names (CON, NUL,
// COM1, ...) apply: a name in a folder is always a file of that folder.
std::wstring SystemPath(const QString &path);

// Whether path reaches into the device namespace ("\\.\pipe\x",
// "\\?\GLOBALROOT\..."): opening such a name, even only to look at it, can
// already act on the device (a pipe's instance is taken).
bool IsDevicePath(const QString &path);

// What the system says of an open file: its attributes, the tag of a
// reparse point, its kind (a file on a disk, a character device, a pipe),
// its identity (the volume and the file's index, shared by its hard links),
// its number of links and its size.
struct TStatus
{
    DWORD Attributes = 0;
    DWORD ReparseTag = 0;
    DWORD Type = FILE_TYPE_UNKNOWN;
    DWORD Volume = 0;
    quint64 Index = 0;
    DWORD Links = 0;
    qint64 Size = 0;

    bool IsDirectory() const { return (Attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
    // A symbolic link, a junction, or any other reparse point that stands for
    // another name; a reparse point that keeps its data elsewhere (a cloud
    // placeholder, a deduplicated file) is the file itself.
    bool IsLink() const
    {
        return (Attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(ReparseTag);
    }
};

bool StatusOf(HANDLE handle, TStatus &status);

// Opens path only to look at it (its attributes and, with READ_CONTROL in
// access, its owner), never sharing it away from others; followLinks false
// opens a link itself. A device path is refused with ERROR_BAD_PATHNAME.
// INVALID_HANDLE_VALUE with GetLastError() set on failure.
HANDLE OpenToLookAt(const QString &path, bool followLinks, DWORD access = 0);

// OpenToLookAt and StatusOf together; false with error set.
bool LookAt(const QString &path, bool followLinks, TStatus &status, DWORD &error);

// Whether the error says that nothing is at the path.
bool IsMissing(DWORD error);

// Why a file of this kind may not be read or replaced (a folder, anything
// but a file on a disk, the program's own executable); empty when it may.
QString Refusal(const TStatus &status);

bool SameFile(const TStatus &a, const TStatus &b);

// Whether the open object belongs to the running user: its owner is the
// user, or the owner the user's token gives what it makes (the
// Administrators group, for an elevated run).
bool OwnedByThisUser(HANDLE handle);

// The running user's security identifier, as the system keeps it and as
// text ("S-1-5-21-...").
PSID ThisUserSid();
QString ThisUserSidText();

// Reads what is left of an open file; sizeHint is its size when opened.
bool ReadAll(HANDLE handle, qint64 sizeHint, QByteArray &bytes, QString &errorText);

// The atomic replace of name in folder, once the caller has checked what it
// replaces: a temporary file beside it (held open, and marked to be removed
// when the last handle goes, while it is written), written by produce,
// flushed, closed and moved over name, every step checked; on any failure
// the temporary file is removed and name is left as it was. replaced is the
// file being replaced, or nullptr; its security and attributes pass to the
// new file. faultPath is what the test hooks are asked with. Leftovers of
// saves that were killed are removed first (see RemoveLeftoverTemporaries).
bool SaveInFolder(const QString &folder, const QString &name, const TStatus *replaced,
                  const std::function<bool(TSaveSink &sink)> &produce, const QString &faultPath, QString &errorText);

} // namespace FileIoWin
