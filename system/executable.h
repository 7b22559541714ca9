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

// For a run of the command line, before anything can fail: a failure the
// system or the C runtime would report in a message box (a DLL that does not
// load, an abort) is reported on standard error or not at all, since nobody
// may be at a screen to close the box and the run would wait for ever.
// Nothing to do where the system opens no such boxes.
void QuietSystemErrorBoxes();
