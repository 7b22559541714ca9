#pragma once

#include "stamp/scene.h"
#include "stamp/textentry.h"
#include "state/filenames.h" // NamedStampsFolder
#include "state/inknames.h" // StampColourNames

#include <QByteArray>
#include <QColor>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

// A stamp kept under a name (印影): everything the window shows of it, with
// the colour the window itself forgets at every start and the size its real
// copies are made at. One file a stamp, in a folder beside the window's two
// files, as indented JSON a person can read and mend; JSON holds any text an
// item may have, blanks and quotes included, which the INI layout would
// trim or strip.
struct TNamedStamp
{
    QString Name;
    TEntryList Entries;
    std::array<TRule, 2> Rules{};
    QColor Colour = Qt::black;
    double SizeMm = 15;

    friend bool operator==(const TNamedStamp &, const TNamedStamp &) = default;
};

// Why name cannot name a stamp, or empty when it can. A name becomes a file
// name, so it may not hold a path separator, a control character or a
// character Windows refuses in file names, nor start with a dot; blanks at
// either end are not kept, and 64 characters is the most. A name that is
// not text (one from a command line in bytes other than UTF-8) is refused.
// Names are kept and compared in Unicode's composed form (NFC), so one
// spelled with combining marks is the same name.
QString StampNameProblem(const QString &name);
inline constexpr qsizetype kMaxStampNameLength = 64;

QByteArray EncodeNamedStamp(const TNamedStamp &stamp);
// Throws TAppError naming what is wrong; fileName only names the file in it.
TNamedStamp DecodeNamedStamp(const QByteArray &bytes, const QString &fileName);

// The folder is used only when it is the user's own and nobody else may
// write in it, and only its regular files of the user's are stamps: links
// are never followed (see TOwnFolder). Each function below throws TAppError
// naming the folder and the reason for one that is refused.

// The saved stamps' names, sorted as a person would (numbers by value).
// A missing folder has none; a file that is not a stamp is left out.
QStringList ListNamedStamps(const QString &folder);
// Throws TAppError when there is no stamp of that name (naming those there
// are) or its file cannot be read (naming the file and the reason).
TNamedStamp LoadNamedStamp(const QString &folder, const QString &name);
// Creates the folder, for the user alone, as needed and replaces any stamp
// of the same name through the checked atomic save. Throws TAppError for a
// name StampNameProblem refuses or a failed write.
void SaveNamedStamp(const QString &folder, const TNamedStamp &stamp);
// The file a stamp of that name is kept in, whether or not it exists.
QString NamedStampPath(const QString &folder, const QString &name);
// Removes the stamp's file (every file of that name, in whatever Unicode
// form). Throws TAppError when there is no such stamp or it cannot be
// removed.
void DeleteNamedStamp(const QString &folder, const QString &name);

// A colour as the command line and the stamp files write it: "#rrggbb", a
// Japanese ink name (朱色, 黒, 赤, 青, 紺, 緑, 紫, 茶) or an SVG colour name
// ("red", "darkblue"). std::nullopt for anything else.
std::optional<QColor> ParseStampColour(const QString &text);
