// The save: its steps, and RecordStore::save, which chains them.
#include <algorithm>
#include <utility>

#include "platform/files/leftovers.h"
#include "platform/files/links.h"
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

// Of the first RECORDS of TABLE, those that FILE holds no more (each of its records matched
// once).
int goneFrom(const RecordCodec& table, int records, const RecordCodec& file) {
    std::vector<bool> matched(static_cast<std::size_t>(file.recordCount()), false);
    int gone = 0;
    for (int ours = 1; ours <= records; ++ours) {
        bool found = false;
        for (int row = 1; row <= file.recordCount() && !found; ++row) {
            auto&& seen = matched[static_cast<std::size_t>(row - 1)];
            if (!seen && table.sameRecord(ours, file, row)) found = seen = true;
        }
        if (!found) ++gone;
    }
    return gone;
}

SaveOutcome failed(SaveOutcome outcome, Problem problem) {
    outcome.status = SaveStatus::Failed;
    outcome.problem = std::move(problem);
    return outcome;
}

// OUTCOME ended by REFUSAL.
SaveOutcome refusedAs(SaveOutcome outcome, const Refusal& refusal) {
    outcome.status = refusal.status;
    if (refusal.status == SaveStatus::ChangedTooMany ||
        refusal.status == SaveStatus::ChangedNotAppended) {
        outcome.recordCount = refusal.recordCount;
    }
    outcome.gone = refusal.gone;
    outcome.problem = refusal.problem;
    outcome.problems = refusal.problems;
    return outcome;
}

Plan refused(Refusal refusal, Plan planned = {}) {
    planned.refusal = std::move(refusal);
    planned.table.reset();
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
    if (!appended &&
        !(consent == SaveConsent::TakeTheFileAsItIs && known.askedAbout == now.digest)) {
        planned.askAbout = now.digest;
        return refused(Refusal(SaveStatus::ChangedNotAppended, current->recordCount(),
                               goneFrom(table, known.records, *current)),
                       std::move(planned));
    }
    if (current->recordCount() + entered > kMaxRecords) {
        return refused(Refusal(SaveStatus::ChangedTooMany, current->recordCount()),
                       std::move(planned));
    }
    planned.fileRecords = current->recordCount();
    appendRecords(*current, table, known.records + 1, table.recordCount());
    planned.table = std::move(current);
    return planned;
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
    if (planned.table) appendRecords(*planned.table, arrived, 1, arrived.recordCount());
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

LastMoment lastMoment(const ReplacedFile& replaced, const Snapshot& now, const RecordCodec& written,
                      int fileRecords, const std::filesystem::path& path) {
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
    // be those, with records added.
    auto is = parsedWhole(written, std::move(old).value(), path);
    if (!is || !samePrefix(*is, written, fileRecords)) return last;
    last.added = written.empty();
    appendRecords(*last.added, *is, fileRecords + 1, is->recordCount());
    return last;
}

Standing standing(const std::filesystem::path& target, const RecordCodec& written,
                  const KnownFile& known, const std::filesystem::path& path) {
    const Snapshot now = readAgain(target, written.maxFileBytes(), known);
    if (now.state == State::Bytes && !now.bytes) return Standing::Ours;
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
    if (!kept) return std::nullopt;
    return *kept;
}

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
    auto lock = lockFolder(folder, waiting, outcome);
    if (!lock) return failed(std::move(outcome), lock.error());
    LeftoverReport leftovers = tidyLeftoverSaves(*target, m_table->maxFileBytes());
    outcome.putBackFrom = std::move(leftovers.putBack);
    outcome.leftoversKept = std::move(leftovers.keptAside);

    Rounds rounds;
    rounds.consent = consent;
    rounds.arrived = m_table->empty();
    for (int round = 0; round < kSaveRounds; ++round) {
        const Snapshot now = readAgain(*target, m_table->maxFileBytes(), m_known);
        Plan planned = rounds.reinstate
                           ? Plan{}
                           : plan(*m_table, m_known, now, rounds.consent, *rounds.arrived, m_path);
        noteOf(planned, outcome);
        if (planned.refusal) return ended(rounds, refusedAs(std::move(outcome), *planned.refusal));
        auto written = write(*target, planned.table ? *planned.table : *m_table);
        if (!written) return ended(rounds, failed(std::move(outcome), written.error()));
        // A program that does not take the lock may have written while the new file was.
        if (!readAgain(*target, m_table->maxFileBytes(), m_known).sameFileAs(now)) continue;
        const Digest digest = written->digest;
        auto replaced = std::move(written).value().file.putInPlace(!m_exchangeRenames);
        if (!replaced) return ended(rounds, failed(std::move(outcome), replaced.error()));
        m_exchangeRenames = m_exchangeRenames || replaced->exchangeRenamed;
        took(std::move(planned.table), digest, folder, folderNow);
        tookArrived(rounds, replaced.value(), outcome);
        keepEarlier(replaced.value(), *m_table, outcome);
        if (std::exchange(rounds.reinstate, false)) {
            if (auto kept = keepUnlessHeld(replaced.value(), *m_table)) outcome.keptAside = kept;
        } else if (LastMoment last =
                       lastMoment(replaced.value(), now, *m_table, planned.fileRecords, m_path);
                   last.changed) {
            // Written into the file now replaced at the very last moment.
            rounds.saved = outcome;
            rounds.arrivedIn.emplace(std::move(replaced).value());
            if (!last.added) return ended(rounds, std::move(outcome));
            rounds.arrived = std::move(last.added);
            outcome.changedOnDisk = true;
            rounds.consent = SaveConsent::OnlyAppends;
            continue;
        }
        rounds.saved = outcome;
        const Standing stands = standing(*target, *m_table, m_known, m_path);
        if (stands == Standing::Ours) return outcome;
        rounds.reinstate = stands == Standing::Reinstate;
        rounds.consent = SaveConsent::OnlyAppends;
    }
    Problem busy{ProblemKind::FileKeptChanging, *target};
    busy.number = kSaveRounds;
    // Ours was put out of its place to the last: nothing is saved.
    if (rounds.reinstate) rounds.saved.reset();
    return ended(rounds, failed(std::move(outcome), std::move(busy)));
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
        waiting();
        outcome.waited = true;
        return wholeWait(FolderLock::take(folder, m_patience - kLongWait));
    }
    return wholeWait(std::move(lock));
}

void RecordStore::noteOf(const Plan& planned, SaveOutcome& outcome) {
    outcome.changedOnDisk = outcome.changedOnDisk || planned.changedOnDisk;
    outcome.wasRemoved = outcome.wasRemoved || planned.wasRemoved;
    if (planned.askAbout) {
        m_known.askedAbout = planned.askAbout;
    } else if (!planned.refusal) {
        m_known.askedAbout.reset();
    }
}

void RecordStore::tookArrived(Rounds& rounds, ReplacedFile& replaced, SaveOutcome& outcome) {
    rounds.arrivedIn.reset();  // its records are in the file now
    outcome.recordCount = m_table->recordCount();
    outcome.mergedDuringSave += rounds.arrived->recordCount();
    rounds.arrived = m_table->empty();
    if (replaced.notSynced) {
        outcome.status = SaveStatus::SavedNotSynced;
        outcome.problem = std::move(replaced.notSynced);
    }
}

SaveOutcome RecordStore::ended(Rounds& rounds, SaveOutcome result) {
    // A save that has written the table already ends as that, whatever stops it later, with
    // what came in meanwhile kept beside the file.
    if (!rounds.saved) return result;
    if (rounds.arrivedIn) {
        if (auto kept = rounds.arrivedIn->keepAside()) rounds.saved->keptAside = *kept;
    }
    return *std::move(rounds.saved);
}

}  // namespace klas
