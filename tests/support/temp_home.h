#pragma once

#include <filesystem>
#include <string>

namespace klas::test {

// A fresh temporary folder set as HOME for the life of the object; removed afterwards. On
// Windows, drive C: itself, with its data folder C:\klas318 fresh for the life of the object.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
    std::string m_previousHome;  // on Windows: where the data folder before it was put
    bool m_hadHome = false;  // on Windows: a data folder was there before, put aside here
};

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
