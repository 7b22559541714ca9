// The file primitives on Windows. As on POSIX, Qt's QFile and QSaveFile are
// not used for these: QSaveFile reports success when a buffered write failed
// on a full disk, and neither tells a file on a disk from a device or a pipe
// before opening it. Each step here is a system call whose result is checked
// on its own.
#include "fileio_p.h"
#include "fileio_win_p.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <vector>

namespace {

using FileIoWin::SystemText;
using FileIoWin::THandle;
using FileIoWin::TStatus;

struct FileId
{
    DWORD volume = 0;
    quint64 index = 0;
    bool valid = false;
};

FileId &ownExecutable()
{
    static FileId id;
    return id;
}

bool isOwnExecutable(const TStatus &status)
{
    const FileId &own = ownExecutable();
    return own.valid && status.Volume == own.volume && status.Index == own.index;
}

bool fail(QString &errorText, const QString &text)
{
    errorText = text;
    return false;
}

// Paths are handled with forward slashes, as Qt spells them, and turned
// into the system's form only where a call takes them.
QString folderOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0)
        return QStringLiteral(".");
    // "C:/x" lies in "C:/", not in the drive's current folder "C:".
    if (slash == 2 && path.size() > 1 && path[1] == u':')
        return path.first(3);
    if (slash == 0)
        return QStringLiteral("/");
    return path.first(slash);
}

QString nameOf(const QString &path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

QString absoluteClean(const QString &path)
{
    return QDir::cleanPath(QFileInfo(QDir::fromNativeSeparators(path)).absoluteFilePath());
}

std::wstring childPath(const QString &folder, const QString &name)
{
    return FileIoWin::SystemPath(folder + u'/' + name);
}

QString randomSuffix()
{
    return FileIoDetail::TemporarySuffix([](int n) { return int(QRandomGenerator::system()->bounded(n)); });
}

bool markForRemoval(HANDLE handle, bool remove)
{
    FILE_DISPOSITION_INFO disposition = {};
    disposition.DeleteFile = remove ? TRUE : FALSE;
    return ::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// The program's own files (ProtectProgramFile) and folders of its own files
// (ProtectProgramFolder), as absolute paths.
std::vector<QString> &programFiles()
{
    static std::vector<QString> files;
    return files;
}

std::vector<QString> &programFolders()
{
    static std::vector<QString> folders;
    return folders;
}

bool lookAt(const QString &path, TStatus &status)
{
    DWORD error = 0;
    return FileIoWin::LookAt(path, true, status, error);
}

// File names on Windows are compared as the file system compares them:
// without regard to case.
bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The entry of folder that is file by another name (a hard link); empty
// when none.
QString entryThatIs(const QString &folder, const TStatus &file)
{
    WIN32_FIND_DATAW found = {};
    const std::wstring pattern = childPath(folder, QStringLiteral("*"));
    const HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE)
        return QString();
    QString entry;
    do {
        const QString name = QString::fromWCharArray(found.cFileName);
        if (name == u"." || name == u"..")
            continue;
        TStatus status;
        DWORD error = 0;
        if (FileIoWin::LookAt(folder + u'/' + name, false, status, error) && FileIoWin::SameFile(status, file)) {
            entry = folder + u'/' + name;
            break;
        }
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    return entry;
}

// The registered program file that a save to target would replace or
// create; empty when none. target is the file itself, its links followed.
QString programFileAt(const QString &target)
{
    TStatus file, folder;
    const bool exists = lookAt(target, file);
    const bool folderKnown = lookAt(folderOf(target), folder);
    // The same name in the same folder, however the folder is spelled: the
    // file the program would use, when it does not exist yet.
    const auto sameNameBeside = [&](const QString &own) {
        TStatus status;
        return folderKnown && sameName(nameOf(target), nameOf(own)) && lookAt(folderOf(own), status)
            && FileIoWin::SameFile(status, folder);
    };
    for (const QString &own : programFiles()) {
        TStatus status;
        // The same file by any name: a link or a hard link to it.
        if ((exists && lookAt(own, status) && FileIoWin::SameFile(status, file)) || sameNameBeside(own))
            return QDir::toNativeSeparators(own);
    }
    for (const QString &own : programFolders()) {
        TStatus status;
        const bool ownExists = lookAt(own, status);
        // The folder itself: a file made in its place would keep the
        // program from making it.
        if ((exists && ownExists && FileIoWin::SameFile(status, file)) || sameNameBeside(own))
            return QDir::toNativeSeparators(own);
        // A file in it, by any spelling of the folder.
        if (folderKnown && ownExists && FileIoWin::SameFile(status, folder))
            return QDir::toNativeSeparators(own + u'/' + nameOf(target));
        // A hard link elsewhere to a file in it.
        if (exists && ownExists && !file.IsDirectory() && file.Links > 1) {
            if (const QString entry = entryThatIs(own, file); !entry.isEmpty())
                return QDir::toNativeSeparators(entry);
        }
    }
    return QString();
}

// Whether the running user may write the file, as a copy would find: not
// marked read-only, and opened for writing where the file's security says so
// (asked of the system, never of the file's data). A file another program
// holds open without sharing is not read-only: its save says why it fails.
bool isWritable(const QString &target, const TStatus &status)
{
    if ((status.Attributes & FILE_ATTRIBUTE_READONLY) != 0)
        return false;
    const std::wstring name = FileIoWin::SystemPath(target);
    const THandle handle(::CreateFileW(name.c_str(), FILE_WRITE_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return handle.valid() || ::GetLastError() != ERROR_ACCESS_DENIED;
}

// The rule of the kernel's protected symlinks on Linux, as near as Windows
// comes: a link is followed only when it belongs to the running user or to
// the owner of its folder. Another user who could put a link where our
// files are (a shared folder) would otherwise have a save replace a file of
// ours it names.
bool mayFollow(const QString &link)
{
    const THandle own(FileIoWin::OpenToLookAt(link, false, READ_CONTROL));
    if (!own.valid())
        return false;
    if (FileIoWin::OwnedByThisUser(own.get()))
        return true;
    const THandle folder(FileIoWin::OpenToLookAt(folderOf(link), true, READ_CONTROL));
    if (!folder.valid())
        return false;
    PSID linkOwner = nullptr, folderOwner = nullptr;
    PSECURITY_DESCRIPTOR linkSd = nullptr, folderSd = nullptr;
    const bool known = ::GetSecurityInfo(own.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &linkOwner, nullptr,
                                         nullptr, nullptr, &linkSd) == ERROR_SUCCESS
        && ::GetSecurityInfo(folder.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &folderOwner, nullptr, nullptr,
                             nullptr, &folderSd) == ERROR_SUCCESS;
    const bool same = known && linkOwner && folderOwner && ::EqualSid(linkOwner, folderOwner);
    ::LocalFree(linkSd);
    ::LocalFree(folderSd);
    return same;
}

// The path as the system names the file it opens: every link followed.
bool finalPathOf(HANDLE handle, QString &path)
{
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    for (;;) {
        const DWORD length = ::GetFinalPathNameByHandleW(handle, buffer.data(), DWORD(buffer.size()),
                                                         FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0)
            return false;
        if (length < buffer.size()) {
            QString native = QString::fromWCharArray(buffer.data(), length);
            // The extended form it answers in, back to the everyday one.
            if (native.startsWith(QStringLiteral("\\\\?\\UNC\\")))
                native = QStringLiteral("\\\\") + native.mid(8);
            else if (native.startsWith(QStringLiteral("\\\\?\\")))
                native = native.mid(4);
            path = QDir::fromNativeSeparators(native);
            return true;
        }
        buffer.resize(length + 1);
    }
}

// The file a save to path replaces: the end of its chain of links. A
// dangling link has no target to keep: the link itself is then replaced.
bool resolveSaveTarget(const QString &path, QString &target, QString &errorText)
{
    target = path;
    TStatus entry;
    DWORD error = 0;
    if (!FileIoWin::LookAt(path, false, entry, error))
        return FileIoWin::IsMissing(error) || fail(errorText, SystemText(error));
    if (!entry.IsLink())
        return true;
    // The system follows the whole chain when it opens the file; each link
    // of it is asked the rule of mayFollow only at the first step, which is
    // the one a save's caller did not choose.
    if (!mayFollow(path))
        return fail(errorText, ForeignSymlinkText());
    const THandle followed(FileIoWin::OpenToLookAt(path, true));
    if (!followed.valid()) {
        error = ::GetLastError();
        return FileIoWin::IsMissing(error) || fail(errorText, SystemText(error));
    }
    if (!finalPathOf(followed.get(), target))
        return fail(errorText, SystemText(::GetLastError()));
    return true;
}

// The temporary file of the save in progress, for the console's handler of
// Ctrl+C and of its window closing, which runs in a thread of its own: a
// wide C string and a flag set once the string is whole and cleared once the
// file is gone or renamed. While the file is written, the system removes it
// on its own when the process ends (it is marked for removal); the handler
// covers the moment between that mark being lifted and the rename.
wchar_t pendingTemporary[32768];
std::atomic<bool> temporaryPending{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void notePendingTemporary(const std::wstring &temporary)
{
    if (temporary.size() >= std::size(pendingTemporary))
        return;
    std::copy(temporary.begin(), temporary.end(), pendingTemporary);
    pendingTemporary[temporary.size()] = L'\0';
    temporaryPending.store(true);
}

void clearPendingTemporary()
{
    temporaryPending.store(false);
}

BOOL WINAPI removeTemporaryOnConsoleEvent(DWORD)
{
    if (temporaryPending.load())
        ::DeleteFileW(pendingTemporary);
    // Not handled: the next handler, at last the system's, ends the process.
    return FALSE;
}

enum class TSaveKind { State, Output };

// ERROR_DIRECTORY_NOT_SUPPORTED ("an operation is not supported on a
// directory"), the system's word for EISDIR, which mingw's headers lack.
constexpr DWORD kIsDirectoryError = 336;

// The temporary file of a save while it is written to.
class TemporarySink final : public TSaveSink
{
public:
    explicit TemporarySink(HANDLE handle) : m_handle(handle) {}

    bool write(const char *data, qint64 size) override
    {
        while (size > 0) {
            const DWORD chunk = DWORD(std::min<qint64>(size, qint64(1) << 30));
            DWORD written = 0;
            if (!::WriteFile(m_handle, data, chunk, &written, nullptr))
                return failed(::GetLastError());
            if (written == 0)
                return failed(ERROR_WRITE_FAULT);
            data += written;
            size -= written;
        }
        return true;
    }

    // Windows copies between two open files only through the process that
    // holds them (CopyFileEx takes names, and copies whole files).
    bool copy(const TInputFile &from, qint64 length) override
    {
        QByteArray buffer(qsizetype(1) << 20, Qt::Uninitialized);
        qint64 offset = 0;
        while (offset < length) {
            QString text;
            const qint64 n = from.readAt(offset, buffer.data(), std::min<qint64>(buffer.size(), length - offset), text);
            if (n <= 0) {
                m_errorText = n < 0 ? text : SystemText(ERROR_HANDLE_EOF);
                return false;
            }
            if (!write(buffer.constData(), n))
                return false;
            offset += n;
        }
        return true;
    }

private:
    bool failed(DWORD error)
    {
        m_errorText = SystemText(error);
        return false;
    }

    HANDLE m_handle;
};

using TProduce = std::function<bool(TSaveSink &sink)>;

// Removes one temporary file of a save that is over: a file of this user's
// on a disk (never a link) that nobody holds open. A save holds its
// temporary file open from its making to its rename, so the open here,
// which shares the file with nobody, fails while a save still writes it,
// however long that takes; one that was killed left a file nobody holds.
// The file is removed through the very handle that was checked.
void removeIfLeftOver(const QString &path)
{
    const std::wstring name = FileIoWin::SystemPath(path);
    const THandle handle(::CreateFileW(name.c_str(), DELETE | FILE_READ_ATTRIBUTES | READ_CONTROL, 0, nullptr,
                                       OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                       nullptr));
    TStatus status;
    if (!handle.valid() || !FileIoWin::StatusOf(handle.get(), status) || status.IsLink() || status.IsDirectory()
        || status.Type != FILE_TYPE_DISK || !FileIoWin::OwnedByThisUser(handle.get()))
        return;
    markForRemoval(handle.get(), true);
}

// Whether this process has not yet cleared folder. A folder is cleared at
// the first save into it: leftovers come from runs that ended before, and a
// run writing many files into one folder (--out-dir) reads it once.
bool firstSaveInto(const QString &folder)
{
    struct FolderSeen
    {
        QString path;
        DWORD volume;
        quint64 index;
    };
    static std::mutex mutex;
    static std::vector<FolderSeen> seen;
    TStatus status;
    if (!lookAt(folder, status))
        return false;
    const std::lock_guard<std::mutex> guard(mutex);
    for (const FolderSeen &folderSeen : seen) {
        if (sameName(folderSeen.path, folder) && folderSeen.volume == status.Volume && folderSeen.index == status.Index)
            return false;
    }
    seen.push_back({folder, status.Volume, status.Index});
    return true;
}

// What saves killed part-way left in the folder: names of exactly a
// temporary file's shape only.
void removeLeftoversIn(const QString &folder)
{
    WIN32_FIND_DATAW found = {};
    const std::wstring pattern = childPath(folder, QStringLiteral("*"));
    const HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE)
        return; // a folder we may not read: its leftovers stay
    do {
        const QString name = QString::fromWCharArray(found.cFileName);
        if (FileIoDetail::IsTemporaryName(name))
            removeIfLeftOver(folder + u'/' + name);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
}

// Whether a colon past the drive's names a stream of a file ("a.ini:x"): a
// save there would write into the file it belongs to, which no check of the
// name's own file sees.
bool namesAStream(const QString &absolutePath)
{
    QString rest = absolutePath;
    if (rest.startsWith(QStringLiteral("//?/")) || rest.startsWith(QStringLiteral("//./")))
        rest = rest.mid(4);
    return rest.indexOf(u':', rest.size() > 1 && rest[1] == u':' ? 2 : 0) >= 0;
}

bool writeFile(const QString &path, const TProduce &produce, QString &errorText, TSaveKind kind)
{
    if (auto fault = FileIoDetail::InjectedFault(TFileOp::Write, path))
        return fail(errorText, *fault);
    if (FileIoWin::IsDevicePath(path))
        return fail(errorText, NotARegularFileText());
    if (namesAStream(absoluteClean(path)))
        return fail(errorText, SystemText(ERROR_INVALID_NAME));

    // Through a link the target is replaced and the link kept, as editors do.
    QString target;
    if (!resolveSaveTarget(absoluteClean(path), target, errorText))
        return false;
    if (kind == TSaveKind::Output) {
        if (const QString own = programFileAt(target); !own.isEmpty())
            return fail(errorText, ProgramFileText(own));
    }
    TStatus status;
    DWORD error = 0;
    const bool exists = FileIoWin::LookAt(target, true, status, error);
    if (exists) {
        if (QString why = FileIoWin::Refusal(status); !why.isEmpty())
            return fail(errorText, why);
        if (kind == TSaveKind::Output && !isWritable(target, status))
            return fail(errorText, ReadOnlyFileText());
    } else if (!FileIoWin::IsMissing(error)) {
        return fail(errorText, SystemText(error));
    }
    return FileIoWin::SaveInFolder(folderOf(target), nameOf(target), exists ? &status : nullptr, produce, path,
                                   errorText);
}

// Opens a file to read, checked before and after opening: only a file on a
// disk that is not the program itself. The handle, or INVALID_HANDLE_VALUE
// with the reason in errorText.
HANDLE openForReading(const QString &path, TStatus &status, QString &errorText)
{
    const auto refuse = [&errorText](const QString &text) {
        errorText = text;
        return INVALID_HANDLE_VALUE;
    };
    // Checked before opening: opening a device can already act on it.
    if (FileIoWin::IsDevicePath(path))
        return refuse(NotARegularFileText());
    DWORD error = 0;
    if (!FileIoWin::LookAt(path, true, status, error))
        return refuse(SystemText(error));
    if (QString why = FileIoWin::Refusal(status); !why.isEmpty())
        return refuse(why);
    // Shared for reading, writing and renaming, as a POSIX open leaves a
    // file to others: reading a file never keeps its owner from saving it.
    const std::wstring name = FileIoWin::SystemPath(path);
    THandle handle(::CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!handle.valid())
        return refuse(SystemText(::GetLastError()));
    if (!FileIoWin::StatusOf(handle.get(), status))
        return refuse(SystemText(::GetLastError()));
    if (QString why = FileIoWin::Refusal(status); !why.isEmpty())
        return refuse(why);
    return handle.release();
}

// An open file's handle in the int TInputFile keeps: the system's handles to
// its objects carry 32 significant bits, so that 32- and 64-bit processes
// can share them, and its own macros turn one into the other.
int handleToInt(HANDLE handle)
{
    return int(::HandleToLong(handle));
}

HANDLE intToHandle(int handle)
{
    return ::LongToHandle(handle);
}

} // namespace

QString FileIoWin::SystemText(DWORD error)
{
    return qt_error_string(int(error));
}

std::wstring FileIoWin::SystemPath(const QString &path)
{
    QString native = QDir::toNativeSeparators(absoluteClean(path));
    if (native.startsWith(QStringLiteral("\\\\?\\")) || native.startsWith(QStringLiteral("\\\\.\\")))
        ; // already the system's own form
    else if (native.startsWith(QStringLiteral("\\\\")))
        native = QStringLiteral("\\\\?\\UNC\\") + native.mid(2);
    else
        native = QStringLiteral("\\\\?\\") + native;
    return native.toStdWString();
}

bool FileIoWin::IsDevicePath(const QString &path)
{
    const QString native = QDir::toNativeSeparators(path);
    if (!native.startsWith(QStringLiteral("\\\\.\\")) && !native.startsWith(QStringLiteral("\\\\?\\")))
        return false;
    // Behind the prefix only a drive or a network share is a file system's:
    // "\\?\C:\x", "\\?\UNC\server\share\x". There is no documented call that
    // tells a device's name without opening it.
    const QString rest = native.mid(4);
    const bool drive = rest.size() >= 3 && rest[0].isLetter() && rest[1] == u':' && rest[2] == u'\\';
    return !drive && !rest.startsWith(QStringLiteral("UNC\\"), Qt::CaseInsensitive);
}

bool FileIoWin::StatusOf(HANDLE handle, TStatus &status)
{
    status = TStatus();
    BY_HANDLE_FILE_INFORMATION info = {};
    status.Type = ::GetFileType(handle);
    if (status.Type != FILE_TYPE_DISK) {
        // A device or a pipe has no file information to give.
        return status.Type != FILE_TYPE_UNKNOWN || ::GetLastError() == NO_ERROR;
    }
    if (!::GetFileInformationByHandle(handle, &info))
        return false;
    status.Attributes = info.dwFileAttributes;
    status.Volume = info.dwVolumeSerialNumber;
    status.Index = (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    status.Links = info.nNumberOfLinks;
    status.Size = (qint64(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (status.Attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        FILE_ATTRIBUTE_TAG_INFO tag = {};
        if (::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag))
            status.ReparseTag = tag.ReparseTag;
    }
    return true;
}

HANDLE FileIoWin::OpenToLookAt(const QString &path, bool followLinks, DWORD access)
{
    if (IsDevicePath(path)) {
        ::SetLastError(ERROR_BAD_PATHNAME);
        return INVALID_HANDLE_VALUE;
    }
    const std::wstring name = SystemPath(path);
    // Backup semantics: folders open too, to be looked at.
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    return ::CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES | access,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, flags, nullptr);
}

bool FileIoWin::LookAt(const QString &path, bool followLinks, TStatus &status, DWORD &error)
{
    const THandle handle(OpenToLookAt(path, followLinks));
    if (!handle.valid() || !StatusOf(handle.get(), status)) {
        error = ::GetLastError();
        return false;
    }
    return true;
}

bool FileIoWin::IsMissing(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME
        || error == ERROR_DIRECTORY;
}

QString FileIoWin::Refusal(const TStatus &status)
{
    if (status.Type == FILE_TYPE_DISK && status.IsDirectory())
        return SystemText(kIsDirectoryError);
    if (status.Type != FILE_TYPE_DISK)
        return NotARegularFileText();
    if (isOwnExecutable(status))
        return OwnExecutableText();
    return QString();
}

bool FileIoWin::SameFile(const TStatus &a, const TStatus &b)
{
    return a.Type == FILE_TYPE_DISK && b.Type == FILE_TYPE_DISK && a.Volume == b.Volume && a.Index == b.Index;
}

namespace {

// The token's user and the owner it gives what it makes, read once.
struct TokenSids
{
    std::vector<char> user;
    std::vector<char> owner;
    QString userText;
};

const TokenSids &tokenSids()
{
    static const TokenSids sids = [] {
        TokenSids read;
        HANDLE token = nullptr;
        if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
            return read;
        const auto information = [token](TOKEN_INFORMATION_CLASS kind) {
            DWORD size = 0;
            ::GetTokenInformation(token, kind, nullptr, 0, &size);
            std::vector<char> buffer(size);
            if (size == 0 || !::GetTokenInformation(token, kind, buffer.data(), size, &size))
                buffer.clear();
            return buffer;
        };
        const std::vector<char> user = information(TokenUser);
        const std::vector<char> owner = information(TokenOwner);
        ::CloseHandle(token);
        const auto copySid = [](PSID sid) {
            std::vector<char> copy(::GetLengthSid(sid));
            ::CopySid(DWORD(copy.size()), copy.data(), sid);
            return copy;
        };
        if (!user.empty())
            read.user = copySid(reinterpret_cast<const TOKEN_USER *>(user.data())->User.Sid);
        if (!owner.empty())
            read.owner = copySid(reinterpret_cast<const TOKEN_OWNER *>(owner.data())->Owner);
        LPWSTR text = nullptr;
        if (!read.user.empty() && ::ConvertSidToStringSidW(read.user.data(), &text)) {
            read.userText = QString::fromWCharArray(text);
            ::LocalFree(text);
        }
        return read;
    }();
    return sids;
}

} // namespace

PSID FileIoWin::ThisUserSid()
{
    const TokenSids &sids = tokenSids();
    return sids.user.empty() ? nullptr : PSID(const_cast<char *>(sids.user.data()));
}

QString FileIoWin::ThisUserSidText()
{
    return tokenSids().userText;
}

bool FileIoWin::OwnedByThisUser(HANDLE handle)
{
    const TokenSids &sids = tokenSids();
    if (sids.user.empty())
        return false;
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                          &descriptor)
        != ERROR_SUCCESS)
        return false;
    const bool own = owner
        && (::EqualSid(owner, PSID(const_cast<char *>(sids.user.data())))
            || (!sids.owner.empty() && ::EqualSid(owner, PSID(const_cast<char *>(sids.owner.data())))));
    ::LocalFree(descriptor);
    return own;
}

bool FileIoWin::ReadAll(HANDLE handle, qint64 sizeHint, QByteArray &bytes, QString &errorText)
{
    bytes.clear();
    try {
        QByteArray data(qsizetype(sizeHint), Qt::Uninitialized);
        qsizetype filled = 0;
        for (;;) {
            if (filled == data.size())
                data.resize(data.size() + 65536); // the file grew since it was opened
            const DWORD chunk = DWORD(std::min<qsizetype>(data.size() - filled, qsizetype(1) << 30));
            DWORD got = 0;
            if (!::ReadFile(handle, data.data() + filled, chunk, &got, nullptr)) {
                const DWORD error = ::GetLastError();
                if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE)
                    break;
                return fail(errorText, SystemText(error));
            }
            if (got == 0)
                break;
            filled += got;
        }
        data.resize(filled);
        bytes = std::move(data);
    } catch (const std::bad_alloc &) {
        return fail(errorText, SystemText(ERROR_NOT_ENOUGH_MEMORY));
    }
    return true;
}

bool FileIoWin::SaveInFolder(const QString &folder, const QString &name, const TStatus *replaced,
                             const TProduce &produce, const QString &faultPath, QString &errorText)
{
    if (firstSaveInto(folder))
        removeLeftoversIn(folder);

    const std::wstring target = childPath(folder, name);
    std::wstring temporary;
    THandle handle;
    for (int attempt = 0; attempt < 100 && !handle.valid(); ++attempt) {
        temporary = childPath(folder, name + u'.' + randomSuffix());
        // A new name only (never a link's), shared with nobody but a removal:
        // a clean-up that finds it open leaves it.
        handle.reset(::CreateFileW(temporary.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!handle.valid() && ::GetLastError() != ERROR_FILE_EXISTS && ::GetLastError() != ERROR_ALREADY_EXISTS)
            return fail(errorText, SystemText(::GetLastError()));
    }
    if (!handle.valid())
        return fail(errorText, SystemText(ERROR_FILE_EXISTS));
    // Until the rename the system removes the file itself when the process
    // ends, however it ends: a save killed part-way leaves nothing. (A file
    // system without this leaves its leftovers to the next clean-up.)
    const bool marked = markForRemoval(handle.get(), true);
    notePendingTemporary(temporary);

    // From here every failure removes the temporary file; the old file has
    // not been touched.
    const auto abandon = [&](const QString &text) {
        if (handle.valid()) {
            markForRemoval(handle.get(), true);
            handle.reset();
        }
        ::DeleteFileW(temporary.c_str());
        clearPendingTemporary();
        return fail(errorText, text);
    };
    if (auto fault = FileIoDetail::InjectedFault(TFileOp::WriteData, faultPath))
        return abandon(*fault);
    TemporarySink sink(handle.get());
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
    if (!::FlushFileBuffers(handle.get()))
        return abandon(SystemText(::GetLastError()));
    if (marked && !markForRemoval(handle.get(), false))
        return abandon(SystemText(::GetLastError()));
    if (!handle.close())
        return abandon(SystemText(::GetLastError()));
    if (auto fault = FileIoDetail::InjectedFault(TFileOp::Rename, faultPath))
        return abandon(*fault);
    // ReplaceFileW gives the new file what the old one carried (its security,
    // attributes, creation time and other streams), as the POSIX save keeps
    // the old file's mode; a new name is moved into place, written through.
    const bool moved = replaced
        ? ::ReplaceFileW(target.c_str(), temporary.c_str(), nullptr,
                         REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr, nullptr)
            != 0
        : ::MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (!moved)
        return abandon(SystemText(::GetLastError()));
    clearPendingTemporary();
    return true;
}

bool ReadWholeFile(const QString &path, QByteArray &bytes, QString &errorText)
{
    bytes.clear();
    if (auto fault = FileIoDetail::InjectedFault(TFileOp::Read, path))
        return fail(errorText, *fault);
    TStatus status;
    const THandle handle(openForReading(path, status, errorText));
    if (!handle.valid())
        return false;
    return FileIoWin::ReadAll(handle.get(), status.Size, bytes, errorText);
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
        ::CloseHandle(intToHandle(m_handle));
}

bool TInputFile::open(const QString &path, QString &errorText)
{
    if (m_handle >= 0)
        ::CloseHandle(intToHandle(m_handle));
    m_handle = -1;
    m_size = 0;
    if (auto fault = FileIoDetail::InjectedFault(TFileOp::Read, path))
        return fail(errorText, *fault);
    TStatus status;
    THandle handle(openForReading(path, status, errorText));
    if (!handle.valid())
        return false;
    m_size = status.Size;
    m_handle = handleToInt(handle.release());
    return true;
}

qint64 TInputFile::readAt(qint64 offset, char *data, qint64 length, QString &errorText) const
{
    qint64 filled = 0;
    while (filled < length) {
        // An offset given with each read, as pread takes it: the handle is
        // synchronous, so the call returns once the bytes are in.
        OVERLAPPED at = {};
        const quint64 position = quint64(offset + filled);
        at.Offset = DWORD(position & 0xFFFFFFFFu);
        at.OffsetHigh = DWORD(position >> 32);
        const DWORD chunk = DWORD(std::min<qint64>(length - filled, qint64(1) << 30));
        DWORD got = 0;
        if (!::ReadFile(intToHandle(m_handle), data + filled, chunk, &got, &at)) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_HANDLE_EOF)
                break;
            errorText = SystemText(error);
            return -1;
        }
        if (got == 0)
            break;
        filled += got;
    }
    return filled;
}

void SetOwnExecutable(const QString &path)
{
    TStatus status;
    FileId &own = ownExecutable();
    own = FileId();
    if (!path.isEmpty() && lookAt(path, status))
        own = FileId{status.Volume, status.Index, true};
}

TFileKind KindOfFile(const QString &path)
{
    if (FileIoWin::IsDevicePath(path))
        return TFileKind::Other;
    TStatus status;
    DWORD error = 0;
    if (!FileIoWin::LookAt(path, true, status, error))
        return FileIoWin::IsMissing(error) ? TFileKind::Missing : TFileKind::Other;
    if (status.Type != FILE_TYPE_DISK)
        return TFileKind::Other;
    if (status.IsDirectory())
        return TFileKind::Directory;
    return isOwnExecutable(status) ? TFileKind::OwnExecutable : TFileKind::Regular;
}

bool IsSameFile(const QString &a, const QString &b)
{
    TStatus first, second;
    return lookAt(a, first) && lookAt(b, second) && FileIoWin::SameFile(first, second);
}

void ProtectProgramFile(const QString &path)
{
    if (!path.isEmpty())
        programFiles().push_back(absoluteClean(path));
}

void ProtectProgramFolder(const QString &path)
{
    if (!path.isEmpty())
        programFolders().push_back(absoluteClean(path));
}

void ForgetProgramFilesForTesting()
{
    programFiles().clear();
    programFolders().clear();
}

void RemoveTemporaryOnSignals()
{
    // Ctrl+C, Ctrl+Break and the console window being closed: the requests
    // to end that a console program gets. Installed once; a console whose
    // Ctrl+C is switched off (start /b) still ignores it.
    static const bool installed = ::SetConsoleCtrlHandler(removeTemporaryOnConsoleEvent, TRUE) != 0;
    Q_UNUSED(installed);
}

bool RenameFile(const QString &from, const QString &to, QString &errorText)
{
    if (auto fault = FileIoDetail::InjectedFault(TFileOp::Rename, to))
        return fail(errorText, *fault);
    if (FileIoWin::IsDevicePath(from) || FileIoWin::IsDevicePath(to))
        return fail(errorText, NotARegularFileText());
    TStatus status;
    DWORD error = 0;
    // A link is moved as the link; anything else must be a file we may use.
    if (!FileIoWin::LookAt(from, false, status, error))
        return fail(errorText, SystemText(error));
    if (!status.IsLink()) {
        if (QString why = FileIoWin::Refusal(status); !why.isEmpty())
            return fail(errorText, why);
    }
    if (FileIoWin::LookAt(to, true, status, error)) {
        if (QString why = FileIoWin::Refusal(status); !why.isEmpty())
            return fail(errorText, why);
    }
    const std::wstring source = FileIoWin::SystemPath(from);
    const std::wstring destination = FileIoWin::SystemPath(to);
    // Written through: the call returns once the rename is on the disk.
    if (!::MoveFileExW(source.c_str(), destination.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return fail(errorText, SystemText(::GetLastError()));
    return true;
}

void FileIoDetail::RemoveIfLeftOver(const QString &path)
{
    removeIfLeftOver(absoluteClean(path));
}

std::optional<qint64> AvailableMemoryBytes()
{
    if (auto override = FileIoDetail::AvailableMemoryOverride())
        return override;
    // What the system can still commit (memory and page file together), and
    // no more than this process's address space still holds.
    MEMORYSTATUSEX status = {};
    status.dwLength = sizeof status;
    if (!::GlobalMemoryStatusEx(&status))
        return std::nullopt;
    return qint64(std::min<DWORDLONG>({status.ullAvailPageFile, status.ullAvailVirtual, DWORDLONG(INT64_MAX)}));
}
