#include "state/stamptemplates.h"
#include "state/soraminesettings.h"
#include "app/namedstampmenu.h"
#include "drawing/canvas.h"
#include "formats/intorzero.h"
#include "stamp/drawstamp.h"
#include "system/apperror.h"
#include "widgets/errordisplay.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QFontMetricsF>
#include <QImage>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTest>
#include <QWidget>

#include <cmath>

namespace {

// The widest date the middle row must hold, as a Japanese desktop writes it.
QString wideDate(QStringView pattern)
{
    return pattern == u"ggge年m月d日" ? QStringLiteral("令和10年12月28日") : pattern.toString();
}

double textWidth(const TextEntry &entry, const QString &shown)
{
    const QFont font = TCanvas::ResolveFont(
        TCanvas::TFont{Qt::black, entry[TextEntry::FontName], IntOrZero(entry[TextEntry::Size])}, 96, 16);
    return QFontMetricsF(font).horizontalAdvance(shown);
}

QImage draw(const TNamedStamp &stamp)
{
    QImage image(256, 256, QImage::Format_RGB32);
    TCanvas canvas(image, 96, 16);
    TStampInput input;
    input.Colour = stamp.Colour;
    input.Entries = &stamp.Entries;
    input.Rule1 = stamp.Rules[0];
    input.Rule2 = stamp.Rules[1];
    input.FormatDate = wideDate;
    RenderStamp(canvas, input);
    return image;
}

// The text an item shows, its date pattern formatted.
QString shownText(const TextEntry &entry)
{
    const QString &text = entry[TextEntry::Text];
    return text.startsWith(u'$') ? wideDate(QStringView(text).sliced(1)) : text;
}

// An item's text cell, measured as the template measures it.
QRectF textCell(const TextEntry &entry)
{
    const QFont font = TCanvas::ResolveFont(
        TCanvas::TFont{Qt::black, entry[TextEntry::FontName], IntOrZero(entry[TextEntry::Size])}, 96, 16);
    const QFontMetricsF metrics(font);
    return QRectF(IntOrZero(entry[TextEntry::X]), IntOrZero(entry[TextEntry::Y]),
                  metrics.horizontalAdvance(shownText(entry)), metrics.ascent() + metrics.descent());
}

// So many letters of an office's name, repeated as needed.
QString letters(int count)
{
    const QString name = QStringLiteral("株式会社ソラミネ総務部経理課");
    QString text;
    for (int i = 0; i < count; ++i)
        text += name[i % name.size()];
    return text;
}

} // namespace

class TestStampTemplates final : public QObject
{
    Q_OBJECT

private slots:
    void dataStamp_data();
    void dataStamp();
    void rowsFitTheRing_data();
    void rowsFitTheRing();
    void dialogKeepsWhatWasTyped();
    void faceOfADataStamp_data();
    void faceOfADataStamp();
    void dialogOffersWhatWasLastMade();
};

void TestStampTemplates::dataStamp_data()
{
    QTest::addColumn<QString>("top");
    QTest::addColumn<QString>("bottom");
    QTest::addColumn<QString>("face");
    QTest::newRow("department and name") << QStringLiteral("総務部") << QStringLiteral("山田") << QStringLiteral("ＭＳ 明朝");
    QTest::newRow("a long department") << QStringLiteral("株式会社ソラミネ総務部経理課") << QStringLiteral("山田")
                                       << QStringLiteral("ＭＳ ゴシック");
    QTest::newRow("one letter") << QStringLiteral("検") << QStringLiteral("印") << QStringLiteral("IPAMincho");
    QTest::newRow("no top text") << QString() << QStringLiteral("山田") << QStringLiteral("ＭＳ 明朝");
}

// Each row is centred, the date row shows the picked date, the rules are
// chords, the ink is 朱色, and nothing the stamp draws leaves the circle or
// touches a rule.
void TestStampTemplates::dataStamp()
{
    QFETCH(QString, top);
    QFETCH(QString, bottom);
    QFETCH(QString, face);
    const TNamedStamp stamp = MakeDataStamp(QStringLiteral("データ印"), top, bottom, face, wideDate);
    QCOMPARE(stamp.Name, QStringLiteral("データ印"));
    QCOMPARE(stamp.Colour, ShuiroColour());
    QCOMPARE(stamp.Entries.size(), top.isEmpty() ? std::size_t(2) : std::size_t(3));

    const TextEntry &date = stamp.Entries[top.isEmpty() ? 0 : 1];
    QCOMPARE(date[TextEntry::Text], kDataStampDatePattern);
    for (const TextEntry &entry : stamp.Entries) {
        const QString shown = entry[TextEntry::Text].startsWith(u'$') ? wideDate(QStringView(entry[TextEntry::Text]).sliced(1))
                                                                      : entry[TextEntry::Text];
        QCOMPARE(entry[TextEntry::FontName], face);
        QVERIFY2(IntOrZero(entry[TextEntry::Size]) >= 8, qPrintable(entry[TextEntry::Size]));
        const double middle = IntOrZero(entry[TextEntry::X]) + textWidth(entry, shown) / 2;
        QVERIFY2(std::abs(middle - 128) <= 1, qPrintable(QString::number(middle)));
    }
    // A short text is drawn larger than a long one would be.
    if (top == QStringLiteral("検"))
        QVERIFY(IntOrZero(stamp.Entries[0][TextEntry::Size]) > IntOrZero(stamp.Entries[1][TextEntry::Size]));

    // The rules' round ends reach the ring and stay inside the square.
    for (const TRule &rule : stamp.Rules) {
        QVERIFY(rule.X > 0 && rule.X + rule.Len < 256);
        const double dy = rule.Y - 128.0;
        const double end = std::hypot(rule.X + rule.Len - 128.0 + rule.Width / 2.0, dy);
        QVERIFY2(end >= 119 && end <= 127, qPrintable(QString::number(end)));
    }

    // Drawn: no ink outside the ring, and the rows off the rules.
    TNamedStamp textOnly = stamp;
    textOnly.Rules = {TRule{}, TRule{}};
    const QImage image = draw(textOnly);
    const QImage ring = draw(TNamedStamp{QString(), {}, {TRule{}, TRule{}}, stamp.Colour, 15});
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            if (image.pixel(x, y) == ring.pixel(x, y))
                continue;
            // A text pixel: inside the ring's inner edge, off the rules' rows.
            QVERIFY2(std::hypot(x + 0.5 - 128, y + 0.5 - 128) < 119.5, qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
            for (const TRule &rule : stamp.Rules)
                QVERIFY2(std::abs(y - rule.Y) > rule.Width, qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
        }
    }
}

void TestStampTemplates::rowsFitTheRing_data()
{
    QTest::addColumn<QString>("top");
    QTest::addColumn<QString>("bottom");
    QTest::addColumn<bool>("mayMake");
    QTest::addColumn<bool>("mayRefuse");
    const QString typical = QStringLiteral("総務部");
    struct TLength
    {
        const char *Name;
        int Count;
        bool MayMake, MayRefuse;
    };
    // Past a dozen or so letters the rows shrink towards the least readable
    // size; where they pass it depends on the face's widths.
    const TLength lengths[] = {{"1", 1, true, false},   {"12", 12, true, true},    {"16", 16, true, true},
                               {"20", 20, true, true},  {"37", 37, false, true},   {"38", 38, false, true},
                               {"60", 60, false, true}, {"100", 100, false, true}, {"1000", 1000, false, true}};
    for (const TLength &length : lengths) {
        QTest::addRow("top of %s", length.Name)
            << letters(length.Count) << typical << length.MayMake << length.MayRefuse;
        QTest::addRow("bottom of %s", length.Name)
            << typical << letters(length.Count) << length.MayMake << length.MayRefuse;
    }
    QTest::newRow("typical") << typical << QStringLiteral("山田") << true << false;
    // A text row may be a date pattern, measured as it is drawn: the date
    // is wider than the pattern.
    QTest::newRow("a date pattern on top") << kDataStampDatePattern << typical << true << false;
}

// Whatever the length of a row, every item made lies inside the ring's
// inner edge at a readable size, by the template's own measure and as
// drawn; or the stamp is refused with a message naming the row.
void TestStampTemplates::rowsFitTheRing()
{
    QFETCH(QString, top);
    QFETCH(QString, bottom);
    QFETCH(bool, mayMake);
    QFETCH(bool, mayRefuse);
    const QString face = QStringLiteral("ＭＳ 明朝");
    TNamedStamp stamp;
    try {
        stamp = MakeDataStamp(QStringLiteral("データ印"), top, bottom, face, wideDate);
    } catch (const TAppError &error) {
        QVERIFY2(mayRefuse, qPrintable(error.message()));
        const QString row = top.size() > bottom.size() ? QStringLiteral("上の文字") : QStringLiteral("下の文字");
        QVERIFY2(error.message().startsWith(row) && error.message().contains(QString::number(kDataStampMinPoints)),
                 qPrintable(error.message()));
        // The text is quoted only as far as it takes to tell which row.
        QVERIFY2(error.message().size() < 100, qPrintable(error.message()));
        return;
    }
    QVERIFY2(mayMake, "a row too long for a readable size was made");
    QCOMPARE(stamp.Entries.size(), std::size_t(3));
    for (const TextEntry &entry : stamp.Entries) {
        QVERIFY2(IntOrZero(entry[TextEntry::Size]) >= kDataStampMinPoints, qPrintable(entry[TextEntry::Size]));
        const QRectF cell = textCell(entry);
        for (const QPointF &corner : {cell.topLeft(), cell.topRight(), cell.bottomLeft(), cell.bottomRight()}) {
            QVERIFY2(std::hypot(corner.x() - 128, corner.y() - 128) <= 119,
                     qPrintable(QStringLiteral("%1: %2,%3").arg(entry[TextEntry::Text]).arg(corner.x()).arg(corner.y())));
        }
    }
    // Drawn, no ink of the rows falls on or outside the ring.
    TNamedStamp textOnly = stamp;
    textOnly.Rules = {TRule{}, TRule{}};
    const QImage image = draw(textOnly);
    const QImage ring = draw(TNamedStamp{QString(), {}, {TRule{}, TRule{}}, stamp.Colour, 15});
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            if (image.pixel(x, y) != ring.pixel(x, y))
                QVERIFY2(std::hypot(x + 0.5 - 128, y + 0.5 - 128) < 119.5, qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
        }
    }
}

// データ印を作る… with a row too long: the message in the standard error
// display, the dialog still open on what was typed, nothing loaded; once
// mended, OK makes the stamp.
void TestStampTemplates::dialogKeepsWhatWasTyped()
{
    QStringList errors;
    SetErrorSinkForTesting([&errors](const QString &, const QString &text) { errors << text; });
    const auto noSink = qScopeGuard([] { SetErrorSinkForTesting({}); });
    QWidget window;
    QList<TNamedStamp> loaded;
    // The window as the menu sees it: two faces, the widest dates.
    struct TControls final : IStampControls
    {
        QList<TNamedStamp> *Loaded;
        TNamedStamp CurrentStamp() const override { return {}; }
        void LoadStamp(const TNamedStamp &stamp) override { *Loaded << stamp; }
        QString StampsFolder() override { return {}; }
        QStringList FontNames() const override { return {QStringLiteral("IPAMincho"), QStringLiteral("IPAGothic")}; }
        QString SelectedFontName() const override { return QStringLiteral("IPAMincho"); }
        QString FormatDate(QStringView pattern) override { return wideDate(pattern); }
    } controls;
    controls.Loaded = &loaded;
    TSoramineSettings settings;
    TNamedStampMenu::TEnvironment env;
    env.Window = &window;
    env.Controls = &controls;
    env.Settings = &settings;
    const QString tooLong = letters(100);
    bool keptOpen = false;
    env.RunDialog = [&](QDialog &dialog) {
        dialog.show();
        if (!QTest::qWaitForWindowExposed(&dialog))
            return -1;
        auto *top = dialog.findChild<QLineEdit *>(QStringLiteral("DataStampTop"));
        auto *bottom = dialog.findChild<QLineEdit *>(QStringLiteral("DataStampBottom"));
        auto *ok = dialog.findChild<QAbstractButton *>(QStringLiteral("StampDialogOk"));
        if (!top || !bottom || !ok)
            return -1;
        top->setText(tooLong);
        bottom->setText(QStringLiteral("経理"));
        QTest::mouseClick(ok, Qt::LeftButton);
        keptOpen = dialog.isVisible() && top->text() == tooLong && bottom->text() == QStringLiteral("経理")
            && errors.size() == 1 && loaded.isEmpty();
        top->setText(QStringLiteral("検収"));
        QTest::mouseClick(ok, Qt::LeftButton);
        return dialog.isVisible() ? -1 : dialog.result();
    };
    TNamedStampMenu menu(std::move(env));
    menu.MakeDataStampClick();
    QVERIFY2(keptOpen, qPrintable(errors.join(u'\n')));
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.front().startsWith(QStringLiteral("上の文字「")), qPrintable(errors.front()));
    QCOMPARE(loaded.size(), 1);
    QCOMPARE(loaded.front().Entries.front()[TextEntry::Text], QStringLiteral("検収"));
    QCOMPARE(loaded.front().Entries.back()[TextEntry::Text], QStringLiteral("経理"));
}

void TestStampTemplates::faceOfADataStamp_data()
{
    QTest::addColumn<QStringList>("fonts"); // the window's font list
    QTest::addColumn<QStringList>("japanese"); // the font database's Japanese families
    QTest::addColumn<QString>("face");
    const QStringList latin{QStringLiteral("C059"), QStringLiteral("DejaVu Sans"), QStringLiteral("Default")};
    QTest::newRow("IPAMincho") << latin + QStringList{QStringLiteral("IPAGothic"), QStringLiteral("IPAMincho")}
                               << QStringList{QStringLiteral("IPAGothic"), QStringLiteral("IPAMincho")} << "IPAMincho";
    QTest::newRow("its Japanese name") << latin + QStringList{QStringLiteral("IPA明朝")} << QStringList() << "IPA明朝";
    // The first Japanese family the list has, by the system's name.
    QTest::newRow("another Japanese face")
        << latin + QStringList{QStringLiteral("Noto Serif CJK JP"), QStringLiteral("VL Gothic")}
        << QStringList{QStringLiteral("Droid Sans Japanese"), QStringLiteral("VL Gothic [VL]"),
                       QStringLiteral("Noto Serif CJK JP")}
        << "VL Gothic";
    QTest::newRow("no Japanese face") << latin << QStringList{QStringLiteral("Droid Sans Japanese")} << "C059";
}

// Before the user has chosen a face, a データ印 is offered in one that writes
// Japanese, never merely the first of the list.
void TestStampTemplates::faceOfADataStamp()
{
    QFETCH(QStringList, fonts);
    QFETCH(QStringList, japanese);
    QFETCH(QString, face);
    QCOMPARE(DataStampFace(fonts, japanese, QStringLiteral("C059")), face);
}

// データ印を作る… offers an example at first, then what it last made a stamp
// with, in the face last used while that is installed; a cancelled dialog
// changes nothing.
void TestStampTemplates::dialogOffersWhatWasLastMade()
{
    QWidget window;
    struct TControls final : IStampControls
    {
        QStringList Fonts{QStringLiteral("C059"), QStringLiteral("Default"), QStringLiteral("IPAGothic"),
                          QStringLiteral("IPAMincho")};
        TNamedStamp CurrentStamp() const override { return {}; }
        void LoadStamp(const TNamedStamp &) override {}
        QString StampsFolder() override { return {}; }
        QStringList FontNames() const override { return Fonts; }
        QString SelectedFontName() const override { return QStringLiteral("C059"); }
        QString FormatDate(QStringView pattern) override { return wideDate(pattern); }
    } controls;
    TSoramineSettings settings;
    QStringList offered; // top, bottom and face as each dialog opened
    QStringList answer; // what the user types and picks, then OK; empty: cancel
    TNamedStampMenu::TEnvironment env;
    env.Window = &window;
    env.Controls = &controls;
    env.Settings = &settings;
    env.JapaneseFamilies = [] { return QStringList{QStringLiteral("IPAGothic"), QStringLiteral("IPAMincho")}; };
    env.RunDialog = [&](QDialog &dialog) {
        auto *top = dialog.findChild<QLineEdit *>(QStringLiteral("DataStampTop"));
        auto *bottom = dialog.findChild<QLineEdit *>(QStringLiteral("DataStampBottom"));
        auto *face = dialog.findChild<QComboBox *>(QStringLiteral("DataStampFont"));
        if (!top || !bottom || !face)
            return -1;
        offered = {top->text(), bottom->text(), face->currentText()};
        if (answer.isEmpty())
            return int(QDialog::Rejected);
        top->setText(answer[0]);
        bottom->setText(answer[1]);
        face->setCurrentIndex(face->findText(answer[2]));
        dialog.accept();
        return dialog.isVisible() ? -1 : dialog.result();
    };
    TNamedStampMenu menu(std::move(env));

    menu.MakeDataStampClick();
    QCOMPARE(offered, (QStringList{QStringLiteral("受付"), QStringLiteral("総務部"), QStringLiteral("IPAMincho")}));
    QVERIFY(!settings.DataStampUsed);

    // The bottom row left out on purpose comes back blank.
    answer = QStringList{QStringLiteral("検収"), QString(), QStringLiteral("IPAGothic")};
    menu.MakeDataStampClick();
    QVERIFY(settings.DataStampUsed);
    answer.clear();
    menu.MakeDataStampClick();
    QCOMPARE(offered, (QStringList{QStringLiteral("検収"), QString(), QStringLiteral("IPAGothic")}));

    // A face no longer installed gives way to the Japanese one.
    controls.Fonts.removeAll(QStringLiteral("IPAGothic"));
    menu.MakeDataStampClick();
    QCOMPARE(offered, (QStringList{QStringLiteral("検収"), QString(), QStringLiteral("IPAMincho")}));
    QCOMPARE(settings.DataStampFont, QStringLiteral("IPAGothic"));
}

QTEST_MAIN(TestStampTemplates)
#include "tst_stamptemplates.moc"
