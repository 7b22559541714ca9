#pragma once

#include <QString>
#include <QStringList>

// The usage and the help, made from the option table (commandoptions.h),
// at most kHelpColumns wide on a terminal.

inline constexpr int kHelpColumns = 80;

// How each mode's line goes: shown with every usage error and atop the help.
QString UsageText();
// The usage, what the program does, the options grouped by mode, and the
// exit codes.
QString HelpText();

// The columns a terminal gives the text: two for a character East Asian
// text draws wide, such as kanji and kana.
int TextColumns(const QString &text);
// The text in lines of at most `columns`, broken between phrases as
// Japanese text breaks (at spaces too), and within a phrase only when it is
// wider than a line.
QStringList WrappedLines(const QString &text, int columns);
