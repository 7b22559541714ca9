#pragma once

#include "versiondata.h"

#include <QtGlobal>

// The window and everything the program does with Qt Gui and Qt Widgets, in
// a module of its own (soramine_window), so the executable itself is Qt
// Core alone: --help, --version, a usage error and a stamping with a stamp
// drawn before (files/cachedstamp.h) start no more than that. The module
// holds the one copy of the program's libraries (system/ up to state/ and
// the window's), whose symbols the modules it loads in turn take. The
// interface name carries the version, so a module of another build is
// refused.
class IWindowProgram
{
public:
    virtual ~IWindowProgram() = default;

    // The program's start as it was before the split: the clipboard's
    // keeper, the command line (through the files module) or the window.
    // Returns the exit code.
    virtual int Run(int argc, char *argv[]) = 0;
};

#define SORAMINE_WINDOW_PROGRAM_IID "org.soramine.WindowProgram/" SORAMINE_FILE_VERSION_TEXT

// The module's one entry, found by its name (QLibrary::resolve), not as a Qt
// plugin: Qt's plugin loader first reads the module's metadata out of its
// file, a scan of the whole library that costs every start of the window
// more than the call (about a quarter of a millisecond). Given the interface
// name the caller was built with, it returns the IWindowProgram, or null
// when the module is of another build.
// See LoadProgramModuleEntry (files/programfiles.h).
inline constexpr char kWindowProgramEntryName[] = "soramine_window_program";
