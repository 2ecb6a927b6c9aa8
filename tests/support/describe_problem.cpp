#include "tests/support/describe_problem.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "records/record_kind.h"

namespace klas {

std::string describeForTerminal(const Problem& problem) {
    static constexpr std::array<const char*, 23> kFileNames = {
        "cannot open",
        "cannot read",
        "cannot read the link",
        "cannot follow the link",
        "cannot create the folder",
        "may not be written",
        "cannot create a new file",
        "cannot write",
        "cannot write to disk",
        "cannot keep the owner",
        "cannot keep the access rights",
        "cannot replace",
        "folder not synced",
        "cannot lock",
        "folder is a file",
        "folder replaced",
        "not on disk",
        "path too long",
        "not a file",
        "too large",
        "save lock timeout",
        "file kept changing",
        "past the end",
    };
    static constexpr std::array<const char*, 24> kRecordNames = {
        "not four parts",
        "marks not a number",
        "closing quote missing",
        "text after quote",
        "quote in value",
        "number missing",
        "not a whole number",
        "ends inside a record",
        "too many records",
        "byte-order mark",
        "UTF-16 text",
        "end-of-file mark",
        "NUL byte",
        "zeroed file",
        "UTF-8 text",
        "not in the code page",
        "entry empty",
        "entry has a space",
        "entry has a quote",
        "entry has a line break",
        "entry not a number",
        "entry not a whole number",
        "entry out of range",
        "table full",
    };
    // One name for each kind, in the kinds' order.
    static_assert(kFileNames.size() == static_cast<std::size_t>(ProblemKind::PastEnd) + 1);
    static_assert(kRecordNames.size() == static_cast<std::size_t>(RecordKind::TableFull) + 1);
    const auto file = problem.kind.as<ProblemKind>();
    const auto record = problem.kind.as<RecordKind>();
    const char* name = file     ? kFileNames[static_cast<std::size_t>(*file)]
                       : record ? kRecordNames[static_cast<std::size_t>(*record)]
                                : "?";
    std::string out = problem.path.string();
    if (problem.line > 0) out += ", line " + std::to_string(problem.line);
    out += (out.empty() ? "" : ": ") + std::string(name);
    if (!problem.value.empty()) out += " \"" + problem.value + "\"";
    if (problem.code != 0) out += ": " + std::string(std::strerror(problem.code));
    return out;
}

}  // namespace klas
