#include "state/stamptemplates.h"
#include "drawing/canvas.h"
#include "formats/intorzero.h"
#include "stamp/drawstamp.h"

#include <QFontMetricsF>
#include <QImage>
#include <QTest>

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

} // namespace

class TestStampTemplates final : public QObject
{
    Q_OBJECT

private slots:
    void dataStamp_data();
    void dataStamp();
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

QTEST_MAIN(TestStampTemplates)
#include "tst_stamptemplates.moc"
