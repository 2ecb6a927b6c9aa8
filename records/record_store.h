#pragma once

#include <array>
#include <chrono>
#include <concepts>
#include <filesystem>
#include <locale>
#include <optional>
#include <string>
#include <vector>

#include "platform/atomic_write.h"
#include "platform/file_bytes.h"
#include "records/load_report.h"
#include "records/record_table.h"

namespace klas {

// How a save ended.
enum class SaveStatus {
    Saved,               // the file holds the table
    SavedNotSynced,      // the file holds the table, but it may not be on disk yet (problem)
    NotReadWhole,        // refused: the file did not read whole and has not changed since
    ChangedNotWhole,     // refused: another program changed the file, which now does not read
                         // whole (problems)
    ChangedTooMany,      // refused: the file's records and those entered here pass 30
    ChangedNotAppended,  // not yet saved: another program changed the file otherwise than by
                         // adding records; save(SaveConsent::TakeTheFileAsItIs) after a Yes
    Failed,              // refused: nothing was written (problem)
};

// What the user has agreed to for a save.
enum class SaveConsent {
    OnlyAppends,        // merge another program's change only when it added records
    TakeTheFileAsItIs,  // the file as last reported (ChangedNotAppended), with the entries after
};

struct SaveOutcome {
    SaveStatus status = SaveStatus::Saved;
    bool changedOnDisk = false;  // another program had changed the file since it was read here
    bool wasRemoved = false;     // the file had been removed since; it is created again
    int recordCount = 0;         // the records the file holds now (for ChangedTooMany and
                                 // ChangedNotAppended: held)
    int entered = 0;             // the records entered here since the last load or save
    int gone = 0;                // ChangedNotAppended: records read here no longer in the file
    int mergedDuringSave = 0;    // records another program added while this save ran
    std::optional<std::filesystem::path> keptAside;  // another program's version, written
                                                     // while saving and not merged
    std::optional<Problem> problem;                  // for Failed and SavedNotSynced
    std::vector<Problem> problems;  // for ChangedNotWhole: why the file does not read whole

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
    // here since, and the table becomes that. A change that is not an append is only taken
    // with CONSENT. Saves of all programs run one at a time.
    [[nodiscard]] virtual SaveOutcome save(SaveConsent consent = SaveConsent::OnlyAppends) = 0;
    // Where the file is, or will be created, once links are followed.
    virtual std::filesystem::path placeOnDisk() const = 0;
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

// How often a save starts again when the file changes under it, before it gives up. A
// program that adds records can make it start again at most once a record, 30 times.
inline constexpr int kSaveRounds = kMaxRecords + 2;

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
    // PATIENCE: how long a save waits for another program's save into the same folder.
    explicit FileRecordStore(std::locale loc, std::filesystem::path path = Module::defaultPath(),
                             std::chrono::milliseconds patience = kSavePatience)
        : m_locale(std::move(loc)), m_path(std::move(path)), m_patience(patience) {}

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

    SaveOutcome save(SaveConsent consent = SaveConsent::OnlyAppends) override {
        SaveOutcome outcome;
        outcome.entered = m_table.recordCount() - m_storedCount;
        auto target = resolveLinks(m_path);
        if (!target) return failed(std::move(outcome), target.error());
        auto lock = FolderLock::take(folderOf(*target), m_patience);
        if (!lock) return failed(std::move(outcome), lock.error());
        (void)removeLeftoverSaves(*target);

        // Another program's records that came in while this save ran, still to be added, and
        // the file they were found in, kept until they are; and how the save ended when it
        // last wrote the file.
        std::vector<typename Module::Table::Row> arrived;
        std::optional<ReplacedFile> arrivedIn;
        std::optional<SaveOutcome> written;
        // A save that has written the table already ends as that, whatever stops it later,
        // with what came in meanwhile kept beside the file.
        auto end = [&](SaveOutcome result) {
            if (!written) return result;
            if (arrivedIn) {
                if (auto kept = arrivedIn->keepAside()) written->keptAside = *kept;
            }
            return *written;
        };
        for (int round = 0; round < kSaveRounds; ++round) {
            Snapshot now = readNow(*target);
            auto planned = plan(now, consent, arrived, outcome);
            if (!planned) return end(std::move(outcome));
            std::string bytes = Module::fileBytes(*planned);
            auto fresh = NewFile::write(*target, bytes);
            if (!fresh) return end(failed(std::move(outcome), fresh.error()));
            // A program that does not take the lock may have written while the new file was.
            if (!sameFile(readNow(*target), now)) continue;
            auto replaced = std::move(fresh).value().putInPlace();
            if (!replaced) return end(failed(std::move(outcome), replaced.error()));
            arrivedIn.reset();  // its records are in the file now
            m_table = std::move(*planned);
            m_storedCount = m_table.recordCount();
            m_whole = true;
            m_seen = Seen::Bytes;
            m_seenBytes = std::move(bytes);
            outcome.recordCount = m_table.recordCount();
            outcome.mergedDuringSave += static_cast<int>(arrived.size());
            arrived.clear();
            if (replaced->notSynced) {
                outcome.status = SaveStatus::SavedNotSynced;
                outcome.problem = std::move(replaced->notSynced);
            }
            written = outcome;
            // ...or at the very last moment, into the file now replaced.
            if (!replaced->kept()) return outcome;
            auto old = replaced->read(Module::kMaxFileBytes);
            if (old && now.bytes && *old == *now.bytes) return outcome;
            arrivedIn.emplace(std::move(replaced).value());
            if (!old || !addedTo(now, std::move(*old), arrived)) return end(std::move(outcome));
            outcome.changedOnDisk = true;
            consent = SaveConsent::OnlyAppends;
        }
        Problem busy{ProblemKind::FileKeptChanging, target->string()};
        busy.number = kSaveRounds;
        return end(failed(std::move(outcome), std::move(busy)));
    }

    std::filesystem::path placeOnDisk() const override {
        auto target = resolveLinks(m_path);
        return target ? *target : m_path;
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

    // The file as a save finds it.
    struct Snapshot {
        Seen seen = Seen::Missing;
        std::optional<std::string> bytes;
        LoadReport report;
    };

    Snapshot readNow(const std::filesystem::path& file) const {
        Snapshot now;
        now.bytes = readForLoad(file, Module::kMaxFileBytes, now.report);
        now.seen = seenOf(now.bytes, now.report);
        return now;
    }

    static bool sameFile(const Snapshot& a, const Snapshot& b) {
        return a.seen == b.seen && (a.seen != Seen::Bytes || *a.bytes == *b.bytes);
    }

    bool unchangedSinceSeen(const Snapshot& now) const {
        return now.seen == m_seen && (now.seen != Seen::Bytes || *now.bytes == m_seenBytes);
    }

    // The rows of TABLE, in order.
    static std::vector<typename Module::Table::Row> rowsOf(const typename Module::Table& table,
                                                           int from, int to) {
        std::vector<typename Module::Table::Row> rows;
        for (int row = from; row <= to; ++row) {
            typename Module::Table::Row values;
            for (int column = 1; column <= kColumns; ++column) {
                values[static_cast<std::size_t>(column - 1)] = table.at(row, column);
            }
            rows.push_back(std::move(values));
        }
        return rows;
    }

    // How many of the records read or saved here are not among FILE's records.
    int goneFrom(const std::vector<typename Module::Table::Row>& file) const {
        std::vector<bool> matched(file.size(), false);
        int gone = 0;
        for (const auto& ours : rowsOf(m_table, 1, m_storedCount)) {
            bool found = false;
            for (std::size_t i = 0; i < file.size() && !found; ++i) {
                if (!matched[i] && file[i] == ours) found = matched[i] = true;
            }
            if (!found) ++gone;
        }
        return gone;
    }

    // The table a save writes, from the file as it is NOW: the table itself when the file is
    // as last seen (or gone), else the file's records followed by those entered here; then
    // ARRIVED. Nothing, with OUTCOME saying why, when that cannot be written.
    std::optional<typename Module::Table> plan(
        const Snapshot& now, SaveConsent consent,
        const std::vector<typename Module::Table::Row>& arrived, SaveOutcome& outcome) {
        typename Module::Table table;
        const bool unchanged = unchangedSinceSeen(now);
        if (unchanged && !m_whole) {
            outcome.status = SaveStatus::NotReadWhole;
            return std::nullopt;
        }
        std::vector<typename Module::Table::Row> rows;
        if (unchanged || now.seen == Seen::Missing) {
            // A file that has gone loses nothing by the table.
            outcome.wasRemoved = outcome.wasRemoved || !unchanged;
            rows = rowsOf(m_table, 1, m_table.recordCount());
        } else {
            outcome.changedOnDisk = true;
            if (now.seen == Seen::Unreadable) return refuseNotWhole(now.report.problems, outcome);
            typename Module::Table current;
            LoadReport report = parseFile<Module>(m_path, *now.bytes, current, m_locale);
            if (!report.whole()) return refuseNotWhole(std::move(report.problems), outcome);
            rows = rowsOf(current, 1, current.recordCount());
            const bool appended =
                rowsOf(current, 1, std::min<int>(m_storedCount, current.recordCount())) ==
                rowsOf(m_table, 1, m_storedCount);
            if (!appended &&
                !(consent == SaveConsent::TakeTheFileAsItIs && m_askedAbout == *now.bytes)) {
                outcome.status = SaveStatus::ChangedNotAppended;
                outcome.recordCount = current.recordCount();
                outcome.gone = goneFrom(rows);
                m_askedAbout = *now.bytes;
                return std::nullopt;
            }
            const auto entered = rowsOf(m_table, m_storedCount + 1, m_table.recordCount());
            rows.insert(rows.end(), entered.begin(), entered.end());
        }
        rows.insert(rows.end(), arrived.begin(), arrived.end());
        if (rows.size() > static_cast<std::size_t>(kMaxRecords)) {
            outcome.status = SaveStatus::ChangedTooMany;
            outcome.recordCount =
                static_cast<int>(rows.size()) - outcome.entered - static_cast<int>(arrived.size());
            return std::nullopt;
        }
        for (auto& row : rows) (void)table.append(std::move(row));
        m_askedAbout.clear();
        return table;
    }

    static std::optional<typename Module::Table> refuseNotWhole(std::vector<Problem> problems,
                                                                SaveOutcome& outcome) {
        outcome.status = SaveStatus::ChangedNotWhole;
        outcome.problems = std::move(problems);
        return std::nullopt;
    }

    // Whether OLD, what the file held when replaced, is the file a save found (BEFORE) with
    // records added; those go to ARRIVED.
    bool addedTo(const Snapshot& before, std::string old,
                 std::vector<typename Module::Table::Row>& arrived) const {
        typename Module::Table was;
        typename Module::Table is;
        if (before.bytes) {
            if (!parseFile<Module>(m_path, *before.bytes, was, m_locale).whole()) return false;
        }
        if (!parseFile<Module>(m_path, std::move(old), is, m_locale).whole()) return false;
        if (is.recordCount() < was.recordCount() ||
            rowsOf(is, 1, was.recordCount()) != rowsOf(was, 1, was.recordCount())) {
            return false;
        }
        arrived = rowsOf(is, was.recordCount() + 1, is.recordCount());
        return true;
    }

    static SaveOutcome failed(SaveOutcome outcome, Problem problem) {
        outcome.status = SaveStatus::Failed;
        outcome.problem = std::move(problem);
        return outcome;
    }

    std::locale m_locale;
    std::filesystem::path m_path;
    std::chrono::milliseconds m_patience;
    typename Module::Table m_table;
    Seen m_seen = Seen::Missing;
    std::string m_seenBytes;   // when m_seen is Bytes
    bool m_whole = true;       // the table holds all that the file held when last seen
    int m_storedCount = 0;     // the records of the table that the file held when last seen
    std::string m_askedAbout;  // the file as it was when the user was asked about its change
};

}  // namespace klas
