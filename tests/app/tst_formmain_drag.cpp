// Dragging the stamp out of the picture: what the drag offers (the PNG at the
// export size, an SVG file at the same size in the transfer folder, gone when
// the run ends), and which movements of the mouse on the picture start it.

#include "formmaintest.h"

#include "app/stampoutputs.h"
#include "export/stampexport.h"
#include "stamp/exportoptions.h"
#include "system/transferfiles.h"

#include <QApplication>
#include <QFileInfo>
#include <QMimeData>
#include <QRegularExpression>
#include <QTest>
#include <QUrl>

using namespace TestUtil;

namespace {

// What the files module hands over: the same calls 書き出し… writes with.
TStampFileBytes exportedFiles(const TStampScene &scene, const TExportOptions &options)
{
    return {StampPng(scene, options), StampSvg(scene, options)};
}

TStampScene sampleScene()
{
    static const TEntryList entries{MakeEntry(QStringLiteral("60"), QStringLiteral("100"), QStringLiteral("24"),
                                              QStringLiteral("検印"), QStringLiteral("IPAGothic"))};
    TStampInput input;
    input.Colour = Qt::black;
    input.Entries = &entries;
    input.Rule1 = {9, 80, 300, 8};
    input.Rule2 = {9, 180, 300, 8};
    return BuildStampScene(input, QStringLiteral("Segoe UI"), 96, 16);
}

// The width and height an SVG states, in millimetres; -1 when it states no such size.
std::pair<double, double> svgSizeMm(const QByteArray &svg)
{
    static const QRegularExpression size(QStringLiteral("<svg[^>]*\\swidth=\"([0-9.]+)mm\"\\s+height=\"([0-9.]+)mm\""));
    const QRegularExpressionMatch match = size.match(QString::fromUtf8(svg));
    if (!match.hasMatch())
        return {-1, -1};
    return {match.captured(1).toDouble(), match.captured(2).toDouble()};
}

} // namespace

class TestFormMainDrag final : public TFormMainTest
{
    Q_OBJECT

public:
    TestFormMainDrag()
    {
        // Stands for $XDG_RUNTIME_DIR, so the drag's files stay in the test's own folder.
        QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
#ifdef Q_OS_WIN
        // Windows keeps them in %TEMP%, which GetTempPath takes from TMP first.
        qputenv("TMP", QDir::toNativeSeparators(m_runtime.path()).toLocal8Bit());
#else
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
#endif
    }

private slots:
    void offersTheFilesAtExportSize_data();
    void offersTheFilesAtExportSize();
    void mouseOnThePicture_data();
    void mouseOnThePicture();

private:
    QTemporaryDir m_runtime;
};

void TestFormMainDrag::offersTheFilesAtExportSize_data()
{
    QTest::addColumn<double>("sizeMm");
    QTest::addColumn<int>("dpi");
    QTest::addColumn<bool>("transparent");

    QTest::newRow("15 mm, 600 dpi") << 15.0 << 600 << false;
    QTest::newRow("21 mm, 300 dpi, transparent") << 21.0 << 300 << true;
    QTest::newRow("12 mm, 1200 dpi") << 12.0 << 1200 << false;
}

void TestFormMainDrag::offersTheFilesAtExportSize()
{
    QFETCH(double, sizeMm);
    QFETCH(int, dpi);
    QFETCH(bool, transparent);

    QWidget window;
    const TStampScene scene = sampleScene();
    const QImage picture(256, 256, QImage::Format_RGB32);
    TSoramineSettings settings;
    settings.Export.Options.SizeMm = sizeMm;
    settings.Export.Options.Dpi = dpi;
    settings.Export.Options.Transparent = transparent;
    TStampOutputs::TEnvironment env;
    env.Window = &window;
    env.Scene = &scene;
    env.Picture = &picture;
    env.Date = [] { return QDate(2023, 10, 5); };
    env.Settings = &settings;
    env.RealSizeFiles = exportedFiles;
    const TStampOutputs outputs(std::move(env));
    QVERIFY(m_runtime.isValid());

    const std::unique_ptr<QMimeData> data = outputs.RealSizeMimeData();
    QCOMPARE(data->formats(), QStringList({QStringLiteral("image/png"), QStringLiteral("text/uri-list")}));

    // The very PNG 実寸でコピー puts on the clipboard, its resolution the export's.
    const QByteArray png = data->data(QStringLiteral("image/png"));
    QCOMPARE(png, StampPng(scene, settings.Export.Options));
    const QImage image = QImage::fromData(png, "png");
    const int side = StampSidePixels(sizeMm, dpi);
    QCOMPARE(image.size(), QSize(side, side));
    QCOMPARE(image.dotsPerMeterX(), qRound(dpi / 0.0254));
    QCOMPARE(image.dotsPerMeterY(), qRound(dpi / 0.0254));
    QCOMPARE(qAlpha(image.pixel(0, 0)), transparent ? 0 : 255); // the export's background choice

    // One local file, in this run's own folder inside the runtime folder, named as 書き出し… names it.
    const QList<QUrl> urls = data->urls();
    QCOMPARE(urls.size(), 1);
    QVERIFY(urls.front().isLocalFile());
    const QFileInfo svgFile(urls.front().toLocalFile());
    QString why;
    QCOMPARE(svgFile.absolutePath(), TransferFolder(why));
    QCOMPARE(svgFile.absoluteDir().dirName(),
             QStringLiteral("soramine-transfer-") + QString::number(QCoreApplication::applicationPid()));
    QCOMPARE(svgFile.absoluteDir().absolutePath(), QDir(m_runtime.path()).filePath(svgFile.absoluteDir().dirName()));
    QCOMPARE(svgFile.fileName(), StampFileName(QDate(2023, 10, 5), TExportFormat::Svg));
    QCOMPARE(svgFile.absoluteDir().entryList(QDir::Files), QStringList{svgFile.fileName()});
    const QByteArray svg = ReadFileBytes(svgFile.filePath());
    QCOMPARE(svg, StampSvg(scene, settings.Export.Options));
    const auto [width, height] = svgSizeMm(svg);
    QVERIFY2(qAbs(width - StampSideMm(sizeMm)) < 1e-3, qPrintable(QString::number(width)));
    QVERIFY2(qAbs(height - StampSideMm(sizeMm)) < 1e-3, qPrintable(QString::number(height)));

    // What the end of the run does takes the file and its folder.
    RemoveTransferFiles();
    QVERIFY(!svgFile.absoluteDir().exists());
}

void TestFormMainDrag::mouseOnThePicture_data()
{
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<int>("distance"); // how far the mouse moves with the button held, in drag distances
    QTest::addColumn<int>("beyond"); // pixels past that
    QTest::addColumn<int>("drags");

    QTest::newRow("a click") << Qt::LeftButton << 0 << 0 << 0;
    QTest::newRow("within the drag distance") << Qt::LeftButton << 1 << -1 << 0;
    QTest::newRow("at the drag distance") << Qt::LeftButton << 1 << 0 << 1;
    QTest::newRow("far, one drag a press") << Qt::LeftButton << 3 << 0 << 1;
    QTest::newRow("right button") << Qt::RightButton << 3 << 0 << 0;
}

void TestFormMainDrag::mouseOnThePicture()
{
    QFETCH(Qt::MouseButton, button);
    QFETCH(int, distance);
    QFETCH(int, beyond);
    QFETCH(int, drags);

    QList<QStringList> offered;
    QList<QWidget *> sources;
    m_runDrag = [&](QWidget *source, std::unique_ptr<QMimeData> data) {
        sources << source;
        offered << data->formats();
    };
    m_realSizeFiles = exportedFiles;
    startForm();
    auto *image = control<TImage>("Image1");
    const QPoint start(100, 120);
    const int far = distance * QApplication::startDragDistance() + beyond;
    QTest::mousePress(image, button, {}, start);
    // In steps, as a hand moves: each move past the distance would start another drag.
    for (int step = 1; step <= 4; ++step)
        QTest::mouseMove(image, start + QPoint(far * step / 4, 0));
    QTest::mouseRelease(image, button, {}, start + QPoint(far, 0));
    QCOMPARE(offered.size(), drags);
    for (int i = 0; i < drags; ++i) {
        QCOMPARE(sources.at(i), image);
        QCOMPARE(offered.at(i), QStringList({QStringLiteral("image/png"), QStringLiteral("text/uri-list")}));
    }
    QCOMPARE(m_errors, QStringList());
}

QTEST_MAIN(TestFormMainDrag)
#include "tst_formmain_drag.moc"
