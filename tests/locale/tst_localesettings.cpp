/*
 * Checks how a locale name becomes date and time settings, and how those settings print dates.
 * Table rows name a locale and the layouts, names, separators or printed text it must give; the
 * test bodies make the library calls and compare. Era names and years are also held, day by day,
 * against ICU's own calendars. Two tests change environment variables, which the whole process
 * shares, so they put them back before they compare anything.
 */
#include "locale/layouttranslation.h"
#include "locale/localesettings.h"
#include "locale/dateformat.h"

#include <QTest>

#include <unicode/calendar.h>
#include <unicode/dtfmtsym.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <functional>
#include <map>

namespace {

using TField = std::function<QString(const TFormatSettings &)>;

// Turns the field name in a table row into a getter, so that readsLocale can compare fields of
// different shapes as one QString. A new name in the rows needs an entry here, because the lookup
// with at() throws on an unknown key.
const std::map<QString, TField> &Fields()
{
    static const std::map<QString, TField> fields = {
        {"ShortDateFormat", [](const TFormatSettings &s) { return s.ShortDateFormat; }},
        {"LongDateFormat", [](const TFormatSettings &s) { return s.LongDateFormat; }},
        {"ShortTimeFormat", [](const TFormatSettings &s) { return s.ShortTimeFormat; }},
        {"LongTimeFormat", [](const TFormatSettings &s) { return s.LongTimeFormat; }},
        {"DateSeparator", [](const TFormatSettings &s) { return s.DateSeparator; }},
        {"TimeSeparator", [](const TFormatSettings &s) { return s.TimeSeparator; }},
        {"TimeAMString", [](const TFormatSettings &s) { return s.TimeAMString; }},
        {"TimePMString", [](const TFormatSettings &s) { return s.TimePMString; }},
        {"Language", [](const TFormatSettings &s) { return s.Language; }},
        {"months", [](const TFormatSettings &s) {
             // The first and last entries show that the arrays start at January and end at
             // December: "Jan|Dec|January|December" for US English. A list shifted by one month
             // would fail.
             return s.ShortMonthNames[0] + '|' + s.ShortMonthNames[11] + '|' + s.LongMonthNames[0] + '|'
                 + s.LongMonthNames[11];
         }},
        {"days", [](const TFormatSettings &s) {
             // Index 0 has to be Sunday and index 6 Saturday, whatever day the locale starts its
             // week on.
             return s.ShortDayNames[0] + '|' + s.ShortDayNames[6] + '|' + s.LongDayNames[0] + '|'
                 + s.LongDayNames[6];
         }},
        {"eras", [](const TFormatSettings &s) { return s.Eras ? QStringLiteral("yes") : QStringLiteral("no"); }},
    };
    return fields;
}

// Copies the text. The length is passed because getBuffer() does not promise a terminating zero.
QString ToQString(const icu::UnicodeString &text)
{
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

// The era name and year of `date` straight from ICU, for comparison.
struct TIcuEra
{
    QString Name;
    int Year = 0;
};

// Holds one ICU calendar and the era names that go with it. Check IsOk() before the first EraOf(),
// which relies on both. EraOf() is not const because it moves the shared calendar to the date
// asked for.
class TIcuReference final
{
public:
    explicit TIcuReference(const char *localeId)
    {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Locale locale(localeId);
        // createInstance takes ownership of the zone, while getGMT() returns one that ICU keeps,
        // hence the clone. With GMT a day starts at a whole multiple of 24 hours, which EraOf()
        // counts on.
        m_calendar.reset(icu::Calendar::createInstance(icu::TimeZone::getGMT()->clone(), locale, status));
        // ICU switches from Julian to Gregorian rules at a set date. Moving that far into the past
        // makes it count as QDate does, which uses Gregorian rules for all years. The cast also
        // matches calendars derived from the Gregorian one and gives null for others or for a
        // failed creation.
        if (auto *gregorian = dynamic_cast<icu::GregorianCalendar *>(m_calendar.get()))
            gregorian->setGregorianChange(-184303902528000000.0, status);
        // The formatter is made just to reach the locale's era names. It owns the array and dies
        // with the constructor, so the names are copied, in ICU's order, and the era number can
        // serve as the index.
        icu::SimpleDateFormat format(icu::UnicodeString(u"G"), locale, status);
        int32_t count = 0;
        const icu::UnicodeString *eras = format.getDateFormatSymbols()->getEras(count);
        for (int32_t k = 0; k < count; ++k)
            m_names.push_back(ToQString(eras[k]));
        // One status runs through all the calls above. ICU functions leave a failure code in
        // place, so a single look at the end covers them.
        m_ok = U_SUCCESS(status);
    }
    bool IsOk() const { return m_ok; }
    TIcuEra EraOf(QDate date)
    {
        UErrorCode status = U_ZERO_ERROR;
        // 2440588 is the Julian day number of 1970-01-01, where ICU's time starts. 1970-01-02 is
        // day 2440589, so it gives 1 * 86400000 ms; earlier dates give negative times.
        m_calendar->setTime(UDate(date.toJulianDay() - 2440588) * U_MILLIS_PER_DAY, status);
        const int era = m_calendar->get(UCAL_ERA, status);
        // UCAL_YEAR is the year within the era, not the Gregorian year: 2023 comes back as 5 in
        // the Japanese calendar.
        return {m_names.at(std::size_t(era)), m_calendar->get(UCAL_YEAR, status)};
    }

private:
    std::unique_ptr<icu::Calendar> m_calendar;
    std::vector<QString> m_names;
    bool m_ok = false;
};

} // namespace

// Qt Test runs the private slots as tests, except that a slot ending in _data fills the table for
// the slot it is named after, which then runs once per row. Renaming one of a pair means renaming
// the other.
class TestLocaleSettings final : public QObject
{
    Q_OBJECT

private slots:
    void readsLocale_data();
    void readsLocale();
    void formatsWithLocale_data();
    void formatsWithLocale();
    void translatesLayouts_data();
    void translatesLayouts();
    void eraServiceFollowsIcu_data();
    void eraServiceFollowsIcu();
    void picksUserLocale_data();
    void picksUserLocale();
    void userSettingsReadOnDemand_data();
    void userSettingsReadOnDemand();
};

// Each row checks a single field, so a failure names both the locale and the field that is wrong.
void TestLocaleSettings::readsLocale_data()
{
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("expected");

    // US English, whichever way it is asked for.
    for (const QByteArray locale : {"C", "POSIX", "", "C.UTF-8", "en_US.UTF-8"}) {
        // An empty locale name would leave a gap in the row's title, so it is shown as "unset".
        const auto row = [&](const char *field, const QString &expected) {
            QTest::addRow("%s %s", locale.isEmpty() ? "unset" : locale.constData(), field)
                << locale << field << expected;
        };
        // In these layouts m is the month and minutes are written n, which is why the time rows
        // below have "nn".
        row("ShortDateFormat", "m/d/yy");
        row("LongDateFormat", "mmmm d, yyyy");
        // CLDR puts a narrow no-break space before the marker.
        row("ShortTimeFormat", QString::fromUtf16(u"h:nn\u202FAMPM"));
        row("LongTimeFormat", QString::fromUtf16(u"h:nn:ss\u202FAMPM"));
        row("DateSeparator", "/");
        row("TimeSeparator", ":");
        row("TimeAMString", "AM");
        row("TimePMString", "PM");
        row("months", "Jan|Dec|January|December");
        row("days", "Sun|Sat|Sunday|Saturday");
        row("Language", "en");
        row("eras", "no");
    }

    const auto row = [](const char *locale, const char *field, const QString &expected) {
        // A plain const char * is stored as a QString, which suits the field column. The locale
        // column is a QByteArray, so that value has to be wrapped.
        QTest::addRow("%s %s", locale, field) << QByteArray(locale) << field << expected;
    };
    // Japanese: Gregorian layouts lose their era letters; eras come from the
    // alternate calendar.
    row("ja_JP.UTF-8", "ShortDateFormat", "yyyy/mm/dd");
    // Compare with the same field under @calendar=japanese below: there "yyyy年" turns into
    // "ggge年".
    row("ja_JP.UTF-8", "LongDateFormat", "yyyy年m月d日");
    row("ja_JP.UTF-8", "ShortTimeFormat", "h:nn");
    row("ja_JP.UTF-8", "LongTimeFormat", "h:nn:ss");
    row("ja_JP.UTF-8", "DateSeparator", "/");
    row("ja_JP.UTF-8", "TimeSeparator", ":");
    row("ja_JP.UTF-8", "TimeAMString", "午前");
    row("ja_JP.UTF-8", "TimePMString", "午後");
    row("ja_JP.UTF-8", "months", "1月|12月|1月|12月");
    row("ja_JP.UTF-8", "days", "日|土|日曜日|土曜日");
    row("ja_JP.UTF-8", "Language", "ja");
    row("ja_JP.UTF-8", "eras", "yes");

    // The era calendar as the locale's own calendar turns years into era years.
    row("ja_JP.UTF-8@calendar=japanese", "ShortDateFormat", "ge/m/d");
    row("ja_JP.UTF-8@calendar=japanese", "LongDateFormat", "ggge年m月d日");
    row("th_TH.UTF-8", "ShortDateFormat", "d/m/ee");
    row("th_TH.UTF-8", "LongDateFormat", "d mmmm eeee");
    row("th_TH.UTF-8", "eras", "yes");

    // The locale's separators are replaced by the separator items.
    row("de_DE.UTF-8", "ShortDateFormat", "dd/mm/yy");
    row("de_DE.UTF-8", "DateSeparator", ".");
    row("de_DE.UTF-8", "eras", "no");
    row("fi_FI.UTF-8", "LongTimeFormat", "h:nn:ss");
    row("fi_FI.UTF-8", "TimeSeparator", ".");
    row("ko_KR.UTF-8", "ShortDateFormat", "yy/m/d.");
    // A separator may be longer than one character. The last "." of the Korean layout has no space
    // after it, so it does not match ". " and stays as text.
    row("ko_KR.UTF-8", "DateSeparator", ". ");
    row("ko_KR.UTF-8", "ShortTimeFormat", "AMPM h:nn");
    // Literal letters stay quoted text; a date layout is lower-cased.
    row("fr_CA.UTF-8", "LongTimeFormat", "hh 'h' nn 'min' ss 's'");
    // The quotes must survive, or the d in 'de' would be read as a day.
    row("es_ES.UTF-8", "LongDateFormat", "d 'de' mmmm 'de' yyyy");

    // The region decides the script: Taiwan and Hong Kong give Hant, mainland China gives Hans.
    // Eras are likewise expected for zh_TW and not for zh_CN.
    row("zh_TW.UTF-8", "Language", "zh_Hant");
    row("zh_HK.UTF-8", "Language", "zh_Hant");
    row("zh_CN.UTF-8", "Language", "zh_Hans");
    row("zh_TW.UTF-8", "eras", "yes");
    row("zh_CN.UTF-8", "eras", "no");
}

void TestLocaleSettings::readsLocale()
{
    QFETCH(QByteArray, locale);
    QFETCH(QString, field);
    QFETCH(QString, expected);
    QCOMPARE(Fields().at(field)(ReadFormatSettings(locale)), expected);
}

void TestLocaleSettings::formatsWithLocale_data()
{
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("expected");

    // A Thursday with a one-digit day, so padding shows. Its era years follow from 2023: Reiwa
    // 2023 - 2018 = 5, Republic of China 2023 - 1911 = 112, Buddhist 2023 + 543 = 2566.
    const QDate day(2023, 10, 5);
    QTest::newRow("ja example") << QByteArray("ja_JP.UTF-8") << day << "ggge年m月d日" << "令和5年10月5日";
    QTest::newRow("ja g") << QByteArray("ja_JP.UTF-8") << day << "g" << "令";
    // An empty pattern at midnight prints the short date alone, with no time after it.
    QTest::newRow("ja short date") << QByteArray("ja_JP.UTF-8") << day << "" << "2023/10/05";
    QTest::newRow("ja long date") << QByteArray("ja_JP.UTF-8") << day << "dddddd" << "2023年10月5日";
    QTest::newRow("ja day and marker") << QByteArray("ja_JP.UTF-8") << day << "aaa ampm" << "木 午前";
    // Eras change in the middle of a year: 7 January 1989 is still Showa 64 and the next day is
    // Heisei 1. A lookup by year alone would fail one of these two rows.
    QTest::newRow("Showa 64") << QByteArray("ja_JP.UTF-8") << QDate(1989, 1, 7) << "ggge" << "昭和64";
    QTest::newRow("Heisei 1") << QByteArray("ja_JP.UTF-8") << QDate(1989, 1, 8) << "ggge" << "平成1";
    QTest::newRow("Heisei 31") << QByteArray("ja_JP.UTF-8") << QDate(2019, 4, 30) << "ggge" << "平成31";
    QTest::newRow("Reiwa 1") << QByteArray("ja_JP.UTF-8") << QDate(2019, 5, 1) << "ggge" << "令和1";
    QTest::newRow("Meiji 1") << QByteArray("ja_JP.UTF-8") << QDate(1868, 9, 8) << "ggge" << "明治1";
    // The day before the first served era. Name and year both print as nothing, and the brackets
    // make the space left between them visible.
    QTest::newRow("before Meiji") << QByteArray("ja_JP.UTF-8") << QDate(1868, 9, 7) << "[gg ee]" << "[ ]";
    QTest::newRow("long before Meiji") << QByteArray("ja_JP.UTF-8") << QDate(1600, 1, 1) << "[gg ee]" << "[ ]";
    // "dddddd" stands for the long date layout, which for this locale is itself an era layout, so
    // era items must also work when reached through another item.
    QTest::newRow("era calendar layout") << QByteArray("ja_JP.UTF-8@calendar=japanese") << day << "dddddd"
                                         << "令和5年10月5日";
    QTest::newRow("ROC") << QByteArray("zh_TW.UTF-8") << day << "gg eee" << "民國 112";
    QTest::newRow("ROC first day") << QByteArray("zh_TW.UTF-8") << QDate(1912, 1, 1) << "gge" << "民國1";
    QTest::newRow("before ROC") << QByteArray("zh_TW.UTF-8") << QDate(1911, 12, 31) << "[gg e]" << "[ ]";
    QTest::newRow("Hong Kong ROC") << QByteArray("zh_HK.UTF-8") << day << "gg eee" << "民國 112";
    QTest::newRow("Buddhist") << QByteArray("th_TH.UTF-8") << day << "gg eeee" << "พ.ศ. 2566";
    // "ddddd" takes the short layout d/m/ee, and ee keeps the last two digits of 2566.
    QTest::newRow("Thai short date") << QByteArray("th_TH.UTF-8") << day << "ddddd" << "5/10/66";
    // Without eras the four items vanish and the three spaces between them remain.
    QTest::newRow("Gregorian only") << QByteArray("en_US.UTF-8") << day << "[g gg e eeee]" << "[   ]";
    QTest::newRow("Simplified Chinese") << QByteArray("zh_CN.UTF-8") << day << "[gg e]" << "[ ]";
    QTest::newRow("C short date") << QByteArray("C") << day << "" << "10/5/23";
    QTest::newRow("US marker") << QByteArray("C") << day << "t" << QString::fromUtf16(u"12:00\u202FAM");
}

void TestLocaleSettings::formatsWithLocale()
{
    QFETCH(QByteArray, locale);
    QFETCH(QDate, date);
    QFETCH(QString, pattern);
    QFETCH(QString, expected);
    // The time is fixed at midnight, so rows with a marker expect the morning one, and a 12-hour
    // clock shows 12:00.
    QCOMPARE(FormatDateTime(pattern, QDateTime(date, QTime(0, 0)), ReadFormatSettings(locale)), expected);
}

void TestLocaleSettings::translatesLayouts_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<bool>("eraCalendar");
    QTest::addColumn<bool>("cjk");
    QTest::addColumn<QString>("expected");

    QTest::newRow("Gregorian, CJK") << "date" << "yyyy/MM/dd" << "/" << false << true << "yyyy/mm/dd";
    // Just the letters go; the space after them stays at the front of the result.
    QTest::newRow("era letters removed") << "date" << "gg yyyy/MM/dd" << "/" << false << true << " yyyy/mm/dd";
    QTest::newRow("era letters kept") << "date" << "gg yyyy/MM/dd" << "/" << false << false << "gg yyyy/mm/dd";
    // In a CJK era layout "gg" grows to "ggg", the full era name, and y becomes e. The quoted 年, 月
    // and 日 pass through.
    QTest::newRow("era calendar") << "date" << "gg y'年'M'月'd'日'" << "/" << true << true << "ggg e'年'm'月'd'日'";
    // Year letters are swapped one for one, so the width is kept, and a capital Y counts as well.
    QTest::newRow("era years") << "date" << "yyyy|yy|y|YY" << "/" << true << false << "eeee|ee|e|ee";
    QTest::newRow("quoted letters untouched") << "date" << "'gy' yy" << "/" << true << true << "'gy' ee";
    QTest::newRow("quoted g kept") << "date" << "\"g\" d" << "/" << false << true << "\"g\" d";
    QTest::newRow("separator") << "date" << "dd.MM.yyyy" << "." << false << false << "dd/mm/yyyy";
    QTest::newRow("quoted separator stays") << "date" << "dd'.'MM.yy" << "." << false << false << "dd'.'mm/yy";
    // The separator ". " matches twice, after yy and after M. The final "." lacks the space and is
    // left alone.
    QTest::newRow("long separator") << "date" << "yy. M. d." << ". " << false << true << "yy/m/d.";
    // Lower-casing reaches into quoted text, so 'De' becomes 'de'. Time layouts differ: the last
    // row keeps 'Tm' as it is.
    QTest::newRow("lower-cased whole") << "date" << "d 'De' MMMM" << "/" << false << false << "d 'de' mmmm";

    // Months do not occur in a time layout, so mm can only mean minutes and becomes nn; tt becomes
    // AMPM.
    QTest::newRow("12-hour") << "time" << "h:mm:ss tt" << ":" << false << false << "h:nn:ss AMPM";
    QTest::newRow("single t") << "time" << "HH:mm t" << ":" << false << false << "hh:nn a/p";
    QTest::newRow("marker first") << "time" << "tt h:mm" << ":" << false << false << "AMPM h:nn";
    QTest::newRow("time separator") << "time" << "H.mm.ss" << "." << false << false << "h:nn:ss";
    QTest::newRow("quoted parts kept") << "time" << "HH 'h' mm 'Tm'" << ":" << false << false
                                       << "hh 'h' nn 'Tm'";
}

void TestLocaleSettings::translatesLayouts()
{
    QFETCH(QString, kind);
    QFETCH(QString, layout);
    QFETCH(QString, separator);
    QFETCH(bool, eraCalendar);
    QFETCH(bool, cjk);
    QFETCH(QString, expected);
    // Time layouts take no calendar or script, so the two flags in the "time" rows have no effect.
    const QString actual = kind == u"date" ? TranslateDateLayout(layout, separator, eraCalendar, cjk)
                                           : TranslateTimeLayout(layout, separator);
    QCOMPARE(actual, expected);
}

// The service gets the plain locale and must find the alternate calendar by itself, while ICU is
// told which one through the calendar keyword. ICU also names eras outside servedEras, such as
// Japanese ones before Meiji.
void TestLocaleSettings::eraServiceFollowsIcu_data()
{
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<QByteArray>("icuLocale");
    QTest::addColumn<QStringList>("servedEras");

    QTest::newRow("Japanese") << QByteArray("ja_JP.UTF-8") << QByteArray("ja_JP@calendar=japanese")
                              << QStringList{"明治", "大正", "昭和", "平成", "令和"};
    QTest::newRow("Republic of China") << QByteArray("zh_TW.UTF-8") << QByteArray("zh_TW@calendar=roc")
                                       << QStringList{"民國"};
    QTest::newRow("Buddhist") << QByteArray("th_TH.UTF-8") << QByteArray("th_TH@calendar=buddhist")
                              << QStringList{"พ.ศ."};
}

// Day by day, the service answers exactly what ICU's calendar says, within the
// eras it serves, and nothing outside them.
void TestLocaleSettings::eraServiceFollowsIcu()
{
    QFETCH(QByteArray, locale);
    QFETCH(QByteArray, icuLocale);
    QFETCH(QStringList, servedEras);

    const std::shared_ptr<const TEraService> service = CreateEraService(locale);
    QVERIFY(service);
    TIcuReference reference(icuLocale.constData());
    QVERIFY(reference.IsOk());
    // Starting in 1860 puts days before the first Meiji and Republic of China dates into the loop,
    // so the "no era" answer is tested as well.
    for (QDate date(1860, 1, 1); date <= QDate(2100, 12, 31); date = date.addDays(1)) {
        const TIcuEra expected = reference.EraOf(date);
        const std::optional<TEraInfo> actual = service->EraOf(date);
        if (!servedEras.contains(expected.Name)) {
            // The loop runs inside a single row, so the message carries the date that failed.
            QVERIFY2(!actual, qPrintable(date.toString(Qt::ISODate)));
            continue;
        }
        // Has to come before the comparisons: it leaves the test when there is no value, and they
        // dereference it.
        QVERIFY2(actual, qPrintable(date.toString(Qt::ISODate)));
        QCOMPARE(actual->Name, expected.Name);
        QCOMPARE(actual->Year, expected.Year);
    }
}

// An empty value stands for a variable that is not set. The rows drop the variables one at a time,
// from LC_ALL through LC_TIME to LANG, and with none left the name is empty.
void TestLocaleSettings::picksUserLocale_data()
{
    QTest::addColumn<QByteArray>("lcAll");
    QTest::addColumn<QByteArray>("lcTime");
    QTest::addColumn<QByteArray>("lang");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("LC_ALL first") << QByteArray("ja_JP.UTF-8") << QByteArray("de_DE.UTF-8")
                                  << QByteArray("en_US.UTF-8") << QByteArray("ja_JP.UTF-8");
    QTest::newRow("then LC_TIME") << QByteArray() << QByteArray("de_DE.UTF-8") << QByteArray("en_US.UTF-8")
                                  << QByteArray("de_DE.UTF-8");
    QTest::newRow("then LANG") << QByteArray() << QByteArray() << QByteArray("th_TH.UTF-8")
                               << QByteArray("th_TH.UTF-8");
    QTest::newRow("none") << QByteArray() << QByteArray() << QByteArray() << QByteArray();
}

void TestLocaleSettings::picksUserLocale()
{
    QFETCH(QByteArray, lcAll);
    QFETCH(QByteArray, lcTime);
    QFETCH(QByteArray, lang);
    QFETCH(QByteArray, expected);

    // names, saved and values share one order, so index k means the same variable in all three.
    const char *names[] = {"LC_ALL", "LC_TIME", "LANG"};
    QByteArray saved[3];
    for (int k = 0; k < 3; ++k)
        saved[k] = qgetenv(names[k]);
    const QByteArray values[] = {lcAll, lcTime, lang};
    for (int k = 0; k < 3; ++k) {
        if (values[k].isEmpty())
            qunsetenv(names[k]);
        else
            qputenv(names[k], values[k]);
    }
    // The result is kept and compared after the variables are restored. QCOMPARE returns from the
    // function on failure, which would otherwise leave the row's values behind for later tests.
    const QByteArray actual = UserTimeLocaleName();
    for (int k = 0; k < 3; ++k) {
        if (saved[k].isEmpty())
            qunsetenv(names[k]);
        else
            qputenv(names[k], saved[k]);
    }
    QCOMPARE(actual, expected);
}

// Crosses 10 locales with 14 patterns, 140 rows, each starting from settings of which no part has
// been used by an earlier pattern.
void TestLocaleSettings::userSettingsReadOnDemand_data()
{
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<QString>("pattern");

    // Each part alone, parts after one another, and a layout that reads
    // another part from inside it.
    const char16_t *const patterns[] = {u"yyyy.mm.dd", u"yyyy/mm/dd", u"h:nn:ss", u"ggge年m月d日", u"g",
                                        u"mmm mmmm ddd dddd aaa", u"h ampm", u"", u"ddddd", u"dddddd",
                                        u"c", u"t", u"tt", u"mmm dddddd tt ggg e/ee:ampm c"};
    for (const QByteArray locale : {"", "C", "en_US.UTF-8", "ja_JP.UTF-8", "ja_JP.UTF-8@calendar=japanese",
                                    "zh_TW.UTF-8", "th_TH.UTF-8", "de_DE.UTF-8", "ko_KR.UTF-8", "fr_CA.UTF-8"}) {
        for (const char16_t *pattern : patterns) {
            QTest::addRow("%s %s", locale.isEmpty() ? "unset" : locale.constData(),
                          qPrintable(QString::fromUtf16(pattern)))
                << locale << QString::fromUtf16(pattern);
        }
    }
}

// The window's settings, read part by part as patterns need them, print
// what the settings read whole print.
void TestLocaleSettings::userSettingsReadOnDemand()
{
    QFETCH(QByteArray, locale);
    QFETCH(QString, pattern);

    const QByteArray saved = qgetenv("LC_ALL");
    // qgetenv gives an empty array both for an unset variable and for an empty one, so the
    // difference is recorded here for the restore.
    const bool wasSet = qEnvironmentVariableIsSet("LC_ALL");
    if (locale.isEmpty())
        qunsetenv("LC_ALL");
    else
        qputenv("LC_ALL", locale);
    const TFormatSettings onDemand = ReadUserFormatSettings();
    // With LC_ALL removed, LC_TIME or LANG may still decide, so the name actually in force is read
    // here instead of using the row's value.
    const QByteArray userLocale = UserTimeLocaleName();
    // The environment goes back before anything is formatted. Parts read later, while a pattern
    // prints, must still follow the locale in force when onDemand was made.
    if (wasSet)
        qputenv("LC_ALL", saved);
    else
        qunsetenv("LC_ALL");

    const TFormatSettings whole = ReadFormatSettings(userLocale);
    // Midnight and 13:04:05 cover both day markers, a time of zero, and one-digit minutes and
    // seconds. The second round also uses parts the first has already read.
    for (const QTime time : {QTime(0, 0), QTime(13, 4, 5)}) {
        const QDateTime when(QDate(2023, 10, 5), time);
        QCOMPARE(FormatDateTime(pattern, when, onDemand), FormatDateTime(pattern, when, whole));
    }
}

// Runs without an application object. The moc file has to be included below because the class with
// Q_OBJECT is defined in this source file.
QTEST_APPLESS_MAIN(TestLocaleSettings)
#include "tst_localesettings.moc"
