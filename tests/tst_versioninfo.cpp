/*
 * Tests how a version block gets out of a program file and how single values and the whole version
 * line are read from it. Some tests run on the real executable and compare with the constants in
 * VersionData, which the resource script and manifest must repeat. The others build small ELF
 * files and blocks by hand: makeBlock gives the block, wellFormedElf wraps it, elfWith damages one
 * thing, and the result goes through a temporary file or straight to VerQueryValue. Each data
 * function fills rows, and Qt Test runs its partner once per row.
 */
#include "app/versionline.h"
#include "platform/versionresource.h"
#include "versiondata.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>
#include <QtEndian>

#include <array>
#include <cstring>
#include <functional>
#include <type_traits>
#include <vector>

#include <elf.h>

namespace {

using ElfHeader = std::conditional_t<sizeof(void *) == 8, Elf64_Ehdr, Elf32_Ehdr>;
using SectionHeader = std::conditional_t<sizeof(void *) == 8, Elf64_Shdr, Elf32_Shdr>;
// Must match the position of the version header in the list wellFormedElf builds: null 0, names 1,
// text 2, version 3. Rows that damage this section index the table with it.
constexpr int VersionSectionIndex = 3;

QByteArray le16(quint16 value)
{
    QByteArray bytes(2, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

using Strings = std::vector<std::pair<QByteArray, QByteArray>>;

// StringTable is the path prefix shared by the block's string names, so the stored name is the
// full path that VerQueryValue is asked for, not just its last part.
QByteArray key(const char *name)
{
    return QByteArray(VersionData::StringTable) + name;
}

// A version block written out by hand, apart from the build's generator, so
// the two must agree on the layout for the executable's own block to be read.
QByteArray makeBlock(const Strings &strings, quint16 format = VersionData::BlockFormat)
{
    // After the magic and length come 2 bytes of format, 16 of version parts and 2 of string
    // count, so a block without strings has 4 + 2 + 20 = 26 bytes. Rows that patch bytes count on
    // these offsets: length at 4, count at 24.
    QByteArray body = le16(format);
    for (quint16 part : { 1, 2, 3, 4, 5, 6, 7, 8 })
        body += le16(part);
    body += le16(quint16(strings.size()));
    // Name and value each carry their own 16-bit byte count and have no terminator. Order and
    // duplicates are kept as given, which the row with two equal names needs.
    for (const auto &[name, value] : strings)
        body += le16(quint16(name.size())) + name + le16(quint16(value.size())) + value;
    // The length covers the whole block, the magic and the length field itself included, so it is
    // known only once the body is complete. The cast keeps 16 bits, so test blocks must stay under
    // 65536 bytes.
    return QByteArray(VersionData::BlockMagic) + le16(quint16(4 + 2 + body.size())) + body;
}

QByteArray sampleBlock()
{
    return makeBlock({ { key("ProductName"), "P" }, { key("FileVersion"), "9.8" },
                       { key("LegalCopyright"), "(C) X" } });
}

// A minimal ELF file of this machine's kind: header, section names, the
// version section's contents, then the section table (null, names, one
// unrelated section, the version section).
struct FakeElf final
{
    // Kept as structures so a test can change fields before they are written out. A change that
    // alters the length of names or contents shifts what follows, while the offsets already stored
    // in header and sections stay as they were.
    ElfHeader header {};
    std::vector<SectionHeader> sections;
    QByteArray names;
    QByteArray contents;

    qsizetype tableOffset() const
    {
        const qsizetype end = qsizetype(sizeof(ElfHeader)) + names.size() + contents.size();
        // Rounds up to a multiple of 8 so the section headers start aligned: an end of 100 gives
        // (100 + 7) / 8 * 8 = 104, and 104 stays 104.
        return (end + 7) / 8 * 8;
    }

    QByteArray bytes() const
    {
        // The table's place comes from tableOffset and not from e_shoff, so a row can falsify
        // e_shoff without moving the real table.
        QByteArray file(reinterpret_cast<const char *>(&header), sizeof header);
        file += names + contents;
        file.resize(tableOffset(), '\0');
        for (const auto &section : sections)
            file += QByteArray(reinterpret_cast<const char *>(&section), sizeof section);
        return file;
    }
};

// Gives a file in which the version section can be found, for elfWith to damage. Names and
// contents are set first because tableOffset and the section offsets are computed from their
// lengths.
FakeElf wellFormedElf(const QByteArray &contents)
{
    FakeElf elf;
    // The explicit length 17 keeps the inner zeros, which would otherwise end the literal. The
    // names start at offsets 1 (.shstrtab), 11 (.text) and 17 (the version section), and the
    // sh_name fields below repeat these numbers.
    elf.names = QByteArray("\0.shstrtab\0.text\0", 17) + VersionData::SectionName + '\0';
    elf.contents = contents;

    auto &h = elf.header;
    std::memcpy(h.e_ident, ELFMAG, SELFMAG);
    h.e_ident[EI_CLASS] = sizeof(void *) == 8 ? ELFCLASS64 : ELFCLASS32;
    h.e_ident[EI_DATA] = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? ELFDATA2LSB : ELFDATA2MSB;
    h.e_ident[EI_VERSION] = EV_CURRENT;
    h.e_type = ET_EXEC;
    h.e_version = EV_CURRENT;
    h.e_ehsize = sizeof(ElfHeader);
    h.e_shoff = elf.tableOffset();
    h.e_shentsize = sizeof(SectionHeader);
    h.e_shnum = 4;
    h.e_shstrndx = 1;

    SectionHeader names {};
    names.sh_name = 1;
    names.sh_type = SHT_STRTAB;
    names.sh_offset = sizeof(ElfHeader);
    names.sh_size = elf.names.size();
    SectionHeader text {};
    text.sh_name = 11;
    text.sh_type = SHT_PROGBITS;
    SectionHeader version {};
    version.sh_name = 17;
    version.sh_type = SHT_PROGBITS;
    version.sh_offset = sizeof(ElfHeader) + elf.names.size();
    version.sh_size = contents.size();
    elf.sections = { SectionHeader {}, names, text, version };
    return elf;
}

// Applies one change to a complete file and serialises it afterwards. The change gets the
// structure, not bytes, so it may read the current size or other fields first. An empty lambda
// gives the unharmed file, which rows with a special block use.
QByteArray elfWith(const std::function<void(FakeElf &)> &change, const QByteArray &contents = sampleBlock())
{
    FakeElf elf = wellFormedElf(contents);
    change(elf);
    return elf.bytes();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened looks like an empty one, so callers check the size or emptiness
    // before they rely on the contents.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestVersionInfo final : public QObject
{
    Q_OBJECT

private slots:
    void versionLineOfTheExecutable();
    void stringValuesOfTheExecutable_data();
    void stringValuesOfTheExecutable();
    void fixedPartOfTheExecutable();
    void blockIsInTheExecutableOnly();
    void readsBlockFromFile_data();
    void readsBlockFromFile();
    void queriesBlock_data();
    void queriesBlock();
    void versionLineOfOtherFiles_data();
    void versionLineOfOtherFiles();
    void resourceScript();
    void manifest();

private:
    // One directory for the whole run, removed with the object. Files from earlier rows stay in
    // it, so tests must delete or overwrite the path they use.
    QTemporaryDir m_dir;
};

void TestVersionInfo::versionLineOfTheExecutable()
{
    const QString expected = QString::fromUtf8(VersionData::ProductName) + QStringLiteral(" Ver.")
        + QString::fromUtf8(VersionData::FileVersion) + u' ' + QString::fromUtf8(VersionData::LegalCopyright);
    // Pins the start of the line to literal text, since the expected string is itself built from
    // VersionData and would follow a wrong constant.
    QVERIFY(expected.startsWith(QString::fromUtf8("ソラミネ Ver.1.0.4.0 ")));
    QCOMPARE(GetVersionText(QStringLiteral(SORAMINE_EXE)), expected);
}

void TestVersionInfo::stringValuesOfTheExecutable_data()
{
    QTest::addColumn<QString>("subBlock");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("expected");

    // The middle part of the path names the translation: 0x0411 and 0x03A4 run together, the two
    // numbers of the script's Translation value.
    QTest::newRow("ProductName") << "\\StringFileInfo\\041103A4\\ProductName" << true
                                 << QString::fromUtf8(VersionData::ProductName);
    QTest::newRow("FileDescription") << "\\StringFileInfo\\041103A4\\FileDescription" << true
                                     << QString::fromUtf8(VersionData::FileDescription);
    QTest::newRow("FileVersion") << "\\StringFileInfo\\041103A4\\FileVersion" << true << "1.0.4.0";
    QTest::newRow("ProductVersion") << "\\StringFileInfo\\041103A4\\ProductVersion" << true << "1.0";
    QTest::newRow("CompanyName") << "\\StringFileInfo\\041103A4\\CompanyName" << true
                                 << QString::fromUtf8(VersionData::CompanyName);
    QTest::newRow("LegalCopyright") << "\\StringFileInfo\\041103A4\\LegalCopyright" << true
                                    << QString::fromUtf8(VersionData::LegalCopyright);
    QTest::newRow("absent value") << "\\StringFileInfo\\041103A4\\InternalName" << false << "";
    QTest::newRow("other translation") << "\\StringFileInfo\\040904B0\\ProductName" << false << "";
    QTest::newRow("table itself") << "\\StringFileInfo\\041103A4\\" << false << "";
    QTest::newRow("empty") << "" << false << "";
}

void TestVersionInfo::stringValuesOfTheExecutable()
{
    QFETCH(QString, subBlock);
    QFETCH(bool, found);
    QFETCH(QString, expected);

    const auto block = GetFileVersionInfo(QStringLiteral(SORAMINE_EXE));
    QVERIFY(block);
    const auto value = VerQueryValue(*block, subBlock);
    QCOMPARE(bool(value), found);
    if (found)
        QCOMPARE(*value, expected);
}

void TestVersionInfo::fixedPartOfTheExecutable()
{
    const auto block = GetFileVersionInfo(QStringLiteral(SORAMINE_EXE));
    QVERIFY(block);
    const auto fixed = VerQueryFixedFileInfo(*block);
    QVERIFY(fixed);
    QCOMPARE(fixed->fileVersion, (std::array<std::uint16_t, 4> { 1, 0, 4, 0 }));
    QCOMPARE(fixed->productVersion, (std::array<std::uint16_t, 4> { 1, 0, 0, 0 }));
}

void TestVersionInfo::blockIsInTheExecutableOnly()
{
    // The test links the same library as the program; only the program's own
    // file may carry the block.
    QVERIFY(!GetFileVersionInfo(QStringLiteral("/proc/self/exe")));
}

void TestVersionInfo::readsBlockFromFile_data()
{
    QTest::addColumn<QByteArray>("fileBytes");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray block = sampleBlock();
    const QByteArray none;
    const QByteArray exe = readFile(QStringLiteral(SORAMINE_EXE));
    // The cut-down rows take the first bytes of this file, so it must be longer than an ELF
    // header; an unreadable file comes back empty and stops here.
    QVERIFY(exe.size() > qsizetype(sizeof(ElfHeader)));
    const auto fileSize = [](const FakeElf &elf) { return quint64(elf.bytes().size()); };

    QTest::newRow("well-formed") << elfWith([](FakeElf &) {}) << true << block;
    // The 32 zeros belong to the section but not to the block; the block's own length decides how
    // much comes back.
    QTest::newRow("block followed by padding") << elfWith([](FakeElf &) {}, block + QByteArray(32, '\0')) << true
                                               << block;
    // More sections than the header's 16-bit fields hold: count and name
    // table index then live in section 0.
    QTest::newRow("count in section 0") << elfWith([](FakeElf &elf) {
        // The real count is copied to section 0 before the header field is cleared; in the other
        // order it would be lost.
        elf.sections[0].sh_size = elf.header.e_shnum;
        elf.header.e_shnum = 0;
    }) << true << block;
    QTest::newRow("names index in section 0") << elfWith([](FakeElf &elf) {
        elf.sections[0].sh_link = elf.header.e_shstrndx;
        elf.header.e_shstrndx = SHN_XINDEX;
    }) << true << block;

    QTest::newRow("missing file") << none << false << none;
    QTest::newRow("empty file") << none << true << none;
    QTest::newRow("not an ELF file") << QByteArray("#!/bin/sh\necho soramine\n") << true << none;
    QTest::newRow("truncated ELF header") << exe.first(20) << true << none;
    QTest::newRow("ELF header only") << exe.first(sizeof(ElfHeader)) << true << none;
    QTest::newRow("executable cut in half") << exe.first(exe.size() / 2) << true << none;

    QTest::newRow("bad ELF magic") << elfWith([](FakeElf &elf) { elf.header.e_ident[EI_MAG1] = 'X'; }) << true
                                   << none;
    QTest::newRow("foreign class") << elfWith([](FakeElf &elf) {
        elf.header.e_ident[EI_CLASS] = sizeof(void *) == 8 ? ELFCLASS32 : ELFCLASS64;
    }) << true << none;
    QTest::newRow("foreign byte order") << elfWith([](FakeElf &elf) {
        elf.header.e_ident[EI_DATA] = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? ELFDATA2MSB : ELFDATA2LSB;
    }) << true << none;
    QTest::newRow("no section table") << elfWith([](FakeElf &elf) { elf.header.e_shoff = 0; }) << true << none;
    QTest::newRow("section table beyond the end") << elfWith([&](FakeElf &elf) {
        elf.header.e_shoff = fileSize(elf);
    }) << true << none;
    // Stored as an unsigned offset just below the top of the range. On a 64-bit machine, adding
    // the table's 4 * 64 = 256 bytes wraps to 248, which lies inside the file, so a check on the
    // plain sum would be fooled.
    QTest::newRow("section table offset wraps") << elfWith([](FakeElf &elf) { elf.header.e_shoff = -8; }) << true
                                                << none;
    QTest::newRow("section table runs past the end") << elfWith([](FakeElf &elf) { elf.header.e_shnum = 60000; })
                                                     << true << none;
    QTest::newRow("huge count in section 0") << elfWith([](FakeElf &elf) {
        elf.sections[0].sh_size = decltype(elf.sections[0].sh_size)(-1);
        elf.header.e_shnum = 0;
    }) << true << none;
    QTest::newRow("section entries too short") << elfWith([](FakeElf &elf) { elf.header.e_shentsize = 8; })
                                               << true << none;
    QTest::newRow("names index out of range") << elfWith([](FakeElf &elf) { elf.header.e_shstrndx = 4; }) << true
                                              << none;
    QTest::newRow("names index in section 0 out of range") << elfWith([](FakeElf &elf) {
        elf.sections[0].sh_link = 1000;
        elf.header.e_shstrndx = SHN_XINDEX;
    }) << true << none;
    QTest::newRow("names not a string table") << elfWith([](FakeElf &elf) {
        elf.sections[1].sh_type = SHT_PROGBITS;
    }) << true << none;
    QTest::newRow("names beyond the end") << elfWith([&](FakeElf &elf) {
        // Starts inside the file with 4 bytes left, fewer than the names need, so start and end
        // must both be checked. The version section row further down works the same way.
        elf.sections[1].sh_offset = fileSize(elf) - 4;
    }) << true << none;
    QTest::newRow("names size wraps") << elfWith([](FakeElf &elf) {
        elf.sections[1].sh_size = decltype(elf.sections[1].sh_size)(-1);
    }) << true << none;
    QTest::newRow("name offset beyond the names") << elfWith([](FakeElf &elf) {
        elf.sections[VersionSectionIndex].sh_name = 1000;
    }) << true << none;
    QTest::newRow("name cut off by the names' end") << elfWith([](FakeElf &elf) {
        elf.sections[1].sh_size -= 1;
    }) << true << none;
    QTest::newRow("no version section") << elfWith([](FakeElf &elf) {
        // Replaces the last character of the version section's name, since the very last byte is
        // the zero. The lengths stay the same, so the rest of the file remains valid.
        elf.names[elf.names.size() - 2] = 'X';
    }) << true << none;
    // SHT_NOBITS marks a section that takes no room in the file, so its offset and size lead to no
    // bytes of its own.
    QTest::newRow("version section without contents") << elfWith([](FakeElf &elf) {
        elf.sections[VersionSectionIndex].sh_type = SHT_NOBITS;
    }) << true << none;
    QTest::newRow("version section beyond the end") << elfWith([&](FakeElf &elf) {
        elf.sections[VersionSectionIndex].sh_offset = fileSize(elf) - 4;
    }) << true << none;
    QTest::newRow("version section size wraps") << elfWith([](FakeElf &elf) {
        elf.sections[VersionSectionIndex].sh_size = decltype(elf.sections[0].sh_size)(-1);
    }) << true << none;
    QTest::newRow("section shorter than its block") << elfWith([](FakeElf &elf) {
        elf.sections[VersionSectionIndex].sh_size -= 1;
    }) << true << none;
    QTest::newRow("section too short for a length") << elfWith([](FakeElf &elf) {
        // Magic and length need 6 bytes; 5 cuts the length field in two.
        elf.sections[VersionSectionIndex].sh_size = 5;
    }) << true << none;
    QTest::newRow("bad block magic") << elfWith([](FakeElf &) {}, "XMVB" + block.mid(4)) << true << none;
    QTest::newRow("block length below its header") << elfWith([](FakeElf &) {}, block.first(4) + le16(5) + block.mid(6))
                                                   << true << none;
}

void TestVersionInfo::readsBlockFromFile()
{
    QFETCH(QByteArray, fileBytes);
    QFETCH(bool, exists);
    QFETCH(QByteArray, expected);

    QVERIFY(m_dir.isValid());
    const QString path = m_dir.filePath(QStringLiteral("candidate"));
    // The same path serves each row, so a file left by the row before would hide the missing-file
    // case.
    QFile::remove(path);
    if (exists)
        QVERIFY(writeFile(path, fileBytes));

    const auto block = GetFileVersionInfo(path);
    QCOMPARE(bool(block), !expected.isEmpty());
    if (block)
        QCOMPARE(*block, expected);
}

void TestVersionInfo::queriesBlock_data()
{
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<QString>("subBlock");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("expected");

    const QString product = QString::fromUtf8(VersionData::StringTable) + QStringLiteral("ProductName");
    const QByteArray productKey = key("ProductName");
    // The product name comes second, so the reader has to step over another entry to reach it.
    const QByteArray good = makeBlock({ { key("CompanyName"), "C" }, { productKey, "ソラミネ" } });

    QTest::newRow("value") << good << product << true << QString::fromUtf8("ソラミネ");
    QTest::newRow("present but empty") << makeBlock({ { productKey, "" } }) << product << true << "";
    QTest::newRow("absent") << makeBlock({ { key("CompanyName"), "C" } }) << product << false << "";
    QTest::newRow("no strings") << makeBlock({}) << product << false << "";
    QTest::newRow("first of two wins") << makeBlock({ { productKey, "A" }, { productKey, "B" } }) << product << true
                                       << "A";
    QTest::newRow("bytes after the block ignored") << good + "junk" << product << true
                                                   << QString::fromUtf8("ソラミネ");
    QTest::newRow("leading byte-order mark kept") << makeBlock({ { productKey, "\xEF\xBB\xBFP" } }) << product << true
                                                  << QChar(0xFEFF) + QStringLiteral("P");

    // In the rows from here on the product name is not found, although several of these blocks
    // contain it in full: the whole block must hold together before a value is given out.
    QTest::newRow("empty block") << QByteArray() << product << false << "";
    QTest::newRow("bad magic") << "XMVB" + good.mid(4) << product << false << "";
    QTest::newRow("unknown format") << makeBlock({ { productKey, "P" } }, 2) << product << false << "";
    QTest::newRow("header cut short") << good.first(20) << product << false << "";
    QTest::newRow("block cut short") << good.chopped(1) << product << false << "";
    QTest::newRow("length below header") << good.first(4) + le16(10) + good.mid(6) << product << false << "";
    QTest::newRow("bytes left inside the block") << good.first(4) + le16(quint16(good.size() + 1)) + good.mid(6) + "x"
                                                 << product << false << "";
    // Bytes 24 and 25 hold the count; 3 is written over the real 2, and the reader runs out of
    // data at the third string.
    QTest::newRow("more strings than stored") << good.first(24) + le16(3) + good.mid(26) << product << false << "";
    // Removes the last three bytes, length 1 and P, and puts back length 2 with the same P. The
    // size of the block stays the same, so only the value's own length is wrong.
    QTest::newRow("value length past the end") << makeBlock({ { productKey, "P" } }).chopped(3) + le16(2) + "P"
                                               << product << false << "";
    QTest::newRow("invalid UTF-8 value") << makeBlock({ { productKey, "\xFF\xFE" } }) << product << false << "";
    QTest::newRow("value cut inside a character") << makeBlock({ { productKey, "\xE3\x82" } }) << product << false
                                                  << "";
}

void TestVersionInfo::queriesBlock()
{
    QFETCH(QByteArray, block);
    QFETCH(QString, subBlock);
    QFETCH(bool, found);
    QFETCH(QString, expected);

    // Takes the block directly without a file, so damage that the file reader would refuse first
    // still reaches the query.
    const auto value = VerQueryValue(block, subBlock);
    QCOMPARE(bool(value), found);
    if (found)
        QCOMPARE(*value, expected);
}

void TestVersionInfo::versionLineOfOtherFiles_data()
{
    QTest::addColumn<QByteArray>("fileBytes");
    QTest::addColumn<QString>("expected");

    QTest::newRow("all three values") << elfWith([](FakeElf &) {}) << "P Ver.9.8 (C) X";
    // Each value is put in as written, even one that looks like a placeholder.
    QTest::newRow("placeholders in values") << elfWith([](FakeElf &) {}, makeBlock({
        { key("ProductName"), "A%2" }, { key("FileVersion"), "%3" }, { key("LegalCopyright"), "%1" } }))
        << "A%2 Ver.%3 %1";
    // A value that is not there leaves its place empty, but the fixed text and both spaces remain,
    // hence the space at the end.
    QTest::newRow("copyright absent") << elfWith([](FakeElf &) {}, makeBlock({
        { key("ProductName"), "P" }, { key("FileVersion"), "1" } }))
        << "P Ver.1 ";
    QTest::newRow("values empty") << elfWith([](FakeElf &) {}, makeBlock({
        { key("ProductName"), "" }, { key("FileVersion"), "" }, { key("LegalCopyright"), "" } }))
        << " Ver. ";
    QTest::newRow("malformed block") << elfWith([](FakeElf &) {}, sampleBlock().chopped(1)) << " Ver. ";
    QTest::newRow("not an executable") << QByteArray("text") << " Ver. ";
}

void TestVersionInfo::versionLineOfOtherFiles()
{
    QFETCH(QByteArray, fileBytes);
    QFETCH(QString, expected);

    QVERIFY(m_dir.isValid());
    const QString path = m_dir.filePath(QStringLiteral("other"));
    QVERIFY(writeFile(path, fileBytes));
    // For the placeholder row, filling in one value at a time with chained QString::arg calls
    // would turn A%2, %3 and %1 into "A%1 Ver.%1 %1", since later values also land in earlier
    // ones.
    QCOMPARE(GetVersionText(path), expected);
    QCOMPARE(GetVersionText(m_dir.filePath(QStringLiteral("missing"))), QStringLiteral(" Ver. "));
}

void TestVersionInfo::resourceScript()
{
    const QString script = QString::fromUtf8(readFile(QString::fromUtf8(VersionData::ResourceScriptPath)));
    QVERIFY(!script.isEmpty());

    // Resource-compiler strings double their quotes and escape backslashes.
    const auto value = [](const char *name, const char *text) {
        // Neither replacement adds the other's character, so a"b\c becomes a""b\\c. Both texts go
        // into one arg call, so a % sign in the value is not taken for a placeholder.
        QString escaped = QString::fromUtf8(text);
        escaped.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\"\""));
        return QStringLiteral("VALUE \"%1\", \"%2\"").arg(QLatin1StringView(name), escaped);
    };
    const QStringList expectedLines = {
        QStringLiteral("#pragma code_page(65001)"),
        QStringLiteral("CREATEPROCESS_MANIFEST_RESOURCE_ID RT_MANIFEST \"soramine.manifest\""),
        QStringLiteral("VS_VERSION_INFO VERSIONINFO"),
        QStringLiteral("FILEVERSION 1,0,4,0"),
        QStringLiteral("PRODUCTVERSION 1,0,0,0"),
        QStringLiteral("BLOCK \"StringFileInfo\""),
        QStringLiteral("BLOCK \"041103A4\""),
        value("ProductName", VersionData::ProductName),
        value("FileDescription", VersionData::FileDescription),
        value("FileVersion", "1.0.4.0"),
        value("ProductVersion", "1.0"),
        value("CompanyName", VersionData::CompanyName),
        value("LegalCopyright", VersionData::LegalCopyright),
        QStringLiteral("BLOCK \"VarFileInfo\""),
        QStringLiteral("VALUE \"Translation\", 0x0411, 0x03A4"),
    };
    // Indentation and line ends are trimmed, so the check needs whole lines but neither their
    // layout nor their order.
    QStringList lines;
    for (const QString &line : script.split(u'\n'))
        lines << line.trimmed();
    for (const QString &expected : expectedLines)
        QVERIFY2(lines.contains(expected), qPrintable(expected));
}

void TestVersionInfo::manifest()
{
    QFile file(QString::fromUtf8(VersionData::ManifestPath));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);

    QString ownVersion, description, controlsVersion, executionLevel, dpiAware, dpiAwareness;
    // The manifest names its own assembly first; an identity met later counts only if it is the
    // common controls.
    bool first = true;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto name = xml.name();
        const auto attributes = xml.attributes();
        if (name == u"assemblyIdentity" && first) {
            ownVersion = attributes.value(QStringLiteral("version")).toString();
            first = false;
        } else if (name == u"assemblyIdentity"
                   && attributes.value(QStringLiteral("name")) == u"Microsoft.Windows.Common-Controls") {
            controlsVersion = attributes.value(QStringLiteral("version")).toString();
        } else if (name == u"requestedExecutionLevel") {
            executionLevel = attributes.value(QStringLiteral("level")).toString();
        } else if (name == u"description") {
            // readElementText moves the reader on to the element's end, so name and attributes,
            // which belong to the start tag, are used before it. A child element inside would
            // count as an error.
            description = xml.readElementText();
        } else if (name == u"dpiAware") {
            dpiAware = xml.readElementText();
        } else if (name == u"dpiAwareness") {
            dpiAwareness = xml.readElementText();
        }
    }
    // The loop also ends on a parse error, so this has to come before the collected values are
    // compared.
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(ownVersion, QStringLiteral("1.0.4.0"));
    QCOMPARE(description, QString::fromUtf8(VersionData::FileDescription));
    QCOMPARE(controlsVersion, QStringLiteral("6.0.0.0"));
    QCOMPARE(executionLevel, QStringLiteral("asInvoker"));
    QCOMPARE(dpiAware, QStringLiteral("true/pm"));
    QCOMPARE(dpiAwareness, QStringLiteral("PerMonitorV2"));
}

QTEST_GUILESS_MAIN(TestVersionInfo)
#include "tst_versioninfo.moc"
