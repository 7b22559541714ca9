/*
 * Compares the text FormatDateTime gives with tables of pattern, moment and expected output, using
 * settings written out by hand or taken from the defaults, so the results do not hang on the
 * locale of the machine. SettingsSets builds the settings and files them under short names, which
 * the table rows use to pick one. One test checks the printed text. The other puts a recording
 * reader in front of the same settings and checks that the text stays equal and that the parts
 * asked for, and their order, are the expected ones.
 */
#include "locale/dateformat.h"

#include <QTest>

#include <map>

namespace {

// Eras with fixed names and first days, so the formatter's own rules are
// tested apart from any calendar data (the real calendars are tested with the
// locale settings).
class TFakeEras final : public TEraService
{
public:
    struct TEra
    {
        // The first day belongs to the era itself, since EraOf compares with >=.
        QDate First;
        QString Name;
    };
    explicit TFakeEras(std::vector<TEra> eras) : m_eras(std::move(eras)) {}

    // Walks from the last era back, so the latest one that has begun by the date wins. Years are
    // counted by calendar year with the starting year as 1: 30 April 2019 still falls in the era
    // begun in 1989 and gives 2019 - 1989 + 1 = 31, while the next day gives 2019 - 2019 + 1 = 1.
    // A date before the first era gives no value.
    std::optional<TEraInfo> EraOf(QDate date) const override
    {
        for (auto it = m_eras.rbegin(); it != m_eras.rend(); ++it) {
            if (date >= it->First)
                return TEraInfo{it->Name, date.year() - it->First.year() + 1};
        }
        return std::nullopt;
    }

private:
    // Must be sorted by first day, oldest first, because EraOf stops at the first match from the
    // end.
    std::vector<TEra> m_eras;
};

// The base that several other sets copy and then change. It sets no era service, which the row "no
// era service" relies on.
TFormatSettings UsSettings()
{
    TFormatSettings s;
    s.ShortDateFormat = "m/d/yy";
    s.LongDateFormat = "mmmm d, yyyy";
    s.ShortTimeFormat = "h:nn AMPM";
    s.LongTimeFormat = "h:nn:ss AMPM";
    s.DateSeparator = "/";
    s.TimeSeparator = ":";
    s.TimeAMString = "am";
    s.TimePMString = "pm";
    s.ShortMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    s.LongMonthNames = {"January", "February", "March",     "April",   "May",      "June",
                        "July",    "August",   "September", "October", "November", "December"};
    // Both day lists start with Sunday, while QDate counts Monday as 1 and Sunday as 7; the
    // "Sunday first" row guards that conversion.
    s.ShortDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    s.LongDayNames = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    s.Language = "en";
    return s;
}

// Its date layouts contain era items, so even "c" and "ddddd" need the era service here. The time
// layouts have no AM/PM marker, so they need no names.
TFormatSettings JapaneseSettings()
{
    TFormatSettings s;
    s.ShortDateFormat = "ggge/m/d";
    s.LongDateFormat = "ggge年m月d日";
    s.ShortTimeFormat = "h:nn";
    s.LongTimeFormat = "h:nn:ss";
    s.DateSeparator = "/";
    s.TimeSeparator = ":";
    s.TimeAMString = "午前";
    s.TimePMString = "午後";
    // Short and long month names are the same: the number from 1 to 12 followed by the month sign.
    for (int k = 0; k < 12; ++k)
        s.ShortMonthNames[k] = s.LongMonthNames[k] = QString::number(k + 1) + "月";
    s.ShortDayNames = {"日", "月", "火", "水", "木", "金", "土"};
    s.LongDayNames = {"日曜日", "月曜日", "火曜日", "水曜日", "木曜日", "金曜日", "土曜日"};
    s.Language = "ja";
    // Listed oldest first, as EraOf needs. With nothing before 1989, a date in 1980 has no era.
    s.Eras = std::make_shared<TFakeEras>(std::vector<TFakeEras::TEra>{
        {QDate(1989, 1, 8), "平成"}, {QDate(2019, 5, 1), "令和"}});
    return s;
}

// Builds the sets by the names used in the "settings" column. Most variants start as a copy of a
// base set and change a few fields, so a failing row points at those fields.
std::map<QString, TFormatSettings> SettingsSets()
{
    std::map<QString, TFormatSettings> sets;
    sets["us"] = UsSettings();
    sets["defaults"] = DefaultFormatSettings();
    sets["ja"] = JapaneseSettings();

    // Keeps the English layouts and names; just the language and the eras differ. One "g" is
    // expected to give the last two characters of the four-character name.
    TFormatSettings zh = UsSettings();
    zh.Language = "zh_Hant";
    zh.Eras = std::make_shared<TFakeEras>(std::vector<TFakeEras::TEra>{{QDate(1912, 1, 1), "中華民國"}});
    sets["zh"] = zh;

    TFormatSettings zhShort = zh;
    // Gives the copy a calendar of its own; zh still points to the first one. A name of two
    // characters has nothing to shorten, so "g" and "gg" print the same.
    zhShort.Eras = std::make_shared<TFakeEras>(std::vector<TFakeEras::TEra>{{QDate(1912, 1, 1), "民國"}});
    sets["zh two-character era"] = zhShort;

    // The Japanese shortening with a name outside the Basic Multilingual Plane.
    TFormatSettings jaWide = JapaneseSettings();
    // The first character takes two UTF-16 units, so a "g" that cut after one unit would leave
    // half a surrogate pair.
    jaWide.Eras = std::make_shared<TFakeEras>(std::vector<TFakeEras::TEra>{{QDate(2000, 1, 1), "𠀋和"}});
    sets["ja wide"] = jaWide;

    // A language without shortening sees the whole name even for one "g".
    TFormatSettings enEra = UsSettings();
    enEra.Eras = std::make_shared<TFakeEras>(std::vector<TFakeEras::TEra>{{QDate(1912, 1, 1), "中華民國"}});
    sets["en with eras"] = enEra;

    // Layouts that use the layout items themselves, and unusual separators.
    TFormatSettings odd = UsSettings();
    // Layout items inside a layout print nothing, but the blanks around them stay: "ddddd" on 5
    // October 2023 gives "[5", six blanks and "Thu]".
    odd.ShortDateFormat = "[d c ddddd dddddd t tt ddd]";
    odd.LongDateFormat = "<mmm/yy>";
    odd.ShortTimeFormat = "{h:nn t}";
    odd.LongTimeFormat = "(hh:nn:ss c)";
    // An empty separator makes "d/m" print "510", and the long one below makes "h:n" print "13 -
    // 4".
    odd.DateSeparator = "";
    odd.TimeSeparator = " - ";
    sets["odd"] = odd;

    // An empty layout has to print nothing. It must not be taken for "c", as an empty pattern is.
    TFormatSettings empty = UsSettings();
    empty.ShortDateFormat.clear();
    empty.LongTimeFormat.clear();
    sets["empty layouts"] = empty;
    return sets;
}

// The time defaults to midnight, which matters to the rows: at midnight "c" prints the date alone.
QDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms));
}

// Reads each part from a complete set, and notes which parts were asked for.
class TRecordingReader final : public TFormatPartReader
{
public:
    // Keeps its own copy of the settings but only a reference to the list, so the list must
    // outlive the reader.
    TRecordingReader(TFormatSettings source, QStringList &read) : m_source(std::move(source)), m_read(read) {}

    // Copies just the fields of the part asked for. If the formatter used a field without asking
    // for its part, it would print the default value, and the comparison with the complete
    // settings could show it.
    void Read(TFormatPart part, TFormatSettings &settings) override
    {
        const TFormatSettings &s = m_source;
        switch (part) {
        case TFormatPart::Names:
            m_read << "names";
            settings.ShortMonthNames = s.ShortMonthNames;
            settings.LongMonthNames = s.LongMonthNames;
            settings.ShortDayNames = s.ShortDayNames;
            settings.LongDayNames = s.LongDayNames;
            // The AM/PM texts come with the names, not with the times, so "h ampm" is expected to
            // read "names" alone.
            settings.TimeAMString = s.TimeAMString;
            settings.TimePMString = s.TimePMString;
            break;
        case TFormatPart::Dates:
            m_read << "dates";
            settings.ShortDateFormat = s.ShortDateFormat;
            settings.LongDateFormat = s.LongDateFormat;
            settings.DateSeparator = s.DateSeparator;
            break;
        case TFormatPart::Times:
            m_read << "times";
            settings.ShortTimeFormat = s.ShortTimeFormat;
            settings.LongTimeFormat = s.LongTimeFormat;
            settings.TimeSeparator = s.TimeSeparator;
            break;
        case TFormatPart::Eras:
            m_read << "eras";
            settings.Eras = s.Eras;
            // The language travels with the eras because it decides how a single "g" shortens the
            // name.
            settings.Language = s.Language;
            break;
        }
    }

private:
    TFormatSettings m_source;
    QStringList &m_read;
};

} // namespace

// Qt Test runs a slot once for each row added by the slot of the same name ending in _data.
class TestDateFormat final : public QObject
{
    Q_OBJECT

private slots:
    void formats_data();
    void formats();
    void readsOnlyWhatItPrints_data();
    void readsOnlyWhatItPrints();
};

// The "settings" column holds a name from SettingsSets, so a new set must be added there before a
// row can use it.
void TestDateFormat::formats_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("expected");

    const QDateTime day = At(2023, 10, 5);                  // a Thursday, midnight
    const QDateTime march = At(2024, 3, 7);                 // single-digit month and day
    // Minutes, seconds and milliseconds of one digit make missing or extra padding visible.
    const QDateTime afternoon = At(2023, 10, 5, 13, 4, 5, 7);
    // With 60 milliseconds, "z" and "zz" give "60" but "zzz" gives "060".
    const QDateTime morning = At(2023, 10, 5, 9, 8, 7, 60);
    const QDateTime noon = At(2023, 10, 5, 12, 0);

    // Everyday items.
    QTest::newRow("dotted date") << "yyyy.mm.dd" << day << "us" << "2023.10.05";
    QTest::newRow("empty pattern is c") << "" << day << "us" << "10/5/23";
    QTest::newRow("empty pattern, default set") << "" << day << "defaults" << "10/5/23";
    QTest::newRow("lone dollar of $$") << "$" << day << "us" << "$";
    QTest::newRow("quoted then hour") << "'at' h" << day << "us" << "at 0";
    QTest::newRow("hour and minutes at midnight") << "h:nn" << day << "us" << "0:00";
    QTest::newRow("upper case letters") << "YYYY.MM.DD" << day << "us" << "2023.10.05";

    // Quotes.
    QTest::newRow("unclosed single quote") << "'unclosed" << day << "us" << "unclosed";
    // An unclosed quote takes the rest of the pattern as text, so the second "d" is not a day: "5"
    // and then "x d".
    QTest::newRow("unclosed double quote ends the pattern") << "d\"x d" << day << "us" << "5x d";
    QTest::newRow("empty pair") << "d''d" << day << "us" << "55";
    QTest::newRow("empty double pair") << "\"\"" << day << "us" << "";
    // A doubled quote is not an escaped one. It closes one part and opens the next, so no quote is
    // printed.
    QTest::newRow("two quoted parts") << "'it''s'" << day << "us" << "its";
    QTest::newRow("other quote inside") << "\"it's\" 'say \"d\"'" << day << "us" << "it's say \"d\"";
    QTest::newRow("letters in quotes stay text") << "'dd/mm h'" << day << "us" << "dd/mm h";

    // Separators.
    QTest::newRow("date separator") << "d/m" << day << "us" << "5/10";
    QTest::newRow("empty date separator") << "d/m" << day << "odd" << "510";
    QTest::newRow("long time separator") << "h:n" << afternoon << "odd" << "13 - 4";

    // Day items.
    QTest::newRow("d") << "d" << march << "us" << "7";
    QTest::newRow("dd") << "dd" << march << "us" << "07";
    QTest::newRow("ddd") << "ddd" << day << "us" << "Thu";
    QTest::newRow("dddd") << "dddd" << day << "us" << "Thursday";
    QTest::newRow("ddddd") << "ddddd" << day << "us" << "10/5/23";
    QTest::newRow("dddddd") << "dddddd" << day << "us" << "October 5, 2023";
    QTest::newRow("ddddddd") << "ddddddd" << day << "us" << "October 5, 2023";
    // A run ends where the case changes: "Dd" is two single items, "77", and not "07".
    QTest::newRow("Dd is two items") << "Dd" << march << "us" << "77";
    QTest::newRow("Sunday first") << "ddd dddd" << At(2023, 10, 8) << "us" << "Sun Sunday";
    QTest::newRow("Japanese day names") << "dddd" << day << "ja" << "木曜日";

    // Month items.
    QTest::newRow("m") << "m" << march << "us" << "3";
    QTest::newRow("mm") << "mm" << march << "us" << "03";
    QTest::newRow("mmm") << "mmm" << march << "us" << "Mar";
    QTest::newRow("mmmm") << "mmmm" << march << "us" << "March";
    QTest::newRow("mmmmm") << "mmmmm" << march << "us" << "March";
    QTest::newRow("mM is two items") << "mM" << march << "us" << "33";

    // Year items.
    QTest::newRow("y") << "y" << day << "us" << "23";
    QTest::newRow("yy") << "yy" << At(2005, 1, 1) << "us" << "05";
    QTest::newRow("yyy") << "yyy" << day << "us" << "2023";
    QTest::newRow("yyyyy") << "yyyyy" << day << "us" << "2023";
    QTest::newRow("short year padded") << "yyyy|yy" << At(5, 6, 7) << "us" << "0005|05";
    // Four letters set a least width, not a limit, so the year 12345 prints in full, while "yy"
    // takes its last two digits, 45.
    QTest::newRow("long year never cut") << "yyyy|yy" << At(12345, 6, 7) << "us" << "12345|45";

    // Hours, minutes after "h", seconds, milliseconds.
    QTest::newRow("h afternoon") << "h" << afternoon << "us" << "13";
    QTest::newRow("hh morning") << "hh" << morning << "us" << "09";
    QTest::newRow("hhh is hh") << "hhh" << morning << "us" << "09";
    QTest::newRow("m after h is minutes") << "h:m" << afternoon << "us" << "13:4";
    QTest::newRow("mm after hh is minutes") << "hh:mm" << morning << "us" << "09:08";
    QTest::newRow("upper case minutes") << "H:MM" << afternoon << "us" << "13:04";
    // After an hour even three letters mean minutes, printed as "04" and not as a month name.
    QTest::newRow("mmm after h is minutes") << "h mmm" << afternoon << "us" << "13 04";
    // Blanks and separators keep the link from the hour to "m", but another letter breaks it, so
    // "m" is the month, 10. An item in between, such as "n" or "d" in the next rows, breaks it
    // too.
    QTest::newRow("another letter between") << "h x m" << afternoon << "us" << "13 x 10";
    QTest::newRow("m after n is a month") << "h:nn m" << afternoon << "us" << "13:04 10";
    QTest::newRow("d between") << "hdm" << afternoon << "us" << "13510";
    QTest::newRow("n nn") << "n nn" << morning << "us" << "8 08";
    QTest::newRow("s ss sss") << "s ss sss" << morning << "us" << "7 07 07";
    QTest::newRow("z zz zzz zzzz") << "z zz zzz zzzz" << morning << "us" << "60 60 060 060";
    QTest::newRow("z small") << "z|zz|zzz" << afternoon << "us" << "7|07|007";
    QTest::newRow("time items at midnight") << "hh:nn:ss.zzz" << day << "us" << "00:00:00.000";

    // 12-hour forms.
    QTest::newRow("am/pm afternoon") << "h am/pm" << afternoon << "us" << "1 pm";
    QTest::newRow("am/pm midnight") << "h am/pm" << day << "us" << "12 am";
    QTest::newRow("AM/PM noon") << "hh AM/PM" << noon << "us" << "12 PM";
    // The marker's own letters are printed with their case. "ampm" instead takes the text from the
    // settings, so "AMPM" below gives "am".
    QTest::newRow("mixed case marker") << "h Am/pM" << afternoon << "us" << "1 pM";
    QTest::newRow("mixed case marker before noon") << "h Am/pM" << morning << "us" << "9 Am";
    QTest::newRow("a/p") << "h:nn a/p" << afternoon << "us" << "1:04 p";
    QTest::newRow("A/P morning") << "h:nn A/P" << morning << "us" << "9:08 A";
    QTest::newRow("ampm") << "h:nn ampm" << afternoon << "us" << "1:04 pm";
    QTest::newRow("AMPM morning") << "hh:nn AMPM" << morning << "us" << "09:08 am";
    QTest::newRow("ampm Japanese") << "ampmh時" << afternoon << "ja" << "午後1時";
    QTest::newRow("marker before the hour") << "am/pm h" << afternoon << "us" << "pm 1";
    QTest::newRow("quoted marker does not count") << "h 'am/pm'" << afternoon << "us" << "13 am/pm";
    // The hour looks ahead for a marker and stops at the first "a". Here that is the day name
    // "aaa", so the hour stays 13 though a marker follows.
    QTest::newRow("only the first a counts") << "h aaa am/pm" << afternoon << "us" << "13 Thu pm";
    QTest::newRow("a that starts nothing stops the look") << "h ax am/pm" << afternoon << "us" << "13 ax pm";
    // The first hour's look ends at the second "h", giving 13; the second hour finds the marker
    // and gives 1.
    QTest::newRow("look stops at the next h") << "h h am/pm" << afternoon << "us" << "13 1 pm";
    QTest::newRow("look stops at a quoted h") << "h 'h' am/pm" << afternoon << "us" << "13 h pm";
    // Once a marker has been printed, later hours use the 12-hour form without looking ahead.
    QTest::newRow("12-hour stays on") << "am/pm h h" << afternoon << "us" << "pm 1 1";
    QTest::newRow("12-hour hour at midnight") << "h a/p" << day << "us" << "12 a";

    // The other a-items and a lone a.
    QTest::newRow("aaaa") << "aaaa" << day << "us" << "Thursday";
    QTest::newRow("aaa") << "aaa" << day << "us" << "Thu";
    // Four letters make the day name and the fifth is left over as a lone "a", which is copied.
    QTest::newRow("aaaaa") << "aaaaa" << day << "us" << "Thursdaya";
    QTest::newRow("lone a copied with its case") << "a A ax" << day << "us" << "a A ax";
    // Without the final "m" this is no marker: "a" is copied, "m" is the month, 10, "/" is the
    // date separator and "p" is copied.
    QTest::newRow("cut-off marker") << "am/p" << afternoon << "us" << "a10/p";

    // Layouts from the settings.
    QTest::newRow("c at midnight") << "c" << day << "us" << "10/5/23";
    QTest::newRow("c with a time") << "c" << afternoon << "us" << "10/5/23 1:04:05 pm";
    QTest::newRow("ccc is c") << "ccc" << afternoon << "us" << "10/5/23 1:04:05 pm";
    QTest::newRow("t") << "t" << afternoon << "us" << "1:04 pm";
    QTest::newRow("tt") << "tt" << afternoon << "us" << "1:04:05 pm";
    QTest::newRow("ttt") << "ttt" << morning << "us" << "9:08:07 am";
    // Unlike "c", "t" prints the time at midnight too, and 0 hours become 12.
    QTest::newRow("t at midnight") << "t" << day << "us" << "12:00 am";
    QTest::newRow("layouts one level deep") << "ddddd" << day << "odd" << "[5      Thu]";
    QTest::newRow("c one level deep") << "c" << afternoon << "odd" << "[5      Thu] (13 - 04 - 05 )";
    QTest::newRow("t one level deep") << "t|dddddd" << day << "odd" << "{0 - 00 }|<Oct23>";
    QTest::newRow("empty short date layout") << "c|ddddd|" << day << "empty layouts" << "||";
    // The blank that "c" puts between date and time stays even when both layouts are empty.
    QTest::newRow("empty long time after c") << "c" << afternoon << "empty layouts" << " ";

    // Eras.
    QTest::newRow("era example") << "ggge年m月d日" << day << "ja" << "令和5年10月5日";
    QTest::newRow("g Japanese") << "g" << day << "ja" << "令";
    QTest::newRow("gg") << "gg" << day << "ja" << "令和";
    // One "e" drops the leading zero and longer runs keep two digits, so year 5 gives "5" and
    // "05".
    QTest::newRow("e drops one zero") << "e" << day << "ja" << "5";
    QTest::newRow("ee") << "ee" << day << "ja" << "05";
    QTest::newRow("eee") << "eee" << day << "ja" << "05";
    QTest::newRow("eeee") << "eeee" << day << "ja" << "05";
    QTest::newRow("two-digit era year") << "e|ee|eeee" << At(2018, 5, 1) << "ja" << "30|30|30";
    QTest::newRow("era first year") << "ggge" << At(2019, 5, 1) << "ja" << "令和1";
    QTest::newRow("era last year") << "ggge" << At(2019, 4, 30) << "ja" << "平成31";
    QTest::newRow("era settings layout") << "c" << day << "ja" << "令和5/10/5";
    // Without an era the items print nothing, and the two blanks between them remain.
    QTest::newRow("before any era") << "[ggg e ee]" << At(1980, 1, 1) << "ja" << "[  ]";
    QTest::newRow("no era service") << "[g gg e eeee]" << day << "us" << "[   ]";
    QTest::newRow("g wide character") << "g|gg" << day << "ja wide" << "𠀋|𠀋和";
    QTest::newRow("g Traditional Chinese four") << "g|gg" << day << "zh" << "民國|中華民國";
    QTest::newRow("g Traditional Chinese two") << "g|gg" << day << "zh two-character era" << "民國|民國";
    QTest::newRow("g other language") << "g" << day << "en with eras" << "中華民國";
    QTest::newRow("three-digit era year") << "e|ee|eee" << day << "zh" << "112|112|112";
    // 2011 - 1912 + 1 = 100. The zeros at the end must survive in "e", and "ee" must not cut the
    // year to two digits.
    QTest::newRow("era year 100") << "e|ee|eee" << At(2011, 1, 1) << "zh" << "100|100|100";
    QTest::newRow("era year 100 in Japanese") << "ggge|gggee" << At(2118, 1, 1) << "ja" << "令和100|令和100";
    QTest::newRow("era year 10") << "e|ee" << At(1921, 1, 1) << "zh" << "10|10";

    // Everything else is copied.
    QTest::newRow("other characters") << "年月日 !#1-9.,;" << day << "us" << "年月日 !#1-9.,;";
    QTest::newRow("other letters") << "xq bfijklopruvwx" << day << "us" << "xq bfijklopruvwx";
    QTest::newRow("full-width letters") << "ｄｍｙ" << day << "us" << "ｄｍｙ";
    QTest::newRow("lone surrogate") << QString(QChar(0xD800)) + "d" << day << "us"
                                    << QString(QChar(0xD800)) + "5";

    // A missing date prints zeros and no names rather than failing.
    QTest::newRow("invalid date") << "yyyy/mm/dd[mmm ddd ggg e]" << QDateTime() << "ja" << "0000/00/00[   ]";
}

void TestDateFormat::formats()
{
    // Static, so the sets are built once and shared by all rows.
    static const std::map<QString, TFormatSettings> sets = SettingsSets();
    QFETCH(QString, pattern);
    QFETCH(QDateTime, when);
    QFETCH(QString, settings);
    QFETCH(QString, expected);
    // Fails the row and shows the unknown name before sets.at could throw.
    QVERIFY2(sets.count(settings) == 1, qPrintable(settings));
    QCOMPARE(FormatDateTime(pattern, when, sets.at(settings)), expected);
}

// Settings read on demand give what the complete settings give, and are read
// only for the parts the pattern prints, each once.
void TestDateFormat::readsOnlyWhatItPrints_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<QString>("settings");
    // The parts in the order they are first asked for; the comparison depends on that order.
    QTest::addColumn<QStringList>("read");

    const QDateTime day = At(2023, 10, 5);
    const QDateTime afternoon = At(2023, 10, 5, 13, 4, 5, 7);
    // Numbers and text only: nothing is read.
    QTest::newRow("dotted date") << "yyyy.mm.dd" << day << "ja" << QStringList{};
    QTest::newRow("time numbers") << "hh nn ss zzz" << afternoon << "us" << QStringList{};
    // The marker's letters come from the pattern itself, so no names are needed, unlike with
    // "ampm".
    QTest::newRow("marker from the pattern") << "h am/pm a/p" << afternoon << "us" << QStringList{};
    QTest::newRow("quoted items") << "'/:ggg mmm ddd c t'\"ampm\"" << day << "ja" << QStringList{};
    QTest::newRow("minutes after the hour") << "h mmm" << afternoon << "us" << QStringList{};
    QTest::newRow("no date") << "[ggg e mmm ddd aaaa]" << QDateTime() << "ja" << QStringList{};
    QTest::newRow("lone a") << "a A ax" << day << "us" << QStringList{};

    // One part each.
    QTest::newRow("date separator") << "yyyy/mm/dd" << day << "ja" << QStringList{"dates"};
    QTest::newRow("time separator") << "h:nn:ss" << afternoon << "us" << QStringList{"times"};
    QTest::newRow("era items") << "ggge年m月d日" << day << "ja" << QStringList{"eras"};
    QTest::newRow("one g") << "g" << day << "ja" << QStringList{"eras"};
    QTest::newRow("month names") << "mmm mmmm" << day << "us" << QStringList{"names"};
    QTest::newRow("day names") << "ddd aaaa" << day << "ja" << QStringList{"names"};
    QTest::newRow("ampm") << "h ampm" << afternoon << "ja" << QStringList{"names"};
    // With no time to print, the time layout is not read. The same pattern in the afternoon also
    // reads the times and, for the marker, the names.
    QTest::newRow("c at midnight") << "c" << day << "us" << QStringList{"dates"};
    QTest::newRow("empty pattern") << "" << day << "us" << QStringList{"dates"};

    // A layout reads what its own items print.
    QTest::newRow("c with a time") << "c" << afternoon << "us" << QStringList{"dates", "times", "names"};
    QTest::newRow("long date layout") << "dddddd" << day << "us" << QStringList{"dates", "names"};
    QTest::newRow("era layout") << "ddddd" << day << "ja" << QStringList{"dates", "eras"};
    QTest::newRow("short time layout") << "t" << day << "ja" << QStringList{"times"};
    // The "c" and "t" items inside the layout print nothing, so the times are not asked for; the
    // "ddd" in it needs the names.
    QTest::newRow("layouts one level deep") << "ddddd" << day << "odd" << QStringList{"dates", "names"};
    // The long date reads the dates and then, for its "ggge", the eras; "tt" reads the times and
    // "mmm" the names. The separators, "e" and the second "dddddd" use parts already read.
    QTest::newRow("every part once") << "dddddd tt ggg/mmm:e dddddd" << afternoon << "ja"
                                     << QStringList{"dates", "eras", "times", "names"};
}

void TestDateFormat::readsOnlyWhatItPrints()
{
    static const std::map<QString, TFormatSettings> sets = SettingsSets();
    QFETCH(QString, pattern);
    QFETCH(QDateTime, when);
    QFETCH(QString, settings);
    QFETCH(QStringList, read);

    // Declared before the settings so that it is destroyed after the reader that refers to it.
    QStringList asked;
    // Starts from the defaults, so a part that was never read holds their values and not those of
    // the chosen set.
    TFormatSettings deferred = DefaultFormatSettings();
    deferred.Deferred =
        std::make_shared<const TDeferredFormatSettings>(std::make_unique<TRecordingReader>(sets.at(settings), asked));
    // The complete settings on the right do not go through the reader, so the list records the
    // reads of the deferred ones alone.
    QCOMPARE(FormatDateTime(pattern, when, deferred), FormatDateTime(pattern, when, sets.at(settings)));
    QCOMPARE(asked, read);
    // Kept: formatting again reads nothing more.
    FormatDateTime(pattern, when, deferred);
    QCOMPARE(asked, read);
}

// Runs the tests without an application object, so nothing here may need an event loop.
QTEST_APPLESS_MAIN(TestDateFormat)
#include "tst_dateformat.moc"
