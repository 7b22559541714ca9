/*
 * One index walks the text once, past blanks, sign and radix prefix, and then one of two digit
 * loops builds an unsigned magnitude that is negated last. TryIntOrZero does the parsing;
 * IntOrZero only folds its failure into 0.
 */
#include "intorzero.h"

namespace {

int hexDigit(char16_t c) noexcept
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

} // namespace

bool TryIntOrZero(QStringView text, std::int32_t &value) noexcept
{
    // Stays 0 on every failing return, since the result is stored only after the last digit
    // passes.
    value = 0;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i] == u' ')
        ++i;

    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }

    bool hex = false;
    if (i < n && (text[i] == u'$' || text[i] == u'x' || text[i] == u'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        hex = true;
        i += 2;
    }

    if (i == n)
        return false; // no digits at all

    // Unsigned arithmetic so that wrapping the hexadecimal pattern and
    // negating INT_MIN are both defined.
    std::uint32_t magnitude = 0;
    if (hex) {
        // Leading zeros count too, so "$000000001" is refused; within eight digits the shift below
        // loses no bits.
        if (n - i > 8)
            return false;
        for (; i < n; ++i) {
            const int d = hexDigit(text[i].unicode());
            if (d < 0)
                return false;
            magnitude = (magnitude << 4) | static_cast<std::uint32_t>(d);
        }
        if (negative)
            magnitude = 0u - magnitude;
        value = static_cast<std::int32_t>(magnitude);
        return true;
    }

    const std::uint32_t limit = negative ? 2147483648u : 2147483647u;
    for (; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return false;
        const std::uint32_t d = c - u'0';
        // Tested before multiplying, so the product cannot wrap: after 214748364 a positive 8 is
        // refused, as (2147483647 - 8) / 10 is 214748363, while 7 passes.
        if (magnitude > (limit - d) / 10)
            return false;
        magnitude = magnitude * 10 + d;
    }
    if (negative)
        magnitude = 0u - magnitude;
    value = static_cast<std::int32_t>(magnitude);
    return true;
}

std::int32_t IntOrZero(QStringView text) noexcept
{
    std::int32_t value = 0;
    return TryIntOrZero(text, value) ? value : 0;
}
