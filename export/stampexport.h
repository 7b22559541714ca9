#pragma once

#include "stamp/scene.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

// The stamp at its real size, as PNG, SVG or PDF files.
//
// Size is the circle's outer diameter in millimetres; the square a file
// holds is StampSideMm(size) wide.

enum class TExportFormat { Png, Svg, Pdf };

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
};

// The format a file name asks for by its extension, in any letter case.
std::optional<TExportFormat> ExportFormatOf(const QString &path);
// "png", "svg" or "pdf".
QString ExportExtension(TExportFormat format);

// The side of the stamp's square in whole pixels at dpi (StampSideMm gives
// it in millimetres).
int StampSidePixels(double sizeMm, int dpi);
// Whether a PNG at the options' size and dpi stays within MaxPixels.
bool FitsPixelLimit(const TExportOptions &options);

// The square at the options' size and dpi: at 256 pixels exactly the
// window's stamp, otherwise the vector drawing scaled.
QImage StampImage(const TStampScene &scene, const TExportOptions &options);
// PNG bytes of that image with its dpi in the pHYs chunk.
QByteArray StampPng(const TStampScene &scene, const TExportOptions &options);
// SVG with width and height in millimetres and the 256-pixel units as its
// view box; text as paths, no background.
QByteArray StampSvg(const TStampScene &scene, const TExportOptions &options);
// A one-page PDF whose media box is exactly the square; vector, text as
// outlines, no background.
QByteArray StampPdf(const TStampScene &scene, const TExportOptions &options);
QByteArray StampFile(const TStampScene &scene, TExportFormat format, const TExportOptions &options);

// Writes the file through the checked atomic save: on failure the old file,
// if any, is left as it was and nothing partial stays behind. Throws
// TAppError naming the path and the system's reason.
void ExportStampFile(const QString &path, const TStampScene &scene, TExportFormat format,
                     const TExportOptions &options);
