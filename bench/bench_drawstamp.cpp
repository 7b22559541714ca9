// One full redraw of the stamp at the default rule geometry: this runs on
// every keystroke and every spin-edit step.
#include "drawing/canvas.h"
#include "stamp/drawstamp.h"
#include "stamp/textentry.h"
#include "guibenchmain.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

namespace {

// Hostile items: a redraw must stay bounded whatever a file or a paste holds.
TextEntry GiantEntry(const QString &text, const QString &fontName)
{
    TextEntry entry;
    entry[TextEntry::X] = QStringLiteral("20");
    entry[TextEntry::Y] = QStringLiteral("60");
    entry[TextEntry::Size] = QStringLiteral("24");
    entry[TextEntry::Text] = text;
    entry[TextEntry::FontName] = fontName;
    return entry;
}

// Redraws of the default rules and the given items.
void drawEntries(benchmark::State &state, const TEntryList &entries)
{
    QImage image(256, 256, QImage::Format_RGB32);
    TCanvas canvas(image, 96, 16);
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

void BM_DrawStampDefault(benchmark::State &state)
{
    drawEntries(state, {});
}
BENCHMARK(BM_DrawStampDefault)->Unit(benchmark::kMicrosecond);

// A 1,000,000-character non-ASCII font name.
void BM_DrawStampGiantFontName(benchmark::State &state)
{
    drawEntries(state, {GiantEntry(QStringLiteral("営業部"), QString(1000000, QChar(u'明')))});
}
BENCHMARK(BM_DrawStampGiantFontName)->Unit(benchmark::kMillisecond);

// One grapheme cluster: "a" and 1,000,000 combining acute accents.
void BM_DrawStampGiantMarks(benchmark::State &state)
{
    drawEntries(state, {GiantEntry(QStringLiteral("a") + QString(1000000, QChar(0x0301)), QStringLiteral("IPAGothic"))});
}
BENCHMARK(BM_DrawStampGiantMarks)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return RunGuiBenchmarks(argc, argv);
}
