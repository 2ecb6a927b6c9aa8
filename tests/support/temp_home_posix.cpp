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
    enter();
}

TempHome::~TempHome() {
    leave();
    if (m_hadHome) {
        setenv("HOME", m_previousHome.c_str(), 1);
    } else {
        unsetenv("HOME");
    }
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

std::filesystem::path runnableByAll(const std::filesystem::path& program,
                                    const std::filesystem::path& folder) {
    const std::filesystem::path copy = folder / program.filename();
    std::filesystem::copy_file(program, copy, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(
        copy, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                  std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                  std::filesystem::perms::others_exec);
    return copy;
}

}  // namespace klas::test
