#pragma once

#include "locale/formatsettings.h"
#include "state/namedstamps.h"
#include "stamp/scene.h"

#include <QDate>
#include <QString>

// What the stamp is drawn from outside the window: the window's own two
// files, read and never written, with the screen values a window would
// otherwise supply.
struct TStampSource
{
    QString SettingsFile; // soramine.INI: the rules
    QString EntryListFile; // soramine.lst: the text items
    int PixelsPerInch = 96;
    int DefaultFontPixelHeight = 16;
    TFormatSettings FormatSettings;
};

// The files the window of this executable uses, as the run chose them
// (RunStatePaths in state/statepaths.h). Needs an application object that
// draws: the screen values are read from it.
TStampSource CommandLineStampSource();

// The stamp as the window would draw it on date, in black (the colour the
// window starts with), from the source's files. Throws TAppError when the
// entry list exists but cannot be read.
TStampScene ReadStampScene(const TStampSource &source, const QDate &date);

// The window's stamp from the source's files as a stamp to keep under a
// name: its items and rules, in black at the default size, unnamed.
// Throws as ReadStampScene does.
TNamedStamp ReadWindowStamp(const TStampSource &source);

// A kept stamp drawn on date in its own colour, with the source's screen
// values and date formatting, as the window draws it once loaded.
TStampScene NamedStampScene(const TNamedStamp &stamp, const TStampSource &source, const QDate &date);

// The folder of the kept stamps the window of this source uses.
QString NamedStampsFolder(const TStampSource &source);
