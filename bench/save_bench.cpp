// A save through the record store against the floors that write the same bytes, in rounds
// that run them all, on Linux and on Windows alike:
//   - a plain Qt program's Save Updates once its question is answered: the lines it holds made
//     into bytes, written with QSaveFile (the goal's floor); and QSaveFile alone, the bytes
//     ready made;
//   - a plain durable write (a new file written, synced and renamed over the old one; on POSIX
//     the folder synced too), and on POSIX the same with the new file read back from the
//     device, as the save does.
//   save_bench [ROUNDS [FOLDER]]
// For a typical register and marks file and for the largest register, it prints the medians
// of the save and of each floor, and the median of the rounds' ratios with its spread (the
// 10th and 90th percentiles), so that a ratio is read against the noise of the disk beneath.
// Then the largest register's load against a plain read and split, the same way. The question
// itself is left out of both sides: it is the same box, and waits for the user.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <locale>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>
#endif

#include <QByteArray>
#include <QSaveFile>
#include <QString>
#include <QStringList>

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

// What a plain Qt program's Save Updates does once its question is answered: the lines it
// holds (as a list widget holds them) made into the file's bytes, and those written with
// QSaveFile.
void plainQtSave(const QString& path, const QStringList& lines) {
    QByteArray bytes;
    for (const QString& line : lines) bytes += line.toLatin1() + "\r\n";
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        fail("the QSaveFile write failed");
    }
}

// The same bytes, ready made, written with QSaveFile: the least a Qt program can do.
void qtSaveFileWrite(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        fail("the QSaveFile write failed");
    }
}

// One case: a store over its own file, and each floor over a file of its own of the same
// bytes, all in one folder; with ONLY, that one of them alone, ROUNDS times (for strace and
// perf).
template <class Module>
void measure(const char* what, const typename Module::Table& table, const fs::path& folder,
             int rounds, std::optional<std::size_t> only = std::nullopt) {
    const fs::path stored = folder / "stored.dat";
    const std::string bytes = Module::fileBytes(table);
    const std::vector<fs::path> plain = {folder / "qt-lines.dat", folder / "qt-bytes.dat",
                                         folder / "plain.dat", folder / "plain-read-back.dat"};
    for (const fs::path& path : plain) {
        if (klas::writeFileAtomically(path, bytes)) fail("cannot write the files to start from");
    }
    if (klas::writeFileAtomically(stored, bytes)) fail("cannot write the files to start from");
    klas::FileRecordStore<Module> store(std::locale::classic(), stored);
    (void)store.load();
    const QByteArray qtBytes(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QStringList lines;
    for (const QByteArray& line : qtBytes.split('\n')) {
        if (!line.isEmpty()) lines.push_back(QString::fromLatin1(line.chopped(1)));
    }
    const QString qtLinesPath = QString::fromStdWString(plain[0].wstring());
    const QString qtBytesPath = QString::fromStdWString(plain[1].wstring());

    std::vector<Contender> contenders = {
        {"the save",
         [&] {
             if (store.save().status != klas::SaveStatus::Saved) fail("a save did not save");
         }},
        {"a plain Qt program's save: its lines to bytes, QSaveFile",
         [&] { plainQtSave(qtLinesPath, lines); }},
        {"QSaveFile alone, the bytes ready", [&] { qtSaveFileWrite(qtBytesPath, qtBytes); }},
        {"a plain durable write", [&] { plainDurableWrite(plain[2], bytes); }},
    };
#ifndef _WIN32
    // The same, the new file also read back from the device before the rename, as the save
    // does to find a stick that takes writes without storing them (Windows has no such read:
    // its cache is not bypassed).
    contenders.push_back({"a plain durable write, read back from the device",
                          [&] { plainDurableWrite(plain[3], bytes, true); }});
#endif
    if (only) {
        if (*only >= contenders.size()) fail("no such contender");
        for (int round = 0; round < rounds; ++round) contenders[*only].work();
    } else {
        compare(what, contenders, rounds);
    }
    // Each wrote the same bytes, or the rows compare unlike work.
    for (const fs::path& path : {stored, plain[0], plain[1], plain[2]}) {
        if (klas::bench::contentOf(path) != bytes) fail("a contender wrote other bytes");
    }
    fs::remove(stored);
    for (const fs::path& path : plain) fs::remove(path);
}

}  // namespace

// save_bench --one CONTENDER CASE TIMES FOLDER: contender CONTENDER (0 the save, then the
// floors in the order of the table) of CASE (register, marks or largest) alone, TIMES times.
int runOne(char** argv) {
    const auto which = static_cast<std::size_t>(std::atoi(argv[2]));
    const std::string what = argv[3];
    const int times = std::max(1, std::atoi(argv[4]));
    const fs::path folder = argv[5];
    std::error_code error;
    fs::create_directories(folder, error);
    const int records = klas::kMaxRecords;
    if (what == "register") {
        measure<klas::RegisterFile>("", klas::bench::registerTable(records), folder, times, which);
    } else if (what == "marks") {
        measure<klas::MarksFile>("", klas::bench::marksTable(records), folder, times, which);
    } else if (what == "largest") {
        measure<klas::RegisterFile>("", klas::bench::largestRegister(records), folder, times,
                                    which);
    } else {
        fail("no such case");
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 6 && std::string(argv[1]) == "--one") return runOne(argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 41;
    const fs::path folder =
        argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "klas-save-bench";
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) fail("cannot make the folder");

    std::printf("%d rounds in %s\n\n", rounds, folder.string().c_str());
    std::printf("| file | floor | save ms | floor ms | ratio | 10th to 90th percentile |\n");
    std::printf("|---|---|---:|---:|---:|---:|\n");
    const int records = klas::kMaxRecords;
    measure<klas::RegisterFile>("register, 30 records", klas::bench::registerTable(records), folder,
                                rounds);
    measure<klas::MarksFile>("marks, 30 records", klas::bench::marksTable(records), folder, rounds);
    measure<klas::RegisterFile>("largest register", klas::bench::largestRegister(records), folder,
                                rounds);

    // And the largest register's load, as a program's start makes it, against a plain read and
    // split of the same bytes.
    std::printf("\n| file | floor | load ms | floor ms | ratio | 10th to 90th percentile |\n");
    std::printf("|---|---|---:|---:|---:|---:|\n");
    const fs::path largest = folder / "largest.dat";
    if (klas::writeFileAtomically(
            largest, klas::RegisterFile::fileBytes(klas::bench::largestRegister(records)))) {
        fail("cannot write the largest register");
    }
    // A load comes first in a program's life, into fresh memory: each is given that here, the
    // memory that the one before freed handed back to the system first. (The saves above run
    // as in a program that has loaded: their memory in use before.)
    const auto freshMemory = [] {
#ifndef _WIN32
        mallopt(M_MMAP_THRESHOLD, 128 * 1024);
        mallopt(M_TRIM_THRESHOLD, 128 * 1024);
        malloc_trim(0);
#endif
    };
    const auto load = [&] {
        klas::FileRecordStore<klas::RegisterFile> store(std::locale::classic(), largest);
        if (!store.load().whole() || store.recordCount() != records) fail("a load did not load");
    };
    const auto split = [&] {
        if (klas::bench::plainReadAndSplit(largest).size() != static_cast<std::size_t>(records))
            fail("the plain split did not split");
    };
    compare("largest register",
            {{"the load", load, freshMemory}, {"a plain read and split", split, freshMemory}},
            rounds);
    fs::remove(largest);
    fs::remove(folder, error);
    klas::bench::sayIfBusy();
    return 0;
}
