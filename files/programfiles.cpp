/*
 * Works out where the program's modules may lie, guards the program's own files from being
 * overwritten, and loads a module through a plain C entry. Both the guarding and the loading rest
 * on ModuleCandidates, so a place added there is at once searched and protected. FoundModule takes
 * the first candidate that exists, while ProtectProgramFiles registers them all, found or not.
 * LoadProgramModuleEntry goes from found path to loaded library to resolved entry, and throws
 * TAppError when a step fails.
 */
#include "programfiles.h"

#include "system/fileio.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QString WindowModuleName()
{
    return QStringLiteral(SORAMINE_WINDOW_MODULE_NAME);
}

QString FilesModuleName()
{
    return QStringLiteral(SORAMINE_FILES_MODULE_NAME);
}

QString PdfDialogModuleName()
{
    return QStringLiteral(SORAMINE_PDF_DIALOG_MODULE_NAME);
}

QString CachedStampModuleName()
{
    return QStringLiteral(SORAMINE_CACHED_STAMP_MODULE_NAME);
}

QString StampCacheFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/soramine");
}

QStringList ModuleCandidates(const QString &exeFilePath, const QString &moduleFileName)
{
    // A relative exeFilePath is resolved against the current folder, and a symbolic link is not
    // followed: the folder is the link's own.
    const QString exeFolder = QFileInfo(exeFilePath).absolutePath();
    // cleanPath folds any ".." by text alone, so the second path comes out tidy even when that
    // folder does not exist.
    return {QDir(exeFolder).filePath(moduleFileName),
            QDir::cleanPath(QDir(exeFolder).filePath(QStringLiteral(SORAMINE_FILES_MODULE_INSTALLED_FOLDER))) + u'/'
                + moduleFileName};
}

QStringList ProgramModuleCandidates(const QString &exeFilePath)
{
    QStringList all;
    // Four modules with two places each give eight paths, grouped by module.
    for (const QString &module :
         {WindowModuleName(), FilesModuleName(), PdfDialogModuleName(), CachedStampModuleName()})
        all += ModuleCandidates(exeFilePath, module);
    return all;
}

QString FoundModule(const QString &exeFilePath, const QString &moduleFileName)
{
    for (const QString &candidate : ModuleCandidates(exeFilePath, moduleFileName)) {
        if (QFileInfo::exists(candidate))
            return candidate;
    }
    return QString();
}

void ProtectProgramFiles(const QString &exe, const TStatePaths &paths, const QString &configFolder)
{
    // Neither file of the window may ever be the program itself either (an
    // executable named "tool.lst" would otherwise load and overwrite itself).
    SetOwnExecutable(exe);
    ProtectProgramFile(exe);
    for (const QString &module : ProgramModuleCandidates(exe))
        ProtectProgramFile(module);
    ProtectProgramFolder(StampCacheFolder());
    for (const TStatePaths &place : {paths, paths.OtherPlace(exe, configFolder)}) {
        // A place with no data folder adds nothing, not even a lock name.
        if (place.DataFolder.isEmpty())
            continue;
        ProtectProgramFile(place.SettingsFile);
        ProtectProgramFile(place.EntryListFile);
        ProtectProgramFile(place.EntryListBackup);
        // The name TSingleInstance gives its lock.
        ProtectProgramFile(place.InstanceKey + QStringLiteral(".lock"));
        ProtectProgramFolder(place.NamedStampsFolder);
    }
}

void *LoadProgramModuleEntry(const QString &exe, const QString &moduleFileName, const char *entryName,
                             const char *interfaceId, QLibrary::LoadHints hints)
{
    const QString path = FoundModule(exe, moduleFileName);
    // Both places were tried, but the message names only the first, the one beside the executable.
    if (path.isEmpty())
        throw TAppError(QStringLiteral("モジュール %1 がありません")
                            .arg(QDir::toNativeSeparators(ModuleCandidates(exe, moduleFileName).constFirst())));
    // Kept reachable from here, so a leak checker does not take it for lost.
    static std::vector<QLibrary *> kept;
    auto *library = new QLibrary(path);
    library->setLoadHints(hints);
    if (!library->load()) {
        // The reason is copied out before the library that holds it is deleted.
        const QString reason = library->errorString();
        delete library;
        throw TAppError(
            QStringLiteral("モジュール %1 を読み込めません: %2").arg(QDir::toNativeSeparators(path), reason));
    }
    using TEntry = void *(*)(const char *);
    const auto entry = reinterpret_cast<TEntry>(library->resolve(entryName));
    // A missing entry symbol and an entry that returns null both end as a null object, so both get
    // the same message below.
    void *object = entry ? entry(interfaceId) : nullptr;
    // Kept before the check, so the library object stays reachable even when its module is
    // refused.
    kept.push_back(library);
    if (!object)
        throw TAppError(QStringLiteral("モジュール %1 を読み込めません: %2")
                            .arg(QDir::toNativeSeparators(path), QStringLiteral("別の版のモジュールです")));
    return object;
}
