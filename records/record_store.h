#pragma once

#include <array>
#include <chrono>
#include <concepts>
#include <filesystem>
#include <locale>
#include <optional>
#include <string>
#include <vector>

#include "file_bytes.h"
#include "load_report.h"
#include "record_table.h"

namespace klas {

// How a save ended.
enum class SaveStatus {
    Saved,            // the file holds the table
    SavedNotSynced,   // the file holds the table, but it may not be on disk yet (problem)
    NotReadWhole,     // refused: the file did not read whole and has not changed since
    ChangedNotWhole,  // refused: another program changed the file, which now does not read
                      // whole (problems)
    ChangedTooMany,   // refused: the file's records and those entered here pass 30
    Failed,           // refused: nothing was written (problem)
};

struct SaveOutcome {
    SaveStatus status = SaveStatus::Saved;
    bool changedOnDisk = false;      // another program had changed the file since it was read here
    int recordCount = 0;             // the records the file holds now (for ChangedTooMany: held)
    int entered = 0;                 // the records entered here since the last load or save
    std::optional<Problem> problem;  // for Failed and SavedNotSynced
    std::vector<Problem> problems;   // for ChangedNotWhole: why the file does not read whole

    bool saved() const {
        return status == SaveStatus::Saved || status == SaveStatus::SavedNotSynced;
    }
};

// An editor's table together with the file module that reads and writes it, whatever the
// table's element type. Texts are bytes in the files' code page.
class RecordStore {
public:
    using Entry = std::array<std::string, kColumns>;

    virtual ~RecordStore() = default;
    virtual const std::filesystem::path& path() const = 0;
    [[nodiscard]] virtual LoadReport load() = 0;
    // Writes the table to the file, unless another program changed the file since this store
    // last read or wrote it: then the file's records come first, followed by those entered
    // here since, and the table becomes that. Saves of all programs run one at a time.
    [[nodiscard]] virtual SaveOutcome save() = 0;
    // True when the table holds all that the file held when last read or written here.
    virtual bool holdsWholeFile() const = 0;
    virtual int recordCount() const = 0;
    virtual std::string displayText(int row) const = 0;
    virtual std::string idText(int row) const = 0;
    // Converts ENTRY to a row and appends it; the Problem when it cannot, the table unchanged.
    [[nodiscard]] virtual std::optional<Problem> append(const Entry& entry) = 0;
};

// How long a save waits for another program's save into the same folder.
inline constexpr std::chrono::milliseconds kSavePatience{5000};

// A file module's parse, with the user's locale where its numbers need one, or without.
template <class M>
concept ParsesWithLocale = requires(const std::filesystem::path& path, std::string bytes,
                                    typename M::Table& table, const std::locale& loc) {
    { M::parse(path, std::move(bytes), table, loc) } -> std::same_as<LoadReport>;
};
template <class M>
concept ParsesWithoutLocale = requires(const std::filesystem::path& path, std::string bytes,
                                       typename M::Table& table) {
    { M::parse(path, std::move(bytes), table) } -> std::same_as<LoadReport>;
};

template <class M>
concept ParsesFile = ParsesWithLocale<M> || ParsesWithoutLocale<M>;

// The rest of a file module: its file's place and size bound, its bytes for a table, and the
// texts and rows the editor window shows and builds.
template <class M>
concept ShowsAndBuildsRows = requires(const typename M::Table& stored,
                                      const typename M::Entry& entry, int row,
                                      const std::locale& loc) {
    requires std::same_as<typename M::Entry, std::array<std::string, kColumns>>;
    { M::defaultPath() } -> std::same_as<std::filesystem::path>;
    { M::kMaxFileBytes } -> std::convertible_to<std::size_t>;
    { M::fileBytes(stored) } -> std::same_as<std::string>;
    { M::displayText(stored, row) } -> std::same_as<std::string>;
    { M::idText(stored, row) } -> std::same_as<std::string>;
    { M::rowFromEntry(entry, loc) } -> std::same_as<Result<typename M::Table::Row>>;
};

// What the record store requires of a file module (RegisterFile, MarksFile).
template <class M>
concept FileModule = ParsesFile<M> && ShowsAndBuildsRows<M>;

// M::parse, given the locale where it takes one.
template <FileModule M>
LoadReport parseFile(const std::filesystem::path& path, std::string bytes, typename M::Table& table,
                     const std::locale& loc) {
    if constexpr (ParsesWithLocale<M>) {
        return M::parse(path, std::move(bytes), table, loc);
    } else {
        return M::parse(path, std::move(bytes), table);
    }
}

// The file at PATH read into TABLE as M's load does, for code that has M only as a type.
template <FileModule M>
LoadReport loadFile(const std::filesystem::path& path, typename M::Table& table,
                    const std::locale& loc) {
    LoadReport report;
    auto bytes = readForLoad(path, M::kMaxFileBytes, report);
    if (!bytes) return report;
    return parseFile<M>(path, std::move(*bytes), table, loc);
}

// The store over one file module, on the module's own file or on PATH.
template <FileModule Module>
class FileRecordStore final : public RecordStore {
public:
    explicit FileRecordStore(std::locale loc, std::filesystem::path path = Module::defaultPath())
        : m_locale(std::move(loc)), m_path(std::move(path)) {}

    const std::filesystem::path& path() const override { return m_path; }

    LoadReport load() override {
        LoadReport report;
        auto bytes = readForLoad(m_path, Module::kMaxFileBytes, report);
        m_seen = seenOf(bytes, report);
        if (bytes) {
            m_seenBytes = *bytes;
            report = parseFile<Module>(m_path, std::move(*bytes), m_table, m_locale);
        }
        m_whole = report.whole();
        m_storedCount = m_table.recordCount();
        return report;
    }

    SaveOutcome save() override {
        SaveOutcome outcome;
        outcome.entered = m_table.recordCount() - m_storedCount;
        auto target = resolveLinks(m_path);
        if (!target) return failed(std::move(outcome), target.error());
        auto lock = FolderLock::take(folderOf(*target), kSavePatience);
        if (!lock) return failed(std::move(outcome), lock.error());
        (void)removeLeftoverSaves(*target);

        LoadReport found;
        auto bytes = readForLoad(m_path, Module::kMaxFileBytes, found);
        const Seen now = seenOf(bytes, found);
        const bool unchanged = now == m_seen && (now != Seen::Bytes || *bytes == m_seenBytes);
        if (unchanged && !m_whole) {
            outcome.status = SaveStatus::NotReadWhole;
            return outcome;
        }
        if (!unchanged && now == Seen::Unreadable) {
            outcome.changedOnDisk = true;
            outcome.status = SaveStatus::ChangedNotWhole;
            outcome.problems = std::move(found.problems);
            return outcome;
        }
        // A file that has gone loses nothing by the table; one that has changed is taken as
        // it is now, with this window's new records after its own. The table becomes that
        // only once it is saved, so that a failed save leaves the entries to merge again.
        std::optional<typename Module::Table> merged;
        if (!unchanged && now == Seen::Bytes) {
            outcome.changedOnDisk = true;
            typename Module::Table current;
            LoadReport report = parseFile<Module>(m_path, std::move(*bytes), current, m_locale);
            if (!report.whole()) {
                outcome.status = SaveStatus::ChangedNotWhole;
                outcome.problems = std::move(report.problems);
                return outcome;
            }
            if (current.recordCount() + outcome.entered > kMaxRecords) {
                outcome.status = SaveStatus::ChangedTooMany;
                outcome.recordCount = current.recordCount();
                return outcome;
            }
            for (int row = m_storedCount + 1; row <= m_table.recordCount(); ++row) {
                typename Module::Table::Row values;
                for (int column = 1; column <= kColumns; ++column) {
                    values[static_cast<std::size_t>(column - 1)] = m_table.at(row, column);
                }
                (void)current.append(std::move(values));
            }
            merged = std::move(current);
        }

        std::string written = Module::fileBytes(merged ? *merged : m_table);
        // Into the file whose folder is locked, even if a link has changed since.
        if (auto problem = writeFileAtomically(*target, written)) {
            if (!problem->saved()) return failed(std::move(outcome), std::move(*problem));
            outcome.status = SaveStatus::SavedNotSynced;
            outcome.problem = std::move(*problem);
        }
        if (merged) m_table = std::move(*merged);
        m_seen = Seen::Bytes;
        m_seenBytes = std::move(written);
        m_whole = true;
        m_storedCount = m_table.recordCount();
        outcome.recordCount = m_table.recordCount();
        return outcome;
    }

    bool holdsWholeFile() const override { return m_whole; }
    int recordCount() const override { return m_table.recordCount(); }
    std::string displayText(int row) const override { return Module::displayText(m_table, row); }
    std::string idText(int row) const override { return Module::idText(m_table, row); }

    std::optional<Problem> append(const Entry& entry) override {
        auto row = Module::rowFromEntry(entry, m_locale);
        if (!row) return row.error();
        return m_table.append(*row);
    }

private:
    // What the file was when this store last read or wrote it.
    enum class Seen { Missing, Bytes, Unreadable };

    // What a read for a load found: BYTES, or in REPORT no file or why it cannot be read.
    static Seen seenOf(const std::optional<std::string>& bytes, const LoadReport& report) {
        if (bytes) return Seen::Bytes;
        return report.missing ? Seen::Missing : Seen::Unreadable;
    }

    static SaveOutcome failed(SaveOutcome outcome, Problem problem) {
        outcome.status = SaveStatus::Failed;
        outcome.problem = std::move(problem);
        return outcome;
    }

    std::locale m_locale;
    std::filesystem::path m_path;
    typename Module::Table m_table;
    Seen m_seen = Seen::Missing;
    std::string m_seenBytes;  // when m_seen is Bytes
    bool m_whole = true;      // the table holds all that the file held when last seen
    int m_storedCount = 0;    // the records of the table that the file held when last seen
};

}  // namespace klas
