#pragma once

#include <QDate>
#include <QString>

#include <array>
#include <memory>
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
};

// US English with the fallbacks used when a locale gives nothing: "/", ":",
// "am", "pm", "m/d/yy", "mmmm d, yyyy", English month and day names, no eras.
TFormatSettings DefaultFormatSettings();
