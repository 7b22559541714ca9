#pragma once

#include <QStringList>

// The program's own command line. A start with no argument opens the window;
// any argument is one of ours or a usage error, Qt's own options included.
// Parsed before any application object exists, so nothing of Qt's is obeyed.
enum class TExitCode : int { Success = 0, Failure = 1, Usage = 2 };

// Runs what the arguments (argv[0] first, then at least one more) ask for
// and gives the process's exit code. Command-line work reads the window's
// files, never writes them, takes no lock, and needs no display.
int RunCommandLine(const QStringList &arguments);
