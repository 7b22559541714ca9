/*
 * Runs TIniFile against real files in temporary folders and compares both the integers it returns
 * and the exact bytes it leaves. The helpers read and write through QFile directly, so expected
 * content does not come from the class under test. Refused reads and writes are simulated with the
 * process-wide fault hook, which has to be set before the TIniFile is used and is cleared after
 * each test. A failed write is expected to throw TAppError and leave the folder as it was.
 */
#include "platform/apperror.h"
#include "platform/fileio.h"
#include "platform/inifile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A failing check returns from this helper only. The test is marked as failed but goes on running.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Gives an empty array when the file cannot be opened, so a missing file and an empty one look
// alike here.
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// One WriteInteger() call; the order of the table is the order of the calls.
struct Setting
{
    const char *section;
    const char *key;
    int value;
};

// The settings written by a first close with the window at left 200, top 120.
const Setting firstClose[] = {
    {"Form", "Top", 120}, {"Form", "Left", 200},
    {"Line1", "X", 9},    {"Line1", "Y", 130}, {"Line1", "LEN", 300}, {"Line1", "WIDTH", 8},
    {"Line2", "X", 9},    {"Line2", "Y", 200}, {"Line2", "LEN", 300}, {"Line2", "WIDTH", 8},
};

// What the table above must produce in a new file: sections and keys in the order they were first
// written, with plain line feeds. Table and text have to be changed together.
const QByteArray firstCloseFile = "[Form]\n"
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
    void writeFailure_data();
    void writeFailure();
};

void TestIniFile::cleanup()
{
    // An empty function removes the hook, also when a test stopped early at a failed check.
    SetFileFaultHookForTesting({});
}

void TestIniFile::readInteger_data()
{
    QTest::addColumn<QByteArray>("bytes"); // a null array: no file at all
    QTest::addColumn<bool>("unreadable");
    QTest::addColumn<int>("expected");

    // Must equal the default passed in readInteger(). No row stores 77, so getting it back shows
    // that the value was rejected or not found.
    const int byDefault = 77;
    // Puts the value under the section and key that readInteger() asks for.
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
    // Eight hex digits are taken as a 32-bit pattern, so all bits set gives -1. Nine digits no
    // longer fit and yield the default.
    QTest::newRow("all ones") << withValue("0xFFFFFFFF") << false << -1;
    QTest::newRow("negative 0x") << withValue("-0x10") << false << -16;
    QTest::newRow("max") << withValue("2147483647") << false << 2147483647;
    // Written as a subtraction because 2147483648 does not fit an int, so the minimum cannot be
    // written as one int literal.
    QTest::newRow("min") << withValue("-2147483648") << false << int(-2147483647 - 1);
    QTest::newRow("letters") << withValue("abc") << false << byDefault;
    QTest::newRow("empty") << withValue("") << false << byDefault;
    QTest::newRow("0x alone") << withValue("0x") << false << byDefault;
    QTest::newRow("0X alone") << withValue("0X") << false << byDefault;
    // A sign is accepted before the prefix, as in -0x10 for -16, but not after it.
    QTest::newRow("sign after 0x") << withValue("0x-5") << false << byDefault;
    QTest::newRow("nine hex digits") << withValue("0x123456789") << false << byDefault;
    QTest::newRow("out of range") << withValue("99999999999") << false << byDefault;
    QTest::newRow("trailing text") << withValue("12px") << false << byDefault;
    QTest::newRow("decimal point") << withValue("1.5") << false << byDefault;
    QTest::newRow("key absent") << QByteArray("[Line1]\nX=9\n") << false << byDefault;
    QTest::newRow("section absent") << QByteArray("[Line2]\nY=9\n") << false << byDefault;
    // An empty array is not a null one: this row creates a file of zero bytes, while the next
    // creates none.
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
        writeBytes(path, bytes);
    if (unreadable) {
        // Set before the TIniFile exists, so it applies whether the file is read on construction
        // or on the first query.
        SetFileFaultHookForTesting([](TFileOp op, const QString &) -> std::optional<QString> {
            return op == TFileOp::Read ? std::optional<QString>(QStringLiteral("Permission denied")) : std::nullopt;
        });
    }

    const TIniFile ini(path);
    // Asks in lower case for what the file spells Line1 and Y, so each found value also proves
    // that case is ignored.
    QCOMPARE(ini.ReadInteger("line1", "y", 77), expected);
}

void TestIniFile::firstCloseCreatesFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("Tool.INI");

    TIniFile ini(path);
    QCOMPARE(ini.FileName(), path);
    for (const Setting &s : firstClose)
        ini.WriteInteger(s.section, s.key, s.value);
    // The object is still alive and nothing was flushed, so every write must have reached the disk
    // by itself.
    QCOMPARE(readBytes(path), firstCloseFile);

    // A second object has only the file to go by. The default -1 occurs nowhere in the table, so a
    // lost key would show.
    const TIniFile reread(path);
    for (const Setting &s : firstClose)
        QCOMPARE(reread.ReadInteger(s.section, s.key, -1), s.value);
}

void TestIniFile::laterCloseReplacesInPlace()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("Tool.INI");
    QByteArray before = firstCloseFile;
    // Gives the existing file CRLF line ends and a comment line, both of which must survive the
    // three writes below.
    before.replace('\n', "\r\n");
    before.prepend("; kept\r\n");
    writeBytes(path, before);

    TIniFile ini(path);
    const int min = -2147483647 - 1;
    ini.WriteInteger("Form", "Top", -30);
    ini.WriteInteger("Form", "Left", min);
    ini.WriteInteger("Line2", "WIDTH", 0);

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
    // Only the three written values differ; the order, the other keys and the line ends stay.
    QCOMPARE(readBytes(path), after);
    QCOMPARE(ini.ReadInteger("Form", "Left", 0), min);
    QCOMPARE(ini.ReadInteger("Line1", "WIDTH", 0), 8);
    // The default 8 differs from the stored 0, so a zero taken for a missing value would be
    // noticed.
    QCOMPARE(ini.ReadInteger("Line2", "WIDTH", 8), 0);
}

void TestIniFile::writeFailure_data()
{
    QTest::addColumn<QString>("fileName"); // relative to the temporary folder
    QTest::addColumn<bool>("exists");
    QTest::addColumn<int>("fault"); // -1 none, else the TFileOp that fails

    // "%1" and "%s" in the name must come out literally in the message.
    QTest::newRow("write refused") << "a%1b%s.INI" << true << int(TFileOp::Write);
    QTest::newRow("write refused, new file") << "Tool.INI" << false << int(TFileOp::Write);
    // The old content cannot be read, so writing anyway would lose the other settings. The write
    // must fail and keep the file.
    QTest::newRow("existing file unreadable") << "Tool.INI" << true << int(TFileOp::Read);
    // No hook is needed: the folder does not exist, so the failure is a real one.
    QTest::newRow("folder missing") << "gone/Tool.INI" << false << -1;
}

void TestIniFile::writeFailure()
{
    QFETCH(QString, fileName);
    QFETCH(bool, exists);
    QFETCH(int, fault);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(fileName);
    if (exists)
        writeBytes(path, firstCloseFile);
    if (fault >= 0) {
        // The number is captured by value because the hook is still in use after this block ends.
        SetFileFaultHookForTesting([fault](TFileOp op, const QString &) -> std::optional<QString> {
            return int(op) == fault ? std::optional<QString>(QStringLiteral("Permission denied")) : std::nullopt;
        });
    }

    TIniFile ini(path);
    // Stays empty if nothing is thrown, and the comparison below then fails.
    QString message;
    try {
        ini.WriteInteger("Form", "Top", 5);
    } catch (const TAppError &error) {
        message = error.message();
    }
    // The expected text is joined with +, so the %1 in the first row's file name is not treated as
    // a marker.
    QCOMPARE(message, path + QStringLiteral(" に書き込めません"));

    SetFileFaultHookForTesting({});
    QCOMPARE(QFile::exists(path), exists);
    if (exists)
        QCOMPARE(readBytes(path), firstCloseFile);
    // Hidden files are listed too, so a temporary file left by the failed write would raise the
    // count.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), exists ? 1 : 0);
}

QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
