#pragma once

#include <QStringView>

#include <cstdint>

// The signed 32-bit integer that text denotes, or 0 when it denotes none.
// Accepts leading U+0020 blanks, one optional sign, then decimal digits or up
// to 8 hexadecimal digits after "$", "x", "X", "0x" or "0X" (the 32-bit pattern
// read as signed, so "$FFFFFFFF" is -1). Anything trailing gives 0.
std::int32_t IntOrZero(QStringView text) noexcept;

// The same reading, but tells apart "not an integer" from a genuine 0.
bool TryIntOrZero(QStringView text, std::int32_t &value) noexcept;
