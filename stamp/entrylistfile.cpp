#include "entrylistfile.h"

#include "platform/apperror.h"
#include "platform/fileio.h"

#include <QFileInfo>
#include <QtEndian>

#include <cerrno>
#include <iterator>
#include <new>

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

} // namespace

TEntryList DecodeEntryList(const QByteArray &bytes)
{
    const char *units = bytes.constData();
    qsizetype byteCount = bytes.size();
    if (byteCount >= 2 && static_cast<unsigned char>(units[0]) == 0xFF
        && static_cast<unsigned char>(units[1]) == 0xFE) {
        units += 2;
        byteCount -= 2;
    }
    // A lone byte cannot form a unit; an odd byte after whole units is dropped.
    if (byteCount == 1)
        throw TAppError(QStringLiteral("Unicode 文字のマッピングがターゲットのマルチバイト コード ページに存在しません"));
    const qsizetype unitCount = byteCount / 2;

    // Counting first keeps the list from reallocating, which matters for
    // very large files where a grown copy would double the peak memory.
    std::size_t lineCount = 0;
    forEachLine(units, unitCount, [&lineCount](qsizetype, qsizetype) { ++lineCount; });

    TEntryList entries;
    entries.reserve(lineCount);
    forEachLine(units, unitCount, [&entries, units](qsizetype begin, qsizetype end) {
        entries.push_back(entryFromLine(units, begin, end));
    });
    return entries;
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

void LoadEntryList(const QString &path, TEntryList &entries)
{
    const QFileInfo info(path);
    if (!info.exists() || info.isDir())
        return;

    try {
        QByteArray bytes;
        QString errorText;
        if (!ReadWholeFile(path, bytes, errorText))
            throw TAppError(openError(path, errorText));
        TEntryList loaded = DecodeEntryList(bytes);
        bytes.clear();
        if (entries.empty()) {
            entries = std::move(loaded);
        } else {
            entries.insert(entries.end(), std::make_move_iterator(loaded.begin()),
                           std::make_move_iterator(loaded.end()));
        }
    } catch (const std::bad_alloc &) {
        // A file too large for memory is reported like any unreadable file
        // rather than ending the program; entries are left as they were.
        throw TAppError(openError(path, qt_error_string(ENOMEM)));
    }
}

void SaveEntryList(const QString &path, const TEntryList &entries)
{
    QString errorText;
    if (!WriteWholeFile(path, EncodeEntryList(entries), errorText))
        throw TAppError(createError(path, errorText));
}

void KeepBackupOf(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists() || info.isDir())
        return;

    QByteArray bytes;
    QString errorText;
    if (!ReadWholeFile(path, bytes, errorText))
        throw TAppError(openError(path, errorText));
    const QString backupPath = path + QStringLiteral(".bak");
    if (!WriteWholeFile(backupPath, bytes, errorText))
        throw TAppError(createError(backupPath, errorText));
}
