// The clipboard: the copy and the transparent copy of the shown stamp, every type
// it is offered in, Ctrl+C, and the size a copy states.

#include "formmaintest.h"
#include "app/stampmenu.h"
#include "stamp/exportoptions.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QClipboard>
#include <QImageWriter>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QTest>

using namespace TestUtil;

namespace {

// The transparent stamp laid over white, as a page under it would show it.
QImage OverWhite(const QImage &transparent)
{
    QImage page(transparent.size(), QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    painter.drawImage(0, 0, transparent);
    return page;
}

// Largest difference of any channel of any pixel.
int MaxDifference(const QImage &a, const QImage &b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    if (x.size() != y.size())
        return 256;
    int worst = 0;
    for (int row = 0; row < x.height(); ++row) {
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row);
            const QRgb q = y.pixel(col, row);
            worst = std::max({ worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                               std::abs(qBlue(p) - qBlue(q)) });
        }
    }
    return worst;
}

QImage ClipboardPng()
{
    return QImage::fromData(QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("image/png")), "PNG");
}

} // namespace

class TestFormMainClipboard final : public TFormMainTest
{
    Q_OBJECT

private slots:
    void copyPutsShownImage();
    void transparentCopyRepeatsShownStamp();
    void everyClipboardTypeShowsTheStamp_data();
    void everyClipboardTypeShowsTheStamp();
    void ctrlCCopiesStampOutsideTextBoxes_data();
    void ctrlCCopiesStampOutsideTextBoxes();
    void copiesStateTheExportSize_data();
    void copiesStateTheExportSize();
};

void TestFormMainClipboard::copyPutsShownImage()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    startForm();
    click("ButtonAdd");
    replaceText(QStringLiteral("ABC"));
    typeNumber("SE_T_X", 60);
    typeNumber("SE_T_Y", 150);
    typeNumber("SE_T_SIZE", 28);
    choose("ColorBox1", 9); // clRed
    clipboard->setText(QStringLiteral("earlier content"));

    click("ButtonCopy");

    QCOMPARE(clipboard->image().size(), QSize(256, 256));
    QCOMPARE(clipboard->image().convertToFormat(QImage::Format_RGB32), picture().convertToFormat(QImage::Format_RGB32));
    QVERIFY(!clipboard->mimeData()->hasText());

    // What the window shows, not a fresh drawing.
    scribble();
    click("ButtonCopy");
    QCOMPARE(clipboard->image().convertToFormat(QImage::Format_RGB32), picture().convertToFormat(QImage::Format_RGB32));
    QCOMPARE(clipboard->image().pixelColor(128, 128), kScribble);
    QVERIFY(m_errors.isEmpty());
}

void TestFormMainClipboard::transparentCopyRepeatsShownStamp()
{
    startForm();
    // The first item names no face: from the second redraw on it is drawn in
    // the face the last item left behind, and the copy must be too.
    click("ButtonAdd");
    replaceText(QStringLiteral("ABCabc"));
    typeNumber("SE_T_SIZE", 26);
    typeNumber("SE_T_X", 40);
    typeNumber("SE_T_Y", 60);
    click("ButtonAdd");
    replaceText(QStringLiteral("$yyyy.mm.dd"));
    typeNumber("SE_T_SIZE", 20);
    typeNumber("SE_T_X", 50);
    typeNumber("SE_T_Y", 150);
    choose("ComboBoxFont", m_form->ComboBoxFont->IndexOf(QStringLiteral("IPAMincho")));
    choose("ColorBox1", 12); // clBlue
    // Written by code: not drawn, so not in the copy either.
    control<TColorBox>("ColorBox1")->SetSelected(clRed);
    QVERIFY(m_errors.isEmpty());
    m_form->show();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    QGuiApplication::clipboard()->clear();

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(m_errors.isEmpty());

    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    QVERIFY(data && data->hasImage());
    const QImage png = ClipboardPng();
    QCOMPARE(png.size(), QSize(256, 256));
    QVERIFY(png.hasAlphaChannel());
    QCOMPARE(qAlpha(png.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(png.pixel(128, 165)), 0);
    QCOMPARE(png.pixel(128, 5), qRgb(0, 0, 255));
    QCOMPARE(png.convertToFormat(QImage::Format_ARGB32),
             m_form->TransparentStampImage().convertToFormat(QImage::Format_ARGB32));
    // Over white it is what the window shows, face and all.
#ifdef Q_OS_WIN
    QSKIP("Windows's font engine smooths text with a gamma on an opaque image and without on a transparent one");
#endif
    QVERIFY2(MaxDifference(OverWhite(png), picture()) <= 2, "the copy differs from the shown stamp");
}

void TestFormMainClipboard::everyClipboardTypeShowsTheStamp_data()
{
    QTest::addColumn<bool>("transparent");

    QTest::newRow("copy") << false;
    QTest::newRow("transparent copy") << true;
}

void TestFormMainClipboard::everyClipboardTypeShowsTheStamp()
{
    QFETCH(bool, transparent);

    startForm();
    click("ButtonAdd");
    replaceText(QStringLiteral("ABCabc"));
    typeNumber("SE_T_SIZE", 30);
    typeNumber("SE_T_Y", 60);
    choose("ColorBox1", 12); // clBlue
    if (transparent)
        m_form->CopyTransparentClick();
    else
        m_form->ButtonCopyClick();
    QVERIFY(m_errors.isEmpty());

    // Every type an image writer knows is offered, as a paste of it receives
    // it: a type that cannot carry alpha gets the transparent stamp over
    // white, never its colours without their alpha (a black square).
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    QVERIFY(data);
    const QStringList types = data->formats();
    for (const QByteArray &format : QImageWriter::supportedImageFormats())
        QVERIFY2(types.contains(QStringLiteral("image/") + QString::fromLatin1(format)), format.constData());
    for (const QString &type : types) {
        if (!type.startsWith(u"image/"))
            continue;
        const QImage image = QImage::fromData(data->data(type), type.mid(6).toUpper().toLatin1().constData());
        QVERIFY2(!image.isNull(), qUtf8Printable(type));
        // The one-bit types dither, JPEG blurs the edges: each is compared
        // by what differs from the shown stamp on average.
        const QImage shown = picture().convertToFormat(QImage::Format_RGB32);
        const QImage pasted = OverWhite(image.convertToFormat(QImage::Format_ARGB32));
        double difference = 0;
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x)
                difference += std::abs(qGray(shown.pixel(x, y)) - qGray(pasted.pixel(x, y)));
        }
        difference /= double(shown.width() * shown.height());
        QVERIFY2(difference < 16, qUtf8Printable(QStringLiteral("%1 differs by %2 on average").arg(type).arg(difference)));
    }
    QVERIFY(ClipboardPng().hasAlphaChannel() == transparent);
}

void TestFormMainClipboard::ctrlCCopiesStampOutsideTextBoxes_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<bool>("copiesStamp");

    QTest::newRow("copy button") << "ButtonCopy" << true;
    QTest::newRow("stamp picture") << "Image1" << true;
    QTest::newRow("item list") << "ComboBox1" << true;
    QTest::newRow("colour list") << "ColorBox1" << true;
    QTest::newRow("text box") << "LE_Text" << false;
    QTest::newRow("spin edit") << "SE_1_LEN" << false;
    QTest::newRow("date picker") << "DateTimePicker1" << false;
}

void TestFormMainClipboard::ctrlCCopiesStampOutsideTextBoxes()
{
    QFETCH(QString, focus);
    QFETCH(bool, copiesStamp);

    startForm();
    click("ButtonAdd");
    replaceText(QStringLiteral("ABC"));
    m_form->show();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    auto *target = m_form->findChild<QWidget *>(focus);
    QVERIFY(target);
    m_form->PageControl1->setCurrentWidget(m_form->PageControl1->widget(0));
    for (QWidget *page = target->parentWidget(); page; page = page->parentWidget()) {
        if (m_form->PageControl1->indexOf(page) >= 0)
            m_form->PageControl1->setCurrentWidget(page);
    }
    target->setFocus();
    QTRY_VERIFY(target->hasFocus() || target->isAncestorOf(QApplication::focusWidget()));
    if (auto *edit = qobject_cast<QLineEdit *>(target))
        edit->selectAll();
    if (auto *spin = qobject_cast<QAbstractSpinBox *>(target))
        spin->selectAll();
    QGuiApplication::clipboard()->setText(QStringLiteral("earlier content"));

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::ControlModifier);

    QVERIFY(m_errors.isEmpty());
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    QVERIFY(data);
    if (copiesStamp) {
        QVERIFY(data->hasImage());
        QCOMPARE(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32),
                 picture().convertToFormat(QImage::Format_RGB32));
    } else {
        QVERIFY(!data->hasImage());
        QVERIFY(data->hasText());
        QVERIFY(data->text() != QStringLiteral("earlier content"));
        QVERIFY(!data->text().isEmpty());
    }
}

void TestFormMainClipboard::copiesStateTheExportSize_data()
{
    QTest::addColumn<bool>("transparent");
    QTest::addColumn<double>("sizeMm");
    // 256 pixels over the square of the circle's diameter: 15 mm is a square of 15.118 mm.
    QTest::newRow("copy, 15 mm by default") << false << 0.0;
    QTest::newRow("transparent copy, 15 mm by default") << true << 0.0;
    QTest::newRow("copy, 21 mm") << false << 21.0;
    QTest::newRow("transparent copy, 12 mm") << true << 12.0;
}

void TestFormMainClipboard::copiesStateTheExportSize()
{
    QFETCH(bool, transparent);
    QFETCH(double, sizeMm);
    startForm();
    click("ButtonAdd");
    replaceText(QStringLiteral("ABC"));
    if (sizeMm > 0) {
        // A stamp loaded by name brings its size into the export choice.
        SaveNamedStamp(stampsFolder(), SampleStamp(QStringLiteral("s"), sizeMm));
        m_form->NamedStampMenu()->LoadStampClick(QStringLiteral("s"));
    }
    const double expectedMm = sizeMm > 0 ? sizeMm : 15.0;
    QCOMPARE(m_form->SoramineSettings().Export.Options.SizeMm, expectedMm);
    if (transparent)
        m_form->CopyTransparentClick();
    else
        m_form->ButtonCopyClick();
    QVERIFY(m_errors.isEmpty());

    const QByteArray png = QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("image/png"));
    QVERIFY(png.contains("pHYs"));
    const QImage pasted = QImage::fromData(png, "PNG");
    const int dotsPerMeter = qRound(256 * 1000 / StampSideMm(expectedMm));
    QCOMPARE(pasted.dotsPerMeterX(), dotsPerMeter);
    QCOMPARE(pasted.dotsPerMeterY(), dotsPerMeter);
    // The pixels are the copy's as before.
    const QImage expected = transparent ? m_form->TransparentStampImage() : picture();
    QCOMPARE(pasted.convertToFormat(QImage::Format_ARGB32), expected.convertToFormat(QImage::Format_ARGB32));
}

QTEST_MAIN(TestFormMainClipboard)
#include "tst_formmain_clipboard.moc"
