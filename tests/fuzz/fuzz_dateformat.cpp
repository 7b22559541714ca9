// Feeds arbitrary UTF-16 patterns (lone surrogates, unclosed quotes, long runs
// included) to the formatter with a US English and a Japanese era settings set.
#include "locale/localesettings.h"
#include "locale/dateformat.h"

#include <QDateTime>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

struct TFuzzSettings
{
    TFormatSettings Us = ReadFormatSettings("en_US.UTF-8");
    TFormatSettings Japanese = ReadFormatSettings("ja_JP.UTF-8@calendar=japanese");
    TFormatSettings Defaults = DefaultFormatSettings();
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const TFuzzSettings settings;
    // The first byte picks the moment: midnight or an afternoon, and a date
    // inside or before the era calendar's range.
    const std::uint8_t selector = size > 0 ? data[0] : 0;
    const QDate date = (selector & 1) ? QDate(2019, 4, 30) : QDate(1850, 1, 1);
    const QTime time = (selector & 2) ? QTime(13, 4, 5, 7) : QTime(0, 0);
    const QDateTime when(date, time);

    QString pattern;
    if (size > 1) {
        const std::size_t units = (size - 1) / 2;
        pattern.resize(qsizetype(units));
        std::memcpy(pattern.data(), data + 1, units * 2);
    }
    const TFormatSettings &chosen = (selector & 4) ? settings.Japanese
                                  : (selector & 8) ? settings.Defaults
                                                   : settings.Us;
    const QString out = FormatDateTime(pattern, when, chosen);
    // Every pattern character yields a bounded amount of output.
    if (out.size() > 64 * (pattern.size() + 1))
        __builtin_trap();
    return 0;
}
