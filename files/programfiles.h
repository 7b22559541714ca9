#pragma once

#include "state/statepaths.h"
#include "system/apperror.h"

#include <QDir>
#include <QLibrary>
#include <QPluginLoader>
#include <QString>
#include <QStringList>

#include <vector>

// The files that make up the program, as the window and the command line
// both need them: where each module may be, and the list of files no output
// may ever replace.

// Where the module of that file name may be, in the order tried: beside the
// executable (a build or a copy carried around), then the library folder of
// an installed program, relative to its bin folder.
QStringList ModuleCandidates(const QString &exeFilePath, const QString &moduleFileName);
// The places of every module of the program, as ModuleCandidates gives them.
QStringList ProgramModuleCandidates(const QString &exeFilePath);
// The first place of the module where a file of that name is; empty when
// there is none.
QString FoundModule(const QString &exeFilePath, const QString &moduleFileName);

// The file names of the modules, as the build names them.
QString WindowModuleName();
QString FilesModuleName();
QString PdfDialogModuleName();
QString CachedStampModuleName();

// The folder of the drawn stamps the command line keeps (stampcache.h): the
// user's cache folder, "soramine" in it.
QString StampCacheFolder();

// Registers the files that make up the program, which no output may ever
// replace: the executable, its modules where the loader looks for them, the
// cache of drawn stamps, and the window's files (the settings and list
// files, the list's backup, the lock file and the folder of the named stamps
// with every file in it) both where this run keeps them and in the other
// place they may be in, since whether the executable's folder can be written
// changes between runs.
void ProtectProgramFiles(const QString &exe, const TStatePaths &paths, const QString &configFolder);

// The object a module of the executable's own gives through its one C entry,
// entryName, which takes the interface name the caller was built with and
// returns null for another build's; throws TAppError as LoadProgramModule
// does. For the modules the executable loads at each start: Qt's plugin
// loader would first scan the module's whole file for its metadata.
void *LoadProgramModuleEntry(const QString &exe, const QString &moduleFileName, const char *entryName,
                             const char *interfaceId, QLibrary::LoadHints hints = {});

// The plugin object of the module of that file name, from the first place
// it is in, which offers Interface; throws TAppError naming the module file
// and why it cannot be loaded. Never unloaded: its code runs until the
// process ends. hints: ExportExternalSymbolsHint for the window's module,
// whose symbols the modules loaded after it take.
template <typename Interface>
Interface &LoadProgramModule(const QString &exe, const QString &moduleFileName, QLibrary::LoadHints hints = {})
{
    const QString path = FoundModule(exe, moduleFileName);
    if (path.isEmpty())
        throw TAppError(QStringLiteral("モジュール %1 がありません")
                            .arg(QDir::toNativeSeparators(ModuleCandidates(exe, moduleFileName).constFirst())));
    // Kept reachable from here, so a leak checker does not take it for lost.
    static std::vector<QPluginLoader *> kept;
    auto *loader = new QPluginLoader(path);
    loader->setLoadHints(hints);
    QObject *instance = loader->instance();
    auto *module = qobject_cast<Interface *>(instance);
    if (!module) {
        const QString reason = instance ? QStringLiteral("別の版のモジュールです") : loader->errorString();
        delete loader;
        throw TAppError(
            QStringLiteral("モジュール %1 を読み込めません: %2").arg(QDir::toNativeSeparators(path), reason));
    }
    kept.push_back(loader);
    return *module;
}
