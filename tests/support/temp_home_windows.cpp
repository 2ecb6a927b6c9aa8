#include <stdexcept>
#include <string>
#include <system_error>

#include "tests/support/temp_home.h"

namespace klas::test {

namespace {

const std::filesystem::path kDrive = "C:\\";
const std::filesystem::path kData = "C:\\klas318";

}  // namespace

// Drive C: is the system's own here, and the data folder on it the one the programs use: a
// test has it to itself, and whatever was there before (a user's records, an enclosing
// test's folder) is put back afterwards.
TempHome::TempHome() : m_path(kDrive) {
    std::error_code ec;
    if (!std::filesystem::exists(kData, ec)) return;
    for (int n = 1; n < 100; ++n) {
        const std::filesystem::path saved = "C:\\klas318.before-test-" + std::to_string(n);
        if (std::filesystem::exists(saved, ec)) continue;
        std::filesystem::rename(kData, saved);
        m_previousHome = saved.string();
        m_hadHome = true;
        return;
    }
    throw std::runtime_error("C:\\klas318.before-test-1 to -99 are in the way of the tests");
}

TempHome::~TempHome() {
    std::error_code ec;
    std::filesystem::remove_all(kData, ec);
    if (m_hadHome) std::filesystem::rename(m_previousHome, kData, ec);
}

}  // namespace klas::test
