// Load and save of the register and the marks file through the record store, as the programs
// make them, against plain stdio reading and writing the same bytes (the write with the same
// syncs a safe save needs), for 1, 10 and 30 records, in rounds that run both (see rounds.h).
// A load takes microseconds: each run of one does it over as many times as take about ten
// milliseconds. The largest register's load and save are save_bench's.
//   records_bench [ROUNDS]
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <locale>
#include <string>

#include "bench/bench_tables.h"
#include "bench/rounds.h"
#include "platform/files/atomic_write.h"
#include "records/marks_file.h"
#include "records/record_store.h"
#include "records/register_file.h"

namespace {

namespace fs = std::filesystem;
using klas::bench::compare;
using klas::bench::Contender;
using klas::bench::contentOf;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "records_bench: %s\n", what);
    std::exit(1);
}

// The floor of a save: the same bytes through stdio, with the sync and rename a safe save
// needs.
void stdioSave(const fs::path& path, const std::string& bytes) {
    const std::string temporary = path.string() + ".tmp";
    FILE* f = std::fopen(temporary.c_str(), "wb");
    if (f == nullptr) fail("cannot write with stdio");
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() &&
                    std::fflush(f) == 0 && fsync(fileno(f)) == 0;
    if (std::fclose(f) != 0 || !ok || std::rename(temporary.c_str(), path.c_str()) != 0) {
        fail("cannot write with stdio");
    }
    const int dir = open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0 || fsync(dir) != 0) fail("cannot sync the folder");
    close(dir);
}

// The store's load of TABLE's file against stdio's read of it.
template <class Module>
void loads(const std::string& what, const typename Module::Table& table, const fs::path& folder,
           int rounds) {
    const fs::path path = folder / "load.dat";
    if (klas::writeFileAtomically(path, Module::fileBytes(table))) fail("cannot write the file");
    const int records = table.recordCount();
    const std::vector<Contender> contenders = {
        {"the load",
         [&] {
             klas::FileRecordStore<Module> store(std::locale::classic(), path);
             if (!store.load().whole() || store.recordCount() != records) fail("a load failed");
         }},
        {"stdio's read",
         [&] {
             if (contentOf(path).empty()) fail("stdio read nothing");
         }},
    };
    compare(what, contenders, rounds, klas::bench::timesFor(contenders[0].work, 10), true);
    fs::remove(path);
}

// The store's save of TABLE against stdio's write of the same bytes.
template <class Module>
void saves(const std::string& what, const typename Module::Table& table, const fs::path& folder,
           int rounds) {
    const fs::path stored = folder / "stored.dat", plain = folder / "plain.dat";
    const std::string bytes = Module::fileBytes(table);
    if (klas::writeFileAtomically(stored, bytes) || klas::writeFileAtomically(plain, bytes)) {
        fail("cannot write the files");
    }
    klas::FileRecordStore<Module> store(std::locale::classic(), stored);
    (void)store.load();
    compare(what,
            {{"the save",
              [&] {
                  if (store.save().status != klas::SaveStatus::Saved) fail("a save failed");
              }},
             {"stdio's durable write", [&] { stdioSave(plain, bytes); }}},
            rounds);
    fs::remove(stored);
    fs::remove(plain);
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    const fs::path folder = fs::temp_directory_path() / ("klas-bench-" + std::to_string(getpid()));
    fs::create_directories(folder);
    std::printf("%d rounds; loads in microseconds, saves in milliseconds\n\n", rounds);
    std::printf("| file | floor | ours | floor | ratio | 10th to 90th percentile |\n");
    std::printf("|---|---|---:|---:|---:|---:|\n");
    for (const int records : {1, 10, 30}) {
        const std::string of =
            ", " + std::to_string(records) + " record" + (records > 1 ? "s" : "");
        loads<klas::RegisterFile>("register load" + of, klas::bench::registerTable(records), folder,
                                  rounds);
        loads<klas::MarksFile>("marks load" + of, klas::bench::marksTable(records), folder, rounds);
    }
    for (const int records : {1, 10, 30}) {
        const std::string of =
            ", " + std::to_string(records) + " record" + (records > 1 ? "s" : "");
        saves<klas::RegisterFile>("register save" + of, klas::bench::registerTable(records), folder,
                                  rounds);
        saves<klas::MarksFile>("marks save" + of, klas::bench::marksTable(records), folder, rounds);
    }
    fs::remove_all(folder);
    klas::bench::sayIfBusy();
    return 0;
}
