/*
 * Keeps stamps as JSON files in one folder, the file name being the stamp's name plus ".json".
 * Saving checks the name, creates the folder, encodes and writes. Loading and deleting list the
 * folder first and accept only a name found in that list, so StampNameProblem decides both what
 * can be saved and what can be seen. Decoding checks the fields while it builds the stamp and
 * gives up with a TAppError that names the file and the field at fault.
 */
#include "namedstamps.h"

#include "state/filenames.h"
#include "system/apperror.h"
#include "system/fileio.h"
#include "system/savefile.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

const QString kStampExtension = QStringLiteral(".json");
const QString kFormatName = QStringLiteral("soramine-stamp");
// Decoding refuses a higher number and accepts a lower one, so raising it shuts new files out of
// programs built with the old number.
constexpr int kFormatVersion = 1;

// The inks a seal is pressed in, by the names an office uses for them.
const std::pair<QString, QRgb> kInkNames[] = {
    {QStringLiteral("朱色"), qRgb(0xE0, 0x3C, 0x31)}, {QStringLiteral("黒"), qRgb(0, 0, 0)},
    {QStringLiteral("赤"), qRgb(0xD7, 0x00, 0x0F)},    {QStringLiteral("青"), qRgb(0x00, 0x4E, 0xA2)},
    {QStringLiteral("紺"), qRgb(0x22, 0x3A, 0x70)},    {QStringLiteral("緑"), qRgb(0x00, 0x7B, 0x43)},
    {QStringLiteral("紫"), qRgb(0x88, 0x48, 0x98)},    {QStringLiteral("茶"), qRgb(0x7B, 0x4A, 0x12)},
};

// Joins without checking: load, save and delete test the name with StampNameProblem before they
// come here.
QString stampPath(const QString &folder, const QString &name)
{
    return QDir(folder).filePath(name + kStampExtension);
}

// An item's number as the entry keeps it: plain decimal text becomes a JSON
// number a person reads as such; anything else (a hexadecimal "$1F", a
// blank) stays text, so it comes back exactly.
QJsonValue numberField(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    // Only text that prints back identically becomes a number: "12" does, while "007" and "+7"
    // parse but would return as "7", so they stay text.
    if (ok && QString::number(value) == text)
        return value;
    return text;
}

[[noreturn]] void throwBadFile(const QString &fileName, const QString &what)
{
    throw TAppError(fileName + QStringLiteral(" は印影のファイルとして読めません (") + what + u')');
}

// Undoes numberField: text passes unchanged and a whole number below 2147483648 in magnitude
// becomes decimal text, so 12.0 gives "12". A missing or null field is empty; 1.5, true or an
// array is refused.
QString fieldText(const QJsonValue &value, const QString &fileName, const QString &what)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble() && value.toDouble() == std::floor(value.toDouble()) && std::abs(value.toDouble()) < 2147483648.0)
        return QString::number(qint64(value.toDouble()));
    if (value.isUndefined() || value.isNull())
        return QString();
    throwBadFile(fileName, what);
}

int ruleField(const QJsonObject &rule, const char *key, const QString &fileName)
{
    const QJsonValue value = rule.value(QLatin1StringView(key));
    // Unlike an item's field, a rule's has no fallback: a missing key or a text such as "8" is
    // refused. The range test comes before the cast because converting a double that does not fit
    // an int is undefined.
    const double number = value.toDouble(std::nan(""));
    if (!value.isDouble() || number != std::floor(number) || std::abs(number) >= 2147483648.0)
        throwBadFile(fileName, QStringLiteral("rules.") + QLatin1StringView(key));
    return int(number);
}

QString namesText(const QStringList &names)
{
    return names.isEmpty() ? QStringLiteral("保存された印影はありません") : QStringLiteral("保存された印影: ") + names.join(QStringLiteral("、"));
}

} // namespace

QString NamedStampsFolder(const QString &settingsFileName)
{
    // The folder lies beside the settings file: "/x/tool.INI" gives "/x/tool.stamps".
    return ReplaceExtension(settingsFileName, QStringLiteral(".stamps"));
}

// The first rule broken supplies the message; an empty result means the name can be used, which is
// what the callers test.
QString StampNameProblem(const QString &name)
{
    if (name.trimmed().isEmpty())
        return QStringLiteral("印影の名前がありません");
    if (name != name.trimmed())
        return QStringLiteral("印影の名前の前後に空白は使えません");
    // size() counts UTF-16 units, so a character outside the basic plane counts as two.
    if (name.size() > kMaxStampNameLength)
        return QStringLiteral("印影の名前は %1 文字までです").arg(kMaxStampNameLength);
    // A leading dot makes a hidden file on Unix, which ListNamedStamps would not return, so the
    // stamp could be saved but not loaded.
    if (name.startsWith(u'.'))
        return QStringLiteral("印影の名前は「.」で始められません");
    for (const QChar c : name) {
        // A "/" would make the name point into another folder. Format characters, such as a
        // zero-width joiner, are invisible, so two names could look the same. A control character
        // is described by a word, since it cannot be shown in the message.
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format
            || QStringView(u"/\\:*?\"<>|").contains(c))
            return QStringLiteral("印影の名前に「%1」は使えません").arg(c.category() == QChar::Other_Control ? QStringLiteral("制御文字") : QString(c));
    }
    return QString();
}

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
    // The name is not stored: the file's own name carries it. The colour is written as "#rrggbb",
    // one of the forms ParseStampColour takes.
    const QJsonObject root{{QStringLiteral("format"), kFormatName},
                           {QStringLiteral("version"), kFormatVersion},
                           {QStringLiteral("colour"), stamp.Colour.name(QColor::HexRgb)},
                           {QStringLiteral("sizeMm"), stamp.SizeMm},
                           {QStringLiteral("rules"), rules},
                           {QStringLiteral("items"), items}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

TNamedStamp DecodeNamedStamp(const QByteArray &bytes, const QString &fileName)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        throwBadFile(fileName, error.errorString());
    const QJsonObject root = document.object();
    // object() of a document that holds an array is just an empty object, so reading root before
    // this test does no harm.
    if (!document.isObject() || root.value(QStringLiteral("format")).toString() != kFormatName)
        throwBadFile(fileName, QStringLiteral("format"));
    // A missing version reads as 0 and passes.
    if (root.value(QStringLiteral("version")).toInt(0) > kFormatVersion)
        throwBadFile(fileName, QStringLiteral("新しい版の形式です"));

    TNamedStamp stamp;
    // Only the last extension is cut: "a.b.json" gives "a.b".
    stamp.Name = QFileInfo(fileName).completeBaseName();
    // The same parser as for typed colours, so a file edited by hand may also name an ink such as
    // 朱色.
    const std::optional<QColor> colour = ParseStampColour(root.value(QStringLiteral("colour")).toString());
    if (!colour)
        throwBadFile(fileName, QStringLiteral("colour"));
    stamp.Colour = *colour;
    // A size that is missing or not a number becomes 15. The limits equal MinSizeMm and MaxSizeMm
    // of TExportOptions, so a change to one belongs in the other.
    stamp.SizeMm = root.value(QStringLiteral("sizeMm")).toDouble(15);
    if (!(stamp.SizeMm >= 1 && stamp.SizeMm <= 1000))
        throwBadFile(fileName, QStringLiteral("sizeMm"));
    const QJsonArray rules = root.value(QStringLiteral("rules")).toArray();
    if (rules.size() != 2)
        throwBadFile(fileName, QStringLiteral("rules"));
    // An element that is no object turns into an empty one, and ruleField then refuses it for its
    // missing "x".
    for (qsizetype i = 0; i < 2; ++i) {
        const QJsonObject rule = rules.at(i).toObject();
        stamp.Rules[std::size_t(i)] = TRule{ruleField(rule, "x", fileName), ruleField(rule, "y", fileName),
                                           ruleField(rule, "len", fileName), ruleField(rule, "width", fileName)};
    }
    const QJsonValue items = root.value(QStringLiteral("items"));
    if (!items.isArray())
        throwBadFile(fileName, QStringLiteral("items"));
    for (const QJsonValue &value : items.toArray()) {
        if (!value.isObject())
            throwBadFile(fileName, QStringLiteral("items"));
        const QJsonObject item = value.toObject();
        // Keys an item lacks leave empty strings; an empty font makes the item inherit the face
        // before it when the scene is built.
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

QStringList ListNamedStamps(const QString &folder)
{
    QStringList names;
    // A folder that does not exist gives an empty list. Files the user cannot read are left out,
    // so loading and deleting treat them as absent.
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::Readable);
    for (const QFileInfo &file : files) {
        // chopped() must not be asked for more than the length, hence the min: "a.b" is cut to
        // nothing here and then fails the extension test, which is case-sensitive.
        const QString name = file.fileName().chopped(std::min(file.fileName().size(), kStampExtension.size()));
        if (file.fileName().endsWith(kStampExtension) && StampNameProblem(name).isEmpty())
            names << name;
    }
    // Japanese collation whatever the user's locale: the names are mostly
    // Japanese, and the list should not change order with LANG.
    QCollator collator(QLocale(QLocale::Japanese, QLocale::Japan));
    // Digits compare as numbers, so "印2" comes before "印10".
    collator.setNumericMode(true);
    std::sort(names.begin(), names.end(), collator);
    return names;
}

TNamedStamp LoadNamedStamp(const QString &folder, const QString &name)
{
    // The list serves twice: it decides whether the stamp exists and tells the user in the error
    // which names do.
    const QStringList names = ListNamedStamps(folder);
    if (!StampNameProblem(name).isEmpty() || !names.contains(name))
        throw TAppError(QStringLiteral("印影「") + name + QStringLiteral("」はありません。") + namesText(names));
    const QString path = stampPath(folder, name);
    QByteArray bytes;
    QString errorText;
    if (!ReadWholeFile(path, bytes, errorText))
        throw TAppError(path + QStringLiteral(" を読めません (") + errorText + u')');
    TNamedStamp stamp = DecodeNamedStamp(bytes, path);
    stamp.Name = name;
    return stamp;
}

void SaveNamedStamp(const QString &folder, const TNamedStamp &stamp)
{
    // Checked before mkpath, so a refused name does not leave a new folder behind. mkpath also
    // succeeds when the folder is already there.
    if (const QString problem = StampNameProblem(stamp.Name); !problem.isEmpty())
        throw TAppError(problem);
    if (!QDir().mkpath(folder))
        throw TAppError(folder + QStringLiteral(" を作れません"));
    SaveFileOrThrow(stampPath(folder, stamp.Name), EncodeNamedStamp(stamp));
}

// Gives the path whether or not such a file exists.
QString NamedStampPath(const QString &folder, const QString &name)
{
    return stampPath(folder, name);
}

void DeleteNamedStamp(const QString &folder, const QString &name)
{
    const QStringList names = ListNamedStamps(folder);
    if (!StampNameProblem(name).isEmpty() || !names.contains(name))
        throw TAppError(QStringLiteral("印影「") + name + QStringLiteral("」はありません。") + namesText(names));
    QFile file(stampPath(folder, name));
    // The folder itself stays, even when its last stamp goes. fileName() is the full path the
    // QFile was given.
    if (!file.remove())
        throw TAppError(file.fileName() + QStringLiteral(" を削除できません (") + file.errorString() + u')');
}

std::optional<QColor> ParseStampColour(const QString &text)
{
    const QString trimmed = text.trimmed();
    for (const auto &[name, rgb] : kInkNames) {
        if (trimmed == name)
            return QColor(rgb);
    }
    // "#rgb" and "#rrggbb" and the SVG names; not Qt's "#aarrggbb", since
    // the stamp's one colour has no alpha of its own.
    if (trimmed.startsWith(u'#') && trimmed.size() != 4 && trimmed.size() != 7)
        return std::nullopt;
    const QColor colour = QColor::fromString(trimmed);
    // Qt counts "transparent" as a valid colour with alpha 0, so isValid alone would let it
    // through.
    if (!colour.isValid() || trimmed.compare(QStringLiteral("transparent"), Qt::CaseInsensitive) == 0)
        return std::nullopt;
    return colour;
}

// In table order; ParseStampColour accepts each of these names exactly as spelled.
QStringList StampColourNames()
{
    QStringList names;
    for (const auto &entry : kInkNames)
        names << entry.first;
    return names;
}
