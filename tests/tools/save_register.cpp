// Test helper: saves the register in HOME the way the register editor does.
//   save_register once ID   load the register, append a record with ID, save; status 1 and
//                           the error on standard error when the save fails
//   save_register loop      save two different 30-record registers in turn, until killed
#include <cstdio>
#include <cstring>
#include <locale>
#include <string>

#include "register_file.h"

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
    const auto path = klas::RegisterFile::defaultPath();
    if (argc == 3 && std::strcmp(argv[1], "once") == 0) {
        klas::RegisterFile::Table table;
        const auto report = klas::RegisterFile::load(path, table, std::locale::classic());
        if (!report.whole()) {
            std::fprintf(stderr, "%s\n", report.problems.front().describe().c_str());
            return 2;
        }
        (void)table.append({argv[2], "Kay", "Al", "1"});
        if (const auto error = klas::RegisterFile::save(path, table)) {
            std::fprintf(stderr, "%s\n", error->describe().c_str());
            return 1;
        }
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "loop") == 0) {
        const auto a = fullTable("Alpha");
        const auto b = fullTable("Bravo");
        for (unsigned long i = 0;; ++i) {
            if (const auto error = klas::RegisterFile::save(path, i % 2 ? b : a)) {
                std::fprintf(stderr, "%s\n", error->describe().c_str());
                return 1;
            }
        }
    }
    std::fprintf(stderr, "usage: save_register once ID | loop\n");
    return 64;
}
