#pragma once

// The names of a save's new files, which the writer makes and the clean-up of killed saves
// looks for: hidden, beside the target, named after it.
#include <filesystem>
#include <random>
#include <string>
#include <string_view>

namespace klas {

inline constexpr std::string_view kTemporaryEnd = ".tmp";
// Where a replaced file waits to be looked at, where the system cannot exchange two files.
inline constexpr std::string_view kReplacedEnd = ".old";
inline constexpr std::size_t kSuffixLength = 8;
// The longest path that the system's calls take, in its own units, without its end mark:
// PATH_MAX, or MAX_PATH characters on Windows.
#ifdef _WIN32
inline constexpr std::size_t kLongestPath = 259;
#else
inline constexpr std::size_t kLongestPath = 4095;
#endif

inline std::string temporaryPrefix(const std::filesystem::path& target) {
    return "." + target.filename().string() + ".";
}

// True when NAME (a file name in TARGET's folder) is one that a save of TARGET makes, ending
// in END.
inline bool isSaveFileName(std::string_view name, const std::filesystem::path& target,
                           std::string_view end = kTemporaryEnd) {
    const std::string prefix = temporaryPrefix(target);
    return name.size() == prefix.size() + kSuffixLength + end.size() && name.starts_with(prefix) &&
           name.ends_with(end);
}

inline std::string temporaryName(const std::filesystem::path& target, std::mt19937& random,
                                 std::string_view end = kTemporaryEnd) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix;
    for (std::size_t i = 0; i < kSuffixLength; ++i) {
        suffix += kLetters[random() % (sizeof kLetters - 1)];
    }
    return (target.parent_path() / (temporaryPrefix(target) + suffix + std::string(end))).string();
}

}  // namespace klas
