/*
 * Checks how a named stamp is turned into JSON, read back, and kept as one file per name in a
 * folder beside an INI file. A sample stamp goes through the encoder and decoder in memory first,
 * then through save, list, load and delete in a real temporary folder. Tables of good and bad
 * input drive the decoder, the name check and the colour parser. The decoder and the folder
 * functions refuse by throwing TAppError, which a small wrapper turns into its message so that the
 * tests can compare the text.
 */
#include "state/namedstamps.h"
#include "system/apperror.h"
#include "testutil.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Gathers the awkward values in one stamp: plain, hexadecimal, negative and empty numbers, and an
// empty last argument. There are two rules because the decoder refuses a stamp with one. 12.5 is
// exact in binary, so whole stamps can be compared for equality after a round trip.
TNamedStamp sample(const QString &name = QStringLiteral("受付印"))
{
    TNamedStamp stamp;
    stamp.Name = name;
    stamp.Entries = {TestUtil::MakeEntry("38", "88", "18", "$ggge年m月d日", "IPAMincho"),
                     TestUtil::MakeEntry("$1F", "-5", "", "  総務部 \"課\"\t", "")};
    stamp.Rules = {TRule{9, 95, 300, 4}, TRule{9, 161, 300, 4}};
    stamp.Colour = QColor(0xE0, 0x3C, 0x31);
    stamp.SizeMm = 12.5;
    return stamp;
}

// Runs the call and hands back the message of the TAppError it throws. A null string means that
// nothing was thrown, so a check for expected text also fails when the call succeeds. Other
// exception types pass through to the test.
QString errorOf(const std::function<void()> &run)
{
    try {
        run();
    } catch (const TAppError &error) {
        return error.message();
    }
    return QString();
}

} // namespace

// Qt Test runs the private slots in the order declared, and a slot ending in _data first fills the
// rows for the slot it is named after. Q_OBJECT in a .cpp file needs the .moc include at the end.
class TestNamedStamps final : public QObject
{
    Q_OBJECT

private slots:
    void roundTripKeepsEveryField();
    void decodeRefuses_data();
    void decodeRefuses();
    void names_data();
    void names();
    void saveListLoadDelete();
    void unknownNameListsTheNames();
    void colours_data();
    void colours();
};

// Blanks, quotes and TABs in a text, hexadecimal and empty numbers: all come
// back exactly as the window had them.
void TestNamedStamps::roundTripKeepsEveryField()
{
    const TNamedStamp stamp = sample();
    const QByteArray bytes = EncodeNamedStamp(stamp);
    // The text looked for has a blank after the colon, so a compact JSON layout would fail here
    // even with the right value.
    QVERIFY(bytes.contains("\"sizeMm\": 12.5"));
    QVERIFY(bytes.contains("\"x\": 38")); // plain numbers read as numbers
    QVERIFY(bytes.contains("\"x\": \"$1F\""));
    TNamedStamp back = DecodeNamedStamp(bytes, QStringLiteral("/f/受付印.json"));
    QCOMPARE(back.Name, QStringLiteral("受付印"));
    QCOMPARE(back, stamp);
}

// The reason column holds words the message must contain. Rows such as "bad colour" leave out
// version and sizeMm, so the decoder must not complain of their absence before it reports the
// intended fault.
void TestNamedStamps::decodeRefuses_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");
    // Two well-formed rules for the rows whose fault lies elsewhere. Without them such a row could
    // be refused for its rules instead.
    const QByteArray rules = R"("rules": [{"x":1,"y":2,"len":3,"width":4},{"x":1,"y":2,"len":3,"width":4}])";
    QTest::newRow("not JSON") << QByteArray("[Stamp]\nName=x\n") << QString();
    QTest::newRow("another format") << QByteArray(R"({"format":"other","items":[]})") << QStringLiteral("format");
    QTest::newRow("a newer version")
        << QByteArray(R"({"format":"soramine-stamp","version":2,"colour":"#000000",)" + rules + R"(,"items":[]})")
        << QStringLiteral("新しい版");
    QTest::newRow("bad colour")
        << QByteArray(R"({"format":"soramine-stamp","colour":"#12345","items":[],)" + rules + "}")
        << QStringLiteral("colour");
    QTest::newRow("one rule")
        << QByteArray(R"({"format":"soramine-stamp","colour":"#000000","items":[],"rules":[{"x":1,"y":2,"len":3,"width":4}]})")
        << QStringLiteral("rules");
    QTest::newRow("a rule value not whole")
        << QByteArray(R"({"format":"soramine-stamp","colour":"#000000","items":[],"rules":[{"x":1.5,"y":2,"len":3,"width":4},{"x":1,"y":2,"len":3,"width":4}]})")
        << QStringLiteral("rules.x");
    QTest::newRow("size out of range")
        << QByteArray(R"({"format":"soramine-stamp","colour":"#000000","sizeMm":0,"items":[],)" + rules + "}")
        << QStringLiteral("sizeMm");
    QTest::newRow("an item not an object")
        << QByteArray(R"({"format":"soramine-stamp","colour":"#000000","items":[3],)" + rules + "}")
        << QStringLiteral("items");
    QTest::newRow("a text that is a list")
        << QByteArray(R"({"format":"soramine-stamp","colour":"#000000","items":[{"text":[1]}],)" + rules + "}")
        << QStringLiteral("items.text");
}

// The bytes come straight from the row, and the path serves to open the message, so /f/a.json need
// not exist. An empty reason is contained in any text, so the "not JSON" row checks the opening
// alone.
void TestNamedStamps::decodeRefuses()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    const QString error = errorOf([&] { DecodeNamedStamp(bytes, QStringLiteral("/f/a.json")); });
    QVERIFY2(error.startsWith(QStringLiteral("/f/a.json は印影のファイルとして読めません")), qPrintable(error));
    QVERIFY2(error.contains(reason), qPrintable(error));
}

void TestNamedStamps::names_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("Japanese") << QStringLiteral("受付印") << true;
    QTest::newRow("with a blank inside") << QStringLiteral("検印 2") << true;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("blank at the end") << QStringLiteral("検印 ") << false;
    QTest::newRow("a path") << QStringLiteral("../検印") << false;
    QTest::newRow("a slash") << QStringLiteral("a/b") << false;
    QTest::newRow("a backslash") << QStringLiteral("a\\b") << false;
    QTest::newRow("a dot first") << QStringLiteral(".hidden") << false;
    QTest::newRow("a control character") << QStringLiteral("a\nb") << false;
    QTest::newRow("Windows refuses") << QStringLiteral("a:b") << false;
    // The limit counts characters, not UTF-8 bytes: this name passes although its 64 characters
    // take 192 bytes.
    QTest::newRow("64 characters") << QString(64, u'印') << true;
    QTest::newRow("65 characters") << QString(65, u'印') << false;
}

// StampNameProblem answers with a text that is empty when the name is fine, so an accepted name is
// one without a problem text.
void TestNamedStamps::names()
{
    QFETCH(QString, name);
    QFETCH(bool, accepted);
    QCOMPARE(StampNameProblem(name).isEmpty(), accepted);
}

void TestNamedStamps::saveListLoadDelete()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = NamedStampsFolder(dir.filePath(QStringLiteral("soramine.INI")));
    QCOMPARE(folder, dir.filePath(QStringLiteral("soramine.stamps")));
    // Nothing has been saved yet, and a folder without stamps gives an empty list, not an error.
    QCOMPARE(ListNamedStamps(folder), QStringList());

    for (const QString &name : {QStringLiteral("印影10"), QStringLiteral("印影2"), QStringLiteral("受付印")})
        SaveNamedStamp(folder, sample(name));
    // Files that are not stamps are not listed.
    QVERIFY(TestUtil::WriteFileBytes(QDir(folder).filePath(QStringLiteral("notes.txt")), "x"));
    // A directory with the right suffix tests that the listing looks at the kind of entry as well
    // as its name.
    QVERIFY(QDir(folder).mkdir(QStringLiteral("sub.json")));
    const QStringList listed = ListNamedStamps(folder);
    QCOMPARE(listed.size(), 3);
    QVERIFY(listed.contains(QStringLiteral("受付印")));
    // Compared character by character, 印影10 would come first, because 1 sorts before 2.
    QVERIFY(listed.indexOf(QStringLiteral("印影2")) < listed.indexOf(QStringLiteral("印影10"))); // numbers by value

    // Saving under a name already in use replaces that stamp, and loading must then give the blue
    // one.
    TNamedStamp changed = sample(QStringLiteral("印影2"));
    changed.Colour = Qt::blue;
    SaveNamedStamp(folder, changed);
    QCOMPARE(LoadNamedStamp(folder, QStringLiteral("印影2")), changed);

    DeleteNamedStamp(folder, QStringLiteral("印影2"));
    QCOMPARE(ListNamedStamps(folder).size(), 2);
    QVERIFY(!ListNamedStamps(folder).contains(QStringLiteral("印影2")));

    // From inside the stamps folder, a/../../x would climb to the temporary directory itself and
    // leave x.json there, which is why the last check looks in that place.
    const QString refused = errorOf([&] { SaveNamedStamp(folder, sample(QStringLiteral("a/../../x"))); });
    QVERIFY2(refused.contains(QStringLiteral("「/」")), qPrintable(refused));
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("x.json"))));
}

void TestNamedStamps::unknownNameListsTheNames()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("soramine.stamps"));
    QCOMPARE(errorOf([&] { LoadNamedStamp(folder, QStringLiteral("検印")); }),
             QStringLiteral("印影「検印」はありません。保存された印影はありません"));
    // The folder was not made beforehand here, so saving has to create it.
    SaveNamedStamp(folder, sample(QStringLiteral("受付印")));
    SaveNamedStamp(folder, sample(QStringLiteral("至急")));
    const QString names = ListNamedStamps(folder).join(QStringLiteral("、"));
    QCOMPARE(errorOf([&] { LoadNamedStamp(folder, QStringLiteral("検印")); }),
             QStringLiteral("印影「検印」はありません。保存された印影: ") + names);
    // A path is reported as an unknown name, in the same words as a missing stamp, although 受付印
    // does exist in the folder.
    QCOMPARE(errorOf([&] { DeleteNamedStamp(folder, QStringLiteral("../受付印")); }),
             QStringLiteral("印影「../受付印」はありません。保存された印影: ") + names);
}

void TestNamedStamps::colours_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("rgb"); // empty: refused
    QTest::newRow("hex") << QStringLiteral("#e03c31") << QStringLiteral("#e03c31");
    QTest::newRow("short hex") << QStringLiteral("#f00") << QStringLiteral("#ff0000");
    QTest::newRow("ink name") << QStringLiteral("朱色") << QStringLiteral("#e03c31");
    QTest::newRow("svg name") << QStringLiteral("darkblue") << QStringLiteral("#00008b");
    QTest::newRow("with blanks") << QStringLiteral(" red ") << QStringLiteral("#ff0000");
    QTest::newRow("alpha hex") << QStringLiteral("#80ff0000") << QString();
    // QColor itself knows this name as a colour with zero alpha, so a refusal takes more than
    // asking whether the colour is valid.
    QTest::newRow("transparent") << QStringLiteral("transparent") << QString();
    QTest::newRow("unknown") << QStringLiteral("vermilion-ish") << QString();
    QTest::newRow("empty") << QString() << QString();
}

// QColor::name() gives #rrggbb and drops the alpha. #80ff0000 would read as #ff0000 there, so the
// refusal is checked through the optional, not through the name.
void TestNamedStamps::colours()
{
    QFETCH(QString, text);
    QFETCH(QString, rgb);
    const std::optional<QColor> colour = ParseStampColour(text);
    QCOMPARE(colour.has_value(), !rgb.isEmpty());
    if (colour)
        QCOMPARE(colour->name(), rgb);
}

QTEST_GUILESS_MAIN(TestNamedStamps)
#include "tst_namedstamps.moc"
