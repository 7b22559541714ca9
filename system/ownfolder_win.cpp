// The folder of the user's own files on Windows. The folder is held open,
// not a link, and shared with no one who would remove or rename it: while it
// is held, its path names this very folder and no other can take its place
// (nor can a folder above it be renamed, with a file under it open). Each
// file in it is opened as itself, never through a link, and checked once
// open.
#include "ownfolder.h"

#include "fileio_p.h"
#include "fileio_win_p.h"

#include <QDir>
#include <QFileInfo>

#include <aclapi.h>
#include <sddl.h>

using FileIoWin::SystemText;
using FileIoWin::THandle;
using FileIoWin::TStatus;

namespace {

bool fail(QString &errorText, const QString &text)
{
    errorText = text;
    return false;
}

HANDLE handleOf(qintptr handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

// A name the folder's files may have: one name in this folder, never a path
// (Windows reads both slashes, and a drive or stream after a colon).
bool isPlainName(const QString &name)
{
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') && !name.contains(u'\\')
        && !name.contains(u':');
}

// Why an open entry of the folder is not a file of this user's to use;
// empty when it is. Asked of the entry itself, never of what a link names.
QString whyNotOwnFile(HANDLE handle, const TStatus &status)
{
    if (status.IsLink())
        return SymlinkText();
    if (QString why = FileIoWin::Refusal(status); !why.isEmpty())
        return why;
    if (!FileIoWin::OwnedByThisUser(handle))
        return OtherUsersFileText();
    return QString();
}

// The rights that let a user put, replace or remove something in a folder,
// or give themselves those rights.
constexpr ACCESS_MASK kWriteRights = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD | FILE_WRITE_DATA
    | FILE_APPEND_DATA | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

// Whether the folder's security lets anyone but this user, the system and
// the administrators (who, like root, can take any file) write in it: as
// strict as ssh is with its folder, where a member of the group could put
// a file of theirs as well as anyone else could.
bool othersMayWrite(HANDLE handle, bool &known)
{
    known = false;
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetSecurityInfo(handle, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &acl, nullptr,
                          &descriptor)
        != ERROR_SUCCESS)
        return false;
    known = true;
    // No list at all lets everyone do anything.
    bool others = acl == nullptr;
    BYTE systemSid[SECURITY_MAX_SID_SIZE], adminsSid[SECURITY_MAX_SID_SIZE], ownerRightsSid[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof systemSid;
    ::CreateWellKnownSid(WinLocalSystemSid, nullptr, systemSid, &size);
    size = sizeof adminsSid;
    ::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, adminsSid, &size);
    size = sizeof ownerRightsSid;
    ::CreateWellKnownSid(WinCreatorOwnerRightsSid, nullptr, ownerRightsSid, &size);
    const PSID user = FileIoWin::ThisUserSid();
    for (DWORD i = 0; acl && i < acl->AceCount && !others; ++i) {
        void *entry = nullptr;
        if (!::GetAce(acl, i, &entry))
            continue;
        const auto *header = static_cast<const ACE_HEADER *>(entry);
        // Only what applies to the folder itself; a rule that only its
        // children inherit says nothing of who may write in it.
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE))
            continue;
        const auto *allowed = static_cast<const ACCESS_ALLOWED_ACE *>(entry);
        if ((allowed->Mask & kWriteRights) == 0)
            continue;
        const PSID sid = PSID(const_cast<DWORD *>(&allowed->SidStart));
        if ((user && ::EqualSid(sid, user)) || ::EqualSid(sid, systemSid) || ::EqualSid(sid, adminsSid)
            || ::EqualSid(sid, ownerRightsSid))
            continue;
        others = true;
    }
    ::LocalFree(descriptor);
    return others;
}

// The same for the folder, once opened.
QString whyNotOwnFolder(HANDLE handle, const TStatus &status)
{
    if (status.IsLink())
        return SymlinkText();
    if (status.Type != FILE_TYPE_DISK || !status.IsDirectory())
        return SystemText(ERROR_DIRECTORY);
    if (!FileIoWin::OwnedByThisUser(handle))
        return OtherUsersFileText();
    bool known = false;
    if (othersMayWrite(handle, known) || !known)
        return OthersMayWriteText();
    return QString();
}

// Makes the folder for this user alone, as mode 0700 does: only the user
// (and the system itself, which backs it up and scans it) may enter it,
// and nothing of the folder above is inherited.
bool createPrivateFolder(const std::wstring &path)
{
    const QString sddl = QStringLiteral("D:P(A;OICI;FA;;;%1)(A;OICI;FA;;;SY)").arg(FileIoWin::ThisUserSidText());
    SECURITY_ATTRIBUTES attributes = {};
    attributes.nLength = sizeof attributes;
    if (FileIoWin::ThisUserSidText().isEmpty()
        || !::ConvertStringSecurityDescriptorToSecurityDescriptorW(reinterpret_cast<LPCWSTR>(sddl.utf16()),
                                                                   SDDL_REVISION_1, &attributes.lpSecurityDescriptor,
                                                                   nullptr)) {
        return false;
    }
    const bool made = ::CreateDirectoryW(path.c_str(), &attributes) != 0;
    const DWORD error = ::GetLastError();
    ::LocalFree(attributes.lpSecurityDescriptor);
    ::SetLastError(error);
    return made;
}

// Opens an entry of the folder as itself (a link is opened as the link).
HANDLE openEntry(const QString &folder, const QString &name, DWORD access, DWORD share)
{
    const std::wstring path = FileIoWin::SystemPath(folder + u'/' + name);
    return ::CreateFileW(path.c_str(), access | FILE_READ_ATTRIBUTES | READ_CONTROL, share, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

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
        ::CloseHandle(handleOf(m_handle));
}

TOwnFolder::TResult TOwnFolder::open(const QString &path, TOpen how, QString &errorText)
{
    if (m_handle >= 0)
        ::CloseHandle(handleOf(m_handle));
    m_handle = -1;
    m_path = path;
    const QFileInfo info(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    const QString name = info.fileName();
    const QString parentPath = info.absolutePath();
    if (name.isEmpty() || FileIoWin::IsDevicePath(path)) { // a drive's root, or no folder at all
        errorText = SystemText(ERROR_ACCESS_DENIED);
        return TResult::Refused;
    }

    // The folders above it are the user's choice of place (the program's
    // folder, the application-data folder) and are reached as named.
    const bool create = how == TOpen::Create;
    if (create)
        QDir().mkpath(parentPath);
    TStatus parent;
    DWORD error = 0;
    if (!FileIoWin::LookAt(parentPath, true, parent, error) || !parent.IsDirectory()) {
        if (error == 0)
            error = ERROR_DIRECTORY;
        if (!create && (FileIoWin::IsMissing(error) || error == ERROR_DIRECTORY))
            return TResult::Missing;
        errorText = SystemText(error);
        return create ? TResult::NotCreated : TResult::Refused;
    }

    const std::wstring folder = FileIoWin::SystemPath(parentPath + u'/' + name);
    // Shared for reading and writing its entries, never for removing or
    // renaming the folder itself.
    const auto openFolder = [&folder] {
        return ::CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | READ_CONTROL,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    };
    THandle handle(openFolder());
    if (!handle.valid() && FileIoWin::IsMissing(::GetLastError())) {
        if (!create)
            return TResult::Missing;
        if (!createPrivateFolder(folder) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
            errorText = SystemText(::GetLastError());
            return TResult::NotCreated;
        }
        handle.reset(openFolder());
    }
    if (!handle.valid()) {
        errorText = SystemText(::GetLastError());
        return TResult::Refused;
    }
    TStatus status;
    if (!FileIoWin::StatusOf(handle.get(), status)) {
        errorText = SystemText(::GetLastError());
        return TResult::Refused;
    }
    if (QString why = whyNotOwnFolder(handle.get(), status); !why.isEmpty()) {
        errorText = why;
        return TResult::Refused;
    }
    m_handle = reinterpret_cast<qintptr>(handle.release());
    return TResult::Opened;
}

bool TOwnFolder::fileNames(QStringList &names, QString &errorText) const
{
    names.clear();
    WIN32_FIND_DATAW found = {};
    const std::wstring pattern = FileIoWin::SystemPath(m_path + QStringLiteral("/*"));
    const HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        return error == ERROR_FILE_NOT_FOUND || fail(errorText, SystemText(error));
    }
    do {
        const QString name = QString::fromWCharArray(found.cFileName);
        if (name == u"." || name == u".." || (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            continue;
        const THandle entry(openEntry(m_path, name, 0, kShareAll));
        TStatus status;
        if (entry.valid() && FileIoWin::StatusOf(entry.get(), status) && whyNotOwnFile(entry.get(), status).isEmpty())
            names << name;
    } while (::FindNextFileW(search, &found));
    const DWORD error = ::GetLastError();
    ::FindClose(search);
    if (error != ERROR_NO_MORE_FILES)
        return fail(errorText, SystemText(error));
    return true;
}

bool TOwnFolder::read(const QString &name, QByteArray &bytes, QString &errorText) const
{
    bytes.clear();
    if (auto fault = FileIoDetail::InjectedFault(TFileOp::Read, QDir(m_path).filePath(name)))
        return fail(errorText, *fault);
    if (!isPlainName(name))
        return fail(errorText, SystemText(ERROR_INVALID_NAME));
    const THandle entry(openEntry(m_path, name, GENERIC_READ, kShareAll));
    if (!entry.valid())
        return fail(errorText, SystemText(::GetLastError()));
    TStatus status;
    if (!FileIoWin::StatusOf(entry.get(), status))
        return fail(errorText, SystemText(::GetLastError()));
    if (QString why = whyNotOwnFile(entry.get(), status); !why.isEmpty())
        return fail(errorText, why);
    return FileIoWin::ReadAll(entry.get(), status.Size, bytes, errorText);
}

bool TOwnFolder::write(const QString &name, const QByteArray &bytes, QString &errorText) const
{
    const QString path = QDir(m_path).filePath(name);
    if (auto fault = FileIoDetail::InjectedFault(TFileOp::Write, path))
        return fail(errorText, *fault);
    if (!isPlainName(name))
        return fail(errorText, SystemText(ERROR_INVALID_NAME));
    TStatus status;
    bool exists = false;
    {
        const THandle entry(openEntry(m_path, name, 0, kShareAll));
        if (!entry.valid() && !FileIoWin::IsMissing(::GetLastError()))
            return fail(errorText, SystemText(::GetLastError()));
        // A link is neither followed (it may name any file of the user's)
        // nor replaced (it is not a file the program made).
        if (entry.valid()) {
            exists = true;
            if (!FileIoWin::StatusOf(entry.get(), status))
                return fail(errorText, SystemText(::GetLastError()));
            if (QString why = whyNotOwnFile(entry.get(), status); !why.isEmpty())
                return fail(errorText, why);
        }
    }
    return FileIoWin::SaveInFolder(
        QDir::cleanPath(QFileInfo(m_path).absoluteFilePath()), name, exists ? &status : nullptr,
        [&bytes](TSaveSink &sink) { return sink.write(bytes.constData(), bytes.size()); }, path, errorText);
}

bool TOwnFolder::remove(const QString &name, QString &errorText) const
{
    if (!isPlainName(name))
        return fail(errorText, SystemText(ERROR_INVALID_NAME));
    const THandle entry(openEntry(m_path, name, DELETE, kShareAll));
    if (!entry.valid())
        return fail(errorText, SystemText(::GetLastError()));
    TStatus status;
    if (!FileIoWin::StatusOf(entry.get(), status))
        return fail(errorText, SystemText(::GetLastError()));
    if (QString why = whyNotOwnFile(entry.get(), status); !why.isEmpty())
        return fail(errorText, why);
    // Removed through the handle that was checked: no other file can have
    // taken the name in between.
    FILE_DISPOSITION_INFO disposition = {};
    disposition.DeleteFile = TRUE;
    if (!::SetFileInformationByHandle(entry.get(), FileDispositionInfo, &disposition, sizeof disposition))
        return fail(errorText, SystemText(::GetLastError()));
    return true;
}
