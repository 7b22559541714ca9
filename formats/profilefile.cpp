#include "profilefile.h"

#include "system/fileio.h"

#include <QFileInfo>
#include <QStringDecoder>
#include <QtEndian>

namespace {

const QByteArray kUtf8Bom("\xEF\xBB\xBF", 3);
const QByteArray kUtf16LeBom("\xFF\xFE", 2);

// The profile functions treat spaces and tabs around names and values as
// padding; a stray CR (a line end of another style) is padding too.
bool isBlank(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\r';
}

QStringView trimBlanks(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin].unicode()))
        ++begin;
    while (end > begin && isBlank(text[end - 1].unicode()))
        --end;
    return text.sliced(begin, end - begin);
}

bool sameName(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool hasLineBreak(QStringView text)
{
    return text.contains(u'\n') || text.contains(u'\r');
}

} // namespace

qsizetype TProfileFile::unitSize() const
{
    return m_encoding == Encoding::Utf16LeWithBom ? 2 : 1;
}

qsizetype TProfileFile::unitCount(const QByteArray &raw) const
{
    return raw.size() / unitSize();
}

// Every character that gives a line its structure ("[", "]", "=", ";",
// blanks, line ends) is ASCII, and in UTF-8 an ASCII byte is never part of a
// longer sequence, so lines are parsed code unit by code unit without decoding
// them; only names and values are decoded. Bytes that are not valid in the
// encoding thus stay untouched.
char16_t TProfileFile::unitAt(const QByteArray &raw, qsizetype index) const
{
    if (m_encoding == Encoding::Utf16LeWithBom)
        return qFromLittleEndian<char16_t>(raw.constData() + 2 * index);
    return static_cast<unsigned char>(raw[index]);
}

QString TProfileFile::decode(const QByteArray &raw, qsizetype from, qsizetype to) const
{
    if (m_encoding == Encoding::Utf16LeWithBom) {
        QString text(to - from, Qt::Uninitialized);
        qFromLittleEndian<char16_t>(raw.constData() + 2 * from, to - from, text.data());
        return text;
    }
    // QString::fromUtf8 drops a leading U+FEFF as a byte order mark, but only
    // the file's first bytes can be one; inside the file it is a character of
    // the name or value, and dropping it would lose what was written.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder(QByteArrayView(raw).sliced(from, to - from));
}

QByteArray TProfileFile::encode(QStringView text) const
{
    if (m_encoding == Encoding::Utf16LeWithBom) {
        QByteArray bytes(2 * text.size(), Qt::Uninitialized);
        qToLittleEndian<char16_t>(text.utf16(), text.size(), bytes.data());
        return bytes;
    }
    return text.toUtf8();
}

QByteArray TProfileFile::encodedEol(Eol eol) const
{
    switch (eol) {
    case Eol::None:
        return {};
    case Eol::Lf:
        return encode(u"\n");
    case Eol::CrLf:
        return encode(u"\r\n");
    }
    return {};
}

void TProfileFile::classify(Line &line) const
{
    line.kind = Kind::Other;
    line.name.clear();
    line.valueBegin = line.valueEnd = 0;

    const QByteArray &raw = line.raw;
    qsizetype begin = 0;
    qsizetype end = unitCount(raw);
    while (begin < end && isBlank(unitAt(raw, begin)))
        ++begin;
    while (end > begin && isBlank(unitAt(raw, end - 1)))
        --end;
    if (begin == end) {
        line.kind = Kind::Blank;
        return;
    }

    const auto trimmedName = [&](qsizetype from, qsizetype to) {
        while (from < to && isBlank(unitAt(raw, from)))
            ++from;
        while (to > from && isBlank(unitAt(raw, to - 1)))
            --to;
        return decode(raw, from, to);
    };

    const char16_t first = unitAt(raw, begin);
    if (first == u';') {
        line.kind = Kind::Comment;
        return;
    }
    if (first == u'[') {
        // Anything after the closing bracket is ignored; a "[" line without
        // one is not a section header and stays an unknown line.
        for (qsizetype i = begin + 1; i < end; ++i) {
            if (unitAt(raw, i) == u']') {
                line.kind = Kind::Section;
                line.name = trimmedName(begin + 1, i);
                return;
            }
        }
        return;
    }

    for (qsizetype i = begin; i < end; ++i) {
        if (unitAt(raw, i) != u'=')
            continue;
        QString name = trimmedName(begin, i);
        if (name.isEmpty())
            return;
        line.kind = Kind::Key;
        line.name = std::move(name);
        qsizetype valueBegin = i + 1;
        while (valueBegin < end && isBlank(unitAt(raw, valueBegin)))
            ++valueBegin;
        line.valueBegin = valueBegin;
        line.valueEnd = end;
        return;
    }
}

TProfileFile TProfileFile::Parse(const QByteArray &bytes)
{
    TProfileFile profile;
    QByteArray body;
    if (bytes.startsWith(kUtf16LeBom)) {
        profile.m_encoding = Encoding::Utf16LeWithBom;
        body = bytes.sliced(kUtf16LeBom.size());
        if (body.size() % 2 != 0) {
            profile.m_strayTail = body.last(1);
            body.chop(1);
        }
    } else if (bytes.startsWith(kUtf8Bom)) {
        profile.m_encoding = Encoding::Utf8WithBom;
        body = bytes.sliced(kUtf8Bom.size());
    } else {
        body = bytes;
    }

    const qsizetype unit = profile.unitSize();
    const qsizetype count = profile.unitCount(body);
    bool lineEndKnown = false;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= count; ++i) {
        const bool atEnd = i == count;
        if (!atEnd && profile.unitAt(body, i) != u'\n')
            continue;
        if (atEnd && start == count)
            break; // the file ends with a line end (or is empty)

        Line line;
        qsizetype stop = i;
        if (atEnd) {
            line.eol = Eol::None;
        } else if (stop > start && profile.unitAt(body, stop - 1) == u'\r') {
            line.eol = Eol::CrLf;
            --stop;
        } else {
            line.eol = Eol::Lf;
        }
        // New lines follow the style of the file's first line end.
        if (!lineEndKnown && line.eol != Eol::None) {
            profile.m_lineEnd = line.eol == Eol::CrLf ? LineEnd::CrLf : LineEnd::Lf;
            lineEndKnown = true;
        }
        line.raw = body.sliced(start * unit, (stop - start) * unit);
        profile.classify(line);
        profile.m_lines.push_back(std::move(line));
        start = i + 1;
    }
    return profile;
}

QByteArray TProfileFile::Serialize() const
{
    QByteArray bytes;
    if (m_encoding == Encoding::Utf8WithBom)
        bytes += kUtf8Bom;
    else if (m_encoding == Encoding::Utf16LeWithBom)
        bytes += kUtf16LeBom;
    for (const Line &line : m_lines) {
        bytes += line.raw;
        bytes += encodedEol(line.eol);
    }
    bytes += m_strayTail;
    return bytes;
}

qsizetype TProfileFile::findSection(QStringView name) const
{
    for (qsizetype i = 0; i < qsizetype(m_lines.size()); ++i) {
        if (m_lines[i].kind == Kind::Section && sameName(m_lines[i].name, name))
            return i;
    }
    return -1;
}

qsizetype TProfileFile::sectionEnd(qsizetype header) const
{
    qsizetype i = header + 1;
    while (i < qsizetype(m_lines.size()) && m_lines[i].kind != Kind::Section)
        ++i;
    return i;
}

std::optional<QString> TProfileFile::Value(QStringView section, QStringView key) const
{
    const qsizetype header = findSection(trimBlanks(section));
    if (header < 0)
        return std::nullopt;
    const QStringView wanted = trimBlanks(key);
    const qsizetype end = sectionEnd(header);
    for (qsizetype i = header + 1; i < end; ++i) {
        const Line &line = m_lines[i];
        if (line.kind != Kind::Key || !sameName(line.name, wanted))
            continue;
        QString value = decode(line.raw, line.valueBegin, line.valueEnd);
        if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'')
            && value.back() == value.front()) {
            value = value.sliced(1, value.size() - 2);
        }
        if (value.size() > kMaxValueLength) {
            // Cut where the buffer ends, but never between the halves of a
            // surrogate pair: half a character is worse than one fewer.
            qsizetype cut = kMaxValueLength;
            if (value[cut - 1].isHighSurrogate() && value[cut].isLowSurrogate())
                --cut;
            value.truncate(cut);
        }
        return value;
    }
    return std::nullopt;
}

TProfileFile::Line TProfileFile::makeLine(QStringView text) const
{
    Line line;
    line.raw = encode(text);
    line.eol = m_lineEnd == LineEnd::CrLf ? Eol::CrLf : Eol::Lf;
    classify(line);
    return line;
}

void TProfileFile::insertLine(qsizetype at, Line line)
{
    // Only the last line can lack a line end; it needs one before another
    // line follows it.
    if (at > 0 && m_lines[at - 1].eol == Eol::None)
        m_lines[at - 1].eol = m_lineEnd == LineEnd::CrLf ? Eol::CrLf : Eol::Lf;
    m_lines.insert(m_lines.begin() + at, std::move(line));
}

bool TProfileFile::SetValue(QStringView section, QStringView key, QStringView value)
{
    const QStringView sectionName = trimBlanks(section);
    const QStringView keyName = trimBlanks(key);
    if (!sectionName.isValidUtf16() || !keyName.isValidUtf16() || !value.isValidUtf16())
        return false;
    if (hasLineBreak(sectionName) || sectionName.contains(u']'))
        return false;
    if (keyName.isEmpty() || hasLineBreak(keyName) || keyName.contains(u'=')
        || keyName.front() == u';' || keyName.front() == u'[')
        return false;
    if (hasLineBreak(value))
        return false;

    const QString keyLine = keyName.toString() + u'=' + value.toString();
    const qsizetype header = findSection(sectionName);
    if (header < 0) {
        insertLine(qsizetype(m_lines.size()), makeLine(QString(u'[' + sectionName.toString() + u']')));
        insertLine(qsizetype(m_lines.size()), makeLine(keyLine));
        return true;
    }

    const qsizetype end = sectionEnd(header);
    // A new key goes after the section's last line that is not blank, a
    // comment or unknown line included, so blank lines that part it from the
    // next section stay where they are.
    qsizetype lastNonBlank = header;
    for (qsizetype i = header + 1; i < end; ++i) {
        Line &line = m_lines[i];
        if (line.kind != Kind::Blank)
            lastNonBlank = i;
        if (line.kind != Kind::Key || !sameName(line.name, keyName))
            continue;
        // The same value leaves the line as it is, blanks around it included.
        if (decode(line.raw, line.valueBegin, line.valueEnd) == value)
            return true;
        // Keep the key as spelled and the spacing up to the old value.
        line.raw = line.raw.first(line.valueBegin * unitSize()) + encode(value);
        classify(line);
        return true;
    }
    insertLine(lastNonBlank + 1, makeLine(keyLine));
    return true;
}

bool ReadProfileFile(const QString &path, TProfileFile &profile, QString &errorText)
{
    QByteArray bytes;
    if (!ReadWholeFile(path, bytes, errorText)) {
        if (QFileInfo::exists(path))
            return false;
        bytes.clear();
    }
    profile = TProfileFile::Parse(bytes);
    return true;
}

bool WriteProfileFile(const QString &path, const TProfileFile &profile, QString &errorText)
{
    return WriteWholeFile(path, profile.Serialize(), errorText);
}
