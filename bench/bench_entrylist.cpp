// Codec and file round trips of a 10,000-entry list, the size a heavy user
// might reach; both directions should stay far below a noticeable pause.

#include "stamp/entrylistfile.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Times decoding, encoding, loading and saving separately, all on one generated list that is built
// once and then only read. Decode and load prepare their input before the timed loop, so neither
// pays for producing it. Each benchmark ends by reporting throughput from the encoded size and the
// entry count, so the four rates can be compared.
constexpr int entryCount = 10000;

TEntryList makeEntries()
{
    const QStringList texts = {
        QStringLiteral("営業部"),
        QStringLiteral("$yyyy.mm.dd"),
        QStringLiteral("$ggge年m月d日"),
        QStringLiteral("株式会社ソラミネ 総務課"),
        QStringLiteral("山田"),
        QStringLiteral("$yy/m/d (aaa)"),
        QStringLiteral("\"受付\" 第2窓口"),
        QStringLiteral("Received"),
    };
    // Four fonts against eight texts: the font repeats in step, so a text always meets the same
    // font. Entries 2 and 6 of every eight carry the empty name.
    const QStringList fonts = {
        QStringLiteral("IPAex明朝"), QStringLiteral("IPAexゴシック"), QString(), QStringLiteral("DejaVu Sans"),
    };
    TEntryList entries;
    entries.reserve(entryCount);
    for (int i = 0; i < entryCount; ++i) {
        TextEntry entry;
        // Runs from -20 (i = 0) to 236 (i = 256), so negative numbers pass through the codec too.
        entry[TextEntry::X] = QString::number(i % 257 - 20);
        entry[TextEntry::Y] = QString::number((i * 7) % 256);
        entry[TextEntry::Size] = QString::number(8 + i % 40);
        entry[TextEntry::Text] = texts[i % texts.size()];
        entry[TextEntry::FontName] = fonts[i % fonts.size()];
        entries.push_back(entry);
    }
    return entries;
}

const TEntryList &sample()
{
    static const TEntryList entries = makeEntries();
    return entries;
}

void setCounters(benchmark::State &state, qsizetype bytes)
{
    // bytes is the size of one pass; the iteration count scales it to the whole run.
    state.SetBytesProcessed(state.iterations() * bytes);
    state.SetItemsProcessed(state.iterations() * entryCount);
}

void BM_Decode(benchmark::State &state)
{
    const QByteArray bytes = EncodeEntryList(sample());
    for (auto _ : state) {
        TEntryList entries = DecodeEntryList(bytes);
        benchmark::DoNotOptimize(entries.data());
    }
    setCounters(state, bytes.size());
}

void BM_Encode(benchmark::State &state)
{
    qsizetype size = 0;
    for (auto _ : state) {
        const QByteArray bytes = EncodeEntryList(sample());
        size = bytes.size();
        benchmark::DoNotOptimize(bytes.constData());
    }
    setCounters(state, size);
}

void BM_Load(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.lst"));
    SaveEntryList(path, sample());
    for (auto _ : state) {
        // A new list for each pass, so every load starts from empty.
        TEntryList entries;
        LoadEntryList(path, entries);
        benchmark::DoNotOptimize(entries.data());
    }
    setCounters(state, EncodeEntryList(sample()).size());
}

void BM_Save(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.lst"));
    for (auto _ : state)
        SaveEntryList(path, sample());
    // Encoded once more after the loop, only to learn the size, so this stays out of the timing.
    setCounters(state, EncodeEntryList(sample()).size());
}

} // namespace

BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
