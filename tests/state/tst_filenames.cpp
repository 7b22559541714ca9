/*
 * Checks how file names, the window caption and the folders are worked out. Most cases are string
 * in, string out: a data slot lists rows and the slot of the same name without the suffix fetches
 * one row and compares one call. The writability check is the exception, as it builds a real
 * temporary folder for each row and looks at what is left in it afterwards. The folder results fit
 * together: an empty folder from ConfigFolder is the value with which PlaceInFolder leaves a file
 * name where it is.
 */
#include "state/filenames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

class TestFileNames final : public QObject
{
    Q_OBJECT

private slots:
    void replaceExtension_data();
    void replaceExtension();
    void makeCaption_data();
    void makeCaption();
    void placeInFolder_data();
    void placeInFolder();
    void folderIsWritable_data();
    void folderIsWritable();
    void configFolder_data();
    void configFolder();
};

void TestFileNames::replaceExtension_data()
{
    QTest::addColumn<QString>("exeName");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("expected");

    // Plain literals go into the QString columns through Qt Test's own conversion, which reads
    // them as UTF-8.
    QTest::newRow("settings file") << "/x/soramine.exe" << ".INI" << "/x/soramine.INI";
    QTest::newRow("entry list file") << "/x/soramine.exe" << ".lst" << "/x/soramine.lst";
    QTest::newRow("renamed executable") << "/x/Tool2.exe" << ".INI" << "/x/Tool2.INI";
    QTest::newRow("renamed executable, list") << "/x/Tool2.exe" << ".lst" << "/x/Tool2.lst";
    QTest::newRow("moved executable") << "/home/u/bin/Tool2.exe" << ".lst" << "/home/u/bin/Tool2.lst";
    // Only the part from the last dot on is replaced, so "a.b.exe" keeps its inner dot.
    QTest::newRow("several dots") << "/x/a.b.exe" << ".INI" << "/x/a.b.INI";
    QTest::newRow("no extension") << "/x/soramine" << ".INI" << "/x/soramine.INI";
    // The last separator or dot in the path is the slash before "tool", so nothing is cut and the
    // extension is appended. Searching for the last dot alone would give "/opt/a.INI".
    QTest::newRow("dot in a folder name") << "/opt/a.b/tool" << ".INI" << "/opt/a.b/tool.INI";
    QTest::newRow("dot in a folder and the name") << "/opt/a.b/tool.bin" << ".INI" << "/opt/a.b/tool.INI";
    QTest::newRow("trailing dot") << "/x/tool." << ".INI" << "/x/tool.INI";
    // The rule looks only at the last separator or dot, so a folder path gets
    // the extension appended after its slash.
    QTest::newRow("trailing slash") << "/x/dir/" << ".INI" << "/x/dir/.INI";
    // A name that starts with a dot is all extension under the rule.
    QTest::newRow("dot file") << "/x/.tool" << ".INI" << "/x/.INI";
    // A colon counts as a separator like the slash. Here it comes after the dot, so ".b:c" is not
    // an extension; in the next row the dot comes last and is cut.
    QTest::newRow("colon after the dot") << "/x/a.b:c" << ".INI" << "/x/a.b:c.INI";
    QTest::newRow("colon before the dot") << "/x/a:b.exe" << ".INI" << "/x/a:b.INI";
    // On this system a backslash is an ordinary character of a file name.
    QTest::newRow("backslash is no separator") << "/x/a.b\\c" << ".INI" << "/x/a.INI";
    QTest::newRow("relative name") << "tool.exe" << ".lst" << "tool.lst";
    QTest::newRow("Japanese name") << QString::fromUtf8("/ホーム/ソラミネ.exe") << ".INI"
                                   << QString::fromUtf8("/ホーム/ソラミネ.INI");
    // With nothing to cut, the result is the extension alone.
    QTest::newRow("empty path") << "" << ".INI" << ".INI";
    // An empty extension simply removes the old one, dot included.
    QTest::newRow("empty extension") << "/x/a.exe" << "" << "/x/a";
}

void TestFileNames::replaceExtension()
{
    QFETCH(QString, exeName);
    QFETCH(QString, extension);
    QFETCH(QString, expected);
    QCOMPARE(ReplaceExtension(exeName, extension), expected);
}

void TestFileNames::makeCaption_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("hasUser");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("expected");

    const QString product = QString::fromUtf8("ソラミネ");
    QTest::newRow("user and host") << product << true << "yamada" << "PC-0123"
                                   << QString::fromUtf8("ソラミネ(yamada)[PC-0123]");
    // Without a user the host is left out as well, and the title stands alone. An empty user name
    // counts the same as none.
    QTest::newRow("no user") << product << false << "" << "PC-0123" << product;
    QTest::newRow("empty user") << product << true << "" << "PC-0123" << product;
    QTest::newRow("host unavailable") << product << true << "yamada" << "NONAME"
                                      << QString::fromUtf8("ソラミネ(yamada)[NONAME]");
    QTest::newRow("no user, host unavailable") << product << false << "" << "NONAME" << product;
    QTest::newRow("Japanese user") << product << true << QString::fromUtf8("山田") << "pc"
                                   << QString::fromUtf8("ソラミネ(山田)[pc]");
    // Each part holds a place marker of its own. Filling a pattern with one arg() call after
    // another would replace markers inside text already inserted, so this row fails for such a
    // change.
    QTest::newRow("percent signs kept") << "T%1" << true << "%1" << "%2" << "T%1(%1)[%2]";
}

void TestFileNames::makeCaption()
{
    QFETCH(QString, title);
    QFETCH(bool, hasUser);
    QFETCH(QString, user);
    QFETCH(QString, host);
    QFETCH(QString, expected);
    // A table column holds a plain string, so hasUser tells a missing name (nullopt) from an empty
    // one.
    const std::optional<QString> userName = hasUser ? std::optional<QString>(user) : std::nullopt;
    QCOMPARE(MakeCaption(title, userName, host), expected);
}

void TestFileNames::placeInFolder_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("expected");

    // An empty folder means no move: the path comes back unchanged.
    QTest::newRow("beside the executable") << "/opt/x/soramine.INI" << "" << "/opt/x/soramine.INI";
    QTest::newRow("configuration folder") << "/usr/bin/soramine.INI" << "/home/u/.config/soramine"
                                          << "/home/u/.config/soramine/soramine.INI";
    // The folder's own slash is used, not doubled: "/c/" and "soramine.lst" give
    // "/c/soramine.lst".
    QTest::newRow("folder with a slash") << "/usr/bin/soramine.lst" << "/c/" << "/c/soramine.lst";
    QTest::newRow("renamed executable") << "/usr/bin/Tool2.lst" << "/c" << "/c/Tool2.lst";
    // Only the last part of the file name is taken over, and dots in either folder play no role.
    QTest::newRow("dots in folders") << "/opt/a.b/tool.INI" << "/c.d" << "/c.d/tool.INI";
    QTest::newRow("relative name") << "tool.lst" << "/c" << "/c/tool.lst";
}

void TestFileNames::placeInFolder()
{
    QFETCH(QString, fileName);
    QFETCH(QString, folder);
    QFETCH(QString, expected);
    QCOMPARE(PlaceInFolder(fileName, folder), expected);
}

void TestFileNames::folderIsWritable_data()
{
    // The kind is a key that the test turns into a real path, because the temporary folder's name
    // is not known until the row runs.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("expected");

    QTest::newRow("writable folder") << "writable" << true;
    QTest::newRow("missing folder") << "missing" << false;
    QTest::newRow("a file, not a folder") << "file" << false;
    QTest::newRow("empty path") << "empty" << false;
    // Root passes the permission bits; this row needs an ordinary user.
    QTest::newRow("read-only folder") << "read-only" << false;
}

void TestFileNames::folderIsWritable()
{
    QFETCH(QString, kind);
    QFETCH(bool, expected);
    // Each row gets a fresh folder, removed when the object goes out of scope, so no row sees what
    // another left.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString folder = dir.path();
    if (kind == u"missing") {
        // filePath() only joins the names and creates nothing, so this path does not exist.
        folder = dir.filePath(QStringLiteral("missing"));
    } else if (kind == u"file") {
        folder = dir.filePath(QStringLiteral("file"));
        // The file object closes at the end of this branch, so the file exists but is no longer
        // open when the path is probed.
        QFile f(folder);
        QVERIFY(f.open(QIODevice::WriteOnly));
    } else if (kind == u"empty") {
        folder.clear();
    } else if (kind == u"read-only") {
#ifdef Q_OS_WIN
        QSKIP("Windows lets a folder's owner write into it whatever its read-only attribute");
#else
        // The effective user decides what the permission bits allow, so that is the id asked for.
        if (geteuid() == 0)
            QSKIP("root writes into any folder whatever its permission bits");
#endif
        // The owner may still list and enter the folder but not create files in it, so write
        // permission alone decides the result.
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    }
    QCOMPARE(FolderIsWritable(folder), expected);
    // Gives the owner write permission again; no other kind changes the permissions.
    if (kind == u"read-only")
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The probe leaves nothing behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             kind == u"file" ? QStringList{ QStringLiteral("file") } : QStringList());
}

void TestFileNames::configFolder_data()
{
    // Both values are passed in as arguments, so the rows need not change the environment of the
    // test process. An empty string stands for an unset variable.
    QTest::addColumn<QString>("xdgConfigHome");
    QTest::addColumn<QString>("home");
    QTest::addColumn<QString>("expected");

    // An absolute XDG_CONFIG_HOME wins over the home folder and gets only the program's folder
    // added, without ".config".
    QTest::newRow("XDG_CONFIG_HOME set") << "/home/yamada/conf" << "/home/yamada" << "/home/yamada/conf/soramine";
    QTest::newRow("XDG_CONFIG_HOME unset") << "" << "/home/yamada" << "/home/yamada/.config/soramine";
    // A relative value would make the folder follow the working directory.
    QTest::newRow("XDG_CONFIG_HOME relative") << "conf" << "/home/yamada" << "/home/yamada/.config/soramine";
    QTest::newRow("XDG_CONFIG_HOME dot-relative") << "./conf" << "/home/yamada" << "/home/yamada/.config/soramine";
    // Slashes at the end are dropped before joining, so none is doubled.
    QTest::newRow("trailing slashes") << "/home/yamada/conf/" << "/home/yamada/" << "/home/yamada/conf/soramine";
    // The root is the case where dropping the slash leaves nothing; the result must still be
    // absolute and begin with a single slash.
    QTest::newRow("home is the root") << "" << "/" << "/.config/soramine";
    // With neither value there is no folder to name, and the result is empty rather than a path
    // such as "/.config/soramine".
    QTest::newRow("no home at all") << "" << "" << "";
}

void TestFileNames::configFolder()
{
    QFETCH(QString, xdgConfigHome);
    QFETCH(QString, home);
    QFETCH(QString, expected);

    QCOMPARE(ConfigFolder(xdgConfigHome, home), expected);
}

// No application object is created, so the functions tested here have to work without one.
QTEST_APPLESS_MAIN(TestFileNames)
#include "tst_filenames.moc"
