#pragma once

#include <QString>

#include <functional>

// Where the program's own files live, chosen once for the whole process: the
// window, the command line and the list of files no output may replace all
// take them from here, so they never disagree about which copy is meant.
//
// The files are named after the executable ("soramine" gives soramine.INI,
// soramine.lst, soramine.stamps and the lock soramine.lock) and live beside
// it when a file can be created there (a copy carried around, a build), or
// else in the per-user configuration folder (an installed program).
struct TStatePaths
{
    // Whether a file can be created in a folder.
    using TFolderProbe = std::function<bool(const QString &folder)>;

    QString DataFolder; // the folder the files below are in
    bool InConfigFolder = false; // DataFolder is the configuration folder, not the executable's
    QString SettingsFile; // soramine.INI
    QString EntryListFile; // soramine.lst
    QString EntryListBackup; // soramine.lst.bak, the list the window could not read
    QString NamedStampsFolder; // soramine.stamps
    // The single-instance key: the lock file and the socket are named after
    // it (TSingleInstance adds ".lock").
    QString InstanceKey;

    // The files of exeName placed in folder, whichever folder it is.
    static TStatePaths In(const QString &exeName, const QString &folder);

    // The choice. The executable's folder is probed by creating a file there
    // for real (one that is removed at once): permission bits and access()
    // do not tell a read-only mount, an access list or a network share that
    // refuses root, and the window must not settle beside an executable
    // where its files could never be saved. Nothing is created in the
    // configuration folder: the window makes it when it starts
    // (CreateDataFolder), the command line never writes there.
    static TStatePaths Choose(const QString &exeName, const QString &configFolder, const TFolderProbe &isWritable = {});

    // The other place the program's files might be in: the configuration
    // folder when these are beside the executable, and the executable's
    // folder otherwise. Both are kept from being replaced by an output,
    // since whether a folder can be written changes between runs.
    TStatePaths OtherPlace(const QString &exeName, const QString &configFolder) const;

    // Makes DataFolder when it is the configuration folder and missing. A
    // folder that cannot be made is still the place of this run: the window
    // opens, and its close names the file it could not write.
    void CreateDataFolder() const;
};

// The run's paths: set once at start-up by the program, before either the
// window or the command line reads a file. A process that never set them
// (a test, a benchmark) gets them chosen on first use, for the running
// executable and the configuration folder of its environment.
void SetRunStatePaths(const TStatePaths &paths);
const TStatePaths &RunStatePaths();

// The configuration folder for this process's environment: ConfigFolder of
// the user's configuration home (XDG_CONFIG_HOME, or the application data
// on Windows) and the user's home.
QString RunConfigFolder();
