// The stamp as real-size files: sizes, resolution, and each format opened
// again by a reader of its own and compared with the drawing.

#include "export/stampexport.h"
#include "system/apperror.h"
#include "stamp/vectorstamp.h"
#include "testutil.h"

#include <QBuffer>
#include <QDir>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QPdfDocument>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>

#include <qpdf/Buffer.hh>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

using TestUtil::MakeEntry;

namespace {

TStampScene sampleScene()
{
    // Static because the input takes the list by its address: the pointer set below stays good
    // after this function returns, whatever the scene keeps of it. Every call builds the same
    // scene, so a file made from one call can be compared with a picture made from another.
    static const TEntryList entries{
        MakeEntry(QStringLiteral("70"), QStringLiteral("40"), QStringLiteral("20"), QStringLiteral("総務部"),
                  QStringLiteral("IPAGothic")),
        MakeEntry(QStringLiteral("40"), QStringLiteral("148"), QStringLiteral("18"), QStringLiteral("2023.10.05")),
        MakeEntry(QStringLiteral("90"), QStringLiteral("205"), QStringLiteral("16"), QStringLiteral("山田"),
                  QStringLiteral("IPAMincho"))};
    TStampInput input;
    input.Colour = QColor(0xc0, 0, 0);
    input.Entries = &entries;
    // The rules lie at y 130 and 200 of a 256-unit square and the first text at y 40. The tests
    // below rely on the empty band between them: at y 100 they expect nothing drawn.
    input.Rule1 = {9, 130, 300, 8};
    input.Rule2 = {9, 200, 300, 8};
    return BuildStampScene(input, QStringLiteral("Segoe UI"), 96, 16);
}

// How far two renderings of the stamp are apart: the mean grey difference,
// and the share of pixels that are far off.
struct TDifference
{
    double Mean = 0;
    double FarOff = 0;
};

// Only alpha counts here: ink against no ink, whatever its colour, which the SVG and PDF tests
// check at a point of the ring instead. Both pictures need the same size, since the first one's
// width and height drive the loops and the second is read at the same places. An empty picture
// divides 0 by 0, and the NaN that comes out fails every limit the callers set.
TDifference compare(const QImage &a, const QImage &b)
{
    const QImage x = a.convertToFormat(QImage::Format_ARGB32), y = b.convertToFormat(QImage::Format_ARGB32);
    double sum = 0;
    int far = 0;
    for (int row = 0; row < x.height(); ++row) {
        for (int col = 0; col < x.width(); ++col) {
            const int d = std::abs(qAlpha(x.pixel(col, row)) - qAlpha(y.pixel(col, row)));
            sum += d;
            far += d > 128;
        }
    }
    const double n = double(x.width()) * x.height();
    return {sum / n, far / n};
}

// The vector drawing's ink (alpha) at the given size, as every reader should show it.
QImage reference(int pixels)
{
    return RenderSceneImage(sampleScene(), pixels, true);
}

QImage transparentCanvas(int pixels)
{
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot with a _data twin once
// for each row of it. The tests share no state: each makes its scene and its file anew, in memory
// but for the last one, which saves into a folder of its own.
class TestStampExport final : public QObject
{
    Q_OBJECT

private slots:
    void sizes_data();
    void sizes();
    void formatFromExtension();
    void pngSizeAndResolution_data();
    void pngSizeAndResolution();
    void pngAtExactly256IsTheWindowsStamp();
    void svgIsVectorAtRealSize();
    void pdfIsOneExactVectorPage();
    void failedSaveLeavesNothing();
};

void TestStampExport::sizes_data()
{
    QTest::addColumn<double>("sizeMm");
    QTest::addColumn<int>("dpi");
    QTest::addColumn<double>("sideMm");
    QTest::addColumn<int>("pixels");
    // The side is the size times 256/254, and the pixels are that side at the resolution, rounded:
    // 15 * 256 / 254 = 15.11811 mm, and 15.11811 / 25.4 * 600 = 357.12 gives 357. At 12 mm and 300
    // dpi, 142.85 goes up to 143.
    QTest::newRow("15 mm, 600 dpi") << 15.0 << 600 << 15.11811 << 357;
    QTest::newRow("15 mm, 1200 dpi") << 15.0 << 1200 << 15.11811 << 714;
    QTest::newRow("12 mm, 300 dpi") << 12.0 << 300 << 12.09449 << 143;
    QTest::newRow("the window's stamp at 96 dpi") << 67.2042 << 96 << 67.73338 << 256;
    // 1.00787 / 25.4 * 10 = 0.4 would round to no pixel at all, so the result is held at 1 or
    // more.
    QTest::newRow("1 mm, 10 dpi: one pixel at least") << 1.0 << 10 << 1.00787 << 1;
}

void TestStampExport::sizes()
{
    QFETCH(double, sizeMm);
    QFETCH(int, dpi);
    QFETCH(double, sideMm);
    QFETCH(int, pixels);
    QVERIFY(std::abs(StampSideMm(sizeMm) - sideMm) < 1e-4);
    QCOMPARE(StampSidePixels(sizeMm, dpi), pixels);
}

void TestStampExport::formatFromExtension()
{
    QCOMPARE(ExportFormatOf(QStringLiteral("/a/b.png")), std::optional(TExportFormat::Png));
    QCOMPARE(ExportFormatOf(QStringLiteral("B.SVG")), std::optional(TExportFormat::Svg));
    QCOMPARE(ExportFormatOf(QStringLiteral("c.Pdf")), std::optional(TExportFormat::Pdf));
    QCOMPARE(ExportFormatOf(QStringLiteral("d.bmp")), std::nullopt);
    // Without a dot the name has no extension, and a dot in a folder's name does not count: both
    // give no format rather than a guess from the letters.
    QCOMPARE(ExportFormatOf(QStringLiteral("png")), std::nullopt);
    QCOMPARE(ExportFormatOf(QStringLiteral("/x.png/stamp")), std::nullopt);
}

void TestStampExport::pngSizeAndResolution_data()
{
    QTest::addColumn<int>("dpi");
    QTest::addColumn<bool>("transparent");
    QTest::addColumn<int>("pixels");
    QTest::addColumn<int>("dotsPerMeter");
    // PNG stores whole pixels per metre: 600 / 0.0254 = 23622.05 is kept as 23622. The size stays
    // at the options' default of 15 mm, for which 300 dpi gives 178.56 pixels, so 179.
    QTest::newRow("600 dpi") << 600 << false << 357 << 23622;
    QTest::newRow("600 dpi, transparent") << 600 << true << 357 << 23622;
    QTest::newRow("300 dpi") << 300 << false << 179 << 11811;
    QTest::newRow("1200 dpi, transparent") << 1200 << true << 714 << 47244;
}

void TestStampExport::pngSizeAndResolution()
{
    QFETCH(int, dpi);
    QFETCH(bool, transparent);
    QFETCH(int, pixels);
    QFETCH(int, dotsPerMeter);
    TExportOptions options;
    options.Dpi = dpi;
    options.Transparent = transparent;
    QByteArray png = StampPng(sampleScene(), options);
    QBuffer buffer(&png);
    QImageReader reader(&buffer, "png");
    const QImage image = reader.read();
    QCOMPARE(image.size(), QSize(pixels, pixels));
    QCOMPARE(image.dotsPerMeterX(), dotsPerMeter);
    QCOMPARE(image.dotsPerMeterY(), dotsPerMeter);
    // Inside the circle, between the first text and rule 1.
    QCOMPARE(image.hasAlphaChannel() && qAlpha(image.pixel(pixels / 2, pixels * 100 / 256)) == 0, transparent);
    // With a background every alpha is 255 and says nothing about the ink, so for the opaque rows
    // the reference is compared with itself and the limit below measures the transparent rows
    // alone.
    const TDifference d = compare(transparent ? image : reference(pixels), reference(pixels));
    QVERIFY(d.Mean < 1);
}

void TestStampExport::pngAtExactly256IsTheWindowsStamp()
{
    TExportOptions options;
    // 67.2042 * 256 / 254 / 25.4 * 96 = 256.0 pixels, one for each unit of the scene, so the
    // pixels can be asked to match exactly and not just closely.
    options.SizeMm = 67.2042;
    options.Dpi = 96;
    QByteArray png = StampPng(sampleScene(), options);
    const QImage image = QImage::fromData(png, "png").convertToFormat(QImage::Format_RGB32);
    QCOMPARE(image, RenderSceneImage(sampleScene(), 256, false));
}

void TestStampExport::svgIsVectorAtRealSize()
{
    const QByteArray svg = StampSvg(sampleScene(), TExportOptions{});
    QVERIFY2(svg.contains("width=\"15.1181mm\" height=\"15.1181mm\""), svg.left(600).constData());
    QVERIFY(svg.contains("viewBox=\"0 0 256 256\""));
    // Text as paths: no font is needed where it is opened; and no pixels.
    QVERIFY(!svg.contains("<text"));
    QVERIFY(!svg.contains("<image"));
    QVERIFY(svg.contains("<path"));

    QSvgRenderer renderer(svg);
    QVERIFY(renderer.isValid());
    // At 512 pixels one unit of the 256-unit view box is two pixels: the point (256, 200) below is
    // (128, 100) in the drawing, and (256, 6) is (128, 3), on the ring's top.
    QImage image = transparentCanvas(512);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    QCOMPARE(qAlpha(image.pixel(256, 200)), 0); // no background
    // The ring's ink in the stamp's colour.
    const QRgb ring = image.pixel(256, 6);
    QVERIFY2(qAlpha(ring) == 255 && std::abs(qRed(ring) - 0xc0) <= 2 && qGreen(ring) <= 2 && qBlue(ring) <= 2,
             qPrintable(QString::number(ring, 16)));
    const TDifference d = compare(image, reference(512));
    // Another rasteriser smooths edges in its own way, hence wider limits than for the PNG: a mean
    // below 4 steps, and less than 1 % of the 262144 pixels, some 2600, far off.
    QVERIFY2(d.Mean < 4 && d.FarOff < 0.01, qPrintable(QStringLiteral("%1 %2").arg(d.Mean).arg(d.FarOff)));
}

void TestStampExport::pdfIsOneExactVectorPage()
{
    const QByteArray pdf = StampPdf(sampleScene(), TExportOptions{});
    QPDF document;
    // qpdf reads from this memory without copying it, so pdf must live longer than document;
    // declared first, it is destroyed last.
    document.processMemoryFile("stamp.pdf", pdf.constData(), size_t(pdf.size()));
    const std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(document).getAllPages();
    QCOMPARE(pages.size(), std::size_t(1));
    QPDFPageObjectHelper page = pages.front();
    const auto box = page.getObjectHandle().getKey("/MediaBox").getArrayAsRectangle();
    const double side = 15 * 256.0 / 254 / 25.4 * 72; // 42.85 pt
    QVERIFY2(std::abs(box.urx - box.llx - side) < 0.1 && std::abs(box.ury - box.lly - side) < 0.1,
             qPrintable(QStringLiteral("%1 x %2").arg(box.urx - box.llx).arg(box.ury - box.lly)));
    // Vector only: no image anywhere in the page's resources.
    QVERIFY(page.getImages().empty());
    QVERIFY(!pdf.contains("/Subtype /Image") && !pdf.contains("/Subtype/Image"));
    // Colours in the device operators, never through a named colour space
    // that a program copying the page may rename (and so draw black).
    Pl_Buffer contents("contents");
    page.pipeContents(&contents);
    // getBuffer hands the buffer over to the caller, so this pointer owns it.
    const std::unique_ptr<Buffer> data(contents.getBuffer());
    const QByteArray ops(reinterpret_cast<const char *>(data->getBuffer()), qsizetype(data->getSize()));
    const QList<QByteArray> tokens = ops.simplified().split(' ');
    for (const char *named : {"cs", "CS", "scn", "SCN", "sc", "SC"})
        QVERIFY2(!tokens.contains(named), named);
    QVERIFY(tokens.contains("rg"));
    // The outlines' points carry two decimals of a device unit at most: Qt's
    // five would make the drawing, and every PDF it is stamped on, a third
    // bigger for nothing one can see (the reference below holds the shape).
    qsizetype points = 0;
    // operands counts the numbers standing right before the token. In "1.25 3 m" it is 2 when m is
    // reached, so the two tokens before m are looked at; 1.25 has 4 characters and its dot at 1,
    // and 4 - 1 - 1 = 2 decimals pass. Whatever is not a number sets the count back to 0.
    for (qsizetype i = 0, operands = 0; i < tokens.size(); ++i) {
        const QByteArray &token = tokens[i];
        if (token == "m" || token == "l" || token == "c") {
            for (qsizetype k = i - operands; k < i; ++k) {
                const qsizetype dot = tokens[k].indexOf('.');
                QVERIFY2(dot < 0 || tokens[k].size() - dot - 1 <= 2, tokens[k].constData());
                ++points;
            }
        }
        bool number = false;
        token.toDouble(&number);
        operands = number ? operands + 1 : 0;
    }
    // Guards the loop above, which would find nothing to object to if it met no path operators.
    QVERIFY(points > 100);

    QBuffer buffer;
    buffer.setData(pdf);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument reader;
    reader.load(&buffer);
    QCOMPARE(reader.status(), QPdfDocument::Status::Ready);
    QCOMPARE(reader.pageCount(), 1);
    QVERIFY(std::abs(reader.pagePointSize(0).width() - side) < 0.1);
    QPdfDocumentRenderOptions options;
    const QImage image = reader.render(0, QSize(512, 512), options).convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(qAlpha(image.pixel(256, 200)), 0); // no background
    // The ring's ink in the stamp's colour.
    const QRgb ring = image.pixel(256, 6);
    QVERIFY2(qAlpha(ring) == 255 && std::abs(qRed(ring) - 0xc0) <= 2 && qGreen(ring) <= 2 && qBlue(ring) <= 2,
             qPrintable(QString::number(ring, 16)));
    const TDifference d = compare(image, reference(512));
    QVERIFY2(d.Mean < 4 && d.FarOff < 0.01, qPrintable(QStringLiteral("%1 %2").arg(d.Mean).arg(d.FarOff)));
}

void TestStampExport::failedSaveLeavesNothing()
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("no-such-folder/stamp.pdf"));
    try {
        ExportStampFile(missing, sampleScene(), TExportFormat::Pdf, TExportOptions{});
        QFAIL("no error");
    } catch (const TAppError &error) {
        QVERIFY2(error.message().startsWith(missing + QStringLiteral(" に書き込めません (")), qPrintable(error.message()));
        QVERIFY(error.message().contains(QStringLiteral("No such file or directory")));
    }
    // A PNG too large to draw is refused before any pixel is allocated.
    TExportOptions huge;
    // 1000 mm at 4800 dpi would be 190464 pixels a side, about 145 GB at 4 bytes a pixel, so the
    // refusal has to come from the numbers alone.
    huge.SizeMm = 1000;
    huge.Dpi = 4800;
    const QString big = dir.filePath(QStringLiteral("big.png"));
    QVERIFY_THROWS_EXCEPTION(TAppError, ExportStampFile(big, sampleScene(), TExportFormat::Png, huge));
    // Hidden names are listed too, since a temporary file may start with a dot.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());

    const QString good = dir.filePath(QStringLiteral("stamp.svg"));
    ExportStampFile(good, sampleScene(), TExportFormat::Svg, TExportOptions{});
    QVERIFY(TestUtil::ReadFileBytes(good).startsWith("<?xml"));
}

QTEST_MAIN(TestStampExport)
#include "tst_stampexport.moc"
