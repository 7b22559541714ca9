// Whole stamping jobs as a user runs them, beside `qpdf --overlay` of the
// program's own stamp PDF on the same input, in one run: every page of a
// file of big scanned pages, and of a file of 2,000 small pages. Each side
// runs as a process of its own, so its peak resident memory is its own
// (the kernel's high-water mark, read as it exits); wall time includes
// starting it. Ours is this program
// started again with --ours, which does what --stamp-pdf ... --page all
// does: count the pages, then stamp every one, through the checked save.
//
//   bench_pdfjobs [--rounds N] [--folder DIR (the fixtures are kept there)]
#include "export/stampexport.h"
#include "pdf/stamppdf.h"
#include "processrun.h"
#include "scannedpdf.h"
#include "stamp/scene.h"
#include "tests/pdftestutil.h"
#include "tests/testutil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Bench::Require;
using Bench::RunProcess;
using Bench::TRun;

// The program's stamp at 15 mm, as --stamp-pdf draws it.
QByteArray programStamp()
{
    static const TEntryList entries{
        TestUtil::MakeEntry(QStringLiteral("70"), QStringLiteral("40"), QStringLiteral("20"), QStringLiteral("総務部")),
        TestUtil::MakeEntry(QStringLiteral("40"), QStringLiteral("148"), QStringLiteral("18"), QStringLiteral("2026.12.15")),
        TestUtil::MakeEntry(QStringLiteral("90"), QStringLiteral("205"), QStringLiteral("16"), QStringLiteral("山田"))};
    TStampInput input;
    input.Colour = QColor(0xc0, 0, 0);
    input.Entries = &entries;
    input.Rule1 = {9, 130, 300, 8};
    input.Rule2 = {9, 200, 300, 8};
    return StampPdf(BuildStampScene(input, QStringLiteral("Sans"), 96, 16), TExportOptions{});
}

int stampEveryPage(const QString &in, const QString &out, const QString &stamp)
{
    try {
        TStampPdfJob job;
        job.InPath = in;
        job.OutPath = out;
        job.StampPdf = TestUtil::ReadFileBytes(stamp);
        const int pages = InspectPdf(in).PageCount;
        for (int page = 1; page <= pages; ++page)
            job.Placements.push_back({page, 20, 30});
        StampPdfDocument(job);
    } catch (const TAppError &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}

struct TJob
{
    const char *Name;
    QString In;
};

} // namespace

int main(int argc, char **argv)
{
    if (argc == 5 && std::string(argv[1]) == "--ours") {
        QCoreApplication app(argc, argv);
        return stampEveryPage(QFile::decodeName(argv[2]), QFile::decodeName(argv[3]), QFile::decodeName(argv[4]));
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    int rounds = 3;
    QString folder;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) == "--rounds")
            rounds = std::max(1, std::atoi(argv[i + 1]));
        else if (std::string(argv[i]) == "--folder")
            folder = QFile::decodeName(argv[i + 1]);
    }
    const QString qpdf = QStandardPaths::findExecutable(QStringLiteral("qpdf"));
    Require(!qpdf.isEmpty(), "qpdf is not installed");
    // On the disk, not in memory: a copy of the file is what is measured.
    QTemporaryDir dir(folder.isEmpty() ? QDir::currentPath() + QStringLiteral("/bench-pdfjobs-XXXXXX")
                                       : folder + QStringLiteral("/bench-pdfjobs-XXXXXX"));
    Require(dir.isValid(), "temporary folder");
    // Given a folder, the fixtures stay there for a look afterwards.
    dir.setAutoRemove(folder.isEmpty());
    const QString stamp = dir.filePath(QStringLiteral("stamp.pdf"));
    Require(TestUtil::WriteFileBytes(stamp, programStamp()), "stamp");

    std::fprintf(stderr, "making the fixtures...\n");
    // About 5 MB a page, as a 300-dpi greyscale scan of A4.
    const QByteArray big = Bench::NoiseJpeg(2480, 3508);
    const int scannedPages = int((qint64(200) << 20) / big.size()) + 1;
    const QString scanned = dir.filePath(QStringLiteral("scanned.pdf"));
    Bench::WriteScannedPdf(scanned, scannedPages, big, 2480, 3508);
    // The same pages with images of a quarter of the bytes.
    const QByteArray small = Bench::NoiseJpeg(1240, 1754);
    const QString scannedSmall = dir.filePath(QStringLiteral("scanned-small-images.pdf"));
    Bench::WriteScannedPdf(scannedSmall, scannedPages, small, 1240, 1754);
    const QString text = dir.filePath(QStringLiteral("text.pdf"));
    Require(TestUtil::WriteFileBytes(text, PdfTestUtil::MakeTextPdf(2000)), "2,000 pages");

    const QString self = QCoreApplication::applicationFilePath();
    const TJob jobs[] = {{"scanned pages, images of ~5 MB", scanned},
                         {"the same pages, images of ~1.2 MB", scannedSmall},
                         {"2,000 small pages", text}};
    std::printf("%-36s %9s %9s %7s %10s %10s\n", "every page stamped", "ours s", "qpdf s", "ratio", "ours MiB", "qpdf MiB");
    for (const TJob &job : jobs) {
        const QString ours = dir.filePath(QStringLiteral("ours.pdf"));
        const QString theirs = dir.filePath(QStringLiteral("theirs.pdf"));
        std::vector<TRun> oursRuns, theirRuns;
        // One round of each first, so both meet the file in the page cache.
        for (int round = -1; round < rounds; ++round) {
            const TRun a = RunProcess({self, QStringLiteral("--ours"), job.In, ours, stamp});
            const TRun b = RunProcess({qpdf, QStringLiteral("--overlay"), stamp, QStringLiteral("--repeat=1"),
                                       QStringLiteral("--"), job.In, theirs});
            if (round >= 0) {
                oursRuns.push_back(a);
                theirRuns.push_back(b);
            }
            QFile::remove(ours);
            QFile::remove(theirs);
        }
        const auto median = [](const std::vector<TRun> &runs, double TRun::*field) {
            return Bench::Median(runs, field);
        };
        const double oursSeconds = median(oursRuns, &TRun::Seconds);
        const double theirSeconds = median(theirRuns, &TRun::Seconds);
        std::printf("%-36s %9.3f %9.3f %7.3f %10.1f %10.1f   (%.0f MB, median of %d)\n", job.Name, oursSeconds,
                    theirSeconds, oursSeconds / theirSeconds, median(oursRuns, &TRun::PeakMiB),
                    median(theirRuns, &TRun::PeakMiB), double(QFileInfo(job.In).size()) / 1e6, rounds);
    }
    return 0;
}
