/*
 * Checks that a list of five-field text entries survives the trip to and from its TAB-separated,
 * UTF-16 little-endian file, and that failures leave both the file and the caller's list as they
 * were. The codec is tested on bare byte arrays through EncodeEntryList and DecodeEntryList, and
 * then through SaveEntryList, LoadEntryList and KeepBackupOf on files in a temporary folder made
 * anew by each test. Most cases are table rows: a function ending in _data fills the columns, and
 * its namesake fetches one row per run. I/O errors and low memory are simulated with hooks that
 * stay set until cleared, so cleanup() has to run between rows.
 */
#include "system/apperror.h"
#include "system/fileio_p.h"
#include "stamp/entrylistfile.h"
#include "testutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

// QTest keeps column values in QVariants, so the list type has to be known to the meta-type system
// before addColumn and QFETCH can use it. The macro must stand outside any namespace.
Q_DECLARE_METATYPE(TEntryList)

using namespace TestUtil;

// Found by QCOMPARE through argument-dependent lookup: every unit visible, so
// a failure shows which one differs.
static char *toString(const TEntryList &entries)
{
    QString out;
    for (const TextEntry &e : entries) {
        out += u'[';
        for (int k = 0; k < TextEntry::FieldCount; ++k) {
            if (k > 0)
                out += u'|';
            for (QChar c : e[k]) {
                if (c.unicode() >= 0x20 && c.unicode() < 0x7F && c != u'\\' && c != u'|')
                    out += c;
                else
                    out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QChar(u'0'));
            }
        }
        out += u']';
    }
    // QCOMPARE releases this string with delete[], so it must come from qstrdup and not point into
    // a temporary.
    return qstrdup(out.toUtf8().constData());
}

namespace {

// The message expected when the bytes are not UTF-8 and do not hold even one whole UTF-16 unit. It
// names no file, so decodes() and fileErrors() can share it.
const QString kEncodingError =
    QStringLiteral("Unicode 文字のマッピングがターゲットのマルチバイト コード ページに存在しません");

// The common sample: full-width letters, kanji, a space inside a field and a text starting with a
// dollar sign. The layout and decoding rows spell out the same two lines as text, so a change here
// must be made there too.
const TEntryList kTwoEntries = {
    MakeEntry("12", "40", "24", QStringLiteral("営業部"), QStringLiteral("ＭＳ 明朝")),
    MakeEntry("30", "110", "20", "$yyyy.mm.dd", QStringLiteral("ＭＳ ゴシック")),
};

// What an empty line decodes to: a missing field among the first three becomes "0", a missing
// fourth or fifth becomes empty. A field that is present but empty stays empty, so this differs
// from five empty fields.
const TextEntry kDefaults = MakeEntry("0", "0", "0", "", "");

} // namespace

// QTest finds the tests through the private slots and runs them in the order they are declared.
// The tests share no members and each makes its own folder, so the order does not matter.
class TestEntryListFile final : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void roundTrip_data();
    void roundTrip();
    void writesLayout_data();
    void writesLayout();
    void decodes_data();
    void decodes();
    void fileErrors_data();
    void fileErrors();
    void failedSaveKeepsOldFile();
    void backupReplacesOlderBackup();
    void utf8FileLoadsAndSaysSo();
    void noFileLoadsNothing_data();
    void noFileLoadsNothing();
    void loadAppends();
    void largeFileLoads();
};

void TestEntryListFile::cleanup()
{
    // QTest calls this after each test and each data row, also when a check failed and returned
    // early. Resetting at the end of a test body would be skipped in that case, and the fault
    // would leak into the next row.
    SetFileFaultHookForTesting(nullptr);
    SetAvailableMemoryForTesting(std::nullopt);
}

void TestEntryListFile::roundTrip_data()
{
    // There is no column for the expected result, because the input is the expectation. No row
    // puts a TAB, CR or LF inside a field: these are the separators and would split it on loading.
    QTest::addColumn<TEntryList>("entries");

    QTest::newRow("empty list") << TEntryList {};
    QTest::newRow("two entries") << kTwoEntries;
    QTest::newRow("spaces") << TEntryList { MakeEntry(" 12", "40 ", " ", "a  b ", " ＭＳ 明朝 ") };
    QTest::newRow("leading dollar") << TEntryList { MakeEntry("1", "2", "3", "$ggge年m月d日", "") };
    QTest::newRow("leading double quote")
        << TEntryList { MakeEntry("\"1", "2", "3", "\"quoted\" and \"", "\"") };
    QTest::newRow("japanese") << TEntryList { MakeEntry("-5", "0", "72", QStringLiteral("令和５年　株式会社"),
                                                    QStringLiteral("IPAex明朝")) };
    // Fields hold UTF-16 units, not checked text. A converter that replaces unpaired surrogates
    // with U+FFFD would lose these values, so the units must be written and read one by one.
    QTest::newRow("lone high surrogate")
        << TEntryList { MakeEntry("1", "2", "3", Units({ u'a', 0xD800, u'b' }), Units({ 0xDBFF })) };
    QTest::newRow("lone low surrogate")
        << TEntryList { MakeEntry(Units({ 0xDC00 }), "2", "3", Units({ 0xDFFF, u'x' }), "") };
    QTest::newRow("reversed surrogate pair")
        << TEntryList { MakeEntry("1", "2", "3", Units({ 0xDC00, 0xD800 }), "") };
    QTest::newRow("surrogate pair") << TEntryList { MakeEntry("1", "2", "3", Units({ 0xD83D, 0xDE00 }), "") };
    // A mark-like unit at the very start must not be taken for the file's own mark.
    QTest::newRow("leading U+FEFF") << TEntryList { MakeEntry(Units({ 0xFEFF, u'1' }), "2", "3", "", "") };
    // The file then starts FF FE FE FF. The second pair must come back as the unit 0xFFFE, not be
    // read as a big-endian mark.
    QTest::newRow("leading U+FFFE") << TEntryList { MakeEntry(Units({ 0xFFFE }), "2", "3", "", "") };
    // Fails if any step treats the text as a zero-terminated string, which would cut the field to
    // "a".
    QTest::newRow("NUL unit") << TEntryList { MakeEntry("1", "2", "3", Units({ u'a', 0, u'b' }), "") };
    // The four TABs are still written, so on loading the first three fields count as present and
    // stay empty and do not turn into "0".
    QTest::newRow("empty fields") << TEntryList { MakeEntry("", "", "", "", "") };
    // Loading and saving do not interpret the first three fields as numbers; text that is no
    // number comes back as it was.
    QTest::newRow("abc as X") << TEntryList { MakeEntry("abc", "$1F", "0x10", "t", "f") };
    QTest::newRow("several with empty ones")
        << TEntryList { MakeEntry("", "", "", "", ""), kDefaults, MakeEntry("1", "", "3", "", "F") };
}

void TestEntryListFile::roundTrip()
{
    QFETCH(TEntryList, entries);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("stamp.lst");

    SaveEntryList(path, entries);
    // Must start empty, because LoadEntryList adds to what the list already holds.
    TEntryList loaded;
    LoadEntryList(path, loaded);
    QCOMPARE(loaded, entries);
}

void TestEntryListFile::writesLayout_data()
{
    QTest::addColumn<TEntryList>("entries");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("empty list") << TEntryList {} << BytesOf("\xFF\xFE");
    // Four TABs separate five fields, and the line break follows the last one: 2 bytes of mark, 8
    // of TABs and 4 of CR LF make 14.
    QTest::newRow("five empty fields")
        << TEntryList { MakeEntry("", "", "", "", "") }
        << BytesOf("\xFF\xFE\t\0\t\0\t\0\t\0\r\0\n\0");
    // The literals are cut into pieces on purpose. A hex escape takes in every hex digit after it,
    // so \xFE followed by 1 would be one escape, and \0 followed by 2 would be the octal escape
    // \02.
    QTest::newRow("last line ends with CR LF")
        << TEntryList { MakeEntry("1", "2", "3", "A", "B"), MakeEntry("4", "5", "6", "", "") }
        << BytesOf("\xFF\xFE"
                      "1\0\t\0" "2\0\t\0" "3\0\t\0" "A\0\t\0" "B\0\r\0\n\0"
                      "4\0\t\0" "5\0\t\0" "6\0\t\0" "\t\0" "\r\0\n\0");
    QTest::newRow("two-entry example")
        << kTwoEntries
        << Utf16Le(QStringLiteral("12\t40\t24\t営業部\tＭＳ 明朝\r\n30\t110\t20\t$yyyy.mm.dd\tＭＳ ゴシック\r\n"));
    // The unit 0x1234 must be written low byte first, as 34 12. Most other literal bytes here have
    // a zero high half and would not show so plainly which half was wrong.
    QTest::newRow("high byte order")
        << TEntryList { MakeEntry(Units({ 0x1234 }), "", "", "", "") }
        << BytesOf("\xFF\xFE\x34\x12\t\0\t\0\t\0\t\0\r\0\n\0");
}

void TestEntryListFile::writesLayout()
{
    QFETCH(TEntryList, entries);
    QFETCH(QByteArray, bytes);

    // The encoder is checked alone before the file is, so a failure here points to the encoding
    // and one further down to the saving. Hex text makes the differing byte visible.
    QCOMPARE(EncodeEntryList(entries).toHex(' '), bytes.toHex(' '));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("stamp.lst");
    SaveEntryList(path, entries);
    QCOMPARE(ReadFileBytes(path).toHex(' '), bytes.toHex(' '));
}

void TestEntryListFile::decodes_data()
{
    // An empty error column means decoding must succeed. Rows with an error expect an empty list,
    // since nothing is assigned when the decoder throws.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<TEntryList>("expected");
    QTest::addColumn<QString>("error");

    const TEntryList one = { MakeEntry("12", "40", "24", "A", "B") };

    QTest::newRow("with mark") << Utf16Le("12\t40\t24\tA\tB\r\n") << one << QString();
    // The zero high bytes of the ASCII characters (31 00 32 00 and so on) are what rule out UTF-8
    // when the mark is missing.
    QTest::newRow("no mark") << Utf16Le("12\t40\t24\tA\tB\r\n", false) << one << QString();
    // Big-endian files are not recognised: FE FF is read low byte first as the unit 0xFFFE and
    // becomes part of the first field.
    QTest::newRow("FE FF start is text")
        << BytesOf("\xFE\xFF" "1\0") << TEntryList { MakeEntry(Units({ 0xFFFE, u'1' }), "0", "0", "", "") }
        << QString();
    QTest::newRow("only the first mark is skipped")
        << BytesOf("\xFF\xFE\xFF\xFE" "1\0")
        << TEntryList { MakeEntry(Units({ 0xFEFF, u'1' }), "0", "0", "", "") } << QString();
    // Once at least one whole unit was read, half a unit at the end is dropped silently: 31 00 32
    // gives "1" and the 32 is lost.
    QTest::newRow("odd trailing byte") << BytesOf("\xFF\xFE" "1\0" "2")
                                       << TEntryList { MakeEntry("1", "0", "0", "", "") } << QString();
    // The TAB 09 00 is complete, so the second field has begun and is empty rather than "0"; the
    // third was never reached and gets its default.
    QTest::newRow("odd trailing byte, no mark")
        << BytesOf("1\0\t\0" "2") << TEntryList { MakeEntry("1", "", "0", "", "") } << QString();
    QTest::newRow("one byte, not UTF-8") << BytesOf("\x80") << TEntryList {} << kEncodingError;
    // A zero byte is valid UTF-8, but it excludes that reading here, and as UTF-16 it is only half
    // a unit.
    QTest::newRow("one zero byte") << BytesOf("\0") << TEntryList {} << kEncodingError;
    // The mark settles on UTF-16, so the lone 31 is an error here, although the same byte without
    // a mark is accepted as UTF-8 further down.
    QTest::newRow("mark and one byte") << BytesOf("\xFF\xFE" "1") << TEntryList {} << kEncodingError;
    QTest::newRow("half a mark") << BytesOf("\xFF") << TEntryList {} << kEncodingError;
    QTest::newRow("mark alone") << BytesOf("\xFF\xFE") << TEntryList {} << QString();
    QTest::newRow("empty file") << QByteArray() << TEntryList {} << QString();
    QTest::newRow("raw lone surrogate")
        << BytesOf("\xFF\xFE\x00\xD8\t\0\x00\xDC")
        << TEntryList { MakeEntry(Units({ 0xD800 }), Units({ 0xDC00 }), "0", "", "") } << QString();
    QTest::newRow("CR LF, lone CR, lone LF") << Utf16Le("a\r\nb\rc\nd")
                                              << TEntryList { MakeEntry("a", "0", "0", "", ""),
                                                              MakeEntry("b", "0", "0", "", ""),
                                                              MakeEntry("c", "0", "0", "", ""),
                                                              MakeEntry("d", "0", "0", "", "") }
                                              << QString();
    // Only CR followed by LF counts as one break. Here the LF ends "a" and the CR ends an empty
    // line, which yields the default entry before "b".
    QTest::newRow("LF CR is two breaks")
        << Utf16Le("a\n\rb")
        << TEntryList { MakeEntry("a", "0", "0", "", ""), kDefaults, MakeEntry("b", "0", "0", "", "") } << QString();
    QTest::newRow("CR CR LF") << Utf16Le("a\r\r\nb")
                              << TEntryList { MakeEntry("a", "0", "0", "", ""), kDefaults, MakeEntry("b", "0", "0", "", "") }
                              << QString();
    QTest::newRow("trailing break adds no line") << Utf16Le("a\r\n") << TEntryList { MakeEntry("a", "0", "0", "", "") }
                                                 << QString();
    QTest::newRow("trailing lone CR") << Utf16Le("a\r") << TEntryList { MakeEntry("a", "0", "0", "", "") } << QString();
    QTest::newRow("no trailing break") << Utf16Le("a") << TEntryList { MakeEntry("a", "0", "0", "", "") } << QString();
    // A break ends a line and does not start one: the second CR LF ends an empty line, giving two
    // entries and not three.
    QTest::newRow("two trailing breaks") << Utf16Le("a\r\n\r\n")
                                         << TEntryList { MakeEntry("a", "0", "0", "", ""), kDefaults } << QString();
    QTest::newRow("a break alone") << Utf16Le("\r\n") << TEntryList { kDefaults } << QString();
    QTest::newRow("empty line in the middle")
        << Utf16Le("1\t2\t3\tA\tB\r\n\r\n4\t5\t6\tC\tD\r\n")
        << TEntryList { MakeEntry("1", "2", "3", "A", "B"), kDefaults, MakeEntry("4", "5", "6", "C", "D") } << QString();
    // Compare with the break alone above: the TABs make all five fields present, so none gets a
    // default.
    QTest::newRow("four TABs") << Utf16Le("\t\t\t\t\r\n") << TEntryList { MakeEntry("", "", "", "", "") } << QString();
    QTest::newRow("three fields") << Utf16Le("5\t6\t7\r\n") << TEntryList { MakeEntry("5", "6", "7", "", "") }
                                  << QString();
    QTest::newRow("leading TAB") << Utf16Le("\t6") << TEntryList { MakeEntry("", "6", "0", "", "") } << QString();
    QTest::newRow("trailing TAB") << Utf16Le("5\t") << TEntryList { MakeEntry("5", "", "0", "", "") } << QString();
    // Fields past the fifth are dropped, not joined to the fifth with their TABs.
    QTest::newRow("six fields") << Utf16Le("1\t2\t3\tT\tF\textra\r\n") << TEntryList { MakeEntry("1", "2", "3", "T", "F") }
                                << QString();
    QTest::newRow("many fields") << Utf16Le("1\t2\t3\tT\tF\t\t\tx\ty") << TEntryList { MakeEntry("1", "2", "3", "T", "F") }
                                 << QString();
    QTest::newRow("blanks and quotes as they stand")
        << Utf16Le(" 1 \t\"2\"\t 3\t \"A B\" \t\" ")
        << TEntryList { MakeEntry(" 1 ", "\"2\"", " 3", " \"A B\" ", "\" ") } << QString();
    QTest::newRow("two-entry example")
        << Utf16Le(QStringLiteral("12\t40\t24\t営業部\tＭＳ 明朝\r\n30\t110\t20\t$yyyy.mm.dd\tＭＳ ゴシック\r\n"))
        << kTwoEntries << QString();

    // Without the mark and without a zero byte, valid UTF-8 is UTF-8.
    QTest::newRow("UTF-8, LF ends")
        << QStringLiteral("12\t40\t24\t営業部\tＭＳ 明朝\n30\t110\t20\t$yyyy.mm.dd\tＭＳ ゴシック\n").toUtf8()
        << kTwoEntries << QString();
    QTest::newRow("UTF-8 with its mark")
        << QByteArray("\xEF\xBB\xBF") + QStringLiteral("1\t2\t3\t営\r\n").toUtf8()
        << TEntryList { MakeEntry("1", "2", "3", QStringLiteral("営"), "") } << QString();
    QTest::newRow("UTF-8, U+FEFF after the mark is text")
        << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF" "1")
        << TEntryList { MakeEntry(Units({ 0xFEFF, u'1' }), "0", "0", "", "") } << QString();
    QTest::newRow("one ASCII byte is UTF-8") << BytesOf("1") << TEntryList { MakeEntry("1", "0", "0", "", "") }
                                             << QString();
    // A character outside the basic plane becomes a surrogate pair: F0 9F 98 80 is U+1F600, stored
    // as D83D DE00.
    QTest::newRow("UTF-8 four-byte character")
        << QByteArray("\xF0\x9F\x98\x80") << TEntryList { MakeEntry(Units({ 0xD83D, 0xDE00 }), "0", "0", "", "") }
        << QString();
    // Anything else stays UTF-16, as before.
    QTest::newRow("no zero byte, not UTF-8: UTF-16")
        << BytesOf("\xB6\x55\x6D\x69") << TEntryList { MakeEntry(QStringLiteral("営業"), "0", "0", "", "") }
        << QString();
    // ED A0 80 would be the surrogate U+D800, which strict UTF-8 forbids. The bytes are therefore
    // paired as ED A0 and 80 41, giving the units 0xA0ED and 0x4180.
    QTest::newRow("encoded surrogate is not UTF-8")
        << BytesOf("\xED\xA0\x80\x41") << TEntryList { MakeEntry(Units({ 0xA0ED, 0x4180 }), "0", "0", "", "") }
        << QString();
    // C0 AF is a two-byte spelling of the slash, which needs only one byte. A lenient decoder
    // would return "/" instead of the unit 0xAFC0.
    QTest::newRow("overlong form is not UTF-8")
        << BytesOf("\xC0\xAF") << TEntryList { MakeEntry(Units({ 0xAFC0 }), "0", "0", "", "") } << QString();
    QTest::newRow("ASCII with a zero byte is UTF-16")
        << BytesOf("1\0\t\0" "2\0") << TEntryList { MakeEntry("1", "2", "0", "", "") } << QString();
}

void TestEntryListFile::decodes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(TEntryList, expected);
    QFETCH(QString, error);

    // Stays empty if the decoder throws, so the same two comparisons serve the rows that succeed
    // and those that fail.
    TEntryList decoded;
    QString thrown;
    try {
        decoded = DecodeEntryList(bytes);
    } catch (const TAppError &e) {
        thrown = e.message();
    }
    QCOMPARE(thrown, error);
    QCOMPARE(decoded, expected);
}

void TestEntryListFile::fileErrors_data()
{
    // faultOp carries a TFileOp as an int so that two more values fit: -1 injects no fault, and -2
    // limits the memory instead. faultPathSuffix is added to the file's path to give the path the
    // fault applies to.
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("faultOp");
    QTest::addColumn<QString>("faultPathSuffix");
    QTest::addColumn<QString>("systemText");
    QTest::addColumn<QString>("expected"); // @PATH@ stands for the file's full path

    const QByteArray old = Utf16Le("1\t2\t3\tA\tB\r\n");
    const int read = int(TFileOp::Read);
    const int write = int(TFileOp::Write);

    QTest::newRow("load: open failure")
        << "load" << "stamp.lst" << old << read << "" << "Permission denied"
        << QStringLiteral("ファイル @PATH@ は開けません。 Permission denied ");
    // Guards against building the message with chained arg() calls, where a %1 inside the inserted
    // path or system text would itself be filled in by the next call.
    QTest::newRow("load: open failure, %1 in the path")
        << "load" << "a%1b%2.lst" << old << read << "" << "Text with %1"
        << QStringLiteral("ファイル @PATH@ は開けません。 Text with %1 ");
    QTest::newRow("load: one-byte file")
        << "load" << "stamp.lst" << BytesOf("\xFF") << -1 << "" << ""
        << kEncodingError;
    QTest::newRow("load: mark and one byte")
        << "load" << "stamp.lst" << BytesOf("\xFF\xFE\x31") << -1 << "" << ""
        << kEncodingError;
    QTest::newRow("save: create failure")
        << "save" << "stamp.lst" << old << write << "" << "Read-only file system"
        << QStringLiteral("ファイル \"@PATH@\" を作成できません。Read-only file system");
    QTest::newRow("save: create failure, %1 in the path")
        << "save" << "%1 and %2.lst" << old << write << "" << "%1"
        << QStringLiteral("ファイル \"@PATH@\" を作成できません。%1");
    // The fault is tied to the backup's path, and the message must name that path too, not the
    // file being moved.
    QTest::newRow("backup: cannot rename to the backup")
        << "backup" << "stamp.lst" << old << int(TFileOp::Rename) << ".bak" << "Read-only file system"
        << QStringLiteral("ファイル \"@PATH@.bak\" を作成できません。Read-only file system");
    // The content is 11 units and a mark, 24 bytes, so the limit becomes 24 + 64 = 88 bytes: more
    // than the file itself takes, but too little for its decoded items.
    QTest::newRow("load: too large for memory")
        << "load" << "stamp.lst" << old << -2 << "" << ""
        << QStringLiteral("ファイル @PATH@ は開けません。 File too large: its items would not fit in the available memory ");
}

void TestEntryListFile::fileErrors()
{
    QFETCH(QString, operation);
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    QFETCH(int, faultOp);
    QFETCH(QString, faultPathSuffix);
    QFETCH(QString, systemText);
    QFETCH(QString, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(fileName);
    QVERIFY(WriteFileBytes(path, content));

    const QString faultPath = path + faultPathSuffix;
    // -2: the items need more memory than the system can give.
    if (faultOp == -2)
        SetAvailableMemoryForTesting(content.size() + 64);
    // Captures by value, because the hook stays installed until cleanup(), after this function's
    // variables are gone. It fires only when both the operation and the path match; for other
    // calls nullopt lets the real operation go on.
    SetFileFaultHookForTesting([=](TFileOp op, const QString &p) -> std::optional<QString> {
        if (int(op) == faultOp && p == faultPath)
            return systemText;
        return std::nullopt;
    });

    // An entry that is in the list before the operation, to show that a failing load neither
    // clears the list nor leaves part of the file in it.
    const TextEntry kept = MakeEntry("9", "9", "9", "kept", "");
    TEntryList entries = { kept };
    QString thrown;
    try {
        if (operation == "load")
            LoadEntryList(path, entries);
        else if (operation == "save")
            SaveEntryList(path, TEntryList { MakeEntry("new", "", "", "", "") });
        else
            KeepBackupOf(path);
    } catch (const TAppError &e) {
        thrown = e.message();
    }
    // The path is put in with replace() and not arg(), since some rows have %1 in the file name.
    // It works on a copy of the expected text.
    QCOMPARE(thrown, QString(expected).replace("@PATH@", path));
    // A failed load adds nothing; a failed save or backup leaves the file alone.
    QCOMPARE(entries, TEntryList { kept });
    QCOMPARE(ReadFileBytes(path).toHex(' '), content.toHex(' '));
}

void TestEntryListFile::failedSaveKeepsOldFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("stamp.lst");
    SaveEntryList(path, kTwoEntries);
    const QByteArray old = ReadFileBytes(path);

    // A real failure: the folder to write into does not exist.
    const QString missing = dir.filePath("missing/stamp.lst");
    try {
        SaveEntryList(missing, kTwoEntries);
        QFAIL("saving into a missing folder succeeded");
    } catch (const TAppError &e) {
        // The reason after the prefix comes from the system and can differ between machines, so
        // only its presence is checked, by the message being longer than the prefix.
        const QString prefix = QStringLiteral("ファイル \"") + missing + QStringLiteral("\" を作成できません。");
        QVERIFY2(e.message().startsWith(prefix) && e.message().size() > prefix.size(), qPrintable(e.message()));
    }

    SetFileFaultHookForTesting([](TFileOp op, const QString &) -> std::optional<QString> {
        if (op == TFileOp::Write)
            return QStringLiteral("disk full");
        return std::nullopt;
    });
    QVERIFY_THROWS_EXCEPTION(TAppError, SaveEntryList(path, TEntryList { MakeEntry("x", "y", "z", "", "") }));
    // An empty list still has to be written, as a file with the mark alone, so it must hit the
    // same fault and must not empty the old file.
    QVERIFY_THROWS_EXCEPTION(TAppError, SaveEntryList(path, TEntryList {}));
    QCOMPARE(ReadFileBytes(path).toHex(' '), old.toHex(' '));
}

void TestEntryListFile::backupReplacesOlderBackup()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("stamp.lst");
    const QString backup = path + ".bak";

    // Nothing to keep yet: no backup appears.
    KeepBackupOf(path);
    QVERIFY(!QFile::exists(backup));

    // The file is moved, never read: a file that cannot be read is kept too.
    QVERIFY(WriteFileBytes(backup, QByteArray(4096, 'x')));
    // The old backup is 4096 bytes and this list takes only 104 (51 units and the mark).
    // Overwriting the backup in place without cutting it would leave some of the x bytes behind.
    SaveEntryList(path, kTwoEntries);
    const QByteArray current = ReadFileBytes(path);
    // With every read failing, a backup made by copying the content would throw here; a rename
    // does not notice.
    SetFileFaultHookForTesting([](TFileOp op, const QString &) -> std::optional<QString> {
        if (op == TFileOp::Read)
            return QStringLiteral("Permission denied");
        return std::nullopt;
    });
    KeepBackupOf(path);
    SetFileFaultHookForTesting(nullptr);
    QCOMPARE(ReadFileBytes(backup).toHex(' '), current.toHex(' '));
    // The move leaves the name free, which the steps below rely on to put a directory and then a
    // FIFO there.
    QVERIFY(!QFile::exists(path));

    // A directory or a FIFO in place of the file: nothing to keep, the backup stays.
    QVERIFY(QDir(dir.path()).mkdir("stamp.lst"));
    KeepBackupOf(path);
    // Also a check: it succeeds only if the directory is still there under its own name, so it was
    // not moved to the backup.
    QVERIFY(QDir(dir.path()).rmdir("stamp.lst"));
#ifndef Q_OS_WIN // Windows has no FIFOs
    // Opening a FIFO for reading normally blocks until someone writes to it, so code that opened
    // the path before looking at its type would hang the test.
    QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    KeepBackupOf(path);
    QCOMPARE(ReadFileBytes(backup).toHex(' '), current.toHex(' '));
    QVERIFY(QFileInfo(path).exists() && !QFileInfo(path).isFile());
#endif
}

void TestEntryListFile::utf8FileLoadsAndSaysSo()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("stamp.lst");

    QVERIFY(WriteFileBytes(path, QStringLiteral("1\t2\t3\t営業部\tIPAGothic\n").toUtf8()));
    TEntryList entries;
    // The returned encoding is how a caller learns that the file was UTF-8, which the entries
    // themselves no longer show.
    QCOMPARE(LoadEntryList(path, entries), TEntryListEncoding::Utf8);
    QCOMPARE(entries, TEntryList { MakeEntry("1", "2", "3", QStringLiteral("営業部"), "IPAGothic") });

    // What the program writes reads back as UTF-16, the same items.
    SaveEntryList(path, entries);
    TEntryList again;
    QCOMPARE(LoadEntryList(path, again), TEntryListEncoding::Utf16);
    QCOMPARE(again, entries);
}

void TestEntryListFile::noFileLoadsNothing_data()
{
    QTest::addColumn<bool>("makeDirectory");

    QTest::newRow("no file") << false;
    QTest::newRow("a directory of that name") << true;
}

void TestEntryListFile::noFileLoadsNothing()
{
    QFETCH(bool, makeDirectory);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("stamp.lst");
    if (makeDirectory)
        QVERIFY(QDir(dir.path()).mkdir("stamp.lst"));

    // Starts with one entry so that the check covers both sides: nothing is added and nothing is
    // cleared. An exception would fail the test too, so a missing file is not an error.
    TEntryList entries = { kDefaults };
    LoadEntryList(path, entries);
    QCOMPARE(entries, TEntryList { kDefaults });
}

void TestEntryListFile::loadAppends()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("stamp.lst");
    SaveEntryList(path, kTwoEntries);

    const TextEntry first = MakeEntry("1", "2", "3", "first", "");
    TEntryList entries = { first };
    LoadEntryList(path, entries);
    // The extra parentheses keep the commas inside the braces from being taken as separators
    // between macro arguments.
    QCOMPARE(entries, (TEntryList { first, kTwoEntries[0], kTwoEntries[1] }));
}

void TestEntryListFile::largeFileLoads()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("large.lst");

    // Long lines keep the entry count, and so the memory, small while the
    // file itself is 50 MB.
    const QString text = QString(QStringLiteral("営業部 $yyyy.mm.dd ")).repeated(2048);
    // The false leaves out the mark, which is written once at the start of the file. Repeated on
    // each line, it would become a U+FEFF at the front of the first field.
    const QByteArray line = Utf16Le(QStringLiteral("12\t40\t24\t") + text + QStringLiteral("\tＭＳ 明朝\r\n"), false);
    // The text is 16 units repeated 2048 times, 65536 bytes, and the rest of the line adds 34.
    // 52428800 / 65570 is 799 rounded down, and the added 1 gives 800 lines, just past 50 MB.
    const qsizetype lineCount = (50 * 1024 * 1024) / line.size() + 1;
    {
        // The block closes the file, and so flushes it, before its size is checked and it is
        // loaded.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write("\xFF\xFE", 2), qint64(2));
        for (qsizetype i = 0; i < lineCount; ++i)
            QCOMPARE(file.write(line), qint64(line.size()));
    }
    QVERIFY(QFileInfo(path).size() >= 50 * 1024 * 1024);

    TEntryList entries;
    LoadEntryList(path, entries);
    QCOMPARE(qsizetype(entries.size()), lineCount);
    // The last entry is compared in full, since a unit lost or shifted anywhere before it, for
    // instance where a reader joins its blocks, could still leave the count right.
    QCOMPARE(entries.back(), MakeEntry("12", "40", "24", text, QStringLiteral("ＭＳ 明朝")));
}

// Runs with a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TestEntryListFile)
#include "tst_entrylistfile.moc"
