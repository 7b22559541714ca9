#pragma once

#include "pdf/placement.h" // TCorner, TPageList

#include <QDate>
#include <QFlags>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

// The command line's options, each once: its names, its value, its help and
// the modes it serves. The parser, the help and the mode checks all read
// this table, so an option is added in one row (and its value read where its
// mode's command is filled in).

// What a run does. Each mode is chosen by an option of its own.
enum class TMode : unsigned {
    Export = 1 << 0,
    StampPdf = 1 << 1,
    SaveStamp = 1 << 2,
    ListStamps = 1 << 3,
    Help = 1 << 4,
    Version = 1 << 5,
    VerifyPdf = 1 << 6,
};
Q_DECLARE_FLAGS(TModes, TMode)
Q_DECLARE_OPERATORS_FOR_FLAGS(TModes)

enum class TOptionId {
    Export,
    Size,
    Dpi,
    Transparent,
    Date,
    StampPdf,
    Out,
    At,
    Page,
    Force,
    Help,
    Version,
    OutDir,
    From,
    Blend,
    Opacity,
    Angle,
    SaveStamp,
    ListStamps,
    Stamp,
    Color,
    Sign,
    NssDb,
    PasswordFile,
    Reason,
    Tsa,
    VerifyPdf,
};

// Whether a mode's command needs the option (the usage shows it so; the
// mode's parse says what is missing). OrElse is met by the option or by
// its alternative.
enum class TNeed { Optional, Required, OrElse };

struct TOptionRow
{
    TOptionId Id{};
    QStringList Names{}; // one-letter names first, the long name last
    QString ValueName{}; // empty for a switch
    QString Help{};
    TModes Modes{}; // the modes it serves; a mode's own option serves that mode
    // What a refused value should have been, from "は" to "です":
    // "--size は 1 から 1000 までの数 (mm) です: 0".
    QString Expects{};
    TNeed Need = TNeed::Optional;
    std::optional<TOptionId> Alternative{}; // with TNeed::OrElse
    bool TakesMore = false; // further values come as plain arguments
    // A second entry in the help for the same option: another way to write it.
    QString MoreTerm{};
    QString MoreHelp{};

    QString LongName() const { return Names.constLast(); }
    // "--size", "-h, --help"; with the value name, "--size MM".
    QString Term() const;
};

// How a mode refuses an option it does not take.
enum class TRefusal {
    NotWith,  // "--dpi は --save-stamp と一緒に使えません"
    OnlyWith, // "--dpi は --export とだけ使えます": the option's own mode named
};

struct TModeRow
{
    TMode Mode{};
    TOptionId Selector{};
    QString Heading{}; // of its group in the help; modes in a row with one heading share the group
    TRefusal Refusal{};
};

// In this order a line with several faults of one kind is refused for the
// first; the help groups them by mode.
const std::vector<TOptionRow> &CommandOptions();
// In the order of the usage and the help.
const std::vector<TModeRow> &CommandModes();
const TOptionRow &OptionRow(TOptionId id);
const TModeRow &ModeRow(TMode mode);
// "--export", "--stamp-pdf": what the user writes to choose the mode.
QString ModeOptionText(TMode mode);

// The forms --color takes, for its help and its refusal.
QString ColourFormsText();

// One parser per kind of value; each gives std::nullopt for a value it
// refuses, and the option's Expects says why.
std::optional<double> ParseSizeMm(const QString &text);
std::optional<int> ParseDpi(const QString &text);
std::optional<QDate> ParseDate(const QString &text);
std::optional<std::pair<double, double>> ParsePointMm(const QString &text);
std::optional<double> ParseNumberIn(const QString &text, double low, double high);
std::optional<double> ParseOpacity(const QString &text);
