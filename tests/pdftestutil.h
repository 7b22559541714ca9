#pragma once

// PDF fixtures shared by the PDF tests and the benchmark: documents drawn
// with QPdfWriter, then changed through qpdf's object model (turns, crop
// boxes, encryption, a signed field). Kept apart from testutil.h so that only
// the targets that link qpdf include it.

#include <QBuffer>
#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QDir>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <qpdf/Buffer.hh>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cctype>
#include <functional>
#include <memory>
#include <optional>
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

// One page of side x side points, drawn by draw in points.
inline QByteArray DrawSquarePdf(int side, const std::function<void(QPainter &)> &draw)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QSizeF(side, side), QPageSize::Point));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(72);
    QPainter painter(&writer);
    draw(painter);
    painter.end();
    return bytes;
}

// The stand-in stamp: one page of side x side points with a red ring and a
// red letter, all vectors.
inline QByteArray MakeStampPdf(int side = 100)
{
    return DrawSquarePdf(side, [side](QPainter &painter) {
        painter.setPen(QPen(kStampInk, side / 16.0));
        painter.drawEllipse(QRectF(side / 32.0, side / 32.0, side * 15 / 16.0, side * 15 / 16.0));
        painter.setBrush(kStampInk);
        painter.drawRect(QRectF(side * 0.3, side * 0.45, side * 0.4, side * 0.1));
    });
}

// A stand-in stamp of side x side points that is ink over `part` of its
// square (fractions of the side, from the top-left as shown) and nothing
// elsewhere: solid, to read its colour; a quarter, to see which way it turns.
inline QByteArray MakeBlockStampPdf(const QRectF &part, int side = 100)
{
    return DrawSquarePdf(side, [&part, side](QPainter &painter) {
        painter.fillRect(QRectF(part.x() * side, part.y() * side, part.width() * side, part.height() * side), kStampInk);
    });
}

// One white A4 page with a black patch at patchPt (points from the top-left).
inline QByteArray MakePatchPdf(const QRectF &patchPt)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(72);
    QPainter painter(&writer);
    painter.fillRect(patchPt, Qt::black);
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

// RC4 of 128 bits (the weak encryption old files have), its key length then
// said to be lengthBits in the encryption dictionary: qpdf reads a length
// that is no multiple of 8 as 128 bits, and writes back what it says.
inline QByteArray EncryptRc4SayingLength(const QByteArray &bytes, int lengthBits)
{
    QByteArray out = ChangePdf(bytes, [](QPDF &) {}, [](QPDFWriter &writer) {
        writer.setR3EncryptionParametersInsecure("", "owner", true, true, true, true, true, true, qpdf_r3p_full);
    });
    const qsizetype filter = out.indexOf("/Filter /Standard");
    const qsizetype start = out.lastIndexOf(" obj", filter);
    const qsizetype length = out.indexOf("/Length 128", start);
    const QByteArray said = QByteArray::number(lengthBits);
    // As many digits, so that no offset moves.
    if (length < 0 || length > out.indexOf("endobj", filter) || said.size() != 3)
        return QByteArray();
    return out.replace(length + 8, 3, said);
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

// A certification signature of this level (1 to 3) on the document, as a
// signing program leaves it: /Perms /DocMDP naming a signed field's value.
inline QByteArray Certify(const QByteArray &bytes, int level)
{
    return ChangePdf(AddSignatureField(bytes, true), [&](QPDF &pdf) {
        QPDFObjectHandle value = pdf.getRoot().getKey("/AcroForm").getKey("/Fields").getArrayItem(0).getKey("/V");
        value.replaceKey("/Name", QPDFObjectHandle::newUnicodeString("Certifier"));
        value.replaceKey("/Reference", QPDFObjectHandle::parse(
            "[<< /Type /SigRef /TransformMethod /DocMDP /TransformParams << /Type /TransformParams /V /1.2 /P "
            + std::to_string(level) + " >> >>]"));
        pdf.getRoot().replaceKey("/Perms", QPDFObjectHandle::newDictionary({{"/DocMDP", value}}));
    });
}

// The signature field of AddSignatureField with this lock (a dictionary's
// body, "/Action /All /P 1" say); reference, when given, is put in the
// signature value as the FieldMDP transform's parameters, as a signing
// program records the lock it signed under.
inline QByteArray LockSignatureField(const QByteArray &bytes, bool signed_, const std::string &lock,
                                     const std::string &reference = std::string())
{
    return ChangePdf(AddSignatureField(bytes, signed_), [&](QPDF &pdf) {
        QPDFObjectHandle field = pdf.getRoot().getKey("/AcroForm").getKey("/Fields").getArrayItem(0);
        if (!lock.empty())
            field.replaceKey("/Lock", pdf.makeIndirectObject(
                                          QPDFObjectHandle::parse("<< /Type /SigFieldLock " + lock + " >>")));
        if (!reference.empty())
            field.getKey("/V").replaceKey("/Reference", QPDFObjectHandle::parse(
                "[<< /Type /SigRef /TransformMethod /FieldMDP /TransformParams << /Type /TransformParams /V /1.2 "
                + reference + " >> >>]"));
    });
}

// The same document with its objects in object streams and its
// cross-reference as a stream.
inline QByteArray WithObjectStreams(const QByteArray &bytes)
{
    return ChangePdf(bytes, [](QPDF &) {}, [](QPDFWriter &writer) { writer.setObjectStreamMode(qpdf_o_generate); });
}

// size bytes of spaces, deflated: a little data that inflates to much.
inline std::string DeflatedSpaces(qint64 size)
{
    Pl_Buffer buffer("deflated");
    Pl_Flate deflate("deflate", &buffer, Pl_Flate::a_deflate);
    const std::string chunk(1 << 16, ' ');
    for (qint64 left = size; left > 0; left -= qint64(chunk.size()))
        deflate.write(reinterpret_cast<const unsigned char *>(chunk.data()), size_t(std::min<qint64>(left, qint64(chunk.size()))));
    deflate.finish();
    std::unique_ptr<Buffer> data(buffer.getBuffer());
    return std::string(reinterpret_cast<const char *>(data->getBuffer()), data->getSize());
}

// A PDF written byte by byte, for files no writer makes: objects 1..n as
// given (their bodies, without "n 0 obj"), a cross-reference table and a
// trailer with /Root 1 0 R.
inline QByteArray RawPdf(const QList<QByteArray> &objects)
{
    QByteArray out("%PDF-1.7\n");
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        offsets << out.size();
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f\r\n";
    for (qsizetype offset : offsets)
        out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n\r\n";
    out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
        + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

// The body of a stream object holding data as it is.
inline QByteArray RawStream(const QByteArray &data, const QByteArray &keys = QByteArray())
{
    return "<< /Length " + QByteArray::number(data.size()) + (keys.isEmpty() ? QByteArray() : ' ' + keys)
        + " >>\nstream\n" + data + "\nendstream";
}

// A document written byte by byte whose page tree 2 0 R lists kids (the
// references, as written) of the pages objects 3 on give, each an A4 page
// that draws a grey square; extra keys of a page go in its dictionary.
inline QByteArray RawPages(const QByteArray &kids, const QList<QByteArray> &pageKeys)
{
    QList<QByteArray> objects{"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count "
                                  + QByteArray::number(kids.count(" R")) + " /Kids [" + kids + "] >>"};
    const int content = int(pageKeys.size()) + 3;
    for (const QByteArray &keys : pageKeys)
        objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents " + QByteArray::number(content)
                + " 0 R" + (keys.isEmpty() ? QByteArray() : ' ' + keys) + " >>";
    objects << RawStream("0.5 g 300 100 200 200 re f");
    return RawPdf(objects);
}

// One A4 page whose page tree is a chain of depth nodes.
inline QByteArray DeepPageTree(int depth)
{
    QList<QByteArray> objects{"<< /Type /Catalog /Pages 2 0 R >>"};
    for (int level = 0; level < depth; ++level) {
        const int self = level + 2;
        objects << "<< /Type /Pages /Count 1 /Kids [" + QByteArray::number(self + 1) + " 0 R]"
                + (level > 0 ? " /Parent " + QByteArray::number(self - 1) + " 0 R" : QByteArray()) + " >>";
    }
    objects << "<< /Type /Page /Parent " + QByteArray::number(depth + 1) + " 0 R /MediaBox [0 0 595 842] >>";
    return RawPdf(objects);
}

// One page kept in an object stream that inflates to about inflated bytes:
// the page, then spaces.
inline QByteArray ObjectStreamBomb(qint64 inflated)
{
    const QByteArray index = "3 0 ";
    const std::string stream = QByteArray(index + "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >> ").toStdString();
    Pl_Buffer buffer("objstm");
    Pl_Flate deflate("deflate", &buffer, Pl_Flate::a_deflate);
    deflate.write(reinterpret_cast<const unsigned char *>(stream.data()), stream.size());
    const std::string chunk(1 << 16, ' ');
    for (qint64 left = inflated; left > 0; left -= qint64(chunk.size()))
        deflate.write(reinterpret_cast<const unsigned char *>(chunk.data()), size_t(std::min<qint64>(left, qint64(chunk.size()))));
    deflate.finish();
    std::unique_ptr<Buffer> packed(buffer.getBuffer());

    QByteArray out("%PDF-1.7\n");
    const qsizetype catalog = out.size();
    out += "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
    const qsizetype pages = out.size();
    out += "2 0 obj\n<< /Type /Pages /Count 1 /Kids [3 0 R] >>\nendobj\n";
    const qsizetype objects = out.size();
    out += "4 0 obj\n<< /Type /ObjStm /N 1 /First " + QByteArray::number(index.size()) + " /Filter /FlateDecode /Length "
        + QByteArray::number(qsizetype(packed->getSize())) + " >>\nstream\n"
        + QByteArray(reinterpret_cast<const char *>(packed->getBuffer()), qsizetype(packed->getSize()))
        + "\nendstream\nendobj\n";
    const qsizetype xref = out.size();
    // Objects 0 to 5: free; 1 and 2 in the file; 3 as the first of stream 4;
    // 4 and this cross-reference stream, 5, in the file.
    QByteArray entries;
    const auto entry = [&](int type, qsizetype field2) {
        entries += char(type);
        for (int shift = 24; shift >= 0; shift -= 8)
            entries += char((field2 >> shift) & 0xff);
        entries += char(0);
    };
    entry(0, 0);
    entry(1, catalog);
    entry(1, pages);
    entry(2, 4);
    entry(1, objects);
    entry(1, xref);
    out += "5 0 obj\n<< /Type /XRef /Size 6 /W [1 4 1] /Root 1 0 R /Length " + QByteArray::number(entries.size())
        + " >>\nstream\n" + entries + "\nendstream\nendobj\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

// One A4 page whose cross-reference stream lists `listed` objects: the
// five the file has, then free ones, as deflated zeros. With behindTable,
// an update with a table of its own follows, whose /Prev leads to it.
inline QByteArray LongXrefStream(qint64 listed, bool behindTable = false)
{
    QByteArray out("%PDF-1.7\n");
    QList<qsizetype> offsets;
    for (const char *object : {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
                               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>"}) {
        offsets << out.size();
        out += QByteArray::number(offsets.size()) + " 0 obj\n" + object + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    offsets << xref;
    // Entries of three bytes: the type and a two-byte offset.
    Pl_Buffer buffer("xref");
    Pl_Flate deflate("deflate", &buffer, Pl_Flate::a_deflate);
    std::string entries(3, '\0');
    for (qsizetype offset : offsets)
        entries += {char(1), char(offset >> 8), char(offset & 0xff)};
    deflate.write(reinterpret_cast<const unsigned char *>(entries.data()), entries.size());
    const std::string zeros(3 << 16, '\0');
    for (qint64 left = 3 * (listed - 5); left > 0; left -= qint64(zeros.size())) {
        const size_t count = size_t(std::min<qint64>(left, qint64(zeros.size())));
        deflate.write(reinterpret_cast<const unsigned char *>(zeros.data()), count);
    }
    deflate.finish();
    std::unique_ptr<Buffer> packed(buffer.getBuffer());
    out += "4 0 obj\n<< /Type /XRef /Size " + QByteArray::number(listed)
        + " /W [1 2 0] /Root 1 0 R /Filter /FlateDecode /Length " + QByteArray::number(qsizetype(packed->getSize()))
        + " >>\nstream\n"
        + QByteArray(reinterpret_cast<const char *>(packed->getBuffer()), qsizetype(packed->getSize()))
        + "\nendstream\nendobj\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    if (behindTable) {
        const qsizetype table = out.size();
        out += "xref\n0 1\n0000000000 65535 f\r\ntrailer\n<< /Size " + QByteArray::number(listed)
            + " /Root 1 0 R /Prev " + QByteArray::number(xref) + " >>\nstartxref\n" + QByteArray::number(table)
            + "\n%%EOF\n";
    }
    return out;
}

// The same as a table of 20 bytes an entry, free ones after the file's.
inline QByteArray LongXrefTable(qint64 listed)
{
    QByteArray out = RawPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
                             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>"});
    const qsizetype xref = out.lastIndexOf("xref\n");
    const qsizetype entries = out.indexOf('\n', xref + 5) + 1;
    const qsizetype trailer = out.indexOf("trailer", entries);
    QByteArray free;
    free.reserve(20 * (listed - 4));
    for (qint64 i = 4; i < listed; ++i)
        free += "0000000000 00000 f\r\n";
    return out.left(xref) + "xref\n0 " + QByteArray::number(listed) + '\n' + out.mid(entries, trailer - entries) + free
        + "trailer\n<< /Size " + QByteArray::number(listed) + " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref)
        + "\n%%EOF\n";
}

// The offset the file's last "startxref" names.
inline qint64 LastStartXref(const QByteArray &bytes)
{
    const qsizetype at = bytes.lastIndexOf("startxref");
    return bytes.mid(at + 9).trimmed().split('\n').value(0).trimmed().toLongLong();
}

// Where the file's last section begins: where its last "startxref" points,
// past any white space there.
inline qint64 LastSectionStart(const QByteArray &bytes)
{
    qint64 at = LastStartXref(bytes);
    while (at < bytes.size() && QByteArrayView(" \t\r\n\f").contains(bytes[at]))
        ++at;
    return at;
}

// Faults qpdf reads past with a warning. The last trailer's /Size raised to
// size:
inline QByteArray WithSizeTooLarge(const QByteArray &bytes, int size)
{
    const qsizetype at = bytes.lastIndexOf("/Size ");
    qsizetype end = at + 6;
    while (end < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[end])))
        ++end;
    return bytes.left(at) + "/Size " + QByteArray::number(size) + bytes.mid(end);
}

// A blank line before the last section, where "startxref" then points.
inline QByteArray WithStartxrefOnBlankLine(const QByteArray &bytes)
{
    const qint64 at = LastStartXref(bytes);
    return bytes.left(at) + '\n' + bytes.mid(at);
}

// The entry of object number in the file's last cross-reference table
// moved on by one byte, so that the object is not where the table says.
inline QByteArray WithObjectMisplaced(const QByteArray &bytes, int number)
{
    const qint64 table = LastStartXref(bytes);
    const qsizetype header = bytes.indexOf('\n', bytes.indexOf('\n', table) + 1); // "xref", "0 n"
    const qsizetype entry = header + 1 + 20 * number;
    const qint64 offset = bytes.mid(entry, 10).toLongLong();
    return bytes.left(entry) + QByteArray::number(offset + 1).rightJustified(10, '0') + bytes.mid(entry + 10);
}

// What "qpdf --check" says of the file, and whether it passed; nullopt
// when the command is not installed.
inline std::optional<std::pair<bool, QString>> QpdfCheck(const QString &path)
{
    const QString qpdf = QStandardPaths::findExecutable(QStringLiteral("qpdf"));
    if (qpdf.isEmpty())
        return std::nullopt;
    QProcess process;
    process.start(qpdf, {QStringLiteral("--check"), path});
    process.waitForFinished(-1);
    const QString said = QString::fromLocal8Bit(process.readAllStandardOutput() + process.readAllStandardError());
    // Exit 3 is "warnings": a check that warns has not passed either.
    return std::pair(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0, said);
}

// Signs PDFs for real with poppler's pdfsig and a throw-away NSS database
// holding a self-signed certificate, and checks signatures the same way.
class TSigner final
{
public:
    // Empty when the tools are missing or cannot sign here.
    QString Unavailable;

    TSigner()
    {
        m_pdfsig = QStandardPaths::findExecutable(QStringLiteral("pdfsig"));
        const QString certutil = QStandardPaths::findExecutable(QStringLiteral("certutil"));
        if (m_pdfsig.isEmpty() || certutil.isEmpty()) {
            Unavailable = QStringLiteral("pdfsig or certutil is not installed");
            return;
        }
        if (!run(m_pdfsig, {QStringLiteral("-h")}).contains(QStringLiteral("-add-signature"))) {
            Unavailable = QStringLiteral("this pdfsig cannot sign");
            return;
        }
        m_db = QStringLiteral("sql:") + m_dir.path();
        const QString noise = m_dir.filePath(QStringLiteral("noise"));
        QFile file(noise);
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray(64, 'n') + QByteArray::number(QDateTime::currentMSecsSinceEpoch()));
        file.close();
        run(certutil, {QStringLiteral("-N"), QStringLiteral("-d"), m_db, QStringLiteral("--empty-password")});
        run(certutil, {QStringLiteral("-S"), QStringLiteral("-s"), QStringLiteral("CN=Soramine Test"), QStringLiteral("-n"),
                       QStringLiteral("test"), QStringLiteral("-x"), QStringLiteral("-t"), QStringLiteral("CT,C,C"),
                       QStringLiteral("-d"), m_db, QStringLiteral("-z"), noise, QStringLiteral("-k"), QStringLiteral("rsa"),
                       QStringLiteral("-g"), QStringLiteral("2048"), QStringLiteral("-v"), QStringLiteral("12"),
                       QStringLiteral("--keyUsage"), QStringLiteral("digitalSignature")});
    }

    bool Sign(const QString &in, const QString &out)
    {
        run(m_pdfsig, {QStringLiteral("-add-signature"), QStringLiteral("-nssdir"), m_db, QStringLiteral("-nick"),
                       QStringLiteral("test"), in, out});
        return QFile::exists(out);
    }

    // pdfsig's report on the file's signatures.
    QString Verify(const QString &path)
    {
        return run(m_pdfsig, {QStringLiteral("-nssdir"), m_db, QStringLiteral("-nocert"), path});
    }

private:
    static QString run(const QString &program, const QStringList &arguments)
    {
        QProcess process;
        process.start(program, arguments);
        process.waitForFinished(-1);
        return QString::fromLocal8Bit(process.readAllStandardOutput() + process.readAllStandardError());
    }

    QTemporaryDir m_dir;
    QString m_pdfsig;
    QString m_db;
};

} // namespace PdfTestUtil
