// One full redraw of the stamp at the default rule geometry: this runs on
// every keystroke and every spin-edit step.
#include "platform/canvas.h"
#include "stamp/drawstamp.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

namespace {

void BM_DrawStampDefault(benchmark::State &state)
{
    QImage image(256, 256, QImage::Format_RGB32);
    TCanvas canvas(image, 96, 16);
    TEntryList entries;
    TStampInput input;
    input.Colour = Qt::black;
    input.Entries = &entries;
    input.Rule1 = TRule{9, 130, 300, 8};
    input.Rule2 = TRule{9, 200, 300, 8};
    for (auto _ : state) {
        RenderStamp(canvas, input);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_DrawStampDefault)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
