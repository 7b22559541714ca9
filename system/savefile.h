#pragma once

#include <QByteArray>
#include <QString>

// Writes bytes as the whole file at path through the checked atomic save.
// Throws TAppError "<path> に書き込めません (<reason>)" on failure, the reason
// being the system's (or failureReason when bytes is empty: the content could
// not be made). An existing file is then left as it was, and nothing partial
// stays behind.
void SaveFileOrThrow(const QString &path, const QByteArray &bytes, const QString &failureReason = QString());
