#pragma once

#include "state/stampnames.h" // StampNameProblem, ParseStampColour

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
// Removes the stamp's file (every file of that name, in whatever Unicode
// form). Throws TAppError when there is no such stamp or it cannot be
// removed.
void DeleteNamedStamp(const QString &folder, const QString &name);

