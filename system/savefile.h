#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// Writes bytes as the whole file at path through the checked atomic save of
// an output (WriteOutputFile: never one of the program's own files, never a
// read-only file). Throws TAppError "<path> に書き込めません (<reason>)" on
// failure, the reason being the system's or the refusal's (or failureReason
// when bytes is empty: the content could not be made). An existing file is
// then left as it was, and nothing partial stays behind.
void SaveFileOrThrow(const QString &path, const QByteArray &bytes, const QString &failureReason = QString());

class TSaveSink;

// The same for content written while it is made: produce writes the whole
// file to the sink and returns whether it could. An exception from produce
// leaves nothing behind either and passes on.
void SaveFileOrThrow(const QString &path, const std::function<bool(TSaveSink &sink)> &produce);
