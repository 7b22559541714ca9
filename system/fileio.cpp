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

bool FileIoDetail::IsTemporaryNameFor(const QString &fileName, const QString &dataFileName)
{
    const qsizetype prefixLength = dataFileName.size() + 1 + kTemporaryMarker.size();
    if (fileName.size() != prefixLength + kTemporaryRandomLength || !fileName.startsWith(dataFileName)
        || fileName[dataFileName.size()] != u'.'
        || QStringView(fileName).sliced(dataFileName.size() + 1, kTemporaryMarker.size()) != kTemporaryMarker)
        return false;
    for (qsizetype i = prefixLength; i < fileName.size(); ++i) {
        if (!isTemporarySuffixChar(fileName[i]))
            return false;
    }
    return true;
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
    // Only regular files of this user: a link, a folder or another user's
    // file of that shape is not ours. No name filter: a "[" in the name
    // would be read as a wildcard class.
    const QStringList candidates = folder.entryList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QString &name : candidates) {
        if (FileIoDetail::IsTemporaryNameFor(name, dataName) && FileIoDetail::IsOwnRegularFile(folder.filePath(name)))
            QFile::remove(folder.filePath(name));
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
