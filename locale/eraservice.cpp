#include "eraservice.h"

#include <QDate>

#include <unicode/calendar.h>
#include <unicode/dtfmtsym.h>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <limits>
#include <vector>

namespace {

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
        m_names.push_back(QStringView(eras[k].getBuffer(), eras[k].length()).toString());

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

} // namespace

std::shared_ptr<const TEraService> CreateEraServiceFor(const icu::Locale &locale, const QByteArray &type)
{
    if (type.isEmpty())
        return nullptr;
    // An era calendar starts with the era in force when it took effect: Japan
    // took up the Gregorian calendar on 1873-01-01, in Meiji, and the Republic
    // of China counts from its founding on 1912-01-01; earlier dates have no
    // era. Which era that is, and where it starts, is ICU's data.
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
