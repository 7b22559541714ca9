#pragma once

#include <QDate>
#include <QString>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

// Era name and era year of a date in an alternate (era) calendar.
struct TEraInfo
{
    QString Name;
    int Year = 0;
};

// Answers the era of a date in the user's alternate calendar, or nothing when
// the date lies outside that calendar. Implementations must be safe to call
// from any thread through a const reference.
class TEraService
{
public:
    virtual ~TEraService() = default;
    virtual std::optional<TEraInfo> EraOf(QDate date) const = 0;
};

class TDeferredFormatSettings;

// The user's locale data the date formatter reads. The four layouts are
// themselves patterns of the formatter's language.
struct TFormatSettings
{
    QString ShortDateFormat;
    QString LongDateFormat;
    QString ShortTimeFormat;
    QString LongTimeFormat;
    QString DateSeparator;
    QString TimeSeparator;
    QString TimeAMString;
    QString TimePMString;
    std::array<QString, 12> ShortMonthNames;
    std::array<QString, 12> LongMonthNames;
    std::array<QString, 7> ShortDayNames; // Sunday first
    std::array<QString, 7> LongDayNames;  // Sunday first
    // The user's language ("ja", "zh_Hant", "en", ...): decides how a single
    // "g" shortens the era name.
    QString Language;
    // Null: era items print nothing.
    std::shared_ptr<const TEraService> Eras;
    // Set for settings read from a locale's data on demand: the formatter
    // then takes every value from here, each part the first time an item
    // prints it, and the fields above are not read. Null: the fields above
    // are the settings.
    std::shared_ptr<const TDeferredFormatSettings> Deferred;
};

// The parts of the settings a locale's data supplies, each read on its own:
// a pattern costs only the locale data its items print.
enum class TFormatPart : unsigned {
    Names = 1, // the month and day names, the AM and PM strings
    Dates = 2, // the short and long date layouts, the date separator
    Times = 4, // the short and long time layouts, the time separator
    Eras = 8, // the era service, and the language that shortens its names
};
inline constexpr TFormatPart kAllFormatParts[] = {TFormatPart::Eras, TFormatPart::Names, TFormatPart::Dates,
                                                  TFormatPart::Times};

// Reads the parts of the settings from one locale's data.
class TFormatPartReader
{
public:
    virtual ~TFormatPartReader() = default;
    // Sets the fields of `part` in `settings`, and no others.
    virtual void Read(TFormatPart part, TFormatSettings &settings) = 0;
};

// Settings whose parts are read the first time each is asked for, and kept.
// Safe to use from any thread through a const reference.
class TDeferredFormatSettings final
{
public:
    // Before a part is read its fields are those of DefaultFormatSettings().
    explicit TDeferredFormatSettings(std::unique_ptr<TFormatPartReader> reader);
    Q_DISABLE_COPY_MOVE(TDeferredFormatSettings)

    // The settings with `part` read. Reading a part changes no field of
    // another, so what the settings gave before stays valid.
    const TFormatSettings &With(TFormatPart part) const;

private:
    mutable std::mutex m_mutex; // held while a part is read
    mutable std::atomic<unsigned> m_readParts = 0;
    std::unique_ptr<TFormatPartReader> m_reader;
    mutable TFormatSettings m_settings;
};

// US English with the fallbacks used when a locale gives nothing: "/", ":",
// "am", "pm", "m/d/yy", "mmmm d, yyyy", English month and day names, no eras.
TFormatSettings DefaultFormatSettings();
