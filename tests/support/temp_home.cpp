#include "tests/support/temp_home.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace klas::test {

namespace {
const TempHome* s_current = nullptr;
}  // namespace

std::filesystem::path TempHome::currentDataFolder() {
    if (s_current == nullptr) throw std::logic_error("no TempHome for the data folder");
    return s_current->dataFolder();
}

// What every system's TempHome does once its folder is made, and undoes before removing it.
void TempHome::enter() {
    m_outer = s_current;
    s_current = this;
}

void TempHome::leave() { s_current = m_outer; }

std::string fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "<missing>";
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    out.close();
    // A fixture that was not written would make every check after it meaningless.
    if (!out || fileBytes(path) != bytes) {
        throw std::runtime_error("could not write the fixture " + path.string());
    }
}

std::string folderListing(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    std::string out;
    for (const auto& name : names) out += name + "\n";
    return out;
}

}  // namespace klas::test
