#include "fileio.h"

#include <QFile>
#include <QSaveFile>

namespace {

TFileFaultHook &faultHook()
{
    static TFileFaultHook hook;
    return hook;
}

bool injectedFault(TFileOp op, const QString &path, QString &errorText)
{
    if (!faultHook())
        return false;
    if (auto fault = faultHook()(op, path)) {
        errorText = *fault;
        return true;
    }
    return false;
}

} // namespace

void SetFileFaultHookForTesting(TFileFaultHook hook)
{
    faultHook() = std::move(hook);
}

bool ReadWholeFile(const QString &path, QByteArray &bytes, QString &errorText)
{
    bytes.clear();
    if (injectedFault(TFileOp::Read, path, errorText))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        errorText = file.errorString();
        return false;
    }
    bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        errorText = file.errorString();
        bytes.clear();
        return false;
    }
    return true;
}

bool WriteWholeFile(const QString &path, const QByteArray &bytes, QString &errorText)
{
    if (injectedFault(TFileOp::Write, path, errorText))
        return false;
    QSaveFile file(path);
    // Without the fallback a folder we may not create files in fails cleanly
    // instead of degrading to a non-atomic in-place write.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly)) {
        errorText = file.errorString();
        return false;
    }
    if (file.write(bytes) != bytes.size()) {
        errorText = file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        errorText = file.errorString();
        return false;
    }
    return true;
}
