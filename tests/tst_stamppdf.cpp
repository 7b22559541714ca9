/*
 * Stamps small PDFs made by the test helpers and judges the results in two ways: pages are
 * rendered with Qt PDF and compared pixel by pixel, and the output's objects are read back with
 * qpdf. A typical test writes its input into a fresh temporary folder, builds a job for it, runs
 * StampPdfDocument and compares the two files. Refusals arrive as exceptions, after which the
 * tests look at what is left on disk. Placements count pages from 1 and measure millimetres from
 * the shown top-left, while rendering and text extraction count pages from 0.
 */
#include "pdf/placement.h"
#include "pdf/stamppdf.h"
#include "pdftestutil.h"
#include "testutil.h"

#include <QFile>
#include <QPdfDocument>
#include <QTemporaryDir>
#include <QTest>

#include <qpdf/QPDFPageDocumentHelper.hh>

#include <optional>

#include <unistd.h>

using namespace PdfTestUtil;
using namespace TestUtil;

Q_DECLARE_METATYPE(std::vector<TStampPlacement>)

namespace {

// Pages are rendered at two pixels per point.
constexpr double kScale = 2;

// Tells the red stamp from the rest of the page by thresholds: black fails on red, white fails on
// green and blue. Pale pixels at a smoothed edge may fail too, so measured bounds can be slightly
// smaller than the stamp.
bool isInk(QRgb pixel)
{
    return qRed(pixel) > 150 && qGreen(pixel) < 90 && qBlue(pixel) < 90;
}

// The page index counts from 0. A file that does not load gives a null image, in which inkBounds
// finds nothing. The fixed ARGB32 format lets two renderings be compared pixel by pixel.
QImage renderPage(const QString &path, int page)
{
    QPdfDocument document;
    if (document.load(path) != QPdfDocument::Error::None)
        return QImage();
    const QSize size = (document.pagePointSize(page) * kScale).toSize();
    return document.render(page, size).convertToFormat(QImage::Format_ARGB32);
}

// Where a stamp placed at these millimetres shows, in rendered pixels.
QRect shownRect(double xMm, double yMm, double sizeMm = 15)
{
    // For 15 mm the side is 15.118 mm, or 42.85 pt, which makes 85.7 pixels and rounds to 86. The
    // default size must match what a placement without a size of its own gets, as the tests give
    // only page and position.
    const double side = PointsFromMm(StampSideMm(sizeMm)) * kScale;
    return QRectF(PointsFromMm(xMm) * kScale, PointsFromMm(yMm) * kScale, side, side).toRect();
}

// Returns the smallest rectangle around all ink found in the given area, or a null rectangle of
// width 0 if there is none. The area is cut to the image first, because QImage::pixel must not be
// asked for a point outside it.
QRect inkBounds(const QImage &image, const QRect &within)
{
    QRect bounds;
    const QRect area = within.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (isInk(image.pixel(x, y)))
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

// Pixels that differ outside the given rectangles.
int differencesOutside(const QImage &a, const QImage &b, const QList<QRect> &except)
{
    // Images of different sizes have no matching pixels. The result -1 cannot be mistaken for a
    // count, so a comparison with 0 fails.
    if (a.size() != b.size())
        return -1;
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            bool skipped = false;
            for (const QRect &rect : except)
                skipped = skipped || rect.contains(x, y);
            if (!skipped && a.pixel(x, y) != b.pixel(x, y))
                ++count;
        }
    return count;
}

// Objects counts the indirect objects of a file and Images the image streams among them. Comparing
// the counts of two files shows what stamping added.
struct TObjectCensus
{
    size_t Objects = 0;
    int Images = 0;
};

TObjectCensus census(const QString &path)
{
    QPDF pdf;
    pdf.processFile(path.toLocal8Bit().constData());
    TObjectCensus result;
    for (QPDFObjectHandle &object : pdf.getAllObjects()) {
        ++result.Objects;
        // The stream test comes first because only a stream has a dictionary to ask for its
        // subtype.
        if (object.isStream() && object.getDict().getKey("/Subtype").isNameAndEquals("/Image"))
            ++result.Images;
    }
    return result;
}

} // namespace

class TestStampPdf final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void placedAsShown_data();
    void placedAsShown();
    void onlyChosenPages();
    void documentKept();
    void inheritedResourcesAndEmptyPage();
    void growsByAConstant();
    void refused_data();
    void refused();
    void sameFileRefused_data();
    void sameFileRefused();
    void failedWriteLeavesNothing();
    void signatures();
    void repaired();
    void ownerPasswordOnly();

private:
    QString write(const QString &name, const QByteArray &bytes);
    TStampPdfJob job(const QString &in, std::vector<TStampPlacement> placements);

    // Optional so that init can replace it; the folder and its files are deleted along with the
    // old value.
    std::optional<QTemporaryDir> m_dir;
};

void TestStampPdf::init()
{
    // Qt Test calls init before each test function and each data row, so fixed names such as
    // in.pdf and out.pdf never meet leftovers from an earlier row.
    m_dir.emplace();
    QVERIFY(m_dir->isValid());
}

QString TestStampPdf::write(const QString &name, const QByteArray &bytes)
{
    const QString path = m_dir->filePath(name);
    // QVERIFY returns without a value and so cannot be used in a function that returns a string.
    // qFatal ends the whole run instead.
    if (!WriteFileBytes(path, bytes))
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

TStampPdfJob TestStampPdf::job(const QString &in, std::vector<TStampPlacement> placements)
{
    TStampPdfJob job;
    job.InPath = in;
    // Jobs made within one test share this output path. A test that needs two results side by side
    // has to change OutPath on one of them, as growsByAConstant does.
    job.OutPath = m_dir->filePath(QStringLiteral("out.pdf"));
    job.StampPdf = MakeStampPdf();
    job.Placements = std::move(placements);
    return job;
}

// A turned page or one whose crop box is off the origin shows the stamp
// where an A4 page left as it is would: the renderer is the judge.
void TestStampPdf::placedAsShown_data()
{
    QTest::addColumn<int>("rotate");
    QTest::addColumn<QRectF>("crop");
    // Five angles, each with and without a crop box, make ten rows. -90 must place the stamp just
    // as 270 does.
    for (int rotate : {0, 90, 180, 270, -90}) {
        QTest::addRow("rotate %d", rotate) << rotate << QRectF();
        QTest::addRow("rotate %d, cropped", rotate) << rotate << QRectF(40, 60, 500, 700);
    }
}

void TestStampPdf::placedAsShown()
{
    QFETCH(int, rotate);
    QFETCH(QRectF, crop);
    const QString in = write(QStringLiteral("in.pdf"), TurnAndCrop(MakeTextPdf(1), rotate, crop));
    const QByteArray before = ReadFileBytes(in);
    // Page 1 here is page 0 for renderPage below.
    TStampPdfJob stamping = job(in, {{1, 20, 30}});
    const TPdfInfo info = StampPdfDocument(stamping);
    QCOMPARE(info.PageCount, 1);
    QVERIFY(!info.Repaired());
    QCOMPARE(ReadFileBytes(in), before);

    const QImage original = renderPage(in, 0);
    const QImage stamped = renderPage(stamping.OutPath, 0);
    QVERIFY(!stamped.isNull());
    // 20 mm and 30 mm come to 113 and 170 pixels, so the stamp is expected at 113,170 with a size
    // of 86 x 86.
    const QRect expected = shownRect(20, 30);
    // The whole page is searched, not just the expected place, so that ink anywhere else widens
    // the bounds and fails the check.
    const QRect ink = inkBounds(stamped, stamped.rect());
    // Two pixels, one point on paper, are allowed on each edge for rounding and smoothing.
    QVERIFY2(qAbs(ink.left() - expected.left()) <= 2 && qAbs(ink.top() - expected.top()) <= 2
                 && qAbs(ink.right() - expected.right()) <= 2 && qAbs(ink.bottom() - expected.bottom()) <= 2,
             qPrintable(QStringLiteral("ink at %1,%2 %3x%4, placed at %5,%6 %7x%8")
                            .arg(ink.x()).arg(ink.y()).arg(ink.width()).arg(ink.height())
                            .arg(expected.x()).arg(expected.y()).arg(expected.width()).arg(expected.height())));
    // Upright: the bar through the ring's middle lies flat.
    const QRect bar = inkBounds(stamped, expected.adjusted(expected.width() / 5, expected.height() / 5,
                                                            -expected.width() / 5, -expected.height() / 5));
    // Cutting 17 of 86 pixels from each side leaves a 52-pixel window that keeps the ring out of
    // the measurement. A stamp turned by a quarter would show the bar taller than wide there.
    QVERIFY2(bar.width() > 2 * bar.height(), "the stamp is turned");
    // The margin of 3 pixels covers the allowed shift of 2 and a smoothed edge. Beyond it the page
    // must be pixel for pixel the same.
    QCOMPARE(differencesOutside(original, stamped, {expected.adjusted(-3, -3, 3, 3)}), 0);

    QPdfDocument shownBefore, after;
    QCOMPARE(shownBefore.load(in), QPdfDocument::Error::None);
    QCOMPARE(after.load(stamping.OutPath), QPdfDocument::Error::None);
    const QString text = after.getAllText(0).text();
    // Read as before (a page upside down reads backwards either way).
    QVERIFY(!text.isEmpty());
    QCOMPARE(text, shownBefore.getAllText(0).text());
}

void TestStampPdf::onlyChosenPages()
{
    const QString in = write(QStringLiteral("in.pdf"), MakeTextPdf(3));
    // Two placements on the same page must both be drawn, while the pages on either side stay
    // untouched.
    const TStampPdfJob stamping = job(in, {{2, 20, 30}, {2, 150, 250}});
    QCOMPARE(StampPdfDocument(stamping).PageCount, 3);
    for (int page : {0, 2})
        QCOMPARE(differencesOutside(renderPage(in, page), renderPage(stamping.OutPath, page), {}), 0);
    const QImage stamped = renderPage(stamping.OutPath, 1);
    const QList<QRect> places{shownRect(20, 30).adjusted(-3, -3, 3, 3), shownRect(150, 250).adjusted(-3, -3, 3, 3)};
    // Each place is 92 pixels wide with its margins, so the ink must span at least 83 of them.
    // This rules out a stamp that is missing or cut off.
    for (const QRect &place : places)
        QVERIFY(inkBounds(stamped, place).width() > place.width() - 10);
    QCOMPARE(differencesOutside(renderPage(in, 1), stamped, places), 0);
    // No image stream may appear: the stamp has to go in as drawing instructions, not as a bitmap.
    QCOMPARE(census(stamping.OutPath).Images, 0);
    QPdfDocument document;
    QCOMPARE(document.load(stamping.OutPath), QPdfDocument::Error::None);
    // The exact comparison also shows that the stamp adds no text of its own to the page.
    QCOMPARE(document.getAllText(1).text(), QStringLiteral("Sample page 2"));
}

// Outlines, page labels, metadata, links, form fields and the document
// information are written back.
void TestStampPdf::documentKept()
{
    const QByteArray bytes = ChangePdf(MakeTextPdf(2, QStringLiteral("Kept title")), [](QPDF &pdf) {
        QPDFObjectHandle root = pdf.getRoot();
        // The item and the outline dictionary refer to each other, and such a cycle can only be
        // built from indirect objects.
        QPDFObjectHandle item = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Title (Chapter) >>"));
        item.replaceKey("/Dest", QPDFObjectHandle::newArray({PageObject(pdf, 1), QPDFObjectHandle::newName("/Fit")}));
        QPDFObjectHandle outlines = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Outlines /Count 1 >>"));
        outlines.replaceKey("/First", item);
        outlines.replaceKey("/Last", item);
        item.replaceKey("/Parent", outlines);
        root.replaceKey("/Outlines", outlines);
        // Lower-case roman numerals from the first page on, so the second page is labelled ii,
        // which the check at the end reads through Qt PDF.
        root.replaceKey("/PageLabels", QPDFObjectHandle::parse("<< /Nums [0 << /S /r >>] >>"));
        root.replaceKey("/Metadata", pdf.newStream(std::string("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>")));
        QPDFObjectHandle link = pdf.makeIndirectObject(QPDFObjectHandle::parse(
            "<< /Type /Annot /Subtype /Link /Rect [50 50 150 80] /A << /S /URI /URI (https://example.org/) >> >>"));
        // The field is listed both as an annotation of the page and in the form. Being indirect,
        // it is one object with two references, not two copies.
        QPDFObjectHandle field = pdf.makeIndirectObject(QPDFObjectHandle::parse(
            "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Name) /V (Taro) /Rect [50 100 250 120] >>"));
        PageObject(pdf, 0).replaceKey("/Annots", QPDFObjectHandle::newArray({link, field}));
        QPDFObjectHandle form = QPDFObjectHandle::newDictionary();
        form.replaceKey("/Fields", QPDFObjectHandle::newArray({field}));
        root.replaceKey("/AcroForm", form);
    });
    const QString in = write(QStringLiteral("in.pdf"), bytes);
    // Both pages are stamped, so the page that holds the annotations and the one the outline
    // points to are themselves changed.
    const TStampPdfJob stamping = job(in, {{1, 100, 100}, {2, 100, 100}});
    StampPdfDocument(stamping);

    QPDF out;
    out.processFile(stamping.OutPath.toLocal8Bit().constData());
    QPDFObjectHandle root = out.getRoot();
    QCOMPARE(root.getKey("/Outlines").getKey("/First").getKey("/Title").getUTF8Value(), std::string("Chapter"));
    QCOMPARE(root.getKey("/PageLabels").getKey("/Nums").getArrayItem(1).getKey("/S").getName(), std::string("/r"));
    // 37 is the length in bytes of the metadata packet written above.
    QCOMPARE(root.getKey("/Metadata").getStreamData()->getSize(), size_t(37));
    QCOMPARE(out.getTrailer().getKey("/Info").getKey("/Title").getUTF8Value(), std::string("Kept title"));
    QPDFObjectHandle annots = PageObject(out, 0).getKey("/Annots");
    // Still two: the stamp must become part of the page content and not a further annotation.
    QCOMPARE(annots.getArrayNItems(), 2);
    QCOMPARE(annots.getArrayItem(0).getKey("/A").getKey("/URI").getUTF8Value(), std::string("https://example.org/"));
    QCOMPARE(root.getKey("/AcroForm").getKey("/Fields").getArrayItem(0).getKey("/V").getUTF8Value(), std::string("Taro"));

    QPdfDocument document;
    QCOMPARE(document.load(stamping.OutPath), QPdfDocument::Error::None);
    QCOMPARE(document.pageLabel(1), QStringLiteral("ii"));
}

// Resources inherited from the page tree, and a page with no content at
// all: the stamp finds its way onto both, and the text still draws.
void TestStampPdf::inheritedResourcesAndEmptyPage()
{
    const QByteArray bytes = ChangePdf(MakeTextPdf(2), [](QPDF &pdf) {
        QPDFObjectHandle first = PageObject(pdf, 0);
        QPDFObjectHandle second = PageObject(pdf, 1);
        // The resources are copied to the parent before the page loses them, since afterwards the
        // page has nothing left to read.
        first.getKey("/Parent").replaceKey("/Resources", first.getKey("/Resources"));
        first.removeKey("/Resources");
        second.removeKey("/Contents");
    });
    const QString in = write(QStringLiteral("in.pdf"), bytes);
    const TStampPdfJob stamping = job(in, {{1, 20, 30}, {2, 20, 30}});
    StampPdfDocument(stamping);
    QPdfDocument document;
    QCOMPARE(document.load(stamping.OutPath), QPdfDocument::Error::None);
    // Resources on the page itself hide inherited ones. If the stamp's entry were added to a new
    // dictionary without the inherited entries, the text would lose its font.
    QCOMPARE(document.getAllText(0).text(), QStringLiteral("Sample page 1"));
    for (int page : {0, 1}) {
        const QImage stamped = renderPage(stamping.OutPath, page);
        // The searched area is 92 pixels wide and the ink must exceed 82, on the page without
        // content as well.
        QVERIFY(inkBounds(stamped, shownRect(20, 30).adjusted(-3, -3, 3, 3)).width() > shownRect(20, 30).width() - 4);
        QCOMPARE(differencesOutside(renderPage(in, page), stamped, {shownRect(20, 30).adjusted(-3, -3, 3, 3)}), 0);
    }
}

// The stamp goes in once: stamping every page of a document of pages alike
// adds no more objects than stamping one of them.
void TestStampPdf::growsByAConstant()
{
    const QString in = write(QStringLiteral("in.pdf"), MakeTextPdf(20));
    TStampPdfJob one = job(in, {{1, 20, 30}});
    StampPdfDocument(one);
    const TObjectCensus afterOne = census(one.OutPath);

    // This job starts with no placements and gets a separate output file, because the size of the
    // first one is still needed below.
    TStampPdfJob all = job(in, {});
    all.OutPath = m_dir->filePath(QStringLiteral("all.pdf"));
    for (int page = 1; page <= 20; ++page)
        all.Placements.push_back({page, 20, 30});
    StampPdfDocument(all);
    const TObjectCensus afterAll = census(all.OutPath);
    // Equal counts mean that the 19 further pages bring no objects of their own: whatever stamping
    // adds is shared by the pages.
    QCOMPARE(afterAll.Objects, afterOne.Objects);
    QCOMPARE(afterAll.Images, 0);
    // The shared part must itself stay below one object per page, or the equality above could hold
    // just because every page had been given one in both files.
    QVERIFY(afterOne.Objects < census(in).Objects + 20);
    // The further pages may cost less than 20 * 64 = 1280 bytes in all, room for references but
    // not for copies of the stamp.
    QVERIFY(QFileInfo(all.OutPath).size() < QFileInfo(one.OutPath).size() + 20 * 64);
}

void TestStampPdf::refused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("message");
    // False where only the placement is at fault: InspectPdf is given no page number and so
    // accepts the file.
    QTest::addColumn<bool>("inspectRefuses");
    const QByteArray text = MakeTextPdf(2);
    QTest::newRow("not a PDF") << QByteArray("Just some text\n") << 1 << QStringLiteral(" は PDF ファイルではありません") << true;
    QTest::newRow("empty") << QByteArray() << 1 << QStringLiteral(" は PDF ファイルではありません") << true;
    QTest::newRow("damaged beyond repair") << QByteArray("%PDF-1.7\n1 0 obj\n<< /Type /Catalog\nstartxref\n9\n%%EOF\n") << 1
                                           << QStringLiteral(" は壊れているため読めません") << true;
    // Changes are allowed here, so the missing password is the one reason to refuse. The next row
    // is the reverse: it opens without a password but forbids changes.
    QTest::newRow("user password") << Encrypt(text, "secret", "owner", true) << 1
                                   << QStringLiteral(" はパスワードで保護されているため開けません") << true;
    QTest::newRow("changes forbidden") << Encrypt(text, "", "owner", false) << 1
                                       << QStringLiteral(" は変更が許可されていないため押印できません") << true;
    // Page numbers start at 1, so 0 is refused just like 3 of 2.
    QTest::newRow("page 0") << text << 0 << QStringLiteral(" に 0 ページ目はありません (全 2 ページ)") << false;
    QTest::newRow("page past the end") << text << 3 << QStringLiteral(" に 3 ページ目はありません (全 2 ページ)") << false;
}

void TestStampPdf::refused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, page);
    QFETCH(QString, message);
    QFETCH(bool, inspectRefuses);
    const QString in = write(QStringLiteral("in.pdf"), bytes);
    // A valid placement comes first, so a bad page further down the list must still stop the whole
    // job before any output is left.
    const TStampPdfJob stamping = job(in, {{1, 20, 20}, {page, 20, 20}});
    try {
        StampPdfDocument(stamping);
        QFAIL("stamped");
    } catch (const TAppError &error) {
        // A damaged file gets qpdf's words after ours.
        QVERIFY2(error.message().startsWith(in + message), qPrintable(error.message()));
    }
    QVERIFY(!QFile::exists(stamping.OutPath));
    QCOMPARE(ReadFileBytes(in), bytes);
    try {
        // Inspection must refuse the same files with the same words. Returning normally is right
        // only for the rows whose page number is wrong.
        InspectPdf(in);
        QVERIFY(!inspectRefuses);
    } catch (const TAppError &error) {
        QVERIFY(inspectRefuses);
        QVERIFY2(error.message().startsWith(in + message), qPrintable(error.message()));
    }
}

void TestStampPdf::sameFileRefused_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("same path") << QStringLiteral("same");
    QTest::newRow("another spelling") << QStringLiteral("dots");
    QTest::newRow("symbolic link") << QStringLiteral("symlink");
    // A hard link has a different name and no link to follow, so comparing resolved paths would
    // not reveal it; the files themselves have to be compared.
    QTest::newRow("hard link") << QStringLiteral("hardlink");
}

void TestStampPdf::sameFileRefused()
{
    QFETCH(QString, how);
    const QString in = write(QStringLiteral("in.pdf"), MakeTextPdf(1));
    const QByteArray before = ReadFileBytes(in);
    TStampPdfJob stamping = job(in, {{1, 20, 20}});
    stamping.OutPath = m_dir->filePath(QStringLiteral("link.pdf"));
    // The dotted path leads through sub and back, which the system can resolve only if that folder
    // exists, hence the mkdir. QFile::link makes a symbolic link, while ::link makes a second name
    // for the same file.
    if (how == u"same")
        stamping.OutPath = in;
    else if (how == u"dots")
        stamping.OutPath = m_dir->path() + QStringLiteral("/./sub/../in.pdf"), QDir(m_dir->path()).mkdir(QStringLiteral("sub"));
    else if (how == u"symlink")
        QVERIFY(QFile::link(in, stamping.OutPath));
    else
        QCOMPARE(::link(QFile::encodeName(in).constData(), QFile::encodeName(stamping.OutPath).constData()), 0);
    try {
        StampPdfDocument(stamping);
        QFAIL("stamped over the input");
    } catch (const TAppError &error) {
        // The message names the output path as it was given, not the file it resolves to.
        QCOMPARE(error.message(), stamping.OutPath + QStringLiteral(" は元の PDF と同じファイルです。別のファイルに保存してください"));
    }
    QCOMPARE(ReadFileBytes(in), before);
}

void TestStampPdf::failedWriteLeavesNothing()
{
    const QString in = write(QStringLiteral("in.pdf"), MakeTextPdf(1));
    const TStampPdfJob stamping = job(in, {{1, 20, 20}});
    {
        // The input is written before the fault begins, and the inner block ends the fault before
        // the folder is listed.
        TFileFaultScope fault(FailOn(TFileOp::WriteData, QStringLiteral("No space left on device")));
        try {
            StampPdfDocument(stamping);
            QFAIL("written");
        } catch (const TAppError &error) {
            QCOMPARE(error.message(), stamping.OutPath + QStringLiteral(" に書き込めません (No space left on device)"));
        }
    }
    // Neither a partial out.pdf nor any other visible file may remain beside the input.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{QStringLiteral("in.pdf")});
}

void TestStampPdf::signatures()
{
    // A signature field that nobody has signed does not count as a signature, so stamping goes
    // ahead without AllowSignatures.
    const QString unsignedField = write(QStringLiteral("empty.pdf"), AddSignatureField(MakeTextPdf(1), false));
    QVERIFY(!InspectPdf(unsignedField).HasSignatures);
    StampPdfDocument(job(unsignedField, {{1, 20, 20}}));

    const QString in = write(QStringLiteral("signed.pdf"), AddSignatureField(MakeTextPdf(1), true));
    QVERIFY(InspectPdf(in).HasSignatures);
    TStampPdfJob stamping = job(in, {{1, 20, 20}});
    // The stamping above wrote to the same out.pdf. Unless it is removed, the check that the
    // refusal leaves no output would fail.
    QFile::remove(stamping.OutPath);
    try {
        StampPdfDocument(stamping);
        QFAIL("stamped a signed document unasked");
    } catch (const TPdfSignaturesError &error) {
        // The refusal has its own exception type, and its text is the one PdfSignaturesText gives
        // for the input.
        QCOMPARE(error.message(), PdfSignaturesText(in));
    }
    QVERIFY(!QFile::exists(stamping.OutPath));
    // The same job now succeeds, and the returned info still reports the signatures that the input
    // had.
    stamping.AllowSignatures = true;
    QVERIFY(StampPdfDocument(stamping).HasSignatures);
    QVERIFY(!inkBounds(renderPage(stamping.OutPath, 0), shownRect(20, 20)).isEmpty());
}

// A cross-reference table that points nowhere is rebuilt by qpdf: the
// stamp goes on and the repair is told.
void TestStampPdf::repaired()
{
    QByteArray bytes = MakeTextPdf(1);
    // The last occurrence is the one a reader uses. lastIndexOf gives -1 if there is none, which
    // the next line catches before the bytes are cut.
    const qsizetype at = bytes.lastIndexOf("startxref\n");
    QVERIFY(at > 0);
    bytes = bytes.left(at) + "startxref\n12\n%%EOF\n";
    const QString in = write(QStringLiteral("in.pdf"), bytes);
    const TPdfInfo inspected = InspectPdf(in);
    QVERIFY(inspected.Repaired());
    QVERIFY(!inspected.Warnings.isEmpty());
    const TStampPdfJob stamping = job(in, {{1, 20, 20}});
    // The repair must be reported by stamping as well, not just by a separate inspection.
    QVERIFY(StampPdfDocument(stamping).Repaired());
    QVERIFY(!inkBounds(renderPage(stamping.OutPath, 0), shownRect(20, 20)).isEmpty());
}

// Encrypted without a user password and with changes allowed: anyone may
// open it, and so may we.
void TestStampPdf::ownerPasswordOnly()
{
    const QString in = write(QStringLiteral("in.pdf"), Encrypt(MakeTextPdf(1), "", "owner", true));
    const TStampPdfJob stamping = job(in, {{1, 20, 20}});
    StampPdfDocument(stamping);
    // renderPage gives no password, so finding ink also shows that the output still opens without
    // one.
    QVERIFY(!inkBounds(renderPage(stamping.OutPath, 0), shownRect(20, 20)).isEmpty());
}

QTEST_MAIN(TestStampPdf)
#include "tst_stamppdf.moc"
