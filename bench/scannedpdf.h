#pragma once

// Big PDFs made cheaply, for the benchmarks of whole jobs: pages that are
// each one scanned image, written through qpdf's API with the image bytes
// handed to its writer page by page, so that no page need sit in memory.

#include "processrun.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <memory>
#include <string>

namespace Bench {

// Hands qpdf's writer the same JPEG for every image.
class TJpegProvider final : public QPDFObjectHandle::StreamDataProvider
{
public:
    explicit TJpegProvider(QByteArray jpeg) : m_jpeg(std::move(jpeg)) {}
    void provideStreamData(QPDFObjGen const &, Pipeline *pipeline) override
    {
        pipeline->write(reinterpret_cast<const unsigned char *>(m_jpeg.constData()), size_t(m_jpeg.size()));
        pipeline->finish();
    }

private:
    QByteArray m_jpeg;
};

// Grey noise, which JPEG cannot shrink much: about 0.6 bytes a pixel.
inline QByteArray NoiseJpeg(int width, int height)
{
    QImage image(width, height, QImage::Format_Grayscale8);
    QRandomGenerator random(25);
    for (int y = 0; y < height; ++y) {
        uchar *line = image.scanLine(y);
        for (int x = 0; x < width; ++x)
            line[x] = uchar(random.bounded(256));
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    Require(image.save(&buffer, "JPG", 75), "JPEG");
    return jpeg;
}

// pages A4 pages, each one scanned image (a distinct object of the same
// JPEG), as a scanner's PDF is.
inline void WriteScannedPdf(const QString &path, int pages, const QByteArray &jpeg, int width, int height)
{
    QPDF pdf;
    pdf.emptyPDF();
    auto provider = std::make_shared<TJpegProvider>(jpeg);
    QPDFPageDocumentHelper document(pdf);
    for (int page = 0; page < pages; ++page) {
        QPDFObjectHandle image = pdf.newStream();
        image.replaceDict(QPDFObjectHandle::parse(
            "<< /Type /XObject /Subtype /Image /ColorSpace /DeviceGray /BitsPerComponent 8 /Width "
            + std::to_string(width) + " /Height " + std::to_string(height) + " >>"));
        image.replaceStreamData(provider, QPDFObjectHandle::newName("/DCTDecode"), QPDFObjectHandle::newNull());
        QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/XObject", QPDFObjectHandle::newDictionary({{"/Im0", image}}));
        QPDFObjectHandle dictionary = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 595 842] >>");
        dictionary.replaceKey("/Resources", resources);
        dictionary.replaceKey("/Contents", pdf.newStream(std::string("q 595 0 0 842 0 0 cm /Im0 Do Q\n")));
        document.addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(dictionary)), false);
    }
    QPDFWriter writer(pdf, QFile::encodeName(path).constData());
    writer.write();
}

} // namespace Bench
