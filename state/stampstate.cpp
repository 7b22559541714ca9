#include "stampstate.h"

#include "state/filenames.h"
#include "state/statefiles.h"
#include "formats/inifile.h"
#include "locale/localesettings.h"
#include "system/userinfo.h"
#include "locale/dateformat.h"
#include "stamp/entrylistfile.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFontInfo>
#include <QGuiApplication>

TStampSource CommandLineStampSource()
{
    const QString exeName = QCoreApplication::applicationFilePath();
    const QString exeFolder = QFileInfo(exeName).absolutePath();
    // The window probes its folder by creating a file there; a read-only run
    // asks the system instead, which gives the same answer for permissions,
    // access lists and read-only mounts.
    const QString folder = QFileInfo(exeFolder).isWritable()
                               ? exeFolder
                               : ConfigFolder(qEnvironmentVariable("XDG_CONFIG_HOME"), HomeFolder());
    TStampSource source;
    source.SettingsFile = PlaceInFolder(ReplaceExtension(exeName, kSettingsExtension), folder);
    source.EntryListFile = PlaceInFolder(ReplaceExtension(exeName, kEntryListExtension), folder);
    source.DefaultFontPixelHeight = QFontInfo(QGuiApplication::font()).pixelSize();
    source.FormatSettings = ReadUserFormatSettings();
    return source;
}

TStampScene ReadStampScene(const TStampSource &source, const QDate &date)
{
    TEntryList entries;
    LoadEntryList(source.EntryListFile, entries);
    const TIniFile ini(source.SettingsFile);
    TStampInput input;
    input.Colour = Qt::black;
    input.Entries = &entries;
    const std::array<TRule, 2> rules = ReadRules(ini);
    input.Rule1 = rules[0];
    input.Rule2 = rules[1];
    const QDateTime midnight(date, QTime(0, 0));
    input.FormatDate = [&midnight, &source](QStringView pattern) {
        return FormatDateTime(pattern, midnight, source.FormatSettings);
    };
    // The face a nameless first item draws in on the window's first redraw.
    return BuildStampScene(input, QStringLiteral("Segoe UI"), source.PixelsPerInch, source.DefaultFontPixelHeight);
}
