#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/problems/problem.h"

namespace klas {

// A file that a save of the data file made beside it and did not take away, as a kill leaves
// it: a new version not yet in place (".tmp"), or an old one that it had replaced (".old", or
// a ".tmp" after the exchange on Linux).
struct Leftover {
    std::filesystem::path path;
    bool replaced = false;  // an ".old": what the data file held at a replacement
    std::filesystem::file_time_type written{};
};

// The leftovers of saves of TARGET (a file, its links already followed) whose writer is no
// longer alive; a live writer's own are not among them.
std::vector<Leftover> deadLeftovers(const std::filesystem::path& target);

// True when every line of LEFTOVER is a line of DATA, so that removing it loses nothing; its
// last line, when it has no line end (a write cut short), may be the beginning of one.
bool linesHeldBy(std::string_view leftover, std::string_view data);

// When TARGET is missing, puts back in its place the copy of it that a killed save left beside
// it (the newest old version, which only Windows' replacement leaves), and returns where it
// was; nothing when TARGET exists or no such copy is there. Where there is one, the folder's
// save lock is waited for first (two seconds at most): a save between its two renames leaves
// its file in place, and then nothing is put back.
std::optional<std::filesystem::path> putBackLeftover(const std::filesystem::path& target);

// What the clean-up of killed saves did with their leftovers.
struct LeftoverReport {
    std::optional<std::filesystem::path> putBack;  // TARGET was missing: this stands there now
    std::vector<std::filesystem::path> keptAside;  // held lines TARGET lacks: their new names
};

// Cleans up after killed saves of TARGET: puts a copy back as putBackLeftover does, removes
// each leftover whose lines TARGET holds (read up to LIMIT bytes), and moves every other one to
// a name beside TARGET that the user sees ("k318_info.dat.kept-1", ...), never removing a
// line that TARGET lacks. A leftover that cannot be read or moved is left where it is.
LeftoverReport tidyLeftoverSaves(const std::filesystem::path& target, std::size_t limit);

}  // namespace klas
