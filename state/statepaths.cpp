/*
 * Derives a run's paths from the executable's name and one folder, and holds the result in a
 * single process-wide slot. Choose picks the folder and In fills the paths from it; OtherPlace
 * calls In again with the folder not picked. Paths given to SetRunStatePaths are used as they are;
 * without them the first RunStatePaths call chooses, and later calls reuse that answer.
 */
#include "statepaths.h"

#include "state/filenames.h"
#include "state/namedstamps.h"
#include "state/statefiles.h"
#include "system/userinfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <optional>

TStatePaths TStatePaths::In(const QString &exeName, const QString &folder)
{
    TStatePaths paths;
    paths.DataFolder = folder;
    paths.SettingsFile = PlaceInFolder(ReplaceExtension(exeName, kSettingsExtension), folder);
    paths.EntryListFile = PlaceInFolder(ReplaceExtension(exeName, kEntryListExtension), folder);
    // The name KeepBackupOf gives the list it cannot read.
    paths.EntryListBackup = paths.EntryListFile + QStringLiteral(".bak");
    // The leading :: reaches the free function; the bare name here is the member being filled.
    paths.NamedStampsFolder = ::NamedStampsFolder(paths.SettingsFile);
    paths.InstanceKey = PlaceInFolder(ReplaceExtension(exeName, QString()), folder);
    return paths;
}

TStatePaths TStatePaths::Choose(const QString &exeName, const QString &configFolder, const TFolderProbe &isWritable)
{
    const QString exeFolder = QFileInfo(exeName).absolutePath();
    // An empty std::function tests false, so the default argument leads to the real probe.
    const bool beside = isWritable ? isWritable(exeFolder) : FolderIsWritable(exeFolder);
    TStatePaths paths = In(exeName, beside ? exeFolder : configFolder);
    paths.InConfigFolder = !beside;
    return paths;
}

TStatePaths TStatePaths::OtherPlace(const QString &exeName, const QString &configFolder) const
{
    TStatePaths other = In(exeName, InConfigFolder ? QFileInfo(exeName).absolutePath() : configFolder);
    other.InConfigFolder = !InConfigFolder;
    return other;
}

void TStatePaths::CreateDataFolder() const
{
    if (InConfigFolder && !DataFolder.isEmpty())
        QDir().mkpath(DataFolder);
}

namespace {

std::optional<TStatePaths> &runStatePaths()
{
    static std::optional<TStatePaths> paths;
    return paths;
}

} // namespace

void SetRunStatePaths(const TStatePaths &paths)
{
    // Overwrites in place: a reference RunStatePaths returned earlier now shows these paths.
    runStatePaths() = paths;
}

const TStatePaths &RunStatePaths()
{
    std::optional<TStatePaths> &paths = runStatePaths();
    if (!paths)
        paths = TStatePaths::Choose(QCoreApplication::applicationFilePath(), RunConfigFolder());
    return *paths;
}

QString RunConfigFolder()
{
    return ConfigFolder(ConfigHome(), HomeFolder());
}
