// The save: its steps, and RecordStore::save, which chains them.
#include <algorithm>
#include <cerrno>
#include <limits>
#include <utility>

#include "platform/files/bounded_read.h"
#include "platform/files/leftovers.h"
#include "platform/files/links.h"
#include "platform/files/new_file_names.h"
#include "platform/files/save_lock.h"
#include "records/record_store.h"
#include "records/save_steps.h"

namespace klas {

namespace {

using State = KnownFile::State;

// True when the first COUNT records of A and B are equal (both hold that many).
bool samePrefix(const RecordCodec& a, const RecordCodec& b, int count) {
    if (a.recordCount() < count || b.recordCount() < count) return false;
    for (int row = 1; row <= count; ++row) {
        if (!a.sameRecord(row, b, row)) return false;
    }
    return true;
}

// Appends records FROM to TO of SOURCE to TARGET, which has room for them.
void appendRecords(RecordCodec& target, const RecordCodec& source, int from, int to) {
    for (int row = from; row <= to; ++row) (void)target.appendRecordOf(source, row);
}

std::unique_ptr<RecordCodec> copyOf(const RecordCodec& table) {
    auto copy = table.empty();
    appendRecords(*copy, table, 1, table.recordCount());
    return copy;
}

// BYTES read into a table like TABLE, when they read whole.
std::unique_ptr<RecordCodec> parsedWhole(const RecordCodec& table, std::string bytes,
                                         const std::filesystem::path& path) {
    auto is = table.empty();
    if (!is->parse(path, std::move(bytes)).whole()) return nullptr;
    return is;
}

// The rows of the first RECORDS of TABLE that FILE holds no more (each of its records matched
// once).
std::vector<int> goneFrom(const RecordCodec& table, int records, const RecordCodec& file) {
    std::vector<bool> matched(static_cast<std::size_t>(file.recordCount()), false);
    std::vector<int> gone;
    for (int ours = 1; ours <= records; ++ours) {
        bool found = false;
        for (int row = 1; row <= file.recordCount() && !found; ++row) {
            auto&& seen = matched[static_cast<std::size_t>(row - 1)];
            if (!seen && table.sameRecord(ours, file, row)) found = seen = true;
        }
        if (!found) gone.push_back(ours);
    }
    return gone;
}

// Every row of TABLE.
std::vector<int> allRows(const RecordCodec& table) {
    std::vector<int> rows;
    for (int row = 1; row <= table.recordCount(); ++row) rows.push_back(row);
    return rows;
}

// The IDs of the ROWS of TABLE.
std::vector<std::string> idsOf(const RecordCodec& table, const std::vector<int>& rows) {
    std::vector<std::string> ids;
    for (int row : rows) ids.push_back(table.idText(row));
    return ids;
}

// Keeps DROPPED beside TARGET, as OUTCOME then says; the Problem when it cannot.
std::optional<Problem> keepDroppedFor(SaveOutcome& outcome, const std::filesystem::path& target,
                                      const RecordCodec& dropped) {
    auto kept = keepDropped(target, dropped);
    if (!kept) return kept.error();
    outcome.droppedKept = *kept;
    outcome.goneIds = idsOf(dropped, allRows(dropped));
    return std::nullopt;
}

// Removes what keepDroppedFor kept, when the file was not replaced after all.
void forgetDropped(SaveOutcome& outcome) {
    if (!outcome.droppedKept || !removeFile(*outcome.droppedKept)) return;
    outcome.droppedKept.reset();
    outcome.goneIds.clear();
}

SaveOutcome failed(SaveOutcome outcome, Problem problem) {
    outcome.status = SaveStatus::Failed;
    outcome.problem = std::move(problem);
    return outcome;
}

// Ends OUTCOME by REFUSAL.
SaveOutcome endRefused(SaveOutcome outcome, const Refusal& refusal) {
    outcome.status = refusal.status;
    if (refusal.status == SaveStatus::ChangedTooMany ||
        refusal.status == SaveStatus::ChangedNotAppended) {
        outcome.recordCount = refusal.recordCount;
    }
    outcome.gone = refusal.gone;
    outcome.goneIds = refusal.goneIds;
    outcome.problem = refusal.problem;
    outcome.problems = refusal.problems;
    return outcome;
}

Plan refused(Refusal refusal, Plan planned = {}) {
    planned.refusal = std::move(refusal);
    planned.table.reset();
    planned.dropped.reset();
    return planned;
}

// The plan over a file that another program changed since it was KNOWN: its records, then
// those entered here since.
Plan merged(const RecordCodec& table, const KnownFile& known, const Snapshot& now,
            SaveConsent consent, const std::filesystem::path& path) {
    Plan planned;
    if (now.state == State::Unreadable) {
        // A file that cannot be opened or read now (another program holds it) is not changed.
        if (const Problem& first = now.report.problems.front(); first.code != 0) {
            Refusal failed(SaveStatus::Failed);
            failed.problem = first;
            return refused(std::move(failed));
        }
        planned.changedOnDisk = true;
        Refusal notWhole(SaveStatus::ChangedNotWhole);
        notWhole.problems = now.report.problems;
        return refused(std::move(notWhole), std::move(planned));
    }
    planned.changedOnDisk = true;
    auto current = table.empty();
    LoadReport report = current->parse(path, *now.bytes);
    if (!report.whole()) {
        Refusal notWhole(SaveStatus::ChangedNotWhole);
        notWhole.problems = std::move(report.problems);
        return refused(std::move(notWhole), std::move(planned));
    }
    const int entered = table.recordCount() - known.records;
    const bool appended = samePrefix(*current, table, known.records);
    const std::vector<int> gone =
        appended ? std::vector<int>{} : goneFrom(table, known.records, *current);
    if (!appended &&
        !(consent == SaveConsent::TakeTheFileAsItIs && known.askedAbout == now.digest)) {
        planned.askAbout = now.digest;
        Refusal asked(SaveStatus::ChangedNotAppended, current->recordCount(),
                      static_cast<int>(gone.size()));
        asked.goneIds = idsOf(table, gone);
        return refused(std::move(asked), std::move(planned));
    }
    if (current->recordCount() + entered > kMaxRecords) {
        return refused(Refusal(SaveStatus::ChangedTooMany, current->recordCount()),
                       std::move(planned));
    }
    if (!gone.empty()) {
        planned.dropped = table.empty();
        for (int row : gone) (void)planned.dropped->appendRecordOf(table, row);
    }
    planned.fileRecords = current->recordCount();
    appendRecords(*current, table, known.records + 1, table.recordCount());
    planned.table = std::move(current);
    return planned;
}

// Appends to WRITES, the plan PLANNED writes, the records ARRIVED during the save but those
// that the file, changed since, holds by now among the records it gained after the KNOWN ones
// of TABLE (all of its records, when it was no append): another save or a sync client may have
// put them there meanwhile, and none is written twice.
void appendArrived(RecordCodec& writes, const Plan& planned, const RecordCodec& table, int known,
                   const RecordCodec& arrived) {
    const int from = !planned.changedOnDisk             ? planned.fileRecords
                     : samePrefix(writes, table, known) ? known
                                                        : 0;
    std::vector<bool> matched(static_cast<std::size_t>(planned.fileRecords), false);
    for (int row = 1; row <= arrived.recordCount(); ++row) {
        bool held = false;
        for (int at = from + 1; at <= planned.fileRecords && !held; ++at) {
            auto&& seen = matched[static_cast<std::size_t>(at - 1)];
            if (!seen && arrived.sameRecord(row, writes, at)) held = seen = true;
        }
        if (!held) (void)writes.appendRecordOf(arrived, row);
    }
}

// The versions that stood at the file's name before the one ours replaced, in the same
// replacement (Windows' takes two renames, and other programs may put files there between
// them): each is kept beside the file unless TABLE, now in place, holds every line of it.
void keepEarlier(ReplacedFile& replaced, const RecordCodec& table, SaveOutcome& outcome) {
    for (ReplacedFile& version : replaced.earlier) {
        if (auto kept = keepUnlessHeld(version, table)) outcome.keptAside = kept;
    }
    replaced.earlier.clear();
}

}  // namespace

Snapshot readAgain(const std::filesystem::path& file, std::size_t limit, const KnownFile& known) {
    Snapshot now;
    // Most looks find the file as known, which its digest tells without a copy of it; only
    // another version is read whole, to be merged (its digest then that reading's: the file
    // may have changed again in between).
    if (known.state == State::Bytes) {
        LoadReport report;
        if (auto digest = digestForLoad(file, limit, report); digest && *digest == known.digest) {
            now.state = State::Bytes;
            now.digest = digest;
            return now;
        }
    }
    now.bytes = readForLoad(file, limit, now.report);
    now.state = now.bytes ? State::Bytes : now.report.missing ? State::Missing : State::Unreadable;
    if (now.bytes) {
        now.digest = digestOf(*now.bytes);
        // Kept only to be merged: a file as known is the table.
        if (known.state == State::Bytes && *now.digest == known.digest) now.bytes.reset();
    }
    return now;
}

Plan plan(const RecordCodec& table, const KnownFile& known, const Snapshot& now,
          SaveConsent consent, const RecordCodec& arrived, const std::filesystem::path& path) {
    const bool unchanged = now.unchangedSince(known);
    if (unchanged && !known.whole) return refused(Refusal(SaveStatus::NotReadWhole));
    Plan planned;
    if (unchanged || now.state == State::Missing) {
        // A file that has gone loses nothing by the table.
        planned.wasRemoved = !unchanged;
        planned.fileRecords = unchanged ? known.records : 0;
        if (arrived.recordCount() > 0) planned.table = copyOf(table);
    } else {
        planned = merged(table, known, now, consent, path);
        if (planned.refusal) return planned;
    }
    const RecordCodec& writes = planned.table ? *planned.table : table;
    if (writes.recordCount() + arrived.recordCount() > kMaxRecords) {
        const int entered = table.recordCount() - known.records;
        return refused(Refusal(SaveStatus::ChangedTooMany, writes.recordCount() - entered),
                       std::move(planned));
    }
    if (planned.table) appendArrived(*planned.table, planned, table, known.records, arrived);
    return planned;
}

Result<Written> write(const std::filesystem::path& target, const RecordCodec& table) {
    // Only the digest is kept once written: the file is read again after, and no two copies
    // need be held at once.
    const std::string bytes = table.fileBytes();
    auto fresh = NewFile::write(target, bytes);
    if (!fresh) return fresh.error();
    return Written{std::move(fresh).value(), digestOf(bytes)};
}

Result<std::filesystem::path> keepDropped(const std::filesystem::path& target,
                                          const RecordCodec& dropped) {
    auto fresh = NewFile::write(target, dropped.fileBytes());
    if (!fresh) return fresh.error();
    return std::move(fresh).value().keepAside();
}

LastMoment readReplaced(const ReplacedFile& replaced, const Snapshot& now,
                        const RecordCodec& written, int fileRecords,
                        const std::filesystem::path& path) {
    if (!replaced.kept()) return {};
    // Most often it is the file the round read, which its digest tells without a copy of it.
    if (auto digest = replaced.digest(written.maxFileBytes());
        digest && now.digest && *digest == *now.digest) {
        return {};
    }
    auto old = replaced.read(written.maxFileBytes());
    if (old && now.digest && digestOf(*old) == *now.digest) return {};
    LastMoment last;
    last.changed = true;
    if (!old) return last;
    // WRITTEN begins with the FILERECORDS records the file held at the round's start; OLD must
    // be those, with records added. A version that holds all of WRITTEN already (another
    // program's copy of ours, with records added) adds only what comes after it.
    auto is = parsedWhole(written, std::move(old).value(), path);
    if (!is || !samePrefix(*is, written, fileRecords)) return last;
    const int held =
        samePrefix(*is, written, written.recordCount()) ? written.recordCount() : fileRecords;
    // Nor is a record of ours that such a copy holds after one of its own (another save that
    // merged ours, written where ours was) added again: each written once.
    std::vector<bool> ours(static_cast<std::size_t>(written.recordCount()), false);
    auto heldByOurs = [&](int row) -> bool {
        for (int at = held + 1; at <= written.recordCount(); ++at) {
            auto&& seen = ours[static_cast<std::size_t>(at - 1)];
            if (!seen && is->sameRecord(row, written, at)) return seen = true;
        }
        return false;
    };
    last.added = written.empty();
    for (int row = held + 1; row <= is->recordCount(); ++row) {
        if (!heldByOurs(row)) (void)last.added->appendRecordOf(*is, row);
    }
    // Ours, and nothing more.
    if (last.added->recordCount() == 0 && is->recordCount() > fileRecords) return {};
    return last;
}

Standing checkStanding(const std::filesystem::path& target, const RecordCodec& written,
                       const KnownFile& known, const std::filesystem::path& path) {
    const Snapshot now = readAgain(target, written.maxFileBytes(), known);
    if (now.state == State::Bytes && !now.bytes) return Standing::Ours;
    if (now.state == State::Missing) return Standing::Gone;
    if (!now.bytes) return Standing::Merge;
    auto is = parsedWhole(written, *now.bytes, path);
    const bool addsToOurs = is && samePrefix(*is, written, written.recordCount());
    return addsToOurs ? Standing::Merge : Standing::Reinstate;
}

std::optional<std::filesystem::path> keepUnlessHeld(ReplacedFile& replaced,
                                                    const RecordCodec& table) {
    if (!replaced.kept()) return std::nullopt;
    auto theirs = replaced.read(table.maxFileBytes());
    if (theirs && linesHeldBy(*theirs, table.fileBytes())) return std::nullopt;
    auto kept = replaced.keepAside();
    if (!kept) {
        replaced.leaveForTheCleanUp();  // never removed unkept
        return std::nullopt;
    }
    return *kept;
}

namespace {

// The file that stood in the data file's place the instant before ours went there: where the
// system cannot exchange two files, one that another program put there while ours was on its
// way; else the one REPLACED. The one replaced is then kept beside the data file and named in
// OUTCOME, unless TABLE, now in place, holds every line of it.
ReplacedFile& lastInPlace(ReplacedFile& replaced, const RecordCodec& table, SaveOutcome& outcome) {
    if (!replaced.metOnTheWay) return replaced;
    if (auto kept = keepUnlessHeld(replaced, table)) outcome.keptAside = kept;
    return *replaced.metOnTheWay;
}

// Before REPLACED goes, and with it the file it kept: a file that another program went on
// writing into after the save looked at it (a sync client writing its version a piece at a
// time) is kept beside the data file and named in OUTCOME, unless TABLE holds all of it.
void letGo(ReplacedFile& replaced, const RecordCodec& table, SaveOutcome& outcome) {
    if (replaced.metOnTheWay) letGo(*replaced.metOnTheWay, table, outcome);
    if (!replaced.changedSinceLooked(table.maxFileBytes())) return;
    if (auto kept = keepUnlessHeld(replaced, table)) outcome.keptAside = kept;
}

// True when something stands at TARGET's name, or a save of it is on its way (its new or its
// replaced file beside it): what tells a folder known by its place alone from another made
// under its name. The open asks a network home's server, where a look may be answered from
// what the client last heard, and never waits on a FIFO.
bool stillHoldsDataFile(const std::filesystem::path& target) {
    const auto opened = openRegularFile(target, std::numeric_limits<std::size_t>::max());
    if (opened || opened.error().code != ENOENT) return true;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(target.parent_path(), ec)) {
        const auto name = entry.path().filename();
        if (isSaveFileName(name, target, kWholeEnd) || isSaveFileName(name, target, kReplacedEnd))
            return true;
    }
    return false;
}

}  // namespace

// The product's one promise: what the user entered is in the file, with what other programs
// wrote there meanwhile, or the user is told why not, and nothing is lost either way.
SaveOutcome RecordStore::save(SaveConsent consent, const std::function<void()>& waiting) {
    SaveOutcome outcome;
    outcome.entered = m_table->recordCount() - m_known.records;
    auto target = resolveLinks(m_path);
    if (!target) return failed(std::move(outcome), target.error());
    // Before the lock, which would make a folder that has gone.
    const std::filesystem::path folder = folderOf(*target);
    const auto looked = folderIdentity(folder);
    if (!looked) return failed(std::move(outcome), looked.error());
    const std::optional<FolderIdentity>& folderNow = *looked;
    if (m_folder && folderNow != m_folder) {
        return failed(std::move(outcome), Problem(ProblemKind::FolderReplaced, folder));
    }
    // Where the folder is known by its path alone, the one that held the data file does no
    // more when the file is gone: another folder may have been made under its name (the
    // records' folder moved aside on a stick or on the server). Nothing is written there
    // unless the user says so.
    if (m_folder && m_folder->byPlaceAlone && m_known.state != KnownFile::State::Missing &&
        consent != SaveConsent::IntoTheFolderAsItIs && !stillHoldsDataFile(*target)) {
        Problem problem(ProblemKind::FolderReplaced, folder);
        problem.number = kDataFileGone;
        return failed(std::move(outcome), std::move(problem));
    }
    auto lock = lockFolder(folder, waiting, outcome);
    if (!lock) return failed(std::move(outcome), lock.error());
    outcome.lockTakenOverFrom = lock->takenOverFrom();
    // What a save of these records that failed left is what this one writes.
    const std::size_t limit = m_table->maxFileBytes();
    LeftoverReport leftovers = tidyLeftoverSaves(*target, limit, m_table->fileBytes());
    outcome.putBackFrom = std::move(leftovers.putBack);
    outcome.leftoversKept = std::move(leftovers.keptAside);

    SaveRun run;
    run.target = *std::move(target);
    run.folder = folder;
    run.folderSeen = folderNow;
    run.outcome = std::move(outcome);
    run.consent = consent;
    run.arrived = m_table->empty();
    std::optional<Result<FolderLock>> taken(std::move(lock));
    Next next = Next::Again;
    for (;;) {
        {
            const FolderLock held = std::move(*taken).value();
            saveInRounds(run, next);
            // Those go once the file holds their lines; a save that wrote nothing leaves them
            // for the next, as the records are still held here.
            if (!leftovers.heldBySave.empty() && run.result->saved()) {
                for (auto& kept : tidyLeftoverSaves(run.target, limit).keptAside) {
                    run.result->leftoversKept.push_back(std::move(kept));
                }
                leftovers.heldBySave.clear();
            }
        }
        // A sync client may put its version in ours' place at any instant, also while the
        // lock goes: the last look comes after all else, just before the answer.
        if (!run.placed || !run.result->saved()) break;
        next = lookLast(run);
        if (next == Next::Done) break;
        taken.emplace(lockFolder(folder, waiting, run.outcome));
        if (!*taken) {
            // Ours is not in the file, and no round can put it back: nothing is saved.
            run.saved.reset();
            (void)end(run, failed(std::move(run.outcome), taken->error()));
            break;
        }
    }
    return *std::move(run.result);
}

void RecordStore::saveInRounds(SaveRun& run, Next next) {
    while (run.rounds < kSaveRounds) {
        ++run.rounds;
        next = saveRound(run, next);
        if (next == Next::Done) return;
    }
    run.placed = false;
    Problem busy{ProblemKind::FileKeptChanging, run.target};
    busy.number = kSaveRounds;
    // Ours was put out of its place to the last: nothing is saved.
    if (next == Next::PutOursBack) run.saved.reset();
    (void)end(run, failed(std::move(run.outcome), std::move(busy)));
}

RecordStore::Next RecordStore::lookLast(SaveRun& run) {
    const Snapshot now = readAgain(run.target, m_table->maxFileBytes(), m_known);
    if (now.state == State::Bytes && !now.bytes) return Next::Done;  // ours
    // Another save that came once the lock was let go holds ours, with its own records after:
    // saved, and no round need wait for the lock again.
    if (now.bytes) {
        auto is = parsedWhole(*m_table, *now.bytes, m_path);
        if (is && samePrefix(*is, *m_table, m_table->recordCount())) return Next::Done;
    }
    const Standing stands = checkStanding(run.target, *m_table, m_known, m_path);
    if (stands == Standing::Ours) return Next::Done;
    // Taken back, to go on as the rounds' own looks do.
    run.outcome = *std::move(run.result);
    run.result.reset();
    return afterStanding(run, stands);
}

RecordStore::Next RecordStore::afterStanding(SaveRun& run, Standing stands) {
    run.saved = run.outcome;
    switch (stands) {
        case Standing::Ours:
            return end(run, std::move(run.outcome));
        case Standing::Merge:
            return Next::Again;
        case Standing::Gone:
            // Ours is not in the file now: nothing is saved until a round puts it back,
            // whatever stops the save before.
            run.saved.reset();
            return Next::Again;
        case Standing::Reinstate:
            break;
    }
    run.saved.reset();
    return Next::PutOursBack;
}

RecordStore::Next RecordStore::saveRound(SaveRun& run, Next how) {
    run.placed = false;
    const std::size_t limit = m_table->maxFileBytes();
    const Snapshot now = readAgain(run.target, limit, m_known);
    Plan planned = how == Next::PutOursBack
                       ? Plan{}
                       : plan(*m_table, m_known, now, run.consent, *run.arrived, m_path);
    notePlan(planned, run.outcome);
    if (planned.refusal) return end(run, endRefused(std::move(run.outcome), *planned.refusal));
    auto written = write(run.target, planned.table ? *planned.table : *m_table);
    if (!written) return end(run, failed(std::move(run.outcome), written.error()));
    // A program that does not take the lock may have written while the new file was: the
    // round again, over what it wrote.
    if (!readAgain(run.target, limit, m_known).sameFileAs(now)) return how;
    // What a Yes takes out of the file is kept beside it before the file is replaced.
    if (planned.dropped) {
        auto problem = keepDroppedFor(run.outcome, run.target, *planned.dropped);
        if (problem) return end(run, failed(std::move(run.outcome), *std::move(problem)));
    }
    const Digest digest = written->digest;
    auto replaced = std::move(written).value().file.putInPlace(!m_exchangeRenames);
    if (!replaced) {
        forgetDropped(run.outcome);  // the file still holds them
        return end(run, failed(std::move(run.outcome), replaced.error()));
    }
    run.placed = true;
    m_exchangeRenames = m_exchangeRenames || replaced->exchangeRenamed;
    adoptWritten(std::move(planned.table), digest, run.folder, run.folderSeen);
    countArrived(run, replaced.value());
    keepEarlier(replaced.value(), *m_table, run.outcome);
    // What the user agreed to is written: any further round takes only appends.
    run.consent = SaveConsent::OnlyAppends;
    ReplacedFile& stood = lastInPlace(replaced.value(), *m_table, run.outcome);
    if (how == Next::PutOursBack) {
        if (auto kept = keepUnlessHeld(stood, *m_table)) run.outcome.keptAside = kept;
    } else {
        LastMoment last = readReplaced(stood, now, *m_table, planned.fileRecords, m_path);
        if (last.changed) return takeLastMoment(run, std::move(stood), std::move(last));
    }
    const Standing stands = checkStanding(run.target, *m_table, m_known, m_path);
    letGo(replaced.value(), *m_table, run.outcome);
    return afterStanding(run, stands);
}

Result<FolderLock> RecordStore::lockFolder(const std::filesystem::path& folder,
                                           const std::function<void()>& waiting,
                                           SaveOutcome& outcome) const {
    auto wholeWait = [this](Result<FolderLock> lock) -> Result<FolderLock> {
        if (lock || lock.error().kind != ProblemKind::SaveLockTimeout) return lock;
        // The whole of the wait, in seconds, as the message says it.
        Problem problem = lock.error();
        problem.number = static_cast<std::uintmax_t>(m_patience.count() / 1000);
        return problem;
    };
    auto lock = FolderLock::take(folder, waiting ? std::min(kLongWait, m_patience) : m_patience);
    if (!lock && waiting && m_patience > kLongWait &&
        lock.error().kind == ProblemKind::SaveLockTimeout) {
        m_waitingFor = lock.error().holder;
        waiting();
        m_waitingFor.reset();
        outcome.waited = true;
        return wholeWait(FolderLock::take(folder, m_patience - kLongWait));
    }
    return wholeWait(std::move(lock));
}

void RecordStore::notePlan(const Plan& planned, SaveOutcome& outcome) {
    outcome.changedOnDisk = outcome.changedOnDisk || planned.changedOnDisk;
    outcome.wasRemoved = outcome.wasRemoved || planned.wasRemoved;
    if (planned.askAbout) {
        m_known.askedAbout = planned.askAbout;
    } else if (!planned.refusal) {
        m_known.askedAbout.reset();
    }
}

void RecordStore::countArrived(SaveRun& run, ReplacedFile& replaced) {
    if (run.arrivedIn) letGo(*run.arrivedIn, *m_table, run.outcome);
    run.arrivedIn.reset();  // its records are in the file now
    run.outcome.recordCount = m_table->recordCount();
    run.outcome.mergedDuringSave += run.arrived->recordCount();
    run.arrived = m_table->empty();
    if (replaced.notSynced) {
        run.outcome.status = SaveStatus::SavedNotSynced;
        run.outcome.problem = std::move(replaced.notSynced);
    }
}

RecordStore::Next RecordStore::takeLastMoment(SaveRun& run, ReplacedFile replaced,
                                              LastMoment last) {
    // Another program wrote into the file that ours replaced, at the very last moment: what
    // it added goes into the next round, what cannot be merged is kept beside the file.
    run.saved = run.outcome;
    run.arrivedIn.emplace(std::move(replaced));
    if (!last.added) return end(run, std::move(run.outcome));
    run.arrived = std::move(last.added);
    run.outcome.changedOnDisk = true;
    return Next::Again;
}

RecordStore::Next RecordStore::end(SaveRun& run, SaveOutcome result) {
    // A save whose table is in the file ends as that, whatever stops it later; what came in
    // meanwhile and is not in the file yet is kept beside it, either way.
    run.result = run.saved ? *std::move(run.saved) : std::move(result);
    if (run.arrivedIn) {
        if (auto kept = run.arrivedIn->keepAside()) {
            run.result->keptAside = *kept;
        } else {
            run.arrivedIn->leaveForTheCleanUp();
        }
        run.arrivedIn.reset();
    }
    return Next::Done;
}

}  // namespace klas
