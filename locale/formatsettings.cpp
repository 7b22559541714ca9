/*
 * Supplies US English fallback settings and loads a locale's settings one part at a time, on first
 * request. A request tests the part's bit in a mask; if it is clear, the reader fills a scratch
 * copy of the defaults under the mutex, and that part's fields are moved into the shared settings.
 * Later requests for the part take no lock.
 */
#include "formatsettings.h"

TFormatSettings DefaultFormatSettings()
{
    TFormatSettings s;
    s.ShortDateFormat = QStringLiteral("m/d/yy");
    s.LongDateFormat = QStringLiteral("mmmm d, yyyy");
    // Minutes are n because m is the month; TranslateTimeLayout likewise turns h:mm into h:nn.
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
    s.ShortDayNames = {QStringLiteral("Sun"), QStringLiteral("Mon"), QStringLiteral("Tue"), QStringLiteral("Wed"), QStringLiteral("Thu"), QStringLiteral("Fri"), QStringLiteral("Sat")};
    s.LongDayNames = {QStringLiteral("Sunday"),   QStringLiteral("Monday"), QStringLiteral("Tuesday"), QStringLiteral("Wednesday"),
                      QStringLiteral("Thursday"), QStringLiteral("Friday"), QStringLiteral("Saturday")};
    s.Language = QStringLiteral("en");
    return s;
}

namespace {

// The fields of one part, moved from where it was read into the settings.
void movePart(TFormatPart part, TFormatSettings &from, TFormatSettings &to)
{
    switch (part) {
    case TFormatPart::Names:
        to.ShortMonthNames = std::move(from.ShortMonthNames);
        to.LongMonthNames = std::move(from.LongMonthNames);
        to.ShortDayNames = std::move(from.ShortDayNames);
        to.LongDayNames = std::move(from.LongDayNames);
        to.TimeAMString = std::move(from.TimeAMString);
        to.TimePMString = std::move(from.TimePMString);
        break;
    case TFormatPart::Dates:
        to.ShortDateFormat = std::move(from.ShortDateFormat);
        to.LongDateFormat = std::move(from.LongDateFormat);
        to.DateSeparator = std::move(from.DateSeparator);
        break;
    case TFormatPart::Times:
        to.ShortTimeFormat = std::move(from.ShortTimeFormat);
        to.LongTimeFormat = std::move(from.LongTimeFormat);
        to.TimeSeparator = std::move(from.TimeSeparator);
        break;
    // Language is filled under the Eras bit, so code that needs it must ask for Eras first.
    case TFormatPart::Eras:
        to.Eras = std::move(from.Eras);
        to.Language = std::move(from.Language);
        break;
    }
}

} // namespace

TDeferredFormatSettings::TDeferredFormatSettings(std::unique_ptr<TFormatPartReader> reader)
    : m_reader(std::move(reader)), m_settings(DefaultFormatSettings())
{
}

const TFormatSettings &TDeferredFormatSettings::With(TFormatPart part) const
{
    // Parts are distinct powers of two: with Names and Times read the mask is 1 | 4 = 5, and 5 & 2
    // = 0 shows Dates still unread.
    const unsigned bit = static_cast<unsigned>(part);
    // Acquire pairs with the release below, so a thread that sees the bit also sees the fields
    // moved in before it.
    if (m_readParts.load(std::memory_order_acquire) & bit)
        return m_settings;
    // The lock also serializes the reader, which TIcuPartReader needs because it creates its
    // locale and short date format lazily.
    const std::lock_guard<std::mutex> lock(m_mutex);
    // Another thread may have read the part while this one waited.
    if (!(m_readParts.load(std::memory_order_relaxed) & bit)) {
        // Read aside and moved in: only this part's fields change, and no
        // one reads them before the part is marked read. A read that throws
        // leaves the part unread.
        TFormatSettings read = DefaultFormatSettings();
        m_reader->Read(part, read);
        movePart(part, read, m_settings);
        m_readParts.fetch_or(bit, std::memory_order_release);
    }
    // Another part may be written after the lock is released, so callers may read only the parts
    // they asked for.
    return m_settings;
}
