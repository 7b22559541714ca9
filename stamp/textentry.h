#pragma once

#include <QString>

#include <array>
#include <vector>

// One text item of the stamp: exactly five strings. X, Y and Size hold
// integers as text (whatever a file supplied) and are read with IntOrZero
// where they are used.
struct TextEntry
{
    enum Field { X = 0, Y = 1, Size = 2, Text = 3, FontName = 4, FieldCount = 5 };

    std::array<QString, FieldCount> fields;

    QString &operator[](int index) { return fields.at(static_cast<std::size_t>(index)); }
    const QString &operator[](int index) const { return fields.at(static_cast<std::size_t>(index)); }

    friend bool operator==(const TextEntry &, const TextEntry &) = default;
};

// The stamp's text items in drawing order, which is also the order of the
// labels and of the lines in the entry list file.
using TEntryList = std::vector<TextEntry>;
