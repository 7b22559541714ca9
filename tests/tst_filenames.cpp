/*
 * Checks how the names of the data files are derived from the executable's path and how the window
 * caption is put together. Both functions work on strings alone, so the paths in the tables need
 * not exist.
 */
#include "app/filenames.h"

#include <QTest>

class TestFileNames final : public QObject
{
    Q_OBJECT

private slots:
    void replaceExtension_data();
    void replaceExtension();
    void makeCaption_data();
    void makeCaption();
};

// ReplaceExtension() looks for the last slash, colon or dot. If that is a dot, the name is cut
// there; otherwise nothing is cut. The extension, which brings its own dot, is then appended.
void TestFileNames::replaceExtension_data()
{
    QTest::addColumn<QString>("exeName");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("expected");

    QTest::newRow("settings file") << "/x/soramine.exe" << ".INI" << "/x/soramine.INI";
    QTest::newRow("entry list file") << "/x/soramine.exe" << ".lst" << "/x/soramine.lst";
    QTest::newRow("renamed executable") << "/x/Tool2.exe" << ".INI" << "/x/Tool2.INI";
    QTest::newRow("renamed executable, list") << "/x/Tool2.exe" << ".lst" << "/x/Tool2.lst";
    QTest::newRow("moved executable") << "/home/u/bin/Tool2.exe" << ".lst" << "/home/u/bin/Tool2.lst";
    QTest::newRow("several dots") << "/x/a.b.exe" << ".INI" << "/x/a.b.INI";
    QTest::newRow("no extension") << "/x/soramine" << ".INI" << "/x/soramine.INI";
    QTest::newRow("dot in a folder name") << "/opt/a.b/tool" << ".INI" << "/opt/a.b/tool.INI";
    QTest::newRow("dot in a folder and the name") << "/opt/a.b/tool.bin" << ".INI" << "/opt/a.b/tool.INI";
    QTest::newRow("trailing dot") << "/x/tool." << ".INI" << "/x/tool.INI";
    // The rule looks only at the last separator or dot, so a folder path gets
    // the extension appended after its slash.
    QTest::newRow("trailing slash") << "/x/dir/" << ".INI" << "/x/dir/.INI";
    // A name that starts with a dot is all extension under the rule.
    QTest::newRow("dot file") << "/x/.tool" << ".INI" << "/x/.INI";
    // The colon comes last here, so the dot before it does not start an extension and .INI is
    // appended to the whole name. In the next row the dot comes last and the name is cut there.
    QTest::newRow("colon after the dot") << "/x/a.b:c" << ".INI" << "/x/a.b:c.INI";
    QTest::newRow("colon before the dot") << "/x/a:b.exe" << ".INI" << "/x/a:b.INI";
    // On this system a backslash is an ordinary character of a file name.
    QTest::newRow("backslash is no separator") << "/x/a.b\\c" << ".INI" << "/x/a.INI";
    QTest::newRow("relative name") << "tool.exe" << ".lst" << "tool.lst";
    QTest::newRow("Japanese name") << QString::fromUtf8("/ホーム/ソラミネ.exe") << ".INI"
                                   << QString::fromUtf8("/ホーム/ソラミネ.INI");
    // With nothing to cut, the extension alone is the result.
    QTest::newRow("empty path") << "" << ".INI" << ".INI";
    // The old extension goes together with its dot, so an empty one simply strips the name.
    QTest::newRow("empty extension") << "/x/a.exe" << "" << "/x/a";
}

void TestFileNames::replaceExtension()
{
    QFETCH(QString, exeName);
    QFETCH(QString, extension);
    QFETCH(QString, expected);
    QCOMPARE(ReplaceExtension(exeName, extension), expected);
}

// The caption is the title, the user in parentheses and the host in brackets. Without a user the
// host is dropped as well and the title stands alone.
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
    QTest::newRow("no user") << product << false << "" << "PC-0123" << product;
    QTest::newRow("empty user") << product << true << "" << "PC-0123" << product;
    // NONAME is handed in like any other host name and shown as it is.
    QTest::newRow("host unavailable") << product << true << "yamada" << "NONAME"
                                      << QString::fromUtf8("ソラミネ(yamada)[NONAME]");
    QTest::newRow("no user, host unavailable") << product << false << "" << "NONAME" << product;
    QTest::newRow("Japanese user") << product << true << QString::fromUtf8("山田") << "pc"
                                   << QString::fromUtf8("ソラミネ(山田)[pc]");
    // Markers inside the values must come out literally. Chained QString::arg() calls would fail
    // this, since a later call also replaces markers that an earlier one inserted.
    QTest::newRow("percent signs kept") << "T%1" << true << "%1" << "%2" << "T%1(%1)[%2]";
}

void TestFileNames::makeCaption()
{
    QFETCH(QString, title);
    QFETCH(bool, hasUser);
    QFETCH(QString, user);
    QFETCH(QString, host);
    QFETCH(QString, expected);
    // Separates "no user" from "a user with an empty name"; the table expects the bare title for
    // both.
    const std::optional<QString> userName = hasUser ? std::optional<QString>(user) : std::nullopt;
    QCOMPARE(MakeCaption(title, userName, host), expected);
}

QTEST_APPLESS_MAIN(TestFileNames)
#include "tst_filenames.moc"
