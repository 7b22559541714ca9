#include "filesloader.h"

#include "system/apperror.h"

#include <QCoreApplication>
#include <QPluginLoader>

namespace {

template <typename Interface>
Interface &loadModule(const QString &exeFilePath, const QString &moduleFileName)
{
    return LoadProgramModule<Interface>(
        exeFilePath.isEmpty() ? QCoreApplication::applicationFilePath() : exeFilePath, moduleFileName);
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
