#include "localesettings.h"

#include "locale/eraservice.h"
#include "locale/layouttranslation.h"

#include <QtGlobal>

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/dtfmtsym.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

#include <memory>
#include <optional>
#include <vector>

// The assembly of the formatter's settings: the locale's names and symbols
// from ICU, its layouts through locale/layouttranslation.h, and the era
// service of its alternate calendar from locale/eraservice.h.

namespace {

QString ToQString(const icu::UnicodeString &text)
{
    // Both types hold UTF-16 code units, so the buffer can be read as it is. The length is passed
    // because ICU's buffer need not end in a null, and the QString takes its own copy.
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

// ---- POSIX names to ICU locales and calendars ------------------------------------

icu::Locale ToIcuLocale(const QByteArray &posixLocale)
{
    QByteArray name = posixLocale.trimmed();
    QByteArray modifier;
    // The modifier is split off before the codeset, since cutting at the dot first would drop it
    // too. "ja_JP.UTF-8@calendar=japanese" gives the modifier "calendar=japanese" and the name
    // "ja_JP", rejoined below as "ja_JP@calendar=japanese".
    if (const qsizetype at = name.indexOf('@'); at >= 0) {
        modifier = name.mid(at + 1);
        name.truncate(at);
    }
    if (const qsizetype dot = name.indexOf('.'); dot >= 0)
        name.truncate(dot); // the codeset says nothing about the data
    if (name.isEmpty() || name == "C" || name == "POSIX")
        name = "en_US";
    // POSIX modifiers such as "@euro" have no ICU meaning; ICU keywords do.
    if (modifier.contains('='))
        name += '@' + modifier;
    icu::Locale locale(name.constData());
    if (locale.isBogus())
        return icu::Locale("en_US");
    return locale;
}

QByteArray CalendarKeyword(const icu::Locale &locale)
{
    char value[64] = {};
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = locale.getKeywordValue("calendar", value, sizeof value, status);
    // A value that exactly fills the buffer is only a warning to ICU and lacks its terminating
    // null, so the length is checked as well as the status. An empty result means no calendar was
    // asked for.
    if (U_FAILURE(status) || length <= 0 || length >= int32_t(sizeof value))
        return {};
    return QByteArray(value, length);
}

// The calendar ICU uses by default for the locale ("gregorian", "buddhist", ...).
QByteArray DefaultCalendarType(const icu::Locale &locale)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(locale, status));
    if (U_FAILURE(status) || !calendar)
        return "gregorian";
    return calendar->getType();
}

bool IsEraCalendar(const QByteArray &type)
{
    return type == "japanese" || type == "roc" || type == "buddhist";
}

// "zh_Hant" / "zh_Hans" for Chinese (the script tells Traditional from
// Simplified), the bare language code otherwise.
QString LanguageOf(const icu::Locale &locale)
{
    const QString language = QString::fromLatin1(locale.getLanguage());
    if (language != u"zh")
        return language;
    // A name such as "zh_TW" carries no script, so ICU's likely subtags supply it: "zh_TW" gives
    // "zh_Hant" and "zh_CN" gives "zh_Hans". If that fails, plain "zh" is returned, which
    // AlternateCalendarOf matches to no calendar.
    icu::Locale likely(locale);
    UErrorCode status = U_ZERO_ERROR;
    likely.addLikelySubtags(status);
    const char *script = U_SUCCESS(status) ? likely.getScript() : "";
    return script[0] ? language + u'_' + QString::fromLatin1(script) : language;
}

// The alternate calendar a user of this locale reads era dates in.
QByteArray AlternateCalendarOf(const icu::Locale &locale)
{
    // An explicit keyword comes first, then the locale's default calendar, then the language.
    // "ja_JP" defaults to the Gregorian calendar and so reaches "japanese" through its language; a
    // keyword naming a calendar without eras falls through to the language in the same way.
    QByteArray type = CalendarKeyword(locale);
    if (type.isEmpty())
        type = DefaultCalendarType(locale);
    if (IsEraCalendar(type))
        return type;
    const QString language = LanguageOf(locale);
    if (language == u"ja")
        return "japanese";
    if (language == u"zh_Hant")
        return "roc";
    if (language == u"th")
        return "buddhist";
    // With an empty type CreateEraServiceFor returns null, and era items then print nothing.
    return {};
}

QString PatternOf(const icu::DateFormat *format)
{
    // The cast also gives null for a null `format`, so a style ICU could not create ends up as an
    // empty pattern, which callers treat as a reason to fall back.
    const auto *simple = dynamic_cast<const icu::SimpleDateFormat *>(format);
    if (!simple)
        return {};
    icu::UnicodeString pattern;
    simple->toPattern(pattern);
    return ToQString(pattern);
}

// ICU's own choice of a time layout for the locale's clock when a style has none.
QString GeneratedTimePattern(const icu::Locale &locale, const char16_t *skeleton)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status) || !generator)
        return {};
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(skeleton), status);
    return U_SUCCESS(status) ? ToQString(pattern) : QString();
}

template <std::size_t N>
void FillNames(std::array<QString, N> &names, const icu::UnicodeString *source, int32_t count,
               int32_t first)
{
    // Entries that ICU lacks or leaves empty keep their present English name, and source entries
    // past the array's size are ignored. For weekdays `first` is 1, so slots 0 to 6 read ICU's
    // entries 1 to 7.
    for (std::size_t k = 0; k < N; ++k) {
        const int32_t index = first + int32_t(k);
        if (source && index < count && !source[index].isEmpty())
            names[k] = ToQString(source[index]);
    }
}

} // namespace

QByteArray UserTimeLocaleName()
{
    // POSIX precedence: LC_ALL overrides LC_TIME, which overrides LANG, and a variable set to an
    // empty string counts as unset. If none has a value, the empty result becomes "en_US" in
    // ToIcuLocale.
    for (const char *variable : {"LC_ALL", "LC_TIME", "LANG"}) {
        const QByteArray value = qgetenv(variable);
        if (!value.isEmpty())
            return value;
    }
    return {};
}

std::shared_ptr<const TEraService> CreateEraService(const QByteArray &posixLocale)
{
    const icu::Locale locale = ToIcuLocale(posixLocale);
    return CreateEraServiceFor(locale, AlternateCalendarOf(locale));
}

namespace {

// Each part from the ICU services it needs alone: the names from the short
// date format's symbols, the date layouts from the date formats, the time
// layouts from the time formats, the eras from the alternate calendar.
class TIcuPartReader final : public TFormatPartReader
{
public:
    explicit TIcuPartReader(const QByteArray &posixLocale) : m_posixLocale(posixLocale) {}

    void Read(TFormatPart part, TFormatSettings &s) override
    {
        const icu::Locale &locale = icuLocale();
        if (part == TFormatPart::Eras) {
            s.Language = LanguageOf(locale);
            s.Eras = CreateEraServiceFor(locale, AlternateCalendarOf(locale));
            return;
        }
        // The names and layouts come from ICU's formats of the locale; if
        // it cannot make a short date format, none of them is read.
        const icu::SimpleDateFormat *symbolSource = shortDate();
        if (!symbolSource)
            return;
        switch (part) {
        case TFormatPart::Names:
            readNames(*symbolSource, s);
            break;
        case TFormatPart::Dates:
            readDates(*symbolSource, s);
            break;
        case TFormatPart::Times:
            readTimes(s);
            break;
        case TFormatPart::Eras:
            break;
        }
    }

private:
    const icu::Locale &icuLocale()
    {
        if (!m_locale)
            m_locale = ToIcuLocale(m_posixLocale);
        return *m_locale;
    }

    // The locale's short date format, made once for the parts that read it.
    const icu::SimpleDateFormat *shortDate()
    {
        if (!m_shortDateMade) {
            m_shortDate.reset(icu::DateFormat::createDateInstance(icu::DateFormat::kShort, icuLocale()));
            m_shortDateMade = true;
        }
        return dynamic_cast<const icu::SimpleDateFormat *>(m_shortDate.get());
    }

    // Names from the symbols of the locale's own calendar.
    static void readNames(const icu::SimpleDateFormat &symbolSource, TFormatSettings &s)
    {
        const icu::DateFormatSymbols *symbols = symbolSource.getDateFormatSymbols();
        int32_t count = 0;
        const icu::UnicodeString *names = symbols->getMonths(
            count, icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::ABBREVIATED);
        FillNames(s.ShortMonthNames, names, count, 0);
        names = symbols->getMonths(count, icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::WIDE);
        FillNames(s.LongMonthNames, names, count, 0);
        // ICU counts weekdays from 1 = Sunday.
        names = symbols->getWeekdays(count, icu::DateFormatSymbols::FORMAT,
                                     icu::DateFormatSymbols::ABBREVIATED);
        FillNames(s.ShortDayNames, names, count, 1);
        names = symbols->getWeekdays(count, icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::WIDE);
        FillNames(s.LongDayNames, names, count, 1);
        names = symbols->getAmPmStrings(count);
        if (count >= 2 && !names[0].isEmpty())
            s.TimeAMString = ToQString(names[0]);
        if (count >= 2 && !names[1].isEmpty())
            s.TimePMString = ToQString(names[1]);
    }

    void readDates(const icu::SimpleDateFormat &shortDate, TFormatSettings &s)
    {
        const icu::Locale &locale = icuLocale();
        const std::unique_ptr<icu::DateFormat> longDate(
            icu::DateFormat::createDateInstance(icu::DateFormat::kLong, locale));
        const QByteArray calendarType = shortDate.getCalendar()->getType();
        const bool eraCalendar = IsEraCalendar(calendarType);
        const QString language = QString::fromLatin1(locale.getLanguage());
        const bool cjkLanguage = language == u"ja" || language == u"zh" || language == u"ko";

        const std::vector<TIcuToken> shortDateTokens = TokenizeIcuPattern(PatternOf(&shortDate));
        s.DateSeparator = DateSeparatorOf(shortDateTokens, s.DateSeparator);
        const QString shortDateLayout = DateLayoutFromIcu(shortDateTokens, calendarType);
        if (!shortDateLayout.isEmpty())
            s.ShortDateFormat = TranslateDateLayout(shortDateLayout, s.DateSeparator, eraCalendar, cjkLanguage);
        const QString longDateLayout =
            DateLayoutFromIcu(TokenizeIcuPattern(PatternOf(longDate.get())), calendarType);
        if (!longDateLayout.isEmpty())
            s.LongDateFormat = TranslateDateLayout(longDateLayout, s.DateSeparator, eraCalendar, cjkLanguage);
    }

    void readTimes(TFormatSettings &s)
    {
        const icu::Locale &locale = icuLocale();
        const std::unique_ptr<icu::DateFormat> shortTime(
            icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale));
        // The medium style is the long layout without a time zone, which the
        // language has no item for.
        const std::unique_ptr<icu::DateFormat> longTime(
            icu::DateFormat::createTimeInstance(icu::DateFormat::kMedium, locale));
        QString shortTimePattern = PatternOf(shortTime.get());
        if (shortTimePattern.isEmpty())
            shortTimePattern = GeneratedTimePattern(locale, u"jmm");
        QString longTimePattern = PatternOf(longTime.get());
        if (longTimePattern.isEmpty())
            longTimePattern = GeneratedTimePattern(locale, u"jmmss");
        const std::vector<TIcuToken> shortTimeTokens = TokenizeIcuPattern(shortTimePattern);
        s.TimeSeparator = TimeSeparatorOf(shortTimeTokens, s.TimeSeparator);
        const QString shortTimeLayout = TimeLayoutFromIcu(shortTimeTokens);
        const QString longTimeLayout = TimeLayoutFromIcu(TokenizeIcuPattern(longTimePattern));
        s.ShortTimeFormat = TranslateTimeLayout(
            shortTimeLayout.isEmpty() ? QStringView(u"h:mm") : QStringView(shortTimeLayout), s.TimeSeparator);
        s.LongTimeFormat = TranslateTimeLayout(
            longTimeLayout.isEmpty() ? QStringView(u"h:mm:ss") : QStringView(longTimeLayout), s.TimeSeparator);
    }

    QByteArray m_posixLocale;
    std::optional<icu::Locale> m_locale;
    std::unique_ptr<icu::DateFormat> m_shortDate;
    bool m_shortDateMade = false;
};

} // namespace

TFormatSettings ReadFormatSettings(const QByteArray &posixLocale)
{
    TIcuPartReader reader(posixLocale);
    TFormatSettings s = DefaultFormatSettings();
    for (const TFormatPart part : kAllFormatParts)
        reader.Read(part, s);
    return s;
}

TFormatSettings ReadUserFormatSettings()
{
    // Nothing of ICU is opened here: a stamp whose dates print only numbers
    // never loads the locale's names, formats or calendars.
    TFormatSettings s = DefaultFormatSettings();
    s.Deferred = std::make_shared<const TDeferredFormatSettings>(std::make_unique<TIcuPartReader>(UserTimeLocaleName()));
    return s;
}
