// Our pattern formatter against ICU's SimpleDateFormat producing the same text.
// Formatter objects and settings are made once, outside the timed loops; each
// loop walks the same dates, spread over several Japanese eras.
#include "locale/localesettings.h"
#include "locale/dateformat.h"

#include <benchmark/benchmark.h>

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

const std::array<QDate, 8> &Dates()
{
    // No first years of an era: ICU's Japanese pattern prints those as 元年.
    static const std::array<QDate, 8> dates = {QDate(2023, 10, 5), QDate(2020, 5, 1), QDate(2019, 4, 30),
                                               QDate(1990, 1, 8),  QDate(1989, 1, 7), QDate(1927, 12, 25),
                                               QDate(1913, 7, 30), QDate(2000, 2, 29)};
    return dates;
}

std::unique_ptr<icu::SimpleDateFormat> IcuFormat(const char16_t *pattern, const char *locale)
{
    UErrorCode status = U_ZERO_ERROR;
    auto format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(pattern), icu::Locale(locale),
                                                          status);
    if (U_FAILURE(status)) {
        std::fprintf(stderr, "ICU formatter for %s failed: %s\n", locale, u_errorName(status));
        std::abort();
    }
    format->adoptTimeZone(icu::TimeZone::getGMT()->clone());
    return format;
}

UDate ToUDate(QDate date)
{
    return UDate(date.toJulianDay() - 2440588) * U_MILLIS_PER_DAY;
}

QString ToQString(const icu::UnicodeString &text)
{
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

// Both sides must print the same text, or the comparison means nothing.
void CheckSameOutput(const QString &pattern, const TFormatSettings &settings, icu::SimpleDateFormat &icu)
{
    for (const QDate &date : Dates()) {
        icu::UnicodeString theirs;
        icu.format(ToUDate(date), theirs);
        const QString ours = FormatDateTime(pattern, QDateTime(date, QTime(0, 0)), settings);
        if (ours != ToQString(theirs)) {
            std::fprintf(stderr, "outputs differ for %s: %s vs %s\n", qPrintable(pattern), qPrintable(ours),
                         qPrintable(ToQString(theirs)));
            std::abort();
        }
    }
}

// One comparison: our pattern under a user locale, and the ICU pattern that
// prints the same text under an ICU locale.
struct Case
{
    const char *userLocale;
    const char16_t *pattern;
    const char16_t *icuPattern;
    const char *icuLocale;
};

const Case kEra{"ja_JP.UTF-8", u"ggge年m月d日", u"Gy年M月d日", "ja_JP@calendar=japanese"};
const Case kDotted{"en_US.UTF-8", u"yyyy.mm.dd", u"yyyy.MM.dd", "en_US"};

void Ours(benchmark::State &state, const Case &c)
{
    const TFormatSettings settings = ReadFormatSettings(c.userLocale);
    const QString pattern = QString::fromUtf16(c.pattern);
    CheckSameOutput(pattern, settings, *IcuFormat(c.icuPattern, c.icuLocale));
    std::array<QDateTime, 8> moments;
    for (std::size_t k = 0; k < moments.size(); ++k)
        moments[k] = QDateTime(Dates()[k], QTime(0, 0));
    std::size_t k = 0;
    for (auto _ : state) {
        QString out = FormatDateTime(pattern, moments[k++ & 7], settings);
        benchmark::DoNotOptimize(out);
    }
}

void Icu(benchmark::State &state, const Case &c)
{
    const auto format = IcuFormat(c.icuPattern, c.icuLocale);
    std::array<UDate, 8> moments;
    for (std::size_t k = 0; k < moments.size(); ++k)
        moments[k] = ToUDate(Dates()[k]);
    std::size_t k = 0;
    for (auto _ : state) {
        icu::UnicodeString out;
        format->format(moments[k++ & 7], out);
        benchmark::DoNotOptimize(out);
    }
}

} // namespace

BENCHMARK_CAPTURE(Ours, Era, kEra);
BENCHMARK_CAPTURE(Icu, Era, kEra);
BENCHMARK_CAPTURE(Ours, Dotted, kDotted);
BENCHMARK_CAPTURE(Icu, Dotted, kDotted);

BENCHMARK_MAIN();
