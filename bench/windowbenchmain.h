#pragma once

#include "widgets/errordisplay.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

// A benchmark whose setup went wrong measures nothing: it ends the run.
inline void Require(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "benchmark setup failed: %s\n", what);
        std::abort();
    }
}

// The entry of the benchmarks that build the window: offscreen, and an error
// ends the run at once instead of waiting on a message box nobody answers.
inline int RunWindowBenchmarks(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    SetErrorSinkForTesting([](const QString &, const QString &text) {
        std::fprintf(stderr, "error: %s\n", qPrintable(text));
        std::abort();
    });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
