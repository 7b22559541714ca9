// What the window shows and when it draws the stamp again: the captions, the title
// and the version line, the controls that redraw, the date by the clock and the
// date patterns by the locale.

#include "formmaintest.h"
#include "versiondata.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <optional>

using namespace TestUtil;

class TestFormMainRedraw final : public TFormMainTest
{
    Q_OBJECT

private slots:
    void captionsWholeAtFirstShow_data();
    void captionsWholeAtFirstShow();
    void pagesInheritTheWindowFont();
    void localeChangeRereadsSettings();
    void localeReadForTheFirstDatePattern();
    void title_data();
    void title();
    void statusBarShowsVersionLine();
    void redrawWiring_data();
    void redrawWiring();
    void unpickedDateFollowsTheClock_data();
    void unpickedDateFollowsTheClock();
};

void TestFormMainRedraw::captionsWholeAtFirstShow_data()
{
    QTest::addColumn<bool>("savedStamp");
    QTest::newRow("first start, no files") << false;
    QTest::newRow("a saved stamp") << true;
}

// Each caption shows its whole text on every page the first time the window
// is shown, whatever files the start found.
void TestFormMainRedraw::captionsWholeAtFirstShow()
{
    QFETCH(bool, savedStamp);
    if (savedStamp) {
        QVERIFY(WriteFileBytes(lstPath(), entryFileBytes({ { "10", "20", "12", "総務部", "IPAGothic" } })));
    }
    startForm();
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    auto *pages = control<QTabWidget>("PageControl1");
    for (int page = 0; page < pages->count(); ++page) {
        pages->setCurrentIndex(page);
        QCoreApplication::processEvents();
        for (const QLabel *label : pages->widget(page)->findChildren<QLabel *>()) {
            if (!label->isVisible() || label->text().isEmpty())
                continue;
            const int advance = QFontMetrics(label->font()).horizontalAdvance(label->text());
            QVERIFY2(label->width() >= advance,
                     qPrintable(QStringLiteral("%1 «%2»: %3 px wide, its text needs %4 px")
                                    .arg(label->objectName(), label->text())
                                    .arg(label->width())
                                    .arg(advance)));
        }
    }
}

// The pages are filled in the window's font during set-up, and afterwards
// inherit it as any other control does: none keeps a font of its own, each
// follows the window's, and a drop-down list opens in it.
void TestFormMainRedraw::pagesInheritTheWindowFont()
{
    startForm();
    auto *pages = control<QTabWidget>("PageControl1");
    const QFont windowFont = m_form->font();
    for (int page = 0; page < pages->count(); ++page) {
        QWidget *sheet = pages->widget(page);
        QVERIFY2(!sheet->testAttribute(Qt::WA_SetFont), qPrintable(sheet->objectName()));
        QCOMPARE(sheet->font(), windowFont);
        for (const QWidget *child : sheet->findChildren<QWidget *>())
            QVERIFY2(child->font() == windowFont, qPrintable(child->objectName()));
    }
    auto *fonts = control<QComboBox>("ComboBoxFont");
    QCOMPARE(fonts->view()->font(), windowFont);

    QFont larger = windowFont;
    larger.setPixelSize(windowFont.pixelSize() + 3);
    m_form->setFont(larger);
    for (int page = 0; page < pages->count(); ++page)
        QCOMPARE(pages->widget(page)->font(), larger);
    m_form->setFont(windowFont);
}

void TestFormMainRedraw::localeReadForTheFirstDatePattern()
{
    // A stamp without date patterns starts without the locale's data.
    QVERIFY(WriteFileBytes(lstPath(), entryFileBytes({ { "40", "100", "20", "総務部", "" } })));
    m_formatReads = 0;
    startForm();
    QCOMPARE(m_formatReads, 0);

    // The first date pattern reads it, in time for its own redraw; later
    // redraws keep it.
    replaceText(QStringLiteral("$yyyy.mm.dd"));
    QCOMPARE(m_formatReads, 1);
    stepUp("SE_T_X");
    QCOMPARE(m_formatReads, 1);
}

void TestFormMainRedraw::localeChangeRereadsSettings()
{
    // "$" alone prints the short date, so the layout shows in the stamp.
    QVERIFY(WriteFileBytes(lstPath(), entryFileBytes({ { "40", "100", "20", "$", "" } })));
    m_shortDateFormat = QStringLiteral("'AAAA'");
    startForm();
    const QImage before = picture().copy();

    m_shortDateFormat = QStringLiteral("'BBBB'");
    scribble();
    QEvent change(QEvent::LocaleChange);
    QCoreApplication::sendEvent(m_form.get(), &change);
    QVERIFY(untouchedSinceScribble()); // read again, but nothing redraws

    stepUp("SE_1_X");
    stepUp("SE_1_X"); // back where it was, so only the date text differs
    QTest::keyClick(control<QWidget>("SE_1_X"), Qt::Key_Down);
    QTest::keyClick(control<QWidget>("SE_1_X"), Qt::Key_Down);
    QVERIFY(picture() != before);

    m_shortDateFormat = QStringLiteral("'AAAA'");
    QCoreApplication::sendEvent(m_form.get(), &change);
    stepUp("SE_1_X");
    QTest::keyClick(control<QWidget>("SE_1_X"), Qt::Key_Down);
    QCOMPARE(picture(), before);
}

void TestFormMainRedraw::title_data()
{
    QTest::addColumn<bool>("hasUser");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("title");

    QTest::newRow("user and host") << true << "yamada" << QStringLiteral("ソラミネ(yamada)[PC-0123]");
    QTest::newRow("no user") << false << "" << QStringLiteral("ソラミネ");
    QTest::newRow("empty user") << true << "" << QStringLiteral("ソラミネ");
}

void TestFormMainRedraw::title()
{
    QFETCH(bool, hasUser);
    QFETCH(QString, user);
    QFETCH(QString, title);

    m_userName = hasUser ? std::optional<QString>(user) : std::nullopt;
    startForm();

    QCOMPARE(m_form->windowTitle(), title);
    QCOMPARE(m_form->HostName, QStringLiteral("PC-0123"));
}

void TestFormMainRedraw::statusBarShowsVersionLine()
{
    startForm();

    const QString expected = QString::fromUtf8(VersionData::ProductName) + QStringLiteral(" Ver.")
        + QString::fromUtf8(VersionData::FileVersion) + u' ' + QString::fromUtf8(VersionData::LegalCopyright);
    QCOMPARE(control<TStatusBar>("StatusBar1")->SimpleText(), expected);
    QCOMPARE(expected, QStringLiteral("ソラミネ Ver.1.0.4.0 ") + QString::fromUtf8(VersionData::LegalCopyright));

    QVERIFY(m_form->close());
    QVERIFY(QFile::exists(m_dir->filePath(QStringLiteral("soramine.INI"))));
    QVERIFY(QFile::exists(m_dir->filePath(QStringLiteral("soramine.lst"))));
}

void TestFormMainRedraw::redrawWiring_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("redraws");

    for (const TRuleControl &rule : kRules) {
        QTest::addRow("%s stepped", rule.control) << rule.control << "step" << true;
        QTest::addRow("%s typed", rule.control) << rule.control << "type" << true;
        QTest::addRow("%s written unchanged", rule.control) << rule.control << "same value" << false;
    }
    QTest::newRow("colour chosen") << "ColorBox1" << "choose" << true;
    QTest::newRow("colour written by code") << "ColorBox1" << "write" << false;
    QTest::newRow("date stepped") << "DateTimePicker1" << "step" << true;
    QTest::newRow("date written by code") << "DateTimePicker1" << "write" << false;
}

void TestFormMainRedraw::redrawWiring()
{
    QFETCH(QString, name);
    QFETCH(QString, action);
    QFETCH(bool, redraws);

    startForm();
    click("ButtonAdd");
    replaceText(QStringLiteral("$yyyy/mm/dd"));
    typeNumber("SE_T_X", 40);
    typeNumber("SE_T_Y", 150);
    typeNumber("SE_T_SIZE", 20);
    const QImage before = picture().copy();
    scribble();

    const QByteArray controlName = name.toLatin1();
    if (name == u"ColorBox1") {
        auto *colors = control<TColorBox>("ColorBox1");
        if (action == u"choose")
            choose("ColorBox1", 1); // clMaroon
        else
            colors->SetSelected(clRed);
    } else if (name == u"DateTimePicker1") {
        auto *picker = control<TDateTimePicker>("DateTimePicker1");
        if (action == u"step")
            QTest::keyClick(picker, Qt::Key_Up);
        else
            picker->SetDateTime(kNow.addDays(40));
        QVERIFY(picker->Date() != kNow.date());
    } else {
        auto *spinEdit = control<TSpinEdit>(controlName.constData());
        const int value = spinEdit->Value();
        if (action == u"step")
            stepUp(controlName.constData());
        else if (action == u"type")
            typeNumber(controlName.constData(), value + 7);
        else
            spinEdit->SetValue(value);
    }

    QVERIFY(m_errors.isEmpty());
    if (!redraws) {
        QVERIFY2(untouchedSinceScribble(), "nothing may redraw");
        return;
    }
    QVERIFY(redrawnSinceScribble());
    if (name == u"ColorBox1")
        QCOMPARE(picture().pixelColor(128, 5), QColor(0x80, 0, 0));
    if (name == u"DateTimePicker1")
        QVERIFY2(picture() != before, "the new date is drawn");
}

void TestFormMainRedraw::unpickedDateFollowsTheClock_data()
{
    QTest::addColumn<bool>("byActivation");
    QTest::addColumn<bool>("picked");

    QTest::newRow("midnight") << false << false;
    QTest::newRow("midnight, date picked") << false << true;
    QTest::newRow("activated on a later day") << true << false;
    QTest::newRow("activated on a later day, date picked") << true << true;
}

void TestFormMainRedraw::unpickedDateFollowsTheClock()
{
    QFETCH(bool, byActivation);
    QFETCH(bool, picked);

    // Started just before midnight the timer wakes at once; started in the
    // afternoon it sleeps through the test and only the activation counts.
    m_now = byActivation ? kNow : QDateTime(kNow.date(), QTime(23, 59, 59, 900));
    startForm();
    click("ButtonAdd");
    replaceText(QStringLiteral("$yyyy.mm.dd"));
    auto *picker = control<TDateTimePicker>("DateTimePicker1");
    QCOMPARE(picker->Date(), kNow.date());
    if (picked)
        QTest::keyClick(picker, Qt::Key_Up);
    const QDate shown = picker->Date();
    QCOMPARE(picked, shown != kNow.date());
    auto *timer = m_form->findChild<QTimer *>(QStringLiteral("MidnightTimer"));
    QVERIFY(timer && timer->isActive());

    QWidget other;
    if (byActivation) {
        m_form->show();
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
    }
    scribble();
    const QDate nextDay = kNow.date().addDays(1);
    m_now = QDateTime(nextDay, QTime(byActivation ? 9 : 0, 0, 0, 50));
    if (byActivation) {
        m_form->activateWindow();
        // Until the activation arrives, a window the platform calls active
        // already counts as active to isActiveWindow(); the application's
        // own active window changes with the event itself.
        QTRY_COMPARE(QApplication::activeWindow(), m_form.get());
    } else {
        // The first wake after the clock moved on.
        QSignalSpy woke(timer, &QTimer::timeout);
        QTRY_VERIFY(woke.count() >= 1);
    }

    QVERIFY(m_errors.isEmpty());
    if (picked) {
        QCOMPARE(picker->Date(), shown);
        QVERIFY2(untouchedSinceScribble(), "a picked date stays and nothing redraws");
    } else {
        QCOMPARE(picker->Date(), nextDay);
        QVERIFY(redrawnSinceScribble());
        QCOMPARE(m_form->Image1->accessibleDescription(), nextDay.toString(u"yyyy.MM.dd"));
    }
    QVERIFY(timer->isActive());
}

QTEST_MAIN(TestFormMainRedraw)
#include "tst_formmain_redraw.moc"
