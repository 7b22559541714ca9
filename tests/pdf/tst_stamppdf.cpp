/*
 * Stamps small PDF documents made in memory and judges the results in three ways: by rendering the
 * pages and looking for the stamp's red pixels, by reading the objects back with qpdf, and by
 * comparing bytes. Nearly every test writes an input with write(), describes the work with job(),
 * runs StampPdfDocument and then checks both the file and the TPdfInfo returned. Where the input
 * should stay in place with an update after it, verifyAppended() checks that structure; otherwise
 * the file is expected to be written anew. Each row works in a temporary directory of its own.
 */
#include "pdf/placement.h"
#include "pdf/stamppdf.h"
#include "pdf/stamppdf_p.h"
#include "pdftestutil.h"
#include "testutil.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QPdfDocument>
#include <QTemporaryDir>
#include <QTest>

#include <qpdf/QPDFPageDocumentHelper.hh>

#include <optional>
#include <set>

#include <unistd.h>

using namespace PdfTestUtil;
using namespace TestUtil;

// Qt Test carries table cells as meta types, so a type of the project or the standard library must
// be declared here before it can be a column.
Q_DECLARE_METATYPE(std::vector<TStampPlacement>)
Q_DECLARE_METATYPE(TCorner)
Q_DECLARE_METATYPE(TBlend)
Q_DECLARE_METATYPE(std::set<int>)

namespace {

// Pages are rendered at two pixels per point.
constexpr double kScale = 2;

// The stamp is the only strong red on these pages. White fails on green and blue, black and the
// grey square fail on red, and so does a transparent pixel. Pale pixels at a smoothed edge fail as
// well, which is why positions are compared with some pixels to spare.
bool isInk(QRgb pixel)
{
    return qRed(pixel) > 150 && qGreen(pixel) < 90 && qBlue(pixel) < 90;
}

// Counts pages from 0, as the renderer does, while a placement counts them from 1: a stamp on page
// 2 is looked for with renderPage(path, 1).
QImage renderPage(const QString &path, int page)
{
    QPdfDocument document;
    // A file the renderer cannot load gives a null image, which callers can test for, and which
    // has no ink in it.
    if (document.load(path) != QPdfDocument::Error::None)
        return QImage();
    // The size is that of the page as shown, after turning and cropping. A page of 595 by 842
    // points becomes 1190 by 1684 pixels.
    const QSize size = (document.pagePointSize(page) * kScale).toSize();
    return document.render(page, size).convertToFormat(QImage::Format_ARGB32);
}

// Where a stamp placed at these millimetres shows, in rendered pixels.
QRect shownRect(double xMm, double yMm, double sizeMm = 15)
{
    // The square's side follows from the stamp's size through StampSideMm and is not the size
    // itself. For the position, 20 mm are 56.7 points and so 113 pixels from the edge.
    const double side = PointsFromMm(StampSideMm(sizeMm)) * kScale;
    return QRectF(PointsFromMm(xMm) * kScale, PointsFromMm(yMm) * kScale, side, side).toRect();
}

// Returns the smallest rectangle around all ink in the area, or an empty one if there is none, so
// callers use isEmpty() to ask whether a stamp shows at all.
QRect inkBounds(const QImage &image, const QRect &within)
{
    QRect bounds;
    // A placement may reach past the page. Only pixels the image has may be read, so the area is
    // cut down to it.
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
    // Images of different size cannot be compared pixel by pixel. The -1 makes a test that expects
    // 0 differences fail and keeps it from reading outside the smaller image.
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

// Totals over a whole file. Comparing them between two outputs shows whether a stamp was stored
// once or once per page, and whether it stayed vectors.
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
        // A stamp turned into pixels would appear as an image stream, so tests compare this count
        // with 0 or with the input's.
        if (object.isStream() && object.getDict().getKey("/Subtype").isNameAndEquals("/Image"))
            ++result.Images;
    }
    return result;
}

// What qpdf's check warns of in a file, told apart from the file's name.
QSet<QString> qpdfWarnings(const QString &path, const QString &said)
{
    // A set, so neither the order nor the repetition of a warning counts. The path is replaced
    // because the input and the output have different names, and equal warnings would otherwise
    // differ.
    QSet<QString> warnings;
    for (QString line : said.split(u'\n')) {
        if (line.startsWith(QStringLiteral("WARNING: ")))
            warnings << line.replace(path, QStringLiteral("<file>"));
    }
    return warnings;
}

// The stamped file is the input's bytes and one update after them, which
// qpdf's own check passes (or finds nothing in that it did not find in the
// input): its last section has the input's kind, leads back to the input's
// last one, keeps the /ID, and numbers the objects it adds from the input's
// /Size on.
void verifyAppended(const QString &in, const QString &out)
{
    // The checks in here return from this function only. A failure is recorded against the running
    // test, which then carries on after the call.
    const QByteArray before = ReadFileBytes(in);
    const QByteArray after = ReadFileBytes(out);
    QVERIFY(after.size() > before.size());
    QVERIFY2(after.startsWith(before), "the input's bytes are not a prefix of the output");
    const QByteArray update = after.mid(before.size());
    // One startxref means one update section: several stamps, on several pages, must still go in
    // together.
    QCOMPARE(update.count("startxref"), 1);
    // A classic section starts with the word xref; anything else at that place is a
    // cross-reference stream. The update must be of the same kind, so exactly one of the next two
    // conditions holds.
    const bool inputEndsInStream = !before.mid(LastSectionStart(before)).startsWith("xref");
    QCOMPARE(update.contains("/Type /XRef"), inputEndsInStream);
    // The line break in front matters: "startxref" also ends in "xref", and would match without
    // it.
    QCOMPARE(update.contains("\nxref\n"), !inputEndsInStream);

    QPDF original;
    original.setSuppressWarnings(true);
    original.processFile(QFile::encodeName(in).constData());
    QPDF stamped;
    stamped.setSuppressWarnings(true);
    stamped.processFile(QFile::encodeName(out).constData());
    // None but the input's own (a section it has that starts past where it
    // is said to, say).
    std::set<std::string> warned;
    // Compared by the detail alone, since the full text of a warning names the file, and that
    // differs between the two.
    for (const QPDFExc &warning : original.getWarnings())
        warned.insert(warning.getMessageDetail());
    for (const QPDFExc &warning : stamped.getWarnings())
        QVERIFY2(warned.contains(warning.getMessageDetail()), warning.what());
    // The link back to the input's last section is what keeps every object the update does not
    // replace readable.
    QCOMPARE(stamped.getTrailer().getKey("/Prev").getIntValue(), LastSectionStart(before));
    QCOMPARE(stamped.getTrailer().getKey("/ID").unparse(), original.getTrailer().getKey("/ID").unparse());
    // Only the object number counts here. An update writes a changed object, such as a stamped
    // page, again under the number it had.
    std::set<int> existing;
    for (const auto &[id, entry] : original.getXRefTable())
        existing.insert(id.getObj());
    const int size = original.getTrailer().getKey("/Size").getIntValueAsInt();
    std::set<int> added;
    static const QRegularExpression header(QStringLiteral("(?:^|\\n)(\\d+) (\\d+) obj\\n"));
    // Latin-1 maps every byte to one character, so compressed data in the update cannot upset the
    // search. Numbers the input already has are replacements and are left out of the added ones.
    for (const QRegularExpressionMatch &match : header.globalMatch(QString::fromLatin1(update))) {
        const int number = match.captured(1).toInt();
        if (!existing.contains(number))
            added.insert(number);
    }
    QVERIFY(!added.empty());
    // The added numbers must follow on without a gap. With a /Size of 10 and three new objects the
    // first is 10 and the last 10 + 3 - 1 = 12. The set is sorted, so its ends are the lowest and
    // the highest.
    QCOMPARE(*added.begin(), size);
    QCOMPARE(*added.rbegin(), size + int(added.size()) - 1);
    // Skipped when the check gives no result. An input that passes must give an output that
    // passes; for one that does not, the output may show only warnings the input has too.
    if (const auto check = QpdfCheck(out)) {
        const auto before = QpdfCheck(in);
        if (before->first)
            QVERIFY2(check->first, qPrintable(check->second));
        else
            QVERIFY2(qpdfWarnings(in, before->second).contains(qpdfWarnings(out, check->second)),
                     qPrintable(check->second));
    }
}

} // namespace

class TestStampPdf final : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() and cleanup() around every row of a table and not just once per test
    // function.
    void init();
    void cleanup();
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
    void signatures_data();
    void signatures();
    void realSignatureStaysValid_data();
    void realSignatureStaysValid();
    void appended_data();
    void appended();
    void unbalancedContent_data();
    void unbalancedContent();
    void zeroSizeMediaBox();
    void pagesAsReadersCount_data();
    void pagesAsReadersCount();
    void headerReadFirst();
    void repaired();
    void warnedOrRebuilt_data();
    void warnedOrRebuilt();
    void ownerPasswordOnly();
    void fromEachCorner_data();
    void fromEachCorner();
    void ink_data();
    void ink();
    void inkStaysAppendedVectors();
    void versionRaised_data();
    void versionRaised();
    void tilted_data();
    void tilted();

private:
    QString write(const QString &name, const QByteArray &bytes);
    TStampPdfJob job(const QString &in, std::vector<TStampPlacement> placements);

    // Held in an optional so that init() can replace it: the old directory goes, with its files,
    // when the next one is made.
    std::optional<QTemporaryDir> m_dir;
};

void TestStampPdf::init()
{
    // A fresh directory per row keeps an out.pdf of an earlier row from passing for the result of
    // this one, which matters where a test expects no output at all.
    m_dir.emplace();
    QVERIFY(m_dir->isValid());
}

void TestStampPdf::cleanup()
{
    // The limit is global to the process. It is put back here, and not at the end of the test,
    // because a failed check leaves the test early.
    SetPdfInflateLimitForTesting(0);
}

// Returns the path for use as an input. Since it has a value to return it cannot use QVERIFY, and
// a failed write ends the whole program.
QString TestStampPdf::write(const QString &name, const QByteArray &bytes)
{
    const QString path = m_dir->filePath(name);
    if (!WriteFileBytes(path, bytes))
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// Every job of a test writes to the same out.pdf unless the test sets OutPath. A second run then
// replaces the first result, so tests that need both give one of them another name.
TStampPdfJob TestStampPdf::job(const QString &in, std::vector<TStampPlacement> placements)
{
    TStampPdfJob job;
    job.InPath = in;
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
    // Five turns, each with and without a crop box, make ten rows. The negative turn is the same
    // as 270 and must be understood as such. The null rectangle stands for no crop.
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
    // One stamp on page 1, its corner 20 mm from the left and 30 mm from the top of the page as
    // shown, whatever the turn.
    TStampPdfJob stamping = job(in, {{1, 20, 30}});
    const TPdfInfo info = StampPdfDocument(stamping);
    QCOMPARE(info.PageCount, 1);
    QVERIFY(!info.Repaired());
    QVERIFY(info.Appended());
    QCOMPARE(ReadFileBytes(in), before);
    verifyAppended(in, stamping.OutPath);

    const QImage original = renderPage(in, 0);
    const QImage stamped = renderPage(stamping.OutPath, 0);
    QVERIFY(!stamped.isNull());
    const QRect expected = shownRect(20, 30);
    // The whole page is searched and not only the expected square, so ink in a wrong place widens
    // the bounds and fails the check as well. The two pixels allowed are one point.
    const QRect ink = inkBounds(stamped, stamped.rect());
    QVERIFY2(qAbs(ink.left() - expected.left()) <= 2 && qAbs(ink.top() - expected.top()) <= 2
                 && qAbs(ink.right() - expected.right()) <= 2 && qAbs(ink.bottom() - expected.bottom()) <= 2,
             qPrintable(QStringLiteral("ink at %1,%2 %3x%4, placed at %5,%6 %7x%8")
                            .arg(ink.x()).arg(ink.y()).arg(ink.width()).arg(ink.height())
                            .arg(expected.x()).arg(expected.y()).arg(expected.width()).arg(expected.height())));
    // Upright: the bar through the ring's middle lies flat.
    const QRect bar = inkBounds(stamped, expected.adjusted(expected.width() / 5, expected.height() / 5,
                                                            -expected.width() / 5, -expected.height() / 5));
    // Only the middle three fifths of the square were searched, which leaves out the ring. A
    // quarter turn would make the bar higher than wide.
    QVERIFY2(bar.width() > 2 * bar.height(), "the stamp is turned");
    // Three pixels around the square are left out for its smoothed edge. Everywhere else the page
    // must be the same to the pixel.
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
    const TStampPdfJob stamping = job(in, {{2, 20, 30}, {2, 150, 250}});
    QCOMPARE(StampPdfDocument(stamping).PageCount, 3);
    // These are pages 1 and 3. With no rectangle left out, they must render exactly as in the
    // input.
    for (int page : {0, 2})
        QCOMPARE(differencesOutside(renderPage(in, page), renderPage(stamping.OutPath, page), {}), 0);
    const QImage stamped = renderPage(stamping.OutPath, 1);
    const QList<QRect> places{shownRect(20, 30).adjusted(-3, -3, 3, 3), shownRect(150, 250).adjusted(-3, -3, 3, 3)};
    // The searched place is the square widened by 6 pixels in all, so the ink must be wider than
    // the square less 4: a whole stamp at each of the two positions, and not a part of it.
    for (const QRect &place : places)
        QVERIFY(inkBounds(stamped, place).width() > place.width() - 10);
    QCOMPARE(differencesOutside(renderPage(in, 1), stamped, places), 0);
    QCOMPARE(census(stamping.OutPath).Images, 0);
    QPdfDocument document;
    QCOMPARE(document.load(stamping.OutPath), QPdfDocument::Error::None);
    // The page's text reads as before, so neither stamp has added any characters to it.
    QCOMPARE(document.getAllText(1).text(), QStringLiteral("Sample page 2"));
}

// Outlines, page labels, metadata, links, form fields and the document
// information are written back.
void TestStampPdf::documentKept()
{
    // Builds a document with one of each thing that hangs off the catalog or a page, and that a
    // writer handling only pages and contents could lose.
    const QByteArray bytes = ChangePdf(MakeTextPdf(2, QStringLiteral("Kept title")), [](QPDF &pdf) {
        QPDFObjectHandle root = pdf.getRoot();
        // An indirect object, because the outline refers to it twice, as first and last item, and
        // it refers back to the outline as its parent.
        QPDFObjectHandle item = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Title (Chapter) >>"));
        item.replaceKey("/Dest", QPDFObjectHandle::newArray({PageObject(pdf, 1), QPDFObjectHandle::newName("/Fit")}));
        QPDFObjectHandle outlines = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Outlines /Count 1 >>"));
        outlines.replaceKey("/First", item);
        outlines.replaceKey("/Last", item);
        item.replaceKey("/Parent", outlines);
        root.replaceKey("/Outlines", outlines);
        // Small roman numerals from the first page on, so the second page is labelled "ii", which
        // the renderer is asked for at the end.
        root.replaceKey("/PageLabels", QPDFObjectHandle::parse("<< /Nums [0 << /S /r >>] >>"));
        root.replaceKey("/Metadata", pdf.newStream(std::string("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>")));
        QPDFObjectHandle link = pdf.makeIndirectObject(QPDFObjectHandle::parse(
            "<< /Type /Annot /Subtype /Link /Rect [50 50 150 80] /A << /S /URI /URI (https://example.org/) >> >>"));
        QPDFObjectHandle field = pdf.makeIndirectObject(QPDFObjectHandle::parse(
            "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Name) /V (Taro) /Rect [50 100 250 120] >>"));
        // The field is listed here and in the form below as the same object. It must still be
        // reachable from both after the page's dictionary is written again.
        PageObject(pdf, 0).replaceKey("/Annots", QPDFObjectHandle::newArray({link, field}));
        QPDFObjectHandle form = QPDFObjectHandle::newDictionary();
        form.replaceKey("/Fields", QPDFObjectHandle::newArray({field}));
        root.replaceKey("/AcroForm", form);
    });
    const QString in = write(QStringLiteral("in.pdf"), bytes);
    // Both pages are stamped, so both page dictionaries change. The annotations on page 1 are thus
    // checked on a page that was really rewritten.
    const TStampPdfJob stamping = job(in, {{1, 100, 100}, {2, 100, 100}});
    StampPdfDocument(stamping);

    QPDF out;
    out.processFile(stamping.OutPath.toLocal8Bit().constData());
    QPDFObjectHandle root = out.getRoot();
    QCOMPARE(root.getKey("/Outlines").getKey("/First").getKey("/Title").getUTF8Value(), std::string("Chapter"));
    QCOMPARE(root.getKey("/PageLabels").getKey("/Nums").getArrayItem(1).getKey("/S").getName(), std::string("/r"));
    // The 37 bytes are the length of the metadata written above.
    QCOMPARE(root.getKey("/Metadata").getStreamData()->getSize(), size_t(37));
    QCOMPARE(out.getTrailer().getKey("/Info").getKey("/Title").getUTF8Value(), std::string("Kept title"));
    QPDFObjectHandle annots = PageObject(out, 0).getKey("/Annots");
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
        // Moves the resources up to the page tree before the page loses its own. The second page
        // keeps its own but has no content, so each page tests one of the two cases.
        first.getKey("/Parent").replaceKey("/Resources", first.getKey("/Resources"));
        first.removeKey("/Resources");
        second.removeKey("/Contents");
    });
    const QString in = write(QStringLiteral("in.pdf"), bytes);
    const TStampPdfJob stamping = job(in, {{1, 20, 30}, {2, 20, 30}});
    StampPdfDocument(stamping);
    QPdfDocument document;
    QCOMPARE(document.load(stamping.OutPath), QPdfDocument::Error::None);
    // A page's own /Resources hide inherited ones completely. If the stamp's form were put into a
    // new dictionary without the inherited font, this text would be lost.
    QCOMPARE(document.getAllText(0).text(), QStringLiteral("Sample page 1"));
    for (int page : {0, 1}) {
        const QImage stamped = renderPage(stamping.OutPath, page);
        // The ink may be up to 3 pixels narrower than the square, for its smoothed edges; more
        // than that would be a cut stamp.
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

    TStampPdfJob all = job(in, {});
    // A name of its own, because the size of the first output is compared with this one's further
    // down.
    all.OutPath = m_dir->filePath(QStringLiteral("all.pdf"));
    for (int page = 1; page <= 20; ++page)
        all.Placements.push_back({page, 20, 30});
    StampPdfDocument(all);
    const TObjectCensus afterAll = census(all.OutPath);
    // Stamped pages are written again under their old numbers, so 19 more of them add nothing to
    // the count. A stamp stored per page would.
    QCOMPARE(afterAll.Objects, afterOne.Objects);
    QCOMPARE(afterAll.Images, 0);
    QVERIFY(afterOne.Objects < census(in).Objects + 20);
    // An update carries each stamped page's dictionary and resources again
    // (these pages have resources of their own), each with its
    // cross-reference entry: those, and a few bytes more, per page.
    QPDF pdf;
    pdf.processFile(QFile::encodeName(in).constData());
    const qint64 perPage = qint64(PageObject(pdf, 1).unparseResolved().size())
        + qint64(PageObject(pdf, 1).getKey("/Resources").unparseResolved().size());
    // The 19 further pages may each cost their two dictionaries and 128 bytes. A copy of the stamp
    // in each would go beyond that.
    QVERIFY2(QFileInfo(all.OutPath).size() < QFileInfo(one.OutPath).size() + 19 * (perPage + 2 * 64),
             qPrintable(QStringLiteral("%1 bytes for one page, %2 for 20; a page's dictionaries are %3")
                            .arg(QFileInfo(one.OutPath).size()).arg(QFileInfo(all.OutPath).size()).arg(perPage)));
}

void TestStampPdf::refused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("message");
    // InspectPdf knows nothing of placements, so rows about a page number or a position are
    // refused only when stamping, and so is content that is read only then.
    QTest::addColumn<bool>("inspectRefuses");
    QTest::addColumn<QPointF>("at");
    QTest::addColumn<qint64>("inflateLimit");
    const QByteArray text = MakeTextPdf(2);
    QTest::newRow("not a PDF") << QByteArray("Just some text\n") << 1 << QStringLiteral(" は PDF ファイルではありません") << true << QPointF(20, 20) << qint64(0);
    QTest::newRow("empty") << QByteArray() << 1 << QStringLiteral(" は PDF ファイルではありません") << true << QPointF(20, 20) << qint64(0);
    // It starts like a PDF, so it gets past the first check, but its only object is never closed
    // and there are no pages to rebuild.
    QTest::newRow("damaged beyond repair") << QByteArray("%PDF-1.7\n1 0 obj\n<< /Type /Catalog\nstartxref\n9\n%%EOF\n") << 1
                                           << QStringLiteral(" は壊れているため読めません") << true << QPointF(20, 20) << qint64(0);
    QTest::newRow("user password") << Encrypt(text, "secret", "owner", true) << 1
                                   << QStringLiteral(" はパスワードで保護されているため開けません") << true << QPointF(20, 20) << qint64(0);
    // Opens without a password, unlike the row before, but its permissions rule out changes. The
    // two must be told apart in the message.
    QTest::newRow("changes forbidden") << Encrypt(text, "", "owner", false) << 1
                                       << QStringLiteral(" は変更が許可されていないため押印できません") << true << QPointF(20, 20) << qint64(0);
    QTest::newRow("page 0") << text << 0 << QStringLiteral(" に 0 ページ目はありません (全 2 ページ)") << false << QPointF(20, 20) << qint64(0);
    QTest::newRow("page past the end") << text << 3 << QStringLiteral(" に 3 ページ目はありません (全 2 ページ)") << false << QPointF(20, 20) << qint64(0);
    const QByteArray pageDeep = ChangePdf(text, [](QPDF &pdf) {
        // Deeper than qpdf parses: it reads the page as null.
        QPDFObjectHandle deep = QPDFObjectHandle::newArray();
        // Wraps the first array 599 times, for 600 levels in all.
        for (int level = 1; level < 600; ++level)
            deep = QPDFObjectHandle::newArray({deep});
        PageObject(pdf, 0).replaceKey("/Deep", deep);
    });
    QTest::newRow("a page qpdf reads as null") << pageDeep << 1 << QStringLiteral(" の 1 ページ目が読めません") << true
                                               << QPointF(20, 20) << qint64(0);
    // 4 MiB of data against a limit of 1 MiB. The row sets a small limit so that the test needs
    // little memory.
    QTest::newRow("object stream inflating beyond the bound")
        << ObjectStreamBomb(4 << 20) << 1 << QStringLiteral(" は壊れているため読めません (展開すると 1 MiB を超えるデータがあります)")
        << true << QPointF(20, 20) << qint64(1 << 20);
    const QByteArray contentBomb = ChangePdf(text, [](QPDF &pdf) {
        QPDFObjectHandle content = pdf.newStream();
        // The data is handed over already compressed, with the filter named, so the stream is
        // small in the file and large only once it is read.
        content.replaceStreamData(DeflatedSpaces(4 << 20), QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
        PageObject(pdf, 0).replaceKey("/Contents", content);
    });
    // Inspecting does not read what a page draws, so it accepts this file; stamping has to read it
    // and refuses.
    QTest::newRow("content inflating beyond the bound")
        << contentBomb << 1 << QStringLiteral(" の 1 ページ目の内容が大きすぎるため押印できません (展開すると 1 MiB を超えるデータがあります)")
        << false << QPointF(20, 20) << qint64(1 << 20);
    QTest::newRow("page tree 40,000 deep") << DeepPageTree(40000) << 1
                                           << QStringLiteral(" は壊れているため読めません (ページの木が 1000 段より深くなっています)")
                                           << true << QPointF(20, 20) << qint64(0);
    // The other side of the limit. The file is asked for a page it does not have, so the message
    // with the page count proves that the tree was read to its end.
    QTest::newRow("page tree 1,000 deep is read") << DeepPageTree(999) << 2 << QStringLiteral(" に 2 ページ目はありません (全 1 ページ)")
                                                  << false << QPointF(20, 20) << qint64(0);
    // qpdf would hold each of the numbers listed in memory.
    const QString tooMany = QStringLiteral(" は相互参照に 500000 個を超えるオブジェクトがあるため読めません");
    QTest::newRow("cross-reference stream listing 50,000,000 objects") << LongXrefStream(50'000'000) << 1 << tooMany
                                                                       << true << QPointF(20, 20) << qint64(0);
    QTest::newRow("... reached through a table's /Prev") << LongXrefStream(50'000'000, true) << 1 << tooMany << true
                                                         << QPointF(20, 20) << qint64(0);
    QTest::newRow("cross-reference table listing 600,000 objects") << LongXrefTable(600'000) << 1 << tooMany << true
                                                                  << QPointF(20, 20) << qint64(0);
    // Below the limit of 500,000 and so read. As with the deep tree, asking for page 2 of 1 gives
    // an error that only a file read in full can cause.
    QTest::newRow("cross-reference table listing 400,000 objects is read")
        << LongXrefTable(400'000) << 2 << QStringLiteral(" に 2 ページ目はありません (全 1 ページ)") << false << QPointF(20, 20)
        << qint64(0);
    QTest::newRow("cross-reference stream listing 400,000 objects is read")
        << LongXrefStream(400'000) << 2 << QStringLiteral(" に 2 ページ目はありません (全 1 ページ)") << false << QPointF(20, 20)
        << qint64(0);
    // Object 2 lists object 3 as its child, and object 3 lists object 2. A walk that did not
    // remember where it had been would not end.
    QTest::newRow("page tree with a loop")
        << RawPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
                   "<< /Type /Pages /Count 1 /Parent 2 0 R /Kids [2 0 R] >>"})
        << 1 << QStringLiteral(" は壊れているため読めません (ページの木が循環しています)") << true << QPointF(20, 20) << qint64(0);
    // The square's corner is on the page, but the ring inside it is not.
    QTest::newRow("only the square's empty corner on the page")
        << text << 1 << QStringLiteral(" の 1 ページ目 (209.9 × 297.0 mm) の外です: 209,296 mm") << false << QPointF(209, 296)
        << qint64(0);
}

void TestStampPdf::refused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, page);
    QFETCH(QString, message);
    QFETCH(bool, inspectRefuses);
    QFETCH(QPointF, at);
    QFETCH(qint64, inflateLimit);
    // Rows that need no limit of their own pass 0 here, the same value that cleanup() sets.
    SetPdfInflateLimitForTesting(inflateLimit);
    const QString in = write(QStringLiteral("in.pdf"), bytes);
    // The first placement is on page 1 and, in the rows about page numbers, a valid one. The job
    // must be refused as a whole, with no output holding only the first stamp.
    const TStampPdfJob stamping = job(in, {{1, at.x(), at.y()}, {page, at.x(), at.y()}});
    try {
        StampPdfDocument(stamping);
        QFAIL("stamped");
    } catch (const TAppError &error) {
        // A damaged file gets qpdf's words after ours.
        QVERIFY2(error.message().startsWith(in + message), qPrintable(error.message()));
    }
    // The refusal has to leave no output and an untouched input, whatever point the reading had
    // reached.
    QVERIFY(!QFile::exists(stamping.OutPath));
    QCOMPARE(ReadFileBytes(in), bytes);
    try {
        // For rows that inspectRefuses marks, the message must start with the same words as when
        // stamping, so the user reads the same reason in both places.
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
    QTest::newRow("hard link") << QStringLiteral("hardlink");
}

void TestStampPdf::sameFileRefused()
{
    QFETCH(QString, how);
    const QString in = write(QStringLiteral("in.pdf"), MakeTextPdf(1));
    const QByteArray before = ReadFileBytes(in);
    TStampPdfJob stamping = job(in, {{1, 20, 20}});
    stamping.OutPath = m_dir->filePath(QStringLiteral("link.pdf"));
    // Each case gives the input's file another way to be named. The spelling with dots needs the
    // directory "sub" to exist, or its ".." would lead nowhere. The hard link is a full second
    // name, with no link to follow, so only the identity of the file itself can reveal it.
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
        QCOMPARE(error.message(), stamping.OutPath + QStringLiteral(" は元の PDF と同じファイルです。別のファイルに保存してください"));
    }
    // Writing through either link would have changed these bytes.
    QCOMPARE(ReadFileBytes(in), before);
}

void TestStampPdf::failedWriteLeavesNothing()
{
    const QString in = write(QStringLiteral("in.pdf"), MakeTextPdf(1));
    const TStampPdfJob stamping = job(in, {{1, 20, 20}});
    {
        // Makes writing data fail with this text for as long as the scope lives. The braces end it
        // before the directory is listed.
        TFileFaultScope fault(FailOn(TFileOp::WriteData, QStringLiteral("No space left on device")));
        try {
            StampPdfDocument(stamping);
            QFAIL("written");
        } catch (const TAppError &error) {
            QCOMPARE(error.message(), stamping.OutPath + QStringLiteral(" に書き込めません (No space left on device)"));
        }
    }
    // The input is the only file listed: no output, not even a partly written one, may remain
    // under the name the user asked for.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{QStringLiteral("in.pdf")});
}

void TestStampPdf::signatures_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("hasSignatures");
    QTest::addColumn<bool>("appended");
    // Serves as a flag and as the text to look for: a row with a text expects a refusal first and
    // success once AllowSignatures is set.
    QTest::addColumn<QString>("refusedSaying"); // empty: stamped without AllowSignatures
    const QByteArray text = MakeTextPdf(1);
    // A field waiting for a signature has nothing that could become invalid, so it must not count
    // as signed.
    QTest::newRow("empty signature field") << AddSignatureField(text, false) << false << true << QString();
    QTest::newRow("signed") << AddSignatureField(text, true) << true << true << QString();
    QTest::newRow("signed, with object streams") << WithObjectStreams(AddSignatureField(text, true)) << true << true << QString();
    // Appended too, its objects encrypted with the file's key.
    QTest::newRow("signed and encrypted") << Encrypt(AddSignatureField(text, true), "", "owner", true) << true << true
                                          << QString();
    // The three levels of a certification differ in what they allow, and the message names it.
    // None allows a change to the page itself, so all three are refused at first.
    QTest::newRow("certified, no changes") << Certify(text, 1) << true << true
                                           << QStringLiteral("は「Certifier」による作成者の証明 (DocMDP) 付きの文書で、証明はページのどんな変更も許していません");
    QTest::newRow("certified, forms") << Certify(text, 2) << true << true
                                      << QStringLiteral("証明はページのフォームへの入力と署名のほかは許していません");
    QTest::newRow("certified, annotations") << Certify(text, 3) << true << true
                                            << QStringLiteral("証明はページのフォームへの入力、注釈と署名のほかは許していません");
    // A lock that sets document permissions forbids what a certification
    // of its level does; one without only keeps fields as they are.
    const QString lockedBy = QStringLiteral("は「Signature1」の署名のロック (/Lock) 付きの文書で、ロックは署名後のページの");
    QTest::newRow("locked, no changes") << LockSignatureField(text, true, "/Action /All /P 1") << true << true
                                        << lockedBy + QStringLiteral("どんな変更も許していません。押印すると署名は無効になります");
    QTest::newRow("locked, forms") << LockSignatureField(text, true, "/Action /All /P 2") << true << true
                                   << lockedBy + QStringLiteral("フォームへの入力と署名のほかは許していません");
    QTest::newRow("locked, annotations") << LockSignatureField(text, true, "/Action /Include /Fields [(Name)] /P 3")
                                         << true << true
                                         << lockedBy + QStringLiteral("フォームへの入力、注釈と署名のほかは許していません");
    // The third argument has no /P and the fourth has /P 1. The refusal must come from the latter,
    // the lock as it stood when signed.
    QTest::newRow("locked as signed, no changes") << LockSignatureField(text, true, "/Action /All", "/Action /All /P 1")
                                                  << true << true << lockedBy + QStringLiteral("どんな変更も許していません");
    // Without /P in either place the lock covers field values only, which a stamp does not touch,
    // so nothing has to be asked.
    QTest::newRow("locked fields: all") << LockSignatureField(text, true, "/Action /All", "/Action /All") << true
                                        << true << QString();
    QTest::newRow("locked fields: some") << LockSignatureField(text, true, "/Action /Include /Fields [(Name)]") << true
                                         << true << QString();
    QTest::newRow("locked fields: all but some") << LockSignatureField(text, true, "/Action /Exclude /Fields [(Name)]")
                                                 << true << true << QString();
    // A lock takes effect when its field is signed.
    QTest::newRow("lock of a field not signed") << LockSignatureField(text, false, "/Action /All /P 1") << false << true
                                                << QString();
}

// A signed file is stamped by appending, which leaves its signatures
// valid; only where that cannot be, or a certification forbids changing
// the pages, is the caller asked first.
void TestStampPdf::signatures()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, hasSignatures);
    QFETCH(bool, appended);
    QFETCH(QString, refusedSaying);
    const QString in = write(QStringLiteral("in.pdf"), bytes);
    const TPdfInfo inspected = InspectPdf(in);
    QCOMPARE(inspected.HasSignatures, hasSignatures);
    QCOMPARE(inspected.Appended(), appended);
    // Inspecting must foretell what stamping will do, so that a caller can ask the user before any
    // work starts.
    QCOMPARE(inspected.SignaturesBreak(), !refusedSaying.isEmpty());
    TStampPdfJob stamping = job(in, {{1, 20, 20}});
    if (!refusedSaying.isEmpty()) {
        try {
            StampPdfDocument(stamping);
            QFAIL("stamped a signed document unasked");
        } catch (const TPdfSignaturesError &error) {
            // The error carries the very text that PdfSignaturesText makes from the inspection, so
            // both ways of learning of it say the same.
            QCOMPARE(error.message(), PdfSignaturesText(in, inspected));
            QVERIFY2(error.message().contains(refusedSaying), qPrintable(error.message()));
        }
        QVERIFY(!QFile::exists(stamping.OutPath));
        // The same job is run again with the permission given, and is appended like the others.
        stamping.AllowSignatures = true;
    }
    const TPdfInfo done = StampPdfDocument(stamping);
    QCOMPARE(done.Appended(), appended);
    QCOMPARE(done.HasSignatures, hasSignatures);
    if (appended)
        verifyAppended(in, stamping.OutPath);
    else
        QVERIFY(PdfRewriteText(in, done).contains(RewriteReasonText(done.RewriteReason)));
    QVERIFY(!inkBounds(renderPage(stamping.OutPath, 0), shownRect(20, 20)).isEmpty());
}

void TestStampPdf::realSignatureStaysValid_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("signatures");
    QTest::newRow("cross-reference table") << MakeTextPdf(2) << 1;
    QTest::newRow("object and cross-reference streams") << WithObjectStreams(MakeTextPdf(2)) << 1;
    QTest::newRow("signed twice") << MakeTextPdf(2) << 2;
    // Faults qpdf warns of but reads past, which the signing leaves in place.
    QTest::newRow("startxref on the blank line before xref") << WithStartxrefOnBlankLine(MakeTextPdf(2)) << 1;
    QTest::newRow("/Size too large") << WithSizeTooLarge(MakeTextPdf(2), 50) << 1;
}

// Signed for real by another program: every signature stays valid, as the
// same program sees it.
void TestStampPdf::realSignatureStaysValid()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, signatures);
    TSigner signer;
    // Signing needs a program from outside, so the test is skipped where that is not installed.
    if (!signer.Unavailable.isEmpty())
        SORAMINE_SKIP_WITHOUT_TOOL(signer.Unavailable);
    QString in = write(QStringLiteral("unsigned.pdf"), bytes);
    // Each signed file becomes the input of the next round, so with two signatures the second
    // covers the first. After the loop "in" is the last signed file.
    for (int i = 1; i <= signatures; ++i) {
        const QString signedPath = m_dir->filePath(QStringLiteral("signed%1.pdf").arg(i));
        QVERIFY(signer.Sign(in, signedPath));
        in = signedPath;
    }
    // Establishes that every signature is valid before stamping. Without this a failure afterwards
    // could not be put down to the stamp.
    QCOMPARE(signer.Verify(in).count(QStringLiteral("Signature is Valid")), signatures);
    const TStampPdfJob stamping = job(in, {{1, 20, 30}, {2, 100, 200}});
    const TPdfInfo done = StampPdfDocument(stamping);
    QVERIFY(done.HasSignatures);
    QVERIFY(done.Appended());
    verifyAppended(in, stamping.OutPath);
    const QString report = signer.Verify(stamping.OutPath);
    QVERIFY2(report.count(QStringLiteral("Signature is Valid")) == signatures, qPrintable(report));
    QVERIFY(!inkBounds(renderPage(stamping.OutPath, 0), shownRect(20, 30)).isEmpty());
    QVERIFY(!inkBounds(renderPage(stamping.OutPath, 1), shownRect(100, 200)).isEmpty());
}

void TestStampPdf::appended_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QPointF>("at");
    const QByteArray text = MakeTextPdf(3);
    QTest::newRow("cross-reference table") << text << QPointF(20, 30);
    QTest::newRow("object and cross-reference streams") << WithObjectStreams(text) << QPointF(20, 30);
    QByteArray noEol = text;
    // Takes off every line end after the last %%EOF. The update must then start a line of its own,
    // or its first object would be joined to that mark.
    while (noEol.endsWith('\n') || noEol.endsWith('\r'))
        noEol.chop(1);
    QTest::newRow("no end of line after %%EOF") << noEol << QPointF(20, 30);
    QTest::newRow("linearized") << ChangePdf(text, [](QPDF &) {}, [](QPDFWriter &writer) { writer.setLinearization(true); })
                                << QPointF(20, 30);
    // Only a sliver of the ring is on the page: that is enough.
    QTest::newRow("ring partly on the page") << text << QPointF(205, 292);
    QTest::newRow("inherited resources, indirect") << ChangePdf(text, [](QPDF &pdf) {
        QPDFObjectHandle first = PageObject(pdf, 0);
        // The shared dictionary is made from the first page's before the loop below takes it away.
        // An object in between is one more step to follow for whoever adds the stamp to it.
        first.getKey("/Parent").replaceKey("/Resources", pdf.makeIndirectObject(first.getKey("/Resources").shallowCopy()));
        for (int page = 0; page < 3; ++page)
            PageObject(pdf, page).removeKey("/Resources");
    }) << QPointF(20, 30);
}

// Every page of the input, stamped; and the output of that stamped again.
void TestStampPdf::appended()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QPointF, at);
    const QString in = write(QStringLiteral("in.pdf"), bytes);
    // Needs an input of at least three pages, which all the rows have.
    TStampPdfJob stamping = job(in, {{1, at.x(), at.y()}, {2, at.x(), at.y()}, {3, at.x(), at.y()}});
    QVERIFY(StampPdfDocument(stamping).Appended());
    verifyAppended(in, stamping.OutPath);
    const QRect place = shownRect(at.x(), at.y()).adjusted(-3, -3, 3, 3);
    for (int page = 0; page < 3; ++page) {
        const QImage stamped = renderPage(stamping.OutPath, page);
        QVERIFY(!inkBounds(stamped, place).isEmpty());
        QCOMPARE(differencesOutside(renderPage(in, page), stamped, {place}), 0);
    }
    // The input is now a file that already ends in an update, so the second update must link to
    // the first one and number its objects after it.
    TStampPdfJob again = job(stamping.OutPath, {{2, 100, 100}});
    // Needed here: the default output would be the same file as this input, which is refused.
    again.OutPath = m_dir->filePath(QStringLiteral("again.pdf"));
    QVERIFY(StampPdfDocument(again).Appended());
    verifyAppended(stamping.OutPath, again.OutPath);
    QVERIFY(!inkBounds(renderPage(again.OutPath, 1), shownRect(100, 100)).isEmpty());
    // Page 2 was stamped in both rounds, so it must show the old stamp as well as the new one.
    QVERIFY(!inkBounds(renderPage(again.OutPath, 1), place).isEmpty());
}

void TestStampPdf::unbalancedContent_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("hiddenLayer");
    // Each is drawn after the page's own content.
    QTest::newRow("an extra Q, then a clip to nothing") << QByteArray("Q 0 0 1 1 re W n") << false;
    // A matrix moves everything after it by 28.35 points, 10 mm, to the right and down: 57 pixels,
    // far more than the two allowed. It is set before the q, so closing that q alone does not undo
    // it.
    QTest::newRow("a q left open after a cm") << QByteArray("1 0 0 1 28.35 -28.35 cm q") << false;
    QTest::newRow("q left open, then a cm") << QByteArray("q 1 0 0 1 28.35 -28.35 cm") << false;
    // An open text object does not allow the operators that place a form, and mode 3 draws text
    // invisibly. Both have to end before the stamp is drawn.
    QTest::newRow("a text object left open") << QByteArray("BT 3 Tr") << false;
    // All that follows belongs to a layer that is switched off, so a stamp added behind it would
    // not show at all.
    QTest::newRow("a hidden layer left open") << QByteArray("/OC /Hidden BDC") << true;
    // The image is 2 pixels of 8 bits, so its data is the two bytes "Qq". Counting them as
    // operators would give a wrong idea of which states are open.
    QTest::newRow("q and Q in an inline image are data")
        << QByteArray("q 1 0 0 1 0 0 cm BI /W 2 /H 1 /BPC 8 /CS /G ID Qq EI Q") << false;
    // The q left open after the move is missed where its lexing goes wrong.
    QTest::newRow("an escaped parenthesis in a string") << QByteArray("(\\() 1 0 0 1 28.35 -28.35 cm q") << false;
    QTest::newRow("a parenthesis in a comment") << QByteArray("% (\n1 0 0 1 28.35 -28.35 cm q") << false;
    // Of all the letters here only the q after cm is an operator. The others are names or strings,
    // <71> being a q written in hexadecimal.
    QTest::newRow("q in a name and in strings") << QByteArray("/q (q) <71> 1 0 0 1 28.35 -28.35 cm q /Q (Q)") << false;
    // The first EI is followed by what no content has: still image data.
    QTest::newRow("an EI in an inline image's data")
        << QByteArray("1 0 0 1 28.35 -28.35 cm q BI /W 10 /H 1 /BPC 8 /CS /G ID xx EI \x01 Q EI") << false;
}

// Whatever state the page's own content leaves, the stamp is drawn where
// it was placed, and the page looks as before around it.
void TestStampPdf::unbalancedContent()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, hiddenLayer);
    const QByteArray bytes = ChangePdf(MakeTextPdf(1), [&](QPDF &pdf) {
        QPDFObjectHandle page = PageObject(pdf, 0);
        // The false puts the stream after the page's own, so the text is drawn first and is not
        // affected by the state left behind.
        page.addPageContents(pdf.newStream(content.toStdString()), false);
        if (hiddenLayer) {
            QPDFObjectHandle layer = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /OCG /Name (Hidden) >>"));
            // The content names the layer as /Hidden, and this entry ties the name to the layer's
            // object. The /OFF list below is what hides it.
            page.getKey("/Resources").replaceKey("/Properties", QPDFObjectHandle::newDictionary({{"/Hidden", layer}}));
            QPDFObjectHandle properties = QPDFObjectHandle::newDictionary();
            properties.replaceKey("/OCGs", QPDFObjectHandle::newArray({layer}));
            properties.replaceKey("/D", QPDFObjectHandle::newDictionary({{"/OFF", QPDFObjectHandle::newArray({layer})}}));
            pdf.getRoot().replaceKey("/OCProperties", properties);
        }
    });
    const QString in = write(QStringLiteral("in.pdf"), bytes);
    const TStampPdfJob stamping = job(in, {{1, 20, 30}});
    StampPdfDocument(stamping);
    verifyAppended(in, stamping.OutPath);
    const QImage stamped = renderPage(stamping.OutPath, 0);
    const QRect expected = shownRect(20, 30);
    const QRect ink = inkBounds(stamped, stamped.rect());
    QVERIFY2(qAbs(ink.left() - expected.left()) <= 2 && qAbs(ink.top() - expected.top()) <= 2
                 && qAbs(ink.right() - expected.right()) <= 2 && qAbs(ink.bottom() - expected.bottom()) <= 2,
             qPrintable(QStringLiteral("ink at %1,%2 %3x%4, placed at %5,%6")
                            .arg(ink.x()).arg(ink.y()).arg(ink.width()).arg(ink.height())
                            .arg(expected.x()).arg(expected.y())));
    QCOMPARE(differencesOutside(renderPage(in, 0), stamped, {expected.adjusted(-3, -3, 3, 3)}), 0);
}

// A medium of no size is shown on US Letter, and the stamp goes there.
void TestStampPdf::zeroSizeMediaBox()
{
    const QString in = write(QStringLiteral("in.pdf"), ChangePdf(MakeTextPdf(1), [](QPDF &pdf) {
        PageObject(pdf, 0).replaceKey("/MediaBox", Rect(0, 0, 0, 0));
    }));
    const TStampPdfJob stamping = job(in, {{1, 20, 30}});
    StampPdfDocument(stamping);
    QPdfDocument document;
    QCOMPARE(document.load(stamping.OutPath), QPdfDocument::Error::None);
    // Confirms the size the renderer falls back to, on which the expected position rests.
    QCOMPARE(document.pagePointSize(0), QSizeF(612, 792));
    const QRect expected = shownRect(20, 30);
    const QRect ink = inkBounds(renderPage(stamping.OutPath, 0), expected.adjusted(-3, -3, 3, 3));
    // The distance from the top can come out right only if the page was taken to be 792 points
    // high, since PDF coordinates start at the bottom.
    QVERIFY(qAbs(ink.left() - expected.left()) <= 2 && qAbs(ink.bottom() - expected.bottom()) <= 2);
}

// Page trees as readers count them: one page object listed at two places
// is two pages, and a page that carries /Kids of its own is still a page.
// The stamp shows on the pages chosen and on no other.
void TestStampPdf::pagesAsReadersCount_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("pages");
    QTest::addColumn<std::set<int>>("stamped"); // 1-based
    QTest::addColumn<bool>("appended");
    // Objects 3 and 4 are the pages; 3 is listed first and second.
    const QByteArray twice = RawPages("3 0 R 3 0 R 4 0 R", {{}, {}});
    // Both places share one object, so a stamp added to it would show on page 1 too. Marking only
    // one of them needs a page object of its own for that place.
    QTest::newRow("listed twice, the second stamped") << twice << 3 << std::set<int>{2} << true;
    QTest::newRow("listed twice, the first stamped") << twice << 3 << std::set<int>{1} << true;
    QTest::newRow("listed twice, both stamped") << twice << 3 << std::set<int>{1, 2} << true;
    QTest::newRow("listed twice, the other page stamped") << twice << 3 << std::set<int>{3} << true;
    // Offsets then count from the header, and the file is written anew.
    QTest::newRow("listed twice, written anew") << "Leading junk\n" + twice << 3 << std::set<int>{2} << false;
    // Only the second page has the extra /Kids. Taking it for a node of the tree would lose it and
    // shift the page after it from 3 to 2.
    const QByteArray kids = RawPages("3 0 R 4 0 R 5 0 R", {{}, "/Kids []", {}});
    QTest::newRow("a page with empty /Kids, the last stamped") << kids << 3 << std::set<int>{3} << true;
    QTest::newRow("a page with empty /Kids, itself stamped") << kids << 3 << std::set<int>{2} << true;
    QTest::newRow("a page with empty /Kids, written anew") << "Leading junk\n" + kids << 3 << std::set<int>{2, 3}
                                                          << false;
    QTest::newRow("a page with /Kids naming another page") << RawPages("3 0 R 4 0 R", {"/Kids [4 0 R]", {}}) << 2
                                                            << std::set<int>{2} << true;
    // A node whose /Kids is written with an escape is a node all the same.
    const QByteArray page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 7 0 R >>";
    // Objects are numbered from 1 in this order. Object 4 is the inner node; #69 stands for the
    // letter i in a name, so its key is /Kids. Its children name it as their parent through the
    // replaced reference, and pages 3, 5 and 6 make three in all.
    const QByteArray escaped = RawPdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count 3 /Kids [3 0 R 4 0 R] >>", page,
         "<< /Type /Pages /Parent 2 0 R /Count 2 /K#69ds [5 0 R 6 0 R] >>", QByteArray(page).replace("2 0 R", "4 0 R"),
         QByteArray(page).replace("2 0 R", "4 0 R"), RawStream("0.5 g 300 100 200 200 re f")});
    QTest::newRow("a node whose /Kids has an escape") << escaped << 3 << std::set<int>{2, 3} << true;
}

void TestStampPdf::pagesAsReadersCount()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, pages);
    QFETCH(std::set<int>, stamped);
    QFETCH(bool, appended);
    const QString in = write(QStringLiteral("in.pdf"), bytes);
    QPdfDocument shown;
    QCOMPARE(shown.load(in), QPdfDocument::Error::None);
    // The renderer's count is the measure. InspectPdf and the finished job must both agree with
    // it.
    QCOMPARE(shown.pageCount(), pages);
    QCOMPARE(InspectPdf(in).PageCount, pages);
    std::vector<TStampPlacement> placements;
    for (int page : stamped)
        placements.push_back({page, 20, 30});
    const TStampPdfJob stamping = job(in, placements);
    const TPdfInfo done = StampPdfDocument(stamping);
    QCOMPARE(done.PageCount, pages);
    QCOMPARE(done.Appended(), appended);
    if (appended)
        verifyAppended(in, stamping.OutPath);
    else if (const auto check = QpdfCheck(stamping.OutPath))
        QVERIFY2(check->first, qPrintable(check->second));
    QPdfDocument out;
    QCOMPARE(out.load(stamping.OutPath), QPdfDocument::Error::None);
    QCOMPARE(out.pageCount(), pages);
    const QRect place = shownRect(20, 30).adjusted(-3, -3, 3, 3);
    for (int page = 1; page <= pages; ++page) {
        const QImage image = renderPage(stamping.OutPath, page - 1);
        QVERIFY(!image.isNull());
        // True on one side only if the ink is there exactly where the page was chosen, so one line
        // catches a stamp that is absent as well as one too many.
        QVERIFY2(inkBounds(image, place).isEmpty() != stamped.contains(page),
                 stamped.contains(page) ? "a chosen page lacks the stamp" : "a page not chosen is stamped");
        // The grey square every page draws is still there.
        QCOMPARE(QColor(image.pixel(qRound(400 * kScale), qRound(642 * kScale))).lightness(), 128);
    }
}

// A huge file that is not a PDF is told so from its first bytes: nothing
// more of it is read (which would not end for a file this size).
void TestStampPdf::headerReadFirst()
{
    const QString in = m_dir->filePath(QStringLiteral("huge.pdf"));
    QFile file(in);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("GIF89a");
    // The file has a length of a tebibyte but only six bytes of data, as long as the file system
    // can leave the rest unallocated; otherwise the test is skipped.
    if (!file.resize(qint64(1) << 40))
        QSKIP("this file system cannot hold a sparse file of a terabyte");
    file.close();
    try {
        // Inspecting and stamping are tried in turn, because both have to look at the first bytes
        // before they read on.
        InspectPdf(in);
        QFAIL("read");
    } catch (const TAppError &error) {
        QCOMPARE(error.message(), in + QStringLiteral(" は PDF ファイルではありません"));
    }
    try {
        StampPdfDocument(job(in, {{1, 20, 20}}));
        QFAIL("stamped");
    } catch (const TAppError &error) {
        QCOMPARE(error.message(), in + QStringLiteral(" は PDF ファイルではありません"));
    }
}

// A cross-reference table that points nowhere is rebuilt by qpdf: the
// stamp goes on and the repair is told.
void TestStampPdf::repaired()
{
    QByteArray bytes = MakeTextPdf(1);
    const qsizetype at = bytes.lastIndexOf("startxref\n");
    QVERIFY(at > 0);
    // Keeps everything up to the last startxref and then names offset 12, where no cross-reference
    // table begins. The objects themselves are unharmed, so they can still be found by searching
    // the file.
    bytes = bytes.left(at) + "startxref\n12\n%%EOF\n";
    const QString in = write(QStringLiteral("in.pdf"), bytes);
    const TPdfInfo inspected = InspectPdf(in);
    QVERIFY(inspected.Repaired());
    QVERIFY(!inspected.Warnings.isEmpty());
    // What the inspection says about the repair and the rewrite has to match what stamping then
    // does, as the same two answers are checked again below.
    QVERIFY(!inspected.Appended());
    const TStampPdfJob stamping = job(in, {{1, 20, 20}});
    const TPdfInfo done = StampPdfDocument(stamping);
    QVERIFY(done.Repaired());
    // A repaired file's offsets cannot be trusted for an update: written anew.
    QVERIFY(!done.Appended());
    QCOMPARE(PdfRewriteText(in, done), in + QStringLiteral(" は壊れていた箇所を修復して読み込んだため、元のファイルに追記せず全体を書き直しました"));
    if (const auto check = QpdfCheck(stamping.OutPath))
        QVERIFY2(check->first, qPrintable(check->second));
    QVERIFY(!inkBounds(renderPage(stamping.OutPath, 0), shownRect(20, 20)).isEmpty());
}

// qpdf warns of small faults it reads past, and rebuilds the
// cross-reference where the file's own cannot be used: only a rebuild makes
// the file written anew; a file it merely warns of is appended to, and its
// signatures stay valid.
void TestStampPdf::warnedOrRebuilt_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("rebuilt");
    const QByteArray text = MakeTextPdf(1);
    QTest::newRow("/Size too large") << WithSizeTooLarge(text, 50) << false;
    QTest::newRow("startxref on the blank line before xref") << WithStartxrefOnBlankLine(text) << false;
    // Two faults together in a signed file: still only warnings, so it is appended to and
    // SignaturesBreak() stays false.
    QTest::newRow("both, signed") << WithStartxrefOnBlankLine(WithSizeTooLarge(AddSignatureField(text, true), 50))
                                  << false;
    // The page, object 3, is a byte off where the table says.
    QTest::newRow("an object not where the table says") << WithObjectMisplaced(RawPages("3 0 R", {{}}), 3) << true;
}

void TestStampPdf::warnedOrRebuilt()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, rebuilt);
    const QString in = write(QStringLiteral("in.pdf"), bytes);
    const TPdfInfo inspected = InspectPdf(in);
    // Every row must give a warning, or it would not show that warnings alone do not lead to a
    // rewrite.
    QVERIFY(!inspected.Warnings.isEmpty());
    QCOMPARE(inspected.Repaired(), rebuilt);
    QCOMPARE(inspected.Appended(), !rebuilt);
    QCOMPARE(inspected.SignaturesBreak(), false);
    const TStampPdfJob stamping = job(in, {{1, 20, 20}});
    const TPdfInfo done = StampPdfDocument(stamping);
    QCOMPARE(done.Repaired(), rebuilt);
    QCOMPARE(done.Appended(), !rebuilt);
    if (rebuilt)
        QCOMPARE(RewriteReasonText(done.RewriteReason), QStringLiteral("壊れていた箇所を修復して読み込んだ"));
    else
        verifyAppended(in, stamping.OutPath);
    if (const auto check = QpdfCheck(stamping.OutPath))
        QVERIFY2(check->first, qPrintable(check->second));
    QVERIFY(!inkBounds(renderPage(stamping.OutPath, 0), shownRect(20, 20)).isEmpty());
}

// Encrypted without a user password and with changes allowed: anyone may
// open it, and so may we.
void TestStampPdf::ownerPasswordOnly()
{
    const QString in = write(QStringLiteral("in.pdf"), Encrypt(MakeTextPdf(1), "", "owner", true));
    const TStampPdfJob stamping = job(in, {{1, 20, 20}});
    // Appended, the new objects encrypted with the file's key.
    const TPdfInfo done = StampPdfDocument(stamping);
    QVERIFY(done.Appended());
    verifyAppended(in, stamping.OutPath);
    QPDF out;
    out.processFile(QFile::encodeName(stamping.OutPath).constData());
    // No password was given to open it, and it is still encrypted: the update has neither dropped
    // the protection nor added a demand for the user.
    QVERIFY(out.isEncrypted());
    QVERIFY(!inkBounds(renderPage(stamping.OutPath, 0), shownRect(20, 20)).isEmpty());
}


// --at measured from each corner of pages of three shapes as shown: the
// square's nearest corner lands 10 mm across and 20 mm up or down from it.
void TestStampPdf::fromEachCorner_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<TCorner>("corner");
    const QByteArray portrait = MakeTextPdf(1);
    const QByteArray landscape = ChangePdf(portrait, [](QPDF &pdf) {
        PageObject(pdf, 0).replaceKey("/MediaBox", Rect(0, 0, 842, 595));
    });
    // Here the page's own axes and those of the page as shown differ in direction and in origin,
    // so a margin taken from the wrong ones would land elsewhere.
    const QByteArray turned = TurnAndCrop(portrait, 270, QRectF(40, 60, 500, 700));
    const std::pair<const char *, QByteArray> pages[]
        = {{"A4 portrait", portrait}, {"A4 landscape", landscape}, {"turned and cropped", turned}};
    const std::pair<const char *, TCorner> corners[] = {{"top-left", TCorner::TopLeft},
                                                        {"top-right", TCorner::TopRight},
                                                        {"bottom-left", TCorner::BottomLeft},
                                                        {"bottom-right", TCorner::BottomRight}};
    // Three pages by four corners make twelve rows.
    for (const auto &[page, bytes] : pages)
        for (const auto &[name, corner] : corners)
            QTest::addRow("%s, %s", page, name) << bytes << corner;
}

void TestStampPdf::fromEachCorner()
{
    QFETCH(QByteArray, document);
    QFETCH(TCorner, corner);
    const QString in = write(QStringLiteral("in.pdf"), document);
    TStampPdfJob stamping = job(in, {{1, 10, 20, corner}});
    QVERIFY(StampPdfDocument(stamping).Appended());
    const QImage stamped = renderPage(stamping.OutPath, 0);
    QVERIFY(!stamped.isNull());
    const QRect ink = inkBounds(stamped, stamped.rect());
    // 57 and 113 pixels. The two margins differ so that mixing up across and down cannot go
    // unnoticed.
    const int across = qRound(PointsFromMm(10) * kScale);
    const int down = qRound(PointsFromMm(20) * kScale);
    const bool right = corner == TCorner::TopRight || corner == TCorner::BottomRight;
    const bool bottom = corner == TCorner::BottomLeft || corner == TCorner::BottomRight;
    // Pixels from the page's edges to the ink's nearest edges.
    const int fromSide = right ? stamped.width() - 1 - ink.right() : ink.left();
    const int fromEnd = bottom ? stamped.height() - 1 - ink.bottom() : ink.top();
    QVERIFY2(qAbs(fromSide - across) <= 2 && qAbs(fromEnd - down) <= 2,
             qPrintable(QStringLiteral("ink %1,%2 %3x%4 on a page of %5x%6 px")
                            .arg(ink.x()).arg(ink.y()).arg(ink.width()).arg(ink.height())
                            .arg(stamped.width()).arg(stamped.height())));
    // Also asks for the full width, since a stamp cut off at one side could still have the right
    // distance from the other.
    QVERIFY(qAbs(ink.width() - shownRect(0, 0).width()) <= 3);
}

// A solid stamp over a page whose black patch covers the left half of its
// square: the colour on white and on black for each blend and opacity.
void TestStampPdf::ink_data()
{
    QTest::addColumn<TBlend>("blend");
    QTest::addColumn<double>("opacity");
    QTest::addColumn<QColor>("onWhite");
    QTest::addColumn<QColor>("onBlack");
    const QColor ink = kStampInk;
    // Multiplying with white gives the ink itself, so on white the two blends look alike and only
    // the black half tells them apart.
    QTest::newRow("multiply: black stays black") << TBlend::Multiply << 1.0 << ink << QColor(Qt::black);
    QTest::newRow("normal paints over") << TBlend::Normal << 1.0 << ink << ink;
    // Half of the ink and half of what lies below: a red of 220 over white gives (255 + 220) / 2 =
    // 237, its green of 0 gives 127, and over black 110 and 0 remain.
    QTest::newRow("normal, half") << TBlend::Normal << 0.5 << QColor(237, 127, 127) << QColor(110, 0, 0);
    QTest::newRow("multiply, half") << TBlend::Multiply << 0.5 << QColor(237, 127, 127) << QColor(Qt::black);
    QTest::newRow("none at all") << TBlend::Normal << 0.0 << QColor(Qt::white) << QColor(Qt::black);
}

void TestStampPdf::ink()
{
    QFETCH(TBlend, blend);
    QFETCH(double, opacity);
    QFETCH(QColor, onWhite);
    QFETCH(QColor, onBlack);
    const QRect square = shownRect(20, 30);
    // The expected square back in points, from pixels at two per point, since the patch is drawn
    // in points.
    const QRectF squarePt(QPointF(square.topLeft()) / kScale, QSizeF(square.size()) / kScale);
    // Starts 10 points outside the square and is half its width plus 10 wide, so its right edge
    // runs down the square's middle. Above and below it reaches 10 points further.
    const QRectF patch(squarePt.left() - 10, squarePt.top() - 10, squarePt.width() / 2 + 10, squarePt.height() + 20);
    const QString in = write(QStringLiteral("in.pdf"), MakePatchPdf(patch));
    TStampPdfJob stamping = job(in, {{1, 20, 30}});
    // Solid all over, so a sample anywhere in the square hits ink and not a gap in a ring.
    stamping.StampPdf = MakeBlockStampPdf(QRectF(0, 0, 1, 1));
    stamping.Ink.Blend = blend;
    stamping.Ink.Opacity = opacity;
    QVERIFY(StampPdfDocument(stamping).Appended());
    // The renderer leaves what the page does not paint transparent: on paper it is white.
    QImage stamped(renderPage(stamping.OutPath, 0).size(), QImage::Format_ARGB32);
    stamped.fill(Qt::white);
    // The painter is a temporary and is gone at the end of the line, so the drawing is finished
    // before pixels are read.
    QPainter(&stamped).drawImage(0, 0, renderPage(stamping.OutPath, 0));
    const auto near = [](QRgb got, const QColor &want) {
        return qAbs(qRed(got) - want.red()) <= 6 && qAbs(qGreen(got) - want.green()) <= 6
            && qAbs(qBlue(got) - want.blue()) <= 6;
    };
    // A quarter and three quarters of the way across: the middle of each half, away from the line
    // between black and white and from the square's edges.
    const QPoint overBlack(square.left() + square.width() / 4, square.center().y());
    const QPoint overWhite(square.left() + square.width() * 3 / 4, square.center().y());
    const QRgb black = stamped.pixel(overBlack), white = stamped.pixel(overWhite);
    QVERIFY2(near(black, onBlack), qPrintable(QColor(black).name()));
    QVERIFY2(near(white, onWhite), qPrintable(QColor(white).name()));
}

// The ink is a graphics state in the resources of the form the pages draw,
// the stamp inside it a transparency group; every page draws that one form
// with its matrix, and all of it is an appended update.
void TestStampPdf::inkStaysAppendedVectors()
{
    const QString in = write(QStringLiteral("in.pdf"), MakeTextPdf(2));
    TStampPdfJob stamping = job(in, {{1, 20, 30}, {2, 20, 30}});
    // Blend, opacity and a tilt of 5 degrees at once, so that the one shared form has to carry all
    // of them.
    stamping.Ink = {TBlend::Multiply, 0.75, 5};
    QVERIFY(StampPdfDocument(stamping).Appended());
    verifyAppended(in, stamping.OutPath);
    QCOMPARE(census(stamping.OutPath).Images, census(in).Images);
    QPDF pdf;
    pdf.processFile(QFile::encodeName(stamping.OutPath).constData());
    std::set<QPDFObjGen> drawn;
    for (int page = 0; page < 2; ++page) {
        for (auto [name, object] : PageObject(pdf, page).getKey("/Resources").getKey("/XObject").getDictAsMap()) {
            // Only the prefix is compared, so the name may go on in a way that keeps it apart from
            // others on the page.
            if (name.starts_with("/SoramineStamp"))
                drawn.insert(object.getObjGen());
        }
    }
    // Collected by object and not by name: both pages must lead to the same one, or the stamp has
    // been stored twice.
    QCOMPARE(drawn.size(), size_t(1));
    QPDFObjectHandle inked = pdf.getObjectByObjGen(*drawn.begin());
    QPDFObjectHandle state = inked.getDict().getKey("/Resources").getKey("/ExtGState").getKey("/Ink");
    QVERIFY(state.getKey("/BM").isNameAndEquals("/Multiply"));
    // The small letters are the opacity for filling, the capitals that for lines. Setting just one
    // would leave part of the stamp opaque.
    QCOMPARE(state.getKey("/ca").getNumericValue(), 0.75);
    QCOMPARE(state.getKey("/CA").getNumericValue(), 0.75);
    QPDFObjectHandle stamp = inked.getDict().getKey("/Resources").getKey("/XObject").getKey("/Stamp");
    // As a group the stamp is first put together and then blended as a whole. Otherwise its
    // overlapping parts would show through each other at 75 percent.
    QVERIFY(stamp.getDict().getKey("/Group").getKey("/S").isNameAndEquals("/Transparency"));
    // Normal and opaque needs no state at all: the stamp's form is drawn.
    TStampPdfJob plain = job(in, {{1, 20, 30}});
    plain.Ink.Blend = TBlend::Normal;
    QVERIFY(StampPdfDocument(plain).Appended());
    // Searches only the bytes after the input, so nothing the input contains can decide the
    // result. The job wrote over the out.pdf of the first part, which is no longer needed.
    const QByteArray update = ReadFileBytes(plain.OutPath).mid(ReadFileBytes(in).size());
    QVERIFY(!update.contains("/Multiply") && !update.contains("/Transparency"));
}

// A document older than the stamp's ink (transparency came with 1.4) or
// the stamp's own file (1.4 from QPdfWriter) is said to be of that
// version: in the catalog, which an update can change, and in the header of
// a rewrite. A later version is never lowered.
void TestStampPdf::versionRaised_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<TBlend>("blend");
    QTest::addColumn<QString>("header");  // of the output
    QTest::addColumn<QString>("catalog"); // its /Version, empty for none
    const QByteArray text = MakeTextPdf(1);
    // Makes the same page with a chosen version in the header and, if a name is given, another one
    // in the catalog, which takes precedence in a reader when it is the later.
    const auto version = [&](const char *header, const char *catalog = nullptr) {
        return ChangePdf(text, [&](QPDF &pdf) {
            if (catalog)
                pdf.getRoot().replaceKey("/Version", QPDFObjectHandle::newName(catalog));
        }, [&](QPDFWriter &writer) { writer.forcePDFVersion(header); });
    };
    // An appended file begins with the input's bytes, so its header has to go on saying 1.3. The
    // catalog is the place left to say 1.4.
    QTest::newRow("1.3, multiply") << version("1.3") << TBlend::Multiply << QStringLiteral("1.3")
                                   << QStringLiteral("1.4");
    // Without a blend there is still the stamp's own file, which is 1.4, so the result is the
    // same.
    QTest::newRow("1.3, normal") << version("1.3") << TBlend::Normal << QStringLiteral("1.3") << QStringLiteral("1.4");
    QTest::newRow("1.3 said 1.6 in the catalog") << version("1.3", "/1.6") << TBlend::Multiply << QStringLiteral("1.3")
                                                 << QStringLiteral("1.6");
    // Already late enough, so no /Version is added to the catalog.
    QTest::newRow("1.7") << version("1.7") << TBlend::Multiply << QStringLiteral("1.7") << QString();
    QTest::newRow("2.0") << version("2.0") << TBlend::Multiply << QStringLiteral("2.0") << QString();
    // The junk in front makes the file be written anew, and then the header can change as well.
    QTest::newRow("1.3, written anew") << "Leading junk\n" + version("1.3") << TBlend::Multiply << QStringLiteral("1.4")
                                       << QStringLiteral("1.4");
}

void TestStampPdf::versionRaised()
{
    QFETCH(QByteArray, bytes);
    QFETCH(TBlend, blend);
    QFETCH(QString, header);
    QFETCH(QString, catalog);
    const QString in = write(QStringLiteral("in.pdf"), bytes);
    TStampPdfJob stamping = job(in, {{1, 20, 30}});
    stamping.Ink.Blend = blend;
    const TPdfInfo done = StampPdfDocument(stamping);
    if (done.Appended())
        verifyAppended(in, stamping.OutPath);
    QPDF out;
    out.processFile(QFile::encodeName(stamping.OutPath).constData());
    QCOMPARE(QString::fromStdString(out.getPDFVersion()), header);
    QPDFObjectHandle version = out.getRoot().getKey("/Version");
    // A name is given with its slash, so "/1.4" becomes "1.4". With no /Version the text is empty,
    // as the rows for 1.7 and 2.0 expect.
    QCOMPARE(version.isName() ? QString::fromStdString(version.getName()).mid(1) : QString(), catalog);
    QVERIFY(!inkBounds(renderPage(stamping.OutPath, 0), shownRect(20, 30)).isEmpty());
}

// A stamp inked only in its top-left quarter, turned: where the ink lands
// within its square as shown. Turning left takes the top-left quarter to
// the bottom-left one.
void TestStampPdf::tilted_data()
{
    QTest::addColumn<double>("angle");
    QTest::addColumn<int>("rotate");
    QTest::addColumn<QPointF>("quarter"); // of the square, as shown: 0 or 0.5 each
    QTest::newRow("upright") << 0.0 << 0 << QPointF(0, 0);
    QTest::newRow("90 turns left") << 90.0 << 0 << QPointF(0, 0.5);
    QTest::newRow("-90 turns right") << -90.0 << 0 << QPointF(0.5, 0);
    QTest::newRow("180") << 180.0 << 0 << QPointF(0.5, 0.5);
    // The angle is meant as the page is shown, so a page turned by 90 gives the same quarter as an
    // upright one.
    QTest::newRow("90 on a page shown turned") << 90.0 << 90 << QPointF(0, 0.5);
}

void TestStampPdf::tilted()
{
    QFETCH(double, angle);
    QFETCH(int, rotate);
    QFETCH(QPointF, quarter);
    const QString in = write(QStringLiteral("in.pdf"), TurnAndCrop(MakeTextPdf(1), rotate, QRectF()));
    TStampPdfJob stamping = job(in, {{1, 20, 30}});
    // One inked quarter shows which way the stamp was turned, which a full square or a ring would
    // not.
    stamping.StampPdf = MakeBlockStampPdf(QRectF(0, 0, 0.5, 0.5));
    stamping.Ink.AngleDeg = angle;
    QVERIFY(StampPdfDocument(stamping).Appended());
    const QImage stamped = renderPage(stamping.OutPath, 0);
    const QRect square = shownRect(20, 30);
    const QRect ink = inkBounds(stamped, stamped.rect());
    // The quarter's corner moves by half the side or not at all. For 180 degrees both halves are
    // added, and the ink should fill the bottom right quarter.
    const QRect expected(square.left() + qRound(quarter.x() * square.width()),
                         square.top() + qRound(quarter.y() * square.height()), square.width() / 2, square.height() / 2);
    QVERIFY2(qAbs(ink.left() - expected.left()) <= 2 && qAbs(ink.top() - expected.top()) <= 2
                 && qAbs(ink.right() - expected.right()) <= 2 && qAbs(ink.bottom() - expected.bottom()) <= 2,
             qPrintable(QStringLiteral("ink at %1,%2 %3x%4, expected %5,%6")
                            .arg(ink.x()).arg(ink.y()).arg(ink.width()).arg(ink.height())
                            .arg(expected.x()).arg(expected.y())));
}

// Rendering and painting need a GUI application object, so the main function without one, as used
// for the editor's test, would not do here.
QTEST_MAIN(TestStampPdf)
#include "tst_stamppdf.moc"
