// Reads arbitrary UTF-16 with IntOrZero and checks it against a plain
// reference reading and against its own output read back.

#include "formats/intorzero.h"

#include <QString>
#include <QtEndian>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace {

// Gives -1 for any character that is not a digit of the base, which the caller takes as a failed
// reading. Letters count only in base 16.
int digitValue(QChar c, int base)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (base == 16 && u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (base == 16 && u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// 64-bit arithmetic and explicit range checks, unlike the reading it checks.
std::optional<std::int32_t> referenceRead(QStringView text)
{
    while (text.startsWith(u' '))
        text = text.mid(1);
    bool negative = false;
    if (text.startsWith(u'+') || text.startsWith(u'-')) {
        negative = text.front() == u'-';
        text = text.mid(1);
    }
    int base = 10;
    // Runs after the sign is taken, so "-$10" reads as -16. The break strips one prefix only:
    // "$x1" leaves "x1", which then fails on the x.
    for (QStringView prefix : { QStringView(u"0x"), QStringView(u"0X"), QStringView(u"$"),
                                QStringView(u"x"), QStringView(u"X") }) {
        if (text.startsWith(prefix)) {
            base = 16;
            text = text.mid(prefix.size());
            break;
        }
    }
    // Refuses "", "-" and "$" alike. The limit of eight hex digits counts leading zeros and keeps
    // the magnitude within 32 bits.
    if (text.isEmpty() || (base == 16 && text.size() > 8))
        return std::nullopt;

    std::int64_t magnitude = 0;
    for (QChar c : text) {
        const int d = digitValue(c, base);
        if (d < 0)
            return std::nullopt;
        magnitude = magnitude * base + d;
        // 2147483648 must pass here because "-2147483648" is valid; without a minus the range
        // check below refuses it. Stopping early keeps long digit runs from overflowing 64 bits.
        if (magnitude > 0x80000000LL && base == 10)
            return std::nullopt;
    }
    if (base == 16) {
        // Hex digits are a 32-bit pattern, not a magnitude: "$FFFFFFFF" gives -1 and "-$FFFFFFFF"
        // gives 1. Negating unsigned wraps, so "-$80000000" stays INT32_MIN.
        std::uint32_t bits = static_cast<std::uint32_t>(magnitude);
        if (negative)
            bits = 0u - bits;
        return static_cast<std::int32_t>(bits);
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

bool readsAs(const QString &text, std::int32_t expected)
{
    std::int32_t value = 0;
    return TryIntOrZero(text, value) && value == expected && IntOrZero(text) == expected;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    QString text;
    for (std::size_t i = 0; i + 1 < size; i += 2)
        text.append(QChar(qFromLittleEndian<char16_t>(data + i)));

    // Starts nonzero so that a failed read which leaves the output untouched is caught.
    std::int32_t value = 12345;
    const bool ok = TryIntOrZero(text, value);
    if (!ok && value != 0)
        __builtin_trap();
    if (IntOrZero(text) != value)
        __builtin_trap();

    const std::optional<std::int32_t> expected = referenceRead(text);
    if (expected.has_value() != ok || (ok && *expected != value))
        __builtin_trap();

    if (ok) {
        // Whatever was read, its decimal and hexadecimal forms read back the same.
        if (!readsAs(QString::number(value), value))
            __builtin_trap();
        // The unsigned cast writes -1 as "$ffffffff", without a minus sign.
        if (!readsAs(u'$' + QString::number(static_cast<std::uint32_t>(value), 16), value))
            __builtin_trap();
        if (!readsAs(QStringLiteral("  ") + text, value))
            __builtin_trap();
        // Spaces are skipped only in front; one at the end must make the reading fail.
        std::int32_t ignored = 0;
        if (TryIntOrZero(text + u' ', ignored))
            __builtin_trap();
    }
    return 0;
}
