#include "load_report.h"

#include <cerrno>

#include "file_bytes.h"
#include "record_table.h"

namespace klas {

std::optional<std::string> readForLoad(const std::filesystem::path& path, std::size_t maxBytes,
                                       LoadReport& report) {
    auto bytes = readFileBytes(path, maxBytes);
    if (bytes) return std::move(bytes).value();
    if (bytes.error().code == ENOENT) {
        report.missing = bytes.error();
    } else {
        report.problems.push_back(bytes.error());
    }
    return std::nullopt;
}

std::string quotedForMessage(std::string_view value) {
    constexpr std::size_t kShown = 40;
    if (value.size() <= kShown) return "\"" + std::string(value) + "\"";
    return "\"" + std::string(value.substr(0, kShown)) + "...\" (" + std::to_string(value.size()) +
           " characters)";
}

Error surplusRecords(const std::filesystem::path& path, int line, int surplus) {
    return {path.string(), line,
            "the file holds " + std::to_string(kMaxRecords + surplus) + " records, more than the " +
                std::to_string(kMaxRecords) + " that can be held; only the first " +
                std::to_string(kMaxRecords) + " were read",
            0};
}

}  // namespace klas
