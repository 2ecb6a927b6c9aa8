#include "records/record_store.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "platform/atomic_write.h"
#include "platform/leftovers.h"
#include "platform/links.h"
#include "platform/save_lock.h"

namespace klas {

namespace {

std::string_view withoutByteOrderMark(std::string_view bytes) {
    using namespace std::string_view_literals;
    if (bytes.starts_with("\xEF\xBB\xBF"sv)) bytes.remove_prefix(3);
    return bytes;
}

SaveOutcome failed(SaveOutcome outcome, Problem problem) {
    outcome.status = SaveStatus::Failed;
    outcome.problem = std::move(problem);
    return outcome;
}

std::unique_ptr<RecordCodec> refuseNotWhole(std::vector<Problem> problems, SaveOutcome& outcome) {
    outcome.status = SaveStatus::ChangedNotWhole;
    outcome.problems = std::move(problems);
    return nullptr;
}

// True when the first COUNT records of A and B are equal (both hold that many).
bool samePrefix(const RecordCodec& a, const RecordCodec& b, int count) {
    if (a.recordCount() < count || b.recordCount() < count) return false;
    for (int row = 1; row <= count; ++row) {
        if (!a.sameRecord(row, b, row)) return false;
    }
    return true;
}

// Appends records FROM to TO of SOURCE to TARGET; false when TARGET is full before the end.
bool appendRecords(RecordCodec& target, const RecordCodec& source, int from, int to) {
    for (int row = from; row <= to; ++row) {
        if (target.appendRecordOf(source, row)) return false;
    }
    return true;
}

}  // namespace

RecordStore::RecordStore(std::unique_ptr<RecordCodec> codec, std::filesystem::path path,
                         std::chrono::milliseconds patience)
    : m_table(std::move(codec)), m_path(std::move(path)), m_patience(patience) {}

LoadReport RecordStore::load() {
    Snapshot now = readNow(m_path);  // nothing seen yet: the bytes are kept
    // A save that did not finish may have left the file only beside its place.
    std::optional<std::filesystem::path> putBack;
    if (now.seen == Seen::Missing) putBack = putBackLeftover(placeOnDisk());
    if (putBack) now = readNow(m_path);
    m_seen = now.seen;
    LoadReport report = std::move(now.report);
    if (now.bytes) {
        m_seenDigest = *now.digest;
        // Notepad's UTF-8 is read as 8-bit text unless the user says otherwise.
        auto asUtf8 = utf8Text(m_path, withoutByteOrderMark(*now.bytes));
        report = m_table->parse(m_path, std::move(*now.bytes));
        if (asUtf8) report.problems.insert(report.problems.begin(), *std::move(asUtf8));
    }
    report.putBackFrom = std::move(putBack);
    return settled(std::move(report));
}

LoadReport RecordStore::loadRecoded(const Recoder& recode) {
    m_table = m_table->empty();
    m_seen = Seen::Missing;
    Snapshot now = readNow(m_path);
    m_seen = now.seen;
    LoadReport report = std::move(now.report);
    if (now.bytes) {
        // The file as it is on disk, so that a change by another program is still seen.
        m_seenDigest = *now.digest;
        auto recoded = recode(std::string(withoutByteOrderMark(*now.bytes)));
        if (recoded) {
            report = m_table->parse(m_path, std::move(recoded).value());
        } else {
            Problem problem = recoded.error();
            problem.path = m_path;
            report.problems.push_back(std::move(problem));
        }
    }
    return settled(std::move(report));
}

LoadReport RecordStore::settled(LoadReport report) {
    const std::filesystem::path place = placeOnDisk();
    report.cannotSave = roomForNewFile(place);
    m_folder = folderIdentity(folderOf(place));
    m_whole = report.whole();
    m_storedCount = m_table->recordCount();
    return report;
}

std::filesystem::path RecordStore::placeOnDisk() const {
    auto target = resolveLinks(m_path);
    return target ? *target : m_path;
}

SaveOutcome RecordStore::save(SaveConsent consent, const std::function<void()>& waiting) {
    SaveOutcome outcome;
    outcome.entered = m_table->recordCount() - m_storedCount;
    auto target = resolveLinks(m_path);
    if (!target) return failed(std::move(outcome), target.error());
    // Before the lock, which would make a folder that has gone.
    const std::filesystem::path folder = folderOf(*target);
    if (m_folder && folderIdentity(folder) != m_folder) {
        return failed(std::move(outcome), Problem(ProblemKind::FolderReplaced, folder));
    }
    std::optional<Result<FolderLock>> lock;
    lock.emplace(FolderLock::take(folder, waiting ? std::min(kLongWait, m_patience) : m_patience));
    if (!*lock && waiting && m_patience > kLongWait &&
        lock->error().kind == ProblemKind::SaveLockTimeout) {
        waiting();
        outcome.waited = true;
        lock.reset();
        lock.emplace(FolderLock::take(folder, m_patience - kLongWait));
    }
    if (!*lock) {
        Problem problem = lock->error();
        // The whole of the wait, in seconds, as the message says it.
        if (problem.kind == ProblemKind::SaveLockTimeout) {
            problem.number = static_cast<std::uintmax_t>(m_patience.count() / 1000);
        }
        return failed(std::move(outcome), std::move(problem));
    }
    LeftoverReport leftovers = tidyLeftoverSaves(*target, m_table->maxFileBytes());
    outcome.putBackFrom = std::move(leftovers.putBack);
    outcome.leftoversKept = std::move(leftovers.keptAside);

    // Another program's records that came in while this save ran, still to be added, and the
    // file they were found in, kept until they are; and how the save ended when it last wrote.
    std::unique_ptr<RecordCodec> arrived = m_table->empty();
    std::optional<ReplacedFile> arrivedIn;
    std::optional<SaveOutcome> saved;
    // A save that has written the table already ends as that, whatever stops it later, with
    // what came in meanwhile kept beside the file.
    auto end = [&](SaveOutcome result) {
        if (!saved) return result;
        if (arrivedIn) {
            if (auto kept = arrivedIn->keepAside()) saved->keptAside = *kept;
        }
        return *saved;
    };
    // Another program put a file of its own in the place of the one this save wrote: this
    // one goes back, and the other is kept beside it unless this one holds all of it.
    bool reinstate = false;
    for (int round = 0; round < kSaveRounds; ++round) {
        const Snapshot now = readNow(*target);
        Plan planned = reinstate ? Plan{} : plan(now, consent, *arrived, outcome);
        if (planned.refused) return end(std::move(outcome));
        // The table itself when the file is as last seen: no copy of it for the save.
        const RecordCodec& table = planned.table ? *planned.table : *m_table;
        std::string bytes = table.fileBytes();
        auto fresh = NewFile::write(*target, bytes);
        if (!fresh) return end(failed(std::move(outcome), fresh.error()));
        // Only its digest is kept: the file is read again below, and no two copies need be
        // held at once.
        const Digest written = digestOf(bytes);
        std::string().swap(bytes);
        // A program that does not take the lock may have written while the new file was.
        const Snapshot after = readNow(*target);
        if (after.seen != now.seen || after.digest != now.digest) continue;
        auto replaced = std::move(fresh).value().putInPlace(!m_exchangeRenames);
        if (!replaced) return end(failed(std::move(outcome), replaced.error()));
        m_exchangeRenames = m_exchangeRenames || replaced->exchangeRenamed;
        arrivedIn.reset();  // its records are in the file now
        took(std::move(planned.table), written, folder);
        outcome.recordCount = m_table->recordCount();
        outcome.mergedDuringSave += arrived->recordCount();
        arrived = m_table->empty();
        if (replaced->notSynced) {
            outcome.status = SaveStatus::SavedNotSynced;
            outcome.problem = std::move(replaced->notSynced);
        }
        if (std::exchange(reinstate, false)) {
            keepUnlessHeld(replaced.value(), outcome);
        } else if (replaced->kept()) {
            // ...or at the very last moment, into the file now replaced.
            auto old = replaced->read(m_table->maxFileBytes());
            if (!old || !now.digest || digestOf(*old) != *now.digest) {
                saved = outcome;
                arrivedIn.emplace(std::move(replaced).value());
                if (!old) return end(std::move(outcome));
                arrived = addedTo(planned.fileRecords, std::move(old).value());
                if (!arrived) return end(std::move(outcome));
                outcome.changedOnDisk = true;
                consent = SaveConsent::OnlyAppends;
                continue;
            }
        }
        saved = outcome;
        // The file as it stands at the end: a sync client may have put its own version in
        // ours' place, by a rename or by deleting and writing the file again.
        const Snapshot standing = readNow(*target);
        if (standing.seen == Seen::Bytes && *standing.digest == written) return outcome;
        // What adds records to ours is merged by the next round, as a file gone is written
        // again; anything else makes way for ours.
        reinstate = standing.bytes && !addsTo(*standing.bytes);
        consent = SaveConsent::OnlyAppends;
    }
    Problem busy{ProblemKind::FileKeptChanging, target->string()};
    busy.number = kSaveRounds;
    // Ours was put out of its place to the last: nothing is saved.
    if (reinstate) saved.reset();
    return end(failed(std::move(outcome), std::move(busy)));
}

RecordStore::Snapshot RecordStore::readNow(const std::filesystem::path& file) const {
    Snapshot now;
    now.bytes = readForLoad(file, m_table->maxFileBytes(), now.report);
    now.seen = now.bytes ? Seen::Bytes : now.report.missing ? Seen::Missing : Seen::Unreadable;
    if (now.bytes) {
        now.digest = digestOf(*now.bytes);
        // Kept only to be merged: a file as last seen is the table.
        if (m_seen == Seen::Bytes && *now.digest == m_seenDigest) now.bytes.reset();
    }
    return now;
}

bool RecordStore::unchangedSinceSeen(const Snapshot& now) const {
    return now.seen == m_seen && (now.seen != Seen::Bytes || *now.digest == m_seenDigest);
}

RecordStore::Plan RecordStore::plan(const Snapshot& now, SaveConsent consent,
                                    const RecordCodec& arrived, SaveOutcome& outcome) {
    Plan planned;
    const bool unchanged = unchangedSinceSeen(now);
    if (unchanged && !m_whole) {
        outcome.status = SaveStatus::NotReadWhole;
        planned.refused = true;
        return planned;
    }
    if (unchanged || now.seen == Seen::Missing) {
        // A file that has gone loses nothing by the table.
        outcome.wasRemoved = outcome.wasRemoved || !unchanged;
        planned.fileRecords = unchanged ? m_storedCount : 0;
        if (arrived.recordCount() > 0) {
            planned.table = m_table->empty();
            (void)appendRecords(*planned.table, *m_table, 1, m_table->recordCount());
        }
    } else {
        planned.table = merged(now, consent, outcome, planned.fileRecords);
        if (!planned.table) {
            planned.refused = true;
            return planned;
        }
    }
    const RecordCodec& table = planned.table ? *planned.table : *m_table;
    if (table.recordCount() + arrived.recordCount() > kMaxRecords) {
        outcome.status = SaveStatus::ChangedTooMany;
        outcome.recordCount = table.recordCount() - outcome.entered;
        planned.refused = true;
        return planned;
    }
    if (planned.table) (void)appendRecords(*planned.table, arrived, 1, arrived.recordCount());
    m_askedAbout.reset();
    return planned;
}

std::unique_ptr<RecordCodec> RecordStore::merged(const Snapshot& now, SaveConsent consent,
                                                 SaveOutcome& outcome, int& fileRecords) {
    if (now.seen == Seen::Unreadable) {
        // A file that cannot be opened or read now (another program holds it) is not changed.
        if (const Problem& first = now.report.problems.front(); first.code != 0) {
            outcome.status = SaveStatus::Failed;
            outcome.problem = first;
            return nullptr;
        }
        outcome.changedOnDisk = true;
        return refuseNotWhole(now.report.problems, outcome);
    }
    outcome.changedOnDisk = true;
    auto current = m_table->empty();
    LoadReport report = current->parse(m_path, *now.bytes);
    if (!report.whole()) return refuseNotWhole(std::move(report.problems), outcome);
    fileRecords = current->recordCount();
    const int entered = m_table->recordCount() - m_storedCount;
    const bool appended = samePrefix(*current, *m_table, m_storedCount);
    const Digest asked = *now.digest;
    if (!appended && !(consent == SaveConsent::TakeTheFileAsItIs && m_askedAbout == asked)) {
        outcome.status = SaveStatus::ChangedNotAppended;
        outcome.recordCount = current->recordCount();
        outcome.gone = goneFrom(*current);
        m_askedAbout = asked;
        return nullptr;
    }
    if (current->recordCount() + entered > kMaxRecords) {
        outcome.status = SaveStatus::ChangedTooMany;
        outcome.recordCount = current->recordCount();
        return nullptr;
    }
    (void)appendRecords(*current, *m_table, m_storedCount + 1, m_table->recordCount());
    return current;
}

int RecordStore::goneFrom(const RecordCodec& file) const {
    std::vector<bool> matched(static_cast<std::size_t>(file.recordCount()), false);
    int gone = 0;
    for (int ours = 1; ours <= m_storedCount; ++ours) {
        bool found = false;
        for (int row = 1; row <= file.recordCount() && !found; ++row) {
            auto&& seen = matched[static_cast<std::size_t>(row - 1)];
            if (!seen && m_table->sameRecord(ours, file, row)) found = seen = true;
        }
        if (!found) ++gone;
    }
    return gone;
}

std::unique_ptr<RecordCodec> RecordStore::addedTo(int fileRecords, std::string old) const {
    // The table just written begins with the FILERECORDS records the file held at the start
    // of the round; OLD must be those, with records added.
    auto is = m_table->empty();
    if (!is->parse(m_path, std::move(old)).whole()) return nullptr;
    if (!samePrefix(*is, *m_table, fileRecords)) return nullptr;
    auto added = m_table->empty();
    (void)appendRecords(*added, *is, fileRecords + 1, is->recordCount());
    return added;
}

bool RecordStore::addsTo(std::string bytes) const {
    auto is = m_table->empty();
    if (!is->parse(m_path, std::move(bytes)).whole()) return false;
    return samePrefix(*is, *m_table, m_table->recordCount());
}

void RecordStore::keepUnlessHeld(ReplacedFile& replaced, SaveOutcome& outcome) const {
    if (!replaced.kept()) return;
    auto theirs = replaced.read(m_table->maxFileBytes());
    if (theirs && linesHeldBy(*theirs, m_table->fileBytes())) return;
    if (auto kept = replaced.keepAside()) outcome.keptAside = *kept;
}

void RecordStore::took(std::unique_ptr<RecordCodec> table, const Digest& written,
                       const std::filesystem::path& folder) {
    if (table) m_table = std::move(table);
    m_folder = folderIdentity(folder);
    m_storedCount = m_table->recordCount();
    m_whole = true;
    m_seen = Seen::Bytes;
    m_seenDigest = written;
}

}  // namespace klas
