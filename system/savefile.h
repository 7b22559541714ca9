#pragma once

#include <QByteArray>
#include <QString>

// Writes bytes as the whole file at path through the checked atomic save of
// an output (WriteOutputFile: never one of the program's own files, never a
// read-only file). Throws TAppError "<path> に書き込めません (<reason>)" on
// failure, the reason being the system's or the refusal's (or failureReason
// when bytes is empty: the content could not be made). An existing file is
// then left as it was, and nothing partial stays behind.
void SaveFileOrThrow(const QString &path, const QByteArray &bytes, const QString &failureReason = QString());
