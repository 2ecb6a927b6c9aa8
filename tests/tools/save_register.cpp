// Test helper: saves the register the way the register editor does, in the data folder (on
// POSIX the one HOME gives) or, after "--in FOLDER", in FOLDER.
//   save_register [--stamp] once ID
//                           load the register, enter a record with ID, save it as the editor
//                           does (checked against other writers, under the save lock), and
//                           say "saved" on standard output once the save said so; status 1
//                           and the reason on standard error when the save fails, 2 when the
//                           load is not whole, 3 when the save is refused; with --stamp,
//                           first "ended NS", the wall clock in nanoseconds as the save ended;
//                           on standard error also what the save did besides (a version kept
//                           aside and its name, records merged, a change asked about)
//   save_register loop      say "saving" on standard output, then save two different
//                           30-record registers in turn, until killed
//   save_register grow      say "saving", then save as the editor does, one record more each
//                           time through the record store, from none to 30 and anew, until
//                           killed
//   save_register session   as one window open all along: load once, then for each line of
//                           standard input (an ID) enter a record with it and save, and say
//                           "saved ID", or "failed ID: REASON" / "refused ID: REASON"; a load
//                           that is not whole ends it with status 2
//   save_register list      load as a program starts, and say each record's ID, one a line;
//                           status 2 and the reason when the load is not whole (a missing
//                           file is an empty register)
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <locale>
#include <string>

#include "records/record_store.h"
#include "records/register_file.h"
#include "tests/support/describe_problem.h"
#include "tests/support/tables.h"

namespace {

klas::RegisterFile::Table fullTable(const std::string& name) {
    klas::RegisterFile::Table table;
    for (int i = 1; i <= klas::kMaxRecords; ++i) {
        (void)table.append({std::to_string(i), name, name + "x", std::to_string(i * 3)});
    }
    return table;
}

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path folder = klas::dataFolder();
    if (argc >= 3 && std::strcmp(argv[1], "--in") == 0) {
        folder = argv[2];
        argc -= 2;
        argv += 2;
    }
    bool stamp = false;
    if (argc >= 2 && std::strcmp(argv[1], "--stamp") == 0) {
        stamp = true;
        --argc;
        ++argv;
    }
    const auto path = folder / klas::RegisterFile::kFileName;
    if (argc == 3 && std::strcmp(argv[1], "once") == 0) {
        klas::FileRecordStore<klas::RegisterFile> store(std::locale::classic(), path);
        const auto report = store.load();
        if (!report.whole()) {
            std::fprintf(stderr, "%s\n",
                         klas::describeForTerminal(report.problems.front()).c_str());
            return 2;
        }
        if (const auto refused = store.append({argv[2], "Kay", "Al", "1"})) {
            std::fprintf(stderr, "%s\n", klas::describeForTerminal(*refused).c_str());
            return 3;
        }
        const auto outcome = store.save();
        // The wall clock as the save ended, for whoever races it from another process.
        const auto ended = std::chrono::system_clock::now().time_since_epoch();
        if (stamp) {
            std::printf("ended %lld\n",
                        static_cast<long long>(std::chrono::nanoseconds(ended).count()));
        }
        if (outcome.problem)
            std::fprintf(stderr, "%s\n", klas::describeForTerminal(*outcome.problem).c_str());
        // What else the save did, for whoever counts the races it met.
        if (outcome.keptAside) {
            std::fprintf(stderr, "kept aside: another version, as %s\n",
                         outcome.keptAside->filename().string().c_str());
        }
        if (outcome.putBackFrom) std::fprintf(stderr, "put back: a killed save's copy\n");
        if (!outcome.leftoversKept.empty()) std::fprintf(stderr, "kept aside: a leftover\n");
        if (outcome.mergedDuringSave > 0) std::fprintf(stderr, "merged during the save\n");
        if (outcome.status == klas::SaveStatus::ChangedNotAppended)
            std::fprintf(stderr, "asked: changed, not appended\n");
        if (outcome.status == klas::SaveStatus::Failed) return 1;
        if (!outcome.saved()) return 3;
        // What the window would now show as saved: a kill after this loses nothing of it.
        std::fputs("saved\n", stdout);
        std::fflush(stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "loop") == 0) {
        const auto a = fullTable("Alpha");
        const auto b = fullTable("Bravo");
        // Tells whoever started us that the saving begins now.
        std::fputs("saving\n", stdout);
        std::fflush(stdout);
        for (unsigned long i = 0;; ++i) {
            if (const auto error = klas::test::saveTable<klas::RegisterFile>(path, i % 2 ? b : a)) {
                std::fprintf(stderr, "%s\n", klas::describeForTerminal(*error).c_str());
                return 1;
            }
        }
    }
    if (argc == 2 && std::strcmp(argv[1], "grow") == 0) {
        std::fputs("saving\n", stdout);
        std::fflush(stdout);
        for (;;) {
            // As the editor saves: load, enter one record, save; 30 records, then anew.
            klas::FileRecordStore<klas::RegisterFile> store(std::locale::classic(), path);
            if (!store.load().whole()) return 2;
            if (store.recordCount() == klas::kMaxRecords) {
                std::filesystem::remove(path);
                continue;
            }
            const std::string id = std::to_string(store.recordCount() + 1);
            if (store.append({id, "Grow", "Ing", id + ".5"})) return 3;
            if (!store.save().saved()) return 1;
        }
    }
    if (argc == 2 && std::strcmp(argv[1], "session") == 0) {
        klas::FileRecordStore<klas::RegisterFile> store(std::locale::classic(), path);
        if (const auto report = store.load(); !report.whole()) {
            std::fprintf(stderr, "%s\n",
                         klas::describeForTerminal(report.problems.front()).c_str());
            return 2;
        }
        for (std::string id; std::getline(std::cin, id);) {
            if (const auto refused = store.append({id, "Kay", "Al", "1"})) {
                std::printf("refused %s: %s\n", id.c_str(),
                            klas::describeForTerminal(*refused).c_str());
            } else if (const auto outcome = store.save(); outcome.saved()) {
                // Saved, and what the save said besides (records merged, a file kept aside).
                std::printf(
                    "saved %s%s%s\n", id.c_str(), outcome.problem ? ": " : "",
                    outcome.problem ? klas::describeForTerminal(*outcome.problem).c_str() : "");
            } else {
                std::printf(
                    "%s %s: %s\n",
                    outcome.status == klas::SaveStatus::Failed ? "failed" : "refused", id.c_str(),
                    outcome.problem ? klas::describeForTerminal(*outcome.problem).c_str() : "");
            }
            std::fflush(stdout);
        }
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "list") == 0) {
        klas::FileRecordStore<klas::RegisterFile> store(std::locale::classic(), path);
        const auto report = store.load();
        if (!report.whole() && std::filesystem::exists(path)) {
            std::fprintf(stderr, "%s\n",
                         klas::describeForTerminal(report.problems.front()).c_str());
            return 2;
        }
        // Rows are numbered from 1.
        for (int row = 1; row <= store.recordCount(); ++row) {
            std::printf("%s\n", store.idText(row).c_str());
        }
        return 0;
    }
    std::fprintf(stderr,
                 "usage: save_register [--in FOLDER] [--stamp] once ID | loop | grow | session | "
                 "list\n");
    return 64;
}
