#include "stampstate.h"

#include "app/filenames.h"
#include "platform/inifile.h"
#include "platform/localesettings.h"
#include "platform/userinfo.h"
#include "stamp/dateformat.h"
#include "stamp/entrylistfile.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFontInfo>
#include <QGuiApplication>

namespace {

TRule readRule(const TIniFile &ini, const QString &section, int y)
{
    // The window's defaults for a missing file or key.
    return TRule{ini.ReadInteger(section, QStringLiteral("X"), 9), ini.ReadInteger(section, QStringLiteral("Y"), y),
                 ini.ReadInteger(section, QStringLiteral("LEN"), 300),
                 ini.ReadInteger(section, QStringLiteral("WIDTH"), 8)};
}

} // namespace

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
    source.SettingsFile = PlaceInFolder(ReplaceExtension(exeName, QStringLiteral(".INI")), folder);
    source.EntryListFile = PlaceInFolder(ReplaceExtension(exeName, QStringLiteral(".lst")), folder);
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
    input.Rule1 = readRule(ini, QStringLiteral("Line1"), 130);
    input.Rule2 = readRule(ini, QStringLiteral("Line2"), 200);
    const QDateTime midnight(date, QTime(0, 0));
    input.FormatDate = [&midnight, &source](QStringView pattern) {
        return FormatDateTime(pattern, midnight, source.FormatSettings);
    };
    // The face a nameless first item draws in on the window's first redraw.
    return BuildStampScene(input, QStringLiteral("Segoe UI"), source.PixelsPerInch, source.DefaultFontPixelHeight);
}
