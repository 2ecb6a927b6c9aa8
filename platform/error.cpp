#include "error.h"

#include <cstring>

namespace klas {

std::string Error::describe() const {
    std::string out = path;
    if (line > 0) out += (out.empty() ? "line " : ", line ") + std::to_string(line);
    if (!reason.empty()) out += (out.empty() ? "" : ": ") + reason;
    return out;
}

Error systemError(std::string path, int code, std::string_view what) {
    std::string reason(what);
    if (!reason.empty()) reason += ": ";
    reason += std::strerror(code);
    return Error{std::move(path), 0, std::move(reason), code};
}

}  // namespace klas
