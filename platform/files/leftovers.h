#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/problems/problem.h"

namespace klas {

// A file that a save of the data file made beside it and did not take away, as a kill or a
// crash leaves it: a new version not yet in place (".tmp", perhaps cut short; ".new", written
// whole and read back, where the system cannot exchange two files), or an old one that it had
// replaced (".old", or a ".tmp" after the exchange on Linux).
struct Leftover {
    std::filesystem::path path;
    bool replaced = false;  // an ".old": what the data file held at a replacement
    std::filesystem::file_time_type written{};
    bool whole = false;  // a ".new"
};

// The leftovers of saves of TARGET (a file, its links already followed) whose writer is no
// longer alive; a live writer's own are not among them.
std::vector<Leftover> deadLeftovers(const std::filesystem::path& target);

// True when every line of LEFTOVER is a line of DATA, so that removing it loses nothing; its
// last line, when it has no line end (a write cut short), may be the beginning of one.
bool linesHeldBy(std::string_view leftover, std::string_view data);

// When TARGET is missing, puts back in its place the copy of it that a killed save left beside
// it (the newest old version; where there is none, the newest new one written whole), and
// returns where it was; nothing when TARGET exists or no such copy is there. Where there is
// one, the folder's save lock is waited for first (two seconds at most): a save between its
// two renames leaves its file in place, and then nothing is put back.
std::optional<std::filesystem::path> putBackLeftover(const std::filesystem::path& target);

// What the clean-up of killed saves did with their leftovers.
struct LeftoverReport {
    std::optional<std::filesystem::path> putBack;  // TARGET was missing: this stands there now
    std::vector<std::filesystem::path> keptAside;  // held lines TARGET lacks: their new names
    // Held lines TARGET lacks, but only lines of TARGET or of SAVING: left where they are.
    std::vector<std::filesystem::path> heldBySave;
};

// Cleans up after killed saves of TARGET: puts a copy back as putBackLeftover does, removes
// each leftover whose lines TARGET holds (read up to LIMIT bytes), and moves every other one to
// a name beside TARGET that the user sees ("k318_info.dat.kept-1", ...), never removing a
// line that TARGET lacks. One that cannot be read is kept so too, as nothing tells that TARGET
// holds its lines; one that cannot be moved is left where it is. One whose every line is in
// TARGET or in SAVING, what the save that tidies is to write (a save of the same records that
// failed left it), is left where it is, for a tidying after that save.
LeftoverReport tidyLeftoverSaves(const std::filesystem::path& target, std::size_t limit,
                                 std::string_view saving = {});

// The files that saves kept beside TARGET for the user to look at ("k318_info.dat.kept-1",
// ...), by their numbers; none when the folder cannot be listed.
std::vector<std::filesystem::path> keptCopies(const std::filesystem::path& target);

}  // namespace klas
