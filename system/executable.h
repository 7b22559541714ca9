#pragma once

#include <QString>

// The absolute path of the running executable, links resolved; empty when
// the system does not tell. Unlike QCoreApplication::applicationFilePath()
// it needs no application object, so the command line can find what lies
// beside the program before one exists.
QString ExecutableFilePath();
