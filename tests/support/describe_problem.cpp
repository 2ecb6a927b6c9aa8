#include "tests/support/describe_problem.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace klas {

std::string describeForTerminal(const Problem& problem) {
    static constexpr std::array<const char*, 40> kNames = {"cannot open",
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
                                                           "not a file",
                                                           "too large",
                                                           "save lock timeout",
                                                           "file kept changing",
                                                           "past the end",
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
                                                           "entry empty",
                                                           "entry has a space",
                                                           "entry has a quote",
                                                           "entry has a line break",
                                                           "entry not a number",
                                                           "entry out of range",
                                                           "table full",
                                                           "?"};
    // One name for each kind, in the kinds' order, and one for none.
    static_assert(kNames.size() == static_cast<std::size_t>(ProblemKind::TableFull) + 2);
    const auto index = static_cast<std::size_t>(problem.kind);
    std::string out = problem.path;
    if (problem.line > 0) out += ", line " + std::to_string(problem.line);
    out += (out.empty() ? "" : ": ") + std::string(kNames[std::min(index, kNames.size() - 1)]);
    if (!problem.value.empty()) out += " \"" + problem.value + "\"";
    if (problem.code != 0) out += ": " + std::string(std::strerror(problem.code));
    return out;
}

}  // namespace klas
