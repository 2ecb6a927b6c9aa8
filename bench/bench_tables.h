#pragma once

// The tables the benches load and save: typical records, and the largest register the editor
// writes; and the floor of a load, which the benches time a load against.
#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "records/marks_file.h"
#include "records/register_file.h"

namespace klas::bench {

// RECORDS short records, as a class's register holds them.
inline RegisterFile::Table registerTable(int records) {
    RegisterFile::Table table;
    for (int i = 0; i < records; ++i) {
        (void)table.append(
            {std::to_string(500 + i), "Okonkwo", "Chidinma", std::to_string(60 + i) + ".5"});
    }
    return table;
}

// RECORDS records whose ID and names are each an entry box's longest (the marks are a number,
// as they must be): 2.9 MiB at 30.
inline RegisterFile::Table largestRegister(int records) {
    RegisterFile::Table table;
    const std::string longest(kMaxEntryLength, 'x');
    for (int i = 0; i < records; ++i) {
        (void)table.append({std::to_string(500 + i) + longest.substr(3), longest, longest,
                            std::to_string(60 + i) + ".5"});
    }
    return table;
}

// RECORDS lines of marks.
inline MarksFile::Table marksTable(int records) {
    MarksFile::Table table;
    for (int i = 0; i < records; ++i) (void)table.append({500 + i, 80 + i % 20, 75, 90 - i % 10});
    return table;
}

// The floor of a read: the file's size asked once, its bytes read straight into a string of
// that size.
inline std::string contentOf(const std::filesystem::path& path) {
    std::string bytes;
    if (FILE* f = std::fopen(path.string().c_str(), "rb")) {
        std::fseek(f, 0, SEEK_END);
        bytes.resize(static_cast<std::size_t>(std::ftell(f)));
        std::fseek(f, 0, SEEK_SET);
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
        std::fclose(f);
    }
    return bytes;
}

// The floor of a load: the register's bytes read as above and each line split into its four
// parts, the quotes off, with none of the checks.
inline std::vector<std::array<std::string, 4>> plainReadAndSplit(
    const std::filesystem::path& path) {
    const std::string bytes = contentOf(path);
    std::vector<std::array<std::string, 4>> table;
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t end = bytes.find('\n', at);
        if (end == std::string::npos) end = bytes.size();
        std::string_view line(bytes.data() + at, end - at);
        at = end + 1;
        if (line.size() < 3) continue;
        line = line.substr(1, line.size() - 3);  // the quotes and the CR off
        std::array<std::string, 4>& parts = table.emplace_back();
        for (std::string& part : parts) {
            const std::size_t cut = std::min(line.find("  "), line.size());
            part.assign(line.substr(0, cut));
            line.remove_prefix(std::min(cut + 2, line.size()));
        }
    }
    return table;
}

}  // namespace klas::bench
