#include <stdexcept>
#include <system_error>

#include "tests/support/temp_home.h"

namespace klas::test {

namespace {

const std::filesystem::path kDrive = "C:\\";
const std::filesystem::path kData = "C:\\klas318";
const std::filesystem::path kSaved = "C:\\klas318.before-tests";

}  // namespace

// Drive C: is the system's own here, and the data folder on it the one the programs use: a
// test has it to itself, and whatever was there before is put back afterwards.
TempHome::TempHome() : m_path(kDrive) {
    std::error_code ec;
    if (std::filesystem::exists(kData, ec)) {
        if (std::filesystem::exists(kSaved, ec)) {
            throw std::runtime_error("C:\\klas318.before-tests is in the way of the tests");
        }
        std::filesystem::rename(kData, kSaved);
        m_hadHome = true;
    }
}

TempHome::~TempHome() {
    std::error_code ec;
    std::filesystem::remove_all(kData, ec);
    if (m_hadHome) std::filesystem::rename(kSaved, kData, ec);
}

}  // namespace klas::test
