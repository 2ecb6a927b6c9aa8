#include "load_report.h"

#include <cerrno>

#include "field_file.h"
#include "record_table.h"

namespace klas {

std::optional<FieldFile> openForLoad(const std::filesystem::path& path, LoadReport& report) {
    auto opened = FieldFile::openForInput(path);
    if (opened) return std::move(opened).value();
    if (opened.error().code == ENOENT) {
        report.missing = opened.error();
    } else {
        report.problems.push_back(opened.error());
    }
    return std::nullopt;
}

Error surplusRecords(const std::filesystem::path& path, int line, int surplus) {
    return {path.string(), line,
            "the file holds " + std::to_string(kMaxRecords + surplus) + " records, more than the " +
                std::to_string(kMaxRecords) + " that can be held; only the first " +
                std::to_string(kMaxRecords) + " were read",
            0};
}

}  // namespace klas
