#include <stdlib.h>

#include <stdexcept>
#include <system_error>

#include "tests/support/temp_home.h"

namespace klas::test {

TempHome::TempHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "klas-home-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
    if (const char* home = getenv("HOME")) {
        m_hadHome = true;
        m_previousHome = home;
    }
    setenv("HOME", m_path.c_str(), 1);
}

TempHome::~TempHome() {
    if (m_hadHome) {
        setenv("HOME", m_previousHome.c_str(), 1);
    } else {
        unsetenv("HOME");
    }
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

}  // namespace klas::test
