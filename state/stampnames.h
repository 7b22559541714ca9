#pragma once

#include <QRgb>
#include <QString>
#include <QtGlobal>

#include <optional>

// What the command line checks of a named stamp and its colour before it
// draws anything, on Qt Core alone: the parse of a line and a run served
// from the cache of drawn stamps map no Qt Gui.

// Why name cannot name a stamp, or empty when it can. A name becomes a file
// name, so it may not hold a path separator, a control character or a
// character Windows refuses in file names, nor start with a dot; blanks at
// either end are not kept, and 64 characters is the most. A name that is
// not text (one from a command line in bytes other than UTF-8) is refused.
// Names are kept and compared in Unicode's composed form (NFC), so one
// spelled with combining marks is the same name.
QString StampNameProblem(const QString &name);
inline constexpr qsizetype kMaxStampNameLength = 64;

// The composed form (NFC) names are kept and compared in.
QString NormalStampName(const QString &name);

// The file a stamp of that name is kept in, whether or not it exists, and
// its name in the folder: the name in its composed form and ".json".
QString NamedStampPath(const QString &folder, const QString &name);
QString NamedStampFileName(const QString &name);
QString NamedStampExtension();

// A colour as the command line and the stamp files write it: "#rrggbb",
// "#rgb", a Japanese ink name (朱色, 黒, 赤, 青, 紺, 緑, 紫, 茶) or an SVG
// colour name ("red", "darkblue", in any case, blanks inside ignored), as
// 0xffrrggbb: opaque, as the stamp's one colour has no alpha of its own.
// std::nullopt for anything else.
std::optional<QRgb> ParseStampColour(const QString &text);
