#pragma once

#include "state/namedstamps.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>

// New stamps made to measure, for a user who would otherwise place every
// item by hand.

// The ink of a seal: 朱色, a vermilion red.
QColor ShuiroColour();

// A データ印: three rows in the circle, text on top, the date in the middle
// ($ggge年m月d日) and text below, parted by two rules drawn as chords of the
// circle, in 朱色. Each row is centred and as large as the circle lets it
// be, measured in face as the stamp draws it; formatDate formats the date
// pattern for the widest date the row must hold. A blank text row is left
// out. Throws TAppError, naming the row, when a row would fit inside the
// ring only below kDataStampMinPoints.
TNamedStamp MakeDataStamp(const QString &name, const QString &top, const QString &bottom, const QString &face,
                          const std::function<QString(QStringView pattern)> &formatDate);

// The face a データ印 is offered in before the user has chosen one: IPA明朝
// (IPAMincho) when the window's font list has it, else the first of
// japaneseFamilies (the font database's families that write Japanese, in
// its order) that the list has, else fallback. A Latin face would draw the
// rows' kanji from whatever font fontconfig substitutes, at its widths.
QString DataStampFace(const QStringList &fonts, const QStringList &japaneseFamilies, const QString &fallback);

// The smallest size a row is made at, in points. At the stamp's 96 pixels an
// inch that is an em of 11 pixels, about the least in which the strokes of a
// kanji stay apart in the 256-pixel picture (the smallest bitmap kanji faces
// are 10 to 12 pixels); a row that fits only smaller is refused, not drawn
// as a smudge.
inline constexpr int kDataStampMinPoints = 8;

// The date pattern the middle row shows.
inline const QString kDataStampDatePattern = QStringLiteral("$ggge年m月d日");
