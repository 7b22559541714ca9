/*
 * Checks how the program's own settings section is read from an INI file and written back, and how
 * a PDF placement is turned into text and back. Each slot whose name ends in _data fills a table,
 * and Qt Test runs the slot of the same name once per row. The tests of the settings file put
 * bytes in a fresh temporary directory, let TIniFile load them and compare what TSoramineSettings
 * makes of them. The write test goes on through Write and UpdateFile to the bytes on disk. Rows
 * share no state, so their order does not matter.
 */
#include "formats/inifile.h"
#include "state/soraminesettings.h"
#include "testutil.h"

#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace TestUtil;

// Lets the optional be a column type for addColumn and QFETCH in placementText. It has to stand at
// global scope and before the first use of the type in a table.
Q_DECLARE_METATYPE(std::optional<TPdfPlacementSetting>)

// Our own section of the settings file, read and written on its own: no
// window, no display, and by its link no Qt Widgets.
class TestSoramineSettings final : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs a table with its test by name alone, so both slots of a pair must be renamed
    // together; otherwise QFETCH finds no data.
    void readsEachKeyWithItsDefault_data();
    void readsEachKeyWithItsDefault();
    void readsDataStampTexts_data();
    void readsDataStampTexts();
    void readsPdfStampSize_data();
    void readsPdfStampSize();
    void writesOnlyWhatWasSet_data();
    void writesOnlyWhatWasSet();
    void placementText_data();
    void placementText();
    void fitsOnOneLine_data();
    void fitsOnOneLine();
};

namespace {

// The values in one line, to compare whole settings by a table.
QString describe(const TSoramineSettings &settings)
{
    const TExportOptions &options = settings.Export.Options;
    // The order here is the order of the expected strings: PNG folder, format, size, dpi,
    // background, used or not, export folder, PDF folder, placement. With nothing set this gives
    // "|png|15|600|opaque|unused|||", where the first bar follows an empty PNG folder and the last
    // three stand before three empty texts. The stamp settings are not part of it, so a change to
    // them does not show here.
    return QStringList{settings.PngFolder,
                       ExportExtension(settings.Export.Format),
                       QString::number(options.SizeMm),
                       QString::number(options.Dpi),
                       options.Transparent ? QStringLiteral("transparent") : QStringLiteral("opaque"),
                       settings.ExportUsed ? QStringLiteral("used") : QStringLiteral("unused"),
                       settings.ExportFolder,
                       settings.PdfFolder,
                       settings.PdfPlacement}
        .join(u'|');
}

} // namespace

void TestSoramineSettings::readsEachKeyWithItsDefault_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("read");

    // A null array means that no file is created at all; an empty but non-null one would create an
    // empty file.
    QTest::newRow("no file") << QByteArray() << "|png|15|600|opaque|unused|||";
    QTest::newRow("only the window's sections") << QByteArray("[Form]\r\nTop=3\r\n") << "|png|15|600|opaque|unused|||";
    QTest::newRow("every key")
        << QByteArray("[Soramine]\r\nPngFolder=/home/a/png\r\nExportFormat=svg\r\nExportSize=16.5\r\n"
                      "ExportDpi=1200\r\nExportTransparent=1\r\nExportFolder=/home/a/out\r\n"
                      "PdfFolder=/home/a/pdf\r\nPdfPlacement=bottom-right,5,7,normal,50,3\r\n")
        << "/home/a/png|svg|16.5|1200|transparent|used|/home/a/out|/home/a/pdf|bottom-right,5,7,normal,50,3";
    // The format name is matched whatever its case, and describe() shows it in small letters
    // again.
    QTest::newRow("format in capitals") << QByteArray("[Soramine]\r\nExportFormat=PDF\r\n")
                                        << "|pdf|15|600|opaque|used|||";
    // A value out of its range is its default; the choice still counts as used.
    QTest::newRow("unknown format") << QByteArray("[Soramine]\r\nExportFormat=gif\r\n") << "|png|15|600|opaque|used|||";
    // Only the value out of range falls back, here to 15; the format beside it still makes the
    // export count as used. The size and dpi rows below work the same way.
    QTest::newRow("size too small") << QByteArray("[Soramine]\r\nExportFormat=png\r\nExportSize=0.5\r\n")
                                    << "|png|15|600|opaque|used|||";
    QTest::newRow("size too large") << QByteArray("[Soramine]\r\nExportFormat=png\r\nExportSize=1001\r\n")
                                    << "|png|15|600|opaque|used|||";
    // A parser that stopped at the comma would give 16; the row expects the whole value to be
    // refused and 15 taken.
    QTest::newRow("size in another locale's numbers")
        << QByteArray("[Soramine]\r\nExportFormat=png\r\nExportSize=16,5\r\n") << "|png|15|600|opaque|used|||";
    // Qt's number parsing accepts "nan", and comparisons such as less-than are false for it, so a
    // check that only asks whether the size is too small or too large would let it through.
    QTest::newRow("size not a number") << QByteArray("[Soramine]\r\nExportFormat=png\r\nExportSize=nan\r\n")
                                       << "|png|15|600|opaque|used|||";
    QTest::newRow("dpi too small") << QByteArray("[Soramine]\r\nExportFormat=png\r\nExportDpi=9\r\n")
                                   << "|png|15|600|opaque|used|||";
    QTest::newRow("dpi too large") << QByteArray("[Soramine]\r\nExportFormat=png\r\nExportDpi=4801\r\n")
                                   << "|png|15|600|opaque|used|||";
    // Without a format the dialog was never used: the other keys are read
    // but not written back.
    QTest::newRow("size without a format")
        << QByteArray("[Soramine]\r\nExportSize=18\r\n") << "|png|18|600|opaque|unused|||";
    // Kept as the file has it, whether or not PDFに押印… can read it.
    QTest::newRow("placement it cannot read")
        << QByteArray("[Soramine]\r\nPdfPlacement=middle\r\n") << "|png|15|600|opaque|unused|||middle";
}

void TestSoramineSettings::readsEachKeyWithItsDefault()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, read);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("soramine.INI"));
    // Tests for null, not for empty, so that only the "no file" row leaves the path without a
    // file.
    if (!file.isNull())
        QVERIFY(WriteFileBytes(path, file));
    const TIniFile ini(path);
    QCOMPARE(describe(TSoramineSettings::Read(ini)), read);
}

void TestSoramineSettings::readsDataStampTexts_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("read"); // top, bottom, font; empty: never used

    // Every row starts with the section header. The plus binds tighter than the stream operator,
    // so head and the text after it go into the table as one value.
    const QByteArray head = "[Soramine]\r\n";
    QTest::newRow("never used") << head + "PngFolder=/home/a\r\n" << QStringList();
    QTest::newRow("all three") << head + "DataStampTop=検収\r\nDataStampBottom=経理\r\nDataStampFont=IPA明朝\r\n"
                               << QStringList{"検収", "経理", "IPA明朝"};
    // A row the user left blank comes back blank, not as the example text.
    QTest::newRow("a blank row") << head + "DataStampTop=\r\nDataStampBottom=経理\r\nDataStampFont=IPAMincho\r\n"
                                 << QStringList{"", "経理", "IPAMincho"};
    // A missing key differs from a blank one: without DataStampBottom the three texts count as
    // never used, although the other two are there.
    QTest::newRow("a key missing") << head + "DataStampTop=検収\r\nDataStampFont=IPAMincho\r\n" << QStringList();
}

void TestSoramineSettings::readsDataStampTexts()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, read);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("soramine.INI"));
    QVERIFY(WriteFileBytes(path, file));
    const TSoramineSettings settings = TSoramineSettings::Read(TIniFile(path));
    QCOMPARE(settings.DataStampUsed, !read.isEmpty());
    // With the texts never used, only the flag is checked; what the three fields then hold is left
    // open.
    if (read.isEmpty())
        return;
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    QCOMPARE((QStringList{settings.DataStampTop, settings.DataStampBottom, settings.DataStampFont}), read);
}

// PDFに押印…'s own stamp size: none until kept, and none for a value out of
// range or not written as the file writes numbers.
void TestSoramineSettings::readsPdfStampSize_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<double>("read");
    // The export size of 18 is there to tell the two sizes apart: if a missing or refused stamp
    // size fell back to the export's, the rows expecting 0 would read 18.
    const QByteArray head = "[Soramine]\r\nExportFormat=png\r\nExportSize=18\r\n";
    QTest::newRow("never kept") << head << 0.0;
    QTest::newRow("kept") << head + "PdfStampSize=21.5\r\n" << 21.5;
    QTest::newRow("too small") << head + "PdfStampSize=0.5\r\n" << 0.0;
    QTest::newRow("too large") << head + "PdfStampSize=1001\r\n" << 0.0;
    QTest::newRow("another locale's numbers") << head + "PdfStampSize=21,5\r\n" << 0.0;
}

void TestSoramineSettings::readsPdfStampSize()
{
    QFETCH(QByteArray, file);
    QFETCH(double, read);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("soramine.INI"));
    QVERIFY(WriteFileBytes(path, file));
    const TSoramineSettings settings = TSoramineSettings::Read(TIniFile(path));
    // QCOMPARE allows doubles a tiny relative difference, but against 0 that leaves no room, so
    // "none" has to be exactly 0.
    QCOMPARE(settings.PdfStampSizeMm, read);
    QCOMPARE(settings.Export.Options.SizeMm, 18.0); // apart from the export's
}

void TestSoramineSettings::writesOnlyWhatWasSet_data()
{
    // Each word selects a block in writesOnlyWhatWasSet(). A word that matches none of them
    // changes nothing, so a new row needs its own block there.
    QTest::addColumn<QString>("change"); // what is set after reading the file
    QTest::addColumn<QByteArray>("written");

    // Every expected file starts with these bytes: the other section must come through unchanged,
    // and ahead of the new one. With nothing set, not even an empty [Soramine] header may appear.
    const QByteArray form = "[Form]\r\nTop=3\r\n";
    QTest::newRow("nothing set") << "" << form;
    QTest::newRow("a PNG folder") << "png" << form + "[Soramine]\r\nPngFolder=/home/a/写真\r\n";
    QTest::newRow("the PDF's folder and placement")
        << "pdf" << form + "[Soramine]\r\nPdfFolder=/home/a/pdf\r\nPdfPlacement=top-right,5,7.5,normal,50,3\r\n";
    QTest::newRow("the PDF's stamp size") << "pdf size" << form + "[Soramine]\r\nPdfStampSize=16.5\r\n";
    QTest::newRow("a named stamp for the PDF") << "pdf stamp" << form + "[Soramine]\r\nPdfStamp=角印 2\r\n";
    // Chosen, not unset: read back as the window's, not as never chosen.
    QTest::newRow("the window's stamp for the PDF") << "pdf window stamp" << form + "[Soramine]\r\nPdfStamp=\r\n";
    // Once used, the choice's keys go together; the folder only once saved to.
    QTest::newRow("export used") << "export"
                                 << form
                                        + "[Soramine]\r\nExportFormat=png\r\nExportSize=18\r\n"
                                          "ExportDpi=600\r\nExportTransparent=0\r\n";
    QTest::newRow("export saved") << "export folder"
                                  << form
                                         + "[Soramine]\r\nExportFormat=pdf\r\nExportSize=16.5\r\nExportDpi=1200\r\n"
                                           "ExportTransparent=1\r\nExportFolder=/home/a/out\r\n";
    // The bottom text is never set, yet its key is expected with a blank value. Left out, it would
    // make the next read take the whole stamp as never used.
    QTest::newRow("a data stamp made") << "data stamp"
                                       << form
                                              + "[Soramine]\r\nDataStampTop=検収\r\nDataStampBottom=\r\n"
                                                "DataStampFont=IPAMincho\r\n";
}

void TestSoramineSettings::writesOnlyWhatWasSet()
{
    QFETCH(QString, change);
    QFETCH(QByteArray, written);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("soramine.INI"));
    QVERIFY(WriteFileBytes(path, "[Form]\r\nTop=3\r\n"));
    // Read, Write and UpdateFile all work on this one object, so the [Form] section loaded here is
    // what gets saved again with the changes.
    TIniFile ini(path);
    TSoramineSettings settings = TSoramineSettings::Read(ini);
    if (change == u"png")
        settings.PngFolder = QStringLiteral("/home/a/写真");
    if (change == u"pdf") {
        settings.PdfFolder = QStringLiteral("/home/a/pdf");
        settings.PdfPlacement = QStringLiteral("top-right,5,7.5,normal,50,3");
    }
    if (change == u"pdf size")
        settings.PdfStampSizeMm = 16.5;
    if (change == u"pdf stamp")
        settings.PdfStamp = QStringLiteral("角印 2");
    // An empty name is still a choice: the row expects the line "PdfStamp=", while a setting left
    // alone writes no line.
    if (change == u"pdf window stamp")
        settings.PdfStamp = QString();
    // Format, dpi and transparency keep their defaults, so the row also shows that png, 600 and 0
    // are written out once the export is used.
    if (change == u"export") {
        settings.Export.Options.SizeMm = 18;
        settings.ExportUsed = true;
    }
    if (change == u"export folder") {
        // The inner braces fill size, dpi and transparency in that order, as the expected
        // ExportSize=16.5, ExportDpi=1200 and ExportTransparent=1 show.
        settings.Export = {TExportFormat::Pdf, {16.5, 1200, true}};
        settings.ExportUsed = true;
        settings.ExportFolder = QStringLiteral("/home/a/out");
    }
    if (change == u"data stamp") {
        settings.DataStampTop = QStringLiteral("検収");
        settings.DataStampFont = QStringLiteral("IPAMincho");
        settings.DataStampUsed = true;
    }
    settings.Write(ini);
    // Must come before the comparison, which reads the bytes from the disk and not from ini.
    ini.UpdateFile();
    QCOMPARE(ReadFileBytes(path), written);
    // Loads the file afresh, to see that unset, empty and named stamps are still told apart after
    // a round trip.
    QCOMPARE(TSoramineSettings::Read(TIniFile(path)).PdfStamp, settings.PdfStamp);
}

void TestSoramineSettings::placementText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<TPdfPlacementSetting>>("read");
    QTest::addColumn<QString>("written"); // the line what was read writes back

    QTest::newRow("as written") << "bottom-right,12.5,8,normal,80,-4"
                                << std::optional(TPdfPlacementSetting{"bottom-right", 12.5, 8, "normal", 80, -4})
                                << "bottom-right,12.5,8,normal,80,-4";
    // Both margins, the opacity and the angle sit on values that are still accepted. The rows
    // further down step just outside: -1 and 1001 for a margin, 0 for the opacity, 181 for the
    // angle.
    QTest::newRow("the edges of the ranges")
        << "top-left,0,1000,multiply,1,180"
        << std::optional(TPdfPlacementSetting{"top-left", 0, 1000, "multiply", 1, 180})
        << "top-left,0,1000,multiply,1,180";
    // The PDF layer says what the words mean; this one keeps them.
    QTest::newRow("words kept as written")
        << "middle,5,7,screen,50,3" << std::optional(TPdfPlacementSetting{"middle", 5, 7, "screen", 50, 3})
        << "middle,5,7,screen,50,3";
    // Reading keeps 50.4, but the text written has 50, so a fraction of a percent is lost once the
    // setting is saved.
    QTest::newRow("opacity in whole percent")
        << "top-left,5,7,normal,50.4,3" << std::optional(TPdfPlacementSetting{"top-left", 5, 7, "normal", 50.4, 3})
        << "top-left,5,7,normal,50,3";
    // For rows that expect this, the last column is only a filler: placementText() compares it
    // only when a setting was read.
    const std::optional<TPdfPlacementSetting> none;
    QTest::newRow("empty") << "" << none << "";
    QTest::newRow("too few") << "top-right,5,7" << none << "";
    QTest::newRow("too many") << "top-right,5,7,normal,50,3,1" << none << "";
    // The comma also separates the fields, so "5,5" becomes two of them and the line has seven
    // instead of six.
    QTest::newRow("another locale's decimal comma") << "top-right,5,5,7,normal,50,3" << none << "";
    QTest::newRow("not a number") << "top-right,a,7,normal,50,3" << none << "";
    QTest::newRow("margin below 0") << "top-right,-1,7,normal,50,3" << none << "";
    QTest::newRow("margin beyond") << "top-right,5,1001,normal,50,3" << none << "";
    QTest::newRow("no ink") << "top-right,5,7,normal,0,3" << none << "";
    QTest::newRow("opacity beyond") << "top-right,5,7,normal,150,3" << none << "";
    QTest::newRow("angle beyond") << "top-right,5,7,normal,50,181" << none << "";
    // Qt's number parsing takes "inf" as a number, so it is the range that has to refuse it.
    QTest::newRow("infinite angle") << "top-right,5,7,normal,50,inf" << none << "";
}

void TestSoramineSettings::placementText()
{
    QFETCH(QString, text);
    QFETCH(std::optional<TPdfPlacementSetting>, read);
    QFETCH(QString, written);

    const std::optional<TPdfPlacementSetting> setting = TPdfPlacementSetting::FromText(text);
    QCOMPARE(setting, read);
    // Rows that are refused have no setting to write, and an empty optional must not be
    // dereferenced.
    if (setting)
        QCOMPARE(setting->ToText(), written);
}

void TestSoramineSettings::fitsOnOneLine_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("fits");

    // A value takes up one line of the settings file, so a break inside it would cut it in two.
    // Either break character alone is enough to fail; spaces and Japanese text are fine.
    QTest::newRow("empty") << "" << true;
    QTest::newRow("folder") << "/home/a/写真 1" << true;
    QTest::newRow("line feed") << "/home/a\nb" << false;
    QTest::newRow("carriage return") << "/home/a\rb" << false;
}

void TestSoramineSettings::fitsOnOneLine()
{
    QFETCH(QString, text);
    QFETCH(bool, fits);
    QCOMPARE(FitsOnOneLine(text), fits);
}

// Supplies main() with a QCoreApplication. The .moc include below has to stay, because a class
// with Q_OBJECT is defined in this .cpp and not in a header.
QTEST_GUILESS_MAIN(TestSoramineSettings)
#include "tst_soraminesettings.moc"
