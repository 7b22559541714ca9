#include "layouttranslation.h"

#include <algorithm>

// Two steps take a locale's date and time layouts from ICU to the formatter:
// an ICU pattern becomes a layout in the letters the locale settings use
// (d, M, y, g; H, h, m, s, t), and such a layout becomes a pattern of the
// formatter's language, with the locale's separators as "/" and ":".

namespace {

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

// The scan both layout translators share: quoted parts are copied as they
// stand, and the locale's separator becomes the formatter's `placeholder`.
// Everything else goes to `translate(layout, i, out)`, which appends its
// rendering and returns the index just past what it consumed.
template <typename Translate>
QString ScanLayout(QStringView layout, QStringView separator, char16_t placeholder, Translate translate)
{
    QString out;
    out.reserve(layout.size() + 8);
    qsizetype i = 0;
    while (i < layout.size()) {
        if (IsQuote(layout[i].unicode())) {
            const qsizetype end = SkipQuoted(layout, i);
            out += layout.mid(i, end - i);
            i = end;
        } else if (!separator.isEmpty() && layout.mid(i).startsWith(separator)) {
            out += QChar(placeholder);
            i += separator.size();
        } else {
            i = translate(layout, i, out);
        }
    }
    return out;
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

} // namespace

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

QString DateSeparatorOf(const std::vector<TIcuToken> &tokens, const QString &fallback)
{
    return SeparatorBetween(tokens, IsDateField, IsDateField, fallback);
}

QString TimeSeparatorOf(const std::vector<TIcuToken> &tokens, const QString &fallback)
{
    return SeparatorBetween(tokens, IsHourField, [](char16_t c) { return c == u'm'; }, fallback);
}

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

QString TranslateDateLayout(QStringView layout, QStringView dateSeparator, bool eraCalendar,
                            bool cjkLanguage)
{
    const QString translated = ScanLayout(layout, dateSeparator, u'/', [&](QStringView text, qsizetype i, QString &out) {
        const char16_t c = text[i].unicode();
        const auto startsWith = [&](QStringView item) { return text.mid(i).startsWith(item, Qt::CaseInsensitive); };
        if (eraCalendar && startsWith(u"gg")) {
            out += u"ggg";
            return i + 2;
        }
        if (eraCalendar && startsWith(u"yyyy")) {
            out += u"eeee";
            return i + 4;
        }
        if (eraCalendar && startsWith(u"yy")) {
            out += u"ee";
            return i + 2;
        }
        if (eraCalendar && (c == u'y' || c == u'Y')) {
            out += u'e';
            return i + 1;
        }
        if (!eraCalendar && cjkLanguage && (c == u'g' || c == u'G'))
            return i + 1; // era names are not shown with the Gregorian calendar here
        out += QChar(c);
        return i + 1;
    });
    return translated.toLower();
}

QString TranslateTimeLayout(QStringView layout, QStringView timeSeparator)
{
    return ScanLayout(layout, timeSeparator, u':', [](QStringView text, qsizetype i, QString &out) {
        const char16_t c = text[i].unicode();
        if (c == u't') {
            const qsizetype start = i;
            while (i < text.size() && text[i] == u't')
                ++i;
            out += i - start == 1 ? u"a/p" : u"AMPM";
            return i;
        }
        if (c == u'H')
            out += u'h';
        else if (c == u'm')
            out += u'n';
        else
            out += QChar(c);
        return i + 1;
    });
}
