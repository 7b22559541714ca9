#pragma once

// Helpers shared by the tests: byte fixtures, UTF-16 encoders written out by
// hand (so the fixtures never depend on the codec under test), file access
// and the file fault hooks.

#include "system/fileio_p.h"
#include "stamp/textentry.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <initializer_list>
#include <optional>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

// A test that needs a tool the machine lacks. Run by hand it skips; run by
// the test command (scripts/test.sh sets SORAMINE_REQUIRE_TOOLS), which
// installs every tool the tests use, it fails: there a skip would hide a
// missing install step, and the test would never run.
#define SORAMINE_SKIP_WITHOUT_TOOL(why)                                                              \
    do {                                                                                             \
        if (!qEnvironmentVariableIsEmpty("SORAMINE_REQUIRE_TOOLS"))                                 \
            QFAIL(qPrintable(QString(why) + QStringLiteral(" (the test command installs it)")));     \
        QSKIP(qPrintable(QString(why)));                                                             \
    } while (false)

namespace TestUtil {

// A byte fixture from a literal, embedded NULs included.
template <std::size_t N>
QByteArray BytesOf(const char (&literal)[N])
{
    return QByteArray(literal, N - 1);
}

// A text made of exactly these UTF-16 units, lone surrogates included.
inline QString Units(std::initializer_list<char16_t> units)
{
    QString text;
    for (char16_t unit : units)
        text.append(QChar(unit));
    return text;
}

// Little-endian bytes of every unit exactly as it stands, after the FF FE
// byte order mark unless withMark is false.
inline QByteArray Utf16Le(const QString &text, bool withMark = true)
{
    QByteArray bytes;
    if (withMark)
        bytes.append("\xFF\xFE", 2);
    for (QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

inline bool WriteFileBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A file that cannot be read gives a marker no test expects, so a missing
// file never passes for an empty one.
inline QByteArray ReadFileBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return file.readAll();
}

inline TextEntry MakeEntry(const QString &x, const QString &y, const QString &size, const QString &text,
                           const QString &fontName = QString())
{
    TextEntry entry;
    entry[TextEntry::X] = x;
    entry[TextEntry::Y] = y;
    entry[TextEntry::Size] = size;
    entry[TextEntry::Text] = text;
    entry[TextEntry::FontName] = fontName;
    return entry;
}

// A fault hook that fails every `op` (on `path` only, when one is given) with
// `errorText` as the system's error text; root ignores permission bits.
inline TFileFaultHook FailOn(TFileOp op, QString errorText = QStringLiteral("Permission denied"),
                             QString path = QString())
{
    return [op, errorText, path](TFileOp asked, const QString &askedPath) -> std::optional<QString> {
        if (asked == op && (path.isEmpty() || askedPath == path))
            return errorText;
        return std::nullopt;
    };
}

// The file at a path given as the system's bytes (a name that is not UTF-8,
// which no QString names for QFile), or the marker ReadFileBytes gives.
inline QByteArray ReadFileAtBytes(const QByteArray &path)
{
    std::FILE *file = std::fopen(path.constData(), "rb");
    if (!file)
        return QByteArray("<unreadable>");
    QByteArray bytes;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        bytes.append(buffer, qsizetype(n));
    std::fclose(file);
    return bytes;
}

inline bool WriteFileAtBytes(const QByteArray &path, const QByteArray &bytes)
{
    std::FILE *file = std::fopen(path.constData(), "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), file) == std::size_t(bytes.size());
    return std::fclose(file) == 0 && written;
}

// The names in a folder as the system's bytes, sorted; QDir leaves out a
// name that is not UTF-8.
inline QList<QByteArray> NamesAtBytes(const QByteArray &folder)
{
    QList<QByteArray> names;
    if (DIR *dir = ::opendir(folder.constData())) {
        while (const dirent *entry = ::readdir(dir)) {
            if (qstrcmp(entry->d_name, ".") != 0 && qstrcmp(entry->d_name, "..") != 0)
                names << QByteArray(entry->d_name);
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The system's reasons for a path whose folder is missing and for a folder
// where a file is written, as the checked saves report them: errno's on Unix,
// the Win32 codes on Windows (ERROR_PATH_NOT_FOUND, and
// ERROR_DIRECTORY_NOT_SUPPORTED, which the Windows seam gives for EISDIR).
inline QString MissingFolderReason()
{
#ifdef Q_OS_WIN
    return qt_error_string(3);
#else
    return qt_error_string(ENOENT);
#endif
}
inline QString IsAFolderReason()
{
#ifdef Q_OS_WIN
    return qt_error_string(336);
#else
    return qt_error_string(EISDIR);
#endif
}

// A reason as an error line ends it: the display adds a full stop to
// Unix's reasons, and Windows's already end in one.
inline QString ReasonSentence(const QString &reason)
{
    return reason.endsWith(u'.') ? reason : reason + u'.';
}

#ifndef Q_OS_WIN // Windows has no such owners, nor chown
// What another user (uid 65534) could plant in a shared folder such as /tmp:
// folder is made sticky and writable for everyone, and link in it points to
// target and belongs to that user. False when this user may not give a file
// away (only root may), in which case the test cannot be set up.
constexpr uid_t kOtherUser = 65534;
inline bool PlantForeignSymlink(const QString &folder, const QString &link, const QString &target)
{
    return ::chmod(QFile::encodeName(folder).constData(), 01777) == 0 && QFile::link(target, link)
        && ::lchown(QFile::encodeName(link).constData(), kOtherUser, kOtherUser) == 0;
}
#endif

// Installs a fault hook for one scope, so a failing check cannot leave it
// behind for the next test.
class TFileFaultScope final
{
public:
    explicit TFileFaultScope(TFileFaultHook hook) { SetFileFaultHookForTesting(std::move(hook)); }
    ~TFileFaultScope() { SetFileFaultHookForTesting({}); }
    TFileFaultScope(const TFileFaultScope &) = delete;
    TFileFaultScope &operator=(const TFileFaultScope &) = delete;
};

#if defined(SORAMINE_EXE) && defined(SORAMINE_WINDOW_MODULE) && defined(SORAMINE_FILES_MODULE)                   \
    && defined(SORAMINE_CACHED_STAMP_MODULE)
// The built program as a user keeps it: its executable copied to exe, and
// beside it the modules it loads for the window and the command line.
inline bool CopyProgram(const QString &exe)
{
    if (!QFile::copy(QStringLiteral(SORAMINE_EXE), exe))
        return false;
    const QString folder = QFileInfo(exe).absolutePath();
    for (const QString &module : {QStringLiteral(SORAMINE_WINDOW_MODULE), QStringLiteral(SORAMINE_FILES_MODULE),
                                  QStringLiteral(SORAMINE_CACHED_STAMP_MODULE)}) {
        if (!QFile::copy(module, folder + u'/' + QFileInfo(module).fileName()))
            return false;
    }
    return true;
}
#endif

} // namespace TestUtil
