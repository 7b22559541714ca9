/*
 * Exercises the program's own widgets: number edit, drop-down list, colour list, date picker,
 * labelled edit, image and status bar. Many tests follow one pattern: set a state, connect a spy
 * or a handler, act as the program through a setter or as the user through key, mouse and wheel
 * events, then compare the text, the value and the count of signals. Setters of the two lists and
 * the date picker stay silent, while those of the number edit and labelled edit report a changed
 * text. Signals are expected inside the call, so results are read right after it.
 */
#include "widgets/colorbox.h"
#include "drawing/colors.h"
#include "widgets/combobox.h"
#include "widgets/datetimepicker.h"
#include "widgets/image.h"
#include "widgets/labelededit.h"
#include "widgets/spinedit.h"
#include "widgets/statusbar.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QClipboard>
#include <QLabel>
#include <QSignalSpy>
#include <QWheelEvent>
#include <QTest>
#include <QToolButton>

#include <limits>

namespace {

constexpr int kIntMax = std::numeric_limits<int>::max();
constexpr int kIntMin = std::numeric_limits<int>::min();

// Looks through the child buttons for the arrow direction and gives null when none fits, which the
// caller checks before it clicks.
QToolButton *arrowButton(const TSpinEdit &edit, Qt::ArrowType arrow)
{
    for (QToolButton *button : edit.findChildren<QToolButton *>()) {
        if (button->arrowType() == arrow)
            return button;
    }
    return nullptr;
}

// QTest::keyClicks only takes Latin-1; other characters arrive as key events
// that carry just their text, as an input method would deliver them.
void typeText(QWidget *widget, const QString &text)
{
    // Works on UTF-16 units: a plain 1 goes out as an ordinary key click, a full-width digit such
    // as U+FF11 as a text-only event. A character beyond U+FFFF would arrive as two halves.
    for (const QChar c : text) {
        if (c.unicode() < 0x80)
            QTest::keyClick(widget, char(c.unicode()));
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

} // namespace

class TestControls final : public QObject
{
    Q_OBJECT

private slots:
    void spinEditStartsAtZero();
    void spinEditTyping_data();
    void spinEditTyping();
    void spinEditRefusesEnter();
    void spinEditPasteAcceptsAnyText();
    void spinEditWrites_data();
    void spinEditWrites();
    void spinEditSteps_data();
    void spinEditSteps();
    void spinEditWheel_data();
    void spinEditWheel();

    void comboIndexOf_data();
    void comboIndexOf();
    void comboProgrammaticChangesFireNothing();
    void comboUserSelection_data();
    void comboUserSelection();

    void colorBoxEntries_data();
    void colorBoxEntries();
    void colorBoxStartsOnBlack();
    void colorBoxWritesFireNothing();
    void colorBoxUserChange();
    void colorBoxKeepsAnUnlistedColour();
    void colorToRgb_data();
    void colorToRgb();
    void systemColorsFollowThePalette();

    void pickerWritesFireNothing();
    void pickerUserStepFiresOnceWithNewValue();
    void pickerUserTyping();
    void pickerKeys_data();
    void pickerKeys();
    void pickerCalendarPick();
    void pickerCalendarMadeWhenOpened();
    void pickerCalendarPageTurn_data();
    void pickerCalendarPageTurn();
    void pickerDisplayFormat_data();
    void pickerDisplayFormat();

    void labeledEditLabelAbove();
    void labeledEditWrites();

    void imageShowsPicture();
    void statusBarText();
};

// --- spin edit -------------------------------------------------------------

void TestControls::spinEditStartsAtZero()
{
    TSpinEdit edit;
    QCOMPARE(edit.text(), QStringLiteral("0"));
    QCOMPARE(edit.Value(), 0);
    // An input method would hand over text past the key filter.
    QVERIFY(!edit.testAttribute(Qt::WA_InputMethodEnabled));
}

void TestControls::spinEditTyping_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("expected");

    QTest::newRow("letters refused") << "a1b2" << "12";
    // The filter judges one character at a time, not the number as a whole, so signs and a decimal
    // separator pass although +-3 is no integer.
    QTest::newRow("signs accepted") << "+-3" << "+-3";
    QTest::newRow("decimal separator accepted") << "1.5" << "1.5";
    QTest::newRow("blank refused") << "1 2" << "12";
    QTest::newRow("hex prefix refused") << "$1F" << "1";
    QTest::newRow("full-width digit refused") << QStringLiteral("１2") << "2";
    QTest::newRow("kana refused") << QStringLiteral("あ7") << "7";
}

void TestControls::spinEditTyping()
{
    QFETCH(QString, keys);
    QFETCH(QString, expected);

    TSpinEdit edit;
    // A new edit holds 0, which would otherwise stay next to the typed text.
    edit.clear();
    typeText(&edit, keys);
    QCOMPARE(edit.text(), expected);

    // Editing keys still work.
    QTest::keyClick(&edit, Qt::Key_Backspace);
    // Backspace is no digit or sign, so a filter too strict would swallow it and the text would
    // keep its last character.
    QCOMPARE(edit.text(), expected.chopped(1));
}

void TestControls::spinEditRefusesEnter()
{
    TSpinEdit edit;
    edit.setText(QStringLiteral("5"));
    // The spies are made after setText, so what the preparation emits is not counted.
    QSignalSpy returns(&edit, &QLineEdit::returnPressed);
    QSignalSpy changes(&edit, &TSpinEdit::OnChange);

    QTest::keyClick(&edit, Qt::Key_Return);
    // The keypad's Enter is a key of its own and has to be refused as well.
    QTest::keyClick(&edit, Qt::Key_Enter, Qt::KeypadModifier);

    QCOMPARE(edit.text(), QStringLiteral("5"));
    QCOMPARE(returns.count(), 0);
    QCOMPARE(changes.count(), 0);
}

void TestControls::spinEditPasteAcceptsAnyText()
{
    TSpinEdit edit;
    edit.clear();
    QSignalSpy changes(&edit, &TSpinEdit::OnChange);
    QApplication::clipboard()->setText(QStringLiteral("12a"));

    QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);

    QCOMPARE(edit.text(), QStringLiteral("12a"));
    // The key filter does not stop pasted text. A text that is no number reads as 0, and the paste
    // counts as one change, not one per character.
    QCOMPARE(edit.Value(), 0);
    QCOMPARE(changes.count(), 1);
}

void TestControls::spinEditWrites_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("changes");

    QTest::newRow("same value") << "7" << 7 << "7" << 0;
    QTest::newRow("other value") << "7" << 8 << "8" << 1;
    QTest::newRow("negative") << "7" << -8 << "-8" << 1;
    // What counts is the text, not the number: +7 already has the value 7, but writing 7 replaces
    // it by the plain form and reports a change. In the next row the value is 0 before and after.
    QTest::newRow("same value, other text") << "+7" << 7 << "7" << 1;
    QTest::newRow("non-number to zero") << "12a" << 0 << "0" << 1;
    QTest::newRow("zero onto zero") << "0" << 0 << "0" << 0;
    QTest::newRow("max") << "0" << kIntMax << "2147483647" << 1;
    QTest::newRow("min") << "0" << kIntMin << "-2147483648" << 1;
}

void TestControls::spinEditWrites()
{
    QFETCH(QString, before);
    QFETCH(int, value);
    QFETCH(QString, after);
    QFETCH(int, changes);

    TSpinEdit edit;
    edit.setText(before);
    // The handler must run inside the write, before the next statement.
    int seen = 0;
    QString textSeen;
    // Connected after setText, so seen counts just the write under test. textSeen keeps what a
    // handler would read at that moment, and it must be the new text already.
    connect(&edit, &TSpinEdit::OnChange, &edit, [&] {
        ++seen;
        textSeen = edit.text();
    });

    edit.SetValue(value);

    QCOMPARE(seen, changes);
    QCOMPARE(edit.text(), after);
    if (changes > 0)
        QCOMPARE(textSeen, after);
}

void TestControls::spinEditSteps_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<bool>("up");
    QTest::addColumn<bool>("byButton");
    QTest::addColumn<QString>("after");

    QTest::newRow("key up") << "5" << true << false << "6";
    QTest::newRow("key down") << "5" << false << false << "4";
    QTest::newRow("button up") << "5" << true << true << "6";
    QTest::newRow("button down") << "5" << false << true << "4";
    QTest::newRow("down through zero") << "0" << false << false << "-1";
    // 12a has the value 0, so one step up gives 1 and the odd text is gone.
    QTest::newRow("up from non-number") << "12a" << true << false << "1";
    // At either end of int the step is dropped; adding one to 2147483647 would overflow. The text
    // stays, so no change is reported either.
    QTest::newRow("up at max stays") << "2147483647" << true << false << "2147483647";
    QTest::newRow("button up at max stays") << "2147483647" << true << true << "2147483647";
    QTest::newRow("down at min stays") << "-2147483648" << false << false << "-2147483648";
    QTest::newRow("button down at min stays") << "-2147483648" << false << true << "-2147483648";
    QTest::newRow("down from min plus one") << "-2147483647" << false << false << "-2147483648";
}

void TestControls::spinEditSteps()
{
    QFETCH(QString, before);
    QFETCH(bool, up);
    QFETCH(bool, byButton);
    QFETCH(QString, after);

    QWidget window;
    auto *edit = new TSpinEdit(&window);
    edit->setGeometry(0, 0, 121, 27);
    // The arrow buttons need a real size and a shown window before a mouse click can hit them.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    edit->setText(before);
    QSignalSpy changes(edit, &TSpinEdit::OnChange);

    if (byButton) {
        QToolButton *button = arrowButton(*edit, up ? Qt::UpArrow : Qt::DownArrow);
        QVERIFY(button);
        QVERIFY(button->isVisible());
        // With no focus of its own, the button leaves the keyboard with the text field when it is
        // clicked.
        QCOMPARE(button->focusPolicy(), Qt::NoFocus);
        QTest::mouseClick(button, Qt::LeftButton);
    } else {
        QTest::keyClick(edit, up ? Qt::Key_Up : Qt::Key_Down);
    }

    QCOMPARE(edit->text(), after);
    // A step that ends on the text it began with must be silent; the others report once.
    QCOMPARE(changes.count(), after == before ? 0 : 1);
}

void TestControls::spinEditWheel_data()
{
    QTest::addColumn<QList<int>>("deltas"); // angle deltas of successive wheel events
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("changes");

    QTest::newRow("one notch up") << QList<int>{120} << "6" << 1;
    QTest::newRow("one notch down") << QList<int>{-120} << "4" << 1;
    // Three steps are taken one after the other, to 6, 7 and 8, and each reports.
    QTest::newRow("three notches at once") << QList<int>{360} << "8" << 3;
    QTest::newRow("half a notch does nothing") << QList<int>{60} << "5" << 0;
    // The first 60 is kept and completes a notch with the second, so the rest of a delta must
    // outlive its event.
    QTest::newRow("two halves make a step") << QList<int>{60, 60} << "6" << 1;
    // The text goes 5, 6, 5, 4, which makes three changes though the end is one step from the
    // start.
    QTest::newRow("back and forth") << QList<int>{120, -120, -120} << "4" << 3;
}

void TestControls::spinEditWheel()
{
    QFETCH(QList<int>, deltas);
    QFETCH(QString, after);
    QFETCH(int, changes);

    QWidget window;
    auto *edit = new TSpinEdit(&window);
    edit->setGeometry(0, 0, 121, 27);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    edit->setText(QStringLiteral("5"));
    QSignalSpy spy(edit, &TSpinEdit::OnChange);

    const QPointF at(30, 13);
    for (const int delta : deltas) {
        QWheelEvent wheel(at, edit->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(edit, &wheel);
        // Accepted even when the delta makes no full step; otherwise the half notch would go on to
        // the parent and could scroll it.
        QVERIFY(wheel.isAccepted());
    }

    QCOMPARE(edit->text(), after);
    QCOMPARE(spy.count(), changes);
    // The wheel takes the focus along, as it does on a spin box.
    QVERIFY(edit->focusPolicy() & Qt::WheelFocus);
}

// --- drop-down list --------------------------------------------------------

void TestControls::comboIndexOf_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected");

    QTest::newRow("exact") << "Arial" << 0;
    QTest::newRow("lower case") << "arial" << 0;
    QTest::newRow("upper case") << "DEFAULT" << 3;
    // IPAGothic at 1 and IPAGOTHIC at 4 are equal without regard to case; the lower index has to
    // win.
    QTest::newRow("first of equals") << "ipagothic" << 1;
    QTest::newRow("japanese") << QStringLiteral("ＭＳ ゴシック") << 2;
    // Case is also ignored for full-width letters, which needs Unicode folding rather than an
    // ASCII one.
    QTest::newRow("full-width letters in other case") << QStringLiteral("ｍｓ ゴシック") << 2;
    QTest::newRow("prefix only") << "Aria" << -1;
    QTest::newRow("absent") << "NoSuchFont" << -1;
    QTest::newRow("empty") << "" << -1;
}

void TestControls::comboIndexOf()
{
    QFETCH(QString, text);
    QFETCH(int, expected);

    TComboBox combo;
    combo.Assign({QStringLiteral("Arial"), QStringLiteral("IPAGothic"), QStringLiteral("ＭＳ ゴシック"),
                  QStringLiteral("Default"), QStringLiteral("IPAGOTHIC")});
    QCOMPARE(combo.IndexOf(text), expected);
}

void TestControls::comboProgrammaticChangesFireNothing()
{
    TComboBox combo;
    QSignalSpy selects(&combo, &TComboBox::OnSelect);
    QSignalSpy changes(&combo, &TComboBox::OnChange);

    QCOMPARE(combo.Add(QStringLiteral("one")), 0);
    // A bare QComboBox would select the first item put into an empty list; here nothing is
    // selected until someone asks for it.
    QCOMPARE(combo.ItemIndex(), -1);
    QCOMPARE(combo.Text(), QString());
    combo.Add(QStringLiteral("two"));
    combo.Add(QStringLiteral("three"));
    QCOMPARE(combo.Count(), 3);

    combo.SetItemIndex(2);
    QCOMPARE(combo.Text(), QStringLiteral("three"));
    // Removing an item above the selected one moves the selection from 2 to 1, and it stays on the
    // same text.
    combo.Delete(0);
    QCOMPARE(combo.ItemIndex(), 1);
    QCOMPARE(combo.Text(), QStringLiteral("three"));
    // This removes the selected item itself. The selection is cleared and does not slide to a
    // neighbour, so text and index agree.
    combo.Delete(1);
    QCOMPARE(combo.ItemIndex(), -1);
    QCOMPARE(combo.Text(), QString());
    // There is one item left, so index 5 is out of range and the call does nothing.
    combo.Delete(5);
    QCOMPARE(combo.Count(), 1);

    combo.SetItemIndex(0);
    // Assign replaces the whole list, and the earlier selection does not carry over to the new
    // items.
    combo.Assign({QStringLiteral("a"), QStringLiteral("b")});
    QCOMPARE(combo.Count(), 2);
    QCOMPARE(combo.ItemIndex(), -1);
    combo.SetItemIndex(7);
    QCOMPARE(combo.ItemIndex(), -1);
    combo.SetItemIndex(1);
    combo.SetItemIndex(-1);
    QCOMPARE(combo.Text(), QString());

    QCOMPARE(selects.count(), 0);
    QCOMPARE(changes.count(), 0);
}

void TestControls::comboUserSelection_data()
{
    QTest::addColumn<bool>("reportsSelect");

    QTest::newRow("reports a select") << true;
    QTest::newRow("reports a change") << false;
}

// The list fires the one event it was told to; observers of both signals
// (the spies included) change nothing.
void TestControls::comboUserSelection()
{
    QFETCH(bool, reportsSelect);

    QWidget window;
    auto *combo = new TComboBox(&window);
    combo->Assign({QStringLiteral("one"), QStringLiteral("two")});
    combo->SetItemIndex(0);
    combo->SetReportsSelect(reportsSelect);
    QCOMPARE(combo->ReportsSelect(), reportsSelect);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QSignalSpy selects(combo, &TComboBox::OnSelect);
    QSignalSpy changes(combo, &TComboBox::OnChange);
    QString textSeen;
    // One handler on both signals, so the text is recorded whichever of them fires, and it must
    // already be the new item's.
    const auto seeText = [&] { textSeen = combo->Text(); };
    connect(combo, &TComboBox::OnSelect, combo, seeText);
    connect(combo, &TComboBox::OnChange, combo, seeText);

    QTest::keyClick(combo, Qt::Key_Down);

    QCOMPARE(combo->ItemIndex(), 1);
    QCOMPARE(textSeen, QStringLiteral("two"));
    QCOMPARE(selects.count(), reportsSelect ? 1 : 0);
    QCOMPARE(changes.count(), reportsSelect ? 0 : 1);
}

// --- colour list box -------------------------------------------------------

void TestControls::colorBoxEntries_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("name");
    QTest::addColumn<uint>("color");

    // Listed in box order, since the position in this table is the expected index. Plain colours
    // are written blue, green, red from the high byte down: 0x000080 is a dark red. The first 20
    // are such values; system colours begin at index 20.
    const struct
    {
        const char *name;
        TColor color;
    } expected[] = {
        {"clBlack", 0x000000}, {"clMaroon", 0x000080}, {"clGreen", 0x008000}, {"clOlive", 0x008080},
        {"clNavy", 0x800000}, {"clPurple", 0x800080}, {"clTeal", 0x808000}, {"clGray", 0x808080},
        {"clSilver", 0xC0C0C0}, {"clRed", 0x0000FF}, {"clLime", 0x00FF00}, {"clYellow", 0x00FFFF},
        {"clBlue", 0xFF0000}, {"clFuchsia", 0xFF00FF}, {"clAqua", 0xFFFF00}, {"clWhite", 0xFFFFFF},
        {"clMoneyGreen", 0xC0DCC0}, {"clSkyBlue", 0xF0CAA6}, {"clCream", 0xF0FBFF}, {"clMedGray", 0xA4A0A0},
        {"clActiveBorder", clActiveBorder}, {"clActiveCaption", clActiveCaption},
        {"clAppWorkSpace", clAppWorkSpace}, {"clBackground", clBackground}, {"clBtnFace", clBtnFace},
        {"clBtnHighlight", clBtnHighlight}, {"clBtnShadow", clBtnShadow}, {"clBtnText", clBtnText},
        {"clCaptionText", clCaptionText}, {"clGradientActiveCaption", clGradientActiveCaption},
        {"clGradientInactiveCaption", clGradientInactiveCaption}, {"clGrayText", clGrayText},
        {"clHighlight", clHighlight}, {"clHighlightText", clHighlightText}, {"clHotLight", clHotLight},
        {"clInactiveBorder", clInactiveBorder}, {"clInactiveCaption", clInactiveCaption},
        {"clInactiveCaptionText", clInactiveCaptionText}, {"clInfoBk", clInfoBk}, {"clInfoText", clInfoText},
        {"clMenu", clMenu}, {"clMenuBar", clMenuBar}, {"clMenuHighlight", clMenuHighlight},
        {"clMenuText", clMenuText}, {"clScrollBar", clScrollBar}, {"cl3DDkShadow", cl3DDkShadow},
        {"cl3DLight", cl3DLight}, {"clWindow", clWindow}, {"clWindowFrame", clWindowFrame},
        {"clWindowText", clWindowText},
    };
    // Catches a row dropped or added here, which would shift each index after it.
    static_assert(std::size(expected) == 50);
    int index = 0;
    for (const auto &entry : expected) {
        QTest::newRow(entry.name) << index << QString::fromLatin1(entry.name) << uint(entry.color);
        ++index;
    }
}

void TestControls::colorBoxEntries()
{
    QFETCH(int, index);
    QFETCH(QString, name);
    QFETCH(uint, color);

    TColorBox box;
    QCOMPARE(box.count(), 50);
    QCOMPARE(box.itemText(index), name);
    QCOMPARE(box.ColorNames(index), name);
    QCOMPARE(uint(box.Colors(index)), color);
    QVERIFY(!box.itemIcon(index).isNull());
    // System colours are told apart from every RGB value.
    QCOMPARE(IsSystemColor(color), index >= 20);
}

void TestControls::colorBoxStartsOnBlack()
{
    TColorBox box;
    QCOMPARE(box.Selected(), clBlack);
    QCOMPARE(box.currentIndex(), 0);
    QCOMPARE(box.currentText(), QStringLiteral("clBlack"));
}

void TestControls::colorBoxWritesFireNothing()
{
    TColorBox box;
    QSignalSpy changes(&box, &TColorBox::OnChange);

    box.SetSelected(clRed);
    QCOMPARE(box.Selected(), clRed);
    QCOMPARE(box.currentText(), QStringLiteral("clRed"));

    box.SetSelected(clBtnFace);
    QCOMPARE(box.Selected(), clBtnFace);
    QCOMPARE(box.currentText(), QStringLiteral("clBtnFace"));

    // A colour that is not listed is kept, and shown as the extra entry.
    box.SetSelected(0x123456);
    QCOMPARE(box.Selected(), TColor(0x123456));
    // kListedCount is one past the last listed entry, so it is the index of the extra one.
    QCOMPARE(box.currentIndex(), TColorBox::kListedCount);

    box.SetSelected(clBlack);
    QCOMPARE(box.currentIndex(), 0);
    QCOMPARE(changes.count(), 0);
}

namespace {

// Draws the entry's icon at the size the box uses and reads the centre, where an outline round the
// swatch would not be hit. Width and height are taken from the image, since a high-density screen
// may give more pixels than iconSize.
QColor swatchMiddle(const TColorBox &box, int index)
{
    const QImage swatch = box.itemIcon(index).pixmap(box.iconSize()).toImage();
    return swatch.pixelColor(swatch.width() / 2, swatch.height() / 2);
}

} // namespace

// A stamp's ink that is none of the fifty: one extra entry after them, with
// its swatch and name, that the user can go back to after trying another
// colour, until a second unlisted colour replaces it.
void TestControls::colorBoxKeepsAnUnlistedColour()
{
    QWidget window;
    auto *box = new TColorBox(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy changes(box, &TColorBox::OnChange);
    constexpr TColor shuiro = 0x313CE0; // #e03c31

    box->SetSelected(shuiro, QStringLiteral("朱色"));
    QCOMPARE(box->count(), TColorBox::kListedCount + 1);
    QCOMPARE(box->currentIndex(), TColorBox::kListedCount);
    QCOMPARE(box->currentText(), QStringLiteral("朱色"));
    QCOMPARE(box->Colors(TColorBox::kListedCount), shuiro);
    QCOMPARE(swatchMiddle(*box, TColorBox::kListedCount), QColor(0xE0, 0x3C, 0x31));
    // The fifty are as they were.
    QCOMPARE(box->ColorNames(0), QStringLiteral("clBlack"));
    QCOMPARE(box->ColorNames(TColorBox::kListedCount - 1), QStringLiteral("clWindowText"));

    // A listed colour selects its own entry; the extra one stays.
    box->SetSelected(clBlack);
    QCOMPARE(box->currentIndex(), 0);
    QCOMPARE(box->count(), TColorBox::kListedCount + 1);
    // End goes to the last entry, which is the extra one now. As a user action it reports a
    // change, unlike the writes before it.
    QTest::keyClick(box, Qt::Key_End);
    QCOMPARE(changes.count(), 1);
    QCOMPARE(box->Selected(), shuiro);
    QCOMPARE(box->currentText(), QStringLiteral("朱色"));

    // Another unlisted colour takes the extra entry's place, shown as
    // #rrggbb when it has no name; a listed one never becomes the extra.
    box->SetSelected(0x563412);
    QCOMPARE(box->count(), TColorBox::kListedCount + 1);
    // Bytes 56, 34, 12 from the top are blue, green and red, so the name reads in the opposite
    // order, #123456.
    QCOMPARE(box->currentText(), QStringLiteral("#123456"));
    QCOMPARE(swatchMiddle(*box, TColorBox::kListedCount), QColor(0x12, 0x34, 0x56));
    // A name given with a listed colour is ignored, and the extra entry keeps the last unlisted
    // one.
    box->SetSelected(clRed, QStringLiteral("赤"));
    QCOMPARE(box->currentText(), QStringLiteral("clRed"));
    QCOMPARE(box->ColorNames(TColorBox::kListedCount), QStringLiteral("#123456"));
    QCOMPARE(changes.count(), 1);
}

void TestControls::colorBoxUserChange()
{
    QWidget window;
    auto *box = new TColorBox(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Starts on a colour the test does not lead to, so clMaroon can only come from the handler.
    TColor seen = clWhite;
    int changes = 0;
    connect(box, &TColorBox::OnChange, box, [&] {
        ++changes;
        seen = box->Selected();
    });

    QTest::keyClick(box, Qt::Key_Down);

    QCOMPARE(changes, 1);
    QCOMPARE(seen, clMaroon);
    QCOMPARE(box->Selected(), clMaroon);
}

void TestControls::colorToRgb_data()
{
    QTest::addColumn<uint>("color");
    QTest::addColumn<QColor>("expected");

    QTest::newRow("black") << uint(clBlack) << QColor(0, 0, 0);
    QTest::newRow("red is the low byte") << uint(clRed) << QColor(255, 0, 0);
    QTest::newRow("navy is the high byte") << uint(clNavy) << QColor(0, 0, 128);
    QTest::newRow("sky blue") << uint(clSkyBlue) << QColor(0xA6, 0xCA, 0xF0);
    QTest::newRow("cream") << uint(clCream) << QColor(0xFF, 0xFB, 0xF0);
    // The flag marks a system colour, but no known one has number 25; such a value gives black
    // instead of failing.
    QTest::newRow("unknown system colour") << uint(SystemColorFlag | 25) << QColor(0, 0, 0);
}

void TestControls::colorToRgb()
{
    QFETCH(uint, color);
    QFETCH(QColor, expected);
    QCOMPARE(ColorToRGB(color, QPalette()), expected);
}

void TestControls::systemColorsFollowThePalette()
{
    // A palette in which no role is black, so a system colour that fell
    // through to the unknown-colour black would show.
    QPalette distinct;
    int shade = 1;
    // Each pair of group and role gets its own red part, counted up from 1, so a colour taken from
    // the wrong role or group differs. Three groups of about twenty roles keep the count well
    // below 255, the most such a part may be.
    for (int group = 0; group < QPalette::NColorGroups; ++group) {
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            distinct.setColor(QPalette::ColorGroup(group), QPalette::ColorRole(role), QColor(shade, 200, 100));
            ++shade;
        }
    }
    TColorBox box;
    for (int i = 20; i < box.count(); ++i)
        QVERIFY2(ColorToRGB(box.Colors(i), distinct) != QColor(0, 0, 0), qPrintable(box.ColorNames(i)));

    QCOMPARE(ColorToRGB(clBtnFace, distinct), distinct.color(QPalette::Active, QPalette::Button));
    QCOMPARE(ColorToRGB(clWindow, distinct), distinct.color(QPalette::Active, QPalette::Base));
    QCOMPARE(ColorToRGB(clWindowText, distinct), distinct.color(QPalette::Active, QPalette::WindowText));
    QCOMPARE(ColorToRGB(clHighlight, distinct), distinct.color(QPalette::Active, QPalette::Highlight));
    QCOMPARE(ColorToRGB(clGrayText, distinct), distinct.color(QPalette::Disabled, QPalette::Text));

    // A theme change while the program runs: the value and the swatch follow.
    const QPalette original = QApplication::palette();
    QPalette changed = original;
    const QColor face(12, 34, 56);
    changed.setColor(QPalette::Button, face);
    QApplication::setPalette(changed);

    // Qt hands a new application palette to the widgets through the event loop.
    const int index = box.findText(QStringLiteral("clBtnFace"));
    // Repeats until the palette has arrived; the swatch check after it relies on that.
    QTRY_COMPARE(ColorToRGB(clBtnFace, box.palette()), face);
    const QImage swatch = box.itemIcon(index).pixmap(box.iconSize()).toImage();
    QCOMPARE(swatch.pixelColor(swatch.width() / 2, swatch.height() / 2), face);

    // The palette belongs to the whole application, so the tests that follow need the original
    // back.
    QApplication::setPalette(original);
}

// --- date picker -----------------------------------------------------------

void TestControls::pickerWritesFireNothing()
{
    TDateTimePicker picker;
    QSignalSpy changes(&picker, &TDateTimePicker::OnChange);

    picker.SetDateTime(QDateTime(QDate(2023, 10, 5), QTime(13, 45, 12)));
    QCOMPARE(picker.Date(), QDate(2023, 10, 5));
    picker.SetDateTime(QDateTime(QDate(2023, 10, 5), QTime(0, 0)));
    picker.SetDateTime(QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59)));
    QCOMPARE(picker.Date(), QDate(1999, 12, 31));

    QCOMPARE(changes.count(), 0);
}

void TestControls::pickerUserStepFiresOnceWithNewValue()
{
    QWidget window;
    auto *picker = new TDateTimePicker(&window);
    picker->setGeometry(16, 16, 186, 25);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    picker->SetDateTime(QDateTime(QDate(2023, 10, 5), QTime(9, 30)));

    // Dates are collected in a list to see both how often the signal fires and whether Date
    // already gives the new day in the handler.
    QList<QDate> seen;
    connect(picker, &TDateTimePicker::OnChange, picker, [&] { seen << picker->Date(); });

    QTest::keyClick(picker, Qt::Key_Up);

    QCOMPARE(seen.size(), 1);
    // Which part steps depends on the display format, which is not set here, so the test asks only
    // for a different day and not for a certain one.
    QVERIFY(seen.first() != QDate(2023, 10, 5));
    QCOMPARE(seen.first(), picker->Date());
}

void TestControls::pickerUserTyping()
{
    QWidget window;
    auto *picker = new TDateTimePicker(&window);
    picker->setGeometry(16, 16, 186, 25);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    picker->SetDateTime(QDateTime(QDate(2023, 10, 5), QTime(9, 30)));
    // Typed digits replace the selected part, so the day has to be selected first.
    picker->setSelectedSection(QDateTimeEdit::DaySection);

    QList<QDate> seen;
    connect(picker, &TDateTimePicker::OnChange, picker, [&] { seen << picker->Date(); });

    QTest::keyClicks(picker, "12");

    QCOMPARE(picker->Date(), QDate(2023, 10, 12));
    // The 1 on its own may already be reported as the 1st, so only the last date is fixed.
    QVERIFY(!seen.isEmpty());
    QCOMPARE(seen.last(), QDate(2023, 10, 12));
}

void TestControls::pickerKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QDate>("after");

    const QDate before(2023, 10, 5);
    QTest::newRow("Alt+Down opens") << int(Qt::Key_Down) << int(Qt::AltModifier) << true << before;
    QTest::newRow("F4 opens") << int(Qt::Key_F4) << int(Qt::NoModifier) << true << before;
    // Apart from Alt+Down, the arrow and page keys held with Alt, Ctrl or Shift here neither step
    // the date nor open the calendar.
    QTest::newRow("Alt+Up") << int(Qt::Key_Up) << int(Qt::AltModifier) << false << before;
    QTest::newRow("Ctrl+Down") << int(Qt::Key_Down) << int(Qt::ControlModifier) << false << before;
    QTest::newRow("Shift+Up") << int(Qt::Key_Up) << int(Qt::ShiftModifier) << false << before;
    QTest::newRow("Alt+PageDown") << int(Qt::Key_PageDown) << int(Qt::AltModifier) << false << before;
    // The plain keys still step the focused part (the day, first).
    QTest::newRow("Down steps") << int(Qt::Key_Down) << int(Qt::NoModifier) << false << QDate(2023, 10, 4);
    // Keys from the keypad carry a modifier flag too, but it must not count as one the user holds.
    QTest::newRow("keypad Up steps") << int(Qt::Key_Up) << int(Qt::KeypadModifier) << false << QDate(2023, 10, 6);
}

void TestControls::pickerKeys()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, opens);
    QFETCH(QDate, after);

    QWidget window;
    auto *picker = new TDateTimePicker(&window);
    picker->setGeometry(16, 16, 186, 25);
    // Day first, so the focused part is the day.
    picker->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    picker->SetDateTime(QDateTime(QDate(2023, 10, 5), QTime(0, 0)));
    picker->setFocus();
    picker->setCurrentSection(QDateTimeEdit::DaySection);
    QSignalSpy changes(picker, &TDateTimePicker::OnChange);

    QTest::keyClick(picker, Qt::Key(key), Qt::KeyboardModifiers(modifiers));

    QCOMPARE(picker->CalendarShown(), opens);
    QCOMPARE(picker->Date(), after);
    // The two stepping rows report once; for the rest the date stays on the 5th and nothing fires.
    QCOMPARE(changes.count(), after == QDate(2023, 10, 5) ? 0 : 1);
    // Escape goes to the widget that has the focus while the calendar is open, which need not be
    // the picker. Closing may take a moment, hence the retried check.
    if (opens) {
        // Escape closes the calendar and changes nothing.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!picker->CalendarShown());
        QCOMPARE(picker->Date(), after);
        QCOMPARE(changes.count(), 0);
    }
}

void TestControls::pickerCalendarPick()
{
    TDateTimePicker picker;
    picker.SetDateTime(QDateTime(QDate(2023, 10, 5), QTime(9, 30)));
    // Keeps each reported date in order, so an extra 2023-11-05 from the page turn would show up
    // before 2023-11-20.
    QList<QDate> seen;
    connect(&picker, &TDateTimePicker::OnChange, &picker, [&] { seen << picker.Date(); });

    // A day of the next month picked in the calendar: one change, straight to
    // that day, not by way of the page turn that shows it.
    picker.Calendar()->setSelectedDate(QDate(2023, 11, 20));

    QCOMPARE(seen, QList<QDate>{QDate(2023, 11, 20)});
}

void TestControls::pickerCalendarMadeWhenOpened()
{
    TDateTimePicker picker;
    picker.SetDateTime(QDateTime(QDate(2023, 10, 5), QTime(0, 0)));
    QCOMPARE(picker.findChild<QCalendarWidget *>(), nullptr);
    QList<QDate> seen;
    connect(&picker, &TDateTimePicker::OnChange, &picker, [&] { seen << picker.Date(); });
    picker.show();
    QVERIFY(QTest::qWaitForWindowExposed(&picker));

    // Opened by a press on its arrow, the calendar shows the picker's day and
    // turns the date with its page.
    picker.ShowCalendar();
    QTRY_VERIFY(picker.CalendarShown());
    auto *calendar = picker.findChild<QCalendarWidget *>();
    QVERIFY(calendar);
    QCOMPARE(calendar->selectedDate(), QDate(2023, 10, 5));
    // Bringing the calendar to the picker's day while opening must not count as the user's choice.
    QVERIFY(seen.isEmpty());
    // The page turn keeps the day of the month, so 5 October becomes 5 November.
    calendar->showNextMonth();
    QCOMPARE(seen, QList<QDate>{QDate(2023, 11, 5)});
}

void TestControls::pickerCalendarPageTurn_data()
{
    QTest::addColumn<QDate>("start");
    QTest::addColumn<bool>("forward");
    QTest::addColumn<QDate>("expected");

    QTest::newRow("next month") << QDate(2023, 10, 5) << true << QDate(2023, 11, 5);
    QTest::newRow("previous month") << QDate(2023, 10, 5) << false << QDate(2023, 9, 5);
    // January 31 has no match in February, so the day is cut to the last one, the 29th in the leap
    // year 2024.
    QTest::newRow("into a shorter month") << QDate(2024, 1, 31) << true << QDate(2024, 2, 29);
    QTest::newRow("across the year") << QDate(2023, 12, 31) << true << QDate(2024, 1, 31);
}

void TestControls::pickerCalendarPageTurn()
{
    QFETCH(QDate, start);
    QFETCH(bool, forward);
    QFETCH(QDate, expected);

    TDateTimePicker picker;
    picker.SetDateTime(QDateTime(start, QTime(0, 0)));
    // The drop-down shows the picker's day when it opens.
    picker.Calendar()->setSelectedDate(start);
    QList<QDate> seen;
    connect(&picker, &TDateTimePicker::OnChange, &picker, [&] { seen << picker.Date(); });

    if (forward)
        picker.Calendar()->showNextMonth();
    else
        picker.Calendar()->showPreviousMonth();

    // Picker and calendar must end on the same day, and on the way there is a single report.
    QCOMPARE(seen, QList<QDate>{expected});
    QCOMPARE(picker.Calendar()->selectedDate(), expected);
}

void TestControls::pickerDisplayFormat_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("expected");

    QTest::newRow("C") << QLocale::c() << "d MMM yyyy";
    QTest::newRow("Japanese") << QLocale(QLocale::Japanese, QLocale::Japan) << "yyyy/MM/dd";
    // The short format of this locale and the next has two year digits, which are widened to four:
    // M/d/yy becomes M/d/yyyy.
    QTest::newRow("US, two-digit year") << QLocale(QLocale::English, QLocale::UnitedStates) << "M/d/yyyy";
    QTest::newRow("German, two-digit year") << QLocale(QLocale::German, QLocale::Germany) << "dd.MM.yyyy";
}

void TestControls::pickerDisplayFormat()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, expected);

    const QString format = TDateTimePicker::DisplayFormat(locale);
    QCOMPARE(format, expected);
    // The date survives being written and read back only when the format has day, month and year;
    // without the day it would come back as the 1st and not the 4th.
    const QDate date(1987, 3, 4);
    QCOMPARE(locale.toDate(locale.toString(date, format), format), date);
}

// --- labelled edit ---------------------------------------------------------

void TestControls::labeledEditLabelAbove()
{
    QWidget window;
    window.resize(300, 300);
    auto *edit = new TLabeledEdit(&window);
    edit->setGeometry(24, 104, 249, 25);
    edit->setLabelText(QStringLiteral("文字列"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QLabel *label = edit->EditLabel();
    // The label is a sibling of the edit, not a child, so it does not move, hide or show along by
    // itself; the checks below cover each of these.
    QCOMPARE(label->parentWidget(), &window);
    QCOMPARE(label->text(), QStringLiteral("文字列"));
    QVERIFY(label->isVisible());
    QCOMPARE(label->x(), 24);
    // A gap of 3 pixels: with the edit at 104 the label ends at 101, whatever its height.
    QCOMPARE(label->y() + label->height() + 3, 104);
    QCOMPARE(label->size(), label->sizeHint());

    // The label follows the edit.
    edit->move(40, 200);
    QCOMPARE(label->x(), 40);
    QCOMPARE(label->y() + label->height() + 3, 200);

    QFont larger = window.font();
    larger.setPixelSize(30);
    // A larger font makes the label taller. Its lower edge has to stay 3 pixels above the edit, so
    // it grows upwards.
    window.setFont(larger);
    QCOMPARE(label->size(), label->sizeHint());
    QCOMPARE(label->y() + label->height() + 3, 200);

    edit->hide();
    QVERIFY(!label->isVisible());
    edit->show();
    QVERIFY(label->isVisible());
}

void TestControls::labeledEditWrites()
{
    TLabeledEdit edit;
    // Written before the handler is connected, so the second write meets the same text and has
    // nothing to report.
    edit.SetText(QStringLiteral("社名"));
    int changes = 0;
    QString seen;
    connect(&edit, &TLabeledEdit::OnChange, &edit, [&] {
        ++changes;
        seen = edit.Text();
    });

    edit.SetText(QStringLiteral("社名"));
    QCOMPARE(changes, 0);

    edit.SetText(QStringLiteral("$yyyy.mm.dd"));
    QCOMPARE(changes, 1);
    QCOMPARE(seen, QStringLiteral("$yyyy.mm.dd"));

    // Two characters typed make two reports on top of the one from SetText, 1 + 2 = 3; the typed
    // text goes in at the end of what is there.
    QTest::keyClicks(&edit, QStringLiteral("ab"));
    QCOMPARE(changes, 3);
    QCOMPARE(edit.Text(), QStringLiteral("$yyyy.mm.ddab"));
}

// --- image and status bar --------------------------------------------------

void TestControls::imageShowsPicture()
{
    QWidget window;
    auto *image = new TImage(&window);
    image->setGeometry(1, 1, 256, 256);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // The picture has the size of the widget and starts out white, without anything being loaded.
    QCOMPARE(image->Picture().size(), QSize(256, 256));
    QCOMPARE(image->Picture().pixelColor(128, 128), QColor(Qt::white));
    QCOMPARE(image->ClientRect(), QRect(0, 0, 256, 256));

    // Picture gives access to the stored image itself, so pixels set here show up in the widget.
    // The widget cannot notice such writes, which is why update follows. Opposite corners show
    // that the picture is drawn unscaled and from the top left.
    image->Picture().setPixelColor(0, 0, QColor(Qt::red));
    image->Picture().setPixelColor(255, 255, QColor(Qt::blue));
    image->update();
    const QImage shown = image->grab().toImage();
    QCOMPARE(shown.pixelColor(0, 0), QColor(Qt::red));
    QCOMPARE(shown.pixelColor(255, 255), QColor(Qt::blue));
    QCOMPARE(shown.pixelColor(100, 100), QColor(Qt::white));
}

void TestControls::statusBarText()
{
    TStatusBar bar;
    QCOMPARE(bar.SimpleText(), QString());
    bar.SetSimpleText(QStringLiteral("Version 1.0.4.0"));
    QCOMPARE(bar.SimpleText(), QStringLiteral("Version 1.0.4.0"));
    QVERIFY(!bar.isSizeGripEnabled());
}

// Widgets need a full QApplication, which also gives the clipboard, palette and focus used above.
QTEST_MAIN(TestControls)
#include "tst_controls.moc"
