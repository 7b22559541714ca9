/*
 * Turns a failed save into a TAppError whose message names the path and, when one is known, the
 * reason in brackets.
 */
#include "savefile.h"

#include "system/apperror.h"
#include "system/fileio.h"

namespace {

[[noreturn]] void throwCannotWrite(const QString &path, const QString &errorText)
{
    // Concatenated, so that a "%1" in the path is taken literally.
    QString message = path + QStringLiteral(" に書き込めません");
    if (!errorText.isEmpty())
        message += QStringLiteral(" (") + errorText + u')';
    throw TAppError(message);
}

} // namespace

void SaveFileOrThrow(const QString &path, const QByteArray &bytes, const QString &failureReason)
{
    QString errorText = failureReason;
    // Empty bytes skip the write, so errorText still holds failureReason; otherwise a failed
    // WriteOutputFile reports through the same string.
    if (bytes.isEmpty() || !WriteOutputFile(path, bytes, errorText))
        throwCannotWrite(path, errorText);
}

void SaveFileOrThrow(const QString &path, const std::function<bool(TSaveSink &sink)> &produce)
{
    QString errorText;
    if (!WriteOutputFileFrom(path, produce, errorText))
        throwCannotWrite(path, errorText);
}
