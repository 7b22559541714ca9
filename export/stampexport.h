#pragma once

#include "stamp/exportoptions.h"
#include "stamp/scene.h"

#include <QByteArray>
#include <QImage>
#include <QString>

// The stamp at its real size, as PNG, SVG or PDF files (the options and
// their limits are in exportoptions.h).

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
