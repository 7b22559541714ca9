// The stamp menu: its items and keys, and the PNG file it saves.

#include "formmaintest.h"

#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QTest>

using namespace TestUtil;

// Drives the window's stamp menu through the real form: which items and keys it offers, and how a
// PNG save reaches the disk. A test starts the form, sets m_saveAnswer to the path the save
// question will return (empty means cancelled), then saves by key, by menu action or by calling
// SavePngClick. Results are read back from m_errors, m_suggestedPaths and the files in the test's
// own folder. Settings reach the INI file when the form closes, so checks on the remembered folder
// come after close().
class TestFormMainStampMenu final : public TFormMainTest
{
    Q_OBJECT

private slots:
    void stampMenuItems();
    void savePng_data();
    void savePng();
    void savePngFailureKeepsOldFile_data();
    void savePngFailureKeepsOldFile();
    void pngFolderIsRemembered();
};

void TestFormMainStampMenu::stampMenuItems()
{
    startForm();
    // The menu is read without emitting aboutToShow, so the 印影 submenu, which is added on the
    // first opening, is not in the list expected below.
    const auto *menu = control<QMenu>("StampMenu");
    QStringList items;
    // Each item becomes "text|keys"; one without a shortcut ends at the bar, as 透過PNGで保存…| does.
    for (const QAction *action : menu->actions())
        items << (action->isSeparator() ? QStringLiteral("-")
                                        : action->text() + u'|' + action->shortcut().toString(QKeySequence::PortableText));
    QCOMPARE(items, QStringList({ QStringLiteral("コピー|Ctrl+C"), QStringLiteral("透過コピー|Ctrl+Shift+C"),
                                  QStringLiteral("PNGで保存…|Ctrl+S"), QStringLiteral("透過PNGで保存…|"),
                                  QStringLiteral("-"), QStringLiteral("書き出し…|Ctrl+E"),
                                  QStringLiteral("PDFに押印…|") }));
    // The keys work with the menu closed, from the window itself.
    for (QAction *action : menu->actions()) {
        if (action->isSeparator())
            continue;
        // Qt fires a shortcut only through a widget that holds the action, so being in the menu
        // alone would not be enough.
        QVERIFY(m_form->actions().contains(action));
        QCOMPARE(action->shortcutContext(), Qt::WindowShortcut);
    }
    // The picture takes the focus from a click only: the tab order stays.
    QCOMPARE(control<TImage>("Image1")->focusPolicy(), Qt::ClickFocus);
}

void TestFormMainStampMenu::savePng_data()
{
    QTest::addColumn<bool>("transparent");
    QTest::addColumn<int>("pixelsPerInch");
    QTest::addColumn<int>("dotsPerMeter");

    // Dots per metre are pixels per inch divided by 0.0254, rounded: 96 / 0.0254 = 3779.5 gives
    // 3780, and 144 / 0.0254 = 5669.3 gives 5669.
    QTest::newRow("plain, 96 ppi") << false << 96 << 3780;
    QTest::newRow("plain, 144 ppi") << false << 144 << 5669;
    QTest::newRow("transparent, 120 ppi") << true << 120 << 4724;
}

void TestFormMainStampMenu::savePng()
{
    QFETCH(bool, transparent);
    QFETCH(int, pixelsPerInch);
    QFETCH(int, dotsPerMeter);

    m_pixelsPerInch = pixelsPerInch;
    startForm();
    click("ButtonAdd");
    replaceText(QStringLiteral("$yyyy/mm/dd"));
    typeNumber("SE_T_SIZE", 20);
    typeNumber("SE_T_Y", 150);
    const QString path = m_dir->filePath(QStringLiteral("out.png"));
    // An older file is already there, so the save has to replace it, not just create one.
    QVERIFY(WriteFileBytes(path, "an older file"));
    m_saveAnswer = path;

    if (transparent) {
        const QList<QAction *> items = control<QMenu>("StampMenu")->actions();
        // The transparent save has no key, so it is triggered by position: index 3 counts from
        // zero, and a new item above it would shift it.
        items.at(3)->trigger();
    } else {
        m_form->show();
        // A window shortcut is matched only while its window is active, so the key has to wait for
        // that.
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
        QTest::keyClick(m_form.get(), Qt::Key_S, Qt::ControlModifier);
    }

    QVERIFY(m_errors.isEmpty());
    QCOMPARE(m_suggestedPaths.size(), 1);
    QCOMPARE(QFileInfo(m_suggestedPaths.first()).fileName(), QStringLiteral("stamp-2023-10-05.png"));
    const QByteArray bytes = ReadFileBytes(path);
    QVERIFY(bytes.startsWith("\x89PNG\r\n\x1a\n"));
    QVERIFY(bytes.contains("pHYs"));
    const QImage saved = QImage::fromData(bytes, "PNG");
    QCOMPARE(saved.size(), QSize(256, 256));
    QCOMPARE(saved.dotsPerMeterX(), dotsPerMeter);
    QCOMPARE(saved.dotsPerMeterY(), dotsPerMeter);
    if (transparent) {
        // QImage's comparison also takes the pixel format into account, so both sides are
        // converted to the same one first.
        QCOMPARE(saved.convertToFormat(QImage::Format_ARGB32),
                 m_form->TransparentStampImage().convertToFormat(QImage::Format_ARGB32));
        QCOMPARE(qAlpha(saved.pixel(0, 0)), 0);
    } else {
        QCOMPARE(saved.convertToFormat(QImage::Format_RGB32), picture().convertToFormat(QImage::Format_RGB32));
    }
    // Nothing but the file itself is left beside it.
    QCOMPARE(QDir(m_dir->path()).entryList({ QStringLiteral("out*") }, QDir::Files | QDir::Hidden),
             QStringList{ QStringLiteral("out.png") });

    // Cancelled: nothing written, nothing shown.
    m_saveAnswer.clear();
    // With the answer empty, the same path still holds the bytes read above.
    m_form->SavePngClick(transparent);
    QVERIFY(m_errors.isEmpty());
    QCOMPARE(ReadFileBytes(path), bytes);
}

void TestFormMainStampMenu::savePngFailureKeepsOldFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("fault"); // injected write failure; none for a real one
    QTest::addColumn<QString>("reason"); // in the message

    QTest::newRow("disk full") << "out.png" << "No space left on device" << "No space left on device";
    QTest::newRow("folder missing") << "missing/out.png" << "" << "";
}

void TestFormMainStampMenu::savePngFailureKeepsOldFile()
{
    QFETCH(QString, name);
    QFETCH(QString, fault);
    QFETCH(QString, reason);

    startForm();
    const QString path = m_dir->filePath(name);
    // False when the folder is missing; the check after the save then expects that still no file
    // exists.
    const bool existed = WriteFileBytes(path, "an older file");
    if (!fault.isEmpty())
        m_faults[{ TFileOp::Write, path }] = fault;
    m_saveAnswer = path;

    m_form->show();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    QTest::keyClick(m_form.get(), Qt::Key_S, Qt::ControlModifier);

    QCOMPARE(m_errors.size(), 1);
    QVERIFY2(m_errors.first().startsWith(path + QStringLiteral(" に書き込めません")), qPrintable(m_errors.first()));
    // An empty reason matches any message, so this line tests only the injected fault's text.
    QVERIFY2(m_errors.first().contains(reason), qPrintable(m_errors.first()));
    QCOMPARE(QFileInfo::exists(path), existed);
    if (existed)
        QCOMPARE(ReadFileBytes(path), QByteArray("an older file"));
    // A failed save is not remembered as the folder to start in.
    QVERIFY(m_form->close());
    QVERIFY(!ReadFileBytes(iniPath()).contains("PngFolder"));
}

void TestFormMainStampMenu::pngFolderIsRemembered()
{
    // The space, the Japanese and the "%1" must survive both the INI file and any text formatting
    // on the way.
    const QString folder = m_dir->filePath(QStringLiteral("写真 %1"));
    QVERIFY(QDir().mkpath(folder));
    startForm();
    m_saveAnswer = folder + QStringLiteral("/first.png");
    m_form->SavePngClick(false);
    QVERIFY(m_form->close());

    // The sections the file always had are as they were; ours follows them.
    QCOMPARE(ReadFileBytes(iniPath()), settingsBytes(0, 0, { 9, 130, 300, 8, 9, 200, 300, 8 })
                                       + "[Soramine]\nPngFolder=" + folder.toUtf8() + "\n");

    startForm();
    // Drops the first run's suggestion, so the list compared below holds just the second one.
    m_suggestedPaths.clear();
    m_saveAnswer.clear();
    // A transparent save starts in the folder the plain save left, and the suggested name is the
    // dated one again, not first.png.
    m_form->SavePngClick(true);
    QCOMPARE(m_suggestedPaths, QStringList{ folder + QStringLiteral("/stamp-2023-10-05.png") });
    QVERIFY(m_form->close());
    QVERIFY(m_errors.isEmpty());
}

// The .moc include that follows is needed because a Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestFormMainStampMenu)
#include "tst_formmain_stampmenu.moc"
