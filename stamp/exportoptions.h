#pragma once

#include <QDate>
#include <QString>

#include <optional>

// What the stamp at a real size is written as, and the limits of its size.
//
// Size is the circle's outer diameter in millimetres; the square a file
// holds is StampSideMm(size) wide.

enum class TExportFormat { Png, Svg, Pdf };

inline constexpr double kMmPerInch = 25.4;

struct TExportOptions
{
    static constexpr double DefaultSizeMm = 15;
    static constexpr int DefaultDpi = 600;
    static constexpr double MinSizeMm = 1, MaxSizeMm = 1000;
    static constexpr int MinDpi = 10, MaxDpi = 4800;
    // The largest PNG side: a gigabyte of pixels while it is drawn. Sizes and
    // resolutions each in range can still multiply far beyond it.
    static constexpr int MaxPixels = 16384;

    double SizeMm = DefaultSizeMm;
    int Dpi = DefaultDpi; // PNG only
    bool Transparent = false; // PNG only: SVG and PDF carry ink alone

    // Whether a value is within the limits; not a number never is.
    static constexpr bool SizeInRange(double mm) { return mm >= MinSizeMm && mm <= MaxSizeMm; }
    static constexpr bool DpiInRange(int dpi) { return dpi >= MinDpi && dpi <= MaxDpi; }
};

// The format a file name asks for by its extension, in any letter case.
std::optional<TExportFormat> ExportFormatOf(const QString &path);
// "png", "svg" or "pdf".
QString ExportExtension(TExportFormat format);
// The name a save starts from: "stamp-2024-05-01.png" for the stamp's date.
QString StampFileName(const QDate &date, TExportFormat format);

// The side of the stamp's square in whole pixels at dpi (StampSideMm gives
// it in millimetres).
int StampSidePixels(double sizeMm, int dpi);
// Whether a PNG at the options' size and dpi stays within MaxPixels.
bool FitsPixelLimit(const TExportOptions &options);

// A format with its options: what the export dialog offers and keeps.
struct TExportChoice
{
    TExportFormat Format = TExportFormat::Png;
    TExportOptions Options;
};
