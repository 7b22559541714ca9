#include "fileio_p.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

TFileFaultHook &faultHook()
{
    static TFileFaultHook hook;
    return hook;
}

std::optional<qint64> &memoryOverride()
{
    static std::optional<qint64> bytes;
    return bytes;
}

bool isTemporarySuffixChar(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

} // namespace

void SetFileFaultHookForTesting(TFileFaultHook hook)
{
    faultHook() = std::move(hook);
}

void SetAvailableMemoryForTesting(std::optional<qint64> bytes)
{
    memoryOverride() = bytes;
}

QString NotARegularFileText()
{
    return QStringLiteral("Not a regular file");
}

QString OwnExecutableText()
{
    return QStringLiteral("This is the program's own executable");
}

QString ProgramFileText(const QString &programFile)
{
    return QStringLiteral("このプログラム自身のファイルです: ") + programFile;
}

QString ReadOnlyFileText()
{
    return QStringLiteral("読み取り専用のファイルです");
}

QString ForeignSymlinkText()
{
    return QStringLiteral("誰でも書き込めるフォルダーにある、他のユーザーのシンボリックリンクです");
}

// Qt reads a name that is not UTF-8 with U+FFFD in place of each stray byte,
// and such a name no longer reaches its file; Qt offers no escape that keeps
// the bytes, so the lone-surrogate escape is done here. Qt still decides
// what is valid UTF-8.
QString DecodeFileName(QByteArrayView bytes)
{
    if (bytes.isValidUtf8())
        return QString::fromUtf8(bytes);
    QString name;
    qsizetype i = 0;
    while (i < bytes.size()) {
        const auto lead = uchar(bytes[i]);
        const qsizetype length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        if (i + length <= bytes.size() && bytes.sliced(i, length).isValidUtf8()) {
            name += QString::fromUtf8(bytes.sliced(i, length));
            i += length;
        } else {
            name += QChar(char16_t(0xDC00 + lead));
            ++i;
        }
    }
    return name;
}

namespace {

// Windows keeps names in UTF-16 and has no bytes of its own for them; its
// ANSI code page (what QFile::encodeName gives there) loses every character
// outside it. What the program writes as text there (the command line's
// output, which the console companion turns back into UTF-16) is UTF-8.
QByteArray systemBytes(const QString &name)
{
#ifdef Q_OS_WIN
    return name.toUtf8();
#else
    return QFile::encodeName(name);
#endif
}

} // namespace

QByteArray EncodeFileName(const QString &name)
{
    QByteArray bytes;
    qsizetype run = 0;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        // The second half of a pair is a character, not an escaped byte.
        if (c < 0xDC80 || c > 0xDCFF || (i > 0 && name[i - 1].isHighSurrogate()))
            continue;
        bytes += systemBytes(name.sliced(run, i - run));
        bytes += char(c - 0xDC00);
        run = i + 1;
    }
    return run == 0 ? systemBytes(name) : bytes + systemBytes(name.sliced(run));
}

std::optional<QString> FileIoDetail::InjectedFault(TFileOp op, const QString &path)
{
    if (!faultHook())
        return std::nullopt;
    return faultHook()(op, path);
}

std::optional<qint64> FileIoDetail::AvailableMemoryOverride()
{
    return memoryOverride();
}

// A save's temporary file is the data file's name, a dot, a marker nobody
// types for a copy of their own, and six letters and digits. Only that exact
// shape is ours: "soramine.lst.Copy01" or "soramine.lst.backup" is the user's.
const QString kTemporaryMarker = QStringLiteral("soramine-tmp-");
constexpr qsizetype kTemporaryRandomLength = 6;

bool FileIoDetail::IsTemporaryName(const QString &fileName)
{
    const qsizetype prefixLength = fileName.size() - kTemporaryRandomLength - kTemporaryMarker.size() - 1;
    if (prefixLength < 1 || fileName[prefixLength] != u'.'
        || QStringView(fileName).sliced(prefixLength + 1, kTemporaryMarker.size()) != kTemporaryMarker)
        return false;
    for (qsizetype i = fileName.size() - kTemporaryRandomLength; i < fileName.size(); ++i) {
        if (!isTemporarySuffixChar(fileName[i]))
            return false;
    }
    return true;
}

bool FileIoDetail::IsTemporaryNameFor(const QString &fileName, const QString &dataFileName)
{
    return fileName.size() == dataFileName.size() + 1 + kTemporaryMarker.size() + kTemporaryRandomLength
        && fileName.startsWith(dataFileName) && IsTemporaryName(fileName);
}

QString FileIoDetail::TemporarySuffix(const std::function<int(int)> &random)
{
    static const char16_t all[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString suffix = kTemporaryMarker;
    for (qsizetype i = 0; i < kTemporaryRandomLength; ++i)
        suffix += QChar(all[random(62)]);
    return suffix;
}

namespace {

void removeTemporariesBeside(const QFileInfo &data)
{
    const QDir folder = data.absoluteDir();
    const QString dataName = data.fileName();
    // Only regular files of this user that no save holds: a link, a folder
    // or another user's file of that shape is not ours. No name filter: a
    // "[" in the name would be read as a wildcard class.
    const QStringList candidates = folder.entryList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QString &name : candidates) {
        if (FileIoDetail::IsTemporaryNameFor(name, dataName))
            FileIoDetail::RemoveIfLeftOver(folder.filePath(name));
    }
}

} // namespace

void RemoveLeftoverTemporaries(const QString &path)
{
    const QFileInfo data(path);
    removeTemporariesBeside(data);
    // A save through a symlink writes its temporary file beside the target.
    const QString target = data.canonicalFilePath();
    if (!target.isEmpty() && target != data.absoluteFilePath())
        removeTemporariesBeside(QFileInfo(target));
}
