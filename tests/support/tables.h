#pragma once

// A format's table read from or written to a file directly, for the tests of the formats
// themselves; saving as the programs do is the record store's, which the other tests use.
#include <filesystem>
#include <locale>
#include <optional>

#include "platform/files/atomic_write.h"
#include "records/record_codec.h"

namespace klas::test {

// The file at PATH read into TABLE, as the store's load reads it.
template <FileModule M>
LoadReport loadTable(const std::filesystem::path& path, typename M::Table& table,
                     const std::locale& loc = std::locale::classic()) {
    LoadReport report;
    auto bytes = readForLoad(path, M::kMaxFileBytes, report);
    if (!bytes) return report;
    return M::parse(path, std::move(*bytes), table, loc);
}

// TABLE written over the file at PATH in M's format; the Problem when it could not be.
template <FileModule M>
std::optional<Problem> saveTable(const std::filesystem::path& path,
                                 const typename M::Table& table) {
    return writeFileAtomically(path, M::fileBytes(table));
}

}  // namespace klas::test
