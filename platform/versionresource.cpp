#include "versionresource.h"

#include "versiondata.h"

#include <QFile>
#include <QIODevice>
#include <QStringDecoder>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

#include <elf.h>

namespace {

// The file read is this program's own executable, built for this machine, so
// only the machine's own ELF class and byte order are accepted; anything else
// is treated like any other file without a version block.
constexpr bool Elf64 = sizeof(void *) == 8;
using ElfHeader = std::conditional_t<Elf64, Elf64_Ehdr, Elf32_Ehdr>;
using SectionHeader = std::conditional_t<Elf64, Elf64_Shdr, Elf32_Shdr>;
constexpr unsigned char NativeClass = Elf64 ? ELFCLASS64 : ELFCLASS32;
constexpr unsigned char NativeByteOrder = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? ELFDATA2LSB : ELFDATA2MSB;

// magic, total length, format, 4 + 4 version parts, string count
constexpr qsizetype MagicSize = 4;
constexpr qsizetype BlockHeaderSize = MagicSize + 2 + 2 + 8 + 8 + 2;
static_assert(sizeof(VersionData::BlockMagic) == MagicSize + 1);

// Exactly size bytes at offset, or nullopt when they are not all in the file.
std::optional<QByteArray> readAt(QIODevice &device, quint64 offset, quint64 size)
{
    const qint64 fileSize = device.size();
    if (fileSize < 0 || offset > quint64(fileSize) || size > quint64(fileSize) - offset)
        return std::nullopt;
    if (!device.seek(qint64(offset)))
        return std::nullopt;
    QByteArray bytes = device.read(qint64(size));
    if (quint64(bytes.size()) != size)
        return std::nullopt;
    return bytes;
}

template <typename T>
std::optional<T> readStruct(QIODevice &device, quint64 offset)
{
    static_assert(std::is_trivially_copyable_v<T>);
    const auto bytes = readAt(device, offset, sizeof(T));
    if (!bytes)
        return std::nullopt;
    T value;
    std::memcpy(&value, bytes->constData(), sizeof(T));
    return value;
}

class SectionTable final
{
public:
    // The section headers named by the ELF header, once their table is known
    // to lie wholly inside the file.
    static std::optional<SectionTable> open(QIODevice &device)
    {
        const auto header = readStruct<ElfHeader>(device, 0);
        if (!header || std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0
            || header->e_ident[EI_CLASS] != NativeClass || header->e_ident[EI_DATA] != NativeByteOrder
            || header->e_ident[EI_VERSION] != EV_CURRENT)
            return std::nullopt;
        if (header->e_shoff == 0 || header->e_shentsize < sizeof(SectionHeader))
            return std::nullopt;

        SectionTable table(device, header->e_shoff, header->e_shentsize);
        // With many sections the real count and the name table's index do not
        // fit the ELF header's 16-bit fields and are kept in section 0 instead.
        const auto first = table.section(0);
        if (!first)
            return std::nullopt;
        table.m_count = header->e_shnum != 0 ? header->e_shnum : quint64(first->sh_size);
        table.m_namesIndex = header->e_shstrndx != SHN_XINDEX ? header->e_shstrndx : quint64(first->sh_link);

        const quint64 fileSize = quint64(device.size());
        if (table.m_offset > fileSize || table.m_count > (fileSize - table.m_offset) / table.m_entrySize)
            return std::nullopt;
        if (table.m_namesIndex == SHN_UNDEF || table.m_namesIndex >= table.m_count)
            return std::nullopt;
        const auto names = table.section(table.m_namesIndex);
        if (!names || names->sh_type != SHT_STRTAB || !table.inFile(*names))
            return std::nullopt;
        table.m_names = *names;
        return table;
    }

    // The first section called name that has contents in the file.
    std::optional<SectionHeader> find(const char *name) const
    {
        for (quint64 index = 1; index < m_count; ++index) {
            const auto section = this->section(index);
            if (!section)
                return std::nullopt;
            if (!hasName(*section, name))
                continue;
            if (section->sh_type == SHT_NOBITS || !inFile(*section))
                return std::nullopt;
            return section;
        }
        return std::nullopt;
    }

private:
    SectionTable(QIODevice &device, quint64 offset, quint64 entrySize)
        : m_device(&device), m_offset(offset), m_entrySize(entrySize)
    {
    }

    std::optional<SectionHeader> section(quint64 index) const
    {
        // index < m_count, which open() checked against the file size, so the
        // product cannot overflow; section 0 is read before that check but
        // its offset is the table's own.
        return readStruct<SectionHeader>(*m_device, m_offset + index * m_entrySize);
    }

    bool inFile(const SectionHeader &section) const
    {
        const quint64 fileSize = quint64(m_device->size());
        return section.sh_offset <= fileSize && section.sh_size <= fileSize - section.sh_offset;
    }

    bool hasName(const SectionHeader &section, const char *name) const
    {
        // Read only as much of the name table as the wanted name and its
        // terminator need, never past the table's end.
        const quint64 wanted = std::strlen(name) + 1;
        if (section.sh_name >= m_names.sh_size || wanted > m_names.sh_size - section.sh_name)
            return false;
        const auto bytes = readAt(*m_device, m_names.sh_offset + section.sh_name, wanted);
        return bytes && std::memcmp(bytes->constData(), name, wanted) == 0;
    }

    QIODevice *m_device;
    quint64 m_offset;
    quint64 m_entrySize;
    quint64 m_count = 0;
    quint64 m_namesIndex = 0;
    SectionHeader m_names {};
};

// Reads the block's little-endian fields front to back, refusing to step past
// its end.
class BlockReader final
{
public:
    explicit BlockReader(QByteArrayView bytes) : m_bytes(bytes) {}

    std::optional<quint16> number()
    {
        const auto field = bytes(2);
        if (!field)
            return std::nullopt;
        return qFromLittleEndian<quint16>(field->data());
    }

    std::optional<QByteArrayView> bytes(qsizetype count)
    {
        if (count > m_bytes.size() - m_position)
            return std::nullopt;
        const QByteArrayView field = m_bytes.sliced(m_position, count);
        m_position += count;
        return field;
    }

    std::optional<QByteArrayView> sizedBytes()
    {
        const auto count = number();
        if (!count)
            return std::nullopt;
        return bytes(*count);
    }

    bool atEnd() const { return m_position == m_bytes.size(); }

private:
    QByteArrayView m_bytes;
    qsizetype m_position = 0;
};

struct ParsedBlock final
{
    FixedFileInfo fixed;
    std::vector<std::pair<QByteArrayView, QByteArrayView>> strings;
};

// The declared length of a block that starts with our magic, or nullopt.
std::optional<quint16> blockLength(QByteArrayView bytes)
{
    if (bytes.size() < MagicSize + 2 || bytes.first(MagicSize) != QByteArrayView(VersionData::BlockMagic))
        return std::nullopt;
    const quint16 length = qFromLittleEndian<quint16>(bytes.data() + MagicSize);
    if (length < BlockHeaderSize)
        return std::nullopt;
    return length;
}

// The whole block checked at once: its header, then every string in turn, the
// last of which must end exactly at the declared length. Bytes after that
// length are ignored, as a Windows version buffer may be longer than its block.
std::optional<ParsedBlock> parseBlock(const QByteArray &block)
{
    const auto length = blockLength(block);
    if (!length || *length > block.size())
        return std::nullopt;

    BlockReader reader(QByteArrayView(block).first(*length));
    reader.bytes(MagicSize + 2);
    const auto format = reader.number();
    if (!format || *format != VersionData::BlockFormat)
        return std::nullopt;

    ParsedBlock parsed;
    for (auto *version : { &parsed.fixed.fileVersion, &parsed.fixed.productVersion }) {
        for (auto &part : *version) {
            const auto value = reader.number();
            if (!value)
                return std::nullopt;
            part = *value;
        }
    }
    const auto count = reader.number();
    if (!count)
        return std::nullopt;
    for (quint16 i = 0; i < *count; ++i) {
        const auto key = reader.sizedBytes();
        const auto value = reader.sizedBytes();
        if (!key || !value)
            return std::nullopt;
        parsed.strings.emplace_back(*key, *value);
    }
    if (!reader.atEnd())
        return std::nullopt;
    return parsed;
}

// Strict UTF-8: a byte sequence that is not valid text is not a value. A
// leading byte-order mark is kept, as it is part of the stored text.
std::optional<QString> decodeUtf8(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

std::optional<QByteArray> GetFileVersionInfo(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return GetFileVersionInfo(file);
}

std::optional<QByteArray> GetFileVersionInfo(QIODevice &device)
{
    if (!device.isReadable() || device.isSequential())
        return std::nullopt;
    const auto table = SectionTable::open(device);
    if (!table)
        return std::nullopt;
    const auto section = table->find(VersionData::SectionName);
    if (!section)
        return std::nullopt;

    // The section may be longer than the block (a sanitizer, for one, pads
    // globals), so the block's own length says how much to take.
    const auto start = readAt(device, section->sh_offset, std::min<quint64>(section->sh_size, MagicSize + 2));
    const auto length = start ? blockLength(*start) : std::nullopt;
    if (!length || *length > section->sh_size)
        return std::nullopt;
    return readAt(device, section->sh_offset, *length);
}

std::optional<QString> VerQueryValue(const QByteArray &block, QStringView subBlock)
{
    const auto parsed = parseBlock(block);
    if (!parsed)
        return std::nullopt;
    for (const auto &[key, value] : parsed->strings) {
        const auto name = decodeUtf8(key);
        if (name && *name == subBlock)
            return decodeUtf8(value);
    }
    return std::nullopt;
}

std::optional<FixedFileInfo> VerQueryFixedFileInfo(const QByteArray &block)
{
    const auto parsed = parseBlock(block);
    if (!parsed)
        return std::nullopt;
    return parsed->fixed;
}
