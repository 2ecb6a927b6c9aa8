// Load and save of the register and the marks file against plain stdio reading and writing
// the same bytes with the same sync, for 1, 10 and 30 records.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <locale>
#include <string>

#include "bench/bench_tables.h"
#include "platform/files/atomic_write.h"
#include "records/marks_file.h"
#include "records/record_store.h"
#include "records/register_file.h"

namespace {

using klas::bench::contentOf;
using klas::bench::largestRegister;
using klas::bench::marksTable;
using klas::bench::registerTable;

std::filesystem::path benchFolder() {
    static const std::filesystem::path folder = [] {
        auto f =
            std::filesystem::temp_directory_path() / ("klas-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(f);
        return f;
    }();
    return folder;
}

// The floor: the same bytes through stdio, with the same sync and rename a safe save needs.
void stdioSave(const std::filesystem::path& path, const std::string& bytes) {
    const std::string temporary = path.string() + ".tmp";
    FILE* f = std::fopen(temporary.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fflush(f);
    fsync(fileno(f));
    std::fclose(f);
    std::rename(temporary.c_str(), path.c_str());
    const int dir = open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY);
    fsync(dir);
    close(dir);
}

// The file Module writes for TABLE, put at PATH.
template <class Module, class Table>
void writeTable(const std::filesystem::path& path, const Table& table) {
    (void)klas::writeFileAtomically(path, Module::fileBytes(table));
}

// Loads and saves as the programs do, through the record store.
template <class Module, class Table>
void bmLoad(benchmark::State& state, Table (*make)(int), const char* name) {
    const auto path = benchFolder() / name;
    writeTable<Module>(path, make(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        klas::FileRecordStore<Module> store(std::locale::classic(), path);
        benchmark::DoNotOptimize(store.load());
        benchmark::DoNotOptimize(store.recordCount());
    }
    state.counters["per_record"] =
        benchmark::Counter(static_cast<double>(state.iterations() * state.range(0)),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

template <class Module, class Table>
void bmSave(benchmark::State& state, Table (*make)(int), const char* name) {
    const auto path = benchFolder() / name;
    writeTable<Module>(path, make(static_cast<int>(state.range(0))));
    klas::FileRecordStore<Module> store(std::locale::classic(), path);
    (void)store.load();
    for (auto _ : state) benchmark::DoNotOptimize(store.save());
}

// The stdio floor over the file Module writes for state.range(0) records.
template <class Module, class Table>
void bmStdioRead(benchmark::State& state, Table (*make)(int), const char* name) {
    const auto path = benchFolder() / name;
    writeTable<Module>(path, make(static_cast<int>(state.range(0))));
    for (auto _ : state) benchmark::DoNotOptimize(contentOf(path));
}

template <class Module, class Table>
void bmStdioWrite(benchmark::State& state, Table (*make)(int), const char* name) {
    const auto path = benchFolder() / name;
    writeTable<Module>(path, make(static_cast<int>(state.range(0))));
    const std::string bytes = contentOf(path);
    for (auto _ : state) stdioSave(path, bytes);
}

void BM_RegisterLoad(benchmark::State& s) {
    bmLoad<klas::RegisterFile>(s, registerTable, "register.dat");
}
void BM_RegisterSave(benchmark::State& s) {
    bmSave<klas::RegisterFile>(s, registerTable, "register.dat");
}
void BM_LargestRegisterLoad(benchmark::State& s) {
    bmLoad<klas::RegisterFile>(s, largestRegister, "largest.dat");
}
void BM_LargestRegisterSave(benchmark::State& s) {
    bmSave<klas::RegisterFile>(s, largestRegister, "largest.dat");
}
void BM_StdioReadLargestRegister(benchmark::State& s) {
    bmStdioRead<klas::RegisterFile>(s, largestRegister, "largest.dat");
}
// The floor of a load.
void BM_PlainParseLargestRegister(benchmark::State& state) {
    const auto path = benchFolder() / "largest.dat";
    writeTable<klas::RegisterFile>(path, largestRegister(static_cast<int>(state.range(0))));
    for (auto _ : state) benchmark::DoNotOptimize(klas::bench::plainReadAndSplit(path));
}
void BM_StdioWriteLargestRegister(benchmark::State& s) {
    bmStdioWrite<klas::RegisterFile>(s, largestRegister, "largest.dat");
}
void BM_MarksLoad(benchmark::State& s) { bmLoad<klas::MarksFile>(s, marksTable, "marks.dat"); }
void BM_MarksSave(benchmark::State& s) { bmSave<klas::MarksFile>(s, marksTable, "marks.dat"); }
void BM_StdioReadRegister(benchmark::State& s) {
    bmStdioRead<klas::RegisterFile>(s, registerTable, "register.dat");
}
void BM_StdioWriteRegister(benchmark::State& s) {
    bmStdioWrite<klas::RegisterFile>(s, registerTable, "register.dat");
}
void BM_StdioReadMarks(benchmark::State& s) {
    bmStdioRead<klas::MarksFile>(s, marksTable, "marks.dat");
}
void BM_StdioWriteMarks(benchmark::State& s) {
    bmStdioWrite<klas::MarksFile>(s, marksTable, "marks.dat");
}

}  // namespace

BENCHMARK(BM_StdioReadRegister)->Arg(1)->Arg(10)->Arg(30);
BENCHMARK(BM_RegisterLoad)->Arg(1)->Arg(10)->Arg(30);
BENCHMARK(BM_StdioReadMarks)->Arg(1)->Arg(10)->Arg(30);
BENCHMARK(BM_MarksLoad)->Arg(1)->Arg(10)->Arg(30);
BENCHMARK(BM_StdioWriteRegister)->Arg(1)->Arg(10)->Arg(30)->UseRealTime();
BENCHMARK(BM_RegisterSave)->Arg(1)->Arg(10)->Arg(30)->UseRealTime();
BENCHMARK(BM_StdioWriteMarks)->Arg(1)->Arg(10)->Arg(30)->UseRealTime();
BENCHMARK(BM_MarksSave)->Arg(1)->Arg(10)->Arg(30)->UseRealTime();
BENCHMARK(BM_StdioReadLargestRegister)->Arg(30);
BENCHMARK(BM_PlainParseLargestRegister)->Arg(30);
BENCHMARK(BM_LargestRegisterLoad)->Arg(30);
BENCHMARK(BM_StdioWriteLargestRegister)->Arg(30)->UseRealTime();
BENCHMARK(BM_LargestRegisterSave)->Arg(30)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(benchFolder());
    return 0;
}
