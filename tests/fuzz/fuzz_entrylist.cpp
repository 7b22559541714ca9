// Decodes arbitrary bytes as an entry list file and checks the result against
// a plain reference reading, then that writing and reading it again gives the
// very same entries.

#include "system/apperror.h"
#include "stamp/entrylistfile.h"

#include <QStringDecoder>
#include <QStringList>
#include <QtEndian>

#include <cstddef>
#include <cstdint>

namespace {

bool hasSeparator(const QString &field)
{
    return field.contains(u'\t') || field.contains(u'\r') || field.contains(u'\n');
}

// Deliberately naive: whole-string replaces and splits, so it shares no code
// path with the single-pass decoder it checks.
// Without the UTF-16 mark and without any zero byte, valid UTF-8 is UTF-8.
bool readAsUtf8(const QByteArray &bytes)
{
    return !bytes.isEmpty() && !bytes.startsWith("\xFF\xFE") && !bytes.contains('\0') && bytes.isValidUtf8();
}

TEntryList referenceDecode(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QString text;
    if (readAsUtf8(bytes)) {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
        text = decoder(bytes.startsWith("\xEF\xBB\xBF") ? bytes.sliced(3) : bytes);
    } else {
        if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
            data += 2;
            size -= 2;
        }
        for (std::size_t i = 0; i + 1 < size; i += 2)
            text.append(QChar(qFromLittleEndian<char16_t>(data + i)));
    }

    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    QStringList lines = text.split(u'\n');
    if (lines.last().isEmpty())
        lines.removeLast(); // a break at the very end, or no text at all

    TEntryList entries;
    for (const QString &line : lines) {
        const QStringList fields = line.isEmpty() ? QStringList() : line.split(u'\t');
        TextEntry entry;
        for (int k = 0; k < TextEntry::FieldCount; ++k) {
            if (k < fields.size())
                entry[k] = fields[k];
            else
                entry[k] = k <= TextEntry::Size ? QStringLiteral("0") : QString();
        }
        entries.push_back(entry);
    }
    return entries;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const bool marked = size >= 2 && data[0] == 0xFF && data[1] == 0xFE;
    const bool oneByteLeft = size - (marked ? 2 : 0) == 1 && !readAsUtf8(bytes);

    TEntryList entries;
    try {
        entries = DecodeEntryList(bytes);
    } catch (const TAppError &) {
        if (!oneByteLeft)
            __builtin_trap();
        return 0;
    }
    if (oneByteLeft)
        __builtin_trap();

    if (entries != referenceDecode(data, size))
        __builtin_trap();

    // A decoded field can never hold a separator, so every entry must survive
    // the round trip unchanged.
    for (const TextEntry &entry : entries) {
        for (const QString &field : entry.fields) {
            if (hasSeparator(field))
                __builtin_trap();
        }
    }
    const QByteArray encoded = EncodeEntryList(entries);
    if (DecodeEntryList(encoded) != entries)
        __builtin_trap();
    return 0;
}
