#include "stamppdf.h"

#include "pdf/placement.h"
#include "system/fileio.h"
#include "system/savefile.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFMatrix.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <map>
#include <memory>
#include <string>

namespace {

// Where the "%PDF-" header may start: readers accept leading junk up to here.
constexpr qsizetype kHeaderWindow = 1024;

QString withReason(const QString &message, const QString &reason)
{
    // Concatenated, so that a "%1" in a path is taken literally.
    return reason.isEmpty() ? message : message + QStringLiteral(" (") + reason + u')';
}

QString qpdfText(const std::exception &error)
{
    // qpdf names the buffer ("<path>: ...") where it can; its detail alone
    // reads better after our own sentence, which names the file.
    if (const auto *exc = dynamic_cast<const QPDFExc *>(&error)) {
        if (!exc->getMessageDetail().empty())
            return QString::fromStdString(exc->getMessageDetail());
    }
    return QString::fromLocal8Bit(error.what());
}

[[noreturn]] void throwUnreadable(const QString &path, const QByteArray &bytes, const std::exception &error)
{
    if (const auto *exc = dynamic_cast<const QPDFExc *>(&error); exc && exc->getErrorCode() == qpdf_e_password)
        throw TAppError(path + QStringLiteral(" はパスワードで保護されているため開けません"));
    if (!bytes.left(kHeaderWindow).contains("%PDF-"))
        throw TAppError(path + QStringLiteral(" は PDF ファイルではありません"));
    throw TAppError(withReason(path + QStringLiteral(" は壊れているため読めません"), qpdfText(error)));
}

// One document read into memory; the bytes live as long as qpdf reads them.
struct TOpenPdf
{
    QByteArray Bytes;
    QPDF Pdf;
};

std::unique_ptr<TOpenPdf> openPdf(const QString &path)
{
    auto open = std::make_unique<TOpenPdf>();
    QString errorText;
    // Our checked read: only a regular file, never a FIFO or a device.
    if (!ReadWholeFile(path, open->Bytes, errorText))
        throw TAppError(withReason(path + QStringLiteral(" を開けません"), errorText));
    open->Pdf.setSuppressWarnings(true);
    try {
        const std::string name = path.toStdString();
        open->Pdf.processMemoryFile(name.c_str(), open->Bytes.constData(), size_t(open->Bytes.size()));
        // Walks the page tree now, so a broken one is told as unreadable.
        QPDFPageDocumentHelper(open->Pdf).getAllPages();
    } catch (const std::bad_alloc &) {
        throw;
    } catch (const std::exception &error) {
        throwUnreadable(path, open->Bytes, error);
    }
    // Permissions are a request the writer of the file made; qpdf leaves
    // honouring them to us. Stamping changes the pages' contents.
    if (open->Pdf.isEncrypted() && !open->Pdf.allowModifyOther())
        throw TAppError(path + QStringLiteral(" は変更が許可されていないため押印できません"));
    return open;
}

bool hasSignatures(QPDF &pdf)
{
    QPDFAcroFormDocumentHelper forms(pdf);
    if (!forms.hasAcroForm())
        return false;
    for (QPDFFormFieldObjectHelper &field : forms.getFormFields()) {
        // An empty signature field signs nothing yet.
        if (field.getFieldType() == "/Sig" && field.getValue().isDictionary())
            return true;
    }
    return false;
}

void collectWarnings(QPDF &pdf, TPdfInfo &info)
{
    for (const QPDFExc &warning : pdf.getWarnings())
        info.Warnings << QString::fromLocal8Bit(warning.what());
}

QRectF rectOf(QPDFObjectHandle box)
{
    const QPDFObjectHandle::Rectangle r = box.getArrayAsRectangle();
    return PdfRect(r.llx, r.lly, r.urx, r.ury);
}

TPageGeometry geometryOf(QPDFPageObjectHelper &page)
{
    TPageGeometry geometry;
    QPDFObjectHandle media = page.getAttribute("/MediaBox", false);
    // A page without a usable medium is shown on US Letter by readers.
    geometry.MediaBox = media.isRectangle() ? rectOf(media) : QRectF(0, 0, 612, 792);
    QPDFObjectHandle crop = page.getAttribute("/CropBox", false);
    if (crop.isRectangle())
        geometry.CropBox = rectOf(crop);
    QPDFObjectHandle rotate = page.getAttribute("/Rotate", false);
    if (rotate.isInteger())
        geometry.Rotate = rotate.getIntValueAsInt();
    QPDFObjectHandle unit = page.getObjectHandle().getKey("/UserUnit");
    if (unit.isNumber() && unit.getNumericValue() > 0)
        geometry.UserUnit = unit.getNumericValue();
    return geometry;
}

// The name under which the page's resources hold the stamp: one already
// there (resources shared between pages) or a new one.
std::string stampResourceName(QPDFPageObjectHelper &page, QPDFObjectHandle form)
{
    // The dictionary itself, also when pages share it or inherit it: the
    // one stamp under one name serves them all, and no page's resources
    // are copied.
    QPDFObjectHandle resources = page.getAttribute("/Resources", false);
    if (!resources.isDictionary()) {
        resources = QPDFObjectHandle::newDictionary();
        page.getObjectHandle().replaceKey("/Resources", resources);
    }
    QPDFObjectHandle xobjects = resources.getKey("/XObject");
    if (!xobjects.isDictionary()) {
        xobjects = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/XObject", xobjects);
    }
    for (const auto &[name, object] : xobjects.getDictAsMap()) {
        if (object.isIndirect() && object.getObjGen() == form.getObjGen())
            return name;
    }
    int suffix = 0;
    const std::string name = resources.getUniqueResourceName("/SoramineStamp", suffix);
    xobjects.replaceKey(name, form);
    return name;
}

// The stamp page as a form XObject of this document, and the matrix that
// takes its box to 0,0 .. 1,1.
QPDFObjectHandle importStamp(QPDF &pdf, const QByteArray &stampPdf, QTransform &toUnit)
{
    try {
        QPDF stamp;
        stamp.setSuppressWarnings(true);
        // The copies read their stream data now: this document is gone by
        // the time the output is written.
        stamp.setImmediateCopyFrom(true);
        stamp.processMemoryFile("stamp", stampPdf.constData(), size_t(stampPdf.size()));
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(stamp).getAllPages();
        if (pages.empty())
            throw TAppError(QString());
        QPDFObjectHandle form = pages.front().getFormXObjectForPage(false);
        const QRectF box = rectOf(form.getDict().getKey("/BBox"));
        if (box.width() <= 0 || box.height() <= 0)
            throw TAppError(QString());
        toUnit = QTransform::fromTranslate(-box.left(), -box.top()) * QTransform::fromScale(1 / box.width(), 1 / box.height());
        return pdf.copyForeignObject(form);
    } catch (const std::bad_alloc &) {
        throw;
    } catch (const std::exception &) {
        throw TAppError(QStringLiteral("押印の PDF を作れません"));
    }
}

void stampPages(QPDF &pdf, const TStampPdfJob &job, QPDFObjectHandle form, const QTransform &toUnit)
{
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
    std::map<int, std::vector<const TStampPlacement *>> byPage;
    for (const TStampPlacement &placement : job.Placements)
        byPage[placement.Page - 1].push_back(&placement);
    const double sidePt = PointsFromMm(StampSideMm(job.SizeMm));
    // One "q" for every page, and one closing stream per distinct text:
    // a stamp at the same place on pages alike costs no new object per page.
    QPDFObjectHandle open = pdf.newStream(std::string("q\n"));
    std::map<std::string, QPDFObjectHandle> closings;
    for (const auto &[index, placements] : byPage) {
        QPDFPageObjectHelper &page = pages[size_t(index)];
        const TPageGeometry geometry = geometryOf(page);
        // A stamp wholly off the page as shown would vanish without a word.
        const QSizeF shown = ShownPageSizePt(geometry);
        for (const TStampPlacement *placement : placements) {
            const double x = PointsFromMm(placement->XMm), y = PointsFromMm(placement->YMm);
            if (x >= shown.width() || y >= shown.height() || x + sidePt <= 0 || y + sidePt <= 0)
                throw TAppError(job.InPath + QStringLiteral(" の ") + QString::number(index + 1)
                                + QStringLiteral(" ページ目 (%1 × %2 mm) の外です: %3,%4 mm")
                                      .arg(MmFromPoints(shown.width()), 0, 'f', 1)
                                      .arg(MmFromPoints(shown.height()), 0, 'f', 1)
                                      .arg(placement->XMm)
                                      .arg(placement->YMm));
        }
        const std::string name = stampResourceName(page, form);
        // The page's own content runs inside q ... Q, so whatever state it
        // leaves (a matrix, a colour, a clip) never reaches the stamp.
        std::string text = "\nQ\n";
        for (const TStampPlacement *placement : placements) {
            const QTransform m = toUnit * QTransform::fromScale(sidePt, sidePt)
                * StampMatrix(geometry, PointsFromMm(placement->XMm), PointsFromMm(placement->YMm), sidePt);
            text += "q " + QPDFMatrix(m.m11(), m.m12(), m.m21(), m.m22(), m.dx(), m.dy()).unparse() + " cm " + name + " Do Q\n";
        }
        auto [closing, added] = closings.try_emplace(text);
        if (added)
            closing->second = pdf.newStream(text);
        page.addPageContents(open, true);
        page.addPageContents(closing->second, false);
    }
}

} // namespace

QString PdfSignaturesText(const QString &path)
{
    return path + QStringLiteral(" には電子署名があります。押印すると署名は無効になります");
}

TPdfInfo InspectPdf(const QString &path, QByteArray *bytes)
{
    std::unique_ptr<TOpenPdf> open = openPdf(path);
    TPdfInfo info;
    try {
        info.PageCount = int(QPDFPageDocumentHelper(open->Pdf).getAllPages().size());
        info.HasSignatures = hasSignatures(open->Pdf);
    } catch (const std::bad_alloc &) {
        throw;
    } catch (const std::exception &error) {
        throwUnreadable(path, open->Bytes, error);
    }
    collectWarnings(open->Pdf, info);
    if (bytes)
        *bytes = open->Bytes;
    return info;
}

TPdfInfo StampPdfDocument(const TStampPdfJob &job)
{
    if (job.OutPath.isEmpty())
        throw TAppError(QStringLiteral("保存先のファイル名がありません"));
    if (IsSameFile(job.InPath, job.OutPath))
        throw TAppError(job.OutPath + QStringLiteral(" は元の PDF と同じファイルです。別のファイルに保存してください"));
    std::unique_ptr<TOpenPdf> open = openPdf(job.InPath);
    QPDF &pdf = open->Pdf;
    TPdfInfo info;
    std::unique_ptr<Buffer> output;
    try {
        info.PageCount = int(QPDFPageDocumentHelper(pdf).getAllPages().size());
        for (const TStampPlacement &placement : job.Placements) {
            if (placement.Page < 1 || placement.Page > info.PageCount)
                throw TAppError(job.InPath + QStringLiteral(" に ") + QString::number(placement.Page)
                                + QStringLiteral(" ページ目はありません (全 ") + QString::number(info.PageCount)
                                + QStringLiteral(" ページ)"));
        }
        info.HasSignatures = hasSignatures(pdf);
        if (info.HasSignatures && !job.AllowSignatures)
            throw TPdfSignaturesError(PdfSignaturesText(job.InPath));
        QTransform toUnit;
        QPDFObjectHandle form = importStamp(pdf, job.StampPdf, toUnit);
        stampPages(pdf, job, form, toUnit);
        QPDFWriter writer(pdf);
        writer.setOutputMemory();
        writer.write();
        output.reset(writer.getBuffer());
    } catch (const TAppError &) {
        throw;
    } catch (const std::bad_alloc &) {
        throw;
    } catch (const std::exception &error) {
        // Objects are read as they are reached: damage can show up here.
        throwUnreadable(job.InPath, open->Bytes, error);
    }
    collectWarnings(pdf, info);
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(output->getBuffer()),
                                                     qsizetype(output->getSize()));
    SaveFileOrThrow(job.OutPath, bytes);
    return info;
}
