#include "entrylistfile.h"

#include "system/apperror.h"
#include "system/fileio.h"

#include <QFileInfo>
#include <QStringDecoder>
#include <QtEndian>

#include <cerrno>
#include <iterator>
#include <new>
#include <optional>

namespace {

// The file is handled as raw UTF-16 units rather than through QStringDecoder
// or QString::fromUtf16: those drop a byte-order mark anywhere they find one
// and may replace lone surrogates, and every unit has to read back as saved.

QString openError(const QString &path, const QString &systemText)
{
    return QStringLiteral("ファイル ") + path + QStringLiteral(" は開けません。 ") + systemText + u' ';
}

QString createError(const QString &path, const QString &systemText)
{
    return QStringLiteral("ファイル \"") + path + QStringLiteral("\" を作成できません。") + systemText;
}

QString tooLargeText()
{
    return QStringLiteral("File too large: its items would not fit in the available memory");
}

char16_t unitAt(const char *units, qsizetype index) noexcept
{
    return qFromLittleEndian<char16_t>(units + 2 * index);
}

QString unitsToString(const char *units, qsizetype begin, qsizetype end)
{
    const qsizetype length = end - begin;
    if (length == 0)
        return QString();
    QString text(length, Qt::Uninitialized);
    qFromLittleEndian<char16_t>(units + 2 * begin, length, text.data());
    return text;
}

// Calls onLine(begin, end) for every line. CR LF, a lone CR and a lone LF each
// end a line, so LF CR is two breaks with an empty line between them; a break
// at the very end starts no further line.
template <typename OnLine>
void forEachLine(const char *units, qsizetype unitCount, OnLine onLine)
{
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < unitCount; ++i) {
        const char16_t c = unitAt(units, i);
        if (c != u'\r' && c != u'\n')
            continue;
        onLine(lineStart, i);
        if (c == u'\r' && i + 1 < unitCount && unitAt(units, i + 1) == u'\n')
            ++i;
        lineStart = i + 1;
    }
    if (lineStart < unitCount)
        onLine(lineStart, unitCount);
}

TextEntry entryFromLine(const char *units, qsizetype begin, qsizetype end)
{
    TextEntry entry;
    int field = 0;
    // An empty line has no fields at all, so it takes every default.
    if (begin < end) {
        qsizetype fieldStart = begin;
        for (qsizetype i = begin; i <= end && field < TextEntry::FieldCount; ++i) {
            if (i == end || unitAt(units, i) == u'\t') {
                entry[field++] = unitsToString(units, fieldStart, i);
                fieldStart = i + 1;
            }
        }
    }
    // The literal's data is static, so the defaults of many short lines
    // share it instead of allocating a "0" each.
    for (; field < TextEntry::FieldCount; ++field)
        entry[field] = field <= TextEntry::Size ? QStringLiteral("0") : QString();
    return entry;
}

// A list needs about this much memory per item besides the text itself: the
// record and the string headers of its fields.
constexpr qint64 EntryOverhead = qint64(sizeof(TextEntry)) + TextEntry::FieldCount * 32;

const QByteArray Utf16Mark("\xFF\xFE", 2);
const QByteArray Utf8Mark("\xEF\xBB\xBF", 3);

// Thrown when the items would not fit in the memory budget.
struct TooLarge
{
};

TEntryList decodeUnits(const char *units, qsizetype unitCount, std::optional<qint64> budget)
{
    // Counting first keeps the list from reallocating, which matters for
    // very large files where a grown copy would double the peak memory.
    std::size_t lineCount = 0;
    forEachLine(units, unitCount, [&lineCount](qsizetype, qsizetype) { ++lineCount; });
    if (budget && qint64(lineCount) * EntryOverhead + 2 * qint64(unitCount) > *budget)
        throw TooLarge();

    TEntryList entries;
    entries.reserve(lineCount);
    forEachLine(units, unitCount, [&entries, units](qsizetype begin, qsizetype end) {
        entries.push_back(entryFromLine(units, begin, end));
    });
    return entries;
}

TEntryList decode(const QByteArray &bytes, std::optional<qint64> budget)
{
    if (DetectEntryListEncoding(bytes) == TEntryListEncoding::Utf8) {
        QByteArrayView body(bytes);
        if (body.startsWith(Utf8Mark))
            body = body.sliced(Utf8Mark.size());
        // Stateless, and a U+FEFF after the skipped mark is kept as text.
        QStringDecoder decoder(QStringDecoder::Utf8,
                               QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        const QString text = decoder(body);
        QByteArray units(2 * text.size(), Qt::Uninitialized);
        qToLittleEndian<char16_t>(text.utf16(), text.size(), units.data());
        return decodeUnits(units.constData(), text.size(), budget);
    }

    const char *units = bytes.constData();
    qsizetype byteCount = bytes.size();
    if (bytes.startsWith(Utf16Mark)) {
        units += 2;
        byteCount -= 2;
    }
    // A lone byte cannot form a unit; an odd byte after whole units is dropped.
    if (byteCount == 1)
        throw TAppError(QStringLiteral("Unicode 文字のマッピングがターゲットのマルチバイト コード ページに存在しません"));
    return decodeUnits(units, byteCount / 2, budget);
}

} // namespace

TEntryList DecodeEntryList(const QByteArray &bytes)
{
    return decode(bytes, std::nullopt);
}

TEntryListEncoding DetectEntryListEncoding(const QByteArray &bytes)
{
    // Every TAB and line break of UTF-16 text has a zero byte, so a file
    // without any, and without the UTF-16 mark, cannot hold more than one
    // field of one item as UTF-16. If it is valid UTF-8, that is what it is.
    if (bytes.isEmpty() || bytes.startsWith(Utf16Mark) || bytes.contains('\0') || !bytes.isValidUtf8())
        return TEntryListEncoding::Utf16;
    return TEntryListEncoding::Utf8;
}

QByteArray EncodeEntryList(const TEntryList &entries)
{
    constexpr qsizetype separatorUnits = TextEntry::FieldCount - 1 + 2; // four TABs, CR LF
    qsizetype unitCount = 0;
    for (const TextEntry &entry : entries) {
        unitCount += separatorUnits;
        for (const QString &field : entry.fields)
            unitCount += field.size();
    }

    QByteArray bytes(2 + 2 * unitCount, Qt::Uninitialized);
    char *out = bytes.data();
    *out++ = '\xFF';
    *out++ = '\xFE';
    const auto put = [&out](const void *source, qsizetype count) {
        qToLittleEndian<char16_t>(source, count, out);
        out += 2 * count;
    };
    static constexpr char16_t tab = u'\t';
    static constexpr char16_t lineBreak[] = { u'\r', u'\n' };
    for (const TextEntry &entry : entries) {
        for (int field = 0; field < TextEntry::FieldCount; ++field) {
            if (field > 0)
                put(&tab, 1);
            put(entry[field].constData(), entry[field].size());
        }
        put(lineBreak, 2);
    }
    return bytes;
}

TEntryListEncoding LoadEntryList(const QString &path, TEntryList &entries)
{
    const TFileKind kind = KindOfFile(path);
    if (kind == TFileKind::Missing || kind == TFileKind::Directory)
        return TEntryListEncoding::Utf16;

    const std::optional<qint64> available = AvailableMemoryBytes();
    try {
        if (available && QFileInfo(path).size() > *available)
            throw TooLarge();
        QByteArray bytes;
        QString errorText;
        if (!ReadWholeFile(path, bytes, errorText))
            throw TAppError(openError(path, errorText));
        const TEntryListEncoding encoding = DetectEntryListEncoding(bytes);
        TEntryList loaded = decode(bytes, available ? std::optional<qint64>(*available - bytes.size()) : std::nullopt);
        bytes.clear();
        if (entries.empty()) {
            entries = std::move(loaded);
        } else {
            entries.insert(entries.end(), std::make_move_iterator(loaded.begin()),
                           std::make_move_iterator(loaded.end()));
        }
        return encoding;
    } catch (const TooLarge &) {
        throw TAppError(openError(path, tooLargeText()));
    } catch (const std::bad_alloc &) {
        // Memory ran out despite the estimate: still the open error, with
        // the system's reason, and entries as they were.
        throw TAppError(openError(path, qt_error_string(ENOMEM)));
    }
}

void SaveEntryList(const QString &path, const TEntryList &entries)
{
    QString errorText;
    try {
        if (WriteWholeFile(path, EncodeEntryList(entries), errorText))
            return;
    } catch (const std::bad_alloc &) {
        errorText = qt_error_string(ENOMEM);
    }
    throw TAppError(createError(path, errorText));
}

bool KeepBackupOf(const QString &path)
{
    // Only a file can be kept. Anything else is left for the save to refuse.
    if (KindOfFile(path) != TFileKind::Regular)
        return false;
    const QString backupPath = path + QStringLiteral(".bak");
    QString errorText;
    if (!RenameFile(path, backupPath, errorText))
        throw TAppError(createError(backupPath, errorText));
    return true;
}
