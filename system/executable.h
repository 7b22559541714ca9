#pragma once

#include <QString>
#include <QStringList>

// The absolute path of the running executable, links resolved; empty when
// the system does not tell. Unlike QCoreApplication::applicationFilePath()
// it needs no application object, so the command line can find what lies
// beside the program before one exists.
QString ExecutableFilePath();

// The program's arguments as they were given, the program's name first,
// before any application object exists. On Unix argv's bytes, read as
// DecodeFileName reads a name (a name that is not UTF-8 keeps its bytes); on
// Windows the command line the system keeps in UTF-16: argv holds it in the
// ANSI code page, where a name outside that page is lost.
QStringList ProgramArguments(int argc, char *argv[]);
