#pragma once

#include <filesystem>
#include <string_view>

#include "platform/files/drive_path.h"

namespace klas {

// Where the course's records live, as the teacher's other tools name it: one folder for both
// editors and the viewer, and its two files.
inline constexpr std::string_view kDataFolder = "C:\\klas318";
inline constexpr std::string_view kRegisterFileName = "k318_info.dat";
inline constexpr std::string_view kMarksFileName = "k318_assg_info.dat";

// The data folder on this system: the programs are given it, tests give a folder of their own.
inline std::filesystem::path dataFolder() { return nativePath(kDataFolder); }

}  // namespace klas
