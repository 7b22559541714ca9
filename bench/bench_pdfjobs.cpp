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
#include "pdf/stamppdf.h"
#include "export/stampexport.h"
#include "stamp/scene.h"
#include "tests/pdftestutil.h"
#include "tests/testutil.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <csignal>

#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void require(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "benchmark setup failed: %s\n", what);
        std::exit(1);
    }
}

struct TRun
{
    double Seconds = 0;
    double PeakMiB = 0;
};

// The peak resident memory of a process that is still there, from the
// kernel's own high-water mark of its memory.
double peakMiB(pid_t pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    require(status.open(QIODevice::ReadOnly), "read /proc/PID/status");
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    }
    return 0;
}

// Runs a program to its end: its wall time and its peak resident memory.
// wait4's ru_maxrss would count this process's own memory too (a child
// inherits the high-water mark of the memory it was forked with), so the
// child is traced and stopped as it exits, while its memory still exists,
// and its high-water mark (which starts afresh at exec) is read there.
TRun runProcess(const QStringList &arguments)
{
    std::vector<QByteArray> bytes;
    for (const QString &argument : arguments)
        bytes.push_back(QFile::encodeName(argument));
    std::vector<char *> argv;
    for (QByteArray &argument : bytes)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    require(pid >= 0, "fork");
    if (pid == 0) {
        ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    require(::waitpid(pid, &status, 0) == pid && WIFSTOPPED(status), "the child stops at exec");
    ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void *>(PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL));
    ::ptrace(PTRACE_CONT, pid, nullptr, nullptr);
    TRun run;
    for (;;) {
        require(::waitpid(pid, &status, 0) == pid, "wait for the child");
        if (WIFEXITED(status) || WIFSIGNALED(status))
            break;
        int signal = 0;
        if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8)))
            run.PeakMiB = peakMiB(pid);
        else
            signal = WSTOPSIG(status);
        ::ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void *>(intptr_t(signal)));
    }
    const auto end = std::chrono::steady_clock::now();
    require(WIFEXITED(status) && WEXITSTATUS(status) == 0, qPrintable(arguments.join(u' ')));
    run.Seconds = std::chrono::duration<double>(end - start).count();
    return run;
}

// Hands qpdf's writer the same JPEG for every image, so that the fixture's
// pages need not all sit in memory while it is written.
class TJpegProvider final : public QPDFObjectHandle::StreamDataProvider
{
public:
    explicit TJpegProvider(QByteArray jpeg) : m_jpeg(std::move(jpeg)) {}
    void provideStreamData(QPDFObjGen const &, Pipeline *pipeline) override
    {
        pipeline->write(reinterpret_cast<const unsigned char *>(m_jpeg.constData()), size_t(m_jpeg.size()));
        pipeline->finish();
    }

private:
    QByteArray m_jpeg;
};

QByteArray noiseJpeg(int width, int height)
{
    QImage image(width, height, QImage::Format_Grayscale8);
    QRandomGenerator random(25);
    for (int y = 0; y < height; ++y) {
        uchar *line = image.scanLine(y);
        for (int x = 0; x < width; ++x)
            line[x] = uchar(random.bounded(256));
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    require(image.save(&buffer, "JPG", 75), "JPEG");
    return jpeg;
}

// pages A4 pages, each one scanned image (a distinct object of the same
// JPEG), as a scanner's PDF is.
void writeScannedPdf(const QString &path, int pages, const QByteArray &jpeg, int width, int height)
{
    QPDF pdf;
    pdf.emptyPDF();
    auto provider = std::make_shared<TJpegProvider>(jpeg);
    QPDFPageDocumentHelper document(pdf);
    for (int page = 0; page < pages; ++page) {
        QPDFObjectHandle image = pdf.newStream();
        image.replaceDict(QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Image /ColorSpace /DeviceGray /BitsPerComponent 8 /Width "
                                                  + std::to_string(width) + " /Height " + std::to_string(height) + " >>"));
        image.replaceStreamData(provider, QPDFObjectHandle::newName("/DCTDecode"), QPDFObjectHandle::newNull());
        QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/XObject", QPDFObjectHandle::newDictionary({{"/Im0", image}}));
        QPDFObjectHandle dictionary = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 595 842] >>");
        dictionary.replaceKey("/Resources", resources);
        dictionary.replaceKey("/Contents", pdf.newStream(std::string("q 595 0 0 842 0 0 cm /Im0 Do Q\n")));
        document.addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(dictionary)), false);
    }
    QPDFWriter writer(pdf, QFile::encodeName(path).constData());
    writer.write();
}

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
    require(!qpdf.isEmpty(), "qpdf is not installed");
    // On the disk, not in memory: a copy of the file is what is measured.
    QTemporaryDir dir(folder.isEmpty() ? QDir::currentPath() + QStringLiteral("/bench-pdfjobs-XXXXXX")
                                       : folder + QStringLiteral("/bench-pdfjobs-XXXXXX"));
    require(dir.isValid(), "temporary folder");
    // Given a folder, the fixtures stay there for a look afterwards.
    dir.setAutoRemove(folder.isEmpty());
    const QString stamp = dir.filePath(QStringLiteral("stamp.pdf"));
    require(TestUtil::WriteFileBytes(stamp, programStamp()), "stamp");

    std::fprintf(stderr, "making the fixtures...\n");
    // About 5 MB a page, as a 300-dpi greyscale scan of A4.
    const QByteArray big = noiseJpeg(2480, 3508);
    const int scannedPages = int((qint64(200) << 20) / big.size()) + 1;
    const QString scanned = dir.filePath(QStringLiteral("scanned.pdf"));
    writeScannedPdf(scanned, scannedPages, big, 2480, 3508);
    // The same pages with images of a quarter of the bytes.
    const QByteArray small = noiseJpeg(1240, 1754);
    const QString scannedSmall = dir.filePath(QStringLiteral("scanned-small-images.pdf"));
    writeScannedPdf(scannedSmall, scannedPages, small, 1240, 1754);
    const QString text = dir.filePath(QStringLiteral("text.pdf"));
    require(TestUtil::WriteFileBytes(text, PdfTestUtil::MakeTextPdf(2000)), "2,000 pages");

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
            const TRun a = runProcess({self, QStringLiteral("--ours"), job.In, ours, stamp});
            const TRun b = runProcess({qpdf, QStringLiteral("--overlay"), stamp, QStringLiteral("--repeat=1"),
                                       QStringLiteral("--"), job.In, theirs});
            if (round >= 0) {
                oursRuns.push_back(a);
                theirRuns.push_back(b);
            }
            QFile::remove(ours);
            QFile::remove(theirs);
        }
        const auto median = [](std::vector<TRun> runs, double TRun::*field) {
            std::sort(runs.begin(), runs.end(), [&](const TRun &x, const TRun &y) { return x.*field < y.*field; });
            return runs[runs.size() / 2].*field;
        };
        const double oursSeconds = median(oursRuns, &TRun::Seconds);
        const double theirSeconds = median(theirRuns, &TRun::Seconds);
        std::printf("%-36s %9.3f %9.3f %7.3f %10.1f %10.1f   (%.0f MB, median of %d)\n", job.Name, oursSeconds,
                    theirSeconds, oursSeconds / theirSeconds, median(oursRuns, &TRun::PeakMiB),
                    median(theirRuns, &TRun::PeakMiB), double(QFileInfo(job.In).size()) / 1e6, rounds);
    }
    return 0;
}
