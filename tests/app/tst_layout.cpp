/*
 * Checks the generated form against the layout it must keep: positions, sizes, captions, colours,
 * tab order and fonts. The form is set up once on a plain QWidget, so no program logic takes part,
 * and all cases share it. They therefore depend on the page left current: setup ends on the first
 * page, and the case that switches pages comes after those that need the first one. Controls are
 * looked up by object name, and data tables hold the expected geometry relative to each control's
 * parent.
 */
#include "ui_formmain.h"

#include "widgets/windowfont.h"

#include <QAbstractButton>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <memory>

namespace {

// Sized to its text: only the top-left corner is fixed.
constexpr int kFitsText = -1;

// Returns the text a control shows, or a null string for kinds without one, which compares equal
// to an empty caption. For a labelled edit this is the content of the edit; its label is checked
// in labeledEditCaption.
QString CaptionOf(const QWidget *widget)
{
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
        return button->text();
    if (const auto *label = qobject_cast<const QLabel *>(widget))
        return label->text();
    if (const auto *edit = qobject_cast<const QLineEdit *>(widget))
        return edit->text();
    return QString();
}

} // namespace

// Qt Test calls the private slots in the order they are declared, with initTestCase first and
// cleanupTestCase last, and runs a slot once for each row of its _data partner.
class TestLayout final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void windowIsFixed();
    void controls_data();
    void controls();
    void labeledEditCaption();
    void pages();
    void panelsFillTheirPages_data();
    void panelsFillTheirPages();
    void panels_data();
    void panels();
    void tabOrder();
    void windowFontIsJapanese();
    void captionsDrawable();

private:
    // Returns null both when no control has the name and when several do.
    QWidget *control(const QString &name) const;

    std::unique_ptr<QWidget> m_form;
    // Holds plain pointers to children owned by m_form, so they are valid only between
    // initTestCase and cleanupTestCase.
    Ui::TFormMain m_ui;
};

// Sets the font after setupUi so that the finished controls take it over, then shows every page
// once. The loop counts down so that page 0 is current at the end, as pages and labeledEditCaption
// need.
void TestLayout::initTestCase()
{
    m_form = std::make_unique<QWidget>();
    m_ui.setupUi(m_form.get());
    m_form->setFont(WindowFont());
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    // A page settles the size of its panel when it is first shown.
    for (int i = m_ui.PageControl1->count() - 1; i >= 0; --i)
        m_ui.PageControl1->setCurrentIndex(i);
}

void TestLayout::cleanupTestCase()
{
    m_form.reset();
}

QWidget *TestLayout::control(const QString &name) const
{
    // The search goes through all levels, so a name used twice on different pages is caught too.
    const QList<QWidget *> found = m_form->findChildren<QWidget *>(name);
    return found.size() == 1 ? found.first() : nullptr;
}

void TestLayout::windowIsFixed()
{
    QCOMPARE(m_form->objectName(), QStringLiteral("TFormMain"));
    QCOMPARE(m_form->size(), QSize(628, 516));
    QCOMPARE(m_form->minimumSize(), QSize(628, 516));
    QCOMPARE(m_form->maximumSize(), QSize(628, 516));
    QCOMPARE(m_form->windowTitle(), QStringLiteral("ソラミネ"));

    // With minimum and maximum equal, the request for 800 by 600 is clamped back to 628 by 516.
    m_form->resize(800, 600);
    QCOMPARE(m_form->size(), QSize(628, 516));
}

void TestLayout::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("caption");

    // The control's name also serves as the row's name, so a failure report points straight at the
    // control.
    const auto row = [](const char *name, const char *kind, const char *parent, QRect geometry,
                        const QString &caption = QString()) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(kind)
                            << QString::fromLatin1(parent) << geometry << caption;
    };
    // Labels get the marker as width and height, since their real size depends on the font;
    // controls then checks them against the size hint.
    const auto label = [&row](const char *name, const char *parent, int x, int y, const QString &caption) {
        row(name, "TLabel", parent, QRect(x, y, kFitsText, kFitsText), caption);
    };
    const QString zero = QStringLiteral("0");

    // The panel is 258 wide and high to leave a one-pixel border around the 256-pixel image, which
    // therefore starts at 1, 1.
    row("Panel6", "QFrame", "TFormMain", QRect(16, 20, 258, 258));
    row("Image1", "TImage", "Panel6", QRect(1, 1, 256, 256));
    row("ButtonCopy", "QPushButton", "TFormMain", QRect(16, 301, 75, 49), QStringLiteral("コピー"));
    row("ButtonExit", "QPushButton", "TFormMain", QRect(197, 301, 75, 49), QStringLiteral("終了"));
    row("PageControl1", "TPageControl", "TFormMain", QRect(304, 24, 305, 451));
    // The status bar ends at the window's lower edge: 497 + 19 = 516.
    row("StatusBar1", "TStatusBar", "TFormMain", QRect(0, 497, 628, 19));

    row("ComboBox1", "TComboBox", "Panel2", QRect(24, 24, 145, 25));
    row("ButtonAdd", "QPushButton", "Panel2", QRect(200, 24, 75, 25), QStringLiteral("追加"));
    row("ButtonDel", "QPushButton", "Panel2", QRect(200, 64, 75, 25), QStringLiteral("削除"));
    row("LE_Text", "TLabeledEdit", "Panel2", QRect(24, 104, 249, 25));
    label("Label11", "Panel2", 24, 136, QStringLiteral("フォント"));
    row("ComboBoxFont", "TComboBox", "Panel2", QRect(24, 169, 249, 25));
    label("Label12", "Panel2", 24, 218, QStringLiteral("サイズ"));
    row("SE_T_SIZE", "TSpinEdit", "Panel2", QRect(152, 215, 121, 27), zero);
    label("Label13", "Panel2", 24, 258, QStringLiteral("X位置"));
    row("SE_T_X", "TSpinEdit", "Panel2", QRect(152, 255, 121, 27), zero);
    label("Label14", "Panel2", 24, 299, QStringLiteral("Y位置"));
    row("SE_T_Y", "TSpinEdit", "Panel2", QRect(152, 296, 121, 27), zero);

    row("Panel3", "QFrame", "Panel1", QRect(32, 16, 233, 193));
    row("Panel4", "QFrame", "Panel1", QRect(32, 215, 233, 186));
    // The two rule panels share one inner arrangement, so a single set of offsets serves both and
    // they cannot drift apart in this table.
    const struct
    {
        const char *panel;
        const char *labels[4];
        const char *edits[4];
    } groups[] = {
        {"Panel3", {"Label1", "Label2", "Label3", "Label4"}, {"SE_1_X", "SE_1_Y", "SE_1_LEN", "SE_1_WIDTH"}},
        {"Panel4", {"Label6", "Label7", "Label8", "Label9"}, {"SE_2_X", "SE_2_Y", "SE_2_LEN", "SE_2_WIDTH"}},
    };
    // Each label starts 3 pixels below the top of its edit, for example 27 beside 24. The rows are
    // not evenly spaced (24, 64, 105, 144), so the tops are listed and not computed.
    const int labelTops[] = {27, 67, 108, 147};
    const int editTops[] = {24, 64, 105, 144};
    const QString captions[] = {QStringLiteral("X位置"), QStringLiteral("Y位置"), QStringLiteral("長さ"),
                                QStringLiteral("太さ")};
    for (const auto &group : groups) {
        for (int i = 0; i < 4; ++i) {
            label(group.labels[i], group.panel, 16, labelTops[i], captions[i]);
            row(group.edits[i], "TSpinEdit", group.panel, QRect(80, editTops[i], 121, 27), zero);
        }
    }

    row("DateTimePicker1", "TDateTimePicker", "Panel5", QRect(16, 16, 186, 25));
    row("ColorBox1", "TColorBox", "Panel5", QRect(16, 56, 185, 22), QString());
}

void TestLayout::controls()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QString, parent);
    QFETCH(QRect, geometry);
    QFETCH(QString, caption);

    QWidget *widget = control(name);
    QVERIFY2(widget, "missing or not unique");
    // The meta-object gives the exact class, so a plain QLabel where a TLabel belongs fails here,
    // although a cast to QLabel would accept both.
    QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), kind);
    QVERIFY(widget->parentWidget());
    QCOMPARE(widget->parentWidget()->objectName(), parent);
    if (geometry.width() == kFitsText) {
        QCOMPARE(widget->pos(), geometry.topLeft());
        // A label whose size no longer matches its hint would cut its text off or cover its
        // neighbours.
        QCOMPARE(widget->size(), widget->sizeHint());
    } else {
        QCOMPARE(widget->geometry(), geometry);
    }
    // Qt clips children to their parent, so a control that sticks out would be partly invisible
    // even with the right geometry.
    QVERIFY2(widget->parentWidget()->rect().contains(widget->geometry()), "sticks out of its parent");
    QCOMPARE(CaptionOf(widget), caption);

    // Every control shows in the window's font.
    const QFontInfo windowFont(m_form->font());
    // QFontInfo describes the font actually found, not the one asked for, so a control that falls
    // back to another face is noticed.
    const QFontInfo own(widget->font());
    QCOMPARE(own.family(), windowFont.family());
    QCOMPARE(own.pixelSize(), 17);
}

void TestLayout::labeledEditCaption()
{
    QLabel *label = m_ui.LE_Text->EditLabel();
    QVERIFY(label);
    // The label is a sibling of the edit on the same panel and not its child, so its position is
    // in the panel's coordinates and can be compared with the other controls directly.
    QCOMPARE(label->parentWidget(), m_ui.Panel2);
    QCOMPARE(label->text(), QStringLiteral("文字列"));
    // True only while the text page is current and the window is shown.
    QVERIFY(label->isVisible());
    QCOMPARE(label->size(), label->sizeHint());
    QCOMPARE(label->x(), 24);
    // The label's lower edge keeps a gap of 3 above the edit, whose top is 104. A label 17 high
    // would have to sit at y 84, since 84 + 17 + 3 = 104.
    QCOMPARE(label->y() + label->height() + 3, 104);
    // The label clears the controls above it.
    QVERIFY(!label->geometry().intersects(m_ui.ComboBox1->geometry()));
    // ButtonDel covers y 64 to 88, so a label at that height clears it only by ending left of x
    // 200.
    QVERIFY(!label->geometry().intersects(m_ui.ButtonDel->geometry()));
}

void TestLayout::pages()
{
    QTabWidget *pages = m_ui.PageControl1;
    QCOMPARE(pages->count(), 3);
    const QStringList names = {QStringLiteral("TabSheetStr"), QStringLiteral("TabSheetLine"),
                               QStringLiteral("TabSheetOther")};
    const QStringList captions = {QStringLiteral("文字"), QStringLiteral("ライン"), QStringLiteral("その他")};
    for (int i = 0; i < pages->count(); ++i) {
        QCOMPARE(pages->widget(i)->objectName(), names.at(i));
        QCOMPARE(pages->tabText(i), captions.at(i));
    }
    // Holds because initTestCase ended on page 0 and no earlier case switches pages.
    QCOMPARE(pages->currentIndex(), 0);
}

void TestLayout::panelsFillTheirPages_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("panel");

    QTest::newRow("text page") << 0 << "Panel2";
    QTest::newRow("rule page") << 1 << "Panel1";
    QTest::newRow("other page") << 2 << "Panel5";
}

void TestLayout::panelsFillTheirPages()
{
    QFETCH(int, page);
    QFETCH(QString, panel);

    m_ui.PageControl1->setCurrentIndex(page);
    QWidget *sheet = m_ui.PageControl1->widget(page);
    QWidget *filler = control(panel);
    QVERIFY(filler);
    QCOMPARE(filler->parentWidget(), sheet);
    // Retries while events are processed, because the panel may get its final size only after the
    // page switch has returned.
    QTRY_COMPARE(filler->geometry(), sheet->rect());
#ifdef Q_OS_WIN
    // QSKIP leaves the function, so the checks that hold on every platform have to come before it.
    QSKIP("the tab row's height comes from the Windows style and Wine's font metrics, not the layout's");
#endif
    // The page is the room the layout was drawn for, at the same place at
    // any text scaling: tabs that grew would push every control down.
    QCOMPARE(sheet->size(), QSize(297, 418));
    // Together with the size this fixes the margins inside the 305 by 451 tab widget: 4 + 297
    // leaves 4 on the right, 30 + 418 leaves 3 below.
    QCOMPARE(sheet->mapTo(m_ui.PageControl1, QPoint(0, 0)), QPoint(4, 30));
    // The form is shared, so the first page is made current again for whatever runs next.
    m_ui.PageControl1->setCurrentIndex(0);
}

void TestLayout::panels_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("white");
    QTest::addColumn<bool>("sunken");

    QTest::newRow("Panel6") << "Panel6" << true << false;
    QTest::newRow("Panel2") << "Panel2" << false << false;
    QTest::newRow("Panel1") << "Panel1" << false << false;
    QTest::newRow("Panel3") << "Panel3" << false << true;
    QTest::newRow("Panel4") << "Panel4" << false << true;
    QTest::newRow("Panel5") << "Panel5" << false << false;
}

void TestLayout::panels()
{
    QFETCH(QString, name);
    QFETCH(bool, white);
    QFETCH(bool, sunken);

    auto *panel = qobject_cast<QFrame *>(control(name));
    QVERIFY(panel);
    // Without this flag Qt would not paint the palette's background for the panel, and the colour
    // compared below would say nothing about the screen.
    QVERIFY(panel->autoFillBackground());
    const QColor background = panel->palette().color(panel->backgroundRole());
    QCOMPARE(background, white ? QColor(Qt::white) : m_form->palette().color(QPalette::Window));
    QCOMPARE(panel->frameShadow(), sunken ? QFrame::Sunken : QFrame::Raised);
    // With a frame width of 0 the raised or sunken look would not be drawn at all.
    QVERIFY(panel->frameWidth() > 0);
}

// Walks the form's focus chain once around and compares the order in which the named controls turn
// up.
void TestLayout::tabOrder()
{
    const QStringList expected = {
        QStringLiteral("ButtonCopy"),   QStringLiteral("ButtonExit"),      QStringLiteral("PageControl1"),
        QStringLiteral("ComboBox1"),    QStringLiteral("ButtonAdd"),       QStringLiteral("ButtonDel"),
        QStringLiteral("LE_Text"),      QStringLiteral("ComboBoxFont"),    QStringLiteral("SE_T_SIZE"),
        QStringLiteral("SE_T_X"),       QStringLiteral("SE_T_Y"),          QStringLiteral("SE_1_X"),
        QStringLiteral("SE_1_Y"),       QStringLiteral("SE_1_LEN"),        QStringLiteral("SE_1_WIDTH"),
        QStringLiteral("SE_2_X"),       QStringLiteral("SE_2_Y"),          QStringLiteral("SE_2_LEN"),
        QStringLiteral("SE_2_WIDTH"),   QStringLiteral("DateTimePicker1"), QStringLiteral("ColorBox1"),
    };

    // A control may hand its focus to a proxy (the tab widget to its tab bar);
    // the chain then holds the proxy.
    QHash<QWidget *, QString> byTarget;
    for (const QString &name : expected) {
        QWidget *widget = control(name);
        QVERIFY2(widget, qPrintable(name));
        QWidget *target = widget;
        // Proxies can be chained, so this follows them to the widget that really takes the focus.
        while (target->focusProxy())
            target = target->focusProxy();
        // A widget without this policy stays in the chain although the Tab key passes over it, so
        // its place in the order alone would prove nothing.
        QVERIFY2(target->focusPolicy() & Qt::TabFocus, qPrintable(name));
        byTarget.insert(target, name);
    }

    QStringList order;
    // Looks the map up backwards, from name to widget, to start at the target of ButtonCopy and
    // not at a proxy's owner.
    QWidget *first = byTarget.key(expected.first());
    QWidget *widget = first;
    // The chain is circular and normally ends the loop back at the first widget. The counter stops
    // a broken chain that never returns there.
    int guard = 0;
    do {
        const QString name = byTarget.value(widget);
        // Labels, panels and other widgets not in the map give an empty name and are skipped. A
        // name met twice in a row counts once.
        if (!name.isEmpty() && (order.isEmpty() || order.last() != name))
            order << name;
        widget = widget->nextInFocusChain();
    } while (widget != first && ++guard < 10000);

    QCOMPARE(order, expected);
}

void TestLayout::windowFontIsJapanese()
{
    const QFont font = WindowFont();
    QCOMPARE(font.pixelSize(), 17);
    QVERIFY(!font.bold());
    QVERIFY(!font.italic());
    // The family name is spelled with full-width letters; the same name in ASCII letters would not
    // compare equal.
    QCOMPARE(font.families().value(0), QStringLiteral("ＭＳ ゴシック"));

    const QFontInfo resolved(font);
    // The first family may be absent on a system, so any family from the list is accepted, but not
    // a substitute from outside it.
    QVERIFY2(font.families().contains(resolved.family()), qPrintable(resolved.family()));
    QVERIFY2(QFontDatabase::writingSystems(resolved.family()).contains(QFontDatabase::Japanese),
             qPrintable(resolved.family()));
    QCOMPARE(resolved.pixelSize(), 17);
    QVERIFY(!resolved.bold());
    QVERIFY(!resolved.italic());
}

void TestLayout::captionsDrawable()
{
    // Each caption is paired with the widget whose font has to draw it.
    QList<QPair<QString, const QWidget *>> captions;
    captions << qMakePair(m_form->windowTitle(), m_form.get());
    for (int i = 0; i < m_ui.PageControl1->count(); ++i)
        captions << qMakePair(m_ui.PageControl1->tabText(i), static_cast<const QWidget *>(m_ui.PageControl1));
    for (const QWidget *widget : m_form->findChildren<QWidget *>()) {
        // Edits are left out, since their text is content and not a fixed caption.
        if (qobject_cast<const QAbstractButton *>(widget) || qobject_cast<const QLabel *>(widget))
            captions << qMakePair(CaptionOf(widget), widget);
    }

    for (const auto &[caption, widget] : std::as_const(captions)) {
        // Only the resolved face counts: no other font may fill in a glyph.
        QFont font = widget->font();
        font.setStyleStrategy(QFont::NoFontMerging);
        const QFontMetrics metrics(font);
        // Goes by code points and not by UTF-16 units, so a character stored as a surrogate pair
        // is looked up as one glyph.
        for (const char32_t c : caption.toUcs4()) {
            // The message names the character, its caption and the control. All three are filled
            // in by one arg call, so a percent sign in a caption cannot be taken for a
            // placeholder.
            QVERIFY2(metrics.inFontUcs4(c), qPrintable(QStringLiteral("%1 in \"%2\" (%3)")
                                                           .arg(QString::fromUcs4(&c, 1), caption,
                                                                widget->objectName())));
        }
    }
}

// Supplies main with the application object. The moc output is included after it because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestLayout)
#include "tst_layout.moc"
