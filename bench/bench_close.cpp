// The cost of closing the window: the settings file and the entry list file
// written into a temporary folder, as the close sequence writes them, next to
// the least any close can cost, one atomic replace of each file.
#include "app/formmain.h"
#include "widgets/errordisplay.h"
#include "system/fileio.h"
#include "locale/localesettings.h"
#include "windowbenchmain.h"
#include "stamp/entrylistfile.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kItemCount = 10;

// A window with ten items, its files beside an executable in `dir`.
std::unique_ptr<TFormMain> openWindow(const QTemporaryDir &dir)
{
    TFormEnvironment env;
    env.ExeName = dir.filePath(QStringLiteral("soramine"));
    env.Now = [] { return QDateTime(QDate(2023, 10, 5), QTime(0, 0)); };
    env.UserName = [] { return std::optional<QString>(QStringLiteral("user")); };
    env.HostName = [] { return QStringLiteral("host"); };
    env.FormatSettings = [] { return DefaultFormatSettings(); };
    env.FontFamilies = [] { return QStringList{QStringLiteral("IPAGothic"), QStringLiteral("IPAMincho")}; };
    auto form = std::make_unique<TFormMain>(env);
    form->FormCreate();
    for (int i = 0; i < kItemCount; ++i) {
        form->ButtonAddClick();
        form->SE_T_X->SetValue(10 + i);
        form->SE_T_Y->SetValue(20 * i);
        form->SE_T_SIZE->SetValue(12 + i);
    }
    Require(form->EntryList->size() == std::size_t(kItemCount), "ten items added");
    return form;
}

// Everything a close writes (the settings file, then the entry list file),
// without releasing the items, so it can run again.
void BM_Close(benchmark::State &state)
{
    QTemporaryDir dir;
    Require(dir.isValid(), "temporary directory");
    const std::unique_ptr<TFormMain> form = openWindow(dir);
    form->SaveState();
    Require(QFile::exists(dir.filePath(QStringLiteral("soramine.INI"))), "settings file written");
    Require(QFile::exists(dir.filePath(QStringLiteral("soramine.lst"))), "entry list file written");
    for (auto _ : state)
        form->SaveState();
}
BENCHMARK(BM_Close)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the same two files, each written once through an atomic replace.
void BM_TwoAtomicReplaces(benchmark::State &state)
{
    QTemporaryDir dir;
    Require(dir.isValid(), "temporary directory");
    const std::unique_ptr<TFormMain> form = openWindow(dir);
    form->SaveState();
    const QString iniPath = dir.filePath(QStringLiteral("soramine.INI"));
    const QString lstPath = dir.filePath(QStringLiteral("soramine.lst"));
    QByteArray iniBytes;
    QString errorText;
    Require(ReadWholeFile(iniPath, iniBytes, errorText), "settings file read");
    for (auto _ : state) {
        Require(WriteWholeFile(iniPath, iniBytes, errorText), "settings file written");
        SaveEntryList(lstPath, *form->EntryList);
    }
}
BENCHMARK(BM_TwoAtomicReplaces)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return RunWindowBenchmarks(argc, argv);
}
