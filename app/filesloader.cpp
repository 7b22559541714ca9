/*
 * Finds the files module on disk, loads it as a Qt plugin and hands out its one instance. The
 * first candidate path that exists is the only one loaded: if it fails, the next is not tried and
 * a TAppError is thrown. Once a load succeeds, later calls ignore exeFilePath.
 */
#include "filesloader.h"

#include "system/apperror.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPluginLoader>

#include <algorithm>

QStringList StampFilesModuleCandidates(const QString &exeFilePath)
{
    const QString exeFolder = QFileInfo(exeFilePath).absolutePath();
    const QString name = QStringLiteral(SORAMINE_FILES_MODULE_NAME);
    // cleanPath resolves any ".." by text alone, so the installed folder need not exist.
    return {QDir(exeFolder).filePath(name),
            QDir::cleanPath(QDir(exeFolder).filePath(QStringLiteral(SORAMINE_FILES_MODULE_INSTALLED_FOLDER)))
                + u'/' + name};
}

namespace {

IStampFiles &loadStampFiles(const QString &exeFilePath)
{
    const QString exe = exeFilePath.isEmpty() ? QCoreApplication::applicationFilePath() : exeFilePath;
    const QStringList candidates = StampFilesModuleCandidates(exe);
    const auto found = std::find_if(candidates.cbegin(), candidates.cend(),
                                    [](const QString &candidate) { return QFileInfo::exists(candidate); });
    // Names only the first candidate, the one beside the executable.
    if (found == candidates.cend())
        throw TAppError(QStringLiteral("モジュール %1 がありません").arg(QDir::toNativeSeparators(candidates.constFirst())));
    const QString path = *found;
    // Never unloaded: its code runs until the process ends.
    auto *loader = new QPluginLoader(path);
    QObject *instance = loader->instance();
    // Null both when nothing was loaded and when the plugin does not offer this interface;
    // instance tells the two apart below.
    auto *files = qobject_cast<IStampFiles *>(instance);
    if (!files) {
        // Read before the loader that holds the error text is deleted.
        const QString reason = instance ? QStringLiteral("別の版のモジュールです") : loader->errorString();
        delete loader;
        throw TAppError(QStringLiteral("モジュール %1 を読み込めません: %2").arg(QDir::toNativeSeparators(path), reason));
    }
    return *files;
}

} // namespace

IStampFiles &StampFiles(const QString &exeFilePath)
{
    // A failed load is tried again on the next use: the user may have put the
    // module back in the meantime.
    static IStampFiles *loaded = nullptr;
    if (!loaded)
        loaded = &loadStampFiles(exeFilePath);
    return *loaded;
}
