#pragma once

#include <cstddef>

namespace klas {

// The dimensions of the data files, in one place for the editors, their files and the viewer.

inline constexpr int kMaxRecords = 30;  // records a file holds at most
inline constexpr int kColumns = 4;      // values a record holds

// The most characters an entry box of the editors takes, so the longest text a record can
// hold in one column.
inline constexpr int kMaxEntryLength = 32767;

// The largest register the register editor can write: 30 lines of four entry-long parts,
// each followed by two spaces, in quotes and ended by CR LF. Anything larger is not a
// register, for the editor and the viewer alike.
inline constexpr std::size_t kMaxRegisterBytes =
    std::size_t{kMaxRecords} * (1 + kColumns * (kMaxEntryLength + 2) + 1 + 2);

}  // namespace klas
