#pragma once

// One program run to its end as a process of its own, for the benchmarks
// that measure whole processes: its wall time from the fork, the kernel's
// high-water mark of its resident memory and, when asked, the shared
// libraries it has mapped, both read as it exits, and what it wrote.

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <vector>

#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Bench {

// A benchmark whose setup went wrong measures nothing: it ends the run.
inline void Require(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "benchmark setup failed: %s\n", what);
        std::exit(1);
    }
}

// The clock the start-up probe reports in (bench/startprobe.cpp).
inline long long MonotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

struct TRun
{
    double Seconds = 0; // from the fork to the end
    double PeakMiB = 0; // VmHWM as it exits
    long long StartNs = 0; // MonotonicNs() just before the fork
    QStringList Libraries; // the shared objects mapped as it exits, when asked
    QByteArray Out, Err; // what it wrote
};

struct TRunOptions
{
    std::optional<QStringList> Environment; // NAME=value entries; else this process's own
    bool ReadLibraries = false;
};

// A line of /proc/PID/status, in KiB.
inline double StatusKiB(pid_t pid, const QByteArray &key)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    Require(status.open(QIODevice::ReadOnly), "read /proc/PID/status");
    // A /proc file has no size: read it whole rather than test for its end.
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key + ':'))
            return line.mid(key.size() + 1).trimmed().split(' ').value(0).toDouble();
    }
    return 0;
}

// The shared objects a process maps (the dynamic loader and the modules it
// opened included), each once, by path.
inline QStringList MappedLibraries(pid_t pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    Require(maps.open(QIODevice::ReadOnly), "read /proc/PID/maps");
    static const QRegularExpression sharedObject(QStringLiteral("\\.so(\\.[0-9.]+)?$"));
    QStringList libraries;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        // address perms offset device inode path: the path is the sixth field.
        const qsizetype slash = line.indexOf('/');
        if (slash < 0)
            continue;
        const QString path = QFile::decodeName(line.mid(slash).trimmed());
        if (sharedObject.match(QFileInfo(path).fileName()).hasMatch() && !libraries.contains(path))
            libraries << path;
    }
    return libraries;
}

// What a memory file holds, from its start.
inline QByteArray readMemoryFile(int fd)
{
    QByteArray bytes;
    char buffer[65536];
    off_t offset = 0;
    for (ssize_t n; (n = ::pread(fd, buffer, sizeof buffer, offset)) > 0; offset += n)
        bytes.append(buffer, n);
    return bytes;
}

// Runs arguments[0] (a path) to its end, which must be exit code 0.
//
// wait4's ru_maxrss would count this process's own memory too (a child
// inherits the high-water mark of the memory it was forked with), so the
// child is traced and stopped as it exits, while its memory still exists,
// and its high-water mark (which starts afresh at exec) is read there. Its
// output goes to memory files rather than pipes, which a child writing much
// would fill while this process waits for its end.
inline TRun RunProcess(const QStringList &arguments, const TRunOptions &options = {})
{
    std::vector<QByteArray> bytes;
    for (const QString &argument : arguments)
        bytes.push_back(QFile::encodeName(argument));
    std::vector<char *> argv;
    for (QByteArray &argument : bytes)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> environmentBytes;
    std::vector<char *> envp;
    if (options.Environment) {
        for (const QString &entry : *options.Environment)
            environmentBytes.push_back(QFile::encodeName(entry));
        for (QByteArray &entry : environmentBytes)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
    }
    const int out = ::memfd_create("stdout", MFD_CLOEXEC);
    const int err = ::memfd_create("stderr", MFD_CLOEXEC);
    Require(out >= 0 && err >= 0, "memfd_create");

    TRun run;
    run.StartNs = MonotonicNs();
    const pid_t pid = ::fork();
    Require(pid >= 0, "fork");
    if (pid == 0) {
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        if (options.Environment)
            ::execve(argv[0], argv.data(), envp.data());
        else
            ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    Require(::waitpid(pid, &status, 0) == pid && WIFSTOPPED(status), "the child stops at exec");
    ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void *>(PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL));
    ::ptrace(PTRACE_CONT, pid, nullptr, nullptr);
    for (;;) {
        Require(::waitpid(pid, &status, 0) == pid, "wait for the child");
        if (WIFEXITED(status) || WIFSIGNALED(status))
            break;
        int signal = 0;
        if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
            run.PeakMiB = StatusKiB(pid, "VmHWM") / 1024;
            if (options.ReadLibraries)
                run.Libraries = MappedLibraries(pid);
        } else {
            signal = WSTOPSIG(status);
        }
        ::ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void *>(intptr_t(signal)));
    }
    run.Seconds = double(MonotonicNs() - run.StartNs) / 1e9;
    run.Out = readMemoryFile(out);
    run.Err = readMemoryFile(err);
    ::close(out);
    ::close(err);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s\n%s", qPrintable(arguments.join(u' ')), run.Err.constData());
        Require(false, WIFEXITED(status) ? "the run failed" : "the run was killed");
    }
    return run;
}

// The median of one figure of runs.
template <typename T, typename Field>
double Median(std::vector<T> runs, Field T::*field)
{
    Require(!runs.empty(), "no runs");
    std::sort(runs.begin(), runs.end(), [&](const T &x, const T &y) { return x.*field < y.*field; });
    const std::size_t n = runs.size();
    return n % 2 ? double(runs[n / 2].*field) : (double(runs[n / 2 - 1].*field) + double(runs[n / 2].*field)) / 2;
}

} // namespace Bench
