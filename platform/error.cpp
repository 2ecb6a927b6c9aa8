#include "error.h"

#include <cstring>

namespace klas {

std::string Error::describe() const {
    std::string out = path;
    if (line > 0) out += (out.empty() ? "line " : ", line ") + std::to_string(line);
    std::string why = reason;
    if (code != 0) why += (why.empty() ? "" : ": ") + std::string(std::strerror(code));
    if (!why.empty()) out += (out.empty() ? "" : ": ") + why;
    return out;
}

Error systemError(std::string path, int code, std::string_view what) {
    return Error{std::move(path), 0, std::string(what), code};
}

}  // namespace klas
