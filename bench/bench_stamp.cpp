// The cost of what every edit in the window pays: a full redraw of a stamp
// with realistic Japanese items (half of them dates), and one keystroke in the
// text box from the change to the finished image.
#include "app/formmain.h"
#include "drawing/canvas.h"
#include "widgets/errordisplay.h"
#include "locale/localesettings.h"
#include "windowbenchmain.h"
#include "locale/dateformat.h"
#include "stamp/drawstamp.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstdlib>

namespace {

struct Sample
{
    const char16_t *text;
    const char16_t *font;
    int size;
};

// Ten items as a company stamp would have them: every other one a date.
const std::array<Sample, 10> kSamples = {{
    {u"株式会社ソラミネ", u"ＭＳ 明朝", 14},
    {u"$ggge年m月d日", u"", 16},
    {u"総務部", u"ＭＳ ゴシック", 24},
    {u"$yyyy.mm.dd", u"Default", 20},
    {u"受付", u"IPAMincho", 28},
    {u"$gge.m.d", u"ＭＳ Ｐゴシック", 12},
    {u"山田太郎", u"", 18},
    {u"$m月d日(aaa)", u"IPAGothic", 22},
    {u"検印済", u"ＭＳ Ｐ明朝", 26},
    {u"$ggge年", u"default", 15},
}};

// A benchmark that measures the wrong thing is worse than none.
const QDateTime kMidnight(QDate(2023, 10, 5), QTime(0, 0));

TEntryList Entries(int count)
{
    TEntryList entries;
    for (int i = 0; i < count; ++i) {
        const Sample &sample = kSamples[static_cast<std::size_t>(i) % kSamples.size()];
        TextEntry entry;
        entry[TextEntry::X] = QString::number(30 + (i * 37) % 120);
        entry[TextEntry::Y] = QString::number(20 + (i * 23) % 200);
        entry[TextEntry::Size] = QString::number(sample.size);
        entry[TextEntry::Text] = QString::fromUtf16(sample.text);
        entry[TextEntry::FontName] = QString::fromUtf16(sample.font);
        entries.push_back(entry);
    }
    return entries;
}

// The same redraw on the window's white picture and on the transparent
// canvas the transparent copy and PNG use; only the background differs.
template <TCanvas::TBackground Background>
void BM_DrawStampItems(benchmark::State &state)
{
    QImage image(256, 256, Background == TCanvas::TBackground::White ? QImage::Format_RGB32
                                                                     : QImage::Format_ARGB32_Premultiplied);
    TCanvas canvas(image, 96, 16, Background);
    const TEntryList entries = Entries(static_cast<int>(state.range(0)));
    const TFormatSettings settings = ReadFormatSettings("ja_JP.UTF-8");
    TStampInput input;
    input.Colour = QColor(200, 0, 0);
    input.Entries = &entries;
    input.Rule1 = TRule{9, 130, 300, 8};
    input.Rule2 = TRule{9, 200, 300, 8};
    input.FormatDate = [&settings](QStringView pattern) { return FormatDateTime(pattern, kMidnight, settings); };
    for (auto _ : state) {
        RenderStamp(canvas, input);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK_TEMPLATE(BM_DrawStampItems, TCanvas::TBackground::White)
    ->Name("BM_DrawStampItems")
    ->Arg(1)->Arg(10)->Arg(100)->Complexity(benchmark::oN)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_DrawStampItems, TCanvas::TBackground::Transparent)
    ->Name("BM_DrawStampItemsTransparent")
    ->Arg(1)->Arg(10)->Arg(100)->Complexity(benchmark::oN)->Unit(benchmark::kMicrosecond);

// One keystroke in LE_Text: its OnChange stores the item and redraws at once.
void BM_Keystroke(benchmark::State &state)
{
    QTemporaryDir dir;
    Require(dir.isValid(), "temporary directory");
    TFormEnvironment env;
    env.ExeName = dir.filePath(QStringLiteral("soramine.exe"));
    env.Now = [] { return kMidnight; };
    env.UserName = [] { return std::optional<QString>(QStringLiteral("user")); };
    env.HostName = [] { return QStringLiteral("host"); };
    env.FormatSettings = [] { return ReadFormatSettings("ja_JP.UTF-8"); };
    env.FontFamilies = [] {
        return QStringList{QStringLiteral("DejaVu Sans"), QStringLiteral("IPAGothic"), QStringLiteral("IPAMincho"),
                           QStringLiteral("IPAPGothic"), QStringLiteral("IPAPMincho")};
    };
    TFormMain form(env);
    form.FormCreate();

    const TEntryList entries = Entries(10);
    for (const TextEntry &entry : entries) {
        form.ButtonAddClick();
        // The list holds installed families only; other names keep the default.
        form.ComboBoxFont->SetItemIndex(form.ComboBoxFont->IndexOf(entry[TextEntry::FontName]));
        form.SE_T_SIZE->SetValue(entry[TextEntry::Size].toInt());
        form.SE_T_X->SetValue(entry[TextEntry::X].toInt());
        form.SE_T_Y->SetValue(entry[TextEntry::Y].toInt());
        form.LE_Text->SetText(entry[TextEntry::Text]);
    }
    Require(form.EntryList->size() == entries.size(), "ten items added");

    // Typing and deleting the last character of the selected item.
    const std::array<QString, 2> texts = {QStringLiteral("$ggge年"), QStringLiteral("$ggge")};
    // Make sure a keystroke really reaches the item and the image.
    form.LE_Text->SetText(texts[1]);
    const QImage before = form.StampImage().copy();
    form.LE_Text->SetText(texts[0]);
    Require(form.EntryList->back()[TextEntry::Text] == texts[0], "the keystroke reaches the item");
    Require(form.StampImage() != before, "the keystroke changes the image");
    std::size_t i = 1;
    for (auto _ : state) {
        form.LE_Text->SetText(texts[i++ % texts.size()]);
        benchmark::DoNotOptimize(form.StampImage().constBits());
    }
}
BENCHMARK(BM_Keystroke)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    return RunWindowBenchmarks(argc, argv);
}
