/*
 * Turns a path, a date or a size into what an export needs: the format, a file name, the side in
 * pixels.
 */
#include "exportoptions.h"

#include "stamp/scene.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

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

QString StampFileName(const QDate &date, TExportFormat format)
{
    return QStringLiteral("stamp-") + date.toString(u"yyyy-MM-dd") + u'.' + ExportExtension(format);
}

int StampSidePixels(double sizeMm, int dpi)
{
    // 15 mm at 600 dpi is a square of 15.118 mm or 0.5952 inch, so 357 pixels; 1 mm at 10 dpi
    // rounds to 0 and becomes 1.
    return std::max(1, static_cast<int>(std::lround(StampSideMm(sizeMm) / kMmPerInch * dpi)));
}

bool FitsPixelLimit(const TExportOptions &options)
{
    // Compared as a double, before rounding: 1000 mm at 4800 dpi gives about 190464, far over the
    // limit.
    return StampSideMm(options.SizeMm) / kMmPerInch * options.Dpi <= TExportOptions::MaxPixels;
}
