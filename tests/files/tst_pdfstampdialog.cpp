#include "files/pdfpagerenderer.h"
#include "files/pdfstampdialog.h"
#include "pdf/placement.h"
#include "pdf/placementeditor.h"
#include "pdftestutil.h"
#include "stamp/exportoptions.h"
#include "stamp/scene.h"
#include "state/stampstate.h"
#include "system/apperror.h"
#include "widgets/errordisplay.h"
#include "testutil.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QLabel>
#include <QPdfDocument>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QMap>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>
#include <optional>

Q_DECLARE_METATYPE(TDiscardAnswer)

using namespace PdfTestUtil;
using namespace TestUtil;

namespace {

QImage redDisc(const QSize &pixels)
{
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kStampInk);
    painter.drawEllipse(QRectF(QPointF(0, 0), QSizeF(pixels)));
    return image;
}

bool near(double a, double b, double tolerance = 0.5)
{
    return qAbs(a - b) <= tolerance;
}

} // namespace

class TestPdfStampDialog final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void openPlaceMoveSave();
    void keyboardOnly();
    void pageNumberBox();
    void firstAndLastPage_data();
    void firstAndLastPage();
    void pageTakesTheFocusVisibly();
    void dragMoves();
    void stampPositionInMm();
    void stampSizeChosen();
    void previewFollowsTheMouse();
    void signedDocumentAsks_data();
    void signedDocumentAsks();
    void openErrorShown();
    void accessibleAndOnScreen();
    void placesFromACorner_data();
    void placesFromACorner();
    void asksBeforeDiscarding_data();
    void asksBeforeDiscarding();
    void discardQuestionOffersSaving();
    void accessKeys();
    void remembersPlacementAndInk();
    void memoryText_data();
    void memoryText();
    void savesWithItsInk();
    void opacityNeverNothing();
    void drawsTheRequestedScene();
    void choosesANamedStamp();
    void rememberedStampGoneGivesTheWindows();
    void readsTheFileItOpened();
    void clickLandsWhereShown_data();
    void clickLandsWhereShown();
    void sameFileAsTheCommandLine_data();
    void sameFileAsTheCommandLine();
    void noticeOnlyForBlankPages_data();
    void noticeOnlyForBlankPages();
    void blankPagesTakeTheirShapes();
    void blankPagesPlaceAsTheRule();

private:
    QWidget *view() const { return m_dialog->findChild<QWidget *>(QStringLiteral("PageView")); }
    QAbstractButton *button(const char *name) const
    {
        return m_dialog->findChild<QAbstractButton *>(QString::fromLatin1(name));
    }
    QString pageLabel() const { return m_dialog->findChild<QLabel *>(QStringLiteral("LabelPage"))->text(); }
    QPoint pixelAt(double xMm, double yMm) const;
    void openFixture(const QByteArray &bytes);
    void showDialog(const TPdfStampRequest &request, TPdfPageRenderers renderers = {});
    // The dialog's request with every seam the tests answer through.
    TPdfStampRequest seamedRequest();

    std::optional<QTemporaryDir> m_dir;
    std::unique_ptr<TPdfStampDialog> m_dialog;
    QString m_in, m_out, m_suggested, m_openFolder, m_remembered;
    QStringList m_asked, m_errors;
    bool m_confirm = true;
    QStringList m_discardAsked;
    TDiscardAnswer m_discard = TDiscardAnswer::Cancel;
    QString m_placement; // as the dialog last remembered it
};

TPdfStampRequest TestPdfStampDialog::seamedRequest()
{
    TPdfStampRequest request;
    request.Options.SizeMm = 15;
    request.RenderStamp = redDisc;
    request.StampPdf = [] { return MakeStampPdf(); };
    request.Folder = QStringLiteral("/nowhere");
    request.RememberFolder = [this](const QString &folder) { m_remembered = folder; };
    request.AskOpenPath = [this](QWidget *, const QString &, const QString &folder) {
        m_openFolder = folder;
        return m_in;
    };
    request.AskSavePath = [this](QWidget *, const QString &, const QString &suggested) {
        m_suggested = suggested;
        return m_out;
    };
    request.Confirm = [this](QWidget *, const QString &text) {
        m_asked << text;
        return m_confirm;
    };
    request.ConfirmDiscard = [this](QWidget *, const QString &text) {
        m_discardAsked << text;
        return m_discard;
    };
    request.RememberPlacement = [this](const QString &placement) { m_placement = placement; };
    return request;
}

void TestPdfStampDialog::init()
{
    m_dir.emplace();
    QVERIFY(m_dir->isValid());
    m_in = m_dir->filePath(QStringLiteral("invoice.pdf"));
    m_out = m_dir->filePath(QStringLiteral("stamped.pdf"));
    m_suggested.clear();
    m_remembered.clear();
    m_asked.clear();
    m_errors.clear();
    m_discardAsked.clear();
    m_discard = TDiscardAnswer::Cancel;
    m_placement.clear();
    SetErrorSinkForTesting([this](const QString &, const QString &text) { m_errors << text; });

    showDialog(seamedRequest());
}

void TestPdfStampDialog::showDialog(const TPdfStampRequest &request, TPdfPageRenderers renderers)
{
    m_dialog = std::make_unique<TPdfStampDialog>(request, nullptr, std::move(renderers));
    m_dialog->resize(600, 700);
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
    // Focus and the window's shortcuts need the dialog to be the active one.
    m_dialog->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_dialog.get()));
}

void TestPdfStampDialog::cleanup()
{
    m_dialog.reset();
    SetErrorSinkForTesting({});
}

QPoint TestPdfStampDialog::pixelAt(double xMm, double yMm) const
{
    const double scale = view()->width() / MmFromPoints(595);
    return QPointF(xMm * scale, yMm * scale).toPoint();
}

void TestPdfStampDialog::openFixture(const QByteArray &bytes)
{
    QVERIFY(WriteFileBytes(m_in, bytes));
    QTest::mouseClick(button("ButtonOpen"), Qt::LeftButton);
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u'\n')));
    QCOMPARE(m_dialog->PdfPath(), m_in);
}

void TestPdfStampDialog::openPlaceMoveSave()
{
    openFixture(MakeTextPdf(3));
    QCOMPARE(m_openFolder, QStringLiteral("/nowhere"));
    QCOMPARE(m_remembered, m_dir->path());
    QCOMPARE(pageLabel(), QStringLiteral("1 / 3"));
    // Fit to width: the whole page's width is in view.
    QVERIFY(qAbs(view()->width() * 842.0 / 595.0 - view()->height()) <= 1);

    const double side = StampSideMm(15);
    QTest::mouseClick(view(), Qt::LeftButton, {}, pixelAt(60, 80));
    QCOMPARE(m_dialog->Placements().size(), size_t(1));
    TStampPlacement placed = m_dialog->Placements().front();
    QCOMPARE(placed.Page, 1);
    QVERIFY(near(placed.XMm, 60 - side / 2) && near(placed.YMm, 80 - side / 2));

    QTest::keyClick(view(), Qt::Key_Right);
    QTest::keyClick(view(), Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(view(), Qt::Key_Up);
    const TStampPlacement moved = m_dialog->Placements().front();
    QCOMPARE(moved.XMm, placed.XMm + 0.5);
    QCOMPARE(moved.YMm, placed.YMm + 4.5);

    QVERIFY(button("ButtonSave")->isEnabled());
    QTest::mouseClick(button("ButtonSave"), Qt::LeftButton);
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u'\n')));
    QCOMPARE(m_suggested, m_dir->filePath(QStringLiteral("invoice_押印.pdf")));
    QVERIFY(m_asked.isEmpty());

    // The saved page has the stamp's ink at the stamp's place.
    QPdfDocument document;
    QCOMPARE(document.load(m_out), QPdfDocument::Error::None);
    QCOMPARE(document.pageCount(), 3);
    const QImage page = document.render(0, QSize(595, 842)).convertToFormat(QImage::Format_ARGB32);
    const QPointF centre(PointsFromMm(moved.XMm + side / 2), PointsFromMm(moved.YMm + side / 2));
    const QRgb ring = page.pixel(QPointF(centre.x(), centre.y() - PointsFromMm(side / 2) + 1.5).toPoint());
    QVERIFY2(qRed(ring) > 150 && qGreen(ring) < 90, qPrintable(QString::number(ring, 16)));
}

// Enter places, Space selects, PageDown turns, Delete removes, Ctrl+Z brings
// back, and the button for every page is reached with Tab.
void TestPdfStampDialog::keyboardOnly()
{
    openFixture(MakeTextPdf(3));
    QTRY_VERIFY(view()->hasFocus());
    QTest::keyClick(view(), Qt::Key_Return);
    QCOMPARE(m_dialog->Placements().size(), size_t(1));
    const double side = StampSideMm(15);
    QVERIFY(near(m_dialog->Placements().front().XMm, MmFromPoints(595) / 2 - side / 2, 0.01));

    QTest::keyClick(m_dialog.get(), Qt::Key_PageDown);
    QCOMPARE(pageLabel(), QStringLiteral("2 / 3"));
    QCOMPARE(m_dialog->SelectedIndex(), -1);
    QTest::keyClick(view(), Qt::Key_Insert);
    QTest::keyClick(view(), Qt::Key_Left, Qt::ShiftModifier);
    QCOMPARE(m_dialog->Placements().size(), size_t(2));
    QCOMPARE(m_dialog->Placements().back().Page, 2);

    QTest::keyClick(view(), Qt::Key_Delete);
    QCOMPARE(m_dialog->Placements().size(), size_t(1));
    QTest::keyClick(view(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(m_dialog->Placements().size(), size_t(2));
    QTest::keyClick(view(), Qt::Key_Z, Qt::ControlModifier); // the Shift+Left
    QTest::keyClick(view(), Qt::Key_Z, Qt::ControlModifier); // the Insert
    QCOMPARE(m_dialog->Placements().size(), size_t(1));
    QTest::keyClick(view(), Qt::Key_Space);
    QCOMPARE(m_dialog->SelectedIndex(), -1); // no stamp on this page to select
    QTest::keyClick(m_dialog.get(), Qt::Key_PageUp);
    QTest::keyClick(view(), Qt::Key_Space);
    QCOMPARE(m_dialog->SelectedIndex(), 0);

    QWidget *allPages = button("ButtonAllPages");
    for (int i = 0; i < 10 && !allPages->hasFocus(); ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QVERIFY(allPages->hasFocus());
    QTest::keyClick(allPages, Qt::Key_Space);
    QCOMPARE(m_dialog->Placements().size(), size_t(3));
    for (int page = 1; page <= 3; ++page) {
        QCOMPARE(m_dialog->Placements()[size_t(page - 1)].Page, page);
        QCOMPARE(m_dialog->Placements()[size_t(page - 1)].XMm, m_dialog->Placements().front().XMm);
    }
}

// The page number typed in its box is the page shown, and the box follows
// the page however it was turned.
void TestPdfStampDialog::pageNumberBox()
{
    auto *box = m_dialog->findChild<QSpinBox *>(QStringLiteral("SpinPage"));
    QVERIFY(box);
    QCOMPARE(box->accessibleName(), QStringLiteral("ページ番号"));
    QVERIFY(!box->isEnabled()); // no document yet
    openFixture(MakeTextPdf(200));
    QVERIFY(box->isEnabled());
    QCOMPARE(box->minimum(), 1);
    QCOMPARE(box->maximum(), 200);
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, QStringLiteral("150"));
    QCOMPARE(pageLabel(), QStringLiteral("1 / 200")); // not through pages 1 and 15
    QTest::keyClick(box, Qt::Key_Return);
    QCOMPARE(pageLabel(), QStringLiteral("150 / 200"));
    QCOMPARE(m_dialog->CurrentPage(), 149);
    QTest::keyClick(box, Qt::Key_Up);
    QCOMPARE(pageLabel(), QStringLiteral("151 / 200"));
    QTest::keyClick(m_dialog.get(), Qt::Key_PageUp);
    QCOMPARE(box->value(), 150);
}

// Ctrl+Home and Ctrl+End turn to the first and last page wherever the focus
// is; Home and End do on the page, and elsewhere stay the field's own.
void TestPdfStampDialog::firstAndLastPage_data()
{
    QTest::addColumn<QString>("focus"); // objectName of the widget with the focus
    QTest::addColumn<bool>("control");
    QTest::addColumn<bool>("turns");
    for (const char *name : {"PageView", "ButtonOpen", "EditPages", "SpinMarginX", "SpinPage"})
        QTest::addRow("Ctrl, %s", name) << QString::fromLatin1(name) << true << true;
    QTest::newRow("on the page") << QStringLiteral("PageView") << false << true;
    QTest::newRow("in the list of pages") << QStringLiteral("EditPages") << false << false;
}

void TestPdfStampDialog::firstAndLastPage()
{
    QFETCH(QString, focus);
    QFETCH(bool, control);
    QFETCH(bool, turns);
    openFixture(MakeTextPdf(200));
    QTest::keyClick(m_dialog.get(), Qt::Key_PageDown);
    QCOMPARE(pageLabel(), QStringLiteral("2 / 200"));
    auto *widget = m_dialog->findChild<QWidget *>(focus);
    QVERIFY(widget);
    widget->setFocus();
    QTRY_VERIFY(widget->hasFocus());
    const Qt::KeyboardModifiers modifiers = control ? Qt::ControlModifier : Qt::NoModifier;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_End, modifiers);
    QCOMPARE(pageLabel(), turns ? QStringLiteral("200 / 200") : QStringLiteral("2 / 200"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home, modifiers);
    QCOMPARE(pageLabel(), turns ? QStringLiteral("1 / 200") : QStringLiteral("2 / 200"));
    QVERIFY(m_errors.isEmpty());
}

// From 開く… the page is a few Tabs away, on every page of the document,
// and 保存… one more; with the focus the page wears a frame it lacks without.
void TestPdfStampDialog::pageTakesTheFocusVisibly()
{
    const auto tabsFromOpen = [this](QWidget *to) {
        button("ButtonOpen")->setFocus();
        int tabs = 0;
        while (tabs < 20 && !to->hasFocus()) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            ++tabs;
        }
        return tabs;
    };
    QVERIFY(tabsFromOpen(view()) <= 3); // with no document too
    openFixture(MakeTextPdf(3));
    for (int page = 0; page < 3; ++page) {
        if (page == 1)
            QTest::keyClick(m_dialog.get(), Qt::Key_PageDown);
        if (page == 2)
            QTest::keyClick(m_dialog.get(), Qt::Key_End, Qt::ControlModifier);
        QVERIFY2(tabsFromOpen(view()) <= 3, qPrintable(pageLabel()));
        // With a stamp placed and selected, 保存… is the next Tab.
        QTest::keyClick(view(), Qt::Key_Return);
        QVERIFY(m_dialog->SelectedIndex() >= 0);
        QVERIFY2(tabsFromOpen(view()) <= 3, qPrintable(pageLabel()));
        QTest::keyClick(view(), Qt::Key_Tab);
        QVERIFY(button("ButtonSave")->hasFocus());
    }
    m_discard = TDiscardAnswer::Discard; // for the file opened again below

    // The page's edge, which the page view draws as paper or frame.
    const auto edge = [this] {
        const QImage shown = view()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QList<QRgb> pixels;
        for (int y = 10; y < shown.height() - 10; y += 37)
            pixels << shown.pixel(0, y) << shown.pixel(1, y) << shown.pixel(shown.width() - 1, y);
        return pixels;
    };
    // Focused by the mouse, not by Tab: still framed.
    QTest::mouseClick(button("ButtonOpen"), Qt::LeftButton); // the same file again
    QTRY_VERIFY(view()->hasFocus());
    const QList<QRgb> focused = edge();
    m_dialog->findChild<QWidget *>(QStringLiteral("ComboCorner"))->setFocus();
    QTRY_VERIFY(!view()->hasFocus());
    const QList<QRgb> unfocused = edge();
    QVERIFY(focused != unfocused);
    view()->setFocus();
    QTRY_VERIFY(view()->hasFocus());
    QCOMPARE(edge(), focused);
}

void TestPdfStampDialog::dragMoves()
{
    openFixture(MakeTextPdf(1));
    QTest::mouseClick(view(), Qt::LeftButton, {}, pixelAt(60, 80));
    const TStampPlacement placed = m_dialog->Placements().front();
    QTest::mousePress(view(), Qt::LeftButton, {}, pixelAt(60, 80));
    QTest::mouseMove(view(), pixelAt(80, 90));
    QTest::mouseMove(view(), pixelAt(100, 120));
    QTest::mouseRelease(view(), Qt::LeftButton, {}, pixelAt(100, 120));
    QCOMPARE(m_dialog->Placements().size(), size_t(1));
    const TStampPlacement moved = m_dialog->Placements().front();
    QVERIFY(near(moved.XMm, placed.XMm + 40) && near(moved.YMm, placed.YMm + 40));
    // Dragged against the edge, it stays on the page.
    QTest::mousePress(view(), Qt::LeftButton, {}, pixelAt(100, 120));
    QTest::mouseMove(view(), QPoint(-50, -50));
    QTest::mouseRelease(view(), Qt::LeftButton, {}, QPoint(-50, -50));
    QCOMPARE(m_dialog->Placements().front().XMm, 0.0);
    QCOMPARE(m_dialog->Placements().front().YMm, 0.0);
    // The whole drag is one step back.
    QTest::keyClick(view(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(m_dialog->Placements().front(), moved);
}

// The selected stamp's position in mm from the chosen corner: shown as it
// is placed and dragged, measured again when the corner changes, and an
// edit moves it, one step back by Ctrl+Z; with none selected the boxes
// are off.
void TestPdfStampDialog::stampPositionInMm()
{
    auto *x = m_dialog->findChild<QDoubleSpinBox *>(QStringLiteral("SpinStampX"));
    auto *y = m_dialog->findChild<QDoubleSpinBox *>(QStringLiteral("SpinStampY"));
    auto *corner = m_dialog->findChild<QComboBox *>(QStringLiteral("ComboCorner"));
    QVERIFY(x && y && !x->isEnabled() && !y->isEnabled());
    openFixture(MakeTextPdf(2));
    const double side = StampSideMm(15);
    const QSizeF a4(MmFromPoints(595), MmFromPoints(842));
    const auto topLeft = [&] { return TopLeftOnPage(m_dialog->Placements().front(), a4, side); };

    QTest::mouseClick(view(), Qt::LeftButton, {}, pixelAt(60, 80));
    QVERIFY(x->isEnabled() && y->isEnabled());
    QVERIFY(near(x->value(), topLeft().x(), 0.05) && near(y->value(), topLeft().y(), 0.05));
    // Live while the mouse still holds it.
    QTest::mousePress(view(), Qt::LeftButton, {}, pixelAt(60, 80));
    QTest::mouseMove(view(), pixelAt(90, 100));
    QVERIFY(near(x->value(), 90 - side / 2) && near(y->value(), 100 - side / 2));
    QTest::mouseRelease(view(), Qt::LeftButton, {}, pixelAt(90, 100));

    // Each corner measures the square's nearest edges; an edit there moves it.
    const QPointF dragged = topLeft();
    struct TCase
    {
        int Corner; // 左上, 右上, 左下, 右下
        double ShownX, ShownY; // of the dragged stamp
    };
    const TCase cases[] = {{0, dragged.x(), dragged.y()},
                           {1, a4.width() - dragged.x() - side, dragged.y()},
                           {2, dragged.x(), a4.height() - dragged.y() - side},
                           {3, a4.width() - dragged.x() - side, a4.height() - dragged.y() - side}};
    for (const TCase &c : cases) {
        corner->setCurrentIndex(c.Corner);
        QVERIFY2(near(x->value(), c.ShownX, 0.05) && near(y->value(), c.ShownY, 0.05), qPrintable(corner->currentText()));
        x->setFocus();
        x->selectAll();
        QTest::keyClicks(x, QStringLiteral("30"));
        QTest::keyClick(x, Qt::Key_Return);
        QCOMPARE(x->value(), 30.0);
        const bool right = c.Corner == 1 || c.Corner == 3;
        QVERIFY2(near(topLeft().x(), right ? a4.width() - 30 - side : 30, 0.01), qPrintable(corner->currentText()));
        QVERIFY(near(topLeft().y(), dragged.y(), 0.01)); // the other axis as it was, not as rounded
        QTest::keyClick(view(), Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(near(topLeft().x(), dragged.x(), 0.01));
        QVERIFY(near(x->value(), c.ShownX, 0.05));
    }
    // Beyond the page it stays whole on it, and the box says where.
    corner->setCurrentIndex(0);
    y->setFocus();
    y->selectAll();
    QTest::keyClicks(y, QStringLiteral("5000"));
    QTest::keyClick(y, Qt::Key_Return);
    QVERIFY(near(topLeft().y(), a4.height() - side, 0.01));
    QVERIFY(near(y->value(), a4.height() - side, 0.05));

    QTest::keyClick(m_dialog.get(), Qt::Key_PageDown); // no stamp selected there
    QVERIFY(!x->isEnabled() && !y->isEnabled());
}

// The size chosen is the size placed, ruled and saved, and is remembered
// with the placement; the stamps already placed keep their corners.
void TestPdfStampDialog::stampSizeChosen()
{
    double rememberedSize = 0;
    TPdfStampRequest request = seamedRequest();
    request.StampPdf = {}; // the real stamp, at the size it has when saved
    request.RememberSize = [&](double sizeMm) { rememberedSize = sizeMm; };
    showDialog(request);
    auto *size = m_dialog->findChild<QDoubleSpinBox *>(QStringLiteral("SpinStampSize"));
    QVERIFY(size);
    QCOMPARE(size->value(), 15.0); // the request's
    openFixture(MakeTextPdf(1));
    QTest::mouseClick(view(), Qt::LeftButton, {}, pixelAt(60, 80));
    const TStampPlacement placed = m_dialog->Placements().front();
    size->setFocus();
    size->selectAll();
    QTest::keyClicks(size, QStringLiteral("24"));
    QTest::keyClick(size, Qt::Key_Return);
    QCOMPARE(m_dialog->Placements().front(), placed);
    QCOMPARE(rememberedSize, 0.0); // not before it is used
    // Enter on the page centres a stamp of the new size.
    QTest::keyClick(view(), Qt::Key_Return);
    const double side = StampSideMm(24);
    QVERIFY(near(m_dialog->Placements().back().XMm, MmFromPoints(595) / 2 - side / 2, 0.01));
    QTest::mouseClick(button("ButtonSave"), Qt::LeftButton);
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u'\n')));
    QCOMPARE(rememberedSize, 24.0);
    QPDF pdf;
    pdf.processFile(QFile::encodeName(m_out).constData());
    bool sized = false;
    for (auto [name, form] : PageObject(pdf, 0).getKey("/Resources").getKey("/XObject").getDictAsMap()) {
        QPDFObjectHandle box = form.getDict().getKey("/BBox");
        sized = sized || (box.isArray() && near(box.getArrayItem(2).getNumericValue(), PointsFromMm(side), 0.01));
    }
    QVERIFY(sized);
}

// The stamp under the mouse is drawn see-through at its true size.
void TestPdfStampDialog::previewFollowsTheMouse()
{
    openFixture(MakeTextPdf(1));
    const QPoint at = pixelAt(100, 150);
    QTest::mouseMove(view(), at);
    const QImage shown = view()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QRgb middle = shown.pixel(at);
    QVERIFY2(qRed(middle) > 230 && qGreen(middle) > 80 && qGreen(middle) < 200, qPrintable(QString::number(middle, 16)));
    const double side = StampSideMm(15) * view()->width() / MmFromPoints(595);
    QCOMPARE(shown.pixel(at + QPoint(int(side / 2) + 3, 0)), qRgb(255, 255, 255));
    QVERIFY(m_dialog->Placements().empty());
}

void TestPdfStampDialog::signedDocumentAsks_data()
{
    QTest::addColumn<bool>("confirm");
    QTest::newRow("confirmed") << true;
    QTest::newRow("declined") << false;
}

void TestPdfStampDialog::signedDocumentAsks()
{
    QFETCH(bool, confirm);
    m_confirm = confirm;
    // Stamping leaves a certification invalid: the user is asked first.
    openFixture(Certify(MakeTextPdf(1), 1));
    QTest::mouseClick(view(), Qt::LeftButton, {}, pixelAt(60, 80));
    QTest::mouseClick(button("ButtonSave"), Qt::LeftButton);
    QCOMPARE(m_asked.size(), 1);
    QVERIFY(m_asked.front().startsWith(PdfSignaturesText(m_in, InspectPdf(m_in))));
    QCOMPARE(QFile::exists(m_out), confirm);
    QVERIFY(m_errors.isEmpty());
}

void TestPdfStampDialog::openErrorShown()
{
    openFixture(MakeTextPdf(2));
    QVERIFY(WriteFileBytes(m_in, "not a PDF at all"));
    QTest::mouseClick(button("ButtonOpen"), Qt::LeftButton);
    QCOMPARE(m_errors, QStringList{m_in + QStringLiteral(" は PDF ファイルではありません.")});
    // The document shown before stays.
    QCOMPARE(pageLabel(), QStringLiteral("1 / 2"));
}

void TestPdfStampDialog::accessibleAndOnScreen()
{
    const QList<QWidget *> widgets = m_dialog->findChildren<QWidget *>();
    for (QWidget *widget : widgets) {
        if (widget->focusPolicy() == Qt::NoFocus && !qobject_cast<QLabel *>(widget) && widget->objectName() != u"PageScroll")
            continue;
        QVERIFY2(!widget->accessibleName().isEmpty(), widget->metaObject()->className());
    }
    TPdfStampDialog big({});
    big.show();
    const QRect available = big.screen()->availableGeometry();
    QVERIFY(available.contains(big.frameGeometry()) || available.contains(big.geometry()));
    QVERIFY(!big.findChild<QWidget *>(QStringLiteral("PageView"))->accessibleDescription().isEmpty());
}

// A corner, margins and a list of pages: each stamp's square lies the
// margins in from that corner of its page; a list that is no list, or names
// a page the document lacks, is shown as an error and places nothing.
void TestPdfStampDialog::placesFromACorner_data()
{
    QTest::addColumn<int>("corner"); // 左上, 右上, 左下, 右下
    QTest::addColumn<QString>("pages");
    QTest::addColumn<QList<int>>("placed");
    QTest::addColumn<QString>("error");
    QTest::newRow("top-left, all") << 0 << QStringLiteral("all") << QList<int>{1, 2, 3} << QString();
    QTest::newRow("top-right, a list") << 1 << QStringLiteral("1,3") << QList<int>{1, 3} << QString();
    QTest::newRow("bottom-left, to the last") << 2 << QStringLiteral("2-last") << QList<int>{2, 3} << QString();
    QTest::newRow("bottom-right, the last") << 3 << QStringLiteral("last") << QList<int>{3} << QString();
    QTest::newRow("no list") << 3 << QStringLiteral("3-1") << QList<int>{} << QStringLiteral("3-1");
    QTest::newRow("beyond the last") << 3 << QStringLiteral("2,5") << QList<int>{}
                                     << QStringLiteral("5 ページ目はありません (全 3 ページ)");
}

void TestPdfStampDialog::placesFromACorner()
{
    QFETCH(int, corner);
    QFETCH(QString, pages);
    QFETCH(QList<int>, placed);
    QFETCH(QString, error);
    openFixture(MakeTextPdf(3));
    m_dialog->findChild<QComboBox *>(QStringLiteral("ComboCorner"))->setCurrentIndex(corner);
    m_dialog->findChild<QDoubleSpinBox *>(QStringLiteral("SpinMarginX"))->setValue(10);
    m_dialog->findChild<QDoubleSpinBox *>(QStringLiteral("SpinMarginY"))->setValue(20);
    auto *edit = m_dialog->findChild<QLineEdit *>(QStringLiteral("EditPages"));
    edit->clear();
    QTest::keyClicks(edit, pages);
    QTest::mouseClick(button("ButtonApplyPages"), Qt::LeftButton);
    QCOMPARE(m_errors.size(), error.isEmpty() ? 0 : 1);
    if (!error.isEmpty())
        QVERIFY2(m_errors.front().contains(error), qPrintable(m_errors.front()));
    QCOMPARE(int(m_dialog->Placements().size()), int(placed.size()));
    const double side = StampSideMm(15);
    const QSizeF a4(MmFromPoints(595), MmFromPoints(842));
    const bool right = corner == 1 || corner == 3;
    const bool bottom = corner >= 2;
    for (size_t i = 0; i < m_dialog->Placements().size(); ++i) {
        const TStampPlacement &p = m_dialog->Placements()[i];
        QCOMPARE(p.Page, placed[qsizetype(i)]);
        // Kept as the rule gave it, as the command line hands it on.
        QCOMPARE(int(p.From), corner);
        QCOMPARE(p.XMm, 10.0);
        QCOMPARE(p.YMm, 20.0);
        const QPointF topLeft = TopLeftOnPage(p, a4, side);
        QVERIFY(near(topLeft.x(), right ? a4.width() - 10 - side : 10, 0.01));
        QVERIFY(near(topLeft.y(), bottom ? a4.height() - 20 - side : 20, 0.01));
    }
    // One step back takes them all.
    QTest::keyClick(view(), Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(m_dialog->Placements().empty());
}

// Placed stamps not saved: 閉じる, Escape and opening a file ask, and
// only 破棄, or 保存 with the file saved, lets them go. Saved ones go
// without a question.
void TestPdfStampDialog::asksBeforeDiscarding_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<TDiscardAnswer>("answer");
    QTest::addColumn<bool>("saveCancelled"); // the save dialog, when 保存 opens it
    for (const char *how : {"close", "escape", "open"}) {
        const QString way = QString::fromLatin1(how);
        QTest::addRow("%s, cancelled", how) << way << false << TDiscardAnswer::Cancel << false;
        QTest::addRow("%s, discarded", how) << way << false << TDiscardAnswer::Discard << false;
        QTest::addRow("%s, saved when asked", how) << way << false << TDiscardAnswer::Save << false;
        QTest::addRow("%s, its save cancelled", how) << way << false << TDiscardAnswer::Save << true;
        QTest::addRow("%s, after saving", how) << way << true << TDiscardAnswer::Cancel << false;
    }
}

void TestPdfStampDialog::asksBeforeDiscarding()
{
    QFETCH(QString, how);
    QFETCH(bool, saved);
    QFETCH(TDiscardAnswer, answer);
    QFETCH(bool, saveCancelled);
    m_discard = answer;
    openFixture(MakeTextPdf(2));
    QTest::mouseClick(view(), Qt::LeftButton, {}, pixelAt(60, 80));
    if (saved)
        QTest::mouseClick(button("ButtonSave"), Qt::LeftButton);
    QVERIFY(m_discardAsked.isEmpty());
    QCOMPARE(QFile::exists(m_out), saved);
    const QString out = m_out;
    if (saveCancelled)
        m_out.clear();
    if (how == u"close")
        QTest::mouseClick(button("ButtonClose"), Qt::LeftButton);
    else if (how == u"escape")
        QTest::keyClick(m_dialog.get(), Qt::Key_Escape);
    else
        QTest::mouseClick(button("ButtonOpen"), Qt::LeftButton);
    QCOMPARE(m_discardAsked.size(), saved ? 0 : 1);
    if (!saved)
        QVERIFY(m_discardAsked.front().contains(QStringLiteral("invoice.pdf")));
    const bool savedNow = answer == TDiscardAnswer::Save && !saveCancelled;
    QCOMPARE(QFile::exists(out), saved || savedNow);
    const bool gone = saved || answer == TDiscardAnswer::Discard || savedNow;
    if (how == u"open")
        QCOMPARE(m_dialog->Placements().empty(), gone); // the file again, afresh
    else
        QCOMPARE(m_dialog->isVisible(), !gone);
    QVERIFY(m_errors.isEmpty());
}

// The system's question, as the user meets it: 保存, 破棄 and キャンセル
// with their keys, キャンセル by Enter and by Escape.
void TestPdfStampDialog::discardQuestionOffersSaving()
{
    TPdfStampRequest request = seamedRequest();
    request.ConfirmDiscard = {};
    showDialog(request);
    openFixture(MakeTextPdf(1));
    QTest::mouseClick(view(), Qt::LeftButton, {}, pixelAt(60, 80));
    QStringList captions;
    QString defaultCaption;
    bool answered = false;
    QTimer::singleShot(0, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        for (QAbstractButton *offered : box->buttons())
            captions << offered->text();
        defaultCaption = box->defaultButton()->text();
        QVERIFY(box->text().contains(QStringLiteral("invoice.pdf")));
        QTest::keyClick(box, Qt::Key_Escape);
        answered = true;
    });
    QTest::mouseClick(button("ButtonClose"), Qt::LeftButton);
    QVERIFY(answered);
    captions.sort();
    QStringList expected{QStringLiteral("保存(&S)…"), QStringLiteral("破棄(&D)"), QStringLiteral("キャンセル")};
    expected.sort();
    QCOMPARE(captions, expected);
    QCOMPARE(defaultCaption, QStringLiteral("キャンセル"));
    QVERIFY(m_dialog->isVisible());
    QCOMPARE(m_dialog->Placements().size(), size_t(1));
}

// Every button and every label of a field has its own access key, and the
// key does what the button does.
void TestPdfStampDialog::accessKeys()
{
    QMap<QChar, QString> keys; // the key, and whose it is
    const auto keyOf = [&](const QString &text, const QString &who) {
        const qsizetype at = text.indexOf(QStringLiteral("(&"));
        QVERIFY2(at > 0 && text.mid(at + 3, 1) == u")", qPrintable(who + QStringLiteral(": ") + text));
        const QChar key = text.at(at + 2).toUpper();
        QVERIFY2(!keys.contains(key), qPrintable(who + QStringLiteral(" and ") + keys.value(key) + QStringLiteral(": ") + key));
        keys.insert(key, who);
    };
    for (QAbstractButton *each : m_dialog->findChildren<QAbstractButton *>()) {
        QVERIFY(!each->objectName().isEmpty());
        keyOf(each->text(), each->objectName());
    }
    for (QLabel *label : m_dialog->findChildren<QLabel *>()) {
        if (label->buddy() && label->text().contains(u'&'))
            keyOf(label->text(), label->text());
    }
    // The captions as they were, with their keys added.
    QCOMPARE(button("ButtonOpen")->text(), QStringLiteral("開く(&O)…"));
    QCOMPARE(button("ButtonSave")->text(), QStringLiteral("保存(&S)…"));

    openFixture(MakeTextPdf(2));
    // A button's key clicks it as a press shown, a moment later.
    QTest::keyClick(m_dialog.get(), Qt::Key_N, Qt::AltModifier);
    QTRY_COMPARE(pageLabel(), QStringLiteral("2 / 2"));
    QTest::keyClick(view(), Qt::Key_Return);
    QTest::keyClick(m_dialog.get(), Qt::Key_S, Qt::AltModifier);
    QTRY_VERIFY(QFile::exists(m_out));
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u'\n')));
}

// Applying or saving remembers the corner, margins and ink; a dialog made
// with what was remembered shows it again.
void TestPdfStampDialog::remembersPlacementAndInk()
{
    openFixture(MakeTextPdf(1));
    m_dialog->findChild<QComboBox *>(QStringLiteral("ComboCorner"))->setCurrentIndex(3);
    m_dialog->findChild<QDoubleSpinBox *>(QStringLiteral("SpinMarginX"))->setValue(12.5);
    m_dialog->findChild<QDoubleSpinBox *>(QStringLiteral("SpinMarginY"))->setValue(8);
    m_dialog->findChild<QComboBox *>(QStringLiteral("ComboBlend"))->setCurrentIndex(1);
    m_dialog->findChild<QSpinBox *>(QStringLiteral("SpinOpacity"))->setValue(80);
    m_dialog->findChild<QDoubleSpinBox *>(QStringLiteral("SpinAngle"))->setValue(-4);
    QTest::mouseClick(button("ButtonApplyPages"), Qt::LeftButton);
    QCOMPARE(m_placement, QStringLiteral("bottom-right,12.5,8,normal,80,-4"));

    TPdfStampRequest request;
    request.Placement = m_placement;
    TPdfStampDialog again(request);
    QCOMPARE(again.findChild<QComboBox *>(QStringLiteral("ComboCorner"))->currentText(), QStringLiteral("右下"));
    QCOMPARE(again.findChild<QDoubleSpinBox *>(QStringLiteral("SpinMarginX"))->value(), 12.5);
    QCOMPARE(again.findChild<QComboBox *>(QStringLiteral("ComboBlend"))->currentText(), QStringLiteral("通常"));
    QVERIFY(again.Memory() == m_dialog->Memory());
}

void TestPdfStampDialog::memoryText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("readAs");
    const QString defaults = QStringLiteral("top-left,20,20,multiply,100,0");
    QTest::newRow("defaults") << QString() << defaults;
    QTest::newRow("as written") << QStringLiteral("top-right,5,7.5,normal,50,3")
                                << QStringLiteral("top-right,5,7.5,normal,50,3");
    QTest::newRow("unknown corner") << QStringLiteral("middle,5,7,normal,50,3") << defaults;
    QTest::newRow("opacity beyond") << QStringLiteral("top-right,5,7,normal,150,3") << defaults;
    QTest::newRow("no opacity") << QStringLiteral("top-right,5,7,normal,0,3") << defaults;
    QTest::newRow("unknown blend") << QStringLiteral("top-right,5,7,screen,50,3") << defaults;
    QTest::newRow("too few") << QStringLiteral("top-right,5,7") << defaults;
    QTest::newRow("not numbers") << QStringLiteral("top-right,a,7,normal,50,3") << defaults;
}

void TestPdfStampDialog::memoryText()
{
    QFETCH(QString, text);
    QFETCH(QString, readAs);
    QCOMPARE(TPdfStampMemory::FromText(text).ToText(), readAs);
}

// The ink chosen is the ink saved: 通常 at half strength.
void TestPdfStampDialog::savesWithItsInk()
{
    openFixture(MakeTextPdf(1));
    m_dialog->findChild<QComboBox *>(QStringLiteral("ComboBlend"))->setCurrentIndex(1);
    m_dialog->findChild<QSpinBox *>(QStringLiteral("SpinOpacity"))->setValue(50);
    QTest::mouseClick(view(), Qt::LeftButton, {}, pixelAt(60, 80));
    QTest::mouseClick(button("ButtonSave"), Qt::LeftButton);
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u'\n')));
    QPDF pdf;
    pdf.processFile(QFile::encodeName(m_out).constData());
    // The graphics state of the form the page draws.
    bool found = false;
    for (auto [name, form] : PageObject(pdf, 0).getKey("/Resources").getKey("/XObject").getDictAsMap()) {
        QPDFObjectHandle state = form.getDict().getKey("/Resources").getKey("/ExtGState").getKey("/Ink");
        found = found || (state.getKey("/BM").isNameAndEquals("/Normal") && state.getKey("/ca").getNumericValue() == 0.5);
    }
    QVERIFY(found);
    QVERIFY(m_placement.endsWith(QStringLiteral(",normal,50,0")));
}

// The opacity goes down to 1 %, never to none: a stamp of no ink would be
// saved as if it had been pressed.
void TestPdfStampDialog::opacityNeverNothing()
{
    auto *opacity = m_dialog->findChild<QSpinBox *>(QStringLiteral("SpinOpacity"));
    // Stepped down by the keyboard from 5 %, and set outright.
    opacity->setValue(5);
    opacity->setFocus();
    QTest::keyClick(opacity, Qt::Key_PageDown);
    QVERIFY2(m_dialog->Memory().Ink.Opacity > 0, qPrintable(m_dialog->Memory().ToText()));
    opacity->setValue(0);
    QVERIFY2(m_dialog->Memory().Ink.Opacity > 0, qPrintable(m_dialog->Memory().ToText()));
}

// Without drawing seams the dialog draws the request's own scene, at the
// request's size: in the preview and in the saved file alike.
void TestPdfStampDialog::drawsTheRequestedScene()
{
    static const TEntryList noItems;
    TStampInput input;
    input.Colour = Qt::blue;
    input.Entries = &noItems;
    input.Rule1 = {0, 128, 256, 40}; // a broad band through the middle
    TPdfStampRequest request = seamedRequest();
    request.RenderStamp = {};
    request.StampPdf = {};
    request.Scene = BuildStampScene(input, QStringLiteral("IPAGothic"), 96, 16);
    request.Options.SizeMm = 20;
    showDialog(request);
    openFixture(MakeTextPdf(1));

    const QPoint at = pixelAt(90, 140);
    QTest::mouseMove(view(), at);
    const QRgb shown = view()->grab().toImage().pixel(at);
    QVERIFY2(qBlue(shown) > qRed(shown) + 60, qPrintable(QString::number(shown, 16)));
    QTest::mouseClick(view(), Qt::LeftButton, {}, at);
    QTest::mouseClick(button("ButtonSave"), Qt::LeftButton);
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u'\n')));

    // The stamp's form is the square of a 20 mm stamp, in the scene's blue.
    QPDF pdf;
    pdf.processFile(QFile::encodeName(m_out).constData());
    const double sidePt = PointsFromMm(StampSideMm(20));
    bool sized = false;
    for (auto [name, form] : PageObject(pdf, 0).getKey("/Resources").getKey("/XObject").getDictAsMap()) {
        QPDFObjectHandle box = form.getDict().getKey("/BBox");
        sized = sized || (box.isArray() && near(box.getArrayItem(2).getNumericValue(), sidePt, 0.01));
    }
    QVERIFY(sized);
    QPdfDocument document;
    QCOMPARE(document.load(m_out), QPdfDocument::Error::None);
    const QImage page = document.render(0, QSize(1190, 1684));
    const QRgb saved = page.pixel(QPointF(PointsFromMm(90) * 2, PointsFromMm(140) * 2).toPoint());
    QVERIFY2(qBlue(saved) > 150 && qRed(saved) < 90, qPrintable(QString::number(saved, 16)));
}

namespace {

// Five pages as unlike as pages come: A4; landscape, turned a quarter;
// cropped and turned three quarters; twice the size in user units of 2
// points (Qt PDF shows it at half its size); and cropped, turned half way,
// in units of 2 points.
QByteArray mixedPages()
{
    return ChangePdf(MakeTextPdf(5), [](QPDF &pdf) {
        const auto page = [&pdf](int index) { return PageObject(pdf, index); };
        page(1).replaceKey("/MediaBox", Rect(0, 0, 842, 595));
        page(1).replaceKey("/Rotate", QPDFObjectHandle::newInteger(90));
        page(2).replaceKey("/CropBox", Rect(40, 50, 500, 780));
        page(2).replaceKey("/Rotate", QPDFObjectHandle::newInteger(-90));
        page(3).replaceKey("/MediaBox", Rect(0, 0, 300, 420));
        page(3).replaceKey("/UserUnit", QPDFObjectHandle::newReal(2.0, 1));
        page(4).replaceKey("/MediaBox", Rect(0, 0, 400, 300));
        page(4).replaceKey("/CropBox", Rect(380, 290, 20, 10));
        page(4).replaceKey("/Rotate", QPDFObjectHandle::newInteger(180));
        page(4).replaceKey("/UserUnit", QPDFObjectHandle::newReal(2.0, 1));
    });
}

} // namespace

// The page shown and the file saved come from the file as it was opened,
// read as they are needed: another file put in its place later (as a save
// of another program replaces it) changes neither.
void TestPdfStampDialog::readsTheFileItOpened()
{
    openFixture(MakeTextPdf(3));
    const QString other = m_dir->filePath(QStringLiteral("other.pdf"));
    QVERIFY(WriteFileBytes(other, MakeTextPdf(1, QStringLiteral("Other"))));
    QVERIFY(QFile::remove(m_in));
    QVERIFY(QFile::rename(other, m_in));

    QTest::keyClick(m_dialog.get(), Qt::Key_PageDown);
    QTest::keyClick(m_dialog.get(), Qt::Key_PageDown);
    QCOMPARE(pageLabel(), QStringLiteral("3 / 3"));
    // The third page's text is drawn: black on the white paper.
    const QImage shown = view()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    bool text = false;
    for (int y = 0; y < shown.height() && !text; ++y) {
        for (int x = 0; x < shown.width() && !text; ++x)
            text = qGray(shown.pixel(x, y)) < 100;
    }
    QVERIFY(text);
    QTest::keyClick(view(), Qt::Key_Return);
    QTest::mouseClick(button("ButtonSave"), Qt::LeftButton);
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u'\n')));
    QPdfDocument saved;
    QCOMPARE(saved.load(m_out), QPdfDocument::Error::None);
    QCOMPARE(saved.pageCount(), 3);
}

// A click puts the stamp in the file where the page showed it, on pages
// whose size Qt PDF tells otherwise than the file (units of 2 points) or
// that are cropped and turned; on blank pages (a build without Qt PDF) too.
void TestPdfStampDialog::clickLandsWhereShown_data()
{
    QTest::addColumn<QRectF>("media");
    QTest::addColumn<QRectF>("crop"); // none when empty
    QTest::addColumn<int>("rotate");
    QTest::addColumn<double>("unit");
    QTest::addColumn<bool>("blank");
    for (const bool blank : {false, true}) {
        const char *pages = blank ? ", blank" : "";
        QTest::addRow("units of 2 points%s", pages) << QRectF(0, 0, 300, 420) << QRectF() << 0 << 2.0 << blank;
        QTest::addRow("cropped, a quarter turn%s", pages)
            << QRectF(0, 0, 595, 842) << QRectF(40, 50, 460, 730) << 90 << 1.0 << blank;
        QTest::addRow("units of 2 points, cropped, half a turn%s", pages)
            << QRectF(0, 0, 400, 300) << QRectF(20, 10, 360, 280) << 180 << 2.0 << blank;
    }
}

void TestPdfStampDialog::clickLandsWhereShown()
{
    QFETCH(QRectF, media);
    QFETCH(QRectF, crop);
    QFETCH(int, rotate);
    QFETCH(double, unit);
    QFETCH(bool, blank);
    TPdfStampRequest request = seamedRequest();
    request.StampPdf = [] { return MakeBlockStampPdf(QRectF(0, 0, 1, 1)); }; // ink over all its square
    showDialog(request, blank ? TPdfPageRenderers(NewBlankPageRenderer) : TPdfPageRenderers());
    openFixture(ChangePdf(MakeTextPdf(1), [&](QPDF &pdf) {
        QPDFObjectHandle page = PageObject(pdf, 0);
        page.replaceKey("/MediaBox", Rect(media.left(), media.top(), media.right(), media.bottom()));
        if (!crop.isEmpty())
            page.replaceKey("/CropBox", Rect(crop.left(), crop.top(), crop.right(), crop.bottom()));
        page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(rotate));
        if (unit != 1)
            page.replaceKey("/UserUnit", QPDFObjectHandle::newReal(unit, 1));
    }));
    const QPoint at(view()->width() * 3 / 10, view()->height() * 6 / 10);
    QTest::mouseClick(view(), Qt::LeftButton, {}, at);
    QTest::mouseClick(button("ButtonSave"), Qt::LeftButton);
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u'\n')));

    // Qt PDF draws the saved page into the view's shape, as the view did.
    QPdfDocument document;
    QCOMPARE(document.load(m_out), QPdfDocument::Error::None);
    const QImage page = document.render(0, view()->size()).convertToFormat(QImage::Format_ARGB32);
    const QRgb inked = page.pixel(at);
    QVERIFY2(qRed(inked) > 150 && qGreen(inked) < 90, qPrintable(QString::number(inked, 16)));
    // A stamp's side to the right, the paper is bare.
    const QRectF shown = crop.isEmpty() ? media : crop;
    const double widthPt = unit * (rotate % 180 == 0 ? shown.width() : shown.height());
    const double sidePixels = view()->width() * StampSideMm(15) / MmFromPoints(widthPt);
    const QRgb beside = page.pixel(at + QPoint(qRound(sidePixels), 0));
    QVERIFY2(!(qAlpha(beside) > 0 && qRed(beside) > 150 && qGreen(beside) < 90),
             qPrintable(QString::number(beside, 16)));
}

// ページに適用 and 保存… write, byte for byte, the file the command line
// writes with the same corner, margins, pages and ink: both work the rule
// out on the file's own geometry, a stamp partly off a page included.
void TestPdfStampDialog::sameFileAsTheCommandLine_data()
{
    QTest::addColumn<int>("corner"); // 左上, 右上, 左下, 右下
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::addColumn<QString>("pages");
    QTest::addColumn<int>("blend"); // 乗算, 通常
    QTest::addColumn<int>("opacity");
    QTest::addColumn<double>("angle");
    QTest::addColumn<QString>("stamp"); // a named stamp (--stamp), or the window's
    QTest::newRow("bottom-right, every page") << 3 << 10.0 << 15.0 << QStringLiteral("all") << 0 << 100 << 0.0 << "";
    QTest::newRow("top-right, turned, half ink")
        << 1 << 12.5 << 8.0 << QStringLiteral("2-last") << 1 << 50 << -12.5 << "";
    QTest::newRow("bottom-left, at the very corner")
        << 2 << 0.0 << 0.0 << QStringLiteral("1,3-5") << 0 << 80 << 30.0 << "";
    // Beyond the half-size page Qt PDF shows, within the page the file has.
    QTest::newRow("far in, in units of 2 points")
        << 0 << 150.0 << 250.0 << QStringLiteral("4") << 0 << 100 << 0.0 << "";
    // Partly over the edge: kept where the rule puts it, not moved in.
    QTest::newRow("over the edge") << 3 << 0.0 << 290.0 << QStringLiteral("1,4") << 1 << 100 << 0.0 << "";
    QTest::newRow("a named stamp") << 3 << 10.0 << 15.0 << QStringLiteral("1-2") << 0 << 90 << 5.0
                                   << QStringLiteral("角印 2");
}

void TestPdfStampDialog::sameFileAsTheCommandLine()
{
    QFETCH(int, corner);
    QFETCH(double, x);
    QFETCH(double, y);
    QFETCH(QString, pages);
    QFETCH(int, blend);
    QFETCH(int, opacity);
    QFETCH(double, angle);
    QFETCH(QString, stamp);

    // The program beside its window's two files, as a user keeps it.
    QTemporaryDir program;
    QVERIFY(program.isValid());
    const QString exe = program.filePath(QStringLiteral("soramine"));
    QVERIFY(CopyProgram(exe));
    QVERIFY(WriteFileBytes(program.filePath(QStringLiteral("soramine.INI")), "[Line1]\r\nY=60\r\n"));
    QVERIFY(WriteFileBytes(program.filePath(QStringLiteral("soramine.lst")),
                           Utf16Le(QStringLiteral("40\t140\t20\t$yyyy.mm.dd\tIPAGothic\r\n"))));
    const QDate date(2024, 5, 1);

    // The dialog draws the same stamp from the same files, on the same date.
    TStampSource source = CommandLineStampSource();
    source.SettingsFile = program.filePath(QStringLiteral("soramine.INI"));
    source.EntryListFile = program.filePath(QStringLiteral("soramine.lst"));
    TPdfStampRequest request = seamedRequest();
    request.StampPdf = {};
    request.Scene = NamedStampScene(ReadWindowStamp(source), source, date);
    request.Options.SizeMm = TExportOptions::DefaultSizeMm;
    // A kept stamp unlike the window's, in the stamps folder beside them,
    // drawn by the dialog as the app has it drawn.
    const QString folder = NamedStampsFolder(source);
    TNamedStamp kept = ReadWindowStamp(source);
    kept.Name = QStringLiteral("角印 2");
    kept.Colour = Qt::darkBlue;
    kept.Rules[0] = {30, 100, 200, 4};
    SaveNamedStamp(folder, kept);
    request.StampNames = ListNamedStamps(folder);
    request.LoadStamp = [&](const QString &name) {
        return NamedStampScene(LoadNamedStamp(folder, name), source, date);
    };
    showDialog(request);
    openFixture(mixedPages());
    if (!stamp.isEmpty()) {
        auto *stamps = m_dialog->findChild<QComboBox *>(QStringLiteral("印影"));
        QVERIFY(stamps);
        stamps->setCurrentIndex(stamps->findText(stamp));
        QCOMPARE(stamps->currentText(), stamp);
    }
    m_dialog->findChild<QComboBox *>(QStringLiteral("ComboCorner"))->setCurrentIndex(corner);
    m_dialog->findChild<QDoubleSpinBox *>(QStringLiteral("SpinMarginX"))->setValue(x);
    m_dialog->findChild<QDoubleSpinBox *>(QStringLiteral("SpinMarginY"))->setValue(y);
    m_dialog->findChild<QComboBox *>(QStringLiteral("ComboBlend"))->setCurrentIndex(blend);
    m_dialog->findChild<QSpinBox *>(QStringLiteral("SpinOpacity"))->setValue(opacity);
    m_dialog->findChild<QDoubleSpinBox *>(QStringLiteral("SpinAngle"))->setValue(angle);
    auto *edit = m_dialog->findChild<QLineEdit *>(QStringLiteral("EditPages"));
    edit->clear();
    QTest::keyClicks(edit, pages);
    QTest::mouseClick(button("ButtonApplyPages"), Qt::LeftButton);
    QTest::mouseClick(button("ButtonSave"), Qt::LeftButton);
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u'\n')));
    const QByteArray fromDialog = ReadFileBytes(m_out);
    QVERIFY(fromDialog.size() > ReadFileBytes(m_in).size());

    static const char *const kCornerNames[] = {"top-left", "top-right", "bottom-left", "bottom-right"};
    const QString out = m_dir->filePath(QStringLiteral("command-line.pdf"));
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("HOME"), program.filePath(QStringLiteral("home")));
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(environment);
    QStringList arguments{
        QStringLiteral("--stamp-pdf"), m_in,
        QStringLiteral("--out"),       out,
        QStringLiteral("--from"),      QString::fromLatin1(kCornerNames[corner]),
        QStringLiteral("--at"),        QStringLiteral("%1,%2").arg(x).arg(y),
        QStringLiteral("--page"),      pages,
        QStringLiteral("--blend"),     blend == 1 ? QStringLiteral("normal") : QStringLiteral("multiply"),
        QStringLiteral("--opacity"),   QString::number(opacity / 100.0),
        QStringLiteral("--angle"),     QString::number(angle),
        QStringLiteral("--date"),      date.toString(u"yyyy-MM-dd")};
    // At the dialog's size, not the kept stamp's own.
    if (!stamp.isEmpty())
        arguments << QStringLiteral("--stamp") << stamp << QStringLiteral("--size")
                  << QString::number(TExportOptions::DefaultSizeMm);
    process.start(exe, arguments);
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(QString::fromUtf8(process.readAllStandardError()), QString());
    QCOMPARE(process.exitCode(), 0);
    QVERIFY(ReadFileBytes(out) == fromDialog);
}

namespace {

// A stamp that is a band of colour across its middle.
TStampScene bandScene(const QColor &colour)
{
    static const TEntryList noItems;
    TStampInput input;
    input.Colour = colour;
    input.Entries = &noItems;
    input.Rule1 = {0, 128, 256, 40};
    return BuildStampScene(input, QStringLiteral("IPAGothic"), 96, 16);
}

} // namespace

// The preview and the choice kept follow the combo box; a stamp that cannot
// be read says why and leaves the choice as it was.
void TestPdfStampDialog::choosesANamedStamp()
{
    QStringList loaded, remembered;
    TPdfStampRequest request = seamedRequest();
    request.RenderStamp = {};
    request.Scene = bandScene(Qt::red);
    request.Options.SizeMm = 20;
    request.StampNames = {QStringLiteral("壊れた印"), QStringLiteral("青")};
    request.LoadStamp = [&](const QString &name) {
        loaded << name;
        if (name == u"青")
            return bandScene(Qt::blue);
        throw TAppError(name + QStringLiteral(".json を読めません (壊れています)"));
    };
    request.RememberStamp = [&](const QString &name) { remembered << name; };
    showDialog(request);
    openFixture(MakeTextPdf(1));
    auto *stamps = m_dialog->findChild<QComboBox *>(QStringLiteral("印影"));
    QVERIFY(stamps);
    QCOMPARE(stamps->accessibleName(), QStringLiteral("印影"));
    QCOMPARE(stamps->count(), 3);
    QCOMPARE(stamps->itemText(0), QStringLiteral("ウィンドウの印影"));
    QCOMPARE(stamps->currentIndex(), 0);
    QVERIFY(loaded.isEmpty());

    QPoint at = pixelAt(90, 140);
    const auto shown = [&] {
        at += QPoint(1, 0); // the preview is drawn where the mouse is
        QTest::mouseMove(view(), at);
        return view()->grab().toImage().pixel(at);
    };
    QVERIFY(qRed(shown()) > qBlue(shown()) + 60);
    stamps->setCurrentIndex(2);
    QRgb now = shown();
    QVERIFY2(qBlue(now) > qRed(now) + 60, qPrintable(QString::number(now, 16)));
    QCOMPARE(remembered, QStringList{QStringLiteral("青")});

    stamps->setCurrentIndex(1);
    QCOMPARE(m_errors, QStringList{QStringLiteral("壊れた印.json を読めません (壊れています)")});
    QCOMPARE(stamps->currentIndex(), 2);
    now = shown();
    QVERIFY2(qBlue(now) > qRed(now) + 60, qPrintable(QString::number(now, 16)));
    QCOMPARE(remembered, QStringList{QStringLiteral("青")});

    stamps->setCurrentIndex(0);
    now = shown();
    QVERIFY2(qRed(now) > qBlue(now) + 60, qPrintable(QString::number(now, 16)));
    QCOMPARE(remembered, (QStringList{QStringLiteral("青"), QString()}));
}

void TestPdfStampDialog::rememberedStampGoneGivesTheWindows()
{
    for (const QString &kept : {QStringLiteral("青"), QStringLiteral("消した印")}) {
        QStringList loaded;
        TPdfStampRequest request = seamedRequest();
        request.StampNames = {QStringLiteral("赤"), QStringLiteral("青")};
        request.StampName = kept;
        request.LoadStamp = [&](const QString &name) {
            loaded << name;
            return bandScene(Qt::blue);
        };
        showDialog(request);
        const auto *stamps = m_dialog->findChild<QComboBox *>(QStringLiteral("印影"));
        const bool there = request.StampNames.contains(kept);
        QCOMPARE(stamps->currentText(), there ? kept : QStringLiteral("ウィンドウの印影"));
        QCOMPARE(loaded, there ? QStringList{kept} : QStringList());
        QVERIFY(m_errors.isEmpty());
    }
}

namespace {

// The pages of mixedPages() as shown, in points: turned, cropped and in
// their user units, as the stamping reads them.
const QList<QSizeF> kMixedPagesShownPt{{595, 842}, {595, 842}, {730, 460}, {600, 840}, {720, 560}};

QSizeF mixedPageMm(int page)
{
    const QSizeF points = kMixedPagesShownPt[page];
    return QSizeF(MmFromPoints(points.width()), MmFromPoints(points.height()));
}

} // namespace

// Pages drawn without their content say so, in one line above the page,
// from the start; pages Qt PDF draws say nothing.
void TestPdfStampDialog::noticeOnlyForBlankPages_data()
{
    QTest::addColumn<bool>("blank");
    QTest::newRow("Qt PDF") << false;
    QTest::newRow("blank pages") << true;
}

void TestPdfStampDialog::noticeOnlyForBlankPages()
{
    QFETCH(bool, blank);
    showDialog(seamedRequest(), blank ? TPdfPageRenderers(NewBlankPageRenderer) : TPdfPageRenderers());
    auto *notice = m_dialog->findChild<QLabel *>(QStringLiteral("LabelPreviewNotice"));
    QCOMPARE(notice != nullptr, blank);
    if (!blank)
        return;
    const QWidget *scroll = m_dialog->findChild<QWidget *>(QStringLiteral("PageScroll"));
    for (const bool open : {false, true}) {
        if (open)
            openFixture(MakeTextPdf(1));
        QVERIFY(notice->isVisible());
        QVERIFY(notice->text().contains(QStringLiteral("表示できません")));
        QVERIFY(!notice->wordWrap() && !notice->text().contains(u'\n'));
        QVERIFY(notice->height() < 2 * notice->fontMetrics().height());
        QVERIFY(notice->mapTo(m_dialog.get(), QPoint(0, notice->height())).y()
                <= scroll->mapTo(m_dialog.get(), QPoint()).y());
        QVERIFY(!notice->accessibleName().isEmpty());
    }
}

// Without Qt PDF each page is blank paper of the shape the file gives it as
// shown (turned, cropped, in its user units), framed at its edge, with
// nothing of what is on it; the stamps lie on it as ever.
void TestPdfStampDialog::blankPagesTakeTheirShapes()
{
    showDialog(seamedRequest(), NewBlankPageRenderer);
    openFixture(mixedPages());
    for (int page = 0; page < kMixedPagesShownPt.size(); ++page) {
        QCOMPARE(pageLabel(), QStringLiteral("%1 / 5").arg(page + 1));
        const QSizeF sizeMm = mixedPageMm(page);
        QVERIFY2(
            qAbs(view()->width() * sizeMm.height() / sizeMm.width() - view()->height()) <= 1,
            qPrintable(QStringLiteral("page %1: %2 x %3").arg(page + 1).arg(view()->width()).arg(view()->height())));
        const QImage shown = view()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(shown.pixel(shown.width() / 2, shown.height() / 2), qRgb(255, 255, 255));
        for (const QPoint edge : {QPoint(0, shown.height() / 2), QPoint(shown.width() / 2, shown.height() - 1)})
            QVERIFY2(qGray(shown.pixel(edge)) < 200, qPrintable(QString::number(shown.pixel(edge), 16)));
        // The fixture's text, which Qt PDF draws black, is not there.
        int dark = 0;
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x)
                dark += qGray(shown.pixel(x, y)) < 100;
        }
        QCOMPARE(dark, 0);

        const QPoint at(view()->width() / 3, view()->height() / 3);
        QTest::mouseClick(view(), Qt::LeftButton, {}, at);
        const QRgb inked = view()->grab().toImage().pixel(at);
        QVERIFY2(qRed(inked) > 150 && qGreen(inked) < 90, qPrintable(QString::number(inked, 16)));
        QTest::keyClick(m_dialog.get(), Qt::Key_PageDown);
    }
    QCOMPARE(m_dialog->Placements().size(), size_t(5));
}

// On blank pages a click places the stamp where the command line's rule
// does: clicks centring it 20 mm and 30 mm in from each page's top-left
// corner give, within a pixel, what ページに適用 gives from that corner at
// those margins (whose file is the command line's, sameFileAsTheCommandLine
// shows).
void TestPdfStampDialog::blankPagesPlaceAsTheRule()
{
    showDialog(seamedRequest(), NewBlankPageRenderer);
    openFixture(mixedPages());
    const double side = StampSideMm(15);
    const double x = 20, y = 30;
    for (int page = 0; page < kMixedPagesShownPt.size(); ++page) {
        const double scale = view()->width() / mixedPageMm(page).width();
        QTest::mouseClick(view(), Qt::LeftButton, {},
                          QPointF((x + side / 2) * scale, (y + side / 2) * scale).toPoint());
        QTest::keyClick(m_dialog.get(), Qt::Key_PageDown);
    }
    const std::vector<TStampPlacement> clicked = m_dialog->Placements();
    QCOMPARE(clicked.size(), size_t(5));

    m_dialog->findChild<QComboBox *>(QStringLiteral("ComboCorner"))->setCurrentIndex(0);
    m_dialog->findChild<QDoubleSpinBox *>(QStringLiteral("SpinMarginX"))->setValue(x);
    m_dialog->findChild<QDoubleSpinBox *>(QStringLiteral("SpinMarginY"))->setValue(y);
    m_dialog->findChild<QLineEdit *>(QStringLiteral("EditPages"))->setText(QStringLiteral("all"));
    QTest::mouseClick(button("ButtonApplyPages"), Qt::LeftButton);
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u'\n')));
    // The rule's stamps join the clicked ones.
    const std::vector<TStampPlacement> &all = m_dialog->Placements();
    QCOMPARE(all.size(), size_t(10));
    const std::vector<TStampPlacement> ruled(all.begin() + 5, all.end());
    for (size_t i = 0; i < ruled.size(); ++i) {
        QCOMPARE(clicked[i].Page, ruled[i].Page);
        const QSizeF pageMm = mixedPageMm(int(i));
        const double pixelMm = pageMm.width() / view()->width();
        const QPointF byClick = TopLeftOnPage(clicked[i], pageMm, side);
        const QPointF byRule = TopLeftOnPage(ruled[i], pageMm, side);
        QVERIFY2(near(byClick.x(), byRule.x(), pixelMm) && near(byClick.y(), byRule.y(), pixelMm),
                 qPrintable(QStringLiteral("page %1: %2,%3 against %4,%5")
                                .arg(i + 1)
                                .arg(byClick.x())
                                .arg(byClick.y())
                                .arg(byRule.x())
                                .arg(byRule.y())));
    }
}

QTEST_MAIN(TestPdfStampDialog)
#include "tst_pdfstampdialog.moc"
