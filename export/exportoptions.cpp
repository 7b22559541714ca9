/*
 * Picks an export format from a path's extension and back, and turns a stamp size and dpi into a
 * pixel side or a check against the limit.
 */
#include "exportoptions.h"

#include "stamp/scene.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kMmPerInch = 25.4;

} // namespace

std::optional<TExportFormat> ExportFormatOf(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == u"png")
        return TExportFormat::Png;
    if (suffix == u"svg")
        return TExportFormat::Svg;
    if (suffix == u"pdf")
        return TExportFormat::Pdf;
    return std::nullopt;
}

QString ExportExtension(TExportFormat format)
{
    switch (format) {
    case TExportFormat::Png:
        return QStringLiteral("png");
    case TExportFormat::Svg:
        return QStringLiteral("svg");
    case TExportFormat::Pdf:
        return QStringLiteral("pdf");
    }
    return QString();
}

int StampSidePixels(double sizeMm, int dpi)
{
    // A 25.4 mm side at 600 dpi gives 600 pixels; tiny sides still give 1.
    return std::max(1, static_cast<int>(std::lround(StampSideMm(sizeMm) / kMmPerInch * dpi)));
}

bool FitsPixelLimit(const TExportOptions &options)
{
    // Compared before rounding, so a fraction of a pixel over the limit is refused.
    return StampSideMm(options.SizeMm) / kMmPerInch * options.Dpi <= TExportOptions::MaxPixels;
}
