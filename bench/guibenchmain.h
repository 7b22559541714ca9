#pragma once

#include <QGuiApplication>

#include <benchmark/benchmark.h>

// The entry of the benchmarks that draw or write without a window: fonts and
// painting need an application object, and no display is needed for them.
inline int RunGuiBenchmarks(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
