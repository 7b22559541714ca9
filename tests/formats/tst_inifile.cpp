/*
 * Checks how TIniFile reads integers with a fallback, holds writes in memory and saves them in one
 * replace of the file. The tests work in temporary folders: they put bytes on disk, drive
 * ReadInteger, WriteInteger and UpdateFile, then compare the resulting bytes or the error message.
 * Failed reads and writes are simulated through the file fault hook, which a TFileFaultScope
 * installs. That hook is shared state, so it has to be in place before the TIniFile is used and
 * gone before the next row.
 */
#include "system/apperror.h"
#include "system/fileio_p.h"
#include "formats/inifile.h"
#include "testutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

#include <sys/stat.h>

using namespace TestUtil;

namespace {

// One integer with its place in the file. The same table drives the writes and the reads that
// check them, so both sides use the same values.
struct TSetting
{
    QString section;
    QString key;
    int value;
};

// The settings written by a first close with the window at left 200, top 120.
const TSetting kFirstClose[] = {
    {"Form", "Top", 120}, {"Form", "Left", 200},
    {"Line1", "X", 9},    {"Line1", "Y", 130}, {"Line1", "LEN", 300}, {"Line1", "WIDTH", 8},
    {"Line2", "X", 9},    {"Line2", "Y", 200}, {"Line2", "LEN", 300}, {"Line2", "WIDTH", 8},
};

// The exact bytes that writing kFirstClose in table order must give: sections and keys in the
// order of their first write, LF line ends and no blank line between sections. A change to the
// table needs the same change here.
const QByteArray kFirstCloseFile = "[Form]\n"
                                   "Top=120\n"
                                   "Left=200\n"
                                   "[Line1]\n"
                                   "X=9\n"
                                   "Y=130\n"
                                   "LEN=300\n"
                                   "WIDTH=8\n"
                                   "[Line2]\n"
                                   "X=9\n"
                                   "Y=200\n"
                                   "LEN=300\n"
                                   "WIDTH=8\n";

} // namespace

class TestIniFile final : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void readInteger_data();
    void readInteger();
    void firstCloseCreatesFile();
    void laterCloseReplacesInPlace();
    void oneReadAndOneReplacePerUse();
    void placesKeysInTheFile_data();
    void placesKeysInTheFile();
    void nothingWrittenWithoutWrites();
    void writeFailure_data();
    void writeFailure();
};

// Qt Test runs this after each test function and data row, even one that ended early at a failed
// check, so no hook reaches the next row.
void TestIniFile::cleanup()
{
    SetFileFaultHookForTesting({});
}

void TestIniFile::readInteger_data()
{
    QTest::addColumn<QByteArray>("bytes"); // a null array: no file at all
    QTest::addColumn<bool>("unreadable");
    QTest::addColumn<int>("expected");

    // Must equal the fallback that readInteger() passes. No row stores 77, so getting it back
    // proves that the stored text was rejected or not found.
    const int byDefault = 77;
    // Builds a file with one key: withValue("0") gives "[Line1]\nY=0\n". Blanks and quotes in the
    // argument reach the parser unchanged.
    const auto withValue = [](const char *value) { return QByteArray("[Line1]\nY=") + value + "\n"; };

    QTest::newRow("decimal") << withValue("130") << false << 130;
    QTest::newRow("zero is a value") << withValue("0") << false << 0;
    QTest::newRow("negative") << withValue("-5") << false << -5;
    QTest::newRow("blanks around") << withValue("  -5 \t") << false << -5;
    QTest::newRow("quoted") << withValue("\"42\"") << false << 42;
    QTest::newRow("0x") << withValue("0x1F") << false << 31;
    QTest::newRow("0X") << withValue("0X1f") << false << 31;
    QTest::newRow("dollar") << withValue("$1F") << false << 31;
    QTest::newRow("x") << withValue("x1F") << false << 31;
    // Eight hex digits are taken as a 32-bit pattern, so all ones is -1 and not an overflow. A
    // ninth digit no longer fits and gives the fallback.
    QTest::newRow("all ones") << withValue("0xFFFFFFFF") << false << -1;
    QTest::newRow("negative 0x") << withValue("-0x10") << false << -16;
    QTest::newRow("max") << withValue("2147483647") << false << 2147483647;
    // Written as a subtraction because 2147483648 does not fit an int: with a plain minus sign the
    // expression would have a wider type.
    QTest::newRow("min") << withValue("-2147483648") << false << int(-2147483647 - 1);
    QTest::newRow("letters") << withValue("abc") << false << byDefault;
    QTest::newRow("empty") << withValue("") << false << byDefault;
    QTest::newRow("0x alone") << withValue("0x") << false << byDefault;
    QTest::newRow("0X alone") << withValue("0X") << false << byDefault;
    QTest::newRow("sign after 0x") << withValue("0x-5") << false << byDefault;
    QTest::newRow("nine hex digits") << withValue("0x123456789") << false << byDefault;
    QTest::newRow("out of range") << withValue("99999999999") << false << byDefault;
    // The whole value has to be a number. "12px" gives the fallback, not 12.
    QTest::newRow("trailing text") << withValue("12px") << false << byDefault;
    QTest::newRow("decimal point") << withValue("1.5") << false << byDefault;
    QTest::newRow("key absent") << QByteArray("[Line1]\nX=9\n") << false << byDefault;
    QTest::newRow("section absent") << QByteArray("[Line2]\nY=9\n") << false << byDefault;
    // An empty but non-null array, so a file of zero bytes is created. The null array in the next
    // row leaves the file out altogether.
    QTest::newRow("empty file") << QByteArray("") << false << byDefault;
    QTest::newRow("no file") << QByteArray() << false << byDefault;
    QTest::newRow("unreadable file") << withValue("130") << true << byDefault;
}

void TestIniFile::readInteger()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, unreadable);
    QFETCH(int, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("Tool.INI");
    if (!bytes.isNull())
        QVERIFY(WriteFileBytes(path, bytes));
    // Starts after the file is written and before the TIniFile exists, so the fault hits the read
    // whether the constructor or the first ReadInteger does it.
    const TFileFaultScope fault(unreadable ? FailOn(TFileOp::Read) : TFileFaultHook());

    const TIniFile ini(path);
    // The names are in lower case while the rows store "Line1" and "Y", so the rows that find a
    // value also check that case is ignored.
    QCOMPARE(ini.ReadInteger("line1", "y", 77), expected);
}

void TestIniFile::firstCloseCreatesFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("Tool.INI");

    TIniFile ini(path);
    QCOMPARE(ini.FileName(), path);
    for (const TSetting &s : kFirstClose)
        ini.WriteInteger(s.section, s.key, s.value);
    QVERIFY2(!QFile::exists(path), "writes are held until the file is updated");
    ini.UpdateFile();
    QCOMPARE(ReadFileBytes(path), kFirstCloseFile);

    // A fresh object holds no pending writes, so these values can only come from the disk. The
    // fallback -1 is not in the table and cannot pass for a stored value.
    const TIniFile reread(path);
    for (const TSetting &s : kFirstClose)
        QCOMPARE(reread.ReadInteger(s.section, s.key, -1), s.value);
}

void TestIniFile::laterCloseReplacesInPlace()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("Tool.INI");
    QByteArray before = kFirstCloseFile;
    // CRLF line ends and a comment ahead of the first section must both survive the save.
    before.replace('\n', "\r\n");
    before.prepend("; kept\r\n");
    QVERIFY(WriteFileBytes(path, before));

    TIniFile ini(path);
    const int min = -2147483647 - 1;
    ini.WriteInteger("Form", "Top", -30);
    ini.WriteInteger("Form", "Left", min);
    ini.WriteInteger("Line2", "WIDTH", 0);
    ini.WriteInteger("Line1", "LEN", 300); // as stored
    ini.UpdateFile();

    const QByteArray after = "; kept\r\n"
                             "[Form]\r\n"
                             "Top=-30\r\n"
                             "Left=-2147483648\r\n"
                             "[Line1]\r\n"
                             "X=9\r\n"
                             "Y=130\r\n"
                             "LEN=300\r\n"
                             "WIDTH=8\r\n"
                             "[Line2]\r\n"
                             "X=9\r\n"
                             "Y=200\r\n"
                             "LEN=300\r\n"
                             "WIDTH=0\r\n";
    QCOMPARE(ReadFileBytes(path), after);
    // The same object stays usable after the save. Each fallback differs from the expected value,
    // so a failed lookup would show.
    QCOMPARE(ini.ReadInteger("Form", "Left", 0), min);
    QCOMPARE(ini.ReadInteger("Line1", "WIDTH", 0), 8);
    QCOMPARE(ini.ReadInteger("Line2", "WIDTH", 8), 0);
}

// However many keys a close reads and writes, the file is read once and
// replaced once: each replace is a flush to disk.
void TestIniFile::oneReadAndOneReplacePerUse()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("Tool.INI");
    QVERIFY(WriteFileBytes(path, kFirstCloseFile));
    int reads = 0;
    int writes = 0;
    // Returning nullopt lets the operation go ahead, so the hook only counts. The counters are
    // declared before the scope and therefore outlive the hook that refers to them.
    const TFileFaultScope counter([&](TFileOp op, const QString &) -> std::optional<QString> {
        // A save asks once before it starts (Write), then at each of its steps.
        if (op == TFileOp::Read)
            ++reads;
        else if (op == TFileOp::Write)
            ++writes;
        return std::nullopt;
    });

    TIniFile ini(path);
    for (const TSetting &s : kFirstClose)
        QCOMPARE(ini.ReadInteger(s.section, s.key, -1), s.value);
    // Adding 1 makes each value differ from the stored one, so there is something to save: WIDTH
    // goes from 8 to 9.
    for (const TSetting &s : kFirstClose)
        ini.WriteInteger(s.section, s.key, s.value + 1);
    // What was written reads back before the file is updated.
    QCOMPARE(ini.ReadInteger("Line2", "WIDTH", -1), 9);
    QCOMPARE(writes, 0);
    ini.UpdateFile();

    // Compared before the second TIniFile is used, because that one reads the file again and would
    // raise the count.
    QCOMPARE(reads, 1);
    QCOMPARE(writes, 1);
    const TIniFile reread(path);
    for (const TSetting &s : kFirstClose)
        QCOMPARE(reread.ReadInteger(s.section, s.key, -1), s.value + 1);
}

void TestIniFile::placesKeysInTheFile_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("value");
    QTest::addColumn<QByteArray>("after");

    // A new key goes below the last line of its section that is not blank, comments included, so
    // the blank line still separates the sections.
    QTest::newRow("missing key after the section's closing comment")
        << QByteArray("[Form]\nTop=1\n; where the window was\n\n[Line1]\nX=9\n") << "Form" << "Left" << 5
        << QByteArray("[Form]\nTop=1\n; where the window was\nLeft=5\n\n[Line1]\nX=9\n");
    QTest::newRow("missing key in a section of comments only")
        << QByteArray("[Line1]\r\n; rules\r\n[Line2]\r\n") << "line1" << "WIDTH" << 8
        << QByteArray("[Line1]\r\n; rules\r\nWIDTH=8\r\n[Line2]\r\n");
    // Writing an equal value leaves the line alone, even its trailing blank and tab.
    QTest::newRow("same value keeps its line")
        << QByteArray("[Form]\r\n  Top =  120 \t\r\n\r\n") << "Form" << "Top" << 120
        << QByteArray("[Form]\r\n  Top =  120 \t\r\n\r\n");
    // The text up to the old value stays and the rest of the line is replaced, so the trailing
    // blank and tab go.
    QTest::newRow("new value keeps the spacing before it")
        << QByteArray("[Form]\n  Top =  120 \t\n") << "Form" << "Top" << -7 << QByteArray("[Form]\n  Top =  -7\n");
    // The last line has no line end. One must be added first, or the new header would become part
    // of the comment.
    QTest::newRow("missing section after a closing comment")
        << QByteArray("[Form]\nTop=1\n; end") << "Line2" << "X" << 9
        << QByteArray("[Form]\nTop=1\n; end\n[Line2]\nX=9\n");
}

void TestIniFile::placesKeysInTheFile()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(int, value);
    QFETCH(QByteArray, after);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("Tool.INI");
    QVERIFY(WriteFileBytes(path, before));

    TIniFile ini(path);
    ini.WriteInteger(section, key, value);
    ini.UpdateFile();

    QCOMPARE(ReadFileBytes(path), after);
}

void TestIniFile::nothingWrittenWithoutWrites()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("Tool.INI");

    {
        TIniFile ini(path);
        QCOMPARE(ini.ReadInteger("Form", "Top", 7), 7);
        ini.UpdateFile();
    }
    QVERIFY2(!QFile::exists(path), "reading alone never creates the file");

    {
        // Released without an update: the write is dropped, not flushed
        // where nobody could report its failure.
        TIniFile ini(path);
        ini.WriteInteger("Form", "Top", 5);
    }
    QVERIFY(!QFile::exists(path));
}

void TestIniFile::writeFailure_data()
{
    QTest::addColumn<QString>("fileName"); // relative to the temporary folder
    QTest::addColumn<QString>("kind"); // what lies at the path: "file", "none", "folder", "fifo"
    // An int rather than a TFileOp, so that -1 can stand for no fault. writeFailure() casts it
    // back.
    QTest::addColumn<int>("fault"); // -1 none, else the TFileOp that fails
    QTest::addColumn<QString>("reason"); // the system's reason the message gives

    const QString denied = QStringLiteral("Permission denied");
    // "%1" and "%s" in the name must come out literally in the message.
    QTest::newRow("write refused") << "a%1b%s.INI" << "file" << int(TFileOp::Write) << denied;
    QTest::newRow("write refused, new file") << "Tool.INI" << "none" << int(TFileOp::Write) << denied;
    // ReadInteger falls back to its default when the file is unreadable, but a save must fail:
    // without the old content it would lose the other keys.
    QTest::newRow("existing file unreadable") << "Tool.INI" << "file" << int(TFileOp::Read) << denied;
    QTest::newRow("folder missing") << "gone/Tool.INI" << "none" << -1 << MissingFolderReason();
    QTest::newRow("a folder at the path") << "Tool.INI" << "folder" << -1 << IsAFolderReason();
    // Opening a FIFO for reading can block until a writer appears, so without a check of the file
    // type this row could hang.
    QTest::newRow("a FIFO at the path") << "Tool.INI" << "fifo" << -1 << NotARegularFileText();
    // Fails once the save is under way, unlike Write, which is asked before it starts. The old
    // file must still be complete afterwards.
    QTest::newRow("disk full") << "Tool.INI" << "file" << int(TFileOp::WriteData)
                               << QStringLiteral("No space left on device");
}

void TestIniFile::writeFailure()
{
    QFETCH(QString, fileName);
    QFETCH(QString, kind);
    QFETCH(int, fault);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(fileName);
    if (kind == u"file")
        QVERIFY(WriteFileBytes(path, kFirstCloseFile));
    else if (kind == u"folder")
        QVERIFY(QDir().mkdir(path));
    else if (kind == u"fifo") {
#ifdef Q_OS_WIN
        QSKIP("Windows has no FIFOs");
#else
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
#endif
    }
    // Stays empty if nothing is thrown, which makes the comparison below fail.
    QString message;
    {
        // Lives in the inner block, so the fault has ended before the checks below look at the
        // disk.
        const TFileFaultScope faults(fault >= 0 ? FailOn(TFileOp(fault), reason) : TFileFaultHook());
        try {
            TIniFile ini(path);
            ini.WriteInteger("Form", "Top", 5);
            ini.UpdateFile();
        } catch (const TAppError &error) {
            message = error.message();
        }
    }
    // Joined with + and not with arg(), which would take the "%1" in the file name for a
    // placeholder.
    QCOMPARE(message, path + QStringLiteral(" に書き込めません。") + reason);

    // exists() follows links and is false for a dangling one, so isSymLink() is asked as well.
    QCOMPARE(QFileInfo(path).exists() || QFileInfo(path).isSymLink(), kind != u"none");
    if (kind == u"file")
        QCOMPARE(ReadFileBytes(path), kFirstCloseFile);
    // Hidden files are counted to catch a leftover temporary file. Only the original may remain;
    // folders are not files and FIFOs are listed only with QDir::System, so those rows expect 0.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), kind == u"file" ? 1 : 0);
}

QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
