// The signatures of a file for their check: each signed field's dictionary
// read through qpdf, its byte range held against the file's bytes.

#include "pdfverify.h"

#include "stamppdf_p.h"

#include <qpdf/QPDFFormFieldObjectHelper.hh>
#include <qpdf/QUtil.hh>

#include <algorithm>

namespace {

// The CMS without the zeros after it: a signer reserves /Contents before
// it knows the signature's size. Its length is the outer DER header's; the
// header is read here because no library hands out the length of DER that
// is followed by padding, and NSS refuses DER with bytes after it.
QByteArray withoutPadding(const QByteArray &contents)
{
    if (contents.size() < 2 || quint8(contents[0]) != 0x30)
        return contents;
    const quint8 first = quint8(contents[1]);
    qint64 length = first;
    qsizetype header = 2;
    if (first & 0x80) {
        const int count = first & 0x7f;
        if (count < 1 || count > 4 || contents.size() < 2 + count)
            return contents;
        length = 0;
        for (int i = 0; i < count; ++i)
            length = (length << 8) | quint8(contents[2 + i]);
        header += count;
    }
    return header + length <= contents.size() ? contents.left(header + length) : contents;
}

QDateTime timeOf(QPDFObjectHandle value)
{
    // This qpdf exports the date's reading into its parts, and their
    // writing as ISO 8601, which Qt reads.
    QUtil::QPDFTime time;
    if (!value.isString() || !QUtil::pdf_time_to_qpdf_time(value.getStringValue(), &time))
        return QDateTime();
    return QDateTime::fromString(QString::fromStdString(QUtil::qpdf_time_to_iso8601(time)), Qt::ISODate);
}

bool isHexGap(const QByteArray &gap)
{
    if (gap.size() < 2 || !gap.startsWith('<') || !gap.endsWith('>'))
        return false;
    return std::all_of(gap.begin() + 1, gap.end() - 1,
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) || IsPdfSpace(c); });
}

QByteArray readRange(const TInputFile &file, qint64 offset, qint64 length, const QString &path)
{
    QByteArray bytes(length, Qt::Uninitialized);
    QString errorText;
    if (file.readAt(offset, bytes.data(), length, errorText) != length)
        throw TAppError(CannotOpenText(path, errorText));
    return bytes;
}

// Why the range cannot be what the signature covers; empty when it can.
QString rangeProblem(const TPdfSignatureEntry &entry, const TInputFile &file, const QString &path)
{
    const QList<qint64> &r = entry.ByteRange;
    if (r.size() != 4 || std::any_of(r.begin(), r.end(), [](qint64 v) { return v < 0; }))
        return SignatureRangeText(TRangeFault::Malformed);
    if (r[0] != 0)
        return SignatureRangeText(TRangeFault::NotFromStart);
    if (r[1] > r[2] || r[2] + r[3] > file.size())
        return SignatureRangeText(TRangeFault::PastEnd);
    if (!isHexGap(readRange(file, r[1], r[2] - r[1], path)))
        return SignatureRangeText(TRangeFault::GapNotContents);
    return QString();
}

} // namespace

std::vector<TPdfSignatureEntry> ReadPdfSignatures(const QString &path, const QByteArray &password)
{
    std::unique_ptr<TOpenPdf> open = OpenPdf(path, password.toStdString());
    std::vector<TPdfSignatureEntry> entries;
    QpdfGuarded(path, [&] {
        for (QPDFObjectHandle field : SignedFields(open->Pdf)) {
            QPDFObjectHandle signature = field.getKey("/V");
            TPdfSignatureEntry entry;
            entry.Field = QString::fromStdString(QPDFFormFieldObjectHelper(field).getFullyQualifiedName());
            QPDFObjectHandle range = signature.getKey("/ByteRange");
            if (range.isArray()) {
                for (QPDFObjectHandle item : range.getArrayAsVector())
                    entry.ByteRange << (item.isInteger() ? item.getIntValue() : -1);
            }
            QPDFObjectHandle contents = signature.getKey("/Contents");
            if (contents.isString())
                entry.Cms = withoutPadding(QByteArray::fromStdString(contents.getStringValue()));
            entry.Time = timeOf(signature.getKey("/M"));
            if (signature.getKey("/Reason").isString())
                entry.Reason = QString::fromStdString(signature.getKey("/Reason").getUTF8Value());
            entry.Problem = rangeProblem(entry, open->File, path);
            entry.LaterUpdates = entry.Problem.isEmpty() && entry.ByteRange[2] + entry.ByteRange[3] < open->File.size();
            entries.push_back(std::move(entry));
        }
    });
    const auto end = [](const TPdfSignatureEntry &entry) {
        return entry.ByteRange.size() == 4 ? entry.ByteRange[2] + entry.ByteRange[3] : -1;
    };
    std::stable_sort(entries.begin(), entries.end(), [&end](const auto &a, const auto &b) { return end(a) < end(b); });
    return entries;
}

QList<QByteArray> CoveredBytes(const QString &path, const TPdfSignatureEntry &signature)
{
    TInputFile file;
    QString errorText;
    if (!file.open(path, errorText))
        throw TAppError(CannotOpenText(path, errorText));
    const QList<qint64> &r = signature.ByteRange;
    if (r.size() != 4 || r[0] < 0 || r[1] < 0 || r[2] < 0 || r[3] < 0 || r[0] + r[1] > file.size()
        || r[2] + r[3] > file.size())
        throw TAppError(CannotOpenText(path, SignatureRangeText(TRangeFault::PastEnd)));
    return {readRange(file, r[0], r[1], path), readRange(file, r[2], r[3], path)};
}
