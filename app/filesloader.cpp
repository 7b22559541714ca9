#include "filesloader.h"

#include "system/apperror.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPluginLoader>

#include <algorithm>
#include <vector>

namespace {

// The plugin object of the module, which offers Interface.
template <typename Interface>
Interface &loadModule(const QString &exeFilePath, const QString &moduleFileName)
{
    const QString exe = exeFilePath.isEmpty() ? QCoreApplication::applicationFilePath() : exeFilePath;
    const QStringList candidates = ModuleCandidates(exe, moduleFileName);
    const auto found = std::find_if(candidates.cbegin(), candidates.cend(),
                                    [](const QString &candidate) { return QFileInfo::exists(candidate); });
    if (found == candidates.cend())
        throw TAppError(QStringLiteral("モジュール %1 がありません").arg(QDir::toNativeSeparators(candidates.constFirst())));
    const QString path = *found;
    // Never unloaded: its code runs until the process ends. Kept reachable
    // from here, so a leak checker does not take it for lost.
    static std::vector<QPluginLoader *> kept;
    auto *loader = new QPluginLoader(path);
    QObject *instance = loader->instance();
    auto *module = qobject_cast<Interface *>(instance);
    if (!module) {
        const QString reason = instance ? QStringLiteral("別の版のモジュールです") : loader->errorString();
        delete loader;
        throw TAppError(QStringLiteral("モジュール %1 を読み込めません: %2").arg(QDir::toNativeSeparators(path), reason));
    }
    kept.push_back(loader);
    return *module;
}

} // namespace

// A failed load is tried again on the next use: the user may have put the
// module back in the meantime.
IStampFiles &StampFiles(const QString &exeFilePath)
{
    static IStampFiles *loaded = nullptr;
    if (!loaded)
        loaded = &loadModule<IStampFiles>(exeFilePath, FilesModuleName());
    return *loaded;
}

IPdfStampDialog &PdfStampDialogModule(const QString &exeFilePath)
{
    static IPdfStampDialog *loaded = nullptr;
    if (!loaded)
        loaded = &loadModule<IPdfStampDialog>(exeFilePath, PdfDialogModuleName());
    return *loaded;
}

ICachedStamp *CachedStampModule(const QString &exeFilePath)
{
    const QString path = FoundModule(exeFilePath, CachedStampModuleName());
    if (path.isEmpty())
        return nullptr;
    // Never unloaded, as the others.
    static QPluginLoader *loader = nullptr;
    if (!loader)
        loader = new QPluginLoader(path);
    return qobject_cast<ICachedStamp *>(loader->instance());
}
