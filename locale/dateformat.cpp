#include "dateformat.h"

#include <QTime>

#include <algorithm>

// The stamp's pattern language is the one its users have always typed ("ggge年m月d日",
// "am/pm", "c", "ddddd", ...). Neither QLocale::toString nor ICU's SimpleDateFormat
// reads it: the letters mean other things there, and this language has era items, a
// look-ahead that picks the 12-hour clock, and layouts from the settings expanded in
// place. So the pattern is read by this hand-written single-pass scanner.

namespace {

constexpr char16_t AsciiUpper(char16_t c) noexcept
{
    return (c >= u'a' && c <= u'z') ? char16_t(c - (u'a' - u'A')) : c;
}

constexpr bool IsAsciiUpperLetter(char16_t c) noexcept
{
    return c >= u'A' && c <= u'Z';
}

constexpr bool IsQuote(char16_t c) noexcept
{
    return c == u'\'' || c == u'"';
}

// Whether `text` at `pos` starts with `item`, ASCII letters compared without case.
// `item` is lower case.
bool StartsWithItem(QStringView text, qsizetype pos, std::u16string_view item) noexcept
{
    if (text.size() - pos < qsizetype(item.size()))
        return false;
    for (std::size_t k = 0; k < item.size(); ++k) {
        char16_t c = text[pos + qsizetype(k)].unicode();
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c + (u'a' - u'A'));
        if (c != item[k])
            return false;
    }
    return true;
}

// An "a" that starts am/pm, a/p or ampm marks a 12-hour clock.
bool StartsClockMarker(QStringView text, qsizetype pos) noexcept
{
    return StartsWithItem(text, pos, u"am/pm") || StartsWithItem(text, pos, u"a/p")
        || StartsWithItem(text, pos, u"ampm");
}

bool IsJapanese(QStringView language) noexcept
{
    return language == u"ja" || language.startsWith(u"ja_") || language.startsWith(u"ja-");
}

bool IsTraditionalChinese(QStringView language) noexcept
{
    if (!(language.startsWith(u"zh_") || language.startsWith(u"zh-")))
        return false;
    const QStringView rest = language.mid(3);
    return rest.startsWith(u"Hant") || rest.startsWith(u"TW") || rest.startsWith(u"HK")
        || rest.startsWith(u"MO");
}

// Index of the first UTF-16 unit of the code point after the one at `pos`.
qsizetype NextCodePoint(QStringView text, qsizetype pos) noexcept
{
    if (pos + 1 < text.size() && text[pos].isHighSurrogate() && text[pos + 1].isLowSurrogate())
        return pos + 2;
    return pos + 1;
}

class TFormatter final
{
public:
    TFormatter(const QDateTime &when, const TFormatSettings &settings, QString &out)
        : m_settings(settings), m_out(out)
    {
        const QDate date = when.date();
        if (date.isValid()) {
            m_date = date;
            date.getDate(&m_year, &m_month, &m_day);
            m_weekday = date.dayOfWeek() % 7; // Qt counts Monday 1 .. Sunday 7
        }
        const QTime time = when.time();
        if (time.isValid()) {
            m_hour = time.hour();
            m_minute = time.minute();
            m_second = time.second();
            m_msec = time.msec();
        }
    }

    Q_DISABLE_COPY_MOVE(TFormatter)

    // `nested` is true inside a layout taken from the settings: layouts are
    // expanded one level deep only, so the layout items print nothing there.
    void Format(QStringView pattern, bool nested);

private:
    void AppendNumber(qint64 value, int minDigits);
    void AppendSettingsLayout(const QString &layout) { Format(layout, true); }
    bool TwelveHourAhead(QStringView pattern, qsizetype from) const;
    const std::optional<TEraInfo> &Era();
    void AppendEraName(qsizetype count);
    void AppendEraYear(qsizetype count);

    // The settings with `part` read, for an item about to print it: settings
    // read on demand then read only what the pattern prints.
    const TFormatSettings &settings(TFormatPart part) const
    {
        return m_settings.Deferred ? m_settings.Deferred->With(part) : m_settings;
    }

    const TFormatSettings &m_settings;
    QString &m_out;
    QDate m_date;
    int m_year = 0;
    int m_month = 0; // 0 when the date is invalid: names then print nothing
    int m_day = 0;
    int m_weekday = -1; // 0 = Sunday
    int m_hour = 0;
    int m_minute = 0;
    int m_second = 0;
    int m_msec = 0;
    // Looked up once per call, however many era items the pattern has.
    bool m_eraKnown = false;
    std::optional<TEraInfo> m_era;
};

void TFormatter::AppendNumber(qint64 value, int minDigits)
{
    char16_t buffer[24];
    char16_t *end = buffer + std::size(buffer);
    char16_t *p = end;
    const bool negative = value < 0;
    quint64 magnitude = negative ? 0 - quint64(value) : quint64(value);
    do {
        *--p = char16_t(u'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    while (end - p < minDigits)
        *--p = u'0';
    if (negative)
        *--p = u'-';
    m_out.append(reinterpret_cast<const QChar *>(p), end - p);
}

// Whether the first unquoted "a" after an hour item, before the next "h",
// starts a clock marker. Stops at any "h" (quoted or not), so a pattern with
// many hour items is scanned once in total.
bool TFormatter::TwelveHourAhead(QStringView pattern, qsizetype from) const
{
    char16_t quote = 0;
    for (qsizetype i = from; i < pattern.size(); ++i) {
        const char16_t c = pattern[i].unicode();
        if (c == u'h' || c == u'H')
            return false;
        if (quote != 0) {
            if (c == quote)
                quote = 0;
            continue;
        }
        if (IsQuote(c))
            quote = c;
        else if (c == u'a' || c == u'A')
            return StartsClockMarker(pattern, i);
    }
    return false;
}

const std::optional<TEraInfo> &TFormatter::Era()
{
    if (!m_eraKnown) {
        m_eraKnown = true;
        if (m_date.isValid()) {
            if (const std::shared_ptr<const TEraService> &eras = settings(TFormatPart::Eras).Eras)
                m_era = eras->EraOf(m_date);
        }
    }
    return m_era;
}

void TFormatter::AppendEraName(qsizetype count)
{
    const std::optional<TEraInfo> &era = Era();
    if (!era)
        return;
    const QString &name = era->Name;
    if (count == 1 && !name.isEmpty()) {
        const QString &language = settings(TFormatPart::Eras).Language;
        if (IsJapanese(language)) {
            m_out.append(QStringView(name).left(NextCodePoint(name, 0)));
            return;
        }
        if (IsTraditionalChinese(language)) {
            // Four characters such as 中華民國 shorten to their last two.
            qsizetype starts[5];
            int chars = 0;
            for (qsizetype i = 0; i < name.size() && chars < 5; i = NextCodePoint(name, i))
                starts[chars++] = i;
            if (chars == 4) {
                m_out.append(QStringView(name).mid(starts[2]));
                return;
            }
        }
    }
    m_out.append(name);
}

// The era year padded to two digits ("ee" and longer) or not at all ("e",
// which drops the one leading zero). An era's 100th year is not its 0th, so
// a count of an era's years prints whole. A calendar whose one era counts
// four-digit years (the Thai Buddhist 2566) writes "e" and "ee" where a
// Gregorian layout has "yy", and there they keep the last two digits.
void TFormatter::AppendEraYear(qsizetype count)
{
    const std::optional<TEraInfo> &era = Era();
    if (!era)
        return;
    const int year = era->Year;
    if (count <= 2 && year >= 1000) {
        AppendNumber(year % 100, count == 1 ? 1 : 2);
        return;
    }
    AppendNumber(year, count == 1 ? 1 : 2);
}

void TFormatter::Format(QStringView pattern, bool nested)
{
    const qsizetype n = pattern.size();
    char16_t lastLetter = u' ';
    bool twelveHour = false;
    qsizetype i = 0;
    while (i < n) {
        const qsizetype start = i;
        const char16_t starter = pattern[i++].unicode();
        char16_t token = AsciiUpper(starter);
        if (IsAsciiUpperLetter(token)) {
            if (token == u'M' && lastLetter == u'H')
                token = u'N';
            lastLetter = token;
        }
        // A specifier's length: identical characters in a row, case included.
        const auto runLength = [&]() -> qsizetype {
            while (i < n && pattern[i].unicode() == starter)
                ++i;
            return i - start;
        };

        switch (token) {
        case u'Y': {
            const qsizetype count = runLength();
            if (count <= 2)
                AppendNumber(((m_year % 100) + 100) % 100, 2);
            else
                AppendNumber(m_year, 4);
            break;
        }
        case u'G':
            AppendEraName(runLength());
            break;
        case u'E':
            AppendEraYear(runLength());
            break;
        case u'M': {
            const qsizetype count = runLength();
            if (count <= 2)
                AppendNumber(m_month, int(count));
            else if (m_month >= 1 && m_month <= 12)
                m_out.append(count == 3 ? settings(TFormatPart::Names).ShortMonthNames[m_month - 1]
                                        : settings(TFormatPart::Names).LongMonthNames[m_month - 1]);
            break;
        }
        case u'D': {
            const qsizetype count = runLength();
            if (count <= 2) {
                AppendNumber(m_day, int(count));
            } else if (count <= 4) {
                if (m_weekday >= 0)
                    m_out.append(count == 3 ? settings(TFormatPart::Names).ShortDayNames[m_weekday]
                                            : settings(TFormatPart::Names).LongDayNames[m_weekday]);
            } else if (!nested) {
                AppendSettingsLayout(count == 5 ? settings(TFormatPart::Dates).ShortDateFormat
                                                : settings(TFormatPart::Dates).LongDateFormat);
            }
            break;
        }
        case u'H': {
            const qsizetype count = std::min<qsizetype>(runLength(), 2);
            if (!twelveHour && TwelveHourAhead(pattern, i))
                twelveHour = true;
            int hour = m_hour;
            if (twelveHour) {
                if (hour == 0)
                    hour = 12;
                else if (hour > 12)
                    hour -= 12;
            }
            AppendNumber(hour, int(count));
            break;
        }
        case u'N':
            AppendNumber(m_minute, int(std::min<qsizetype>(runLength(), 2)));
            break;
        case u'S':
            AppendNumber(m_second, int(std::min<qsizetype>(runLength(), 2)));
            break;
        case u'Z':
            AppendNumber(m_msec, int(std::min<qsizetype>(runLength(), 3)));
            break;
        case u'T': {
            const qsizetype count = runLength();
            if (!nested)
                AppendSettingsLayout(count == 1 ? settings(TFormatPart::Times).ShortTimeFormat
                                                : settings(TFormatPart::Times).LongTimeFormat);
            break;
        }
        case u'A':
            // Not a run: each "a" is tried on its own, longest-known items first.
            if (StartsWithItem(pattern, start, u"am/pm")) {
                m_out.append(pattern.mid(m_hour >= 12 ? start + 3 : start, 2));
                i = start + 5;
                twelveHour = true;
            } else if (StartsWithItem(pattern, start, u"a/p")) {
                m_out.append(pattern[m_hour >= 12 ? start + 2 : start]);
                i = start + 3;
                twelveHour = true;
            } else if (StartsWithItem(pattern, start, u"ampm")) {
                m_out.append(m_hour >= 12 ? settings(TFormatPart::Names).TimePMString
                                          : settings(TFormatPart::Names).TimeAMString);
                i = start + 4;
                twelveHour = true;
            } else if (StartsWithItem(pattern, start, u"aaaa")) {
                if (m_weekday >= 0)
                    m_out.append(settings(TFormatPart::Names).LongDayNames[m_weekday]);
                i = start + 4;
            } else if (StartsWithItem(pattern, start, u"aaa")) {
                if (m_weekday >= 0)
                    m_out.append(settings(TFormatPart::Names).ShortDayNames[m_weekday]);
                i = start + 3;
            } else {
                m_out.append(QChar(starter));
            }
            break;
        case u'C':
            runLength();
            if (!nested) {
                AppendSettingsLayout(settings(TFormatPart::Dates).ShortDateFormat);
                if (m_hour != 0 || m_minute != 0 || m_second != 0 || m_msec != 0) {
                    m_out.append(u' ');
                    AppendSettingsLayout(settings(TFormatPart::Times).LongTimeFormat);
                }
            }
            break;
        case u'/':
            m_out.append(settings(TFormatPart::Dates).DateSeparator);
            break;
        case u':':
            m_out.append(settings(TFormatPart::Times).TimeSeparator);
            break;
        case u'\'':
        case u'"': {
            const qsizetype close = pattern.indexOf(QChar(starter), i);
            if (close < 0) {
                // Never closed: the rest is text, and the pattern ends here.
                m_out.append(pattern.mid(i));
                return;
            }
            m_out.append(pattern.mid(i, close - i));
            i = close + 1;
            break;
        }
        default:
            m_out.append(QChar(starter));
            break;
        }
    }
}

} // namespace

QString FormatDateTime(QStringView pattern, const QDateTime &when, const TFormatSettings &settings)
{
    QString out;
    out.reserve(pattern.size() + 16);
    TFormatter formatter(when, settings, out);
    formatter.Format(pattern.isEmpty() ? QStringView(u"c") : pattern, false);
    return out;
}
