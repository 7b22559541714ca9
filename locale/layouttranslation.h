#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <vector>

// One piece of an ICU date pattern: a field (a run of one letter) or literal text.
struct TIcuToken
{
    char16_t Letter = 0; // 0: literal
    int Count = 0;
    QString Text;
    bool Quoted = false; // some of the literal text was quoted in the pattern
};

std::vector<TIcuToken> TokenizeIcuPattern(QStringView pattern);

// The unquoted punctuation between the first two date fields of a tokenized
// date pattern, or `fallback`.
QString DateSeparatorOf(const std::vector<TIcuToken> &tokens, const QString &fallback);

// The unquoted punctuation between the hour and the minute of a tokenized
// time pattern, or `fallback`.
QString TimeSeparatorOf(const std::vector<TIcuToken> &tokens, const QString &fallback);

// An ICU date pattern as a layout with the letters d, M, y and g. Fields the
// layout cannot show are dropped; `calendarType` is ICU's ("japanese", ...).
QString DateLayoutFromIcu(const std::vector<TIcuToken> &tokens, const QByteArray &calendarType);

// An ICU time pattern as a layout with the letters H, h, m, s and t.
QString TimeLayoutFromIcu(const std::vector<TIcuToken> &tokens);

// Turns a locale's date layout (letters d, M, y, g as the locale states them)
// into the formatter's language. `eraCalendar`: the locale's calendar counts
// years by era; `cjkLanguage`: the user's language is Chinese, Japanese or Korean.
QString TranslateDateLayout(QStringView layout, QStringView dateSeparator, bool eraCalendar,
                            bool cjkLanguage);

// Turns a locale's time layout (letters H, h, m, s, t) into the formatter's language.
QString TranslateTimeLayout(QStringView layout, QStringView timeSeparator);
