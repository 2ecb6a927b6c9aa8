#include "records/record_store.h"

#include <string_view>
#include <utility>

#include "platform/files/atomic_write.h"
#include "platform/files/leftovers.h"
#include "platform/files/links.h"

namespace klas {

namespace {

std::string_view withoutByteOrderMark(std::string_view bytes) {
    using namespace std::string_view_literals;
    if (bytes.starts_with("\xEF\xBB\xBF"sv)) bytes.remove_prefix(3);
    return bytes;
}

}  // namespace

RecordStore::RecordStore(std::unique_ptr<RecordCodec> codec, std::filesystem::path path,
                         std::chrono::milliseconds patience)
    : m_table(std::move(codec)), m_path(std::move(path)), m_patience(patience) {}

LoadReport RecordStore::load() {
    const std::size_t limit = m_table->maxFileBytes();
    Snapshot now = readAgain(m_path, limit, KnownFile{});  // nothing known yet: bytes kept
    // A save that did not finish may have left the file only beside its place.
    std::optional<std::filesystem::path> putBack;
    if (now.state == KnownFile::State::Missing) {
        putBack = putBackLeftover(placeOnDisk());
        // Put back, or in place once a save between its two renames has let its lock go.
        now = readAgain(m_path, limit, KnownFile{});
    }
    m_known.state = now.state;
    LoadReport report = std::move(now.report);
    if (now.bytes) {
        m_known.digest = *now.digest;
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
    Snapshot now = readAgain(m_path, m_table->maxFileBytes(), KnownFile{});
    m_known.state = now.state;
    LoadReport report = std::move(now.report);
    if (now.bytes) {
        // The file as it is on disk, so that a change by another program is still seen.
        m_known.digest = *now.digest;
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
    report.keptCopies = keptCopies(place);
    // One that cannot be told now is not looked for at a save.
    const auto folder = folderIdentity(folderOf(place));
    m_folder = folder ? *folder : std::nullopt;
    m_known.whole = report.whole();
    m_known.records = m_table->recordCount();
    return report;
}

std::filesystem::path RecordStore::placeOnDisk() const {
    auto target = resolveLinks(m_path);
    return target ? *target : m_path;
}

void RecordStore::adoptWritten(std::unique_ptr<RecordCodec> table, const Digest& written,
                               const std::filesystem::path& folder,
                               const std::optional<FolderIdentity>& seen) {
    if (table) m_table = std::move(table);
    // The identity the save began with, where there was one: a folder is looked at once a
    // save, and again only when the save created it.
    if (seen) {
        m_folder = seen;
    } else if (const auto now = folderIdentity(folder)) {
        m_folder = *now;
    }
    m_known.records = m_table->recordCount();
    m_known.whole = true;
    m_known.state = KnownFile::State::Bytes;
    m_known.digest = written;
}

}  // namespace klas
