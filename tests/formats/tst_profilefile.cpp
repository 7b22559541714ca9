/*
 * Checks the INI text layer: parsing bytes, looking up and changing values, and turning the result
 * back into bytes without disturbing the rest. Most tests stay in memory and pass each row through
 * TProfileFile::Parse, then Value, SetValue or Serialize. The last two go through ReadProfileFile
 * and WriteProfileFile on a temporary folder. Between them the rows fix the rules that callers
 * depend on: names match without regard to case, the first duplicate wins, and encoding, line ends
 * and unknown lines survive a change.
 */
#include "system/fileio_p.h"
#include "formats/profilefile.h"
#include "testutil.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace TestUtil;

namespace {

// Takes the bytes of the literal as they are, without conversion, so rows can hold invalid UTF-8.
// It stops at the first NUL; rows with NUL bytes build a QByteArray with an explicit length
// instead.
QByteArray utf8(const char *text)
{
    return QByteArray(text);
}

} // namespace

class TestProfileFile final : public QObject
{
    Q_OBJECT

private slots:
    void reads_data();
    void reads();
    void writes_data();
    void writes();
    void keepsBytesWhenUnchanged_data();
    void keepsBytesWhenUnchanged();
    void missingFileReadsAsNewFile();
    void unreadableFileIsReported();
};

void TestProfileFile::reads_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    // Separates a missing key from one with an empty value. The expected text is compared only
    // when this is true.
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("expected");

    const QByteArray form = "[Form]\nTop=120\nLeft=200\n";
    QTest::newRow("plain") << form << "Form" << "Left" << true << "200";
    QTest::newRow("section case") << form << "FORM" << "Top" << true << "120";
    QTest::newRow("key case") << form << "Form" << "top" << true << "120";
    QTest::newRow("absent key") << form << "Form" << "Width" << false << "";
    QTest::newRow("absent section") << form << "Line1" << "Top" << false << "";
    QTest::newRow("empty file") << QByteArray() << "Form" << "Top" << false << "";
    QTest::newRow("empty value is present") << utf8("[A]\nk=\n") << "A" << "k" << true << "";
    // Blanks and tabs are removed around the section name, the key and the value, but the blank
    // inside "a b" stays.
    QTest::newRow("blanks trimmed")
        << utf8(" \t[ A ] \n \t k \t= \t a b \t\n") << "A" << "k" << true << "a b";
    // One matching pair of quotes is removed after the outer blanks, so blanks inside the quotes
    // belong to the value.
    QTest::newRow("double quotes dropped") << utf8("[A]\nk=\" x \"\n") << "A" << "k" << true << " x ";
    QTest::newRow("single quotes dropped") << utf8("[A]\nk='x'\n") << "A" << "k" << true << "x";
    QTest::newRow("quotes inside blanks") << utf8("[A]\nk=  'x'  \n") << "A" << "k" << true << "x";
    QTest::newRow("mixed quotes kept") << utf8("[A]\nk='x\"\n") << "A" << "k" << true << "'x\"";
    // A single character cannot be both the opening and the closing quote, so it stays as the
    // value.
    QTest::newRow("lone quote kept") << utf8("[A]\nk=\"\n") << "A" << "k" << true << "\"";
    QTest::newRow("empty quotes") << utf8("[A]\nk=\"\"\n") << "A" << "k" << true << "";
    QTest::newRow("equals in value") << utf8("[A]\nk=a=b\n") << "A" << "k" << true << "a=b";
    QTest::newRow("first duplicate key wins") << utf8("[A]\nk=1\nK=2\n") << "A" << "k" << true << "1";
    QTest::newRow("first duplicate section wins")
        << utf8("[A]\nk=1\n[B]\n[a]\nk=2\nj=3\n") << "A" << "k" << true << "1";
    // Only the first section with a matching name is searched. Here j is in the second one, so it
    // is not found even though the first lacks it.
    QTest::newRow("key only in later duplicate section")
        << utf8("[A]\nk=1\n[a]\nj=3\n") << "A" << "j" << false << "";
    QTest::newRow("key of the next section") << utf8("[A]\n[B]\nk=1\n") << "A" << "k" << false << "";
    QTest::newRow("key before any section") << utf8("k=1\n[A]\n") << "A" << "k" << false << "";
    QTest::newRow("comment is no key") << utf8("[A]\n;k=1\n") << "A" << ";k" << false << "";
    QTest::newRow("indented comment is no key") << utf8("[A]\n  ;k=1\n") << "A" << ";k" << false << "";
    QTest::newRow("line without equals is no key") << utf8("[A]\nk\n") << "A" << "k" << false << "";
    // Looks up "[A", the raw text of the line, to show that an unclosed header is not taken as a
    // section under that name either.
    QTest::newRow("bracket without close is no section")
        << utf8("[A\nk=1\n") << "[A" << "k" << false << "";
    QTest::newRow("text after header ignored") << utf8("[A] ; note\nk=1\n") << "A" << "k" << true << "1";
    QTest::newRow("empty section name") << utf8("[]\nk=1\n") << "" << "k" << true << "1";
    QTest::newRow("CRLF") << utf8("[A]\r\nk=1\r\n") << "A" << "k" << true << "1";
    QTest::newRow("no final line end") << utf8("[A]\nk=1") << "A" << "k" << true << "1";
    // The byte order mark has to be skipped, or the first line would not start with a bracket and
    // its section would be lost.
    QTest::newRow("UTF-8 BOM") << utf8("\xEF\xBB\xBF[A]\nk=1\n") << "A" << "k" << true << "1";
    QTest::newRow("UTF-8 Japanese")
        << QStringLiteral("[日付]\n形式=令和\n").toUtf8() << QStringLiteral("日付") << QStringLiteral("形式")
        << true << QStringLiteral("令和");
    QTest::newRow("UTF-16LE")
        << Utf16Le(QStringLiteral("[日付]\r\n形式=令和\r\n")) << QStringLiteral("日付")
        << QStringLiteral("形式") << true << QStringLiteral("令和");
    // A line that is not valid UTF-8 must not stop the lines after it from being read.
    QTest::newRow("invalid UTF-8 elsewhere")
        << utf8("[A]\n\x82\xA0=\xFF\nk=1\n") << "A" << "k" << true << "1";

    const QString longValue(3000, u'7');
    // A value is read up to 2047 UTF-16 units: of 3000 digits the first 2047 come back.
    QTest::newRow("long value cut") << ("[A]\nk=" + longValue.toUtf8() + "\n") << "A" << "k" << true
                                    << longValue.left(2047);
    QTest::newRow("value at the limit") << ("[A]\nk=" + longValue.left(2047).toUtf8() + "\n") << "A" << "k"
                                        << true << longValue.left(2047);
    // The emoji takes two UTF-16 units, the 2047th and 2048th. A cut after 2047 would keep half of
    // it, so the value ends after the 2046 letters.
    const QString pairAtCut = QString(2046, u'a') + QStringLiteral("😀") + QStringLiteral("b");
    QTest::newRow("cut keeps surrogate pair whole")
        << ("[A]\nk=" + pairAtCut.toUtf8() + "\n") << "A" << "k" << true << QString(2046, u'a');
}

void TestProfileFile::reads()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(bool, found);
    QFETCH(QString, expected);

    const std::optional<QString> value = TProfileFile::Parse(bytes).Value(section, key);
    QCOMPARE(value.has_value(), found);
    if (found)
        QCOMPARE(*value, expected);
}

void TestProfileFile::writes_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    // What SetValue must return. Where it is false, the bytes must come out the same as they went
    // in.
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QByteArray>("after");

    QTest::newRow("replace in place, order kept")
        << utf8("[Form]\nTop=1\nLeft=2\n[Line1]\nX=9\n") << "Form" << "Top" << "120" << true
        << utf8("[Form]\nTop=120\nLeft=2\n[Line1]\nX=9\n");
    QTest::newRow("comments and unknown lines kept")
        << utf8("; settings\n[Form]\n; window\nTop=1\nnonsense\n\n[Line1]\n[broken\nX=9\n") << "Line1" << "X"
        << "-5" << true << utf8("; settings\n[Form]\n; window\nTop=1\nnonsense\n\n[Line1]\n[broken\nX=-5\n");
    QTest::newRow("case-insensitive, spelling kept")
        << utf8("[form]\nTOP=1\n") << "Form" << "Top" << "2" << true << utf8("[form]\nTOP=2\n");
    // The write goes to the same entry that a lookup finds, so the later duplicates keep their
    // values.
    QTest::newRow("first of duplicates")
        << utf8("[A]\nk=1\nk=2\n[a]\nk=3\n") << "a" << "K" << "9" << true << utf8("[A]\nk=9\nk=2\n[a]\nk=3\n");
    QTest::newRow("spacing before value kept")
        << utf8("[A]\n  k  =  1  \n") << "A" << "k" << "9" << true << utf8("[A]\n  k  =  9\n");
    // The same value leaves the line byte for byte, blanks included.
    QTest::newRow("same value, blanks kept")
        << utf8("[A]\n  k  =  1  \t\nj=2\n") << "A" << "K" << "1" << true << utf8("[A]\n  k  =  1  \t\nj=2\n");
    // The value of j is "2" once its trailing blank is trimmed, so writing "2" changes nothing,
    // and no line end is added.
    QTest::newRow("same value, CRLF and no final line end")
        << utf8("[A]\r\nk= 12 \r\nj=2 ") << "A" << "j" << "2" << true << utf8("[A]\r\nk= 12 \r\nj=2 ");
    QTest::newRow("same value, UTF-16LE")
        << Utf16Le(QStringLiteral("[A]\r\nk = 令和 \r\n")) << "a" << "k" << QStringLiteral("令和") << true
        << Utf16Le(QStringLiteral("[A]\r\nk = 令和 \r\n"));
    QTest::newRow("same empty value")
        << utf8("[A]\nk =  \n") << "A" << "k" << "" << true << utf8("[A]\nk =  \n");
    // The equal-value rule needs the whole value to match. "12" merely starts with the old "1", so
    // the line is rewritten.
    QTest::newRow("longer value replaced")
        << utf8("[A]\nk = 1 \n") << "A" << "k" << "12" << true << utf8("[A]\nk = 12\n");
    // The old quotes are part of what is replaced; the new value is written without any.
    QTest::newRow("quoted value replaced")
        << utf8("[A]\nk=\"old\"\n") << "A" << "k" << "9" << true << utf8("[A]\nk=9\n");
    QTest::newRow("empty value replaced") << utf8("[A]\nk=\nj=1\n") << "A" << "k" << "9" << true
                                          << utf8("[A]\nk=9\nj=1\n");
    QTest::newRow("new key before blank line and next section")
        << utf8("[A]\nk=1\n\n[B]\nj=2\n") << "A" << "m" << "3" << true << utf8("[A]\nk=1\nm=3\n\n[B]\nj=2\n");
    // A comment right above the next header still belongs to the section before it, so the new key
    // goes below the comment.
    QTest::newRow("new key after a closing comment")
        << utf8("[A]\nk=1\n; about B\n[B]\n") << "A" << "m" << "3" << true
        << utf8("[A]\nk=1\n; about B\nm=3\n[B]\n");
    QTest::newRow("new key after comment, before blank lines")
        << utf8("[A]\nk=1\n;note\n\n\n[B]\n") << "A" << "m" << "3" << true
        << utf8("[A]\nk=1\n;note\nm=3\n\n\n[B]\n");
    // A line of only blanks and tabs counts as blank, so the new key goes above it. An unknown
    // line such as "nonsense" counts as content.
    QTest::newRow("new key after unknown line")
        << utf8("[A]\nk=1\nnonsense\n \t\n[B]\n") << "A" << "m" << "3" << true
        << utf8("[A]\nk=1\nnonsense\nm=3\n \t\n[B]\n");
    QTest::newRow("new key after comment, section without keys")
        << utf8("[A]\n; only a note\n[B]\n") << "A" << "m" << "3" << true
        << utf8("[A]\n; only a note\nm=3\n[B]\n");
    QTest::newRow("new key after comment in last section, no final line end")
        << utf8("[A]\nk=1\n; end") << "A" << "m" << "3" << true << utf8("[A]\nk=1\n; end\nm=3\n");
    QTest::newRow("new key in section without keys")
        << utf8("[A]\n[B]\nk=1\n") << "A" << "k" << "2" << true << utf8("[A]\nk=2\n[B]\nk=1\n");
    QTest::newRow("new key in last section")
        << utf8("[A]\nk=1\n[B]\nj=2\n") << "B" << "m" << "3" << true << utf8("[A]\nk=1\n[B]\nj=2\nm=3\n");
    // A new section goes to the very end, after blank lines already there, and no further one is
    // added.
    QTest::newRow("new section at end")
        << utf8("[A]\nk=1\n\n") << "B" << "j" << "2" << true << utf8("[A]\nk=1\n\n[B]\nj=2\n");
    // A key above the first header belongs to no section, so the write adds a new line under [A]
    // and leaves the old one.
    QTest::newRow("key before any section not taken")
        << utf8("k=1\n[A]\n") << "A" << "k" << "5" << true << utf8("k=1\n[A]\nk=5\n");
    // The old last line first gets the line end it lacked, or "k=1" and "m=2" would run together.
    QTest::newRow("no final line end, new key")
        << utf8("[A]\nk=1") << "A" << "m" << "2" << true << utf8("[A]\nk=1\nm=2\n");
    QTest::newRow("no final line end, new section")
        << utf8("[A]\nk=1") << "B" << "m" << "2" << true << utf8("[A]\nk=1\n[B]\nm=2\n");
    // Replacing a value adds no line, so the missing final line end stays missing.
    QTest::newRow("no final line end, replace")
        << utf8("[A]\nk=1") << "A" << "k" << "22" << true << utf8("[A]\nk=22");
    QTest::newRow("names trimmed")
        << utf8("[A]\nk=1\n") << " A " << "\tk " << "3" << true << utf8("[A]\nk=3\n");
    QTest::newRow("CRLF kept, new key")
        << utf8("[A]\r\nk=1\r\n[B]\r\n") << "A" << "m" << "2" << true << utf8("[A]\r\nk=1\r\nm=2\r\n[B]\r\n");
    QTest::newRow("CRLF kept, replace and new section")
        << utf8("[A]\r\nk=1\r\n") << "C" << "k" << "2" << true << utf8("[A]\r\nk=1\r\n[C]\r\nk=2\r\n");
    // New lines take the first line end of the file, here LF. The CRLF already in the file is not
    // changed to match.
    QTest::newRow("mixed line ends: first one decides")
        << utf8("[A]\nk=1\r\n") << "B" << "j" << "2" << true << utf8("[A]\nk=1\r\n[B]\nj=2\n");
    QTest::newRow("UTF-8 BOM kept")
        << utf8("\xEF\xBB\xBF[A]\nk=1\n") << "A" << "k" << "2" << true << utf8("\xEF\xBB\xBF[A]\nk=2\n");
    QTest::newRow("UTF-16LE kept")
        << Utf16Le(QStringLiteral("[A]\r\nk=1\r\n")) << "A" << "m" << QStringLiteral("令和") << true
        << Utf16Le(QStringLiteral("[A]\r\nk=1\r\nm=令和\r\n"));
    QTest::newRow("UTF-16LE replace, new section")
        << Utf16Le(QStringLiteral("[A]\r\nk=1\r\n")) << "B" << "X" << "9" << true
        << Utf16Le(QStringLiteral("[A]\r\nk=1\r\n[B]\r\nX=9\r\n"));
    QTest::newRow("UTF-16LE replace")
        << Utf16Le(QStringLiteral("[A]\r\nk = 1\r\n")) << "a" << "K" << "-7" << true
        << Utf16Le(QStringLiteral("[A]\r\nk = -7\r\n"));
    QTest::newRow("UTF-8 Japanese names")
        << QStringLiteral("[日付]\n形式=x\n").toUtf8() << QStringLiteral("日付") << QStringLiteral("形式")
        << QStringLiteral("令和") << true << QStringLiteral("[日付]\n形式=令和\n").toUtf8();
    // Decoding these bytes to text and back would turn them into replacement characters, so lines
    // that are not changed must keep their original bytes.
    QTest::newRow("invalid UTF-8 bytes kept")
        << utf8("[A]\n\x82\xA0=\x82\xA2\nk=1\n") << "A" << "k" << "2" << true
        << utf8("[A]\n\x82\xA0=\x82\xA2\nk=2\n");
    // U+FEFF is an ordinary character away from the start of the file.
    QTest::newRow("section name starting with U+FEFF")
        << utf8("[A]\nk=1\n") << QStringLiteral("\uFEFF[") << "k" << "2" << true
        << utf8("[A]\nk=1\n[\xEF\xBB\xBF[]\nk=2\n");
    // The last literal is split before the 2 because a hex escape takes in every hex digit that
    // follows it.
    QTest::newRow("key and value starting with U+FEFF")
        << utf8("[A]\nk=1\n") << "A" << QStringLiteral("\uFEFFk") << QStringLiteral("\uFEFF2") << true
        << utf8("[A]\nk=1\n\xEF\xBB\xBFk=\xEF\xBB\xBF" "2\n");
    QTest::newRow("empty file") << QByteArray() << "Form" << "Top" << "120" << true << utf8("[Form]\nTop=120\n");
    // The mark stays at the start of the file, so the new header is written behind it.
    QTest::newRow("BOM-only file")
        << utf8("\xEF\xBB\xBF") << "Form" << "Top" << "1" << true << utf8("\xEF\xBB\xBF[Form]\nTop=1\n");
    QTest::newRow("blank-only file") << utf8("\n\n") << "A" << "k" << "1" << true << utf8("\n\n[A]\nk=1\n");

    // Names and values the line structure cannot hold are refused untouched.
    const QByteArray plain = "[A]\nk=1\n";
    // Written as it is, this value would add a section header of its own to the file.
    QTest::newRow("line break in value") << plain << "A" << "k" << "1\n[B]" << false << plain;
    QTest::newRow("CR in value") << plain << "A" << "k" << "1\r" << false << plain;
    QTest::newRow("line break in key") << plain << "A" << "k\nj" << "1" << false << plain;
    QTest::newRow("equals in key") << plain << "A" << "k=j" << "1" << false << plain;
    // The key is trimmed first, so a single blank counts as empty.
    QTest::newRow("empty key") << plain << "A" << " " << "1" << false << plain;
    // Such a line would be read back as a comment and the key never found.
    QTest::newRow("key looks like a comment") << plain << "A" << ";k" << "1" << false << plain;
    QTest::newRow("key looks like a section") << plain << "A" << "[k" << "1" << false << plain;
    QTest::newRow("bracket in section") << plain << "A]" << "k" << "1" << false << plain;
    QTest::newRow("line break in section") << plain << "A\nB" << "k" << "1" << false << plain;
    // Half a surrogate pair has no valid UTF-8 form, so it could not be read back as it was given.
    QTest::newRow("lone surrogate in value") << plain << "A" << "k" << QString(QChar(0xD800)) << false << plain;
}

void TestProfileFile::writes()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(bool, stored);
    QFETCH(QByteArray, after);

    TProfileFile profile = TProfileFile::Parse(before);
    QCOMPARE(profile.SetValue(section, key, value), stored);
    // Compared for refused writes as well, which shows that a refusal leaves the content alone.
    QCOMPARE(profile.Serialize(), after);
    if (stored) {
        // The value must read back from the changed object and from a fresh parse of its bytes, so
        // memory and file cannot disagree.
        QCOMPARE(profile.Value(section, key), std::optional<QString>(value));
        QCOMPARE(TProfileFile::Parse(after).Value(section, key), std::optional<QString>(value));
    }
}

void TestProfileFile::keepsBytesWhenUnchanged_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<TProfileFile::Encoding>("encoding");
    QTest::addColumn<TProfileFile::LineEnd>("lineEnd");

    using E = TProfileFile::Encoding;
    using L = TProfileFile::LineEnd;
    // With no line end to go by, the file counts as LF.
    QTest::newRow("empty") << QByteArray() << E::Utf8 << L::Lf;
    QTest::newRow("LF") << utf8("[A]\nk=1\n") << E::Utf8 << L::Lf;
    QTest::newRow("CRLF") << utf8("[A]\r\nk=1\r\n") << E::Utf8 << L::CrLf;
    // The first line end is CRLF and decides the kind. Of the two CRs after c, one belongs to the
    // line itself, and it too must come back.
    QTest::newRow("mixed, no final line end") << utf8("a\r\nb\nc\r\r\nd") << E::Utf8 << L::CrLf;
    // A CR without LF is no line end, so this file has none and counts as LF.
    QTest::newRow("lone CR") << utf8("[A]\rk=1\r") << E::Utf8 << L::Lf;
    // FF FE marks UTF-16LE only at the start of a file. Here it is in the second line and is kept
    // as invalid bytes.
    QTest::newRow("invalid UTF-8") << utf8("\xC3\x28\n\xFF\xFE\xFD\n\xE2\x82") << E::Utf8 << L::Lf;
    QTest::newRow("UTF-8 BOM") << utf8("\xEF\xBB\xBF;x\r\n") << E::Utf8WithBom << L::CrLf;
    QTest::newRow("UTF-16LE") << Utf16Le(QStringLiteral("[A]\r\nk=令和\r\n")) << E::Utf16LeWithBom << L::CrLf;
    // The extra byte is half a UTF-16 unit and cannot be decoded, yet it must not be lost.
    QTest::newRow("UTF-16LE odd byte") << (Utf16Le(QStringLiteral("[A]\nk=1")) + 'x') << E::Utf16LeWithBom << L::Lf;
    // The bytes 00 D8 are the lone surrogate U+D800 in little-endian order, followed by LF. The
    // length 4 is given because the first byte is NUL and would otherwise end the array.
    QTest::newRow("UTF-16LE lone surrogate")
        << (Utf16Le(QStringLiteral("[A]\nk=")) + QByteArray("\x00\xD8\n\x00", 4)) << E::Utf16LeWithBom << L::Lf;
    // The length 9 counts both NUL bytes, which would otherwise cut the array off after "[A]".
    QTest::newRow("NUL bytes") << QByteArray("[A]\0\nk=\0\n", 9) << E::Utf8 << L::Lf;
}

void TestProfileFile::keepsBytesWhenUnchanged()
{
    QFETCH(QByteArray, bytes);
    QFETCH(TProfileFile::Encoding, encoding);
    QFETCH(TProfileFile::LineEnd, lineEnd);

    const TProfileFile profile = TProfileFile::Parse(bytes);
    QCOMPARE(profile.Serialize(), bytes);
    QCOMPARE(profile.FileEncoding(), encoding);
    QCOMPARE(profile.FileLineEnd(), lineEnd);
}

void TestProfileFile::missingFileReadsAsNewFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("new.INI");

    // Starts with other content, so the read has to replace it. An object that was already empty
    // would pass even if the read left it alone.
    TProfileFile profile = TProfileFile::Parse("[stale]\n");
    QString errorText;
    // A missing file is a success with empty content, so a first save needs no special case in the
    // caller.
    QVERIFY(ReadProfileFile(path, profile, errorText));
    QCOMPARE(profile.Serialize(), QByteArray());
    QVERIFY(profile.SetValue(u"Form", u"Top", u"120"));
    QVERIFY2(WriteProfileFile(path, profile, errorText), qPrintable(errorText));

    // Read with plain QFile, so that a fault shared by the profile reader and writer cannot hide
    // here.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("[Form]\nTop=120\n"));

    QVERIFY(ReadProfileFile(path, profile, errorText));
    QCOMPARE(profile.Value(u"form", u"top"), std::optional<QString>(QStringLiteral("120")));
}

void TestProfileFile::unreadableFileIsReported()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("locked.INI");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[A]\nk=1\n");
    file.close();

    // Set after the file is written. The fault stands in for a denied read and works for root too,
    // whom permission bits would not stop.
    const TFileFaultScope fault(FailOn(TFileOp::Read));
    TProfileFile profile;
    QString errorText;
    // Unlike a missing file, an unreadable one must be a failure: taken for empty, it could be
    // saved over and lose its content.
    QVERIFY(!ReadProfileFile(path, profile, errorText));
    QCOMPARE(errorText, QStringLiteral("Permission denied"));
}

QTEST_APPLESS_MAIN(TestProfileFile)
#include "tst_profilefile.moc"
