// The engine's public face: InspectPdf and StampPdfDocument are one stamping
// session each (pdf/stampsession.h); the phases they run are in the files
// pdf/stamppdf_p.h lists.

#include "stamppdf.h"
#include "stamppdf_p.h"
#include "stampsession.h"

#include "pdf/placement.h"

#include <algorithm>
#include <cmath>

bool StampShows(const TPageGeometry &page, const TStampPlacement &placement, double sizeMm)
{
    // Only the ring shows of the stamp's square: a stamp whose ring is
    // wholly off the page as shown would vanish without a word.
    const QSizeF shown = ShownPageSizePt(page);
    const QSizeF shownMm(MmFromPoints(shown.width()), MmFromPoints(shown.height()));
    const double sideMm = StampSideMm(sizeMm);
    const QPointF topLeft = TopLeftFromCorner(placement.From, placement.XMm, placement.YMm, shownMm, sideMm);
    const double cx = PointsFromMm(topLeft.x()) + PointsFromMm(sideMm) / 2;
    const double cy = PointsFromMm(topLeft.y()) + PointsFromMm(sideMm) / 2;
    const double dx = std::clamp(cx, 0.0, shown.width()) - cx;
    const double dy = std::clamp(cy, 0.0, shown.height()) - cy;
    return std::hypot(dx, dy) < PointsFromMm(sizeMm) / 2;
}

void CheckStampOutput(const QString &inPath, const QString &outPath)
{
    if (outPath.isEmpty())
        throw TAppError(NoOutputText());
    if (IsSameFile(inPath, outPath))
        throw TAppError(SameFileText(outPath));
}

TPdfInfo InspectPdf(const QString &path, QByteArray *bytes)
{
    TPdfStampSession session;
    session.Open(path);
    const TPdfInfo info = session.Info();
    if (bytes) {
        QString errorText;
        if (!ReadWholeFile(path, *bytes, errorText))
            throw TAppError(CannotOpenText(path, errorText));
    }
    return info;
}

TPdfInfo StampPdfDocument(const TStampPdfJob &job)
{
    CheckStampOutput(job.InPath, job.OutPath);
    TPdfStampSession session;
    session.Open(job.InPath);
    return session.Save(job.OutPath, TStampPlan{job.SizeMm, job.Placements, job.Ink}, job.StampPdf,
                        job.AllowSignatures);
}
