#pragma once

#include "files/commandline.h"
#include "files/commandstamp.h"

#include <QByteArray>
#include <QDate>
#include <QString>

#include <optional>

// The drawn stamps the command line keeps, so a run that stamps with a
// stamp drawn before needs neither a drawing nor its fonts: each in a file
// of its own in the user's cache folder (StampCacheFolder), named by its key.
// These are files of the program's own, never one of the window's: the
// command line still writes neither the settings, the list nor the kept
// stamps. SORAMINE_NO_STAMP_CACHE set to anything turns the cache off, for a
// run that must draw.

bool StampCacheEnabled();

// The key of the stamp the choice draws on date: a SHA-256 over everything
// that decides the drawing, the bytes of the files the stamp comes from
// (the settings, the list and, for a kept stamp, its file), the date, the
// options that change the drawing, the program's build and the font setup.
// None when one of those files is there but cannot be read: that run draws,
// and says why it cannot.
std::optional<QByteArray> StampCacheKey(const TStampChoice &choice, const QDate &date, const QString &exe);

// The stamp kept under key: only from a file that is whole (its header
// names this key, its length and its checksum) and whose bytes qpdf reads as
// the one-page PDF the session takes. Anything else is no stamp, and the
// run draws it anew.
std::optional<TDrawnStamp> ReadCachedStamp(const QByteArray &key);

// Keeps the stamp under key, through the checked atomic save; a failure
// only costs the next run its time, and is not told.
void StoreCachedStamp(const QByteArray &key, const TDrawnStamp &stamp);

// The file's bytes as StoreCachedStamp writes them, and back (for the tests).
QByteArray CachedStampBytes(const QByteArray &key, const TDrawnStamp &stamp);
std::optional<TDrawnStamp> CachedStampFrom(const QByteArray &key, const QByteArray &bytes);
// The name of the file of that key in the cache folder.
QString CachedStampFileName(const QByteArray &key);
