/*
 * Loads and stores the program's own section of the settings file, and turns a PDF placement into
 * one comma-separated line and back. Read gives every missing or unusable number a default and
 * notes in flags, empty values or an optional which settings were really there. Write relies on
 * those marks to leave out what was never set, so a new setting needs its mark handled in both.
 */
#include "soraminesettings.h"

#include "formats/inifile.h"

#include <QLocale>
#include <QStringList>

#include <cmath>

namespace {

const QString kSection = QStringLiteral("Soramine");
const QString kPngFolderKey = QStringLiteral("PngFolder");
const QString kExportFormatKey = QStringLiteral("ExportFormat");
const QString kExportSizeKey = QStringLiteral("ExportSize");
const QString kExportDpiKey = QStringLiteral("ExportDpi");
const QString kExportTransparentKey = QStringLiteral("ExportTransparent");
const QString kExportFolderKey = QStringLiteral("ExportFolder");
const QString kPdfFolderKey = QStringLiteral("PdfFolder");
const QString kPdfPlacementKey = QStringLiteral("PdfPlacement");
const QString kPdfStampSizeKey = QStringLiteral("PdfStampSize");
const QString kPdfStampKey = QStringLiteral("PdfStamp");
const QString kDataStampTopKey = QStringLiteral("DataStampTop");
const QString kDataStampBottomKey = QStringLiteral("DataStampBottom");
const QString kDataStampFontKey = QStringLiteral("DataStampFont");
// A value no line of the file can hold: tells a missing key from an empty one.
const QString kMissing = QStringLiteral("\n");

} // namespace

TSoramineSettings TSoramineSettings::Read(const TIniFile &ini)
{
    TSoramineSettings settings;
    settings.PngFolder = ini.ReadString(kSection, kPngFolderKey, QString());
    settings.ExportFolder = ini.ReadString(kSection, kExportFolderKey, QString());
    settings.PdfFolder = ini.ReadString(kSection, kPdfFolderKey, QString());
    settings.PdfPlacement = ini.ReadString(kSection, kPdfPlacementKey, QString());
    bool sized = false;
    const double stampSize = QLocale::c().toDouble(ini.ReadString(kSection, kPdfStampSizeKey, QString()), &sized);
    // 0 means no size is known, and Write then leaves the key alone.
    settings.PdfStampSizeMm = sized && TExportOptions::SizeInRange(stampSize) ? stampSize : 0;
    // An empty value is a real choice here, the window's own stamp, so only a missing key leaves
    // the optional unset.
    if (const QString stamp = ini.ReadString(kSection, kPdfStampKey, kMissing); stamp != kMissing)
        settings.PdfStamp = stamp;
    const QString formatName = ini.ReadString(kSection, kExportFormatKey, QString());
    TExportChoice &choice = settings.Export;
    // The prefix makes a file name out of the stored extension: "svg" is looked up as "x.svg". An
    // unknown name falls back to PNG, yet still counts as used below because it is not empty.
    choice.Format = ExportFormatOf(QStringLiteral("x.") + formatName).value_or(TExportFormat::Png);
    bool ok = false;
    const double size = QLocale::c().toDouble(ini.ReadString(kSection, kExportSizeKey, QString()), &ok);
    choice.Options.SizeMm = ok && TExportOptions::SizeInRange(size) ? size : TExportOptions::DefaultSizeMm;
    const int dpi = ini.ReadInteger(kSection, kExportDpiKey, TExportOptions::DefaultDpi);
    choice.Options.Dpi = TExportOptions::DpiInRange(dpi) ? dpi : TExportOptions::DefaultDpi;
    // Any number but 0 means transparent; Write stores 1 or 0.
    choice.Options.Transparent = ini.ReadInteger(kSection, kExportTransparentKey, 0) != 0;
    // The keys are written together, once the dialog has been used.
    settings.ExportUsed = !formatName.isEmpty();
    const QString top = ini.ReadString(kSection, kDataStampTopKey, kMissing);
    const QString bottom = ini.ReadString(kSection, kDataStampBottomKey, kMissing);
    const QString font = ini.ReadString(kSection, kDataStampFontKey, kMissing);
    // All three or none: if one key is missing, the other two are ignored and the stamp counts as
    // never made. Blank values pass, as they differ from kMissing.
    if (top != kMissing && bottom != kMissing && font != kMissing) {
        settings.DataStampTop = top;
        settings.DataStampBottom = bottom;
        settings.DataStampFont = font;
        settings.DataStampUsed = true;
    }
    return settings;
}

void TSoramineSettings::Write(TIniFile &ini) const
{
    // An empty folder means nothing to store, not a request to clear: a folder already in the file
    // stays there.
    if (!PngFolder.isEmpty())
        ini.WriteString(kSection, kPngFolderKey, PngFolder);
    if (!PdfFolder.isEmpty())
        ini.WriteString(kSection, kPdfFolderKey, PdfFolder);
    if (!PdfPlacement.isEmpty())
        ini.WriteString(kSection, kPdfPlacementKey, PdfPlacement);
    // Six significant digits in the C locale's form, so 16.5 is stored as "16.5" and Read, which
    // also uses the C locale, understands it under any user locale.
    if (PdfStampSizeMm > 0)
        ini.WriteString(kSection, kPdfStampSizeKey, QString::number(PdfStampSizeMm, 'g', 6));
    if (PdfStamp)
        ini.WriteString(kSection, kPdfStampKey, *PdfStamp);
    if (DataStampUsed) {
        ini.WriteString(kSection, kDataStampTopKey, DataStampTop);
        ini.WriteString(kSection, kDataStampBottomKey, DataStampBottom);
        ini.WriteString(kSection, kDataStampFontKey, DataStampFont);
    }
    // Ends the function, so a setting that does not depend on the export dialog must be written
    // above this point.
    if (!ExportUsed)
        return;
    ini.WriteString(kSection, kExportFormatKey, ExportExtension(Export.Format));
    ini.WriteString(kSection, kExportSizeKey, QString::number(Export.Options.SizeMm, 'g', 6));
    ini.WriteInteger(kSection, kExportDpiKey, Export.Options.Dpi);
    ini.WriteInteger(kSection, kExportTransparentKey, Export.Options.Transparent ? 1 : 0);
    if (!ExportFolder.isEmpty())
        ini.WriteString(kSection, kExportFolderKey, ExportFolder);
}

bool FitsOnOneLine(const QString &text)
{
    return !text.contains(u'\n') && !text.contains(u'\r');
}

// The default placement gives "top-left,20,20,multiply,100,0". Corner and Blend must hold no
// comma, or FromText would count more than six fields and refuse the line. Opacity is rounded to
// whole percent: 62.6 is stored as 63.
QString TPdfPlacementSetting::ToText() const
{
    // The C locale's numbers: the file must read back the same anywhere.
    return Corner + u',' + QString::number(XMm, 'g', 6) + u',' + QString::number(YMm, 'g', 6) + u',' + Blend + u','
           + QString::number(qRound(OpacityPercent)) + u',' + QString::number(AngleDeg, 'g', 6);
}

std::optional<TPdfPlacementSetting> TPdfPlacementSetting::FromText(const QString &text)
{
    const QStringList parts = text.split(u',');
    // split keeps empty fields, so a line with nothing between two commas still has its six parts;
    // an empty number then fails below.
    if (parts.size() != 6)
        return std::nullopt;
    const auto number = [](const QString &part, double low, double high) -> std::optional<double> {
        bool ok = false;
        const double value = part.toDouble(&ok);
        return ok && std::isfinite(value) && value >= low && value <= high ? std::optional(value) : std::nullopt;
    };
    const auto x = number(parts[1], 0, 1000), y = number(parts[2], 0, 1000);
    const auto opacity = number(parts[4], 1, 100), angle = number(parts[5], -180, 180);
    // One bad number rejects the whole line, so a placement is never a mix of stored and default
    // values.
    if (!x || !y || !opacity || !angle)
        return std::nullopt;
    // The corner and blend words are passed on as they stand; only the numbers are checked here.
    return TPdfPlacementSetting{parts[0], *x, *y, parts[3], *opacity, *angle};
}
