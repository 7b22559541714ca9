#include "fileio.h"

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

// A save's temporary file is the data file's name, a dot and six letters
// and digits with at least one upper-case letter, one lower-case letter and
// one digit. The mix keeps names people give their own copies ("backup",
// "202401", "Backup") out of the clean-up at start.
bool FileIoDetail::IsTemporaryNameFor(const QString &fileName, const QString &dataFileName)
{
    constexpr qsizetype suffixLength = 6;
    if (fileName.size() != dataFileName.size() + 1 + suffixLength || !fileName.startsWith(dataFileName)
        || fileName[dataFileName.size()] != u'.')
        return false;
    bool upper = false, lower = false, digit = false;
    for (qsizetype i = dataFileName.size() + 1; i < fileName.size(); ++i) {
        const QChar c = fileName[i];
        upper = upper || (c >= u'A' && c <= u'Z');
        lower = lower || (c >= u'a' && c <= u'z');
        digit = digit || (c >= u'0' && c <= u'9');
        if (!isTemporarySuffixChar(c))
            return false;
    }
    return upper && lower && digit;
}

QString FileIoDetail::TemporarySuffix(const std::function<int(int)> &random)
{
    static const char16_t upper[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    static const char16_t lower[] = u"abcdefghijklmnopqrstuvwxyz";
    static const char16_t digits[] = u"0123456789";
    static const char16_t all[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString suffix;
    for (int i = 0; i < 6; ++i)
        suffix += QChar(all[random(62)]);
    // One of each kind at three distinct places.
    const int u = random(6);
    const int l = (u + 1 + random(5)) % 6;
    int d = random(6);
    while (d == u || d == l)
        d = (d + 1) % 6;
    suffix[u] = QChar(upper[random(26)]);
    suffix[l] = QChar(lower[random(26)]);
    suffix[d] = QChar(digits[random(10)]);
    return suffix;
}

namespace {

void removeTemporariesBeside(const QFileInfo &data)
{
    const QDir folder = data.absoluteDir();
    const QString dataName = data.fileName();
    // Only regular files: a link or a folder of that shape is not ours. No
    // name filter: a "[" in the name would be read as a wildcard class.
    const QStringList candidates = folder.entryList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QString &name : candidates) {
        if (FileIoDetail::IsTemporaryNameFor(name, dataName) && QFileInfo(folder.filePath(name)).isFile())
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
