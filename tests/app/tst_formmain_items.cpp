// The text items and their editing: adding, deleting, selecting, the fonts, the
// numbers and the text as the controls write them back into the item.

#include "formmaintest.h"
#include "system/fontfamilies.h"
#include "stamp/entryediting.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

using namespace TestUtil;

// Drives the main form through its own controls and checks that the item list, the drop-down
// labels and the controls stay in step. Items come from button clicks or from a list file written
// before startForm(), which loads it; the tests then act on the controls and read back entries(),
// labels() and shownValues(). The recurring rule is that loading and selecting leave an item's
// stored strings alone, while an edit of one control writes the other fields back too, in the form
// the controls hold. Where drawing matters, scribble() has to come just before the action, so that
// the check after it sees only what that action drew.
class TestFormMainItems final : public TFormMainTest
{
    Q_OBJECT

private slots:
    // QtTest runs these slots by name and feeds a test from the slot of the same name with _data
    // appended, so the two of a pair must be renamed together.
    void addToEmptyList();
    void labelIsCountPlusOne();
    void deleteMovesSelection_data();
    void deleteMovesSelection();
    void editingWithoutSelection_data();
    void editingWithoutSelection();
    void textChangeKeepsLabel();
    void fontNameOnLoad_data();
    void fontNameOnLoad();
    void windowsFaceKeptByteForByte();
    void fontList_data();
    void fontList();
    void installedFamiliesAreFontconfigNames();
    void firstEditWritesCanonicalNumbers_data();
    void firstEditWritesCanonicalNumbers();
    void selectionDoesNotRewriteEntry_data();
    void selectionDoesNotRewriteEntry();
    void pastedBreaksBecomeSpaces_data();
    void pastedBreaksBecomeSpaces();
    void longTextSurvivesAnEdit();
    void furtherObserversChangeNoEvent();
};

void TestFormMainItems::addToEmptyList()
{
    startForm();
    scribble();

    click("ButtonAdd");

    QCOMPARE(labels(), QStringList{ QStringLiteral("文字列1") });
    QCOMPARE(control<QComboBox>("ComboBox1")->currentIndex(), 0);
    // A new item holds empty strings for its numbers and font, and only its text is filled in. The
    // controls show the empty numbers as 0, so the stored and the shown values differ until the
    // first edit.
    QCOMPARE(entries(), Entries({ { "", "", "", QStringLiteral("文字列1"), "" } }));
    QCOMPARE(shownValues(), QStringList({ "0", "0", "0", QStringLiteral("文字列1"), "" }));
    QCOMPARE(control<QComboBox>("ComboBoxFont")->currentIndex(), -1);
    QVERIFY2(untouchedSinceScribble(), "adding an item must not redraw");

    // One step on the size takes 0 to 1 and writes the whole item back, which is why the untouched
    // X and Y turn from empty into "0".
    stepUp("SE_T_SIZE");
    QCOMPARE(entries(), Entries({ { "0", "0", "1", QStringLiteral("文字列1"), "" } }));
    QVERIFY(redrawnSinceScribble());
    QVERIFY(m_errors.isEmpty());
}

void TestFormMainItems::labelIsCountPlusOne()
{
    startForm();
    for (int i = 0; i < 3; ++i)
        click("ButtonAdd");
    // Deleting the first of three leaves a count of two, so the next label is number 3 again
    // although 文字列3 is still in the list. Labels may therefore repeat and cannot serve as keys for
    // items.
    choose("ComboBox1", 0);
    click("ButtonDel");
    QCOMPARE(labels(), QStringList({ QStringLiteral("文字列2"), QStringLiteral("文字列3") }));

    click("ButtonAdd");

    const QStringList expected{ QStringLiteral("文字列2"), QStringLiteral("文字列3"), QStringLiteral("文字列3") };
    QCOMPARE(labels(), expected);
    QStringList texts;
    for (const QStringList &entry : entries())
        texts << entry[TextEntry::Text];
    // The text of a new item starts as a copy of its label, so the texts repeat in the same way.
    QCOMPARE(texts, expected);
    QCOMPARE(control<QComboBox>("ComboBox1")->currentIndex(), 2);
}

// The selection keeps its index, and so moves to the item that followed, unless the deleted one
// was last. Then it drops by one: index 2 of three becomes 1, and index 0 of one becomes -1, no
// selection.
void TestFormMainItems::deleteMovesSelection_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("selected");
    QTest::addColumn<int>("expectedIndex");
    QTest::addColumn<QStringList>("expectedLabels");

    const QString one = QStringLiteral("文字列1");
    const QString two = QStringLiteral("文字列2");
    const QString three = QStringLiteral("文字列3");
    QTest::newRow("first of three") << 3 << 0 << 0 << QStringList{ two, three };
    QTest::newRow("middle of three") << 3 << 1 << 1 << QStringList{ one, three };
    QTest::newRow("last of three selects the new last") << 3 << 2 << 1 << QStringList{ one, two };
    QTest::newRow("the only one leaves no selection") << 1 << 0 << -1 << QStringList{};
}

void TestFormMainItems::deleteMovesSelection()
{
    QFETCH(int, count);
    QFETCH(int, selected);
    QFETCH(int, expectedIndex);
    QFETCH(QStringList, expectedLabels);

    startForm();
    // Gives the items distinct values, so that the controls reveal which item they show: X 10, 20,
    // 30, Y 20, 40, 60 and fonts 1, 2, 3. Adding selects the new item, so the edits land on it.
    for (int i = 0; i < count; ++i) {
        click("ButtonAdd");
        typeNumber("SE_T_X", 10 * (i + 1));
        typeNumber("SE_T_Y", 20 * (i + 1));
        choose("ComboBoxFont", i + 1);
    }
    choose("ComboBox1", selected);
    const QStringList shownBefore = shownValues();
    scribble();

    click("ButtonDel");

    QCOMPARE(labels(), expectedLabels);
    QCOMPARE(entries().size(), expectedLabels.size());
    QCOMPARE(control<QComboBox>("ComboBox1")->currentIndex(), expectedIndex);
    // With no item left there is nothing to show, and the controls keep the deleted item's values.
    // Otherwise they can be compared with the entry as strings, since the edits above already left
    // its numbers in canonical form.
    if (expectedIndex == -1)
        QCOMPARE(shownValues(), shownBefore);
    else
        QCOMPARE(shownValues(), entries().at(expectedIndex));
    // The deleted text has to vanish from the picture, so a redraw is due even when the list has
    // become empty.
    QVERIFY(redrawnSinceScribble());
}

void TestFormMainItems::editingWithoutSelection_data()
{
    QTest::addColumn<bool>("deleteTheOnlyItem");

    QTest::newRow("no item yet") << false;
    QTest::newRow("the only item deleted") << true;
}

// With index -1 there is no item to write into. The edit handlers must then neither create one nor
// draw, whether the list was empty from the start or was emptied by a delete.
void TestFormMainItems::editingWithoutSelection()
{
    QFETCH(bool, deleteTheOnlyItem);

    startForm();
    if (deleteTheOnlyItem) {
        click("ButtonAdd");
        click("ButtonDel");
    }
    scribble();

    appendText(QStringLiteral("abc"));
    stepUp("SE_T_X");
    stepUp("SE_T_Y");
    stepUp("SE_T_SIZE");
    choose("ComboBoxFont", 2);

    QCOMPARE(entries(), Entries());
    QCOMPARE(labels(), QStringList());
    QVERIFY2(untouchedSinceScribble(), "an edit without a selected item must not redraw");
    QVERIFY(m_errors.isEmpty());
}

// An edit changes the item's text but not its label in the drop-down. The save and restart at the
// end show that the label is not stored: it is made anew from the text.
void TestFormMainItems::textChangeKeepsLabel()
{
    startForm();
    click("ButtonAdd");

    replaceText(QStringLiteral("社名"));

    QCOMPARE(entries(), Entries({ { "0", "0", "0", QStringLiteral("社名"), "" } }));
    QCOMPARE(labels(), QStringList{ QStringLiteral("文字列1") });

    // Labels are made from the texts at the next start.
    QVERIFY(m_form->close());
    startForm();
    QCOMPARE(labels(), QStringList{ QStringLiteral("社名") });
}

// A stored name is matched against the font list without regard to case, and the list's spelling
// is shown. A name that is not in the list shows as empty. The edited control varies because an
// edit of any of these fields writes the font back as well.
void TestFormMainItems::fontNameOnLoad_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("editedControl");

    QTest::newRow("same name") << "IPAMincho" << "IPAMincho" << "LE_Text";
    QTest::newRow("differs in case") << "ipagothic" << "IPAGothic" << "SE_T_X";
    QTest::newRow("upper case with a blank") << "DEJAVU SANS" << "DejaVu Sans" << "SE_T_SIZE";
    QTest::newRow("unknown, text edited") << "NoSuchFont" << "" << "LE_Text";
    QTest::newRow("unknown, size edited") << "NoSuchFont" << "" << "SE_T_SIZE";
    QTest::newRow("unknown, x edited") << "NoSuchFont" << "" << "SE_T_X";
    QTest::newRow("unknown, y edited") << "NoSuchFont" << "" << "SE_T_Y";
    QTest::newRow("empty") << "" << "" << "SE_T_Y";
    // Windows faces drawn in an installed stand-in are in the list; without
    // the stand-in (no IPAPMincho here) a face is as unknown as any other.
    QTest::newRow("Windows face, stand-in installed") << "ＭＳ 明朝" << "ＭＳ 明朝" << "SE_T_SIZE";
    QTest::newRow("Latin Windows face") << "MS Gothic" << "MS Gothic" << "SE_T_X";
    QTest::newRow("Windows UI face") << "Segoe UI" << "Segoe UI" << "LE_Text";
    QTest::newRow("Windows face, no stand-in") << "ＭＳ Ｐ明朝" << "" << "SE_T_Y";
}

void TestFormMainItems::fontNameOnLoad()
{
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    QFETCH(QString, editedControl);

    QVERIFY(WriteFileBytes(lstPath(), entryFileBytes({ { "10", "20", "12", "Item", stored } })));
    startForm();

    auto *fonts = control<TComboBox>("ComboBoxFont");
    QCOMPARE(fonts->Text(), shown);
    QCOMPARE(fonts->currentIndex() == -1, shown.isEmpty());
    // Loading alone keeps the stored name, even where the list shows another spelling or nothing.
    QCOMPARE(entries(), Entries({ { "10", "20", "12", "Item", stored } }));

    edit(qPrintable(editedControl));

    // The edit replaces the stored name with the shown one: "ipagothic" becomes "IPAGothic", and
    // "NoSuchFont" is lost and becomes empty.
    QCOMPARE(entries().at(0)[TextEntry::FontName], shown);
}

// A list file written on Windows keeps its face names through edits of the
// other fields, down to the last byte.
void TestFormMainItems::windowsFaceKeptByteForByte()
{
    QVERIFY(WriteFileBytes(lstPath(), entryFileBytes({ { "38", "88", "18", "$ggge年m月d日", "ＭＳ 明朝" },
                                                   { "72", "140", "28", "営業部", "ＭＳ ゴシック" } })));
    startForm();
    QCOMPARE(control<TComboBox>("ComboBoxFont")->Text(), QStringLiteral("ＭＳ 明朝"));
    // The first item is selected at start, so these two edits change 18 to 20 and 38 to 40 in it.
    // The Y edit after the next selection belongs to the second item.
    typeNumber("SE_T_SIZE", 20);
    typeNumber("SE_T_X", 40);
    choose("ComboBox1", 1);
    QCOMPARE(control<TComboBox>("ComboBoxFont")->Text(), QStringLiteral("ＭＳ ゴシック"));
    typeNumber("SE_T_Y", 150);
    QVERIFY(m_form->close());

    QCOMPARE(ReadFileBytes(lstPath()), entryFileBytes({ { "40", "88", "20", "$ggge年m月d日", "ＭＳ 明朝" },
                                                    { "72", "150", "28", "営業部", "ＭＳ ゴシック" } }));
}

void TestFormMainItems::fontList_data()
{
    QTest::addColumn<QStringList>("installed");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("nothing installed") << QStringList() << QStringList{ "Default" };
    QTest::newRow("sorted, each once") << QStringList{ "Noto Sans", "C059", "noto sans", "C059" }
                                       << QStringList{ "C059", "Default", "Noto Sans", "noto sans" };
    QTest::newRow("Windows faces with their stand-ins")
        << QStringList{ "IPAMincho", "DejaVu Sans" }
        << QStringList{ "Default", "DejaVu Sans", "IPAMincho", "MS Mincho", "Segoe UI", "ＭＳ 明朝" };
    QTest::newRow("an installed Windows face once")
        << QStringList{ "ＭＳ ゴシック", "IPAGothic" }
        << QStringList{ "Default", "IPAGothic", "MS Gothic", "ＭＳ ゴシック" };
}

void TestFormMainItems::fontList()
{
    QFETCH(QStringList, installed);
    QFETCH(QStringList, expected);

    // The families are passed in and the sort locale is fixed, so the expected order does not
    // depend on the machine's fonts or language.
    QCOMPARE(FontListItems(installed, QLocale::c()), expected);
}

void TestFormMainItems::installedFamiliesAreFontconfigNames()
{
#ifdef Q_OS_WIN
    // Windows has no fontconfig: the list is GDI's, each family once and
    // none of its "@" twins for vertical text.
    const QStringList gdiFamilies = InstalledFontFamilies();
    // An empty list would pass both checks below, so it is ruled out first.
    QVERIFY(!gdiFamilies.isEmpty());
    QCOMPARE(QSet<QString>(gdiFamilies.begin(), gdiFamilies.end()).size(), gdiFamilies.size());
    for (const QString &family : gdiFamilies)
        QVERIFY2(!family.startsWith(u'@'), qPrintable(family));
    return;
#endif
    // The pattern ":" matches every font, and "family" limits the output to the family names.
    QProcess fcList;
    fcList.start(QStringLiteral("fc-list"), { QStringLiteral(":"), QStringLiteral("family") });
    if (!fcList.waitForFinished(30000) || fcList.exitCode() != 0)
        SORAMINE_SKIP_WITHOUT_TOOL("fc-list did not run");
    QSet<QString> expected;
    // The split takes only commas without a backslash before them, and the escapes are removed
    // afterwards. A line A\,B,C thus gives the two names "A,B" and "C"; removing the escapes first
    // would give three.
    for (const QString &line : QString::fromUtf8(fcList.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)) {
        // fc-list separates a font's names by commas and escapes the
        // characters it uses itself with a backslash.
        for (QString name : line.split(QRegularExpression(QStringLiteral("(?<!\\\\),"))))
            expected.insert(name.replace(QRegularExpression(QStringLiteral("\\\\(.)")), QStringLiteral("\\1")));
    }
    const QStringList families = InstalledFontFamilies();
    // Compared as sets because the two sources need not agree on order. A set hides duplicates, so
    // the size check that follows is needed too.
    QCOMPARE(QSet<QString>(families.begin(), families.end()), expected);
    QCOMPARE(families.size(), expected.size()); // each once
}

// Blanks are accepted before a number but not after it, and $, 0x and x mark hexadecimal: $1F is 1
// * 16 + 15 = 31. What cannot be read becomes 0, and so does a value beyond 32 bits, which is not
// clamped to the nearest limit.
void TestFormMainItems::firstEditWritesCanonicalNumbers_data()
{
    QTest::addColumn<QStringList>("loaded"); // X, Y, Size
    QTest::addColumn<QStringList>("stored");

    QTest::newRow("letters") << QStringList{ "abc", "abc", "abc" } << QStringList{ "0", "0", "0" };
    QTest::newRow("blank and signs") << QStringList{ " 12", "+7", " -3" } << QStringList{ "12", "7", "-3" };
    QTest::newRow("hexadecimal") << QStringList{ "$1F", "0x10", "x1f" } << QStringList{ "31", "16", "31" };
    QTest::newRow("trailing blank, empty") << QStringList{ "12 ", "5 ", "" } << QStringList{ "0", "0", "0" };
    QTest::newRow("32-bit range") << QStringList{ "99999999999", "-2147483648", "2147483647" }
                                  << QStringList{ "0", "-2147483648", "2147483647" };
}

void TestFormMainItems::firstEditWritesCanonicalNumbers()
{
    QFETCH(QStringList, loaded);
    QFETCH(QStringList, stored);

    QVERIFY(WriteFileBytes(lstPath(), entryFileBytes({ loaded + QStringList{ "Item", "IPAGothic" } })));
    startForm();
    // The strings are held exactly as loaded until something is edited.
    QCOMPARE(entries(), Entries({ loaded + QStringList{ "Item", "IPAGothic" } }));
    scribble();

    // Only the text is edited here, yet the three numbers are expected in canonical form
    // afterwards, because the write-back covers the whole item.
    appendText(QStringLiteral("!"));

    QCOMPARE(entries(), Entries({ stored + QStringList{ "Item!", "IPAGothic" } }));
    QVERIFY(redrawnSinceScribble());
}

void TestFormMainItems::selectionDoesNotRewriteEntry_data()
{
    QTest::addColumn<QList<int>>("choices");
    QTest::addColumn<QStringList>("shown");

    const QStringList first{ "12", "7", "20", "Alpha", "IPAGothic" };
    const QStringList second{ "3", "16", "9", "Beta", "" };
    QTest::newRow("first, selected at start") << QList<int>{} << first;
    QTest::newRow("second, chosen") << QList<int>{ 1 } << second;
    QTest::newRow("second, then back to the first") << QList<int>{ 1, 0 } << first;
}

// Filling the controls for a newly selected item changes their values, and that must not be taken
// for an edit. Otherwise merely looking at an item would alter it and what is saved.
void TestFormMainItems::selectionDoesNotRewriteEntry()
{
    QFETCH(QList<int>, choices);
    QFETCH(QStringList, shown);

    // Numbers a rewrite would make canonical, and a font a rewrite would drop.
    const Entries loaded{ { " 12", "+7", "$14", "Alpha", "ipagothic" }, { "0x3", " 16", "+9", "Beta", "NoSuchFont" } };
    QVERIFY(WriteFileBytes(lstPath(), entryFileBytes(loaded)));
    startForm();

    // Going to the second item and back also shows that leaving an item does not write it. The
    // controls show "$14" as 20 and "NoSuchFont" as empty, while the entries keep their strings.
    for (int index : choices)
        choose("ComboBox1", index);

    QCOMPARE(entries(), loaded);
    QCOMPARE(shownValues(), shown);
}

// Tabs separate the fields of the list file and a line feed ends an entry, so neither may stay
// inside a text. The replacement goes character by character: CR LF gives two spaces, not one.
void TestFormMainItems::pastedBreaksBecomeSpaces_data()
{
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("stored");

    QTest::newRow("TAB") << "A\tB" << "A B";
    QTest::newRow("LF") << "A\nB" << "A B";
    QTest::newRow("CR") << "A\rB" << "A B";
    QTest::newRow("CR LF") << "A\r\nB" << "A  B";
    QTest::newRow("at both ends") << "\tA\tB\r\n" << " A B  ";
}

void TestFormMainItems::pastedBreaksBecomeSpaces()
{
    QFETCH(QString, pasted);
    QFETCH(QString, stored);

    startForm();
    click("ButtonAdd");
    auto *edit = control<QLineEdit>("LE_Text");
    QGuiApplication::clipboard()->setText(pasted);
#ifdef Q_OS_WIN
    // Wine's clipboard can still be held open just after the row before
    // put text on it (CLIPBRD_E_CANT_OPEN): put this row's text again.
    for (int attempt = 0; attempt < 40 && QGuiApplication::clipboard()->text() != pasted; ++attempt) {
        QTest::qWait(50);
        QGuiApplication::clipboard()->setText(pasted);
    }
    if (QGuiApplication::clipboard()->text() != pasted)
        QSKIP("Wine's OLE clipboard stayed held by another process, so the text never reached it");
#endif
    // Makes sure that the paste below uses this row's text and not one left from an earlier row.
    QCOMPARE(QGuiApplication::clipboard()->text(), pasted);
    // Selecting the whole text first makes the paste replace the default 文字列1 instead of adding to
    // it.
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);

    QCOMPARE(entries(), Entries({ { "0", "0", "0", stored, "" } }));

    // The saved item is one line and reads back as it is held.
    QVERIFY(m_form->close());
    QCOMPARE(ReadFileBytes(lstPath()), entryFileBytes({ { "0", "0", "0", stored, "" } }));
}

void TestFormMainItems::longTextSurvivesAnEdit()
{
    // Longer than a line edit holds by default: an edit of another control
    // writes the text box back into the item and must not cut it.
    const QString text = QString(40000, u'長');
    QVERIFY(WriteFileBytes(lstPath(), entryFileBytes({ { "1", "2", "3", text, "" } })));
    startForm();

    stepUp("SE_T_X");

    QCOMPARE(entries(), Entries({ { "2", "2", "3", text, "" } }));
}

// Which of its two events a list fires is settled when the window wires it:
// a further observer of the other signal must not silence the handler.
void TestFormMainItems::furtherObserversChangeNoEvent()
{
    startForm();
    click("ButtonAdd");
    click("ButtonAdd");
    int observed = 0;
    // Each observer is attached to the signal that its list is expected not to fire: OnSelect for
    // the fonts and OnChange for the items.
    connect(control<TComboBox>("ComboBoxFont"), &TComboBox::OnSelect, this, [&] { ++observed; });
    connect(control<TComboBox>("ComboBox1"), &TComboBox::OnChange, this, [&] { ++observed; });

    // The second added item is the selected one, so the font must arrive in entry 1. Choosing
    // index 0 afterwards must bring the first item's text into the text box, which shows that both
    // handlers still run.
    choose("ComboBoxFont", control<TComboBox>("ComboBoxFont")->IndexOf(QStringLiteral("IPAMincho")));
    QCOMPARE(entries().at(1)[TextEntry::FontName], QStringLiteral("IPAMincho"));
    choose("ComboBox1", 0);
    QCOMPARE(control<QLineEdit>("LE_Text")->text(), QStringLiteral("文字列1"));

    // Neither observed signal may have fired, although both lists were used.
    QCOMPARE(observed, 0);
}

// Supplies main() with the application object that the widgets need. The .moc include after it is
// required because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestFormMainItems)
#include "tst_formmain_items.moc"
