#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/atomic_write.h"
#include "platform/digest.h"
#include "platform/folder_identity.h"
#include "records/load_report.h"
#include "records/record_codec.h"
#include "records/save_outcome.h"

namespace klas {

// How long a save waits for another program's save into the same folder.
inline constexpr std::chrono::milliseconds kSavePatience{5000};

// How long a save waits before it says that it waits.
inline constexpr std::chrono::milliseconds kLongWait{500};

// How often a save starts again when the file changes under it, before it gives up. A
// program that adds records can make it start again at most once a record, 30 times.
inline constexpr int kSaveRounds = kMaxRecords + 2;

// An editor's table together with the file it is read from and saved to: the one path by
// which the programs load and save. Texts are bytes in the files' code page.
class RecordStore {
public:
    using Entry = RecordCodec::Entry;

    // The store of CODEC's table on the file at PATH; a save waits at most PATIENCE for
    // another program's save into the same folder.
    RecordStore(std::unique_ptr<RecordCodec> codec, std::filesystem::path path,
                std::chrono::milliseconds patience = kSavePatience);

    const std::filesystem::path& path() const { return m_path; }

    // Reads the whole file into the table, which must be empty; reports a missing file and
    // whatever keeps the table from holding all of the file.
    [[nodiscard]] LoadReport load();

    // Turns a file's UTF-8 text into the files' code page; the Problem (NotInCodePage, with the
    // line and the character) when a character has no byte there.
    using Recoder = std::function<Result<std::string>(const std::string& utf8)>;

    // Reads the whole file again as UTF-8 text (a Notepad file, as load reported it), through
    // RECODE, into a table made empty; the next save writes it back in the code page. Reports
    // as load does, and the character that RECODE could not take.
    [[nodiscard]] LoadReport loadRecoded(const Recoder& recode);

    // Writes the table to the file, unless another program changed the file since this store
    // last read or wrote it: then the file's records come first, followed by those entered
    // here since, and the table becomes that. A change that is not an append is only taken
    // with CONSENT. Saves of all programs run one at a time.
    // WAITING is called when the save has waited half a second for another program's and
    // goes on waiting: a screen reader's user is told why nothing happens.
    [[nodiscard]] SaveOutcome save(SaveConsent consent = SaveConsent::OnlyAppends,
                                   const std::function<void()>& waiting = {});

    // Where the file is, or will be created, once links are followed.
    std::filesystem::path placeOnDisk() const;

    // True when the table holds all that the file held when last read or written here.
    bool holdsWholeFile() const { return m_whole; }
    int recordCount() const { return m_table->recordCount(); }
    std::string displayText(int row) const { return m_table->displayText(row); }
    std::string idText(int row) const { return m_table->idText(row); }

    // Converts ENTRY to a row and appends it; the Problem when it cannot, the table unchanged.
    [[nodiscard]] std::optional<Problem> append(const Entry& entry) {
        return m_table->appendEntry(entry);
    }

private:
    // What the file was when this store last read or wrote it.
    enum class Seen { Missing, Bytes, Unreadable };

    // The file as a save finds it.
    struct Snapshot {
        Seen seen = Seen::Missing;
        std::optional<Digest> digest;      // when it is Bytes
        std::optional<std::string> bytes;  // when it is Bytes other than last seen
        LoadReport report;
    };

    // What a round of a save writes: the store's own table (none here) or a merged one,
    // after the records the file held at the round's start; or nothing.
    struct Plan {
        bool refused = false;
        std::unique_ptr<RecordCodec> table;
        int fileRecords = 0;
    };

    Snapshot readNow(const std::filesystem::path& file) const;
    LoadReport settled(LoadReport report);
    bool unchangedSinceSeen(const Snapshot& now) const;
    Plan plan(const Snapshot& now, SaveConsent consent, const RecordCodec& arrived,
              SaveOutcome& outcome);
    std::unique_ptr<RecordCodec> merged(const Snapshot& now, SaveConsent consent,
                                        SaveOutcome& outcome, int& fileRecords);
    int goneFrom(const RecordCodec& file) const;
    std::unique_ptr<RecordCodec> addedTo(int fileRecords, std::string old) const;
    // True when BYTES, a data file's, hold the table's records followed by others.
    bool addsTo(std::string bytes) const;
    // Keeps REPLACED, another program's file that stood in the place of ours, beside the data
    // file for the user (named in OUTCOME), unless the table holds every line of it.
    void keepUnlessHeld(ReplacedFile& replaced, SaveOutcome& outcome) const;
    // The table written as WRITTEN into FOLDER: what the file now is.
    void took(std::unique_ptr<RecordCodec> table, const Digest& written,
              const std::filesystem::path& folder);

    std::unique_ptr<RecordCodec> m_table;
    std::filesystem::path m_path;
    std::chrono::milliseconds m_patience;
    Seen m_seen = Seen::Missing;
    Digest m_seenDigest;    // when m_seen is Bytes: the file then, without a copy of it
    bool m_whole = true;    // the table holds all that the file held when last seen
    int m_storedCount = 0;  // the records of the table that the file held when last seen
    std::optional<Digest> m_askedAbout;  // the file when the user was asked about its change
    // The data folder the file was last read from or written to, when there was one: a save
    // writes nothing into another folder of that name (a stick taken out, another put in).
    std::optional<FolderIdentity> m_folder;
    // The data file's file system took the exchange but renamed: saves rename, holding the
    // old file open.
    bool m_exchangeRenames = false;
};

// The store over file module M (RegisterFile, MarksFile), with the user's locale LOC, on the
// file at PATH (M::kFileName in the data folder, for the programs).
template <FileModule M>
class FileRecordStore final : public RecordStore {
public:
    FileRecordStore(std::locale loc, std::filesystem::path path,
                    std::chrono::milliseconds patience = kSavePatience)
        : RecordStore(std::make_unique<ModuleCodec<M>>(std::move(loc)), std::move(path), patience) {
    }
};

}  // namespace klas
