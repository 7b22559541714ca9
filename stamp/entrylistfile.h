#pragma once

#include "stamp/textentry.h"

#include <QByteArray>
#include <QString>

// The entry list file: UTF-16LE with a byte-order mark, one line per entry,
// the five fields joined by TAB. The layout has no escaping, so a field that
// holds a TAB, CR or LF does not read back as it was written.

// Decodes a whole file's bytes. A leading FF FE is skipped; without it the
// bytes are read the same way. Every UTF-16 unit is kept as it stands, lone
// surrogates included. Throws TAppError when exactly one byte is left to decode.
TEntryList DecodeEntryList(const QByteArray &bytes);

// FF FE, then per entry X TAB Y TAB Size TAB Text TAB FontName CR LF.
QByteArray EncodeEntryList(const TEntryList &entries);

// Appends the file's entries to entries. A missing file, or a directory of
// that name, leaves entries as they are. Throws TAppError when the file cannot
// be read or decoded; entries are then unchanged.
void LoadEntryList(const QString &path, TEntryList &entries);

// Replaces the file atomically; on failure the earlier file stays whole.
// Throws TAppError when the file cannot be written.
void SaveEntryList(const QString &path, const TEntryList &entries);

// Copies the file's current bytes to path + ".bak", replacing an older backup.
// Without a file (or with a directory of that name) there is nothing to keep
// and an existing backup is left alone. Throws TAppError on failure.
void KeepBackupOf(const QString &path);
