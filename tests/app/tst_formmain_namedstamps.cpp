// The named stamps (印影): the submenu, saving, loading and deleting a stamp by its
// name, and the データ印 made by keyboard.

#include "formmaintest.h"
#include "locale/dateformat.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QInputMethodEvent>
#include <QMenu>
#include <QMessageBox>
#include <QDialog>
#include <QTest>

using namespace TestUtil;

namespace {

// Japanese text arrives as an input method commits it.
void commitText(QWidget *widget, const QString &text)
{
    QInputMethodEvent event;
    event.setCommitString(text);
    QCoreApplication::sendEvent(widget, &event);
}

// Types into the dialog's field as a user does and presses Enter (OK).
std::function<int(QDialog &)> TypeAndEnter(const char *field, const QString &text)
{
    return [field, text](QDialog &dialog) {
        dialog.show();
        if (!QTest::qWaitForWindowExposed(&dialog))
            return -1;
        auto *edit = dialog.findChild<QLineEdit *>(QString::fromLatin1(field));
        if (!edit)
            return -1;
        edit->setFocus();
        edit->selectAll();
        commitText(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
        return dialog.isVisible() ? -1 : dialog.result();
    };
}

std::function<int(QDialog &)> Answer(int answer)
{
    return [answer](QDialog &) { return answer; };
}

} // namespace

class TestFormMainNamedStamps final : public TFormMainTest
{
    Q_OBJECT

private slots:
    void stampsMenuIsMadeOnFirstOpening();
    void savedStampLoadsIntoTheWindow();
    void unlistedInkCanBeChosenAgain();
    void menuMarksTheStampShown();
    void savingAsksAgainForABadOrTakenName_data();
    void savingAsksAgainForABadOrTakenName();
    void deletingAsksFirst_data();
    void deletingAsksFirst();
    void dataStampIsMadeByKeyboard();
};

void TestFormMainNamedStamps::stampsMenuIsMadeOnFirstOpening()
{
    startForm();
    // A start reads no stamps' folder and adds nothing to the menu.
    QVERIFY(!m_form->findChild<QMenu *>(QStringLiteral("StampsMenu")));
    auto *menu = control<QMenu>("StampMenu");
    emit menu->aboutToShow();
    auto *stamps = control<QMenu>("StampsMenu");
    QCOMPARE(menu->actions().constLast(), stamps->menuAction());
    QCOMPARE(stamps->title(), QStringLiteral("印影(&I)"));
    QVERIFY(!stamps->accessibleName().isEmpty());
    emit menu->aboutToShow(); // made once
    QCOMPARE(m_form->findChildren<QMenu *>(QStringLiteral("StampsMenu")).size(), 1);

    SaveNamedStamp(stampsFolder(), SampleStamp(QStringLiteral("R&D"), 15));
    emit stamps->aboutToShow();
    QStringList items;
    for (const QAction *action : stamps->actions())
        items << (action->isSeparator() ? QStringLiteral("-") : action->text() + (action->isEnabled() ? QString() : QStringLiteral(" (off)")));
    QCOMPARE(items, QStringList({QStringLiteral("R&&D"), QStringLiteral("-"), QStringLiteral("名前を付けて保存(&A)…"),
                                 QStringLiteral("削除(&D)…"), QStringLiteral("-"), QStringLiteral("データ印を作る(&M)…")}));
    DeleteNamedStamp(stampsFolder(), QStringLiteral("R&D"));
    emit stamps->aboutToShow();
    QCOMPARE(stamps->actions().constFirst()->isEnabled(), false);
    QCOMPARE(stampsMenuItem(QStringLiteral("削除(&D)…"))->isEnabled(), false);
}

// Saved from the window, changed, loaded back: the window is as it was and
// keeps it at close as the user's own edits.
void TestFormMainNamedStamps::savedStampLoadsIntoTheWindow()
{
    startForm();
    click("ButtonAdd");
    replaceText(QStringLiteral("検印"));
    typeNumber("SE_T_SIZE", 26);
    click("ButtonAdd");
    replaceText(QStringLiteral("$yyyy.mm.dd"));
    typeNumber("SE_T_Y", 150);
    typeNumber("SE_1_Y", 70);
    choose("ColorBox1", 12); // clBlue
    const Entries savedEntries = entries();
    const QImage savedPicture = picture().copy();

    m_dialogAnswers << TypeAndEnter("StampName", QStringLiteral("受付印"));
    stampsMenuItem(QStringLiteral("名前を付けて保存(&A)…"))->trigger();
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u'\n')));
    QCOMPARE(m_dialogsAsked, QStringList{QStringLiteral("SaveStampDialog")});
    QCOMPARE(ListNamedStamps(stampsFolder()), QStringList{QStringLiteral("受付印")});
    const TNamedStamp saved = LoadNamedStamp(stampsFolder(), QStringLiteral("受付印"));
    QCOMPARE(saved.Colour, QColor(Qt::blue));
    QCOMPARE(saved.Rules[0].Y, 70);
    QCOMPARE(saved.SizeMm, 15.0);

    // Something else in the window, then the stamp by its name.
    click("ButtonAdd");
    replaceText(QStringLiteral("XYZ"));
    typeNumber("SE_1_Y", 90);
    choose("ColorBox1", 0);
    QVERIFY(picture() != savedPicture);
    stampsMenuItem(QStringLiteral("受付印"))->trigger();
    QVERIFY(m_errors.isEmpty());
    QCOMPARE(entries(), savedEntries);
    QCOMPARE(labels(), QStringList({QStringLiteral("検印"), QStringLiteral("$yyyy.mm.dd")}));
    QCOMPARE(m_form->ComboBox1->ItemIndex(), 0);
    QCOMPARE(shownValues().at(3), QStringLiteral("検印"));
    QCOMPARE(m_form->SE_1_Y->Value(), 70);
    QCOMPARE(m_form->ColorBox1->Selected(), clBlue);
    QCOMPARE(picture(), savedPicture);
    // The selected item is edited as after a start.
    replaceText(QStringLiteral("検収"));
    QCOMPARE(entries().at(0).at(3), QStringLiteral("検収"));

    // A stamp of another colour and size, loaded by name: its own colour,
    // an unlisted one, and its size for the export choice.
    SaveNamedStamp(stampsFolder(), SampleStamp(QStringLiteral("紺の印"), 18));
    stampsMenuItem(QStringLiteral("紺の印"))->trigger();
    QVERIFY(m_errors.isEmpty());
    QCOMPARE(ColorToRGB(m_form->ColorBox1->Selected(), m_form->palette()), QColor(0x22, 0x3A, 0x70));
    QCOMPARE(picture().pixel(128, 5), qRgb(0x22, 0x3A, 0x70));
    QCOMPARE(m_form->SoramineSettings().Export.Options.SizeMm, 18.0);
    QCOMPARE(m_form->SE_2_WIDTH->Value(), 4);

    // At close the window's files keep what was loaded.
    m_form->FormClose();
    QVERIFY(m_errors.isEmpty());
    startForm();
    QCOMPARE(labels(), QStringList({QStringLiteral("検印"), QStringLiteral("$yyyy.mm.dd")}));
    QCOMPARE(m_form->SE_1_Y->Value(), 70);
    QCOMPARE(m_form->SE_2_WIDTH->Value(), 4);
    QCOMPARE(m_form->SoramineSettings().Export.Options.SizeMm, 18.0);
}

// A stamp in 朱色, which none of the colour list's entries is: the list
// shows it by its ink name after the fifty, and after black was tried the
// user can choose it again.
void TestFormMainNamedStamps::unlistedInkCanBeChosenAgain()
{
    startForm();
    TNamedStamp stamp = SampleStamp(QStringLiteral("朱の印"), 15);
    stamp.Colour = QColor(0xE0, 0x3C, 0x31);
    SaveNamedStamp(stampsFolder(), stamp);
    stampsMenuItem(QStringLiteral("朱の印"))->trigger();
    QVERIFY(m_errors.isEmpty());
    auto *colours = control<TColorBox>("ColorBox1");
    QCOMPARE(colours->currentIndex(), TColorBox::kListedCount);
    QCOMPARE(colours->currentText(), QStringLiteral("朱色"));

    choose("ColorBox1", 0);
    QCOMPARE(picture().pixel(128, 5), qRgb(0, 0, 0));
    choose("ColorBox1", TColorBox::kListedCount);
    QCOMPARE(ColorToRGB(colours->Selected(), m_form->palette()), QColor(0xE0, 0x3C, 0x31));
    QCOMPARE(picture().pixel(128, 5), qRgb(0xE0, 0x3C, 0x31));
    QCOMPARE(m_form->CurrentStamp().Colour, stamp.Colour);

    // A colour with no ink name is shown as its hexadecimal value.
    stamp.Name = QStringLiteral("灰の印");
    stamp.Colour = QColor(0x12, 0x34, 0x56);
    SaveNamedStamp(stampsFolder(), stamp);
    stampsMenuItem(QStringLiteral("灰の印"))->trigger();
    QCOMPARE(colours->count(), TColorBox::kListedCount + 1);
    QCOMPARE(colours->currentText(), QStringLiteral("#123456"));
}

// The check mark says which saved stamp the window shows: the one last saved
// or loaded, until an edit makes the window's stamp another.
void TestFormMainNamedStamps::menuMarksTheStampShown()
{
    startForm();
    SaveNamedStamp(stampsFolder(), SampleStamp(QStringLiteral("印1"), 15));
    const auto marked = [this] {
        QStringList names;
        for (const QString &name : {QStringLiteral("印1"), QStringLiteral("印2")}) {
            if (const QAction *item = stampsMenuItem(name); item && item->isChecked())
                names << name;
        }
        return names;
    };
    QCOMPARE(marked(), QStringList());

    click("ButtonAdd");
    replaceText(QStringLiteral("受付"));
    m_dialogAnswers << TypeAndEnter("StampName", QStringLiteral("印2"));
    stampsMenuItem(QStringLiteral("名前を付けて保存(&A)…"))->trigger();
    QVERIFY(m_errors.isEmpty());
    QCOMPARE(marked(), QStringList{QStringLiteral("印2")});
    QVERIFY(stampsMenuItem(QStringLiteral("印1"))->isCheckable());

    stampsMenuItem(QStringLiteral("印1"))->trigger();
    QCOMPARE(marked(), QStringList{QStringLiteral("印1")});
    // Edited, the window shows neither; put back by hand, it is 印1 again.
    typeNumber("SE_1_Y", 71);
    QCOMPARE(marked(), QStringList());
    typeNumber("SE_1_Y", 70);
    QCOMPARE(marked(), QStringList{QStringLiteral("印1")});
    choose("ColorBox1", 0);
    QCOMPARE(marked(), QStringList());

    // A stamp made from the template is none of the saved ones.
    stampsMenuItem(QStringLiteral("印1"))->trigger();
    m_dialogAnswers << [](QDialog &dialog) {
        dialog.accept(); // OK on the texts offered
        return dialog.result();
    };
    stampsMenuItem(QStringLiteral("データ印を作る(&M)…"))->trigger();
    QCOMPARE(labels().size(), 3);
    QCOMPARE(marked(), QStringList());
}

void TestFormMainNamedStamps::savingAsksAgainForABadOrTakenName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("replace"); // the answer to replacing a stamp of that name
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("saved");
    const QStringList again{QStringLiteral("SaveStampDialog"), QStringLiteral("SaveStampDialog")};
    QTest::newRow("a slash") << QStringLiteral("a/b") << false << again << StampNameProblem(QStringLiteral("a/b")) << false;
    QTest::newRow("blank") << QStringLiteral(" ") << false << again << StampNameProblem(QStringLiteral(" ")) << false;
    QTest::newRow("taken, keep it") << QStringLiteral("既存") << false
                                    << QStringList{QStringLiteral("SaveStampDialog"), QStringLiteral("StampConfirm"),
                                                   QStringLiteral("SaveStampDialog")}
                                    << QString() << false;
    QTest::newRow("taken, replace it") << QStringLiteral("既存") << true
                                       << QStringList{QStringLiteral("SaveStampDialog"), QStringLiteral("StampConfirm")}
                                       << QString() << true;
    // が typed as か and a combining mark names the stamp saved as が.
    QTest::newRow("taken in another form, keep it") << QStringLiteral("か\u3099") << false
                                                    << QStringList{QStringLiteral("SaveStampDialog"), QStringLiteral("StampConfirm"),
                                                                   QStringLiteral("SaveStampDialog")}
                                                    << QString() << false;
}

void TestFormMainNamedStamps::savingAsksAgainForABadOrTakenName()
{
    QFETCH(QString, name);
    QFETCH(bool, replace);
    QFETCH(QStringList, asked);
    QFETCH(QString, error);
    QFETCH(bool, saved);
    startForm();
    click("ButtonAdd");
    replaceText(QStringLiteral("新しい"));
    const QString taken = name == QStringLiteral("か\u3099") ? QStringLiteral("が") : QStringLiteral("既存");
    const TNamedStamp existing = SampleStamp(taken, 15);
    SaveNamedStamp(stampsFolder(), existing);
    m_dialogAnswers << TypeAndEnter("StampName", name);
    if (asked.contains(QStringLiteral("StampConfirm")))
        m_dialogAnswers << Answer(replace ? QMessageBox::Yes : QMessageBox::No);
    // The second asking is cancelled by the answers running out.
    stampsMenuItem(QStringLiteral("名前を付けて保存(&A)…"))->trigger();
    QCOMPARE(m_dialogsAsked, asked);
    QCOMPARE(m_errors, error.isEmpty() ? QStringList() : QStringList{error + u'.'});
    QCOMPARE(ListNamedStamps(stampsFolder()), QStringList{taken});
    const TNamedStamp now = LoadNamedStamp(stampsFolder(), taken);
    QCOMPARE(now.Entries.at(0)[TextEntry::Text], saved ? QStringLiteral("新しい") : QStringLiteral("検印"));
}

void TestFormMainNamedStamps::deletingAsksFirst_data()
{
    QTest::addColumn<int>("confirm");
    QTest::addColumn<QStringList>("left");
    QTest::newRow("yes") << int(QMessageBox::Yes) << QStringList{QStringLiteral("印1")};
    QTest::newRow("no") << int(QMessageBox::No) << QStringList{QStringLiteral("印1"), QStringLiteral("印2")};
}

void TestFormMainNamedStamps::deletingAsksFirst()
{
    QFETCH(int, confirm);
    QFETCH(QStringList, left);
    startForm();
    SaveNamedStamp(stampsFolder(), SampleStamp(QStringLiteral("印1"), 15));
    SaveNamedStamp(stampsFolder(), SampleStamp(QStringLiteral("印2"), 15));
    // The second by the arrow key, then Enter.
    m_dialogAnswers << [](QDialog &dialog) {
        dialog.show();
        if (!QTest::qWaitForWindowExposed(&dialog))
            return -1;
        auto *choice = dialog.findChild<QComboBox *>(QStringLiteral("StampChoice"));
        if (!choice || !choice->hasFocus() || choice->accessibleName().isEmpty())
            return -1;
        QTest::keyClick(choice, Qt::Key_Down);
        QTest::keyClick(choice, Qt::Key_Return);
        return dialog.isVisible() ? -1 : dialog.result();
    };
    m_dialogAnswers << Answer(confirm);
    stampsMenuItem(QStringLiteral("削除(&D)…"))->trigger();
    QVERIFY(m_errors.isEmpty());
    QCOMPARE(m_dialogsAsked, QStringList({QStringLiteral("DeleteStampDialog"), QStringLiteral("StampConfirm")}));
    QCOMPARE(ListNamedStamps(stampsFolder()), left);
}

void TestFormMainNamedStamps::dataStampIsMadeByKeyboard()
{
    startForm();
    m_dialogAnswers << [](QDialog &dialog) {
        dialog.show();
        if (!QTest::qWaitForWindowExposed(&dialog))
            return -1;
        // The first field has the focus; Tab goes on to the next, Alt+F to the font.
        auto *top = dialog.findChild<QLineEdit *>(QStringLiteral("DataStampTop"));
        auto *bottom = dialog.findChild<QLineEdit *>(QStringLiteral("DataStampBottom"));
        auto *font = dialog.findChild<QComboBox *>(QStringLiteral("DataStampFont"));
        if (!top || !bottom || !font || !top->hasFocus() || top->text().isEmpty() || bottom->text().isEmpty())
            return -1;
        // At a first start, a face that writes Japanese.
        if (font->currentText() != QStringLiteral("IPAMincho"))
            return -2;
        commitText(top, QStringLiteral("検収"));
        QTest::keyClick(top, Qt::Key_Tab);
        if (!bottom->hasFocus())
            return -1;
        commitText(bottom, QStringLiteral("経理"));
        QTest::keyClick(&dialog, Qt::Key_F, Qt::AltModifier);
        if (!font->hasFocus())
            return -1;
        font->setCurrentIndex(font->findText(QStringLiteral("IPAMincho")));
        QTest::keyClick(font, Qt::Key_Return);
        return dialog.isVisible() ? -1 : dialog.result();
    };
    stampsMenuItem(QStringLiteral("データ印を作る(&M)…"))->trigger();
    QVERIFY(m_errors.isEmpty());
    QCOMPARE(m_dialogsAsked, QStringList{QStringLiteral("DataStampDialog")});
    QCOMPARE(labels(), QStringList({QStringLiteral("検収"), QStringLiteral("$ggge年m月d日"), QStringLiteral("経理")}));
    QCOMPARE(entries().at(0).at(4), QStringLiteral("IPAMincho"));
    QCOMPARE(ColorToRGB(m_form->ColorBox1->Selected(), m_form->palette()), QColor(0xE0, 0x3C, 0x31));
    // The date row in the window's own formatting, era and all.
    const QString date = FormatDateTime(u"ggge年m月d日", QDateTime(kNow.date(), QTime(0, 0)), DefaultFormatSettings());
    const QString description = control<TImage>("Image1")->accessibleDescription();
    QCOMPARE(description.split(u'\n'), QStringList({QStringLiteral("検収"), date, QStringLiteral("経理")}));
    // Cancelled, it changes nothing.
    stampsMenuItem(QStringLiteral("データ印を作る(&M)…"))->trigger();
    QCOMPARE(labels().size(), 3);
}

QTEST_MAIN(TestFormMainNamedStamps)
#include "tst_formmain_namedstamps.moc"
