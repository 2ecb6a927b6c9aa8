#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/problems/problem.h"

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
    // The folder as it is, though it lacks the data file read from it (folderWithoutItsFile)
    IntoTheFolderAsItIs,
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
    bool waited = false;         // it waited for another program's save to end
    // A save, on this computer or another, that ended without letting the folder's lock go:
    // this one took it over.
    std::optional<LockHolder> lockTakenOverFrom;
    std::optional<std::filesystem::path> keptAside;  // another program's version, written
                                                     // while saving and not merged
    // The data file was missing, and a killed save's copy of it, found here, was put back.
    std::optional<std::filesystem::path> putBackFrom;
    // What killed saves left that holds lines the data file lacks, now under these names.
    std::vector<std::filesystem::path> leftoversKept;
    // ChangedNotAppended: the IDs (bytes of the file) of the records read here that are no
    // longer in the file. After a Yes, those of the records that the save took out of the file,
    // kept under droppedKept beside it.
    std::vector<std::string> goneIds;
    std::optional<std::filesystem::path> droppedKept;
    std::optional<Problem> problem;  // for Failed and SavedNotSynced
    std::vector<Problem> problems;   // for ChangedNotWhole: why the file does not read whole

    // Refused only because the folder, known by its path alone, no longer holds the data file
    // read from it, and may be another made under its name: save(SaveConsent::
    // IntoTheFolderAsItIs) after a Yes.
    bool folderWithoutItsFile() const {
        return status == SaveStatus::Failed && problem &&
               problem->kind == AnyProblemKind(ProblemKind::FolderReplaced) &&
               problem->number == kDataFileGone;
    }

    bool saved() const {
        return status == SaveStatus::Saved || status == SaveStatus::SavedNotSynced;
    }
};

}  // namespace klas
