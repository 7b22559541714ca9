#include "updateserializer_p.h"

#include <QByteArray>

#include <qpdf/Buffer.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/Pl_String.hh>

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <string_view>

namespace {

// A name in PDF syntax, from qpdf's form of it ("/" and the name's bytes).
// Written here rather than by qpdf: qpdf 11.3 writes a '#' of a name as
// itself, so the name "F#1" (read from /F#231) would go out as /F#1, which
// readers take for a broken escape or another name. Every byte but the
// regular characters ('!' to '~' less the delimiters and '#') is written as
// #xx; Qt's percent encoding with '#' for '%' does exactly that once the
// regular characters outside a URL's unreserved set are exempted.
std::string nameToken(const std::string &name)
{
    static const QByteArray regular = QByteArrayLiteral("!\"$&'*+,:;=?@\\^`|");
    const QByteArray bytes = QByteArray::fromStdString(name.substr(name.starts_with('/') ? 1 : 0));
    return '/' + bytes.toPercentEncoding(regular, QByteArray(), '#').toStdString();
}

// The regular characters, as nameToken leaves them.
bool isRegular(char c)
{
    switch (c) {
    case '(':
    case ')':
    case '<':
    case '>':
    case '[':
    case ']':
    case '{':
    case '}':
    case '/':
    case '%':
    case '#':
        return false;
    default:
        return c >= '!' && c <= '~';
    }
}

} // namespace

// nameToken's text appended to out. Nearly every name has regular
// characters only, which are copied as they are: an update of thousands of
// pages writes tens of thousands of names, and Qt's encoding of each would
// cost a few copies of it.
void PutName(std::string &out, const std::string &name)
{
    const std::string_view bytes = std::string_view(name).substr(name.starts_with('/') ? 1 : 0);
    if (std::all_of(bytes.begin(), bytes.end(), isRegular)) {
        out += '/';
        out += bytes;
    } else {
        out += nameToken(name);
    }
}

void PutNumber(std::string &out, long long value)
{
    char text[24];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    out.append(text, end);
}


// The data deflated by qpdf's own Flate pipeline, at its compression level.
std::string Deflated(const unsigned char *data, size_t size)
{
    std::string packed;
    Pl_String sink("deflated", nullptr, packed);
    Pl_Flate flate("deflate", &sink, Pl_Flate::a_deflate);
    flate.write(data, size);
    flate.finish();
    return packed;
}

TUpdateSerializer::TUpdateSerializer(QPDF &pdf, const TObjectNumbers &existing, int firstNumber,
                                     const std::map<QPDFObjGen, QPDFObjectHandle> *linked)
    : m_pdf(pdf), m_existing(existing), m_linked(linked), m_next(firstNumber)
{
}

// The body of an indirect object: its value, or a stream's dictionary
// and data.
void TUpdateSerializer::PutIndirect(std::string &out, QPDFObjGen id, QPDFObjectHandle object)
{
    m_writing = id;
    if (!object.isStream()) {
        PutValue(out, object, true);
        m_writing.reset();
        return;
    }
    if (isExisting(object))
        throw std::logic_error("an existing stream is never changed");
    const std::shared_ptr<Buffer> data = object.getRawStreamData();
    QPDFObjectHandle dict = object.getDict();
    const bool metadata = dict.getKey("/Type").isNameAndEquals("/Metadata");
    const bool plain = !m_cipher || m_cipher->LeavesStreamsPlain(metadata);
    // Data that carries no filter (the stamp's own drawing, our few
    // operators a page) is deflated as it is written, as qpdf's writer
    // would, unless deflating does not make it smaller; then encrypted,
    // as the file's streams are, its /Length the encrypted one.
    std::string packed;
    std::string filter;
    if (!dict.hasKey("/Filter") && !dict.hasKey("/DecodeParms")) {
        packed = Deflated(data->getBuffer(), data->getSize());
        if (packed.size() + kFlateKeySize < data->getSize())
            filter = "/Filter /FlateDecode ";
    }
    if (filter.empty() && plain) {
        // The data as it is, not copied once more.
        PutDictionary(out, dict, "/Length " + std::to_string(data->getSize()));
        m_writing.reset();
        out += "\nstream\n";
        out.append(reinterpret_cast<const char *>(data->getBuffer()), data->getSize());
        out += "\nendstream";
        return;
    }
    if (filter.empty())
        packed.assign(reinterpret_cast<const char *>(data->getBuffer()), data->getSize());
    if (!plain)
        packed = m_cipher->Stream(id, packed, metadata);
    PutDictionary(out, dict, filter + "/Length " + std::to_string(packed.size()));
    m_writing.reset();
    out += "\nstream\n" + packed + "\nendstream";
}

void TUpdateSerializer::PutValue(std::string &out, QPDFObjectHandle value, bool top)
{
    if (!top && value.isIndirect()) {
        putReference(out, value);
        return;
    }
    // Resolved, since a new object may be a number or a string itself,
    // which unparse() would give as a reference to itself.
    switch (value.getTypeCode()) {
    case ::ot_array: {
        out += '[';
        bool first = true;
        for (QPDFObjectHandle item : value.getArrayAsVector()) {
            if (!first)
                out += ' ';
            first = false;
            PutValue(out, item);
        }
        out += ']';
        break;
    }
    case ::ot_dictionary:
        PutDictionary(out, value, std::string());
        break;
    case ::ot_name:
        PutName(out, value.getName());
        break;
    case ::ot_integer:
        PutNumber(out, value.getIntValue());
        break;
    case ::ot_real:
        // As read: a real keeps its text.
        out += value.getRealValue();
        break;
    case ::ot_string:
        putString(out, value);
        break;
    default:
        // Any other scalar as qpdf writes it.
        out += value.unparseResolved();
        break;
    }
}

// extra, when given, is a stream's own /Length, which replaces any there.
void TUpdateSerializer::PutDictionary(std::string &out, QPDFObjectHandle dictionary, const std::string &extra)
{
    out += "<<";
    // A signature's /Contents stays as it is in an encrypted file: it is
    // written into the bytes after they are signed, and readers take it
    // without decrypting it.
    const bool signature = m_writing && m_cipher
                           && (dictionary.getKey("/Type").isNameAndEquals("/Sig")
                               || dictionary.getKey("/Type").isNameAndEquals("/DocTimeStamp"));
    for (auto [key, value] : dictionary.getDictAsMap()) {
        if (!extra.empty() && key == "/Length")
            continue;
        out += ' ';
        // Dictionary keys are held decoded.
        PutName(out, key);
        out += ' ';
        if (signature && key == "/Contents" && value.isString() && !value.isIndirect())
            out += value.unparseResolved();
        else
            PutValue(out, value);
    }
    if (!extra.empty())
        out += ' ' + extra;
    out += " >>";
}

// The next object the update adds, to be written after the ones before,
// with the number it was given.
std::optional<std::pair<int, QPDFObjectHandle>> TUpdateSerializer::TakeAdded()
{
    if (m_queue.empty())
        return std::nullopt;
    std::pair<int, QPDFObjectHandle> next = m_queue.front();
    m_queue.pop_front();
    return next;
}

// An object of the file: of this document, under a number its table has.
bool TUpdateSerializer::isExisting(QPDFObjectHandle object) const
{
    return object.getOwningQPDF() == &m_pdf
           && std::binary_search(m_existing.begin(), m_existing.end(), object.getObjGen());
}

// Strings keep their bytes as qpdf writes them; in an encrypted file's
// object, its bytes encrypted, written in hex.
void TUpdateSerializer::putString(std::string &out, QPDFObjectHandle value)
{
    if (!m_cipher || !m_writing) {
        out += value.unparseResolved();
        return;
    }
    const std::string sealed = m_cipher->String(*m_writing, value.getStringValue());
    out += '<';
    out += QByteArray::fromStdString(sealed).toHex().toStdString();
    out += '>';
}

void TUpdateSerializer::putReference(std::string &out, QPDFObjectHandle value)
{
    const QPDFObjGen id = value.getObjGen();
    int number = id.getObj(), generation = id.getGen();
    if (!isExisting(value)) {
        QPDFObjectHandle object = value;
        if (value.getOwningQPDF() == &m_pdf && m_linked) {
            if (auto link = m_linked->find(id); link != m_linked->end())
                object = link->second;
        }
        // Objects of another document are told apart by it: their
        // numbers are that document's own.
        const auto key = std::make_pair(object.getOwningQPDF(), object.getObjGen());
        auto found = m_numbers.find(key);
        if (found != m_numbers.end()) {
            number = found->second;
            generation = 0;
        } else if (!object.isNull()) {
            // A reference to nothing was null in the file and stays as written.
            m_numbers.emplace(key, m_next);
            m_queue.emplace_back(m_next, object);
            number = m_next++;
            generation = 0;
        }
    }
    PutNumber(out, number);
    out += ' ';
    PutNumber(out, generation);
    out += " R";
}
