#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// Whole-file reads and writes for the program's two state files. Writes go
// through an atomic replace, so a failed or interrupted save leaves the old
// file whole. Both return false with the system's error text on failure.
bool ReadWholeFile(const QString &path, QByteArray &bytes, QString &errorText);
bool WriteWholeFile(const QString &path, const QByteArray &bytes, QString &errorText);

// Test seam: root ignores permission bits, so tests make a read or write fail
// by returning the error text it should report; std::nullopt lets it proceed.
enum class TFileOp { Read, Write };
using TFileFaultHook = std::function<std::optional<QString>(TFileOp op, const QString &path)>;
void SetFileFaultHookForTesting(TFileFaultHook hook);
