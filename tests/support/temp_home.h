#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace klas::test {

// A fresh temporary folder, removed afterwards, whose "klas318" is the data folder the tests
// give the programs; on POSIX it is also HOME for the life of the object, for what maps drive
// C: there. Windows' own C:\klas318 is never touched, so tests run side by side.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path dataFolder() const { return m_path / "klas318"; }

    // The data folder of the newest TempHome still alive (as HOME is, on POSIX).
    static std::filesystem::path currentDataFolder();

private:
    void enter();
    void leave();

    std::filesystem::path m_path;
    const TempHome* m_outer = nullptr;
#ifndef _WIN32
    std::string m_previousHome;
    bool m_hadHome = false;
#endif
};

// The file named NAME (a file module's kFileName) in the current TempHome's data folder.
inline std::filesystem::path dataFile(std::string_view name) {
    return TempHome::currentDataFolder() / name;
}

// The bytes of the file at PATH, or "<missing>" when it cannot be read.
std::string fileBytes(const std::filesystem::path& path);

// Writes BYTES to PATH, creating its folder; std::runtime_error when the file does not then
// hold them.
void writeBytes(const std::filesystem::path& path, const std::string& bytes);

// The names of the entries of FOLDER, sorted.
std::string folderListing(const std::filesystem::path& folder);

#ifndef _WIN32
// A copy of PROGRAM in FOLDER that every user may run: the build folder may sit in a home that
// other users cannot enter (root's own, mode 700), and the tests run programs as another user.
std::filesystem::path runnableByAll(const std::filesystem::path& program,
                                    const std::filesystem::path& folder);
#endif

}  // namespace klas::test
