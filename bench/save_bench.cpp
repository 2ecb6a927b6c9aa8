// A save through the record store against a plain durable write of the same bytes (a new
// file written, synced and renamed over the old one; on POSIX the folder synced too), in
// interleaved rounds, on Linux and on Windows alike.
//   save_bench [ROUNDS [FOLDER]]
// For a typical register and marks file and for the largest register, it prints the medians
// of both and the median of the rounds' ratios with its spread (the 10th and 90th
// percentiles), so that a ratio is read against the noise of the disk beneath. Then the
// largest register's load against a plain read and split, the same way.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <locale>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "bench/bench_tables.h"
#include "platform/files/atomic_write.h"
#include "records/marks_file.h"
#include "records/record_store.h"
#include "records/register_file.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "save_bench: %s\n", what);
    std::exit(1);
}

// The floor: the bytes in a new file, synced, renamed over the old one, as any program that
// means not to lose the old file on a crash writes.
#ifdef _WIN32
void plainDurableWrite(const fs::path& path, const std::string& bytes) {
    const fs::path temporary = fs::path(path) += L".tmp";
    HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) fail("cannot create the plain write's file");
    DWORD written = 0;
    const bool ok =
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
        written == bytes.size() && FlushFileBuffers(file);
    CloseHandle(file);
    if (!ok || !MoveFileExW(temporary.c_str(), path.c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        fail("the plain write failed");
    }
}
#else
// With READBACK, the new file is also read back from the device before it takes the old one's
// place, which the store's save must do too: the floor of the same promise.
void plainDurableWrite(const fs::path& path, const std::string& bytes, bool readBack = false) {
    const fs::path temporary = fs::path(path) += ".tmp";
    const int file = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file < 0) fail("cannot create the plain write's file");
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(file, bytes.data() + done, bytes.size() - done);
        if (n <= 0) fail("the plain write failed");
        done += static_cast<std::size_t>(n);
    }
    if (fsync(file) != 0 || close(file) != 0) fail("the plain write's sync failed");
    if (readBack) {
        const int again = open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
        if (again < 0 || posix_fadvise(again, 0, 0, POSIX_FADV_DONTNEED) != 0) {
            fail("cannot read the plain write's file back");
        }
        static std::string piece(64 * 1024, '\0');
        std::size_t at = 0;
        ssize_t n = 0;
        while ((n = read(again, piece.data(), piece.size())) > 0) {
            const auto got = static_cast<std::size_t>(n);
            if (at + got > bytes.size() || bytes.compare(at, got, piece.data(), got) != 0) {
                fail("the plain write read back other bytes");
            }
            at += got;
        }
        close(again);
        if (n < 0 || at != bytes.size()) fail("the plain write read back other bytes");
    }
    if (rename(temporary.c_str(), path.c_str()) != 0) fail("the plain write's rename failed");
    const int folder = open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0 || fsync(folder) != 0) fail("the plain write's folder sync failed");
    close(folder);
}
#endif

double millisecondsOf(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const double at = p * static_cast<double>(values.size() - 1);
    const auto below = static_cast<std::size_t>(at);
    const std::size_t above = std::min(below + 1, values.size() - 1);
    return values[below] + (values[above] - values[below]) * (at - static_cast<double>(below));
}

// OURS against FLOOR in ROUNDS interleaved rounds, as a row of the table: the medians of both,
// the median of the rounds' ratios and its spread.
void compare(const char* what, const std::function<void()>& ours,
             const std::function<void()>& floor, int rounds) {
    std::vector<double> times, floors, ratios;
    for (int round = -1; round < rounds; ++round) {  // round -1 warms the caches
        // Each first in turn, so that neither is always the one after the other's sync.
        double s = 0, w = 0;
        if (round % 2 == 0) {
            s = millisecondsOf(ours);
            w = millisecondsOf(floor);
        } else {
            w = millisecondsOf(floor);
            s = millisecondsOf(ours);
        }
        if (round < 0) continue;
        times.push_back(s);
        floors.push_back(w);
        ratios.push_back(s / w);
    }
    std::printf("| %s | %.3f | %.3f | %.2f | %.2f to %.2f |\n", what, percentile(times, 0.5),
                percentile(floors, 0.5), percentile(ratios, 0.5), percentile(ratios, 0.1),
                percentile(ratios, 0.9));
    std::fflush(stdout);
}

// One case: a store over its own file and the plain write over another of the same bytes.
template <class Module>
void measure(const char* what, const typename Module::Table& table, const fs::path& folder,
             int rounds, bool readBack = false) {
    const fs::path stored = folder / "stored.dat";
    const fs::path plain = folder / "plain.dat";
    const std::string bytes = Module::fileBytes(table);
    if (klas::writeFileAtomically(stored, bytes) || klas::writeFileAtomically(plain, bytes)) {
        fail("cannot write the files to start from");
    }
    klas::FileRecordStore<Module> store(std::locale::classic(), stored);
    (void)store.load();
    const auto save = [&] {
        if (store.save().status != klas::SaveStatus::Saved) fail("a save did not save");
    };
    const auto write = [&] {
#ifdef _WIN32
        (void)readBack;
        plainDurableWrite(plain, bytes);
#else
        plainDurableWrite(plain, bytes, readBack);
#endif
    };

    compare(what, save, write, rounds);
    fs::remove(stored);
    fs::remove(plain);
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 41;
    const fs::path folder =
        argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "klas-save-bench";
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) fail("cannot make the folder");

    std::printf("%d rounds in %s\n\n", rounds, folder.string().c_str());
    std::printf("| file | save ms | plain write ms | ratio | 10th to 90th percentile |\n");
    std::printf("|---|---:|---:|---:|---:|\n");
    const int records = klas::kMaxRecords;
    measure<klas::RegisterFile>("register, 30 records", klas::bench::registerTable(records), folder,
                                rounds);
    measure<klas::MarksFile>("marks, 30 records", klas::bench::marksTable(records), folder, rounds);
    measure<klas::RegisterFile>("largest register", klas::bench::largestRegister(records), folder,
                                rounds);
#ifndef _WIN32
    // The same against a plain write that also reads its file back from the device, as the
    // save does to find a stick that takes writes without storing them (Windows has no such
    // read: its cache is not bypassed).
    std::printf(
        "\n| file | save ms | plain write read back ms | ratio | 10th to 90th percentile |\n");
    std::printf("|---|---:|---:|---:|---:|\n");
    measure<klas::RegisterFile>("register, 30 records", klas::bench::registerTable(records), folder,
                                rounds, true);
    measure<klas::MarksFile>("marks, 30 records", klas::bench::marksTable(records), folder, rounds,
                             true);
    measure<klas::RegisterFile>("largest register", klas::bench::largestRegister(records), folder,
                                rounds, true);
#endif

    // And the largest register's load, as a program's start makes it, against a plain read and
    // split of the same bytes.
    std::printf(
        "\n| file | load ms | plain read and split ms | ratio | 10th to 90th percentile |\n");
    std::printf("|---|---:|---:|---:|---:|\n");
    const fs::path largest = folder / "largest.dat";
    if (klas::writeFileAtomically(
            largest, klas::RegisterFile::fileBytes(klas::bench::largestRegister(records)))) {
        fail("cannot write the largest register");
    }
    const auto load = [&] {
        klas::FileRecordStore<klas::RegisterFile> store(std::locale::classic(), largest);
        if (!store.load().whole() || store.recordCount() != records) fail("a load did not load");
    };
    const auto split = [&] {
        if (klas::bench::plainReadAndSplit(largest).size() != static_cast<std::size_t>(records))
            fail("the plain split did not split");
    };
    compare("largest register", load, split, rounds);
    fs::remove(largest);
    fs::remove(folder, error);
    return 0;
}
