#pragma once

// The tables the benches load and save: typical records, and the largest register the editor
// writes.
#include <string>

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

}  // namespace klas::bench
