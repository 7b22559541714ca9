// What one export of a 15 mm stamp costs, from the scene to the file's bytes
// in memory: PNG at 600 and 1200 dpi, SVG and PDF. Then the whole export as
// the command line makes it, from the files to the bytes: the stamp read from
// the window's two files, or a stamp kept under a name.
#include "export/stampexport.h"
#include "state/namedstamps.h"
#include "state/stampstate.h"
#include "stamp/entrylistfile.h"
#include "locale/localesettings.h"
#include "locale/dateformat.h"
#include "guibenchmain.h"

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

namespace {

// A company stamp's items as users make them: name, department and a date between the rules.
const TEntryList &companyEntries()
{
    static const TEntryList entries = [] {
        TEntryList list;
        const auto add = [&list](int x, int y, int size, const char16_t *text, const char16_t *font) {
            TextEntry entry;
            entry[TextEntry::X] = QString::number(x);
            entry[TextEntry::Y] = QString::number(y);
            entry[TextEntry::Size] = QString::number(size);
            entry[TextEntry::Text] = QString::fromUtf16(text);
            entry[TextEntry::FontName] = QString::fromUtf16(font);
            list.push_back(entry);
        };
        add(60, 50, 28, u"総務部", u"IPAGothic");
        add(30, 150, 20, u"$ggge年m月d日", u"IPAMincho");
        add(80, 205, 24, u"山田", u"IPAMincho");
        return list;
    }();
    return entries;
}

TStampScene companyStamp()
{
    const TEntryList &entries = companyEntries();
    static const TFormatSettings settings = ReadFormatSettings("ja_JP.UTF-8");
    const QDateTime midnight(QDate(2023, 10, 5), QTime(0, 0));
    TStampInput input;
    input.Colour = QColor(200, 0, 0);
    input.Entries = &entries;
    input.Rule1 = TRule{9, 130, 300, 8};
    input.Rule2 = TRule{9, 200, 300, 8};
    input.FormatDate = [&midnight](QStringView pattern) { return FormatDateTime(pattern, midnight, settings); };
    return BuildStampScene(input, QStringLiteral("Segoe UI"), 96, 16);
}

void BM_Export(benchmark::State &state, TExportFormat format, int dpi)
{
    const TStampScene scene = companyStamp();
    TExportOptions options;
    options.Dpi = dpi;
    std::size_t bytes = 0;
    for (auto _ : state) {
        const QByteArray file = StampFile(scene, format, options);
        if (file.isEmpty()) {
            state.SkipWithError("no bytes");
            break;
        }
        bytes = static_cast<std::size_t>(file.size());
        benchmark::DoNotOptimize(file.constData());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK_CAPTURE(BM_Export, Png600, TExportFormat::Png, 600)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Export, Png1200, TExportFormat::Png, 1200)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Export, Svg, TExportFormat::Svg, 600)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Export, Pdf, TExportFormat::Pdf, 600)->Unit(benchmark::kMillisecond);

// The same stamp in the window's two files and kept under a name, in a
// folder of its own.
struct TStampFiles
{
    QTemporaryDir Dir;
    TStampSource Source;

    TStampFiles()
    {
        Source.SettingsFile = Dir.filePath(QStringLiteral("soramine.INI"));
        Source.EntryListFile = Dir.filePath(QStringLiteral("soramine.lst"));
        Source.FormatSettings = ReadFormatSettings("ja_JP.UTF-8");
        QFile ini(Source.SettingsFile);
        if (!ini.open(QIODevice::WriteOnly)
            || ini.write("[Line1]\r\nX=9\r\nY=130\r\n[Line2]\r\nX=9\r\nY=200\r\n") < 0)
            std::abort();
        ini.close();
        SaveEntryList(Source.EntryListFile, companyEntries());
        TNamedStamp stamp = ReadWindowStamp(Source);
        // Black as the window's files draw: the same stamp by either path (a
        // coloured PNG compresses more slowly, whichever path it takes).
        stamp.Name = QStringLiteral("総務部");
        SaveNamedStamp(NamedStampsFolder(Source), stamp);
    }
};

// From the files to the bytes: named chooses the kept stamp over the window's files.
void BM_ExportFromFiles(benchmark::State &state, bool named, TExportFormat format)
{
    static TStampFiles files;
    const QDate date(2023, 10, 5);
    const TExportOptions options;
    std::size_t bytes = 0;
    for (auto _ : state) {
        const TStampScene scene = named ? NamedStampScene(LoadNamedStamp(NamedStampsFolder(files.Source),
                                                                         QStringLiteral("総務部")),
                                                          files.Source, date)
                                        : ReadStampScene(files.Source, date);
        const QByteArray file = StampFile(scene, format, options);
        if (file.isEmpty()) {
            state.SkipWithError("no bytes");
            break;
        }
        bytes = static_cast<std::size_t>(file.size());
        benchmark::DoNotOptimize(file.constData());
    }
    // Equal sizes: both paths wrote the same stamp.
    state.counters["bytes"] = static_cast<double>(bytes);
}
// The part the paths differ in: the files read and the scene built.
void BM_SceneFromFiles(benchmark::State &state, bool named)
{
    static TStampFiles files;
    const QDate date(2023, 10, 5);
    for (auto _ : state) {
        const TStampScene scene = named ? NamedStampScene(LoadNamedStamp(NamedStampsFolder(files.Source),
                                                                         QStringLiteral("総務部")),
                                                          files.Source, date)
                                        : ReadStampScene(files.Source, date);
        benchmark::DoNotOptimize(scene.Steps.data());
    }
}
BENCHMARK_CAPTURE(BM_SceneFromFiles, WindowFiles, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SceneFromFiles, NamedStamp, true)->Unit(benchmark::kMicrosecond);

BENCHMARK_CAPTURE(BM_ExportFromFiles, WindowFilesPng, false, TExportFormat::Png)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExportFromFiles, NamedStampPng, true, TExportFormat::Png)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExportFromFiles, WindowFilesSvg, false, TExportFormat::Svg)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExportFromFiles, NamedStampSvg, true, TExportFormat::Svg)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExportFromFiles, WindowFilesPdf, false, TExportFormat::Pdf)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExportFromFiles, NamedStampPdf, true, TExportFormat::Pdf)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return RunGuiBenchmarks(argc, argv);
}
