#pragma once

#include "stamp/textentry.h"

#include <QByteArray>
#include <QString>

// The entry list file: UTF-16LE with a byte-order mark, one line per entry,
// the five fields joined by TAB. The layout has no escaping, so a field that
// holds a TAB, CR or LF does not read back as it was written.

// What a file's bytes are read as. A file with the FF FE mark, or with any
// zero byte, is UTF-16 (with or without the mark), as this program writes it.
// Otherwise valid UTF-8 (an EF BB BF mark allowed) is read as UTF-8, which is
// what Linux editors write. Anything else is UTF-16.
enum class TEntryListEncoding { Utf16, Utf8 };
TEntryListEncoding DetectEntryListEncoding(const QByteArray &bytes);

// Decodes a whole file's bytes. UTF-16: a leading FF FE is skipped; without
// it the bytes are read the same way. Every UTF-16 unit is kept as it stands,
// lone surrogates included. Throws TAppError when exactly one byte is left to
// decode. UTF-8 text is split into lines and fields by the same rules.
TEntryList DecodeEntryList(const QByteArray &bytes);

// FF FE, then per entry X TAB Y TAB Size TAB Text TAB FontName CR LF.
QByteArray EncodeEntryList(const TEntryList &entries);

// Appends the file's entries to entries and says how the file was read
// (Utf16 when there was none). A missing file, or a directory of that name,
// leaves entries as they are. Throws TAppError when the file cannot be read
// (not a regular file, the program's own executable, more items than memory
// can hold) or decoded; entries are then unchanged.
TEntryListEncoding LoadEntryList(const QString &path, TEntryList &entries);

// Replaces the file atomically; on failure the earlier file stays whole.
// Throws TAppError when the file cannot be written.
void SaveEntryList(const QString &path, const TEntryList &entries);

// Renames the file to path + ".bak", replacing an older backup. Renaming
// needs only the folder to be writable and never reads the file, so a file
// that could not be read can still be kept. Without a regular file (nothing,
// a directory, a device) there is nothing to keep and an existing backup is
// left alone. Returns whether the file was moved. Throws TAppError with the
// create error on failure.
bool KeepBackupOf(const QString &path);
