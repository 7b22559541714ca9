/*
 * Keeps each stamp as one JSON file in a folder: converts a stamp to bytes and back, and lists,
 * loads, saves and deletes stamps by name. The folder operations go through openFolder and then do
 * their reading, writing and removing on the opened TOwnFolder, not by path. Loading and deleting
 * first build a map from normalised names to the file names really present, so a name finds its
 * file whatever Unicode form the file name has; saving writes without listing. Failures are thrown
 * as TAppError with a message for the user.
 */
#include "namedstamps.h"

#include "state/filenames.h"
#include "system/apperror.h"
#include "system/ownfolder.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace {

const QString kFormatName = QStringLiteral("soramine-stamp");
constexpr int kFormatVersion = 1;

// The folder scans both test for this ending and cut it off by its length to get the stamp's name.
const QString kStampExtension = NamedStampExtension();

QString stampFileName(const QString &name)
{
    return NamedStampFileName(name);
}

QString stampPath(const QString &folder, const QString &name)
{
    return NamedStampPath(folder, name);
}

// An item's number as the entry keeps it: plain decimal text becomes a JSON
// number a person reads as such; anything else (a hexadecimal "$1F", a
// blank) stays text, so it comes back exactly.
QJsonValue numberField(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    // The round trip decides: "12" reads as 12 and prints as "12", so it becomes a number. "007"
    // and "+5" also read as numbers but print as "7" and "5", so they stay text, as does a value
    // too large for an int.
    if (ok && QString::number(value) == text)
        return value;
    return text;
}

// Being noreturn, it can end a function that must return a value, as it does in fieldText.
[[noreturn]] void throwBadFile(const QString &fileName, const QString &what)
{
    throw TAppError(fileName + QStringLiteral(" は印影のファイルとして読めません (") + what + u')');
}

// Reads what numberField or a person wrote. Text is taken unchanged, a missing or null field
// becomes blank, and a boolean, array, object or unsuitable number is refused under the field's
// name given in what.
QString fieldText(const QJsonValue &value, const QString &fileName, const QString &what)
{
    if (value.isString())
        return value.toString();
    // 12 and 12.0 both give "12", while 12.5 is refused rather than rounded. The size limit is
    // tested before the conversion to qint64, so that conversion cannot overflow.
    if (value.isDouble() && value.toDouble() == std::floor(value.toDouble()) && std::abs(value.toDouble()) < 2147483648.0)
        return QString::number(qint64(value.toDouble()));
    if (value.isUndefined() || value.isNull())
        return QString();
    throwBadFile(fileName, what);
}

// Stricter than fieldText: a rule's number must be present and must be a JSON number, since a rule
// has no blank value to fall back on.
int ruleField(const QJsonObject &rule, const char *key, const QString &fileName)
{
    const QJsonValue value = rule.value(QLatin1StringView(key));
    const double number = value.toDouble(std::nan(""));
    // The range must be checked before the cast below, because converting a double that does not
    // fit an int is undefined behaviour. A value such as 4.5 is refused, not cut to 4.
    if (!value.isDouble() || number != std::floor(number) || std::abs(number) >= 2147483648.0)
        throwBadFile(fileName, QStringLiteral("rules.") + QLatin1StringView(key));
    return int(number);
}

QString namesText(const QStringList &names)
{
    return names.isEmpty() ? QStringLiteral("保存された印影はありません") : QStringLiteral("保存された印影: ") + names.join(QStringLiteral("、"));
}

// Opens the stamps' folder; false when there is none yet (and how does not
// make it). A folder another user could have put there, or could put files
// in, is refused: its stamps would be theirs, and a link among them would
// have a save write over any file of the user's.
bool openFolder(TOwnFolder &folder, const QString &path, TOwnFolder::TOpen how)
{
    QString errorText;
    switch (folder.open(path, how, errorText)) {
    case TOwnFolder::TResult::Opened:
        return true;
    case TOwnFolder::TResult::Missing:
        return false;
    case TOwnFolder::TResult::NotCreated:
        throw TAppError(path + QStringLiteral(" を作れません (") + errorText + u')');
    case TOwnFolder::TResult::Refused:
        // Goes on to the throw after the switch, so the function never ends without a result.
        break;
    }
    throw TAppError(path + QStringLiteral(" は印影のフォルダーとして使えません (") + errorText + u')');
}

// The stamps in an open folder: each name, in its normal form, with the file
// it is kept in. Of two files whose names differ only in their form (one
// written before names were normalised), the one in normal form is the
// stamp.
std::map<QString, QString> stampFiles(const TOwnFolder &folder)
{
    QStringList fileNames;
    QString errorText;
    if (!folder.fileNames(fileNames, errorText))
        throw TAppError(folder.path() + QStringLiteral(" を読めません (") + errorText + u')');
    std::map<QString, QString> stamps;
    for (const QString &fileName : std::as_const(fileNames)) {
        if (!fileName.endsWith(kStampExtension))
            continue;
        const QString name = fileName.chopped(kStampExtension.size());
        // Load, save and delete refuse the same names, so a file named like this could not be used
        // as a stamp anyway.
        if (!StampNameProblem(name).isEmpty())
            continue;
        // The first file of a name takes the place, and a later one replaces it only when its own
        // name is already in normal form. So the order in which the folder lists the two files
        // does not change the result.
        const auto [place, added] = stamps.try_emplace(NormalStampName(name), fileName);
        if (!added && name == place->first)
            place->second = fileName;
    }
    return stamps;
}

QStringList sortedNames(const std::map<QString, QString> &stamps)
{
    QStringList names;
    for (const auto &stamp : stamps)
        names << stamp.first;
    // Japanese collation whatever the user's locale: the names are mostly
    // Japanese, and the list should not change order with LANG.
    QCollator collator(QLocale(QLocale::Japanese, QLocale::Japan));
    // Digits compare by value: a name ending in 2 comes before the same name ending in 10.
    collator.setNumericMode(true);
    std::sort(names.begin(), names.end(), collator);
    return names;
}

// The stamps in the folder at path; none when there is no folder yet.
std::map<QString, QString> stampsIn(TOwnFolder &folder, const QString &path)
{
    // The folder stays open in the caller's object, so the read or removal that follows uses the
    // same opened folder as this listing.
    return openFolder(folder, path, TOwnFolder::TOpen::IfPresent) ? stampFiles(folder) : std::map<QString, QString>();
}

// Names the stamps that do exist, so the user can spot a mistyped name.
[[noreturn]] void throwNoSuchStamp(const QString &name, const std::map<QString, QString> &stamps)
{
    throw TAppError(QStringLiteral("印影「") + name + QStringLiteral("」はありません。") + namesText(sortedNames(stamps)));
}

} // namespace


// The stamp's name is not written into the JSON: the file name alone carries it, and
// LoadNamedStamp puts it back. The colour is written as "#rrggbb", without any alpha. QJsonObject
// keeps its keys sorted, so the order they are given in here does not show in the file.
QByteArray EncodeNamedStamp(const TNamedStamp &stamp)
{
    QJsonArray rules;
    for (const TRule &rule : stamp.Rules)
        rules.append(QJsonObject{{QStringLiteral("x"), rule.X}, {QStringLiteral("y"), rule.Y},
                                 {QStringLiteral("len"), rule.Len}, {QStringLiteral("width"), rule.Width}});
    QJsonArray items;
    for (const TextEntry &entry : stamp.Entries)
        items.append(QJsonObject{{QStringLiteral("x"), numberField(entry[TextEntry::X])},
                                 {QStringLiteral("y"), numberField(entry[TextEntry::Y])},
                                 {QStringLiteral("size"), numberField(entry[TextEntry::Size])},
                                 {QStringLiteral("text"), entry[TextEntry::Text]},
                                 {QStringLiteral("font"), entry[TextEntry::FontName]}});
    const QJsonObject root{{QStringLiteral("format"), kFormatName},
                           {QStringLiteral("version"), kFormatVersion},
                           {QStringLiteral("colour"), stamp.Colour.name(QColor::HexRgb)},
                           {QStringLiteral("sizeMm"), stamp.SizeMm},
                           {QStringLiteral("rules"), rules},
                           {QStringLiteral("items"), items}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

// Checks run from the outside in and stop at the first problem, so a caller gets either a complete
// stamp or an exception. Format and version come before the fields, so a file from a newer version
// is reported as such and not as having some bad field.
TNamedStamp DecodeNamedStamp(const QByteArray &bytes, const QString &fileName)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        throwBadFile(fileName, error.errorString());
    const QJsonObject root = document.object();
    if (!document.isObject() || root.value(QStringLiteral("format")).toString() != kFormatName)
        throwBadFile(fileName, QStringLiteral("format"));
    // Either may be absent from a file a person wrote: the first version,
    // and the size a stamp has by default. Present, each must be a number.
    const QJsonValue version = root.value(QStringLiteral("version"));
    if (!version.isUndefined()
        && (!version.isDouble() || version.toDouble() != std::floor(version.toDouble()) || version.toDouble() < 1))
        throwBadFile(fileName, QStringLiteral("version"));
    // An absent version counts as 1. With kFormatVersion at 1, a file saying 2 is refused here,
    // while 0 and 1.5 were already refused above.
    if (version.toDouble(kFormatVersion) > kFormatVersion)
        throwBadFile(fileName, QStringLiteral("新しい版の形式です"));

    TNamedStamp stamp;
    // Only the last extension is cut, so dots inside a name survive. LoadNamedStamp replaces this
    // with the normalised name.
    stamp.Name = QFileInfo(fileName).completeBaseName();
    // Encoding writes hexadecimal, but a person may also write a colour name here, such as 朱色 from
    // the ink table.
    const std::optional<QRgb> colour = ParseStampColour(root.value(QStringLiteral("colour")).toString());
    if (!colour)
        throwBadFile(fileName, QStringLiteral("colour"));
    stamp.Colour = QColor(*colour);
    const QJsonValue sizeMm = root.value(QStringLiteral("sizeMm"));
    if (!sizeMm.isUndefined() && !sizeMm.isDouble())
        throwBadFile(fileName, QStringLiteral("sizeMm"));
    // Takes the default from the struct itself, so 15 mm is stated in one place only.
    stamp.SizeMm = sizeMm.toDouble(TNamedStamp().SizeMm);
    // Both ends are allowed. In this negated form a NaN would fail too.
    if (!(stamp.SizeMm >= 1 && stamp.SizeMm <= 1000))
        throwBadFile(fileName, QStringLiteral("sizeMm"));
    const QJsonArray rules = root.value(QStringLiteral("rules")).toArray();
    // toArray gives an empty array for a missing or wrongly typed value, so this one test covers
    // those cases as well as a wrong count.
    if (rules.size() != 2)
        throwBadFile(fileName, QStringLiteral("rules"));
    for (qsizetype i = 0; i < 2; ++i) {
        // An element that is not an object becomes an empty one, and ruleField then refuses its
        // missing "x".
        const QJsonObject rule = rules.at(i).toObject();
        stamp.Rules[std::size_t(i)] = TRule{ruleField(rule, "x", fileName), ruleField(rule, "y", fileName),
                                           ruleField(rule, "len", fileName), ruleField(rule, "width", fileName)};
    }
    const QJsonValue items = root.value(QStringLiteral("items"));
    // Tested explicitly because toArray would quietly turn a missing list into a stamp without
    // texts. An empty array is valid.
    if (!items.isArray())
        throwBadFile(fileName, QStringLiteral("items"));
    for (const QJsonValue &value : items.toArray()) {
        // Without this, a stray number or string in the list would become an entry with five blank
        // fields, since fieldText accepts missing ones.
        if (!value.isObject())
            throwBadFile(fileName, QStringLiteral("items"));
        const QJsonObject item = value.toObject();
        TextEntry entry;
        entry[TextEntry::X] = fieldText(item.value(QStringLiteral("x")), fileName, QStringLiteral("items.x"));
        entry[TextEntry::Y] = fieldText(item.value(QStringLiteral("y")), fileName, QStringLiteral("items.y"));
        entry[TextEntry::Size] = fieldText(item.value(QStringLiteral("size")), fileName, QStringLiteral("items.size"));
        entry[TextEntry::Text] = fieldText(item.value(QStringLiteral("text")), fileName, QStringLiteral("items.text"));
        entry[TextEntry::FontName] = fieldText(item.value(QStringLiteral("font")), fileName, QStringLiteral("items.font"));
        stamp.Entries.push_back(std::move(entry));
    }
    return stamp;
}

QStringList ListNamedStamps(const QString &folderPath)
{
    TOwnFolder folder;
    if (!openFolder(folder, folderPath, TOwnFolder::TOpen::IfPresent))
        return QStringList();
    // Two files that differ only in the form of their name give one entry here.
    return sortedNames(stampFiles(folder));
}

TNamedStamp LoadNamedStamp(const QString &folderPath, const QString &name)
{
    TOwnFolder folder;
    const std::map<QString, QString> stamps = stampsIn(folder, folderPath);
    // A name that is not allowed is reported like one that does not exist, and is never looked up.
    const auto stamp = StampNameProblem(name).isEmpty() ? stamps.find(NormalStampName(name)) : stamps.end();
    if (stamp == stamps.end())
        throwNoSuchStamp(name, stamps);
    // Used in messages only; the read below goes through the open folder.
    const QString path = QDir(folderPath).filePath(stamp->second);
    QByteArray bytes;
    QString errorText;
    if (!folder.read(stamp->second, bytes, errorText))
        throw TAppError(path + QStringLiteral(" を読めません (") + errorText + u')');
    TNamedStamp loaded = DecodeNamedStamp(bytes, path);
    loaded.Name = stamp->first;
    return loaded;
}

void SaveNamedStamp(const QString &folderPath, const TNamedStamp &stamp)
{
    // Checked before the folder is opened, so a refused name does not leave a newly made folder
    // behind.
    if (const QString problem = StampNameProblem(stamp.Name); !problem.isEmpty())
        throw TAppError(problem);
    TOwnFolder folder;
    openFolder(folder, folderPath, TOwnFolder::TOpen::Create);
    QString errorText;
    if (!folder.write(stampFileName(stamp.Name), EncodeNamedStamp(stamp), errorText))
        throw TAppError(stampPath(folderPath, stamp.Name) + QStringLiteral(" に書き込めません (") + errorText + u')');
}

// Lists the folder twice on purpose. The map holds one file per name, which is enough to tell that
// the stamp exists but hides any other file sharing the name; the second pass looks at the raw
// file names to find them all.
void DeleteNamedStamp(const QString &folderPath, const QString &name)
{
    TOwnFolder folder;
    const std::map<QString, QString> stamps = stampsIn(folder, folderPath);
    if (!StampNameProblem(name).isEmpty() || stamps.find(NormalStampName(name)) == stamps.end())
        throwNoSuchStamp(name, stamps);
    // Every file of that name, whatever its form: one left behind would
    // bring the name back.
    QStringList fileNames;
    QString errorText;
    if (!folder.fileNames(fileNames, errorText))
        throw TAppError(folderPath + QStringLiteral(" を読めません (") + errorText + u')');
    for (const QString &fileName : std::as_const(fileNames)) {
        if (!fileName.endsWith(kStampExtension) || NormalStampName(fileName) != stampFileName(name))
            continue;
        // The first failure stops the loop. Files already removed stay removed, and a later call
        // can take up the rest.
        if (!folder.remove(fileName, errorText))
            throw TAppError(QDir(folderPath).filePath(fileName) + QStringLiteral(" を削除できません (") + errorText
                            + u')');
    }
}

