#pragma once

// The steps of a save, each a function of what it is given: RecordStore::save chains them, and
// tests call them one by one.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/atomic_write.h"
#include "platform/files/digest.h"
#include "records/load_report.h"
#include "records/record_codec.h"
#include "records/save_outcome.h"

namespace klas {

// What a store knew of its file when it last read or wrote it.
struct KnownFile {
    enum class State { Missing, Bytes, Unreadable };
    State state = State::Missing;
    Digest digest;                     // when Bytes: the file then, without a copy of it
    bool whole = true;                 // the table held all that the file held
    int records = 0;                   // the records of the table that the file held
    std::optional<Digest> askedAbout;  // the file when the user was asked about its change
};

// The file as a save finds it.
struct Snapshot {
    KnownFile::State state = KnownFile::State::Missing;
    std::optional<Digest> digest;      // when it is Bytes
    std::optional<std::string> bytes;  // when it is Bytes other than known: to be merged
    LoadReport report;

    bool sameFileAs(const Snapshot& other) const {
        return state == other.state && digest == other.digest;
    }
    bool unchangedSince(const KnownFile& known) const {
        return state == known.state &&
               (state != KnownFile::State::Bytes || *digest == known.digest);
    }
};

// The file at FILE now, of at most LIMIT bytes; its bytes only where KNOWN does not know them.
Snapshot readAgain(const std::filesystem::path& file, std::size_t limit, const KnownFile& known);

// Why a round of a save writes nothing: how the save ends then.
struct Refusal {
    explicit Refusal(SaveStatus why, int records = 0, int goneHere = 0)
        : status(why), recordCount(records), gone(goneHere) {}

    SaveStatus status;
    int recordCount = 0;             // ChangedTooMany, ChangedNotAppended: the records held
    int gone = 0;                    // ChangedNotAppended: records read here no longer in the file
    std::optional<Problem> problem;  // Failed
    std::vector<Problem> problems;   // ChangedNotWhole
    // ChangedNotAppended: the IDs of those records.
    std::vector<std::string> goneIds;
};

// What a round of a save writes, or why it writes nothing.
struct Plan {
    std::optional<Refusal> refusal;
    std::unique_ptr<RecordCodec> table;  // what to write; none: the store's table as it stands
    int fileRecords = 0;                 // the first records of that, which the file holds now
    bool changedOnDisk = false;          // another program changed the file since it was known
    bool wasRemoved = false;             // ... by removing it: it is written anew
    std::optional<Digest> askAbout;      // ChangedNotAppended: the file the user is asked about
    // Taken as it is: the records read here that the file holds no more, which the save keeps
    // beside it.
    std::unique_ptr<RecordCodec> dropped;
};

// What to write of TABLE (what the store KNOWS of its file PATH) over the file as it is NOW,
// with CONSENT, followed by ARRIVED (records another program added during this save).
Plan plan(const RecordCodec& table, const KnownFile& known, const Snapshot& now,
          SaveConsent consent, const RecordCodec& arrived, const std::filesystem::path& path);

// A round's new file beside TARGET, and the digest of what it holds.
struct Written {
    NewFile file;
    Digest digest;
};
Result<Written> write(const std::filesystem::path& target, const RecordCodec& table);

// Keeps DROPPED, the records that a save of the file as it is takes out of it, in a file of
// their own beside TARGET ("k318_info.dat.kept-1", ...) for the user; its name, or the Problem
// when it cannot be written.
Result<std::filesystem::path> keepDropped(const std::filesystem::path& target,
                                          const RecordCodec& dropped);

// What the file that the new one replaced held beyond the file the round read.
struct LastMoment {
    bool changed = false;                // another program wrote at the last moment
    std::unique_ptr<RecordCodec> added;  // the records it added after the round's; none when
                                         // its version cannot be merged (kept aside)
};
// REPLACED against NOW, the file the round read, whose first FILERECORDS records begin
// WRITTEN, the table now in place (PATH names the file in problems).
LastMoment readReplaced(const ReplacedFile& replaced, const Snapshot& now,
                        const RecordCodec& written, int fileRecords,
                        const std::filesystem::path& path);

// How the file stands once the new one is in place: a sync client may have put its own
// version in its place meanwhile, by a rename or by deleting and writing the file again.
enum class Standing {
    Ours,       // the file holds what was written
    Merge,      // gone, or adding records to ours: the next round writes it with them
    Reinstate,  // something else: ours goes back, and the other is kept unless ours holds it
};
Standing checkStanding(const std::filesystem::path& target, const RecordCodec& written,
                       const KnownFile& known, const std::filesystem::path& path);

// Where REPLACED, another program's file that stood in the place of TABLE's, is kept beside
// the data file for the user; nothing when TABLE holds every line of it.
std::optional<std::filesystem::path> keepUnlessHeld(ReplacedFile& replaced,
                                                    const RecordCodec& table);

}  // namespace klas
