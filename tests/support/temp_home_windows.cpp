#include <windows.h>

#include <stdexcept>
#include <string>
#include <system_error>

#include "tests/support/temp_home.h"

namespace klas::test {

// A folder of the test's own in the user's temporary folder: the tests never touch the
// data folder C:\klas318, and several can run at once.
TempHome::TempHome() {
    const std::filesystem::path temp = std::filesystem::temp_directory_path();
    const std::wstring stem = L"klas-home-" + std::to_wstring(::GetCurrentProcessId()) + L"-";
    for (unsigned n = 1; n < 10000; ++n) {
        const std::filesystem::path candidate = temp / (stem + std::to_wstring(n));
        if (::CreateDirectoryW(candidate.c_str(), nullptr)) {
            m_path = candidate;
            enter();
            return;
        }
        if (::GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    throw std::runtime_error("no temporary folder could be made for the test");
}

TempHome::~TempHome() {
    leave();
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

}  // namespace klas::test
