// 書き出し…: the dialog's choices, its preview, what it writes and copies,
// and the choices kept in the settings file's own section.

#include "files/exportdialog.h"
#include "app/namedstampmenu.h"
#include "app/stampmenu.h"
#include "app/stampoutputs.h"
#include "state/soraminesettings.h"
#include "formats/inifile.h"
#include "system/apperror.h"
#include "system/fileio_p.h"
#include "testutil.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using TestUtil::MakeEntry;

namespace {

// Scene shared by the tests in this file: one black text entry between two rules. The sizes in
// pixels and millimetres expected further down depend on it, so changing it can change those
// numbers.
TStampScene sampleScene()
{
    // Static because the input takes the list by address; the entries stay valid after this
    // function has returned.
    static const TEntryList entries{MakeEntry(QStringLiteral("60"), QStringLiteral("100"), QStringLiteral("24"),
                                              QStringLiteral("検印"), QStringLiteral("IPAGothic"))};
    TStampInput input;
    input.Colour = Qt::black;
    input.Entries = &entries;
    input.Rule1 = {9, 80, 300, 8};
    input.Rule2 = {9, 180, 300, 8};
    return BuildStampScene(input, QStringLiteral("Segoe UI"), 96, 16);
}

template <typename T>
T *child(const QWidget &parent, const char *name)
{
    // Searches the whole widget tree below parent and gives null when no child has both this
    // object name and type T. Apart from the loop in controlsAreNamedAndReachable, callers use the
    // result unchecked, so renaming a control crashes them rather than failing a comparison.
    return parent.findChild<T *>(QString::fromLatin1(name));
}

} // namespace

// Qt Test runs the private slots in the order declared. A slot named like a test plus _data fills
// that test's table, and the test then runs once for each row; the two names must stay matched.
class TestExportDialog final : public QObject
{
    Q_OBJECT

public:
    TestExportDialog()
    {
        // Stands for $XDG_RUNTIME_DIR: the copy's SVG file is written there.
        QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Set in the constructor, so it is in place before the first test slot runs. It holds for
        // the whole process, not just for the copy test.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    }

private slots:
    void controlsAreNamedAndReachable();
    void keyboardChoosesWhatIsWritten();
    void badSizeDisablesTheButtons_data();
    void badSizeDisablesTheButtons();
    void savesTheChosenFormat_data();
    void savesTheChosenFormat();
    void refusesWhatItMustNotReplace_data();
    void refusesWhatItMustNotReplace();
    void copiesAtRealSize();
    void choicesAreKeptInOwnSection();
    void enterKeepsTheTypedSize_data();
    void enterKeepsTheTypedSize();

private:
    // Lives as long as the test object, so an SVG file written by a copy can still be read back by
    // path; the folder is deleted with the object.
    QTemporaryDir m_runtime;
};

void TestExportDialog::controlsAreNamedAndReachable()
{
    TExportDialog dialog(sampleScene(), {}, QDate(2023, 10, 5), QString(), {});
    for (const char *name : {"ExportFormat", "ExportSize", "ExportDpi", "ExportTransparent", "ExportPreview",
                             "ExportSave", "ExportCopy", "ExportClose"}) {
        auto *widget = child<QWidget>(dialog, name);
        QVERIFY2(widget, name);
        // Buttons and check boxes pass by their own text. A combo box has no "text" property, so
        // property() yields an empty string and only an accessible name will do.
        QVERIFY2(!widget->accessibleName().isEmpty() || !widget->property("text").toString().isEmpty(), name);
    }
    QCOMPARE(child<QComboBox>(dialog, "ExportSize")->count(), 6);
    QCOMPARE(child<QComboBox>(dialog, "ExportSize")->currentText(), QStringLiteral("15"));
    QCOMPARE(child<QComboBox>(dialog, "ExportDpi")->currentText(), QStringLiteral("600"));
    // The picture is a little wider than the chosen 15 mm: 15.1181 mm / 25.4 × 600 dpi = 357.1, so
    // 357 pixels.
    QCOMPARE(dialog.PreviewImage().size(), QSize(357, 357));
}

void TestExportDialog::keyboardChoosesWhatIsWritten()
{
    TExportDialog dialog(sampleScene(), {}, QDate(2023, 10, 5), QString(), {});
    dialog.show();
    // Mnemonics and focus need a window that is really on screen; without this wait the key
    // presses below could go nowhere.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *format = child<QComboBox>(dialog, "ExportFormat");
    auto *size = child<QComboBox>(dialog, "ExportSize");
    auto *dpi = child<QComboBox>(dialog, "ExportDpi");
    auto *transparent = child<QCheckBox>(dialog, "ExportTransparent");
    auto *info = child<QLabel>(dialog, "ExportInfo");

    // Alt+R reaches the resolution through its label; Down picks 1200.
    QTest::keyClick(&dialog, Qt::Key_R, Qt::AltModifier);
    QTRY_VERIFY(dpi->hasFocus());
    // Down on a closed combo box moves to the next item, so this also relies on 1200 being listed
    // right after 600.
    QTest::keyClick(dpi, Qt::Key_Down);
    QCOMPARE(dpi->currentText(), QStringLiteral("1200"));
    QCOMPARE(dialog.PreviewImage().size(), QSize(714, 714));
    QVERIFY2(info->text().contains(QStringLiteral("714 × 714")), qPrintable(info->text()));
    QTest::keyClick(&dialog, Qt::Key_T, Qt::AltModifier);
    QTRY_VERIFY(transparent->isChecked()); // a mnemonic presses the box visibly first
    // The centre pixel of the 714-pixel picture, where this scene draws nothing: alpha 0 means no
    // background was painted there.
    QCOMPARE(qAlpha(dialog.PreviewImage().pixel(357, 357)), 0);

    // The size is typed; the preview follows at once.
    QTest::keyClick(&dialog, Qt::Key_S, Qt::AltModifier);
    QTRY_VERIFY(size->hasFocus());
    // Without the selection the typed digits would join the size already in the field instead of
    // replacing it.
    size->lineEdit()->selectAll();
    QTest::keyClicks(size, QStringLiteral("18"));
    // 18 mm gives a picture 18.14 mm wide, and 18.14 / 25.4 × 1200 dpi = 857 pixels; the 1200
    // chosen above still applies.
    QVERIFY2(info->text().contains(QStringLiteral("857 × 857")), qPrintable(info->text()));

    // SVG and PDF have no resolution and no background to choose.
    QTest::keyClick(&dialog, Qt::Key_F, Qt::AltModifier);
    QTRY_VERIFY(format->hasFocus());
    QTest::keyClick(format, Qt::Key_Down);
    QCOMPARE(format->currentText(), QStringLiteral("SVG"));
    QVERIFY(!dpi->isEnabled());
    QVERIFY(!transparent->isEnabled());
    QVERIFY2(info->text().contains(QStringLiteral("SVG")) && info->text().contains(QStringLiteral("18.14 mm")),
             qPrintable(info->text()));
    const auto choice = dialog.Choice();
    QVERIFY(choice);
    QCOMPARE(choice->Format, TExportFormat::Svg);
    // The choice holds the size as typed, 18, while the label shows the full width of the picture,
    // 18.14 mm.
    QCOMPARE(choice->Options.SizeMm, 18.0);
}

void TestExportDialog::badSizeDisablesTheButtons_data()
{
    QTest::addColumn<QString>("size");
    QTest::addColumn<int>("dpi");
    QTest::newRow("empty") << QString() << 600;
    QTest::newRow("zero") << QStringLiteral("0") << 600;
    // About 1007.9 mm at 1200 dpi would be some 47,600 pixels a side, around 9 GB at four bytes a
    // pixel.
    QTest::newRow("PNG too large") << QStringLiteral("1000") << 1200;
}

void TestExportDialog::badSizeDisablesTheButtons()
{
    QFETCH(QString, size);
    QFETCH(int, dpi);
    TExportDialog::TChoice start;
    // The resolution comes in through the starting choice, the size through the field's text, so
    // the dialog has to judge the two together.
    start.Options.Dpi = dpi;
    TExportDialog dialog(sampleScene(), start, QDate(2023, 10, 5), QString(), {});
    child<QComboBox>(dialog, "ExportSize")->setCurrentText(size);
    QVERIFY(!dialog.Choice());
    QVERIFY(!child<QPushButton>(dialog, "ExportSave")->isEnabled());
    QVERIFY(!child<QPushButton>(dialog, "ExportCopy")->isEnabled());
    // With both buttons off, the label must still say something.
    QVERIFY(!child<QLabel>(dialog, "ExportInfo")->text().isEmpty());
}

void TestExportDialog::savesTheChosenFormat_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("start");
    // The last column holds the first bytes of each file type, so a file with the right name but
    // the wrong content fails. The hex escape ends at P, which is no hex digit.
    QTest::newRow("png") << int(TExportFormat::Png) << QStringLiteral("stamp-2023-10-05.png") << QByteArray("\x89PNG");
    QTest::newRow("svg") << int(TExportFormat::Svg) << QStringLiteral("stamp-2023-10-05.svg") << QByteArray("<?xml");
    QTest::newRow("pdf") << int(TExportFormat::Pdf) << QStringLiteral("stamp-2023-10-05.pdf") << QByteArray("%PDF-");
}

void TestExportDialog::savesTheChosenFormat()
{
    QFETCH(int, format);
    QFETCH(QString, name);
    QFETCH(QByteArray, start);
    QTemporaryDir dir;
    QString suggested;
    // Stands in for the save dialog: it notes the suggested path and accepts it unchanged, so the
    // test sees both the proposal and the file written there.
    const TAskSavePath ask = [&suggested](QWidget *, const QString &, const QString &path) {
        suggested = path;
        return path;
    };
    TExportDialog::TChoice choice;
    choice.Format = static_cast<TExportFormat>(format);
    TExportDialog dialog(sampleScene(), choice, QDate(2023, 10, 5), dir.path(), ask);
    // Empty until a save succeeds; after SaveClick it holds the folder of the written file.
    QVERIFY(!dialog.SavedFolder());
    dialog.SaveClick();
    QCOMPARE(suggested, dir.filePath(name));
    QVERIFY(TestUtil::ReadFileBytes(suggested).startsWith(start));
    QCOMPARE(dialog.SavedFolder(), std::optional<QString>(dir.path()));
}

void TestExportDialog::refusesWhatItMustNotReplace_data()
{
    QTest::addColumn<bool>("programFile");
    QTest::addColumn<QString>("reason");
    // The reason is left empty here because its text includes the path, known only once the test
    // has made its temporary folder.
    QTest::newRow("one of the program's files") << true << QString();
    QTest::newRow("a read-only file") << false << ReadOnlyFileText();
}

// The path chosen in the save dialog is refused with the reason, the file
// kept, and no folder is remembered.
void TestExportDialog::refusesWhatItMustNotReplace()
{
    QFETCH(bool, programFile);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("soramine.lst"));
    QVERIFY(TestUtil::WriteFileBytes(path, "kept"));
    if (programFile) {
        ProtectProgramFile(path);
        reason = ProgramFileText(path);
    } else {
        // Only the file is read-only, the folder stays writable. On Unix a rename over the file
        // would still succeed, so the refusal has to come from a check made beforehand.
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner));
    }
    // The protected paths outlive this dialog, so they are cleared on every way out, including the
    // early return of a failed check; otherwise they would carry over into later tests.
    const auto forget = qScopeGuard([] { ForgetProgramFilesForTesting(); });
    TExportDialog dialog(sampleScene(), {}, QDate(2023, 10, 5), dir.path(),
                         [&path](QWidget *, const QString &, const QString &) { return path; });
    try {
        dialog.SaveClick();
        // Reached only if SaveClick returns without throwing.
        QFAIL("the file was replaced");
    } catch (const TAppError &error) {
        QCOMPARE(error.message(), path + QStringLiteral(" に書き込めません (") + reason + u')');
    }
    QCOMPARE(TestUtil::ReadFileBytes(path), QByteArray("kept"));
    QVERIFY(!dialog.SavedFolder());
    // Hidden files are listed too, so a temporary file left behind by the refused save would show
    // up.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("soramine.lst")});
}

void TestExportDialog::copiesAtRealSize()
{
    TExportDialog dialog(sampleScene(), {}, QDate(2023, 10, 5), QString(), {});
    dialog.CopyClick();
    const QMimeData *data = QApplication::clipboard()->mimeData();
    QVERIFY(data);
    const QImage png = QImage::fromData(data->data(QStringLiteral("image/png")), "png");
    QCOMPARE(png.size(), QSize(357, 357));
    // 600 dots per inch / 0.0254 m = 23622 dots per metre. A program that pastes the PNG needs
    // this to show it at its real size.
    QCOMPARE(png.dotsPerMeterX(), 23622);
    const QByteArray svg = data->data(QStringLiteral("image/svg+xml"));
    // The SVG keeps the exact width, where the PNG has to round to whole pixels.
    QVERIFY(svg.contains("width=\"15.1181mm\""));
    // The same SVG as a file, for a paste that takes files by name.
    const QList<QUrl> urls = data->urls();
    QCOMPARE(urls.size(), 1);
    const QString svgPath = urls.front().toLocalFile();
    // The added slash makes sure the file lies inside the folder, not in a neighbour whose name
    // merely begins the same way.
    QVERIFY2(svgPath.startsWith(m_runtime.path() + u'/'), qPrintable(svgPath));
    QCOMPARE(QFileInfo(svgPath).fileName(), StampFileName(QDate(2023, 10, 5), TExportFormat::Svg));
    QCOMPARE(TestUtil::ReadFileBytes(svgPath), svg);
}

void TestExportDialog::choicesAreKeptInOwnSection()
{
    QTemporaryDir dir;
    const QString iniPath = dir.filePath(QStringLiteral("soramine.INI"));
    QWidget window;
    const TStampScene scene = sampleScene();
    const QImage picture(256, 256, QImage::Format_RGB32);
    TSoramineSettings settings;
    // The outputs are handed the addresses of window, scene, picture and settings, so these are
    // declared first and destroyed last.
    TStampOutputs outputs({&window, &scene, &picture, [] { return QDate(2023, 10, 5); }, 96, {}, &settings, {}, {}});
    auto *namedStamps = new TNamedStampMenu({&window, nullptr, &settings, {}});
    auto *menu = new TStampMenu(&window, [] {}, outputs, *namedStamps);
    QVERIFY(menu->Menu()->actions().size() >= 5);
    QAction *item = nullptr;
    for (QAction *action : menu->Menu()->actions()) {
        if (action->text() == QStringLiteral("書き出し…"))
            item = action;
    }
    QVERIFY(item);
    QCOMPARE(item->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_E));

    // Untouched, the file gains nothing.
    {
        TIniFile ini(iniPath);
        settings = TSoramineSettings::Read(ini);
        settings.Write(ini);
        ini.UpdateFile();
    }
    // Either no file was made at all, or it has no Export key: default choices are not written
    // out.
    QVERIFY(!QFile::exists(iniPath) || !TestUtil::ReadFileBytes(iniPath).contains("Export"));

    // A kept choice is read back by the next run.
    TestUtil::WriteFileBytes(iniPath, "[Soramine]\r\nExportFormat=pdf\r\nExportSize=16.5\r\nExportDpi=1200\r\n"
                                      "ExportTransparent=1\r\n");
    {
        const TIniFile ini(iniPath);
        settings = TSoramineSettings::Read(ini);
    }
    // The format is not compared here; the pdf check on the rewritten file below covers it.
    QCOMPARE(settings.Export.Options.SizeMm, 16.5);
    QCOMPARE(settings.Export.Options.Dpi, 1200);
    QVERIFY(settings.Export.Options.Transparent);
    {
        // Opened afresh on the file that already holds these keys, so the check below shows that
        // Write keeps choices differing from the defaults.
        TIniFile ini(iniPath);
        settings.Write(ini);
        ini.UpdateFile();
    }
    const QByteArray written = TestUtil::ReadFileBytes(iniPath);
    QVERIFY2(written.contains("ExportFormat=pdf") && written.contains("ExportSize=16.5")
                 && written.contains("ExportDpi=1200") && written.contains("ExportTransparent=1"),
             written.constData());
}

// Makes the main function: it creates the QApplication, then the test object, and runs its slots.
// The moc include is needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestExportDialog)
#include "tst_exportdialog.moc"

void TestExportDialog::enterKeepsTheTypedSize_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<double>("sizeMm");
    // An empty string means nothing is typed: Enter is pressed on the size the dialog opened with.
    QTest::newRow("as shown") << QString() << 15.0;
    QTest::newRow("15 typed") << QStringLiteral("15") << 15.0;
    // An editable combo box completes typed text from its list by default, so 1 could turn into 12
    // when Enter is pressed. The rows for 13 and 16 try the same with fractions.
    QTest::newRow("1, the start of 12") << QStringLiteral("1") << 1.0;
    QTest::newRow("13, the start of 13.5") << QStringLiteral("13") << 13.0;
    QTest::newRow("16, the start of 16.5") << QStringLiteral("16") << 16.0;
    QTest::newRow("14, not listed") << QStringLiteral("14") << 14.0;
    QTest::newRow("a fraction") << QStringLiteral("17.25") << 17.25;
}

// Enter in the size field keeps what was typed, in the field and in the
// file the default button (保存…) writes.
void TestExportDialog::enterKeepsTheTypedSize()
{
    QFETCH(QString, typed);
    QFETCH(double, sizeMm);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("stamp.png"));
    // Counts how often a save path is asked for; one press of Enter must lead to exactly one save.
    int asked = 0;
    TExportDialog dialog(sampleScene(), {}, QDate(2023, 10, 5), dir.path(),
                         [&asked, path](QWidget *, const QString &, const QString &) {
                             ++asked;
                             return path;
                         });
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *size = child<QComboBox>(dialog, "ExportSize");
    QTest::keyClick(&dialog, Qt::Key_S, Qt::AltModifier);
    QTRY_VERIFY(size->hasFocus());
    if (!typed.isEmpty()) {
        size->lineEdit()->selectAll();
        QTest::keyClicks(size, typed);
    }
    QTest::keyClick(size, Qt::Key_Return);
    // Format 'g' drops trailing zeros, so 15.0 is compared as "15" and 17.25 as "17.25".
    QCOMPARE(size->currentText(), QString::number(sizeMm, 'g', 6));
    const auto choice = dialog.Choice();
    QVERIFY(choice);
    QCOMPARE(choice->Options.SizeMm, sizeMm);
    QCOMPARE(asked, 1);
    // The file itself must have the typed size at the default 600 dpi; for 15 mm that is 357
    // pixels, as in the preview.
    QCOMPARE(QImage(path).width(), StampSidePixels(sizeMm, 600));
}
