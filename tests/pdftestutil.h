#pragma once

// PDF fixtures shared by the PDF tests and the benchmark: documents drawn
// with QPdfWriter, then changed through qpdf's object model (turns, crop
// boxes, encryption, a signed field). Kept apart from testutil.h so that only
// the targets that link qpdf include it.

#include <QBuffer>
#include <QByteArray>
#include <QPainter>
#include <QPdfWriter>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <functional>
#include <memory>
#include <string>

namespace PdfTestUtil {

// The colour of the stand-in stamp, which no page of the documents uses.
inline const QColor kStampInk(220, 0, 0);

// Pages of A4 (595 x 842 pt), each with a grey frame near its edges and the
// line "Sample page N" in black.
inline QByteArray MakeTextPdf(int pages, const QString &title = QStringLiteral("Sample"))
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(72);
    writer.setTitle(title);
    QPainter painter(&writer);
    for (int page = 1; page <= pages; ++page) {
        if (page > 1)
            writer.newPage();
        painter.setPen(QPen(Qt::gray, 2));
        painter.drawRect(QRectF(20, 20, 555, 802));
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(24);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QPointF(60, 420), QStringLiteral("Sample page %1").arg(page));
    }
    painter.end();
    return bytes;
}

// The stand-in stamp: one page of side x side points with a red ring and a
// red letter, all vectors.
inline QByteArray MakeStampPdf(int side = 100)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QSizeF(side, side), QPageSize::Point));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(72);
    QPainter painter(&writer);
    painter.setPen(QPen(kStampInk, side / 16.0));
    painter.drawEllipse(QRectF(side / 32.0, side / 32.0, side * 15 / 16.0, side * 15 / 16.0));
    painter.setBrush(kStampInk);
    painter.drawRect(QRectF(side * 0.3, side * 0.45, side * 0.4, side * 0.1));
    painter.end();
    return bytes;
}

inline QByteArray WritePdf(QPDF &pdf, const std::function<void(QPDFWriter &)> &configure = {})
{
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    if (configure)
        configure(writer);
    writer.write();
    std::unique_ptr<Buffer> buffer(writer.getBuffer());
    return QByteArray(reinterpret_cast<const char *>(buffer->getBuffer()), qsizetype(buffer->getSize()));
}

// Opens bytes with qpdf, lets change() alter the document, writes it again.
inline QByteArray ChangePdf(const QByteArray &bytes, const std::function<void(QPDF &)> &change,
                            const std::function<void(QPDFWriter &)> &configure = {})
{
    QPDF pdf;
    pdf.processMemoryFile("fixture", bytes.constData(), size_t(bytes.size()));
    change(pdf);
    return WritePdf(pdf, configure);
}

inline QPDFObjectHandle PageObject(QPDF &pdf, int index)
{
    return QPDFPageDocumentHelper(pdf).getAllPages().at(size_t(index)).getObjectHandle();
}

inline QPDFObjectHandle Rect(double llx, double lly, double urx, double ury)
{
    return QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(llx, lly, urx, ury));
}

// Every page turned and cropped alike.
inline QByteArray TurnAndCrop(const QByteArray &bytes, int rotate, const QRectF &crop)
{
    return ChangePdf(bytes, [&](QPDF &pdf) {
        for (QPDFPageObjectHelper &page : QPDFPageDocumentHelper(pdf).getAllPages()) {
            if (rotate != 0)
                page.getObjectHandle().replaceKey("/Rotate", QPDFObjectHandle::newInteger(rotate));
            if (!crop.isNull())
                page.getObjectHandle().replaceKey("/CropBox", Rect(crop.left(), crop.top(), crop.right(), crop.bottom()));
        }
    });
}

// AES-256, with these passwords; allowModify says whether changing the
// contents is permitted.
inline QByteArray Encrypt(const QByteArray &bytes, const char *userPassword, const char *ownerPassword, bool allowModify)
{
    return ChangePdf(bytes, [](QPDF &) {}, [&](QPDFWriter &writer) {
        writer.setR6EncryptionParameters(userPassword, ownerPassword, true, true, allowModify, allowModify,
                                         allowModify, allowModify, qpdf_r3p_full, true);
    });
}

// A signature field on the first page; signed carries a signature value.
inline QByteArray AddSignatureField(const QByteArray &bytes, bool signed_)
{
    return ChangePdf(bytes, [&](QPDF &pdf) {
        QPDFObjectHandle page = PageObject(pdf, 0);
        QPDFObjectHandle field = pdf.makeIndirectObject(QPDFObjectHandle::parse(
            "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Signature1) /Rect [0 0 0 0] /F 132 >>"));
        field.replaceKey("/P", page);
        if (signed_)
            field.replaceKey("/V", pdf.makeIndirectObject(QPDFObjectHandle::parse(
                                       "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached"
                                       " /ByteRange [0 10 20 10] /Contents <3082> >>")));
        page.replaceKey("/Annots", QPDFObjectHandle::newArray({field}));
        QPDFObjectHandle form = QPDFObjectHandle::parse("<< /SigFlags 3 >>");
        form.replaceKey("/Fields", QPDFObjectHandle::newArray({field}));
        pdf.getRoot().replaceKey("/AcroForm", form);
    });
}

} // namespace PdfTestUtil
