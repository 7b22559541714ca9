/*
 * Checks that the version data compiled into the program, the one-line version text built from it,
 * the Windows resource script and the application manifest all agree. The expected versions are
 * mostly written out as literals, so a version change has to be made here as well as in the data.
 * The two file tests open the script and the manifest through paths held in VersionData, and the
 * tests share no state, so they can run in any order.
 */
#include "state/versionline.h"
#include "versiondata.h"

#include <QFile>
#include <QTest>
#include <QXmlStreamReader>

#include <array>

namespace {

// A file that cannot be opened gives the same empty result as an empty file, so the caller has to
// reject empty content itself.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestVersionInfo final : public QObject
{
    Q_OBJECT

private slots:
    void versionLineOfTheProgram();
    void versionValues_data();
    void versionValues();
    void numericVersions();
    void versionLineFormat_data();
    void versionLineFormat();
    void resourceScript();
    void manifest();
};

void TestVersionInfo::versionLineOfTheProgram()
{
    // Joined by hand rather than through the three-argument VersionLine, so a mistake in that
    // function's format cannot hide in the expected text.
    const QString expected = QString::fromUtf8(VersionData::ProductName) + QStringLiteral(" Ver.")
        + QString::fromUtf8(VersionData::FileVersion) + u' ' + QString::fromUtf8(VersionData::LegalCopyright);
    QVERIFY(expected.startsWith(QString::fromUtf8("ソラミネ Ver.1.0.4.0 ")));
    QCOMPARE(VersionLine(), expected);
}

void TestVersionInfo::versionValues_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");

    QTest::newRow("ProductName") << QString::fromUtf8(VersionData::ProductName) << QString::fromUtf8("ソラミネ");
    QTest::newRow("FileDescription") << QString::fromUtf8(VersionData::FileDescription)
                                     << QString::fromUtf8("ソラミネ");
    QTest::newRow("FileVersion") << QString::fromUtf8(VersionData::FileVersion) << "1.0.4.0";
    QTest::newRow("ProductVersion") << QString::fromUtf8(VersionData::ProductVersion) << "1.0";
}

void TestVersionInfo::versionValues()
{
    QFETCH(QString, value);
    QFETCH(QString, expected);
    QCOMPARE(value, expected);
}

void TestVersionInfo::numericVersions()
{
    // Takes only arrays of exactly four numbers, and copies them into std::array because built-in
    // arrays cannot be compared by value.
    const auto parts = [](const unsigned (&values)[4]) {
        return std::array<unsigned, 4> { values[0], values[1], values[2], values[3] };
    };
    // The outer parentheses keep the macro from splitting the braced list at its commas.
    QCOMPARE(parts(VersionData::FixedFileVersion), (std::array<unsigned, 4> { 1, 0, 4, 0 }));
    QCOMPARE(parts(VersionData::FixedProductVersion), (std::array<unsigned, 4> { 1, 0, 0, 0 }));
    // The resource script repeats this pair twice: joined as the block name 041103A4, and as the
    // Translation value.
    QCOMPARE(VersionData::TranslationLanguage, 0x0411u);
    QCOMPARE(VersionData::TranslationCodePage, 0x03A4u);
}

void TestVersionInfo::versionLineFormat_data()
{
    QTest::addColumn<QString>("productName");
    QTest::addColumn<QString>("fileVersion");
    QTest::addColumn<QString>("copyright");
    QTest::addColumn<QString>("expected");

    QTest::newRow("all three values") << "P" << "9.8" << "(C) X" << "P Ver.9.8 (C) X";
    // Each value is put in as written, even one that looks like a placeholder.
    QTest::newRow("placeholders in values") << "A%2" << "%3" << "%1" << "A%2 Ver.%3 %1";
    // The separators stay when a value is empty, so the line ends in a space.
    QTest::newRow("copyright empty") << "P" << "1" << "" << "P Ver.1 ";
    QTest::newRow("values empty") << "" << "" << "" << " Ver. ";
}

void TestVersionInfo::versionLineFormat()
{
    QFETCH(QString, productName);
    QFETCH(QString, fileVersion);
    QFETCH(QString, copyright);
    QFETCH(QString, expected);
    QCOMPARE(VersionLine(productName, fileVersion, copyright), expected);
}

void TestVersionInfo::resourceScript()
{
    const QString script = QString::fromUtf8(readFile(QString::fromUtf8(VersionData::ResourceScriptPath)));
    QVERIFY(!script.isEmpty());

    // Resource-compiler strings double their quotes and escape backslashes.
    const auto value = [](const char *name, const char *text) {
        QString escaped = QString::fromUtf8(text);
        escaped.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\"\""));
        // Both places are filled in one call, so a "%2" inside the first value would not be
        // replaced by the second.
        return QStringLiteral("VALUE \"%1\", \"%2\"").arg(QLatin1StringView(name), escaped);
    };
    const QStringList expectedLines = {
        QStringLiteral("#pragma code_page(65001)"),
        QStringLiteral("CREATEPROCESS_MANIFEST_RESOURCE_ID RT_MANIFEST \"soramine.manifest\""),
        QStringLiteral("VS_VERSION_INFO VERSIONINFO"),
        QStringLiteral("FILEVERSION 1,0,4,0"),
        QStringLiteral("PRODUCTVERSION 1,0,0,0"),
        QStringLiteral("BLOCK \"StringFileInfo\""),
        QStringLiteral("BLOCK \"041103A4\""),
        value("ProductName", VersionData::ProductName),
        value("FileDescription", VersionData::FileDescription),
        value("FileVersion", "1.0.4.0"),
        value("ProductVersion", "1.0"),
        value("CompanyName", VersionData::CompanyName),
        value("LegalCopyright", VersionData::LegalCopyright),
        QStringLiteral("BLOCK \"VarFileInfo\""),
        QStringLiteral("VALUE \"Translation\", 0x0411, 0x03A4"),
    };
    QStringList lines;
    // Trimming drops the indentation, and the carriage return if the script has CRLF line ends.
    for (const QString &line : script.split(u'\n'))
        lines << line.trimmed();
    // Each expected line must match a whole line, inner spacing included. Order, nesting and
    // additional lines are not checked.
    for (const QString &expected : expectedLines)
        QVERIFY2(lines.contains(expected), qPrintable(expected));
}

void TestVersionInfo::manifest()
{
    QFile file(QString::fromUtf8(VersionData::ManifestPath));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);

    QString ownVersion, description, controlsVersion, executionLevel, dpiAware, dpiAwareness;
    // The program's own identity is taken to be the first assemblyIdentity in the file; later ones
    // count only if they name the common controls.
    bool first = true;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto name = xml.name();
        const auto attributes = xml.attributes();
        if (name == u"assemblyIdentity" && first) {
            ownVersion = attributes.value(QStringLiteral("version")).toString();
            first = false;
        } else if (name == u"assemblyIdentity"
                   && attributes.value(QStringLiteral("name")) == u"Microsoft.Windows.Common-Controls") {
            controlsVersion = attributes.value(QStringLiteral("version")).toString();
        } else if (name == u"requestedExecutionLevel") {
            executionLevel = attributes.value(QStringLiteral("level")).toString();
        } else if (name == u"description") {
            // Reads on to the closing tag. A child element inside would raise a reader error,
            // which the check after the loop reports.
            description = xml.readElementText();
        } else if (name == u"dpiAware") {
            dpiAware = xml.readElementText();
        } else if (name == u"dpiAwareness") {
            dpiAwareness = xml.readElementText();
        }
    }
    // Malformed XML also ends the loop, so this comes before the values are compared. An element
    // that is absent leaves its string empty and fails its own comparison.
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(ownVersion, QStringLiteral("1.0.4.0"));
    QCOMPARE(description, QString::fromUtf8(VersionData::FileDescription));
    QCOMPARE(controlsVersion, QStringLiteral("6.0.0.0"));
    QCOMPARE(executionLevel, QStringLiteral("asInvoker"));
    QCOMPARE(dpiAware, QStringLiteral("true/pm"));
    QCOMPARE(dpiAwareness, QStringLiteral("PerMonitorV2"));
}

QTEST_GUILESS_MAIN(TestVersionInfo)
#include "tst_versioninfo.moc"
