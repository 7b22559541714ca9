// The shipped program as a user runs it: the executable and its modules,
// copied into a folder of their own beside the window's two files holding a
// three-item stamp, each run a process of its own, beside its peer `qpdf`
// doing the same job with the program's own stamp (made by `soramine
// --export` of the same files), in one run. Wall time is from the fork to
// the end, peak resident memory the kernel's high-water mark as the process
// exits; each figure is the median of the rounds, after one round of each
// side that is not counted (so both meet the files in the page cache).
//
//   1  page 1 of a 20,000-page file
//   2  one process per file on 50 one-page files, and the shared libraries
//      a process of the command line maps
//   3  the bytes one stamp adds to a one-page file
//   4  every page of 2,000 small pages
//   5  PDFに押印… showing the first page of a 300 MB file (bench_pdfdialog)
//   6  the window starting with the three-item stamp, against a plain Qt
//      window of the same content (soramine_refwindow), through the
//      start-up probe
//
//   bench_program [--rounds N] [--folder DIR] [--program PATH] [--figures LIST]
//
// --folder keeps the input files in DIR, and a later run takes them from
// there instead of making them again; without it they are made in a
// temporary folder under the current one (on the disk, as a user's files
// are). --program measures another build or an installed program, whose
// modules are looked for beside it, then where an installed program has them.
// --figures runs only those of the list (such as 1,5), for a look at one.
#include "processrun.h"
#include "programfolder.h"
#include "scannedpdf.h"
#include "tests/pdftestutil.h"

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
#include <functional>
#include <optional>
#include <vector>

#include <unistd.h>

namespace {

using Bench::Require;
using Bench::RunProcess;
using Bench::TRun;

const char kUsage[] = "usage: bench_program [--rounds N] [--folder DIR] [--program PATH] [--figures LIST]\n";

// In the start-up figure each round starts each side this many times,
// alternating, since a start is short and its time swings.
constexpr int kStartsPerRound = 10;
constexpr int kSmallFiles = 50;

struct TSetup
{
    int Rounds = 3;
    QString Folder; // the kept input files, or empty
    QString Program; // the executable measured
    QList<int> Figures{1, 2, 3, 4, 5, 6};
};

struct TSides
{
    std::vector<TRun> Ours, Theirs;
};

// The program's modules, each looked for beside it, then where an installed
// program has it; empty when one is in neither place.
QStringList modulesOf(const QString &program)
{
    const QDir folder = QFileInfo(program).absoluteDir();
    QStringList modules;
    for (const char *built : {SORAMINE_WINDOW_MODULE, SORAMINE_FILES_MODULE, SORAMINE_PDF_DIALOG_MODULE,
                              SORAMINE_CACHED_STAMP_MODULE}) {
        const QString name = QFileInfo(QString::fromUtf8(built)).fileName();
        const QStringList candidates{
            folder.filePath(name),
            QDir::cleanPath(folder.filePath(QStringLiteral(SORAMINE_FILES_MODULE_INSTALLED_FOLDER))) + u'/' + name};
        const auto found = std::find_if(candidates.cbegin(), candidates.cend(),
                                        [](const QString &candidate) { return QFileInfo::exists(candidate); });
        if (found == candidates.cend())
            return {};
        modules << *found;
    }
    return modules;
}

// A fixture kept in the folder: made only when it is not there yet, under
// a name of its own until it is whole.
QString fixture(const QDir &folder, const QString &name, const std::function<void(const QString &path)> &make)
{
    const QString path = folder.filePath(name);
    if (QFileInfo::exists(path))
        return path;
    std::fprintf(stderr, "making %s...\n", qPrintable(name));
    const QString part = path + QStringLiteral(".part");
    QFile::remove(part);
    make(part);
    Require(QFile::rename(part, path), qPrintable(path));
    return path;
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    Require(Bench::WriteWholeFile(path, bytes), qPrintable(path));
}

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    Require(file.open(QIODevice::ReadOnly), qPrintable(path));
    return file.readAll();
}

// A row's caption padded to the table's column as a terminal shows it:
// kana and kanji take two cells. (printf pads bytes.)
QByteArray caption(const QString &text)
{
    constexpr int kColumn = 44;
    int cells = 0;
    for (const QChar c : text)
        cells += c.unicode() >= 0x2E80 ? 2 : 1;
    return (text + QString(std::max(0, kColumn - cells), u' ')).toUtf8();
}

// Writes what earlier figures (or the fixtures) left to write back: a
// process that syncs a file of its own, as the window's lock file is, would
// otherwise wait for all of it on a journalling file system.
void settle()
{
    ::sync();
}

double mb(const QString &path)
{
    return double(QFileInfo(path).size()) / 1e6;
}

QString yesNo(bool value)
{
    return value ? QStringLiteral("yes") : QStringLiteral("no");
}

// How many shared objects, and which of the heavy ones a start that only
// needs the stamp should not map.
QString librariesText(const QStringList &libraries)
{
    const auto any = [&libraries](std::initializer_list<const char *> names) {
        for (const QString &library : libraries) {
            const QString file = QFileInfo(library).fileName();
            for (const char *name : names) {
                if (file.startsWith(QLatin1StringView(name)))
                    return true;
            }
        }
        return false;
    };
    return QStringLiteral("%1 (Qt PDF %2, Qt Network %3, GnuTLS %4, Kerberos %5)")
        .arg(libraries.size())
        .arg(yesNo(any({"libQt6Pdf"})), yesNo(any({"libQt6Network"})), yesNo(any({"libgnutls"})),
             yesNo(any({"libkrb5", "libgssapi_krb5", "libk5crypto"})));
}

class TBench
{
public:
    TBench(const TSetup &setup, const QString &qpdf, const QDir &fixtures, const QDir &run)
        : m_setup(setup), m_qpdf(qpdf), m_fixtures(fixtures), m_run(run)
    {}

    void Prepare();
    void PageOneOfMany();
    void SmallFiles();
    void BytesAdded();
    void EveryPage();
    void OpenInDialog();
    void WindowStart();

private:
    TRun ours(const QStringList &arguments, bool libraries = false) const
    {
        Bench::TRunOptions options;
        options.Environment = m_environment;
        options.ReadLibraries = libraries;
        return RunProcess(QStringList{m_program} + arguments, options);
    }
    TRun theirs(const QStringList &arguments, bool libraries = false) const
    {
        Bench::TRunOptions options;
        options.ReadLibraries = libraries;
        return RunProcess(QStringList{m_qpdf} + arguments, options);
    }
    QString out(const QString &name) const { return m_run.filePath(QStringLiteral("out/") + name); }
    // Rounds of one job on each side, the outputs removed after each.
    TSides rounds(const std::function<void(TSides &)> &round) const;
    void printTimes(const char *figure, const QString &what, const TSides &sides, const char *target) const;

    TSetup m_setup;
    QString m_qpdf;
    QDir m_fixtures, m_run;
    QString m_program; // the copy beside its files
    QStringList m_environment;
    QString m_stamp; // the program's stamp as a PDF, for qpdf
    QString m_many, m_small, m_twoThousand, m_scanned;
    QStringList m_smallCopies;
};

TSides TBench::rounds(const std::function<void(TSides &)> &round) const
{
    settle();
    TSides kept;
    for (int r = -1; r < m_setup.Rounds; ++r) {
        TSides sides;
        round(sides);
        if (r >= 0) {
            kept.Ours.insert(kept.Ours.end(), sides.Ours.begin(), sides.Ours.end());
            kept.Theirs.insert(kept.Theirs.end(), sides.Theirs.begin(), sides.Theirs.end());
        }
        for (const QString &name : QDir(m_run.filePath(QStringLiteral("out"))).entryList(QDir::Files))
            QFile::remove(out(name));
    }
    return kept;
}

void TBench::printTimes(const char *figure, const QString &what, const TSides &sides, const char *target) const
{
    const double oursSeconds = Bench::Median(sides.Ours, &TRun::Seconds);
    const double theirSeconds = Bench::Median(sides.Theirs, &TRun::Seconds);
    std::printf("%s %s %8.3f s %8.3f s %7.3f× %7.1f MiB %7.1f MiB   %s\n", figure, caption(what).constData(),
                oursSeconds, theirSeconds, oursSeconds / theirSeconds, Bench::Median(sides.Ours, &TRun::PeakMiB),
                Bench::Median(sides.Theirs, &TRun::PeakMiB), target);
    std::fflush(stdout);
}

void TBench::Prepare()
{
    const QStringList modules = modulesOf(m_setup.Program);
    Require(!modules.isEmpty(), "the program's modules (soramine_window.so, soramine_files.so, ...) are neither beside "
                                "it nor installed");
    Require(m_run.mkpath(QStringLiteral("bin")) && m_run.mkpath(QStringLiteral("home"))
                && m_run.mkpath(QStringLiteral("out")) && m_run.mkpath(QStringLiteral("small")),
            "the run's folders");
    const QString bin = m_run.filePath(QStringLiteral("bin"));
    m_program = Bench::CopyProgram(m_setup.Program, modules, bin);
    Require(!m_program.isEmpty(), "copy the program");
    Require(Bench::WriteThreeItemState(bin, QFileInfo(m_program).fileName()), "the window's files");
    m_environment = Bench::IsolatedEnvironment(m_run.filePath(QStringLiteral("home")));

    // The same stamp for both sides: the program's own, from the same files.
    m_stamp = m_run.filePath(QStringLiteral("stamp.pdf"));
    ours({QStringLiteral("--export"), m_stamp});

    m_many = fixture(m_fixtures, QStringLiteral("pages-20000.pdf"),
                     [](const QString &path) { writeBytes(path, PdfTestUtil::MakeTextPdf(20000)); });
    m_twoThousand = fixture(m_fixtures, QStringLiteral("pages-2000.pdf"),
                            [](const QString &path) { writeBytes(path, PdfTestUtil::MakeTextPdf(2000)); });
    m_small = fixture(m_fixtures, QStringLiteral("page-1.pdf"),
                      [](const QString &path) { writeBytes(path, PdfTestUtil::MakeTextPdf(1)); });
    // A few pages of big scanned images, which no compression makes
    // smaller: about 20 MB a page, as a 600-dpi greyscale scan of A4.
    m_scanned = fixture(m_fixtures, QStringLiteral("scanned-300mb.pdf"), [](const QString &path) {
        const QByteArray jpeg = Bench::NoiseJpeg(4960, 7016);
        const int pages = int((qint64(300) * 1000 * 1000) / jpeg.size()) + 1;
        Bench::WriteScannedPdf(path, pages, jpeg, 4960, 7016);
    });
    // Many files, one a process: a user's folder of distinct files.
    const QByteArray small = readBytes(m_small);
    for (int i = 1; i <= kSmallFiles; ++i) {
        const QString copy = m_run.filePath(QStringLiteral("small/in-%1.pdf").arg(i, 2, 10, QLatin1Char('0')));
        writeBytes(copy, small);
        m_smallCopies << copy;
    }
}

void TBench::PageOneOfMany()
{
    const TSides sides = rounds([this](TSides &sides) {
        sides.Ours.push_back(ours({QStringLiteral("--stamp-pdf"), m_many, QStringLiteral("--out"),
                                   out(QStringLiteral("o.pdf")), QStringLiteral("--at"), QStringLiteral("20,20")}));
        sides.Theirs.push_back(theirs({m_many, QStringLiteral("--overlay"), m_stamp, QStringLiteral("--to=1"),
                                       QStringLiteral("--"), out(QStringLiteral("o2.pdf"))}));
    });
    printTimes("1", QStringLiteral("page 1 of 20,000 pages (%1 MB)").arg(mb(m_many), 0, 'f', 1), sides,
               "≤ 0.15× at ≤ 64 MiB");
}

void TBench::SmallFiles()
{
    // A round is every file, one process each; its time is their sum.
    const TSides sides = rounds([this](TSides &sides) {
        TRun oursTotal, theirTotal;
        for (const QString &in : m_smallCopies) {
            const QString name = QFileInfo(in).fileName();
            const TRun a = ours({QStringLiteral("--stamp-pdf"), in, QStringLiteral("--out"), out(name),
                                 QStringLiteral("--at"), QStringLiteral("20,20")});
            const TRun b = theirs(
                {in, QStringLiteral("--overlay"), m_stamp, QStringLiteral("--"), out(QStringLiteral("q-") + name)});
            oursTotal.Seconds += a.Seconds;
            oursTotal.PeakMiB = std::max(oursTotal.PeakMiB, a.PeakMiB);
            theirTotal.Seconds += b.Seconds;
            theirTotal.PeakMiB = std::max(theirTotal.PeakMiB, b.PeakMiB);
        }
        sides.Ours.push_back(oursTotal);
        sides.Theirs.push_back(theirTotal);
    });
    printTimes("2", QStringLiteral("%1 one-page files, a process each (sum)").arg(kSmallFiles), sides, "≤ 1.5×");
    const TRun version = ours({QStringLiteral("--version")}, true);
    const TRun stamping = ours({QStringLiteral("--stamp-pdf"), m_smallCopies.front(), QStringLiteral("--out"),
                                out(QStringLiteral("libraries.pdf")), QStringLiteral("--at"), QStringLiteral("20,20")},
                               true);
    const TRun qpdf = theirs({m_smallCopies.front(), QStringLiteral("--overlay"), m_stamp, QStringLiteral("--"),
                              out(QStringLiteral("libraries-qpdf.pdf"))},
                             true);
    std::printf("  shared libraries mapped at exit: soramine --version %s;\n"
                "                                   soramine --stamp-pdf %s;\n"
                "                                   qpdf --overlay %s\n",
                qPrintable(librariesText(version.Libraries)), qPrintable(librariesText(stamping.Libraries)),
                qPrintable(librariesText(qpdf.Libraries)));
    std::fflush(stdout);
    QFile::remove(out(QStringLiteral("libraries.pdf")));
    QFile::remove(out(QStringLiteral("libraries-qpdf.pdf")));
}

void TBench::BytesAdded()
{
    const QString stamped = out(QStringLiteral("one-stamp.pdf"));
    ours({QStringLiteral("--stamp-pdf"), m_small, QStringLiteral("--out"), stamped, QStringLiteral("--at"),
          QStringLiteral("20,20")});
    const qint64 in = QFileInfo(m_small).size();
    const qint64 grown = QFileInfo(stamped).size() - in;
    std::printf("3 %s %8lld bytes (%lld → %lld; the stamp PDF alone: %lld bytes)   ≤ 10,000\n",
                caption(QStringLiteral("bytes one stamp adds to a one-page file")).constData(),
                static_cast<long long>(grown), static_cast<long long>(in), static_cast<long long>(in + grown),
                static_cast<long long>(QFileInfo(m_stamp).size()));
    std::fflush(stdout);
    QFile::remove(stamped);
}

void TBench::EveryPage()
{
    const TSides sides = rounds([this](TSides &sides) {
        sides.Ours.push_back(
            ours({QStringLiteral("--stamp-pdf"), m_twoThousand, QStringLiteral("--out"), out(QStringLiteral("o.pdf")),
                  QStringLiteral("--at"), QStringLiteral("20,20"), QStringLiteral("--page"), QStringLiteral("all")}));
        sides.Theirs.push_back(
            theirs({m_twoThousand, QStringLiteral("--overlay"), m_stamp, QStringLiteral("--repeat=1"),
                    QStringLiteral("--"), out(QStringLiteral("o2.pdf"))}));
    });
    printTimes("4", QStringLiteral("every page of 2,000 small pages (%1 MB)").arg(mb(m_twoThousand), 0, 'f', 1), sides,
               "≤ 0.3×");
}

struct TShown
{
    double PeakKiB = 0, ResidentKiB = 0;
};

void TBench::OpenInDialog()
{
    const auto open = [this](const QString &path) {
        const TRun run = RunProcess({QStringLiteral(SORAMINE_PDF_DIALOG_BENCH), path}, {m_environment, false});
        const QList<QByteArray> fields = run.Out.trimmed().split(' ');
        Require(fields.size() == 4 && fields[0] == "pdfdialog", "bench_pdfdialog's report");
        return TShown{fields[1].toDouble(), fields[2].toDouble()};
    };
    std::vector<TShown> big, small;
    for (int r = -1; r < m_setup.Rounds; ++r) {
        const TShown a = open(m_scanned), b = open(m_small);
        if (r >= 0) {
            big.push_back(a);
            small.push_back(b);
        }
    }
    std::printf(
        "5 %s %8.1f MiB peak, %.1f MiB resident (a one-page file: %.1f / %.1f MiB)   ≤ 150 MiB\n",
        caption(QStringLiteral("PDFに押印… page 1 of a %1 MB file shown").arg(mb(m_scanned), 0, 'f', 0)).constData(),
        Bench::Median(big, &TShown::PeakKiB) / 1024, Bench::Median(big, &TShown::ResidentKiB) / 1024,
        Bench::Median(small, &TShown::PeakKiB) / 1024, Bench::Median(small, &TShown::ResidentKiB) / 1024);
    std::fflush(stdout);
}

struct TStart
{
    double Seconds = 0, ResidentKiB = 0;
};

void TBench::WindowStart()
{
    // A folder of its own: the window writes its files and its lock there.
    settle();
    const QString folder = m_run.filePath(QStringLiteral("window"));
    Require(m_run.mkpath(QStringLiteral("window/home")), "the window's folder");
    const QString program = Bench::CopyProgram(m_setup.Program, modulesOf(m_setup.Program), folder);
    const QString reference = QDir(folder).filePath(QStringLiteral("soramine_refwindow"));
    Require(!program.isEmpty() && QFile::copy(QStringLiteral(SORAMINE_REFERENCE), reference), "copy the windows");
    Require(Bench::WriteThreeItemState(folder, QFileInfo(program).fileName()), "the window's files");
    QStringList environment = Bench::IsolatedEnvironment(QDir(folder).filePath(QStringLiteral("home")));
    environment << QStringLiteral("LD_PRELOAD=") + QStringLiteral(SORAMINE_START_PROBE);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        environment << QStringLiteral("QT_QPA_PLATFORM=offscreen");
    const QStringList referenceArguments = Bench::ReferenceStampArguments();

    // From the fork to the first painted frame, as the probe tells it.
    const auto start = [&environment](const QStringList &arguments) {
        const TRun run = RunProcess(arguments, {environment, false});
        const QList<QByteArray> fields = run.Out.trimmed().split(' ');
        Require(fields.size() == 3 && fields[0] == "startprobe", "the start-up probe's report");
        return TStart{double(fields[1].toLongLong() - run.StartNs) / 1e9, fields[2].toDouble()};
    };
    std::vector<TStart> own, plain;
    bool ownFirst = true;
    for (int i = -1; i < m_setup.Rounds * kStartsPerRound; ++i) {
        TStart a, b;
        if (ownFirst) {
            a = start({program});
            b = start(QStringList{reference} + referenceArguments);
        } else {
            b = start(QStringList{reference} + referenceArguments);
            a = start({program});
        }
        ownFirst = !ownFirst;
        if (i >= 0) {
            own.push_back(a);
            plain.push_back(b);
        }
    }
    const double ownMs = Bench::Median(own, &TStart::Seconds) * 1e3,
                 plainMs = Bench::Median(plain, &TStart::Seconds) * 1e3;
    const double ownKiB = Bench::Median(own, &TStart::ResidentKiB),
                 plainKiB = Bench::Median(plain, &TStart::ResidentKiB);
    std::printf("6 %s %8.1f ms %7.1f ms %7.3f× %7.1f MiB %7.1f MiB   ≤ 1.1× (resident %.3f×; %d starts each)\n",
                caption(QStringLiteral("window with a three-item stamp vs plain Qt")).constData(), ownMs, plainMs,
                ownMs / plainMs, ownKiB / 1024, plainKiB / 1024, ownKiB / plainKiB, m_setup.Rounds * kStartsPerRound);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    TSetup setup;
    setup.Program = QStringLiteral(SORAMINE_PROGRAM);
    const QStringList arguments = QCoreApplication::arguments();
    const auto usageError = [](const QString &reason) {
        std::fprintf(stderr, "bench_program: %s\n%s", qPrintable(reason), kUsage);
        return 2;
    };
    for (qsizetype i = 1; i < arguments.size(); i += 2) {
        const QString &option = arguments[i];
        const bool known = option == u"--rounds" || option == u"--folder" || option == u"--program"
                           || option == u"--figures";
        if (!known)
            return usageError(QStringLiteral("unknown option: ") + option);
        if (i + 1 >= arguments.size())
            return usageError(option + QStringLiteral(" needs a value"));
        const QString &value = arguments[i + 1];
        bool ok = true;
        if (option == u"--rounds") {
            setup.Rounds = value.toInt(&ok);
            if (!ok || setup.Rounds < 1)
                return usageError(QStringLiteral("--rounds takes a whole number from 1: ") + value);
        } else if (option == u"--folder") {
            setup.Folder = value;
        } else if (option == u"--program") {
            setup.Program = QFileInfo(value).absoluteFilePath();
        } else {
            setup.Figures.clear();
            for (const QString &word : value.split(u',')) {
                const int figure = word.toInt(&ok);
                if (!ok || figure < 1 || figure > 6)
                    return usageError(QStringLiteral("--figures takes figures from 1 to 6, such as 1,5: ") + value);
                setup.Figures << figure;
            }
        }
    }
    const QString qpdf = QStandardPaths::findExecutable(QStringLiteral("qpdf"));
    Require(!qpdf.isEmpty(), "qpdf is not installed");
    Require(QFileInfo(setup.Program).isExecutable(), qPrintable(setup.Program + QStringLiteral(" is no program")));

    // The input files stay in the folder given; everything a run writes goes
    // in a temporary folder, inside it or the current one.
    std::optional<QTemporaryDir> temporaryFixtures;
    QDir fixtures(setup.Folder);
    if (setup.Folder.isEmpty()) {
        temporaryFixtures.emplace(QDir::currentPath() + QStringLiteral("/bench-program-XXXXXX"));
        Require(temporaryFixtures->isValid(), "temporary folder");
        fixtures.setPath(temporaryFixtures->path());
    } else {
        Require(fixtures.mkpath(QStringLiteral(".")), qPrintable(setup.Folder));
    }
    QTemporaryDir run(fixtures.filePath(QStringLiteral("run-XXXXXX")));
    Require(run.isValid(), "temporary folder");

    TBench bench(setup, qpdf, fixtures, QDir(run.path()));
    bench.Prepare();
    std::printf("%s, median of %d rounds; wall time from the fork, peak resident memory at exit\n",
                qPrintable(QDir::toNativeSeparators(setup.Program)), setup.Rounds);
    std::printf("  %s %10s %10s %8s %11s %11s   %s\n", caption(QString()).constData(), "soramine", "qpdf", "ratio",
                "ours peak", "qpdf peak", "target");
    std::fflush(stdout);
    const std::function<void()> figures[] = {[&] { bench.PageOneOfMany(); }, [&] { bench.SmallFiles(); },
                                             [&] { bench.BytesAdded(); },    [&] { bench.EveryPage(); },
                                             [&] { bench.OpenInDialog(); },  [&] { bench.WindowStart(); }};
    for (int figure = 1; figure <= 6; ++figure) {
        if (setup.Figures.contains(figure))
            figures[figure - 1]();
    }
    return 0;
}
