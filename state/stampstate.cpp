#include "stampstate.h"

#include "state/statefiles.h"
#include "state/statepaths.h"
#include "formats/inifile.h"
#include "locale/localesettings.h"
#include "locale/dateformat.h"
#include "stamp/entrylistfile.h"

#include <QFontInfo>
#include <QGuiApplication>

TStampSource CommandLineStampSource()
{
    // The files the window of this run uses, from the one choice the program
    // made at start-up.
    const TStatePaths &paths = RunStatePaths();
    TStampSource source;
    source.SettingsFile = paths.SettingsFile;
    source.EntryListFile = paths.EntryListFile;
    source.DefaultFontPixelHeight = QFontInfo(QGuiApplication::font()).pixelSize();
    source.FormatSettings = ReadUserFormatSettings();
    return source;
}

TStampScene ReadStampScene(const TStampSource &source, const QDate &date)
{
    return NamedStampScene(ReadWindowStamp(source), source, date);
}

TNamedStamp ReadWindowStamp(const TStampSource &source)
{
    TNamedStamp stamp;
    LoadEntryList(source.EntryListFile, stamp.Entries);
    const TIniFile ini(source.SettingsFile);
    stamp.Rules = ReadRules(ini);
    stamp.Colour = Qt::black; // the colour the window starts with
    return stamp;
}

TStampScene NamedStampScene(const TNamedStamp &stamp, const TStampSource &source, const QDate &date)
{
    TStampInput input;
    input.Colour = stamp.Colour;
    input.Entries = &stamp.Entries;
    input.Rule1 = stamp.Rules[0];
    input.Rule2 = stamp.Rules[1];
    const QDateTime midnight(date, QTime(0, 0));
    input.FormatDate = [&midnight, &source](QStringView pattern) {
        return FormatDateTime(pattern, midnight, source.FormatSettings);
    };
    // The face a nameless first item draws in on the window's first redraw.
    return BuildStampScene(input, QStringLiteral("Segoe UI"), source.PixelsPerInch, source.DefaultFontPixelHeight);
}

QString NamedStampsFolder(const TStampSource &source)
{
    return NamedStampsFolder(source.SettingsFile);
}
