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
// A new file written whole, synced and read back, on its way to the target's place where the
// system cannot exchange two files: a copy that the clean-up may put back, unlike a ".tmp".
inline constexpr std::string_view kWholeEnd = ".new";
inline constexpr std::size_t kSuffixLength = 8;
// The longest path that the system's calls take, in its own units, without its end mark:
// PATH_MAX, or MAX_PATH characters on Windows.
#ifdef _WIN32
inline constexpr std::size_t kLongestPath = 259;
#else
inline constexpr std::size_t kLongestPath = 4095;
#endif

// Names are built in the system's own characters (UTF-16 on Windows), so that a target of
// any name gives names that lead back to its folder.
using NativeName = std::filesystem::path::string_type;

inline NativeName temporaryPrefix(const std::filesystem::path& target) {
    const NativeName dot = std::filesystem::path(".").native();
    return dot + target.filename().native() + dot;
}

// True when NAME (a file name in TARGET's folder) is one that a save of TARGET makes, ending
// in END.
inline bool isSaveFileName(const std::filesystem::path& name, const std::filesystem::path& target,
                           std::string_view end = kTemporaryEnd) {
    const NativeName prefix = temporaryPrefix(target);
    const NativeName ending = std::filesystem::path(end).native();
    const NativeName& text = name.native();
    return text.size() == prefix.size() + kSuffixLength + ending.size() &&
           text.starts_with(prefix) && text.ends_with(ending);
}

inline std::filesystem::path temporaryName(const std::filesystem::path& target,
                                           std::mt19937& random,
                                           std::string_view end = kTemporaryEnd) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix;
    for (std::size_t i = 0; i < kSuffixLength; ++i) {
        suffix += kLetters[random() % (sizeof kLetters - 1)];
    }
    std::filesystem::path name(temporaryPrefix(target));
    name += suffix;
    name += end;
    return target.parent_path() / name;
}

}  // namespace klas
