// Start-up from exec to the first painted window, the program against a plain
// Qt window of the same content (bench/refwindow.cpp), both as whole
// processes, in alternating order: with no files of the program's own, and
// with its two files holding a three-item stamp, which the reference then
// shows too. The probe module (bench/startprobe.cpp) is
// preloaded into both: it reports the clock and the resident memory once the
// first expose is painted, and quits. Runs under the platform QT_QPA_PLATFORM
// names (xcb needs DISPLAY); offscreen when it names none.
#include "programfolder.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct TStart
{
    double Seconds = 0;
    double ResidentKiB = 0;
};

long long monotonicNs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// Starts `program` with the probe and waits for its report and its end.
TStart startOnce(const QByteArray &program, const QStringList &arguments, const std::vector<QByteArray> &environment)
{
    int out[2];
    if (pipe(out) != 0) {
        std::perror("pipe");
        std::abort();
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<QByteArray> argumentBytes;
    for (const QString &argument : arguments)
        argumentBytes.push_back(QFile::encodeName(argument));
    std::vector<char *> argv{const_cast<char *>(program.constData())};
    for (const QByteArray &argument : argumentBytes)
        argv.push_back(const_cast<char *>(argument.constData()));
    argv.push_back(nullptr);
    std::vector<char *> envp;
    for (const QByteArray &entry : environment)
        envp.push_back(const_cast<char *>(entry.constData()));
    envp.push_back(nullptr);

    pid_t pid = 0;
    const long long started = monotonicNs();
    const int error = posix_spawn(&pid, program.constData(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (error != 0) {
        std::fprintf(stderr, "cannot start %s\n", program.constData());
        std::abort();
    }
    QByteArray report;
    char buffer[256];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, n);
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    const QList<QByteArray> fields = report.trimmed().split(' ');
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || fields.size() != 3 || fields[0] != "startprobe") {
        std::fprintf(stderr, "%s did not report its first frame: \"%s\"\n", program.constData(), report.constData());
        std::abort();
    }
    return {(fields[1].toLongLong() - started) / 1e9, fields[2].toDouble()};
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// With threeItems, the program finds its two files holding the stamp beside
// it, and the reference is handed the same items.
void startupAgainstReference(benchmark::State &state, bool threeItems)
{
    // Both executables run from a folder of their own, which then holds
    // everything the program writes at start (its lock, its files).
    QTemporaryDir dir;
    if (!dir.isValid())
        std::abort();
    const QString program = dir.filePath(QStringLiteral("soramine"));
    const QString reference = dir.filePath(QStringLiteral("soramine_refwindow"));
    // The window starts from the module beside the executable.
    const QString window = QStringLiteral(SORAMINE_WINDOW_MODULE);
    if (!QFile::copy(QStringLiteral(SORAMINE_PROGRAM), program)
        || !QFile::copy(window, dir.filePath(QFileInfo(window).fileName()))
        || !QFile::copy(QStringLiteral(SORAMINE_REFERENCE), reference))
        std::abort();
    if (threeItems && !Bench::WriteThreeItemState(dir.path()))
        std::abort();
    const QStringList referenceArguments = threeItems ? Bench::ReferenceStampArguments() : QStringList();

    std::vector<QByteArray> environment;
    for (const QString &entry : Bench::IsolatedEnvironment(dir.path()))
        environment.push_back(QFile::encodeName(entry));
    environment.push_back("LD_PRELOAD=" SORAMINE_START_PROBE);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        environment.push_back("QT_QPA_PLATFORM=offscreen");

    std::vector<double> ownTime, refTime, ownMemory, refMemory;
    bool ownFirst = true;
    for (auto _ : state) {
        TStart own, ref;
        if (ownFirst) {
            own = startOnce(QFile::encodeName(program), {}, environment);
            ref = startOnce(QFile::encodeName(reference), referenceArguments, environment);
        } else {
            ref = startOnce(QFile::encodeName(reference), referenceArguments, environment);
            own = startOnce(QFile::encodeName(program), {}, environment);
        }
        ownFirst = !ownFirst;
        state.SetIterationTime(own.Seconds);
        ownTime.push_back(own.Seconds);
        refTime.push_back(ref.Seconds);
        ownMemory.push_back(own.ResidentKiB);
        refMemory.push_back(ref.ResidentKiB);
    }
    state.counters["own_ms"] = median(ownTime) * 1e3;
    state.counters["ref_ms"] = median(refTime) * 1e3;
    state.counters["time_ratio"] = median(ownTime) / median(refTime);
    state.counters["own_KiB"] = median(ownMemory);
    state.counters["ref_KiB"] = median(refMemory);
    state.counters["rss_ratio"] = median(ownMemory) / median(refMemory);
}

void BM_StartupAgainstReference(benchmark::State &state)
{
    startupAgainstReference(state, false);
}
BENCHMARK(BM_StartupAgainstReference)->Iterations(40)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_StartupWithThreeItems(benchmark::State &state)
{
    startupAgainstReference(state, true);
}
BENCHMARK(BM_StartupWithThreeItems)->Iterations(40)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
