#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

// An INI-style profile file kept as the lines it was read from, so that a
// write changes one line and leaves every other byte as it was.
//
// QSettings' INI format is not used: it sorts keys, escapes values and
// rewrites the whole file from its own model, so it can neither keep comments
// and unknown lines nor replace a value in place the way the Windows profile
// functions do.
//
// Rules mirrored from those functions: section and key names match without
// regard to case and the first match wins; blanks around names and values are
// dropped; a value enclosed in a pair of the same quote (' or ") loses them;
// comments (";") and lines that are neither sections nor keys are kept as
// they are; a value read is cut to the functions' fixed buffer.
class TProfileFile final
{
public:
    enum class Encoding { Utf8, Utf8WithBom, Utf16LeWithBom };
    enum class LineEnd { Lf, CrLf };

    // The longest value a read returns; the platform call reads into a fixed
    // buffer of 2,048 characters including the terminator.
    static constexpr qsizetype kMaxValueLength = 2047;

    // A new, empty file: UTF-8 without BOM, LF line ends.
    TProfileFile() = default;

    // Never fails: any bytes make a file; Serialize() gives them back unchanged.
    static TProfileFile Parse(const QByteArray &bytes);
    QByteArray Serialize() const;

    Encoding FileEncoding() const { return m_encoding; }
    LineEnd FileLineEnd() const { return m_lineEnd; }

    // The value of the key, or std::nullopt when the section or key is absent.
    std::optional<QString> Value(QStringView section, QStringView key) const;

    // Replaces the value in place (a value equal to the stored text leaves the
    // line untouched), or adds the key after the last non-blank line of its
    // section, or adds the section at the end of the file. Returns false, changing
    // nothing, for a name or value that the file's line structure cannot hold
    // (a line break, "]" in a section name, "=" in a key name, ...), since it
    // would not read back as written.
    bool SetValue(QStringView section, QStringView key, QStringView value);

private:
    enum class Kind { Blank, Comment, Section, Key, Other };
    enum class Eol { None, Lf, CrLf };

    struct Line
    {
        QByteArray raw; // in the file's encoding, without the line end
        Eol eol = Eol::None;
        Kind kind = Kind::Other;
        QString name;              // section or key name, trimmed
        qsizetype valueBegin = 0;  // code units: first unit of a key's value
        qsizetype valueEnd = 0;    // code units: one past its last non-blank
    };

    qsizetype unitSize() const;
    qsizetype unitCount(const QByteArray &raw) const;
    char16_t unitAt(const QByteArray &raw, qsizetype index) const;
    QString decode(const QByteArray &raw, qsizetype from, qsizetype to) const;
    QByteArray encode(QStringView text) const;
    QByteArray encodedEol(Eol eol) const;

    void classify(Line &line) const;
    Line makeLine(QStringView text) const;
    void insertLine(qsizetype at, Line line);
    qsizetype findSection(QStringView name) const;
    qsizetype sectionEnd(qsizetype header) const;

    Encoding m_encoding = Encoding::Utf8;
    LineEnd m_lineEnd = LineEnd::Lf;
    std::vector<Line> m_lines;
    // An odd last byte of a UTF-16 file belongs to no character; it is kept
    // so that an unchanged file is written back as it was.
    QByteArray m_strayTail;
};

// Reads the profile file at path. A missing file reads as a new, empty file.
// Returns false with the system's error text when an existing file cannot be
// read.
bool ReadProfileFile(const QString &path, TProfileFile &profile, QString &errorText);

// Writes the whole file through an atomic replace, so a failed write leaves
// the old file whole. Returns false with the system's error text.
bool WriteProfileFile(const QString &path, const TProfileFile &profile, QString &errorText);
