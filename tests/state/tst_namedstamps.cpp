#include "state/namedstamps.h"
#include "system/apperror.h"
#include "system/ownfolder.h"
#include "testutil.h"

#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using TestUtil::kOtherUser;

namespace {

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

QString errorOf(const std::function<void()> &run)
{
    try {
        run();
    } catch (const TAppError &error) {
        return error.message();
    }
    return QString();
}

// Every entry under folder as it is, links not followed: a link by what it
// names, a file by its bytes, anything else (never opened) by its mode.
QMap<QString, QString> snapshot(const QString &folder)
{
    QMap<QString, QString> entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat status = {};
        if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
            entries.insert(path, QStringLiteral("gone"));
        else if (S_ISLNK(status.st_mode))
            entries.insert(path, QStringLiteral("-> ") + QFileInfo(path).symLinkTarget());
        else if (S_ISREG(status.st_mode))
            entries.insert(path, QString::fromUtf8(TestUtil::ReadFileBytes(path)));
        else
            entries.insert(path, QStringLiteral("mode %1").arg(status.st_mode, 0, 8));
    }
    return entries;
}

// Root reads a file whatever its mode: what an ordinary user meets is
// checked as one (uid kOtherUser) while the test runs as root. folder, made
// by root, becomes theirs.
class TOrdinaryUser final
{
public:
    explicit TOrdinaryUser(const QString &folder)
    {
        if (::geteuid() != 0)
            return;
        // Real and effective ids both (access() asks by the real one); the
        // saved ones stay root's, to come back.
        m_wasRoot = ::chown(QFile::encodeName(folder).constData(), kOtherUser, kOtherUser) == 0
            && ::setresgid(kOtherUser, kOtherUser, 0) == 0 && ::setresuid(kOtherUser, kOtherUser, 0) == 0;
        m_ok = m_wasRoot;
    }
    ~TOrdinaryUser()
    {
        if (m_wasRoot && (::setresuid(0, 0, 0) != 0 || ::setresgid(0, 0, 0) != 0))
            qFatal("could not become root again");
    }
    TOrdinaryUser(const TOrdinaryUser &) = delete;
    TOrdinaryUser &operator=(const TOrdinaryUser &) = delete;
    bool ok() const { return m_ok; }

private:
    bool m_wasRoot = false;
    bool m_ok = true;
};

} // namespace

class TestNamedStamps final : public QObject
{
    Q_OBJECT

private slots:
    void roundTripKeepsEveryField();
    void decodeRefuses_data();
    void decodeRefuses();
    void decodeTakesAHandWrittenFile();
    void names_data();
    void names();
    void saveListLoadDelete();
    void unknownNameListsTheNames();
    void refusedFolders_data();
    void refusedFolders();
    void linksAndOtherUsersFilesInTheFolder();
    void unreadableStampSaysWhy();
    void namesInOneNormalForm();
    void colours_data();
    void colours();
    void coloursAsQColor();
};

// Blanks, quotes and TABs in a text, hexadecimal and empty numbers: all come
// back exactly as the window had them.
void TestNamedStamps::roundTripKeepsEveryField()
{
    const TNamedStamp stamp = sample();
    const QByteArray bytes = EncodeNamedStamp(stamp);
    QVERIFY(bytes.contains("\"sizeMm\": 12.5"));
    QVERIFY(bytes.contains("\"x\": 38")); // plain numbers read as numbers
    QVERIFY(bytes.contains("\"x\": \"$1F\""));
    TNamedStamp back = DecodeNamedStamp(bytes, QStringLiteral("/f/受付印.json"));
    QCOMPARE(back.Name, QStringLiteral("受付印"));
    QCOMPARE(back, stamp);
}

void TestNamedStamps::decodeRefuses_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");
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
    // Each key's type, not only its value: no wrong type reads as a default.
    const QByteArray head = R"({"format":"soramine-stamp","colour":"#000000","items":[],)" + rules;
    QTest::newRow("size as text") << QByteArray(head + R"(,"sizeMm":"18"})") << QStringLiteral("(sizeMm)");
    QTest::newRow("size true") << QByteArray(head + R"(,"sizeMm":true})") << QStringLiteral("(sizeMm)");
    QTest::newRow("size null") << QByteArray(head + R"(,"sizeMm":null})") << QStringLiteral("(sizeMm)");
    QTest::newRow("version as text") << QByteArray(head + R"(,"version":"1"})") << QStringLiteral("(version)");
    QTest::newRow("version true") << QByteArray(head + R"(,"version":true})") << QStringLiteral("(version)");
    QTest::newRow("version not whole") << QByteArray(head + R"(,"version":1.5})") << QStringLiteral("(version)");
    QTest::newRow("version 0") << QByteArray(head + R"(,"version":0})") << QStringLiteral("(version)");
}

void TestNamedStamps::decodeRefuses()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    const QString error = errorOf([&] { DecodeNamedStamp(bytes, QStringLiteral("/f/a.json")); });
    QVERIFY2(error.startsWith(QStringLiteral("/f/a.json は印影のファイルとして読めません")), qPrintable(error));
    QVERIFY2(error.contains(reason), qPrintable(error));
}

// A file a person wrote may leave out the version and the size: the first
// version, at the size a stamp has by default.
void TestNamedStamps::decodeTakesAHandWrittenFile()
{
    const TNamedStamp stamp = DecodeNamedStamp(
        R"({"format":"soramine-stamp","colour":"紺","items":[{"text":"検印"}],)"
        R"("rules":[{"x":1,"y":2,"len":3,"width":4},{"x":5,"y":6,"len":7,"width":8}]})",
        QStringLiteral("/f/検印.json"));
    QCOMPARE(stamp.SizeMm, 15.0);
    QCOMPARE(stamp.Colour, QColor(0x22, 0x3A, 0x70));
    QCOMPARE(stamp.Entries.size(), std::size_t(1));
    QCOMPARE(stamp.Rules[1], (TRule{5, 6, 7, 8}));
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
    QTest::newRow("64 characters") << QString(64, u'印') << true;
    QTest::newRow("65 characters") << QString(65, u'印') << false;
    QTest::newRow("beyond the first plane") << QStringLiteral("𠀋印") << true;
    // Bytes ff fe before 印 on the command line, as DecodeFileName keeps them.
    QTest::newRow("not UTF-8") << (TestUtil::Units({0xDCFF, 0xDCFE}) + QStringLiteral("印")) << false;
    QTest::newRow("half a pair") << TestUtil::Units({0xD840, u'印'}) << false;
    // Counted in the form it is kept in: か and a combining mark are one が.
    QTest::newRow("64 characters, decomposed") << QString(64, u'か').replace(u'か', QStringLiteral("か\u3099")) << true;
}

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
    QCOMPARE(ListNamedStamps(folder), QStringList());

    for (const QString &name : {QStringLiteral("印影10"), QStringLiteral("印影2"), QStringLiteral("受付印")})
        SaveNamedStamp(folder, sample(name));
    // Files that are not stamps are not listed.
    QVERIFY(TestUtil::WriteFileBytes(QDir(folder).filePath(QStringLiteral("notes.txt")), "x"));
    QVERIFY(QDir(folder).mkdir(QStringLiteral("sub.json")));
    const QStringList listed = ListNamedStamps(folder);
    QCOMPARE(listed.size(), 3);
    QVERIFY(listed.contains(QStringLiteral("受付印")));
    QVERIFY(listed.indexOf(QStringLiteral("印影2")) < listed.indexOf(QStringLiteral("印影10"))); // numbers by value

    TNamedStamp changed = sample(QStringLiteral("印影2"));
    changed.Colour = Qt::blue;
    SaveNamedStamp(folder, changed);
    QCOMPARE(LoadNamedStamp(folder, QStringLiteral("印影2")), changed);

    DeleteNamedStamp(folder, QStringLiteral("印影2"));
    QCOMPARE(ListNamedStamps(folder).size(), 2);
    QVERIFY(!ListNamedStamps(folder).contains(QStringLiteral("印影2")));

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
    SaveNamedStamp(folder, sample(QStringLiteral("受付印")));
    SaveNamedStamp(folder, sample(QStringLiteral("至急")));
    const QString names = ListNamedStamps(folder).join(QStringLiteral("、"));
    QCOMPARE(errorOf([&] { LoadNamedStamp(folder, QStringLiteral("検印")); }),
             QStringLiteral("印影「検印」はありません。保存された印影: ") + names);
    QCOMPARE(errorOf([&] { DeleteNamedStamp(folder, QStringLiteral("../受付印")); }),
             QStringLiteral("印影「../受付印」はありません。保存された印影: ") + names);
}

void TestNamedStamps::refusedFolders_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a link to a folder of the user's") << "link" << SymlinkText();
    QTest::newRow("a dangling link") << "dangling link" << SymlinkText();
    QTest::newRow("a plain file") << "file" << qt_error_string(ENOTDIR);
    QTest::newRow("a shared folder (1777)") << "shared" << OthersMayWriteText();
    QTest::newRow("a folder its group may write in") << "group" << OthersMayWriteText();
    QTest::newRow("another user's folder") << "foreign" << OtherUsersFileText();
    QTest::newRow("a link to another user's folder") << "foreign link" << SymlinkText();
}

// A stamps' folder that another user could have put in a shared folder (as
// a folder of theirs, or a link to one), or could put files in, is never
// used: a link planted in it would have a save write the stamp over a file
// of the user's, and its stamps would be theirs. Each use fails, naming the
// folder and the reason, and nothing changes anywhere.
void TestNamedStamps::refusedFolders()
{
    QFETCH(QString, setup);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("soramine.stamps"));
    const QString victim = dir.filePath(QStringLiteral(".bashrc"));
    QVERIFY(TestUtil::WriteFileBytes(victim, "victim's"));
    const QString planted = setup.endsWith(u"link") ? dir.filePath(QStringLiteral("elsewhere")) : folder;
    if (setup == u"file") {
        QVERIFY(TestUtil::WriteFileBytes(folder, "a file"));
    } else if (setup != u"dangling link") {
        QVERIFY(QDir().mkdir(planted));
        QVERIFY(QFile::link(victim, planted + QStringLiteral("/受付.json")));
        QVERIFY(TestUtil::WriteFileBytes(planted + QStringLiteral("/本物.json"),
                                         EncodeNamedStamp(sample(QStringLiteral("本物")))));
    }
    if (setup.endsWith(u"link"))
        QVERIFY(QFile::link(planted, folder));
    if (setup == u"shared")
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 01777) == 0);
    if (setup == u"group")
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0770) == 0);
    if (setup.startsWith(u"foreign")) {
        const QByteArray bytes = QFile::encodeName(planted);
        if (::chown(bytes.constData(), kOtherUser, kOtherUser) != 0
            || ::lchown((bytes + "/受付.json").constData(), kOtherUser, kOtherUser) != 0
            || ::chown((bytes + "/本物.json").constData(), kOtherUser, kOtherUser) != 0)
            QSKIP("only root can give a folder to another user");
    }
    const QMap<QString, QString> before = snapshot(dir.path());

    const QString refused = folder + QStringLiteral(" は印影のフォルダーとして使えません (") + reason + u')';
    QCOMPARE(errorOf([&] { ListNamedStamps(folder); }), refused);
    QCOMPARE(errorOf([&] { LoadNamedStamp(folder, QStringLiteral("本物")); }), refused);
    QCOMPARE(errorOf([&] { SaveNamedStamp(folder, sample(QStringLiteral("受付"))); }), refused);
    QCOMPARE(errorOf([&] { DeleteNamedStamp(folder, QStringLiteral("本物")); }), refused);
    QCOMPARE(snapshot(dir.path()), before);
}

// In the user's own folder, a link (such as one to ~/.bashrc) is neither
// listed nor followed, and another user's file is not the user's stamp: a
// save under either name is refused with the reason, and both stay.
void TestNamedStamps::linksAndOtherUsersFilesInTheFolder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("soramine.stamps"));
    const QString victim = dir.filePath(QStringLiteral(".bashrc"));
    QVERIFY(TestUtil::WriteFileBytes(victim, "victim's"));
    SaveNamedStamp(folder, sample(QStringLiteral("本物")));
    QCOMPARE(QFileInfo(folder).permissions() & 0x0077, QFileDevice::Permissions()); // made for the user alone
    const QString link = folder + QStringLiteral("/受付.json");
    QVERIFY(QFile::link(victim, link));
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("missing")), folder + QStringLiteral("/迷子.json")));
    QVERIFY(::mkfifo(QFile::encodeName(folder + QStringLiteral("/管.json")).constData(), 0600) == 0);
    const QString theirs = folder + QStringLiteral("/他人.json");
    QVERIFY(TestUtil::WriteFileBytes(theirs, EncodeNamedStamp(sample(QStringLiteral("他人")))));
    const bool foreign = ::chown(QFile::encodeName(theirs).constData(), kOtherUser, kOtherUser) == 0;
    if (!foreign)
        QVERIFY(QFile::remove(theirs)); // only root can give a file away
    const QMap<QString, QString> before = snapshot(dir.path());

    QCOMPARE(ListNamedStamps(folder), QStringList{QStringLiteral("本物")});
    for (const QString &name :
         {QStringLiteral("受付"), QStringLiteral("迷子"), QStringLiteral("管"), QStringLiteral("他人")}) {
        const QString noSuch = QStringLiteral("印影「") + name + QStringLiteral("」はありません。保存された印影: 本物");
        QCOMPARE(errorOf([&] { LoadNamedStamp(folder, name); }), noSuch);
        QCOMPARE(errorOf([&] { DeleteNamedStamp(folder, name); }), noSuch);
    }
    const QString cannotWrite = QStringLiteral(" に書き込めません (");
    QCOMPARE(errorOf([&] { SaveNamedStamp(folder, sample(QStringLiteral("受付"))); }),
             link + cannotWrite + SymlinkText() + u')');
    QCOMPARE(errorOf([&] { SaveNamedStamp(folder, sample(QStringLiteral("迷子"))); }),
             folder + QStringLiteral("/迷子.json") + cannotWrite + SymlinkText() + u')');
    QCOMPARE(errorOf([&] { SaveNamedStamp(folder, sample(QStringLiteral("管"))); }),
             folder + QStringLiteral("/管.json") + cannotWrite + NotARegularFileText() + u')');
    if (foreign)
        QCOMPARE(errorOf([&] { SaveNamedStamp(folder, sample(QStringLiteral("他人"))); }),
                 theirs + cannotWrite + OtherUsersFileText() + u')');
    QCOMPARE(snapshot(dir.path()), before);
    QCOMPARE(TestUtil::ReadFileBytes(victim), QByteArray("victim's"));
}

// A stamp the user cannot read is listed, and loading it names the reason
// rather than saying there is no such stamp.
void TestNamedStamps::unreadableStampSaysWhy()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const TOrdinaryUser user(dir.path());
    QVERIFY(user.ok());
    const QString folder = dir.filePath(QStringLiteral("soramine.stamps"));
    SaveNamedStamp(folder, sample(QStringLiteral("受付")));
    const QString file = folder + QStringLiteral("/受付.json");
    QVERIFY(::chmod(QFile::encodeName(file).constData(), 0) == 0);

    QCOMPARE(ListNamedStamps(folder), QStringList{QStringLiteral("受付")});
    QCOMPARE(errorOf([&] { LoadNamedStamp(folder, QStringLiteral("受付")); }),
             file + QStringLiteral(" を読めません (") + qt_error_string(EACCES) + u')');
}

// が typed as one character (NFC) and made of か and U+3099 (NFD) is one
// name: saved once, listed once, reached by either spelling, and a file an
// earlier save made in the other form is that stamp too.
void TestNamedStamps::namesInOneNormalForm()
{
    const QString composed = QStringLiteral("が印");
    const QString decomposed = QStringLiteral("か\u3099印");
    QVERIFY(composed != decomposed);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("soramine.stamps"));
    const QString oldFile = folder + u'/' + decomposed + QStringLiteral(".json");

    SaveNamedStamp(folder, sample(decomposed));
    TNamedStamp second = sample(composed);
    second.Colour = Qt::blue;
    SaveNamedStamp(folder, second);
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{composed + QStringLiteral(".json")});
    QCOMPARE(NamedStampPath(folder, decomposed), folder + u'/' + composed + QStringLiteral(".json"));
    QCOMPARE(ListNamedStamps(folder), QStringList{composed});
    QCOMPARE(LoadNamedStamp(folder, decomposed), second);

    // A file in the other form beside it, as a file system or a copy may
    // have left: still one name, the one in normal form loaded, and a
    // deletion takes both.
    QVERIFY(TestUtil::WriteFileBytes(oldFile, EncodeNamedStamp(sample(decomposed))));
    QCOMPARE(ListNamedStamps(folder), QStringList{composed});
    QCOMPARE(LoadNamedStamp(folder, composed).Colour, QColor(Qt::blue));
    DeleteNamedStamp(folder, decomposed);
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList());

    // Only the other form there: listed and loaded by the name as typed.
    QVERIFY(TestUtil::WriteFileBytes(oldFile, EncodeNamedStamp(sample(decomposed))));
    QCOMPARE(ListNamedStamps(folder), QStringList{composed});
    QCOMPARE(LoadNamedStamp(folder, composed).Name, composed);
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
    QTest::newRow("transparent") << QStringLiteral("transparent") << QString();
    QTest::newRow("unknown") << QStringLiteral("vermilion-ish") << QString();
    QTest::newRow("empty") << QString() << QString();
}

void TestNamedStamps::colours()
{
    QFETCH(QString, text);
    QFETCH(QString, rgb);
    const std::optional<QRgb> colour = ParseStampColour(text);
    QCOMPARE(colour.has_value(), !rgb.isEmpty());
    if (colour) {
        QCOMPARE(QColor(*colour).name(), rgb);
        QCOMPARE(qAlpha(*colour), 255);
    }
}

// The parse holds its own table of the SVG names, as QColor's is in Qt Gui:
// every name QColor knows, in other cases and spaced, and the hex forms,
// read as QColor::fromString reads them, and the text it refuses refused.
void TestNamedStamps::coloursAsQColor()
{
    QStringList texts;
    for (const QString &name : QColor::colorNames()) {
        if (name == QLatin1String("transparent"))
            continue;
        texts << name << name.toUpper() << name.left(1).toUpper() + name.mid(1)
              << name.left(2) + u' ' + name.mid(2) << u'x' + name << name.chopped(1);
    }
    texts << QStringLiteral("#abc") << QStringLiteral("#ABCDEF") << QStringLiteral("#0f0F0f") << QStringLiteral("#00g")
          << QStringLiteral("#12345z") << QStringLiteral("#-12") << QStringLiteral("#+12345") << QStringLiteral("red\tx")
          << QStringLiteral("ＲＥＤ") << QStringLiteral("r e d") << QStringLiteral("#") << QStringLiteral("blue!");
    QStringList faults;
    for (const QString &text : std::as_const(texts)) {
        const std::optional<QRgb> ours = ParseStampColour(text);
        const QColor qt = QColor::fromString(text);
        const bool qtTakes = qt.isValid() && !InkNameRgb(text);
        if (InkNameRgb(text))
            continue;
        if (ours.has_value() != qtTakes || (ours && *ours != qt.rgba()))
            faults << text;
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral(", "))));
}

QTEST_GUILESS_MAIN(TestNamedStamps)
#include "tst_namedstamps.moc"
