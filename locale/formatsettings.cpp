/*
 * Supplies the baseline that ReadFormatSettings copies first and then overwrites piece by piece,
 * so a name, separator or date layout that ICU does not deliver keeps the value set here.
 */
#include "formatsettings.h"

TFormatSettings DefaultFormatSettings()
{
    TFormatSettings s;
    s.ShortDateFormat = QStringLiteral("m/d/yy");
    s.LongDateFormat = QStringLiteral("mmmm d, yyyy");
    // Layouts here are already in the formatter's language, so minutes are "n" while "m" is the
    // month; TranslateTimeLayout makes the same change to a locale's own layout.
    s.ShortTimeFormat = QStringLiteral("h:nn AMPM");
    s.LongTimeFormat = QStringLiteral("h:nn:ss AMPM");
    s.DateSeparator = QStringLiteral("/");
    s.TimeSeparator = QStringLiteral(":");
    s.TimeAMString = QStringLiteral("am");
    s.TimePMString = QStringLiteral("pm");
    s.ShortMonthNames = {QStringLiteral("Jan"), QStringLiteral("Feb"), QStringLiteral("Mar"), QStringLiteral("Apr"), QStringLiteral("May"), QStringLiteral("Jun"),
                         QStringLiteral("Jul"), QStringLiteral("Aug"), QStringLiteral("Sep"), QStringLiteral("Oct"), QStringLiteral("Nov"), QStringLiteral("Dec")};
    s.LongMonthNames = {QStringLiteral("January"), QStringLiteral("February"), QStringLiteral("March"),     QStringLiteral("April"),
                        QStringLiteral("May"),     QStringLiteral("June"),     QStringLiteral("July"),      QStringLiteral("August"),
                        QStringLiteral("September"), QStringLiteral("October"), QStringLiteral("November"), QStringLiteral("December")};
    // Index 0 has to be Sunday, because FillNames later overwrites these entries in place from
    // ICU's list, which also runs from Sunday.
    s.ShortDayNames = {QStringLiteral("Sun"), QStringLiteral("Mon"), QStringLiteral("Tue"), QStringLiteral("Wed"), QStringLiteral("Thu"), QStringLiteral("Fri"), QStringLiteral("Sat")};
    s.LongDayNames = {QStringLiteral("Sunday"),   QStringLiteral("Monday"), QStringLiteral("Tuesday"), QStringLiteral("Wednesday"),
                      QStringLiteral("Thursday"), QStringLiteral("Friday"), QStringLiteral("Saturday")};
    s.Language = QStringLiteral("en");
    return s;
}
