#pragma once

#include "stamp/exportoptions.h"

#include <QString>

#include <optional>

class TIniFile;

// Our own section of the settings file, [Soramine], apart from the sections
// the file has always had: where the last files went, and what 書き出し…
// and PDFに押印… last had. Every key is read with its default, and written
// only once it was ever set, so a file that never saw a PNG saved or an
// export keeps exactly the sections it always had.
struct TSoramineSettings
{
    // PngFolder: where the last PNG was saved.
    QString PngFolder;
    // ExportFormat ("png", "svg" or "pdf"), ExportSize (mm, as "16.5"),
    // ExportDpi and ExportTransparent (0 or 1): 書き出し…'s choices. They
    // are written together, once the dialog has been used (ExportUsed); a
    // value out of its range reads as its default.
    TExportChoice Export;
    bool ExportUsed = false;
    // ExportFolder: where 書き出し… last saved.
    QString ExportFolder;
    // PdfFolder: where the last PDF to stamp was opened from.
    QString PdfFolder;
    // PdfPlacement: PDFに押印…'s last placement and ink, the line
    // TPdfPlacementSetting writes. Kept as the file has it, so that a line
    // this build cannot read goes back into the file as it came.
    QString PdfPlacement;
    // PdfStampSize (mm, as "16.5"): the stamp's size PDFに押印… last had;
    // none (0) until it was kept, and a value out of range reads as none.
    double PdfStampSizeMm = 0;
    // PdfStamp: the named stamp (印影) PDFに押印… last placed, by its name;
    // empty for the window's own. Written once a choice was made, so going
    // back to the window's stamp is kept too.
    std::optional<QString> PdfStamp;
    // DataStampTop, DataStampBottom and DataStampFont: the texts and face
    // データ印を作る… last made a stamp with, which it offers again. Written
    // together once it has made one (DataStampUsed); a blank row is kept as
    // blank, since the user left it out on purpose.
    QString DataStampTop;
    QString DataStampBottom;
    QString DataStampFont;
    bool DataStampUsed = false;

    static TSoramineSettings Read(const TIniFile &ini);
    // Throws TAppError as TIniFile's writes do.
    void Write(TIniFile &ini) const;
};

// Whether the settings file can hold text as one value: a folder name with a
// line break in it is not kept.
bool FitsOnOneLine(const QString &text);

// PDFに押印…'s placement and ink as the PdfPlacement line holds them:
// "corner,x,y,blend,opacity%,angle", such as "bottom-right,20,15,multiply,100,0".
// The corner and the blend are kept in the command line's words
// ("top-left", …; "multiply", "normal"), to which the PDF layer gives their
// meaning; the margins are in mm, the opacity in whole percent, the angle in
// degrees counter-clockwise.
struct TPdfPlacementSetting
{
    QString Corner = QStringLiteral("top-left");
    double XMm = 20, YMm = 20; // 0 .. 1000
    QString Blend = QStringLiteral("multiply");
    double OpacityPercent = 100; // 1 .. 100: no ink at all is no stamp
    double AngleDeg = 0; // -180 .. 180

    QString ToText() const;
    // nullopt for a line that is not six fields, or has a number that is no
    // number or is out of its range.
    static std::optional<TPdfPlacementSetting> FromText(const QString &text);
    friend bool operator==(const TPdfPlacementSetting &, const TPdfPlacementSetting &) = default;
};
