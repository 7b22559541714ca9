#include "pdf/incrementalupdate.h"
#include "pdf/stamppdf.h"
#include "pdftestutil.h"
#include "system/fileio.h"
#include "testutil.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <qpdf/Buffer.hh>
#include <qpdf/InputSource.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

using namespace PdfTestUtil;
using namespace TestUtil;

namespace {

// A PDF written byte by byte under the numbers given, for numberings no
// writer makes: gaps, numbers near the readers' limit, references to
// numbers nothing has. Object 1 is the catalog.
struct TFixture
{
    std::map<int, QByteArray> Objects; // number -> body, without "n 0 obj"
    std::set<int> Packed;              // of those, the ones kept in an object stream (a stream section)
    bool XRefStream = false;           // the section is a stream, not a table
    QByteArray Trailer = "/Root 1 0 R"; // the trailer's keys besides the section's own
    qint64 Size = 0;                   // the trailer's /Size; 0: one past the highest object
};

QByteArray build(const TFixture &fixture)
{
    struct Entry
    {
        int Type = 1;
        qint64 Field2 = 0; // the offset, or the object stream's number
        int Field3 = 0;    // the generation, or the index in the object stream
    };
    std::map<int, Entry> entries{{0, {0, 0, 65535}}};
    QByteArray out("%PDF-1.7\n");
    int next = fixture.Objects.rbegin()->first + 1;
    for (const auto &[number, body] : fixture.Objects) {
        if (fixture.Packed.contains(number))
            continue;
        entries[number] = {1, out.size(), 0};
        out += QByteArray::number(number) + " 0 obj\n" + body + "\nendobj\n";
    }
    if (!fixture.Packed.empty()) {
        const int stream = next++;
        QByteArray index, bodies;
        int i = 0;
        for (int number : fixture.Packed) {
            index += QByteArray::number(number) + ' ' + QByteArray::number(bodies.size()) + ' ';
            bodies += fixture.Objects.at(number) + '\n';
            entries[number] = {2, stream, i++};
        }
        entries[stream] = {1, out.size(), 0};
        out += QByteArray::number(stream) + " 0 obj\n<< /Type /ObjStm /N " + QByteArray::number(i) + " /First "
            + QByteArray::number(index.size()) + " /Length " + QByteArray::number(index.size() + bodies.size())
            + " >>\nstream\n" + index + bodies + "\nendstream\nendobj\n";
    }
    const int self = next; // the cross-reference stream's own number
    if (fixture.XRefStream || !fixture.Packed.empty())
        entries[self] = {1, out.size(), 0};
    const qint64 size = fixture.Size > 0 ? fixture.Size : entries.rbegin()->first + 1;
    const qsizetype section = out.size();
    // Runs of consecutive numbers, as a table's subsections or a stream's /Index.
    std::vector<std::pair<int, int>> runs;
    for (const auto &[number, entry] : entries) {
        if (!runs.empty() && runs.back().first + runs.back().second == number)
            ++runs.back().second;
        else
            runs.emplace_back(number, 1);
    }
    if (!fixture.XRefStream && fixture.Packed.empty()) {
        out += "xref\n";
        for (const auto &[first, count] : runs) {
            out += QByteArray::number(first) + ' ' + QByteArray::number(count) + '\n';
            for (int number = first; number < first + count; ++number) {
                const Entry &entry = entries.at(number);
                out += QByteArray::number(entry.Field2).rightJustified(10, '0') + ' '
                    + QByteArray::number(entry.Field3).rightJustified(5, '0') + (entry.Type == 0 ? " f\r\n" : " n\r\n");
            }
        }
        out += "trailer\n<< /Size " + QByteArray::number(size) + ' ' + fixture.Trailer + " >>\n";
    } else {
        QByteArray data, index;
        for (const auto &[number, entry] : entries) {
            data += char(entry.Type);
            for (int shift = 32; shift >= 0; shift -= 8)
                data += char((entry.Field2 >> shift) & 0xff);
            data += char((entry.Field3 >> 8) & 0xff);
            data += char(entry.Field3 & 0xff);
        }
        for (const auto &[first, count] : runs)
            index += QByteArray::number(first) + ' ' + QByteArray::number(count) + ' ';
        out += QByteArray::number(self) + " 0 obj\n<< /Type /XRef /Size " + QByteArray::number(size) + " /Index ["
            + index.trimmed() + "] /W [1 5 2] " + fixture.Trailer + " /Length " + QByteArray::number(data.size())
            + " >>\nstream\n" + data + "\nendstream\nendobj\n";
    }
    out += "startxref\n" + QByteArray::number(section) + "\n%%EOF\n";
    return out;
}

QByteArray bytesOf(const std::string &text)
{
    return QByteArray::fromStdString(text);
}

// A stream object's body with these data.
QByteArray streamBody(const QByteArray &data)
{
    return "<< /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// One A4 page, object 3, whose resources name the XObjects given; objects
// 1 to 4, /Size 5.
TFixture onePage(const QByteArray &xobjects = {})
{
    TFixture fixture;
    fixture.Objects = {
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Count 1 /Kids [3 0 R] >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Resources << /XObject << " + xobjects
                + " >> >> >>"},
        {4, streamBody("0 0 1 rg 20 20 40 40 re f")},
    };
    return fixture;
}

// A file of `size` bytes that is head, then NULs (white space to a reader),
// then tail at its end, the gap never held: a reader meets the update at
// the offsets a file of gigabytes gives it.
class TGappedInputSource final : public InputSource
{
public:
    TGappedInputSource(QByteArray head, qint64 tailAt, std::string tail)
        : m_head(std::move(head)), m_tailAt(tailAt), m_tail(std::move(tail))
    {
    }

    qpdf_offset_t findAndSkipNextEOL() override
    {
        char c = 0;
        while (read(&c, 1) == 1) {
            if (c == '\r' || c == '\n') {
                const qpdf_offset_t result = m_position - 1;
                while (read(&c, 1) == 1) {
                    if (c != '\r' && c != '\n') {
                        unreadCh(c);
                        break;
                    }
                }
                return result;
            }
        }
        return m_position;
    }
    std::string const &getName() const override { return m_name; }
    qpdf_offset_t tell() override { return m_position; }
    void seek(qpdf_offset_t offset, int whence) override
    {
        m_position = offset + (whence == SEEK_CUR ? m_position : whence == SEEK_END ? size() : 0);
        if (m_position < 0)
            throw std::runtime_error("seek before the start");
    }
    void rewind() override { m_position = 0; }
    size_t read(char *buffer, size_t length) override
    {
        last_offset = m_position;
        size_t done = 0;
        while (done < length && m_position < size()) {
            const qint64 at = m_position;
            const qint64 left = qint64(length - done);
            qint64 count = 0;
            if (at < m_head.size()) {
                count = std::min(left, m_head.size() - at);
                std::memcpy(buffer + done, m_head.constData() + at, size_t(count));
            } else if (at < m_tailAt) {
                count = std::min(left, m_tailAt - at);
                std::memset(buffer + done, 0, size_t(count));
            } else {
                count = std::min(left, size() - at);
                std::memcpy(buffer + done, m_tail.data() + (at - m_tailAt), size_t(count));
            }
            done += size_t(count);
            m_position += count;
        }
        return done;
    }
    void unreadCh(char) override
    {
        if (m_position > 0)
            --m_position;
    }

private:
    qint64 size() const { return m_tailAt + qint64(m_tail.size()); }

    QByteArray m_head;
    qint64 m_tailAt;
    std::string m_tail;
    std::string m_name = "gapped";
    qpdf_offset_t m_position = 0;
};

// The document as the stamping reads it: qpdf over the file, and the
// file's last section.
struct TOpened
{
    TInputFile File;
    QPDF Pdf;
    TLastSection Last;
};

std::unique_ptr<TOpened> openPdf(const QString &path)
{
    auto opened = std::make_unique<TOpened>();
    QString why;
    if (!opened->File.open(path, why))
        qFatal("cannot open %s: %s", qPrintable(path), qPrintable(why));
    opened->Pdf.setSuppressWarnings(true);
    opened->Pdf.processFile(QFile::encodeName(path).constData());
    const std::optional<TLastSection> last = FindLastSection(opened->File, why);
    if (!last)
        qFatal("no last section in %s: %s", qPrintable(path), qPrintable(why));
    opened->Last = *last;
    return opened;
}

// qpdf's words on what it had to repair in the whole document, every object
// read; empty when nothing.
QString warningsOf(QPDF &pdf)
{
    pdf.getAllObjects();
    QString said;
    for (const QPDFExc &warning : pdf.getWarnings())
        said += QString::fromStdString(warning.what()) + u'\n';
    return said;
}

// The highest number the file's sections give an object.
int highestNumber(QPDF &pdf)
{
    int highest = 0;
    for (const auto &[id, entry] : pdf.getXRefTable())
        highest = std::max(highest, id.getObj());
    return highest;
}

} // namespace

class TestIncrementalUpdate final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void referencesFound_data();
    void referencesFound();
    void numbersPastEveryReference_data();
    void numbersPastEveryReference();
    void stampedPastEveryReference_data() { numbersPastEveryReference_data(); }
    void stampedPastEveryReference();
    void numbersWithinTheLimit_data();
    void numbersWithinTheLimit();
    void rewrittenAtTheLimit_data();
    void rewrittenAtTheLimit();
    void namesWrittenExactly_data();
    void namesWrittenExactly();
    void namesKeptInARewrite_data() { namesWrittenExactly_data(); }
    void namesKeptInARewrite();
    void offsetsPastTenDigits_data();
    void offsetsPastTenDigits();
    void newStreamsDeflated_data();
    void newStreamsDeflated();
    void trailerReachesNewObjects();
    void streamSectionDeflated_data();
    void streamSectionDeflated();

private:
    QString write(const QString &name, const QByteArray &bytes);

    std::optional<QTemporaryDir> m_dir;
};

void TestIncrementalUpdate::init()
{
    m_dir.emplace();
    QVERIFY(m_dir->isValid());
}

QString TestIncrementalUpdate::write(const QString &name, const QByteArray &bytes)
{
    const QString path = m_dir->filePath(name);
    if (!WriteFileBytes(path, bytes))
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

Q_DECLARE_METATYPE(TFixture)

// A number at or past /Size that no object has reads as null wherever it is
// referred to; the update's new objects must not take it, or they show up
// there (a page's XObject drawn over the page).
void TestIncrementalUpdate::numbersPastEveryReference_data()
{
    QTest::addColumn<TFixture>("fixture");
    QTest::addColumn<QList<int>>("dangling");

    QTest::newRow("the changed page's own XObjects") << onePage("/X1 5 0 R /X2 7 0 R") << QList<int>{5, 7};

    TFixture otherPage = onePage();
    otherPage.Objects[2] = "<< /Type /Pages /Count 2 /Kids [3 0 R 5 0 R] >>";
    otherPage.Objects[5] =
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /XObject << /X 8 0 R >> >> >>";
    QTest::newRow("a page left as it is") << otherPage << QList<int>{8};

    TFixture trailer = onePage();
    trailer.Trailer += " /Info 6 0 R";
    QTest::newRow("the trailer") << trailer << QList<int>{6};

    // Read only once its object stream is: no walk from the changed page reaches it.
    TFixture packed = otherPage;
    packed.Packed = {5};
    packed.Objects[5] =
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /XObject << /X 9 0 R >> >> >>";
    QTest::newRow("an object stream") << packed << QList<int>{9};

    TFixture stream = onePage("/X1 6 0 R");
    stream.XRefStream = true; // the section itself is 5
    QTest::newRow("past a stream section") << stream << QList<int>{6};

    // Few objects in many bytes, as pages of big scanned images are.
    TFixture big = onePage("/X1 5 0 R /X2 7 0 R");
    big.Objects[4] = streamBody("0 0 1 rg 20 20 40 40 re f" + QByteArray(256 * 1024, ' '));
    QTest::newRow("few objects in many bytes") << big << QList<int>{5, 7};

    // Comments are white space between the parts of a reference too.
    QTest::newRow("comments within references")
        << onePage("/X1 5 % the first\n0 R /X2 7\n%\n0 %\nR") << QList<int>{5, 7};
    // A '%' in a string starts no comment: what follows it is read.
    TFixture percent = onePage("/X1 6 0 R");
    percent.Objects[3].replace("/MediaBox", "/PZ (page 5 %) /MediaBox");
    QTest::newRow("a per cent sign in a string") << percent << QList<int>{6};
}

// The highest number referred to, however the bytes come in pieces: a
// reference is the two numbers and R, parted by white space or comments.
void TestIncrementalUpdate::referencesFound_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("highest");
    QTest::newRow("none") << QByteArray("<< /A 5 0 obj 1 0 0 1 20 30 cm >>") << qint64(0);
    QTest::newRow("the highest of several") << QByteArray("[3 0 R 12 0 R 7 1 R]") << qint64(12);
    QTest::newRow("parted by line ends") << QByteArray("<</A 12\r\n0\nR>>") << qint64(12);
    QTest::newRow("parted by comments") << QByteArray("/A 12 % the font\n0 %\rR") << qint64(12);
    QTest::newRow("a per cent sign in a string first") << QByteArray("(page 5 %) /X 9 0 R\n") << qint64(9);
    QTest::newRow("at the readers' limit") << QByteArray("8388607 0 R") << qint64(8388607);
    QTest::newRow("past the limit, not counted") << QByteArray("8388608 0 R 4 0 R") << qint64(4);
    QTest::newRow("more digits than any integer") << QByteArray("99999999999999999999999 0 R 4 0 R") << qint64(4);
    // Said more than a parse would find, which costs nothing.
    QTest::newRow("in a string") << QByteArray("(see 40 0 R)") << qint64(40);
    QTest::newRow("digits of a word are no number") << QByteArray("/F3 0 obj x4 0Rx") << qint64(0);
}

void TestIncrementalUpdate::referencesFound()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, highest);
    TReferenceScan whole;
    whole.Add(bytes.constData(), size_t(bytes.size()));
    QCOMPARE(whole.Highest(), highest);
    for (qsizetype cut = 0; cut <= bytes.size(); ++cut) {
        TReferenceScan halves;
        halves.Add(bytes.constData(), size_t(cut));
        halves.Add(bytes.constData() + cut, size_t(bytes.size() - cut));
        QVERIFY2(halves.Highest() == highest, qPrintable(QStringLiteral("cut at %1").arg(cut)));
    }
    TReferenceScan bytewise;
    for (const char c : bytes)
        bytewise.Add(&c, 1);
    QCOMPARE(bytewise.Highest(), highest);
}

void TestIncrementalUpdate::numbersPastEveryReference()
{
    QFETCH(TFixture, fixture);
    QFETCH(QList<int>, dangling);
    const QByteArray input = build(fixture);
    std::unique_ptr<TOpened> opened = openPdf(write(QStringLiteral("in.pdf"), input));
    QCOMPARE(warningsOf(opened->Pdf), QString());
    // Enough new objects that, numbered from /Size on, one would take each
    // number referred to.
    QPDFObjectHandle page = opened->Pdf.getObjectByID(3, 0);
    QPDFObjectHandle marks = QPDFObjectHandle::newArray();
    for (int i = 0; i <= *std::max_element(dangling.begin(), dangling.end()); ++i)
        marks.appendItem(opened->Pdf.makeIndirectObject(QPDFObjectHandle::newString("new " + std::to_string(i))));
    page.replaceKey("/Marks", marks);
    TIncrementalUpdate update(opened->Pdf, opened->Last);
    update.Changed(page);
    const std::optional<std::string> bytes = update.Bytes(input.size());
    QVERIFY(bytes);

    QPDF stamped;
    stamped.setSuppressWarnings(true);
    const QByteArray output = input + QByteArray::fromStdString(*bytes);
    stamped.processMemoryFile("stamped", output.constData(), size_t(output.size()));
    QCOMPARE(warningsOf(stamped), QString());
    for (int number : dangling)
        QVERIFY2(stamped.getObjectByID(number, 0).isNull(), qPrintable(QStringLiteral("object %1").arg(number)));
    QPDFObjectHandle written = stamped.getObjectByID(3, 0).getKey("/Marks");
    QCOMPARE(written.getArrayNItems(), marks.getArrayNItems());
    for (int i = 0; i < written.getArrayNItems(); ++i)
        QCOMPARE(bytesOf(written.getArrayItem(i).getStringValue()), "new " + QByteArray::number(i));
}

// The same through a stamping, which learns the numbers from the file's
// bytes rather than from qpdf reading every object: the stamp's objects
// (its form, the page's new content) take none of the numbers referred to.
void TestIncrementalUpdate::stampedPastEveryReference()
{
    QFETCH(TFixture, fixture);
    QFETCH(QList<int>, dangling);
    const QString in = write(QStringLiteral("in.pdf"), build(fixture));
    TStampPdfJob job;
    job.InPath = in;
    job.OutPath = m_dir->filePath(QStringLiteral("out.pdf"));
    job.StampPdf = MakeStampPdf();
    job.Placements = {{1, 20, 30}};
    QVERIFY(StampPdfDocument(job).Appended());

    QPDF stamped;
    stamped.setSuppressWarnings(true);
    stamped.processFile(QFile::encodeName(job.OutPath).constData());
    QCOMPARE(warningsOf(stamped), QString());
    for (int number : dangling)
        QVERIFY2(stamped.getObjectByID(number, 0).isNull(), qPrintable(QStringLiteral("object %1").arg(number)));
    // The stamp is there, as a form of its own on the page.
    int forms = 0;
    for (auto [name, object] : stamped.getObjectByID(3, 0).getKey("/Resources").getKey("/XObject").getDictAsMap())
        forms += object.isStream() && object.getDict().getKey("/Subtype").isNameAndEquals("/Form");
    QCOMPARE(forms, 1);
}

// Readers refuse object numbers past 8,388,607 (and a /Size past one more):
// an update that needs them is not made.
void TestIncrementalUpdate::numbersWithinTheLimit_data()
{
    QTest::addColumn<bool>("xrefStream");
    QTest::addColumn<int>("high");      // the highest object besides a section stream
    QTest::addColumn<QByteArray>("body"); // its body
    QTest::addColumn<qint64>("size");   // the trailer's /Size; 0: one past the highest
    QTest::addColumn<int>("added");     // new objects the update writes
    QTest::addColumn<bool>("fits");

    const QByteArray plain = "<< /Note (far) >>";
    QTest::newRow("table, the last new object 8388607") << false << 8388605 << plain << qint64(0) << 2 << true;
    QTest::newRow("table, the last new object 8388608") << false << 8388606 << plain << qint64(0) << 2 << false;
    // The stream section lists itself: it takes a number after the new objects.
    QTest::newRow("stream, the section 8388607") << true << 8388604 << plain << qint64(0) << 1 << true;
    QTest::newRow("stream, the section 8388608") << true << 8388605 << plain << qint64(0) << 1 << false;
    QTest::newRow("a reference to 8388607") << false << 10 << QByteArray("<< /Next 8388607 0 R >>") << qint64(0) << 1
                                            << false;
    QTest::newRow("a /Size past the limit") << false << 10 << plain << qint64(8388609) << 1 << false;
}

void TestIncrementalUpdate::numbersWithinTheLimit()
{
    QFETCH(bool, xrefStream);
    QFETCH(int, high);
    QFETCH(QByteArray, body);
    QFETCH(qint64, size);
    QFETCH(int, added);
    QFETCH(bool, fits);
    TFixture fixture = onePage();
    fixture.XRefStream = xrefStream;
    fixture.Size = size;
    fixture.Objects[1] = "<< /Type /Catalog /Pages 2 0 R /Far " + QByteArray::number(high) + " 0 R >>";
    fixture.Objects[high] = body;
    const QByteArray input = build(fixture);
    std::unique_ptr<TOpened> opened = openPdf(write(QStringLiteral("in.pdf"), input));
    QPDFObjectHandle page = opened->Pdf.getObjectByID(3, 0);
    QPDFObjectHandle marks = QPDFObjectHandle::newArray();
    for (int i = 0; i < added; ++i)
        marks.appendItem(opened->Pdf.makeIndirectObject(QPDFObjectHandle::newInteger(i)));
    page.replaceKey("/Marks", marks);
    TIncrementalUpdate update(opened->Pdf, opened->Last);
    update.Changed(page);
    const std::optional<std::string> bytes = update.Bytes(input.size());
    QCOMPARE(bool(bytes), fits);
    if (!fits)
        return;

    QPDF stamped;
    stamped.setSuppressWarnings(true);
    const QByteArray output = input + QByteArray::fromStdString(*bytes);
    stamped.processMemoryFile("stamped", output.constData(), size_t(output.size()));
    QCOMPARE(warningsOf(stamped), QString());
    QCOMPARE(highestNumber(stamped), kMaxPdfObjectNumber);
    QCOMPARE(stamped.getTrailer().getKey("/Size").getIntValue(), qint64(kMaxPdfObjectNumber) + 1);
    QCOMPARE(stamped.getObjectByID(3, 0).getKey("/Marks").getArrayNItems(), added);
}

// Stamped as a whole when an update's numbers would pass the limit: the
// rewrite numbers objects densely. A signature that the rewrite leaves
// invalid is asked about first, as for every rewrite.
void TestIncrementalUpdate::rewrittenAtTheLimit_data()
{
    QTest::addColumn<bool>("signed_");
    QTest::addColumn<bool>("allow");
    QTest::newRow("unsigned") << false << false;
    QTest::newRow("signed, not allowed") << true << false;
    QTest::newRow("signed, allowed") << true << true;
}

void TestIncrementalUpdate::rewrittenAtTheLimit()
{
    QFETCH(bool, signed_);
    QFETCH(bool, allow);
    TFixture fixture = onePage();
    const QByteArray far = QByteArray::number(kMaxPdfObjectNumber - 1);
    fixture.Objects[1] = "<< /Type /Catalog /Pages 2 0 R /Far " + far + " 0 R"
        + (signed_ ? " /AcroForm << /SigFlags 3 /Fields [5 0 R] >>" : "") + " >>";
    if (signed_) {
        fixture.Objects[5] = "<< /Type /Annot /Subtype /Widget /FT /Sig /T (S) /Rect [0 0 0 0] /P 3 0 R /V 6 0 R >>";
        fixture.Objects[6] = "<< /Type /Sig /Filter /Adobe.PPKLite /ByteRange [0 10 20 10] /Contents <3082> >>";
    }
    fixture.Objects[kMaxPdfObjectNumber - 1] = "<< /Note (far) >>";
    const QString in = write(QStringLiteral("in.pdf"), build(fixture));
    TStampPdfJob job;
    job.InPath = in;
    job.OutPath = m_dir->filePath(QStringLiteral("out.pdf"));
    job.StampPdf = MakeStampPdf();
    job.Placements = {{1, 20, 30}};
    job.AllowSignatures = allow;
    QVERIFY(InspectPdf(in).Appended());
    if (signed_ && !allow) {
        QVERIFY_THROWS_EXCEPTION(TPdfSignaturesError, StampPdfDocument(job));
        QVERIFY(!QFile::exists(job.OutPath));
        return;
    }
    const TPdfInfo info = StampPdfDocument(job);
    QVERIFY(!info.Appended());
    QVERIFY2(RewriteReasonText(info.RewriteReason).contains(QString::number(kMaxPdfObjectNumber)),
             qPrintable(RewriteReasonText(info.RewriteReason)));
    if (const auto check = QpdfCheck(job.OutPath))
        QVERIFY2(check->first, qPrintable(check->second));
    QPDF stamped;
    stamped.setSuppressWarnings(true);
    stamped.processFile(QFile::encodeName(job.OutPath).constData());
    QCOMPARE(warningsOf(stamped), QString());
    QVERIFY(highestNumber(stamped) < 100);
    QCOMPARE(bytesOf(stamped.getRoot().getKey("/Far").getKey("/Note").getUTF8Value()), "far");
    QPDFObjectHandle contents = PageObject(stamped, 0).getKey("/Contents");
    QVERIFY(contents.isArray() && contents.getArrayNItems() == 3);
}

// Every name of the update as the file meant it: a '#' that is part of a
// name, delimiters, spaces and bytes past ASCII are escaped, the regular
// characters kept. The page keeps the names the file gave it (a font
// resource /F#231 is the name "F#1"), new objects get names of their own,
// and the trailer is copied.
void TestIncrementalUpdate::namesWrittenExactly_data()
{
    QTest::addColumn<QByteArray>("written"); // as the fixture writes it
    QTest::addColumn<QByteArray>("name");    // what it is

    QTest::newRow("a '#'") << QByteArray("/F#231") << QByteArray("/F#1");
    QTest::newRow("a space and a final '#'") << QByteArray("/App#20Data#23") << QByteArray("/App Data#");
    QTest::newRow("only '#'") << QByteArray("/#23") << QByteArray("/#");
    QTest::newRow("delimiters") << QByteArray("/a#28#29#3C#3E#5B#5D#7B#7D#2F#25") << QByteArray("/a()<>[]{}/%");
    QTest::newRow("white space") << QByteArray("/a#09#0A#0D#0C#20") << QByteArray("/a\t\n\r\f ");
    QTest::newRow("past ASCII") << QByteArray("/caf#E9#7F#FF") << QByteArray("/caf\xE9\x7F\xFF");
    QTest::newRow("regular characters") << QByteArray("/!\"$&'*+,-.:;=?@\\^_`|~Az09")
                                        << QByteArray("/!\"$&'*+,-.:;=?@\\^_`|~Az09");
}

void TestIncrementalUpdate::namesWrittenExactly()
{
    QFETCH(QByteArray, written);
    QFETCH(QByteArray, name);
    const std::string key = name.toStdString();
    TFixture fixture = onePage();
    fixture.Objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Resources << /Font << "
        + written + " 5 0 R >> >> /Kept [" + written + "] >>";
    fixture.Objects[5] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    fixture.Trailer += ' ' + written + " (trailer)";
    const QByteArray input = build(fixture);
    std::unique_ptr<TOpened> opened = openPdf(write(QStringLiteral("in.pdf"), input));
    QCOMPARE(warningsOf(opened->Pdf), QString());
    QPDFObjectHandle page = opened->Pdf.getObjectByID(3, 0);
    QVERIFY(page.getKey("/Resources").getKey("/Font").hasKey(key));
    QPDFObjectHandle added = QPDFObjectHandle::newDictionary();
    added.replaceKey(key, QPDFObjectHandle::newName(key));
    page.replaceKey("/Added", opened->Pdf.makeIndirectObject(added));
    TIncrementalUpdate update(opened->Pdf, opened->Last);
    update.Changed(page);
    const std::optional<std::string> bytes = update.Bytes(input.size());
    QVERIFY(bytes);

    QPDF stamped;
    stamped.setSuppressWarnings(true);
    const QByteArray output = input + QByteArray::fromStdString(*bytes);
    stamped.processMemoryFile("stamped", output.constData(), size_t(output.size()));
    QCOMPARE(warningsOf(stamped), QString());
    QPDFObjectHandle read = stamped.getObjectByID(3, 0);
    QPDFObjectHandle font = read.getKey("/Resources").getKey("/Font").getKey(key);
    QCOMPARE(bytesOf(font.getKey("/BaseFont").getName()), "/Helvetica");
    QCOMPARE(bytesOf(read.getKey("/Kept").getArrayItem(0).getName()), name);
    QCOMPARE(bytesOf(read.getKey("/Added").getKey(key).getName()), name);
    QCOMPARE(bytesOf(stamped.getTrailer().getKey(key).getStringValue()), "trailer");
}

// The same names where the whole document is written anew (here for data
// before its header), through qpdf's writer: the page's font resource must
// still be the one its content names, or the page's text is lost.
void TestIncrementalUpdate::namesKeptInARewrite()
{
    QFETCH(QByteArray, written);
    QFETCH(QByteArray, name);
    const std::string key = name.toStdString();
    TFixture fixture = onePage();
    fixture.Objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Resources << /Font << "
        + written + " 5 0 R >> >> /Kept [" + written + "] >>";
    fixture.Objects[5] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    const QString in = write(QStringLiteral("in.pdf"), "junk before the header\n" + build(fixture));
    TStampPdfJob job;
    job.InPath = in;
    job.OutPath = m_dir->filePath(QStringLiteral("out.pdf"));
    job.StampPdf = MakeStampPdf();
    job.Placements = {{1, 20, 30}};
    QVERIFY(!StampPdfDocument(job).Appended());

    QPDF stamped;
    stamped.setSuppressWarnings(true);
    stamped.processFile(QFile::encodeName(job.OutPath).constData());
    QCOMPARE(warningsOf(stamped), QString());
    QPDFObjectHandle page = PageObject(stamped, 0);
    QPDFObjectHandle font = page.getKey("/Resources").getKey("/Font").getKey(key);
    QCOMPARE(bytesOf(font.getKey("/BaseFont").getName()), "/Helvetica");
    QCOMPARE(bytesOf(page.getKey("/Kept").getArrayItem(0).getName()), name);
}

// A table's entry gives ten digits of offset: an update that starts past
// 9,999,999,999 bytes writes a stream section, which readers follow to the
// table before it.
void TestIncrementalUpdate::offsetsPastTenDigits_data()
{
    QTest::addColumn<bool>("xrefStream");
    QTest::addColumn<qint64>("lastOffset"); // where the update's last object starts
    QTest::addColumn<bool>("asStream");

    QTest::newRow("table, ten digits") << false << qint64(9999999999) << false;
    QTest::newRow("table, eleven digits") << false << qint64(10000000000) << true;
    QTest::newRow("table, a terabyte") << false << (qint64(1) << 40) << true;
    QTest::newRow("stream, a terabyte") << true << (qint64(1) << 40) << true;
}

void TestIncrementalUpdate::offsetsPastTenDigits()
{
    QFETCH(bool, xrefStream);
    QFETCH(qint64, lastOffset);
    QFETCH(bool, asStream);
    TFixture fixture = onePage();
    fixture.XRefStream = xrefStream;
    const QByteArray input = build(fixture);
    std::unique_ptr<TOpened> opened = openPdf(write(QStringLiteral("in.pdf"), input));
    QPDFObjectHandle page = opened->Pdf.getObjectByID(3, 0);
    page.replaceKey("/Mark", opened->Pdf.makeIndirectObject(QPDFObjectHandle::newString("new")));
    TIncrementalUpdate update(opened->Pdf, opened->Last);
    update.Changed(page);
    // Where the last object starts within the update does not depend on
    // where the update starts.
    const std::optional<std::string> near = update.Bytes(input.size());
    QVERIFY(near);
    const size_t header = near->rfind(" 0 obj\n", near->find("\nxref\n"));
    const qint64 inputSize = lastOffset - qint64(near->rfind('\n', header) + 1);
    const std::optional<std::string> bytes = update.Bytes(inputSize);
    QVERIFY(bytes);
    QCOMPARE(bytes->find("/Type /XRef") != std::string::npos, asStream);

    QPDF stamped;
    stamped.setSuppressWarnings(true);
    stamped.processInputSource(std::make_shared<TGappedInputSource>(input, inputSize, *bytes));
    QCOMPARE(warningsOf(stamped), QString());
    QCOMPARE(stamped.getTrailer().getKey("/Prev").getIntValue(), opened->Last.Offset);
    QPDFObjectHandle read = stamped.getObjectByID(3, 0);
    QCOMPARE(bytesOf(read.getKey("/Mark").getStringValue()), "new");
    QVERIFY(read.getKey("/Contents").getObjGen() == QPDFObjGen(4, 0));
}

// A new stream without a filter is written deflated when that makes it
// smaller, with the /Length of what is written; one that has a filter is
// written as it is.
void TestIncrementalUpdate::newStreamsDeflated_data()
{
    QTest::addColumn<QByteArray>("data"); // as the stream holds it
    QTest::addColumn<QByteArray>("filter"); // its /Filter, or none
    QTest::addColumn<QByteArray>("decoded"); // what readers get from it
    QTest::addColumn<QByteArray>("written"); // the /Filter written, or none

    QByteArray drawing;
    for (int i = 0; i < 200; ++i)
        drawing += QByteArray::number(i) + " 20 m " + QByteArray::number(i + 40) + " 60 l S\n";
    QTest::newRow("a drawing") << drawing << QByteArray() << drawing << QByteArray("/FlateDecode");
    QTest::newRow("a few operators") << QByteArray("q\n") << QByteArray() << QByteArray("q\n") << QByteArray();
    // Deflate only adds to bytes it finds nothing to share in.
    QByteArray noise;
    quint32 state = 12345;
    for (int i = 0; i < 2000; ++i) {
        state = state * 1103515245 + 12345;
        noise += char(state >> 24);
    }
    QTest::newRow("noise") << noise << QByteArray() << noise << QByteArray();
    const QByteArray text = QByteArray(500, 'a');
    QTest::newRow("already filtered") << text.toHex() + '>' << QByteArray("/ASCIIHexDecode") << text
                                      << QByteArray("/ASCIIHexDecode");
}

void TestIncrementalUpdate::newStreamsDeflated()
{
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, filter);
    QFETCH(QByteArray, decoded);
    QFETCH(QByteArray, written);
    const QByteArray input = build(onePage());
    const QString in = write(QStringLiteral("in.pdf"), input);
    std::unique_ptr<TOpened> opened = openPdf(in);
    QPDFObjectHandle stream = opened->Pdf.newStream(data.toStdString());
    if (!filter.isEmpty())
        stream.getDict().replaceKey("/Filter", QPDFObjectHandle::newName(filter.toStdString()));
    QPDFObjectHandle page = opened->Pdf.getObjectByID(3, 0);
    page.replaceKey("/Mark", stream);
    TIncrementalUpdate update(opened->Pdf, opened->Last);
    update.Changed(page);
    const std::optional<std::string> bytes = update.Bytes(input.size());
    QVERIFY(bytes);
    const QString out = write(QStringLiteral("out.pdf"), input + QByteArray::fromStdString(*bytes));
    if (const auto check = QpdfCheck(out))
        QVERIFY2(check->first, qPrintable(check->second));

    QPDF stamped;
    stamped.setSuppressWarnings(true);
    stamped.processFile(QFile::encodeName(out).constData());
    // A /Length other than what was written is repaired with a warning.
    QCOMPARE(warningsOf(stamped), QString());
    QPDFObjectHandle read = stamped.getObjectByID(3, 0).getKey("/Mark");
    QVERIFY(read.isStream());
    QPDFObjectHandle writtenFilter = read.getDict().getKey("/Filter");
    QCOMPARE(writtenFilter.isName() ? QByteArray::fromStdString(writtenFilter.getName()) : QByteArray(), written);
    const std::shared_ptr<Buffer> got = read.getStreamData(qpdf_dl_all);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(got->getBuffer()), qsizetype(got->getSize())), decoded);
    if (written.isEmpty() || !filter.isEmpty()) {
        const std::shared_ptr<Buffer> raw = read.getRawStreamData();
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(raw->getBuffer()), qsizetype(raw->getSize())), data);
    } else {
        QVERIFY(read.getRawStreamData()->getSize() < size_t(data.size()));
    }
}

// An object made in memory that only the trailer reaches (a new /Info) is
// written too, or the trailer would name a number nothing has.
void TestIncrementalUpdate::trailerReachesNewObjects()
{
    const QByteArray input = build(onePage());
    std::unique_ptr<TOpened> opened = openPdf(write(QStringLiteral("in.pdf"), input));
    QPDFObjectHandle info = QPDFObjectHandle::newDictionary();
    info.replaceKey("/Title", QPDFObjectHandle::newString("new"));
    opened->Pdf.getTrailer().replaceKey("/Info", opened->Pdf.makeIndirectObject(info));
    TIncrementalUpdate update(opened->Pdf, opened->Last);
    update.Changed(opened->Pdf.getObjectByID(3, 0));
    const std::optional<std::string> bytes = update.Bytes(input.size());
    QVERIFY(bytes);

    QPDF stamped;
    stamped.setSuppressWarnings(true);
    const QByteArray output = input + QByteArray::fromStdString(*bytes);
    stamped.processMemoryFile("stamped", output.constData(), size_t(output.size()));
    QCOMPARE(warningsOf(stamped), QString());
    QCOMPARE(bytesOf(stamped.getTrailer().getKey("/Info").getKey("/Title").getStringValue()), "new");
}

// A stream section is a new stream too: deflated once it lists enough
// objects for that to make it smaller, and read back alike either way.
void TestIncrementalUpdate::streamSectionDeflated_data()
{
    QTest::addColumn<int>("added");
    QTest::addColumn<bool>("deflated");
    QTest::newRow("a few entries") << 1 << false;
    QTest::newRow("thousands of entries") << 3000 << true;
}

void TestIncrementalUpdate::streamSectionDeflated()
{
    QFETCH(int, added);
    QFETCH(bool, deflated);
    TFixture fixture = onePage();
    fixture.XRefStream = true;
    const QByteArray input = build(fixture);
    std::unique_ptr<TOpened> opened = openPdf(write(QStringLiteral("in.pdf"), input));
    QPDFObjectHandle page = opened->Pdf.getObjectByID(3, 0);
    QPDFObjectHandle marks = QPDFObjectHandle::newArray();
    for (int i = 0; i < added; ++i)
        marks.appendItem(opened->Pdf.makeIndirectObject(QPDFObjectHandle::newInteger(i)));
    page.replaceKey("/Marks", marks);
    TIncrementalUpdate update(opened->Pdf, opened->Last);
    update.Changed(page);
    const std::optional<std::string> bytes = update.Bytes(input.size());
    QVERIFY(bytes);
    const size_t section = bytes->rfind("/Type /XRef");
    QVERIFY(section != std::string::npos);
    const std::string dictionary = bytes->substr(section, bytes->find(">>", section) - section);
    QCOMPARE(dictionary.find("/Filter /FlateDecode") != std::string::npos, deflated);
    const QString out = write(QStringLiteral("out.pdf"), input + QByteArray::fromStdString(*bytes));
    if (const auto check = QpdfCheck(out))
        QVERIFY2(check->first, qPrintable(check->second));

    QPDF stamped;
    stamped.setSuppressWarnings(true);
    stamped.processFile(QFile::encodeName(out).constData());
    QCOMPARE(warningsOf(stamped), QString());
    QPDFObjectHandle read = stamped.getObjectByID(3, 0).getKey("/Marks");
    QCOMPARE(read.getArrayNItems(), added);
    for (int i = 0; i < added; ++i)
        QCOMPARE(read.getArrayItem(i).getIntValue(), qint64(i));
}

QTEST_GUILESS_MAIN(TestIncrementalUpdate)
#include "tst_incrementalupdate.moc"
