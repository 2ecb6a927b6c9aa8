#pragma once

// Saves killed at any moment, and what the world does next, on either system: a teacher
// copying a backup back, a program appending to the register, a sync client renaming its own
// version over it, while the next save runs. Whatever a kill and these do, no record that was
// saved before is ever lost: it is in the data file, or kept beside it under a name the user
// sees.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <locale>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "records/record_store.h"
#include "records/register_file.h"
#include "tests/support/temp_home.h"

namespace klas::test {

// What another program does to the register after a kill, while the next save runs.
enum class AfterKill { Nothing, RestoreBackup, Append, RenameOver };
inline constexpr AfterKill kAfterKills[] = {AfterKill::Nothing, AfterKill::RestoreBackup,
                                            AfterKill::Append, AfterKill::RenameOver};

// The register's record of ID, as the save helper enters it.
inline std::string recordLine(const std::string& id) { return "\"" + id + "  Kay  Al  1  \""; }

// The non-empty lines of the file at PATH, at any line end; none when it cannot be read.
inline std::set<std::string> linesOf(const std::filesystem::path& path) {
    std::set<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.insert(line);
    }
    return lines;
}

// The lines of the data file at PATH and of every version kept beside it for the user.
inline std::set<std::string> keptLines(const std::filesystem::path& path) {
    std::set<std::string> lines = linesOf(path);
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(path.parent_path(), ec)) {
        if (entry.path().filename().string().starts_with(path.filename().string() + ".kept-")) {
            lines.merge(linesOf(entry.path()));
        }
    }
    return lines;
}

// The rounds of kills on the register at PATH, one after another.
class KillRounds {
public:
    explicit KillRounds(std::filesystem::path path) : m_path(std::move(path)) { restart(); }

    // Before a kill: a helper is to save the record of ID, and says "saved" when it has.
    std::string nextId() { return "k" + std::to_string(++m_round); }

    // After the kill of the helper that saved ID (CONFIRMED when it had said so): what is
    // left, what ACTION then does while the next save runs, and that save. A description of
    // what went wrong, or empty.
    std::string afterKill(const std::string& id, bool confirmed, AfterKill action,
                          std::mt19937& random) {
        if (confirmed) m_saved.insert(recordLine(id));
        std::error_code ec;
        // Killed between the two renames of Windows' replacement: the old version waits beside
        // its place under a name of a save's, and the next start puts it back.
        const bool waitsAside = !std::filesystem::exists(m_path, ec) && oldVersionBeside();
        if (waitsAside) {
            ++m_putBack;
        } else if (!std::filesystem::exists(m_path, ec)) {
            ++m_missing;
            // As the README advises a teacher who finds the register gone.
            if (action == AfterKill::RestoreBackup) writeBytes(m_path, m_backup);
        }
        for (const auto& entry : std::filesystem::directory_iterator(m_path.parent_path(), ec)) {
            if (entry.path().filename().string().starts_with(".")) ++m_leftovers;
        }
        // The next save, as the editor makes it, with the other program at a random moment.
        const std::string ours = recordLine("n" + std::to_string(m_round));
        const std::string theirs = recordLine("o" + std::to_string(m_round));
        const auto delay = std::chrono::microseconds(random() % 3000);
        std::thread other([&] {
            std::this_thread::sleep_for(delay);
            if (action == AfterKill::Append) {
                // As a program appending would, it tries again when its open is refused: a save's
                // rename holds the file for a moment, on Windows without sharing its removal.
                for (int tries = 0; tries < 100; ++tries) {
                    std::ofstream out(m_path, std::ios::binary | std::ios::app);
                    if (out && out << theirs << "\r\n" && out.flush()) break;
                    ++m_appendsRefused;
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            } else if (action == AfterKill::RenameOver) {
                // A sync client's version: the file as it read it, and a record of its own. One
                // that finds no file (between the two renames of Windows' replacement) reads
                // again a moment later; where none comes, its version is the one it last had.
                const auto part = m_path.parent_path() / "sync-client.part";
                std::string version = fileBytes(m_path);
                for (int tries = 0; version == "<missing>" && tries < 100; ++tries) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    version = fileBytes(m_path);
                }
                if (version == "<missing>") version = m_backup;
                writeBytes(part, version + theirs + "\r\n");
                std::filesystem::rename(part, m_path, ec);
            }
        });
        FileRecordStore<RegisterFile> store(std::locale::classic(),
                                            test::dataFile(RegisterFile::kFileName));
        const LoadReport report = store.load();
        std::string problem;
        if (!report.whole()) problem = "the register did not read whole after a kill";
        // (Unless the other program has created the file meanwhile: then the save keeps it.)
        if (waitsAside && action == AfterKill::Nothing && !report.putBackFrom) {
            problem = "the start did not put the old one back";
        }
        if (problem.empty() && store.append({"n" + std::to_string(m_round), "Kay", "Al", "1"})) {
            problem = "the entry was refused";
        }
        SaveOutcome outcome;
        if (problem.empty()) outcome = store.save();
        // Asked about a change that is not an append, the teacher answers Yes.
        if (outcome.status == SaveStatus::ChangedNotAppended) {
            outcome = store.save(SaveConsent::TakeTheFileAsItIs);
        }
        const bool saved = problem.empty() && outcome.saved();
        other.join();
        if (problem.empty() && !saved) problem = "the save after the kill did not save";
        // Every record saved before, and what the other program wrote, kept somewhere.
        std::set<std::string> expected = m_saved;
        if (saved) expected.insert(ours);
        if (action == AfterKill::Append) expected.insert(theirs);
        const std::set<std::string> kept = keptLines(m_path);
        for (const auto& line : expected) {
            if (!kept.contains(line)) {
                // A sync client's version renamed over the file after the save had ended is
                // its own doing; every record before it is still in that version.
                if (action == AfterKill::RenameOver && line == ours) continue;
                problem += (problem.empty() ? "lost: " : ", ") + line;
            }
        }
        if (!problem.empty()) {
            problem += " (the folder: " + folderListing(m_path.parent_path()) +
                       (waitsAside ? "; left aside" : "") +
                       (report.putBackFrom ? "; put back" : "") + "; status " +
                       std::to_string(static_cast<int>(outcome.status)) + "; merged " +
                       std::to_string(outcome.mergedDuringSave) +
                       (outcome.changedOnDisk ? "; changed" : "") +
                       (outcome.keptAside ? "; kept aside" : "") + "; leftovers kept " +
                       std::to_string(outcome.leftoversKept.size()) + "; file now " +
                       fileBytes(m_path) + ")";
        }
        m_saved = linesOf(m_path);
        m_backup = fileBytes(m_path);
        if (m_saved.size() > 24) restart();
        return problem;
    }

    // How many kills left no data file, how many left it aside for the start to put back, and
    // how many left a file of a save beside it.
    int missing() const { return m_missing; }
    int putBack() const { return m_putBack; }
    // How often the appending program's open was refused, and it tried again.
    int appendsRefused() const { return m_appendsRefused; }
    int leftovers() const { return m_leftovers; }

private:
    // A fresh folder with a register of one record, the backup the teacher keeps of it.
    void restart() {
        std::error_code ec;
        std::filesystem::remove_all(m_path.parent_path(), ec);
        m_backup = recordLine("b") + "\r\n";
        writeBytes(m_path, m_backup);
        m_saved = {recordLine("b")};
    }

    // True when an old version of the data file, as a save moves it aside, is beside it.
    bool oldVersionBeside() const {
        const std::string prefix = "." + m_path.filename().string() + ".";
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(m_path.parent_path(), ec)) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with(prefix) && name.ends_with(".old")) return true;
        }
        return false;
    }

    std::filesystem::path m_path;
    std::set<std::string> m_saved;  // what must never be lost
    std::string m_backup;
    int m_round = 0;
    int m_missing = 0;
    int m_putBack = 0;
    int m_appendsRefused = 0;
    int m_leftovers = 0;
};

}  // namespace klas::test
