#pragma once

// The test hooks and internals of fileio.h: only fileio's own sources and
// tests include this.

#include "system/fileio.h"

#include <QString>

#include <functional>
#include <optional>

// Test seam: root ignores permission bits, so tests make a step fail by
// returning the error text it should report; std::nullopt lets it proceed.
// Write is asked before a save starts; WriteData, Sync and Rename at those
// steps of a save, with the temporary file already made; Rename also before
// RenameFile, with its destination.
enum class TFileOp { Read, Write, WriteData, Sync, Rename };
using TFileFaultHook = std::function<std::optional<QString>(TFileOp op, const QString &path)>;
void SetFileFaultHookForTesting(TFileFaultHook hook);
void SetAvailableMemoryForTesting(std::optional<qint64> bytes);
// Empties the register of ProtectProgramFile.
void ForgetProgramFilesForTesting();

namespace FileIoDetail {
std::optional<QString> InjectedFault(TFileOp op, const QString &path);
std::optional<qint64> AvailableMemoryOverride();
// Whether fileName has the shape of a save's temporary file: a data file's
// name, a dot and the suffix below; IsTemporaryNameFor also asks that the
// data file be dataFileName.
bool IsTemporaryName(const QString &fileName);
bool IsTemporaryNameFor(const QString &fileName, const QString &dataFileName);
// What a save appends to the data file's name for its temporary file: the
// marker and six letters and digits; random(n) gives 0 .. n - 1.
QString TemporarySuffix(const std::function<int(int)> &random);
// Removes path when it is what a save that is over left: a regular file (not
// a link) of the running user's that no save in progress holds.
void RemoveIfLeftOver(const QString &path);
} // namespace FileIoDetail
