#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/atomic_write.h"
#include "platform/files/digest.h"
#include "platform/files/folder_identity.h"
#include "platform/files/save_lock.h"
#include "records/load_report.h"
#include "records/record_codec.h"
#include "records/save_outcome.h"
#include "records/save_steps.h"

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
    // with CONSENT, and the records read here that it lacks are then kept in a file beside it
    // (SaveOutcome::droppedKept). Saves of all programs run one at a time.
    // WAITING is called when the save has waited half a second for another program's and
    // goes on waiting: a screen reader's user is told why nothing happens.
    [[nodiscard]] SaveOutcome save(SaveConsent consent = SaveConsent::OnlyAppends,
                                   const std::function<void()>& waiting = {});

    // Where the file is, or will be created, once links are followed.
    std::filesystem::path placeOnDisk() const;

    // While a save waits for another (in WAITING), that save, when its lock file tells.
    const std::optional<LockHolder>& waitingFor() const { return m_waitingFor; }

    // True when the table holds all that the file held when last read or written here.
    bool holdsWholeFile() const { return m_known.whole; }
    int recordCount() const { return m_table->recordCount(); }
    std::string displayText(int row) const { return m_table->displayText(row); }
    std::string idText(int row) const { return m_table->idText(row); }

    // Converts ENTRY to a row and appends it; the Problem when it cannot, the table unchanged.
    [[nodiscard]] std::optional<Problem> append(const Entry& entry) {
        return m_table->appendEntry(entry);
    }

private:
    // What comes after a round of a save.
    enum class Next {
        Done,         // the save has ended, as SaveRun::result says
        Again,        // another round, over the file as it is then
        PutOursBack,  // another program put a file of its own in the place of the one this save
                      // wrote: this one goes back, and the other is kept beside it unless this
                      // one holds all of it
    };
    // What a save carries from one round to the next.
    struct SaveRun {
        std::filesystem::path target;              // the data file, its links followed
        std::filesystem::path folder;              // its folder...
        std::optional<FolderIdentity> folderSeen;  // ...as the save found it (none: not there)
        SaveOutcome outcome;                       // what the save has done so far
        SaveConsent consent = SaveConsent::OnlyAppends;
        // Another program's records that came in while this save ran, still to be added, and
        // the file they were found in, kept until they are.
        std::unique_ptr<RecordCodec> arrived;
        std::optional<ReplacedFile> arrivedIn;
        std::optional<SaveOutcome> saved;   // how the save ended when it last wrote
        std::optional<SaveOutcome> result;  // how it ends, once a round is Done
        int rounds = 0;                     // the rounds run so far
        bool placed = false;                // the last round put ours in the file's place
    };

    LoadReport settled(LoadReport report);
    // The save lock of FOLDER, said to the user through WAITING when it is long in coming.
    Result<FolderLock> lockFolder(const std::filesystem::path& folder,
                                  const std::function<void()>& waiting, SaveOutcome& outcome) const;
    // The rounds of RUN, beginning with NEXT, until one ends it or there have been kSaveRounds
    // in all; RUN::result then says how.
    void saveInRounds(SaveRun& run, Next next);
    // What comes after a round that put ours in place and then found the file standing so.
    Next afterStanding(SaveRun& run, Standing stands);
    // The save's last look at the data file, once nothing of the save is left to do but the
    // answer: Done when ours still stands there, else what the rounds do next.
    Next lookLast(SaveRun& run);
    // One round of RUN: writes the table over the file as it is now (or, for PutOursBack, the
    // table as it stands) and says what comes next.
    Next saveRound(SaveRun& run, Next how);
    // Takes in what PLANNED tells of the file: into OUTCOME, and what this store knows.
    void notePlan(const Plan& planned, SaveOutcome& outcome);
    // Counts the records that came in during the save as in the file now (REPLACED just put
    // ours in place).
    void countArrived(SaveRun& run, ReplacedFile& replaced);
    // Takes in LAST, what another program wrote into REPLACED, the file ours replaced.
    static Next takeLastMoment(SaveRun& run, ReplacedFile replaced, LastMoment last);
    // Ends RUN with RESULT, or as it last wrote if it has.
    static Next end(SaveRun& run, SaveOutcome result);
    // Takes the table written as WRITTEN into FOLDER, whose identity was SEEN as the save began
    // (nothing when it did not exist yet), as what the file now is.
    void adoptWritten(std::unique_ptr<RecordCodec> table, const Digest& written,
                      const std::filesystem::path& folder,
                      const std::optional<FolderIdentity>& seen);

    std::unique_ptr<RecordCodec> m_table;
    std::filesystem::path m_path;
    std::chrono::milliseconds m_patience;
    KnownFile m_known;
    // The data folder the file was last read from or written to, when there was one: a save
    // writes nothing into another folder of that name (a stick taken out, another put in).
    std::optional<FolderIdentity> m_folder;
    // The data file's file system took the exchange but renamed: saves rename, holding the
    // old file open.
    bool m_exchangeRenames = false;
    mutable std::optional<LockHolder> m_waitingFor;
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
