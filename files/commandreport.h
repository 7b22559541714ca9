#pragma once

#include <QString>
#include <QtGlobal>

// The one voice of the command line: results on standard output, every
// complaint on standard error under the program's name. A file name that
// came as bytes other than UTF-8 goes out as those bytes.
class TReporter final
{
public:
    static void Result(const QString &text);
    static void Complaint(const QString &text);
    // The reason, then how the command line goes.
    static void UsageError(const QString &reason);
    // Words of Qt's own that are not ours to rephrase.
    static void Passed(const QString &text);
};

// Command-line work speaks for itself on standard error; Qt's own notes
// (such as a missing runtime folder, which it replaces) are no failure of
// it. Installs the message handler that passes only Qt's critical and fatal
// messages on.
void QuietQtMessages();
