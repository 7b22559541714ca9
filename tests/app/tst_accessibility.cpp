// What a screen reader finds in the window: every control a user can reach
// by keyboard has a name that says what it is, and the stamp image reads out
// what it shows.

#include "app/formmain.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <memory>

namespace {

// The window's clock stands still at this moment, so the year the picker reports and the
// 2023/10/05 in the stamp's description hold on whatever day the test runs.
const QDateTime kNow(QDate(2023, 10, 5), QTime(14, 30));

// Makes one line for the log and for failure messages. A widget without an accessible interface
// still gives a line, so a caller can print the result before it checks the interface.
QString Describe(const QWidget *widget)
{
    // The query takes a pointer to a non-const object; the cast serves that signature, and nothing
    // here changes the widget.
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(const_cast<QWidget *>(widget));
    if (!accessible)
        return QStringLiteral("%1: no accessible interface").arg(widget->objectName());
    // The last call fills %3 and %4 in one pass, so a percent sign and digit inside the name are
    // not taken for the place of the value.
    return QStringLiteral("%1: role %2, name \"%3\", value \"%4\"")
        .arg(widget->objectName())
        .arg(int(accessible->role()))
        .arg(accessible->text(QAccessible::Name), accessible->text(QAccessible::Value));
}

} // namespace

// Each test opens its own window with startForm, which leaves it in m_form, and then asks Qt's
// accessibility layer about the controls. init and cleanup run around each test and each data row,
// so no window or file passes from one to the next.
class TestAccessibility final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void everyFocusableControlIsNamed();
    void spinEditButtonsAreNamed();
    void datePickerReportsItsDate();
    void listsKeepTheirItemsAndActions_data();
    void listsKeepTheirItemsAndActions();
    void stampImageDescribesItsTexts();

private:
    // Opens the window with these text items: X, Y, Size, Text, FontName each.
    void startForm(const QList<QStringList> &entries = {});

    // Declared before m_form, because members are destroyed in reverse order: the window goes
    // first and its folder after it.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TFormMain> m_form;
};

void TestAccessibility::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestAccessibility::cleanup()
{
    // Same order as the members' own destruction: the window is gone before its folder is deleted.
    m_form.reset();
    m_dir.reset();
}

// Runs the create sequence on an empty folder and then puts the items straight into the window's
// public members, without a list file. Each entry must have no more values than TextEntry has
// fields, since the copy does not check the length.
void TestAccessibility::startForm(const QList<QStringList> &entries)
{
    TFormEnvironment env;
    env.ExeName = m_dir->filePath(QStringLiteral("soramine"));
    env.Now = [] { return kNow; };
    env.UserName = [] { return QStringLiteral("yamada"); };
    env.HostName = [] { return QStringLiteral("PC-0123"); };
    env.FormatSettings = [] { return DefaultFormatSettings(); };
    env.FontFamilies = [] { return QStringList{QStringLiteral("IPAGothic")}; };
    m_form = std::make_unique<TFormMain>(std::move(env));
    m_form->FormCreate();
    for (const QStringList &fields : entries) {
        TextEntry entry;
        std::copy(fields.begin(), fields.end(), entry.fields.begin());
        // The item and its label are added together: the list box and EntryList are matched by
        // position, so one without the other would shift what a selection means.
        m_form->EntryList->push_back(entry);
        m_form->ComboBox1->Add(entry[TextEntry::Text]);
    }
    // Without items nothing is selected and the drawing stays as FormCreate left it. With items
    // these steps bring the window to the state a start with a list file reaches: first item
    // selected, its values shown, SyncEnabled set so that edits are stored, stamp drawn.
    if (!entries.isEmpty()) {
        m_form->ComboBox1->SetItemIndex(0);
        m_form->ComboBox1Select();
        m_form->SyncEnabled = true;
        m_form->DrawStamp();
    }
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
}

void TestAccessibility::everyFocusableControlIsNamed()
{
    startForm({{"10", "20", "12", "社名", "IPAGothic"}});

    QStringList names;
    int reachable = 0;
    // Walks the whole window, with the tab pages that are not in front. A control on such a page
    // is not visible, yet isHidden() is false for it because only its page was hidden; testing
    // isVisible() instead would miss it and the count below would not come out.
    for (QWidget *widget : m_form->findChildren<QWidget *>()) {
        // The date picker's calendar is a window of its own, named by Qt.
        if (!(widget->focusPolicy() & Qt::TabFocus) || widget->focusProxy() || widget->window() != m_form.get()
            || widget->isHidden())
            continue;
        ++reachable;
        const QString described = Describe(widget);
        qInfo("%s", qUtf8Printable(described));
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
        QVERIFY2(accessible, qUtf8Printable(described));
        const QString name = accessible->text(QAccessible::Name);
        QVERIFY2(!name.trimmed().isEmpty(), qUtf8Printable(QStringLiteral("no name: ") + described));
        // A name that only repeats what the control holds says nothing of
        // what the control is.
        const QString value = accessible->text(QAccessible::Value);
        // A control without a value, such as a button, passes on its name alone.
        QVERIFY2(value.isEmpty() || name != value, qUtf8Printable(QStringLiteral("value as name: ") + described));
        // Names must differ across the whole window: two spin edits both called "X" would sound
        // alike, which is why the names carry their rule, as in ライン1 X位置.
        QVERIFY2(!names.contains(name), qUtf8Printable(QStringLiteral("name used twice: ") + described));
        names << name;
    }
    // Four buttons, the tabs, two lists, the text box, eleven spin edits,
    // the date picker and the colour box.
    QCOMPARE(reachable, 21);

    for (const char *expected : {"ライン1 X位置", "ライン2 太さ", "サイズ", "フォント", "文字列の一覧", "日付", "色"})
        QVERIFY2(names.contains(QString::fromUtf8(expected)), expected);
}

// SE_1_X stands for the spin edits here. The two names are looked up in a list, so the order in
// which Qt returns the buttons does not matter.
void TestAccessibility::spinEditButtonsAreNamed()
{
    startForm();
    const QList<QToolButton *> buttons = m_form->SE_1_X->findChildren<QToolButton *>();
    QCOMPARE(buttons.size(), 2);
    QStringList names;
    for (QToolButton *button : buttons) {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(button);
        QVERIFY(accessible);
        names << accessible->text(QAccessible::Name);
    }
    QVERIFY2(names.contains(QStringLiteral("増やす")) && names.contains(QStringLiteral("減らす")),
             qUtf8Printable(names.join(u", ")));
}

void TestAccessibility::datePickerReportsItsDate()
{
    startForm();
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(m_form->DateTimePicker1);
    QVERIFY(accessible);
    QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("日付"));
    const QString value = accessible->text(QAccessible::Value);
    QCOMPARE(value, m_form->DateTimePicker1->text());
    QVERIFY2(value.contains(QStringLiteral("2023")), qUtf8Printable(value));
    // Parsing the announced text with the picker's own format must give the clock's date back, so
    // the value is a whole date and not just something with the year in it.
    QCOMPARE(QDate::fromString(value, m_form->DateTimePicker1->displayFormat()), kNow.date());
    // A date has no number a reader could announce; its text is the value.
    QVERIFY(!accessible->valueInterface());
    QVERIFY(accessible->textInterface());
    QCOMPARE(accessible->textInterface()->text(0, accessible->textInterface()->characterCount()), value);
}

void TestAccessibility::listsKeepTheirItemsAndActions_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("name");

    QTest::newRow("items") << "ComboBox1" << "文字列の一覧";
    QTest::newRow("fonts") << "ComboBoxFont" << "フォント";
    QTest::newRow("colours") << "ColorBox1" << "色";
}

void TestAccessibility::listsKeepTheirItemsAndActions()
{
    QFETCH(QString, list);
    QFETCH(QString, name);

    // Two items, because the check for more than one entry below also applies to ComboBox1, which
    // holds just what is added here.
    startForm({{"10", "20", "12", "社名", "IPAGothic"}, {"10", "60", "12", "$yyyy/mm/dd", ""}});
    auto *combo = m_form->findChild<QComboBox *>(list);
    QVERIFY(combo);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(combo);
    QVERIFY(accessible);
    QCOMPARE(accessible->role(), QAccessible::ComboBox);
    QCOMPARE(accessible->text(QAccessible::Name), name);
    QCOMPARE(accessible->text(QAccessible::Value), combo->currentText());

    // The drop-down list is the one child, and its children are the items.
    QCOMPARE(accessible->childCount(), 1);
    QAccessibleInterface *view = accessible->child(0);
    QVERIFY(view);
    QCOMPARE(view->role(), QAccessible::List);
    QCOMPARE(view->parent(), accessible);
    QCOMPARE(accessible->indexOfChild(view), 0);
    QVERIFY(combo->count() > 1);
    QCOMPARE(view->childCount(), combo->count());
    QStringList items;
    for (int i = 0; i < view->childCount(); ++i)
        items << view->child(i)->text(QAccessible::Name);
    QStringList expected;
    for (int i = 0; i < combo->count(); ++i)
        expected << combo->itemText(i);
    // Compares texts and order, so a reader steps through the list as it is shown.
    QCOMPARE(items, expected);

    // Pressing it, or asking for its menu, opens and closes the list.
    QAccessibleActionInterface *actions = accessible->actionInterface();
    QVERIFY(actions);
    const QStringList names = actions->actionNames();
    QVERIFY2(names.contains(QAccessibleActionInterface::pressAction())
                 && names.contains(QAccessibleActionInterface::showMenuAction()),
             qUtf8Printable(names.join(u", ")));
    actions->doAction(QAccessibleActionInterface::pressAction());
    // The list may open or close only after events have run, so both checks wait for the state
    // instead of reading it at once.
    QTRY_VERIFY(combo->view()->isVisible());
    actions->doAction(QAccessibleActionInterface::showMenuAction());
    QTRY_VERIFY(!combo->view()->isVisible());
}

void TestAccessibility::stampImageDescribesItsTexts()
{
    startForm({{"10", "20", "12", "営業部", "IPAGothic"}, {"10", "60", "12", "$yyyy/mm/dd", ""}, {"10", "90", "12", "", ""}});
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(m_form->Image1);
    QVERIFY(accessible);
    QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("印影"));
    // The texts as drawn, dates formatted; an empty text shows nothing.
    QCOMPARE(accessible->text(QAccessible::Description), QStringLiteral("営業部\n2023/10/05"));

    // Every redraw brings the description up to date.
    m_form->DateTimePicker1->SetDateTime(QDateTime(QDate(2024, 1, 2), QTime(0, 0)));
    // Writing the date by code does not redraw, so the test draws by itself. The text change
    // further down needs no such call: item 0 is selected, and the edit stores the text and
    // redraws.
    m_form->DrawStamp();
    QCOMPARE(accessible->text(QAccessible::Description), QStringLiteral("営業部\n2024/01/02"));
    m_form->LE_Text->SetText(QStringLiteral("総務部"));
    QCOMPARE(accessible->text(QAccessible::Description), QStringLiteral("総務部\n2024/01/02"));
}

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
