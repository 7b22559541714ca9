#include "incrementalupdate.h"

#include "updateserializer_p.h"

#include "system/fileio.h"

#include <QByteArray>

#include <qpdf/Buffer.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDFXRefEntry.hh>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <deque>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace {

// Readers look for the last "startxref" this near the end; so do we.
constexpr qint64 kTailWindow = 1024 + 64;
// The largest offset a table's entry holds, in its ten digits.
constexpr qint64 kMaxTableOffset = 9999999999;

bool isPdfSpace(char c)
{
    // Not std::isspace, which accepts a vertical tab and rejects the NUL that PDF counts as white
    // space.
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

// The "n g obj" that opens an indirect object, as the start of a section.
bool startsWithObject(const QByteArray &text)
{
    // Two passes, for the object number and the generation; each needs at least one digit followed
    // by white space. "12 0 obj" passes, "12 obj" fails on the second pass.
    qsizetype i = 0;
    for (int number = 0; number < 2; ++number) {
        const qsizetype digits = i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
            ++i;
        if (i == digits || i == text.size() || !isPdfSpace(text[i]))
            return false;
        while (i < text.size() && isPdfSpace(text[i]))
            ++i;
    }
    return text.mid(i, 3) == "obj";
}

// The keys of a trailer that describe its own section, not the document.
bool isSectionKey(const std::string &key)
{
    // When the old section is a stream, its dictionary doubles as the trailer, so keys such as /W
    // and /Length turn up there. Bytes() writes its own values for the new section, and copied
    // ones would contradict them.
    static const std::set<std::string> keys{"/Prev", "/Size", "/XRefStm", "/Type", "/W", "/Index", "/Filter",
                                            "/DecodeParms", "/Length", "/F", "/FFilter", "/FDecodeParms", "/DL"};
    return keys.contains(key);
}

void putBigEndian(std::string &out, qint64 value, int width)
{
    // Highest byte first: 70000 in width 3 becomes 01 11 70 in hex.
    for (int shift = (width - 1) * 8; shift >= 0; shift -= 8)
        out += char((value >> shift) & 0xff);
}

int bytesFor(qint64 value)
{
    // The smallest number of bytes that holds a non-negative value: 255 needs 1, 70000 needs 3.
    // The limit of 8 also keeps the shift below the 64 bits of the type.
    int width = 1;
    while (width < 8 && (value >> (width * 8)) != 0)
        ++width;
    return width;
}

// Runs of consecutive numbers as "first count" pairs.
std::vector<std::pair<int, int>> runsOf(const std::map<int, std::pair<qint64, int>> &entries)
{
    // The map is sorted by number, so one pass is enough: 4, 5, 6, 12 gives (4, 3) and (12, 1).
    std::vector<std::pair<int, int>> runs;
    for (const auto &[number, entry] : entries) {
        if (!runs.empty() && runs.back().first + runs.back().second == number)
            ++runs.back().second;
        else
            runs.emplace_back(number, 1);
    }
    return runs;
}

// One writing of an update, in the parts qpdf's own writer has for a whole
// file: the objects, then the cross-reference section (a table and its
// trailer, or a stream that is both), then the end that names the section.
// What the parts share is kept here.
class TUpdateWriter final
{
public:
    TUpdateWriter(QPDF &pdf, const TObjectNumbers &existing, const TLastSection &last, qint64 inputSize,
                  int firstNumber, const std::map<QPDFObjGen, QPDFObjectHandle> *linked, const TObjectCipher *cipher)
        : m_pdf(pdf), m_last(last), m_inputSize(inputSize), m_serializer(pdf, existing, firstNumber, linked)
    {
        m_serializer.EncryptWith(cipher);
    }
    Q_DISABLE_COPY_MOVE(TUpdateWriter)

    // The line end the file's last line lacks, so that the update's first
    // line is a line of its own.
    void writeHead()
    {
        if (!m_last.EndsWithEol)
            m_out += '\n';
    }

    // The changed objects under their own numbers, then the new ones they
    // reach, numbered as they are met.
    void writeObjects(const std::map<QPDFObjGen, QPDFObjectHandle> &changed)
    {
        for (const auto &[id, object] : changed)
            writeObject(id.getObj(), id.getGen(), object);
        writeAdded();
    }

    // The section's own /Prev and the keys that describe the document (/Root,
    // /Info, /ID and the rest, as they were), each with its leading space.
    std::string trailerKeys()
    {
        std::string keys = "/Prev " + std::to_string(m_last.Offset);
        for (auto [key, value] : m_pdf.getTrailer().getDictAsMap()) {
            if (isSectionKey(key) || value.isNull())
                continue;
            keys += ' ';
            PutName(keys, key);
            keys += ' ';
            m_serializer.PutValue(keys, value);
        }
        // A trailer that reaches an object made in memory (an /Info made
        // anew, say) must find it in the update.
        writeAdded();
        return keys;
    }

    // A table's entry holds ten digits of offset: past them the section is
    // a stream, which readers follow by its /Prev to a table as well.
    bool tableHoldsOffsets() const { return !m_last.IsStream && m_lastOffset <= kMaxTableOffset; }

    // The section as a table, then its trailer; false when the numbers
    // run past the readers' limit.
    bool writeXRefTable(const std::string &trailer)
    {
        const int size = m_serializer.NextNumber();
        if (size - 1 > kMaxPdfObjectNumber)
            return false;
        m_sectionOffset = here();
        m_out += "xref\n";
        for (const auto &[first, count] : runsOf(m_entries)) {
            m_out += std::to_string(first) + ' ' + std::to_string(count) + '\n';
            for (int number = first; number < first + count; ++number) {
                char line[32];
                const auto &[offset, generation] = m_entries.at(number);
                // Exactly 20 bytes an entry, the end of line included.
                std::snprintf(line, sizeof line, "%010lld %05d n\r\n", static_cast<long long>(offset), generation);
                m_out += line;
            }
        }
        writeTrailer(size, trailer);
        return true;
    }

    // The section as a stream, which holds the trailer's keys itself and
    // lists itself too; false when its number would pass the limit.
    bool writeXRefStream(const std::string &trailer)
    {
        const int number = m_serializer.Allocate();
        if (number > kMaxPdfObjectNumber)
            return false;
        m_sectionOffset = here();
        m_entries[number] = {m_sectionOffset, 0};
        const int offsetWidth = bytesFor(m_sectionOffset);
        std::string data;
        for (const auto &[n, entry] : m_entries) {
            data += char(1);
            putBigEndian(data, entry.first, offsetWidth);
            putBigEndian(data, entry.second, 2);
        }
        std::string index;
        for (const auto &[first, count] : runsOf(m_entries))
            index += (index.empty() ? "" : " ") + std::to_string(first) + ' ' + std::to_string(count);
        // A new stream like any other: deflated when that is smaller (a
        // section of thousands of pages).
        std::string filter;
        if (std::string packed = Deflated(reinterpret_cast<const unsigned char *>(data.data()), data.size());
            packed.size() + kFlateKeySize < data.size()) {
            data = std::move(packed);
            filter = " /Filter /FlateDecode";
        }
        m_out += std::to_string(number) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(number + 1) + " /Index ["
                 + index + "] /W [1 " + std::to_string(offsetWidth) + " 2] " + trailer + filter + " /Length "
                 + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream\nendobj\n";
        return true;
    }

    // Where readers find the section.
    void writeEnd() { m_out += "startxref\n" + std::to_string(m_sectionOffset) + "\n%%EOF\n"; }

    std::string take() { return std::move(m_out); }

private:
    qint64 here() const { return m_inputSize + qint64(m_out.size()); }

    void writeObject(int number, int generation, QPDFObjectHandle object)
    {
        m_lastOffset = here();
        m_entries[number] = {m_lastOffset, generation};
        m_out += std::to_string(number) + ' ' + std::to_string(generation) + " obj\n";
        m_serializer.PutIndirect(m_out, QPDFObjGen(number, generation), object);
        m_out += "\nendobj\n";
    }

    // The new objects not written yet, and those they reach in turn.
    void writeAdded()
    {
        while (std::optional<std::pair<int, QPDFObjectHandle>> added = m_serializer.TakeAdded())
            writeObject(added->first, 0, added->second);
    }

    void writeTrailer(int size, const std::string &trailer)
    {
        m_out += "trailer\n<< /Size " + std::to_string(size) + ' ' + trailer + " >>\n";
    }

    QPDF &m_pdf;
    const TLastSection &m_last;
    qint64 m_inputSize;
    TUpdateSerializer m_serializer;
    std::string m_out;
    // number -> (offset, generation)
    std::map<int, std::pair<qint64, int>> m_entries;
    qint64 m_lastOffset = 0; // of the last object written
    qint64 m_sectionOffset = 0; // of the cross-reference section
};

} // namespace

std::optional<TLastSection> FindLastSection(const TInputFile &file, QString &why)
{
    // A file shorter than the window is read from its start.
    const qint64 start = std::max<qint64>(0, file.size() - kTailWindow);
    QByteArray tail(file.size() - start, Qt::Uninitialized);
    const qint64 got = file.readAt(start, tail.data(), tail.size(), why);
    if (got < 0)
        return std::nullopt;
    tail.truncate(got);
    // A file that has been updated before can hold several of these; the last one is in force.
    const qsizetype at = tail.lastIndexOf("startxref");
    if (at < 0) {
        why = QStringLiteral("startxref がありません");
        return std::nullopt;
    }
    qsizetype i = at + 9;
    while (i < tail.size() && isPdfSpace(tail[i]))
        ++i;
    const qsizetype digits = i;
    while (i < tail.size() && std::isdigit(static_cast<unsigned char>(tail[i])))
        ++i;
    bool ok = false;
    TLastSection last;
    last.Offset = tail.mid(digits, i - digits).toLongLong(&ok);
    // ok is false when no digits follow the keyword or the number overflows.
    if (!ok || last.Offset <= 0 || last.Offset >= file.size()) {
        why = QStringLiteral("startxref の位置が不正です");
        return std::nullopt;
    }
    last.EndsWithEol = !tail.isEmpty() && (tail.back() == '\n' || tail.back() == '\r');
    QByteArray head(64, Qt::Uninitialized);
    const qint64 headGot = file.readAt(last.Offset, head.data(), head.size(), why);
    if (headGot < 0)
        return std::nullopt;
    head.truncate(headGot);
    qsizetype skip = 0;
    while (skip < head.size() && isPdfSpace(head[skip]))
        ++skip;
    // White space is skipped for this test alone; last.Offset keeps the value as written, and that
    // value becomes /Prev.
    head.remove(0, skip);
    if (head.startsWith("xref")) {
        last.IsStream = false;
    } else if (startsWithObject(head)) {
        last.IsStream = true;
    } else {
        why = QStringLiteral("startxref の先に相互参照がありません");
        return std::nullopt;
    }
    return last;
}

TIncrementalUpdate::TIncrementalUpdate(QPDF &pdf, const TLastSection &last, TObjectNumbers existing, qint64 firstFree,
                                       const std::map<QPDFObjGen, QPDFObjectHandle> *linked)
    : m_pdf(pdf), m_last(last), m_existing(std::move(existing)), m_firstFree(firstFree), m_linked(linked)
{
    QPDFObjectHandle size = pdf.getTrailer().getKey("/Size");
    if (size.isInteger())
        m_firstFree = std::max<qint64>(m_firstFree, size.getIntValue());
    if (!m_existing.empty())
        m_firstFree = std::max<qint64>(m_firstFree, m_existing.back().getObj() + 1);
}

TIncrementalUpdate::TIncrementalUpdate(QPDF &pdf, const TLastSection &last) : m_pdf(pdf), m_last(last)
{
    for (const auto &[id, entry] : pdf.getXRefTable())
        m_existing.push_back(id); // in order
    QPDFObjectHandle size = pdf.getTrailer().getKey("/Size");
    m_firstFree = size.isInteger() ? std::max<qint64>(0, size.getIntValue()) : 0;
    // A reference to a number nothing has reads as null; a new object given
    // that number would show wherever it is referred to (a page's XObject
    // drawn over the page, say). To list its objects qpdf reads every one
    // the file has (a stamping has had it do so already, when it made its
    // first new object), and lists with them each number their references
    // name, as null where nothing has it. The only others are the objects
    // made in memory, which the update renumbers.
    for (QPDFObjectHandle object : pdf.getAllObjects()) {
        const QPDFObjGen id = object.getObjGen();
        if (!isNew(id) || object.isNull())
            m_firstFree = std::max(m_firstFree, qint64(id.getObj()) + 1);
    }
}

void TIncrementalUpdate::Changed(QPDFObjectHandle object)
{
    if (!object.isIndirect() || isNew(object.getObjGen()))
        throw std::logic_error("only an object the file has is changed");
    // Marking an object twice leaves one entry. The handle shares the object with the document, so
    // edits made after this call are still written by Bytes().
    m_changed.emplace(object.getObjGen(), object);
}

std::optional<std::string> TIncrementalUpdate::Bytes(qint64 inputSize) const
{
    if (m_firstFree > qint64(kMaxPdfObjectNumber) + 1)
        return std::nullopt;
    TUpdateWriter writer(m_pdf, m_existing, m_last, inputSize, int(m_firstFree), m_linked, m_cipher);
    writer.writeHead();
    writer.writeObjects(m_changed);
    const std::string trailer = writer.trailerKeys();
    if (!(writer.tableHoldsOffsets() ? writer.writeXRefTable(trailer) : writer.writeXRefStream(trailer)))
        return std::nullopt;
    writer.writeEnd();
    return writer.take();
}
