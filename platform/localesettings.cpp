#include "localesettings.h"

#include <QDate>
#include <QtGlobal>

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/dtfmtsym.h>
#include <unicode/dtptngen.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace {

QString ToQString(const icu::UnicodeString &text)
{
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

constexpr bool IsAsciiLetter(char16_t c) noexcept
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

constexpr bool IsQuote(char16_t c) noexcept
{
    return c == u'\'' || c == u'"';
}

// Index just past the quoted part that starts at `pos` (the closing quote must be
// the opening character; an unclosed quote runs to the end), as the formatter reads it.
qsizetype SkipQuoted(QStringView text, qsizetype pos)
{
    const qsizetype close = text.indexOf(text[pos], pos + 1);
    return close < 0 ? text.size() : close + 1;
}

// ---- POSIX names to ICU locales -------------------------------------------------

icu::Locale ToIcuLocale(const QByteArray &posixLocale)
{
    QByteArray name = posixLocale.trimmed();
    QByteArray modifier;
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
    icu::Locale likely(locale);
    UErrorCode status = U_ZERO_ERROR;
    likely.addLikelySubtags(status);
    const char *script = U_SUCCESS(status) ? likely.getScript() : "";
    return script[0] ? language + u'_' + QString::fromLatin1(script) : language;
}

// The alternate calendar a user of this locale reads era dates in.
QByteArray AlternateCalendarOf(const icu::Locale &locale)
{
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
    return {};
}

// ---- The era service ------------------------------------------------------------

constexpr qint64 UnixEpochJulianDay = 2440588;
// ICU's earliest representable instant: as the change date it makes the calendar
// proleptic Gregorian, the same reckoning QDate uses.
constexpr UDate ProlepticGregorianChange = -184303902528000000.0;

class TIcuEraService final : public TEraService
{
public:
    TIcuEraService(const icu::Locale &calendarLocale, std::optional<QDate> firstEraAnchor);
    Q_DISABLE_COPY_MOVE(TIcuEraService)
    bool IsUsable() const { return !m_segments.empty(); }
    std::optional<TEraInfo> EraOf(QDate date) const override;

private:
    // Eras and their year numbering, read from ICU once: each segment starts on
    // a day from which the era index and (era year - Gregorian year) stay the
    // same up to the next segment, so a look-up needs no ICU call and no lock.
    struct TSegment
    {
        qint64 FirstDay = 0;
        int Era = 0;
        int YearOffset = 0;
    };
    struct TProbe
    {
        int Era = 0;
        int YearOffset = 0;
        bool operator==(const TProbe &) const = default;
    };
    TProbe Probe(icu::Calendar &calendar, qint64 julianDay) const;
    void Split(icu::Calendar &calendar, qint64 low, TProbe lowProbe, qint64 high, TProbe highProbe);

    std::vector<TSegment> m_segments;
    std::vector<QString> m_names; // by ICU era index
};

TIcuEraService::TProbe TIcuEraService::Probe(icu::Calendar &calendar, qint64 julianDay) const
{
    UErrorCode status = U_ZERO_ERROR;
    calendar.setTime(UDate(julianDay - UnixEpochJulianDay) * U_MILLIS_PER_DAY, status);
    const int era = calendar.get(UCAL_ERA, status);
    const int year = calendar.get(UCAL_YEAR, status);
    if (U_FAILURE(status))
        return {-1, 0};
    return {era, year - QDate::fromJulianDay(julianDay).year()};
}

void TIcuEraService::Split(icu::Calendar &calendar, qint64 low, TProbe lowProbe, qint64 high,
                           TProbe highProbe)
{
    // ICU's eras only move forward in time, so equal ends mean no change between.
    if (lowProbe == highProbe)
        return;
    if (high - low == 1) {
        m_segments.push_back({high, highProbe.Era, highProbe.YearOffset});
        return;
    }
    const qint64 middle = low + (high - low) / 2;
    const TProbe middleProbe = Probe(calendar, middle);
    Split(calendar, low, lowProbe, middle, middleProbe);
    Split(calendar, middle, middleProbe, high, highProbe);
}

TIcuEraService::TIcuEraService(const icu::Locale &calendarLocale, std::optional<QDate> firstEraAnchor)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(
        icu::Calendar::createInstance(icu::TimeZone::getGMT()->clone(), calendarLocale, status));
    if (U_FAILURE(status) || !calendar)
        return;
    if (auto *gregorian = dynamic_cast<icu::GregorianCalendar *>(calendar.get()))
        gregorian->setGregorianChange(ProlepticGregorianChange, status);
    if (U_FAILURE(status))
        return;

    icu::SimpleDateFormat eraFormat(icu::UnicodeString(u"G"), calendarLocale, status);
    if (U_FAILURE(status))
        return;
    int32_t eraCount = 0;
    const icu::UnicodeString *eras = eraFormat.getDateFormatSymbols()->getEras(eraCount);
    for (int32_t k = 0; k < eraCount; ++k)
        m_names.push_back(ToQString(eras[k]));

    qint64 first = QDate(1, 1, 1).toJulianDay();
    if (firstEraAnchor) {
        // The first supported era is the one in force on the anchor day; its
        // start is where ICU says that era begins.
        qint64 high = firstEraAnchor->toJulianDay();
        const int anchorEra = Probe(*calendar, high).Era;
        qint64 low = high - 100 * 366;
        if (Probe(*calendar, low).Era == anchorEra) {
            first = low;
        } else {
            while (high - low > 1) {
                const qint64 middle = low + (high - low) / 2;
                (Probe(*calendar, middle).Era == anchorEra ? high : low) = middle;
            }
            first = high;
        }
    }
    const qint64 last = QDate(9999, 12, 31).toJulianDay();
    const TProbe firstProbe = Probe(*calendar, first);
    const TProbe lastProbe = Probe(*calendar, last);
    if (firstProbe.Era < 0 || lastProbe.Era < 0)
        return;
    m_segments.push_back({first, firstProbe.Era, firstProbe.YearOffset});
    Split(*calendar, first, firstProbe, last, lastProbe);
    // A failed probe inside the range would make the data unreliable.
    if (std::any_of(m_segments.begin(), m_segments.end(), [](const TSegment &s) { return s.Era < 0; }))
        m_segments.clear();
}

std::optional<TEraInfo> TIcuEraService::EraOf(QDate date) const
{
    if (!date.isValid() || m_segments.empty())
        return std::nullopt;
    const qint64 day = date.toJulianDay();
    if (day < m_segments.front().FirstDay)
        return std::nullopt;
    // Past the last probed day the last era goes on, as it does in ICU.
    const auto after = std::upper_bound(m_segments.begin(), m_segments.end(), day,
                                        [](qint64 d, const TSegment &s) { return d < s.FirstDay; });
    const TSegment &segment = *(after - 1);
    const qint64 year = qint64(date.year()) + segment.YearOffset;
    if (year < 1 || year > std::numeric_limits<int>::max())
        return std::nullopt;
    TEraInfo info;
    if (segment.Era >= 0 && std::size_t(segment.Era) < m_names.size())
        info.Name = m_names[std::size_t(segment.Era)];
    info.Year = int(year);
    return info;
}

std::shared_ptr<const TEraService> CreateEraServiceFor(const icu::Locale &locale)
{
    const QByteArray type = AlternateCalendarOf(locale);
    if (type.isEmpty())
        return nullptr;
    // The calendars being mirrored begin with the era in force when they took
    // effect: Japan took up the Gregorian calendar on 1873-01-01, in Meiji, and
    // the Republic of China counts from its founding on 1912-01-01. Which era
    // that is, and where it starts, is ICU's data.
    std::optional<QDate> anchor;
    if (type == "japanese")
        anchor = QDate(1873, 1, 1);
    else if (type == "roc")
        anchor = QDate(1912, 1, 1);

    icu::Locale calendarLocale(locale);
    UErrorCode status = U_ZERO_ERROR;
    calendarLocale.setKeywordValue("calendar", type.constData(), status);
    if (U_FAILURE(status))
        return nullptr;
    auto service = std::make_shared<TIcuEraService>(calendarLocale, anchor);
    if (!service->IsUsable())
        return nullptr;
    return service;
}

// ---- ICU patterns to the locale's layouts ----------------------------------------

// One piece of an ICU date pattern: a field (a run of one letter) or literal text.
struct TIcuToken
{
    char16_t Letter = 0; // 0: literal
    int Count = 0;
    QString Text;
    bool Quoted = false; // some of the literal text was quoted in the pattern
};

std::vector<TIcuToken> TokenizeIcuPattern(QStringView pattern)
{
    std::vector<TIcuToken> tokens;
    const auto literal = [&tokens]() -> TIcuToken & {
        if (tokens.empty() || tokens.back().Letter != 0)
            tokens.push_back({});
        return tokens.back();
    };
    const qsizetype n = pattern.size();
    qsizetype i = 0;
    while (i < n) {
        const char16_t c = pattern[i].unicode();
        if (c == u'\'') {
            TIcuToken &token = literal();
            if (i + 1 < n && pattern[i + 1] == u'\'') { // '' is an apostrophe
                token.Text += u'\'';
                token.Quoted = true;
                i += 2;
                continue;
            }
            token.Quoted = true;
            ++i;
            while (i < n) {
                if (pattern[i] == u'\'') {
                    if (i + 1 < n && pattern[i + 1] == u'\'') {
                        token.Text += u'\'';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                token.Text += pattern[i++];
            }
        } else if (IsAsciiLetter(c)) {
            const qsizetype start = i;
            while (i < n && pattern[i] == c)
                ++i;
            tokens.push_back({c, int(i - start), {}, false});
        } else {
            literal().Text += pattern[i++];
        }
    }
    return tokens;
}

// Literal text in a layout: letters and quote characters are quoted so they stay text.
void AppendLayoutLiteral(QString &out, QStringView text)
{
    qsizetype i = 0;
    while (i < text.size()) {
        const char16_t c = text[i].unicode();
        if (c == u'\'') {
            out += u"\"'\"";
            ++i;
        } else if (c == u'"') {
            out += u"'\"'";
            ++i;
        } else if (IsAsciiLetter(c)) {
            const qsizetype start = i;
            while (i < text.size() && IsAsciiLetter(text[i].unicode()))
                ++i;
            out += u'\'';
            out += text.mid(start, i - start);
            out += u'\'';
        } else {
            out += text[i++];
        }
    }
}

bool IsDateField(char16_t c)
{
    return c == u'y' || c == u'u' || c == u'r' || c == u'M' || c == u'L' || c == u'd';
}

bool IsHourField(char16_t c)
{
    return c == u'H' || c == u'h' || c == u'K' || c == u'k';
}

bool IsSeparatorText(QStringView text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
        return c.isPunct() || c.isSpace() || c.isSymbol();
    });
}

// The unquoted punctuation between the first field accepted by `first` and the
// next field accepted by `second`, or `fallback`.
template <typename First, typename Second>
QString SeparatorBetween(const std::vector<TIcuToken> &tokens, First first, Second second,
                         const QString &fallback)
{
    for (std::size_t k = 0; k + 2 < tokens.size(); ++k) {
        if (tokens[k].Letter == 0 || !first(tokens[k].Letter))
            continue;
        const TIcuToken &between = tokens[k + 1];
        const TIcuToken &next = tokens[k + 2];
        if (between.Letter == 0 && !between.Quoted && IsSeparatorText(between.Text)
            && second(next.Letter))
            return between.Text;
        break;
    }
    return fallback;
}

// An ICU date pattern as a layout with the letters d, M, y and g.
QString DateLayoutFromIcu(const std::vector<TIcuToken> &tokens, const QByteArray &calendarType)
{
    QString out;
    for (const TIcuToken &t : tokens) {
        switch (t.Letter) {
        case 0:
            AppendLayoutLiteral(out, t.Text);
            break;
        case u'G':
            out += t.Count == 5 ? u"g" : u"gg"; // five letters: the narrow era name
            break;
        case u'y':
            // ICU's "y" is the year in full. Japanese era years restart with
            // each era and stay short, so the short layout picture prints them
            // whole and unpadded, as ICU does; other calendars need all digits.
            if (t.Count == 2)
                out += u"yy";
            else if (t.Count == 1 && calendarType == "japanese")
                out += u"y";
            else
                out += u"yyyy";
            break;
        case u'u':
        case u'r':
            out += u"yyyy";
            break;
        case u'M':
        case u'L':
            out += QString(std::min(t.Count == 5 ? 3 : t.Count, 4), u'M');
            break;
        case u'd':
            out += t.Count == 1 ? u"d" : u"dd";
            break;
        case u'E':
            out += t.Count == 4 ? u"dddd" : u"ddd";
            break;
        case u'c':
        case u'e':
            if (t.Count >= 3)
                out += t.Count == 4 ? u"dddd" : u"ddd";
            break;
        default:
            break; // fields the language cannot show (quarters, weeks, ...)
        }
    }
    return out;
}

// An ICU time pattern as a layout with the letters H, h, m, s and t.
QString TimeLayoutFromIcu(const std::vector<TIcuToken> &tokens)
{
    QString out;
    for (const TIcuToken &t : tokens) {
        const int count = std::min(t.Count, 2);
        switch (t.Letter) {
        case 0:
            AppendLayoutLiteral(out, t.Text);
            break;
        case u'H':
        case u'k':
            out += QString(count, u'H');
            break;
        case u'h':
        case u'K':
            out += QString(count, u'h');
            break;
        case u'm':
            out += QString(count, u'm');
            break;
        case u's':
            out += QString(count, u's');
            break;
        case u'a':
        case u'b':
        case u'B':
            out += u"tt";
            break;
        default:
            break; // zones and fractions of a second have no place in the language
        }
    }
    return out;
}

QString PatternOf(const icu::DateFormat *format)
{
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
    for (std::size_t k = 0; k < N; ++k) {
        const int32_t index = first + int32_t(k);
        if (source && index < count && !source[index].isEmpty())
            names[k] = ToQString(source[index]);
    }
}

} // namespace

QString TranslateDateLayout(QStringView layout, QStringView dateSeparator, bool eraCalendar,
                            bool cjkLanguage)
{
    QString out;
    out.reserve(layout.size() + 8);
    const qsizetype n = layout.size();
    qsizetype i = 0;
    const auto startsWith = [&](QStringView item) {
        return layout.mid(i).startsWith(item, Qt::CaseInsensitive);
    };
    while (i < n) {
        const char16_t c = layout[i].unicode();
        if (IsQuote(c)) {
            const qsizetype end = SkipQuoted(layout, i);
            out += layout.mid(i, end - i);
            i = end;
        } else if (!dateSeparator.isEmpty() && layout.mid(i).startsWith(dateSeparator)) {
            out += u'/';
            i += dateSeparator.size();
        } else if (eraCalendar && startsWith(u"gg")) {
            out += u"ggg";
            i += 2;
        } else if (eraCalendar && startsWith(u"yyyy")) {
            out += u"eeee";
            i += 4;
        } else if (eraCalendar && startsWith(u"yy")) {
            out += u"ee";
            i += 2;
        } else if (eraCalendar && (c == u'y' || c == u'Y')) {
            out += u'e';
            ++i;
        } else if (!eraCalendar && cjkLanguage && (c == u'g' || c == u'G')) {
            ++i; // era names are not shown with the Gregorian calendar here
        } else {
            out += QChar(c);
            ++i;
        }
    }
    return out.toLower();
}

QString TranslateTimeLayout(QStringView layout, QStringView timeSeparator)
{
    QString out;
    out.reserve(layout.size() + 8);
    const qsizetype n = layout.size();
    qsizetype i = 0;
    while (i < n) {
        const char16_t c = layout[i].unicode();
        if (IsQuote(c)) {
            const qsizetype end = SkipQuoted(layout, i);
            out += layout.mid(i, end - i);
            i = end;
        } else if (!timeSeparator.isEmpty() && layout.mid(i).startsWith(timeSeparator)) {
            out += u':';
            i += timeSeparator.size();
        } else if (c == u't') {
            const qsizetype start = i;
            while (i < n && layout[i] == u't')
                ++i;
            out += i - start == 1 ? u"a/p" : u"AMPM";
        } else {
            if (c == u'H')
                out += u'h';
            else if (c == u'm')
                out += u'n';
            else
                out += QChar(c);
            ++i;
        }
    }
    return out;
}

QByteArray UserTimeLocaleName()
{
    for (const char *variable : {"LC_ALL", "LC_TIME", "LANG"}) {
        const QByteArray value = qgetenv(variable);
        if (!value.isEmpty())
            return value;
    }
    return {};
}

std::shared_ptr<const TEraService> CreateEraService(const QByteArray &posixLocale)
{
    return CreateEraServiceFor(ToIcuLocale(posixLocale));
}

TFormatSettings ReadFormatSettings(const QByteArray &posixLocale)
{
    const icu::Locale locale = ToIcuLocale(posixLocale);
    TFormatSettings s = DefaultFormatSettings();
    s.Language = LanguageOf(locale);
    s.Eras = CreateEraServiceFor(locale);

    std::unique_ptr<icu::DateFormat> shortDate(
        icu::DateFormat::createDateInstance(icu::DateFormat::kShort, locale));
    std::unique_ptr<icu::DateFormat> longDate(
        icu::DateFormat::createDateInstance(icu::DateFormat::kLong, locale));
    std::unique_ptr<icu::DateFormat> shortTime(
        icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale));
    // The medium style is the long layout without a time zone, which the
    // language has no item for.
    std::unique_ptr<icu::DateFormat> longTime(
        icu::DateFormat::createTimeInstance(icu::DateFormat::kMedium, locale));
    const auto *symbolSource = dynamic_cast<const icu::SimpleDateFormat *>(shortDate.get());
    if (!symbolSource)
        return s;

    // Names from the symbols of the locale's own calendar.
    const icu::DateFormatSymbols *symbols = symbolSource->getDateFormatSymbols();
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

    const QByteArray calendarType = symbolSource->getCalendar()->getType();
    const bool eraCalendar = IsEraCalendar(calendarType);
    const QString language = QString::fromLatin1(locale.getLanguage());
    const bool cjkLanguage = language == u"ja" || language == u"zh" || language == u"ko";

    const std::vector<TIcuToken> shortDateTokens = TokenizeIcuPattern(PatternOf(shortDate.get()));
    s.DateSeparator = SeparatorBetween(shortDateTokens, IsDateField, IsDateField, s.DateSeparator);
    const QString shortDateLayout = DateLayoutFromIcu(shortDateTokens, calendarType);
    if (!shortDateLayout.isEmpty())
        s.ShortDateFormat = TranslateDateLayout(shortDateLayout, s.DateSeparator, eraCalendar, cjkLanguage);
    const QString longDateLayout =
        DateLayoutFromIcu(TokenizeIcuPattern(PatternOf(longDate.get())), calendarType);
    if (!longDateLayout.isEmpty())
        s.LongDateFormat = TranslateDateLayout(longDateLayout, s.DateSeparator, eraCalendar, cjkLanguage);

    QString shortTimePattern = PatternOf(shortTime.get());
    if (shortTimePattern.isEmpty())
        shortTimePattern = GeneratedTimePattern(locale, u"jmm");
    QString longTimePattern = PatternOf(longTime.get());
    if (longTimePattern.isEmpty())
        longTimePattern = GeneratedTimePattern(locale, u"jmmss");
    const std::vector<TIcuToken> shortTimeTokens = TokenizeIcuPattern(shortTimePattern);
    s.TimeSeparator = SeparatorBetween(
        shortTimeTokens, IsHourField, [](char16_t c) { return c == u'm'; }, s.TimeSeparator);
    const QString shortTimeLayout = TimeLayoutFromIcu(shortTimeTokens);
    const QString longTimeLayout = TimeLayoutFromIcu(TokenizeIcuPattern(longTimePattern));
    s.ShortTimeFormat =
        TranslateTimeLayout(shortTimeLayout.isEmpty() ? QStringView(u"h:mm") : QStringView(shortTimeLayout), s.TimeSeparator);
    s.LongTimeFormat =
        TranslateTimeLayout(longTimeLayout.isEmpty() ? QStringView(u"h:mm:ss") : QStringView(longTimeLayout), s.TimeSeparator);
    return s;
}

TFormatSettings ReadUserFormatSettings()
{
    return ReadFormatSettings(UserTimeLocaleName());
}
