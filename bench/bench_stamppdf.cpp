// Stamping every page of a 100-page PDF, beside qpdf's own command doing the
// same overlay of a one-page stamp. Both read the file, place one shared form
// XObject on each page and write a new file; ours also syncs it to disk
// (the checked atomic save), which the command does not.
#include "pdf/stamppdf.h"
#include "tests/pdftestutil.h"
#include "tests/testutil.h"
#include "guibenchmain.h"

#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kPages = 100;

void require(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "benchmark setup failed: %s\n", what);
        std::abort();
    }
}

struct TFixture
{
    QTemporaryDir Dir;
    QString In, Stamp;

    TFixture()
    {
        require(Dir.isValid(), "temporary folder");
        In = Dir.filePath(QStringLiteral("in.pdf"));
        Stamp = Dir.filePath(QStringLiteral("stamp.pdf"));
        require(TestUtil::WriteFileBytes(In, PdfTestUtil::MakeTextPdf(kPages)), "input");
        require(TestUtil::WriteFileBytes(Stamp, PdfTestUtil::MakeStampPdf(43)), "stamp");
    }
};

TFixture &fixture()
{
    static TFixture data;
    return data;
}

void BM_StampPdfEveryPage(benchmark::State &state)
{
    TStampPdfJob job;
    job.InPath = fixture().In;
    job.OutPath = fixture().Dir.filePath(QStringLiteral("ours.pdf"));
    job.StampPdf = TestUtil::ReadFileBytes(fixture().Stamp);
    for (int page = 1; page <= kPages; ++page)
        job.Placements.push_back({page, 20, 30});
    for (auto _ : state)
        benchmark::DoNotOptimize(StampPdfDocument(job).PageCount);
}
// Wall time, like the command beside it: the sync is part of the cost.
BENCHMARK(BM_StampPdfEveryPage)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_QpdfOverlayEveryPage(benchmark::State &state)
{
    const QString qpdf = QStandardPaths::findExecutable(QStringLiteral("qpdf"));
    if (qpdf.isEmpty()) {
        state.SkipWithError("qpdf is not installed");
        return;
    }
    const QStringList arguments{QStringLiteral("--overlay"), fixture().Stamp, QStringLiteral("--repeat=1"),
                                QStringLiteral("--"), fixture().In,
                                fixture().Dir.filePath(QStringLiteral("theirs.pdf"))};
    for (auto _ : state) {
        QProcess process;
        process.start(qpdf, arguments);
        require(process.waitForFinished(-1) && process.exitCode() == 0, "qpdf --overlay");
    }
}
// Wall time: the work happens in the child process.
BENCHMARK(BM_QpdfOverlayEveryPage)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return RunGuiBenchmarks(argc, argv);
}
