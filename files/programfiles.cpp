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
    const QString exeFolder = QFileInfo(exeFilePath).absolutePath();
    return {QDir(exeFolder).filePath(moduleFileName),
            QDir::cleanPath(QDir(exeFolder).filePath(QStringLiteral(SORAMINE_FILES_MODULE_INSTALLED_FOLDER))) + u'/'
                + moduleFileName};
}

QStringList ProgramModuleCandidates(const QString &exeFilePath)
{
    QStringList all;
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
