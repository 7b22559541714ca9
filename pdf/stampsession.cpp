#include "stampsession.h"
#include "stamppdf_p.h"

#include "stamp/exportoptions.h"

#include <qpdf/QUtil.hh>

#include <algorithm>
#include <cmath>
#include <optional>

TPdfStampSession::TPdfStampSession() = default;
TPdfStampSession::~TPdfStampSession() = default;

void TPdfStampSession::Open(const QString &path, const QByteArray &password)
{
    std::string given(password.constData(), size_t(password.size()));
    open(path, given);
}

void TPdfStampSession::open(const QString &path, std::string &password)
{
    m_open.reset();
    m_spent = false;
    m_path = path;
    // The password as given first. One that is not ASCII may be meant for
    // a file of the older encryption, whose passwords are PDFDocEncoding
    // bytes rather than UTF-8 (qpdf's own command line tries the same). And
    // a password meant for another input of the same run, or for the
    // signer, must not keep out a file anyone may open: qpdf then refuses
    // the password rather than trying none.
    std::vector<std::string> tries;
    tries.push_back(password);
    WipePassword(password);
    std::string asPdfDoc;
    if (std::any_of(tries[0].begin(), tries[0].end(), [](char c) { return (c & 0x80) != 0; })
        && QUtil::utf8_to_pdf_doc(tries[0], asPdfDoc) && asPdfDoc != tries[0])
        tries.push_back(asPdfDoc);
    WipePassword(asPdfDoc);
    if (!tries[0].empty())
        tries.emplace_back();
    std::unique_ptr<TOpenPdf> open;
    std::optional<TPdfPasswordError> refused;
    try {
        for (const std::string &given : tries) {
            try {
                open = OpenPdf(path, given);
                break;
            } catch (const TPdfPasswordError &error) {
                if (!refused)
                    refused = error;
            }
        }
    } catch (...) {
        for (std::string &given : tries)
            WipePassword(given);
        throw;
    }
    for (std::string &given : tries)
        WipePassword(given);
    if (!open)
        throw *refused;
    m_info = QpdfGuarded(path, [&] { return InfoOf(*open); });
    m_open = std::move(open);
}

QByteArray TPdfStampSession::Password() const
{
    return m_open ? QByteArray::fromStdString(m_open->Password) : QByteArray();
}

TPageGeometry TPdfStampSession::PageGeometry(int page) const
{
    if (!m_open || page < 1 || page > m_info.PageCount)
        throw TAppError(NoSuchPageText(m_path, page, m_info.PageCount));
    return QpdfGuarded(m_path, [&] { return GeometryOf(m_open->Pages[size_t(page - 1)]); });
}

QSizeF TPdfStampSession::PageSizeMm(int page) const
{
    const QSizeF shown = ShownPageSizePt(PageGeometry(page));
    return QSizeF(MmFromPoints(shown.width()), MmFromPoints(shown.height()));
}

TStampPlan TPdfStampSession::Plan(const TPlacementRule &rule) const
{
    const auto within = [](double value, double low, double high) { return std::isfinite(value) && value >= low && value <= high; };
    if (!within(rule.XMm, kMinMarginMm, kMaxMarginMm) || !within(rule.YMm, kMinMarginMm, kMaxMarginMm))
        throw TAppError(MarginOutOfRangeText(rule.XMm, rule.YMm));
    if (!within(rule.Ink.AngleDeg, -kMaxAngleDeg, kMaxAngleDeg))
        throw TAppError(AngleOutOfRangeText(rule.Ink.AngleDeg));
    if (!(std::isfinite(rule.Ink.Opacity) && rule.Ink.Opacity > 0 && rule.Ink.Opacity <= 1))
        throw TAppError(OpacityOutOfRangeText(rule.Ink.Opacity));
    if (!(std::isfinite(rule.SizeMm) && TExportOptions::SizeInRange(rule.SizeMm)))
        throw TAppError(SizeOutOfRangeText(rule.SizeMm));
    // The list is read against the file's own page count: "last" and "all"
    // need it, and a page it lacks is named with it.
    int missing = 0;
    const std::vector<int> pages = PagesOf(rule.Pages, m_info.PageCount, missing);
    if (missing != 0)
        throw TAppError(NoSuchPageText(m_path, missing, m_info.PageCount));
    TStampPlan plan{rule.SizeMm, {}, rule.Ink};
    plan.Placements.reserve(pages.size());
    for (int page : pages) {
        const TStampPlacement placement{page, rule.XMm, rule.YMm, rule.From};
        const TPageGeometry geometry = PageGeometry(page);
        if (!StampShows(geometry, placement, rule.SizeMm))
            throw TAppError(OffPageText(m_path, geometry, placement));
        plan.Placements.push_back(placement);
    }
    return plan;
}

TPdfInfo TPdfStampSession::Save(const QString &outPath, const TStampPlan &plan, const QByteArray &stampPdf,
                                bool allowSignatures)
{
    return save(outPath, plan, stampPdf, allowSignatures, nullptr);
}

TPdfInfo TPdfStampSession::SaveSigned(const QString &outPath, const TStampPlan &plan, const QByteArray &stampPdf,
                                      bool allowSignatures, const TPdfSignRequest &signature)
{
    return save(outPath, plan, stampPdf, allowSignatures, &signature);
}

TPdfInfo TPdfStampSession::save(const QString &outPath, const TStampPlan &plan, const QByteArray &stampPdf,
                                bool allowSignatures, const TPdfSignRequest *signature)
{
    CheckStampOutput(m_path, outPath);
    // Stamping changes the document in memory; a second stamping starts
    // from the file as it is.
    if (m_spent || !m_open) {
        std::string password = m_open ? m_open->Password : std::string();
        open(m_path, password);
    }
    m_spent = true;
    TStampPdfJob job;
    job.InPath = m_path;
    job.OutPath = outPath;
    job.StampPdf = stampPdf;
    job.SizeMm = plan.SizeMm;
    job.Placements = plan.Placements;
    job.Ink = plan.Ink;
    job.AllowSignatures = allowSignatures;
    return StampOpenPdf(*m_open, job, signature);
}
