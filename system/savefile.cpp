#include "savefile.h"

#include "system/apperror.h"
#include "system/fileio.h"

void SaveFileOrThrow(const QString &path, const QByteArray &bytes, const QString &failureReason)
{
    QString errorText = failureReason;
    if (bytes.isEmpty() || !WriteOutputFile(path, bytes, errorText)) {
        // Concatenated, so that a "%1" in the path is taken literally.
        QString message = path + QStringLiteral(" に書き込めません");
        if (!errorText.isEmpty())
            message += QStringLiteral(" (") + errorText + u')';
        throw TAppError(message);
    }
}
