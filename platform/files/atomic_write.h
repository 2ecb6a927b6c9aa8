#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/files/descriptor.h"
#include "platform/files/digest.h"
#include "platform/problems/problem.h"

namespace klas {

class ReplacedFile;

// A new version of a file, written whole beside it and on disk, not yet in its place. It is
// removed when it goes away without having been put there.
class NewFile {
public:
    // Writes BYTES to a new file beside TARGET (its links already followed; the folder is
    // created when missing), created exclusively and held so while written that the clean-up
    // of killed saves leaves it alone, and synced. Here it is readable by the owner only while
    // written, then given TARGET's mode, group and, where the user may, owner, its ACL and
    // extended attributes before the sync; on Windows it is hidden while written, then given
    // TARGET's ACL and attributes (hidden, system, archive). Then it is read back from the
    // device, past the system's cache (NotOnDisk when it differs). A TARGET that may not be written
    // (read-only, on Windows), or that is not a regular file, is refused. The Problem names
    // TARGET, the step and the system's reason; TARGET is then as it was.
    [[nodiscard]] static Result<NewFile> write(const std::filesystem::path& target,
                                               const std::string& bytes);

    NewFile(NewFile&& other) noexcept;
    NewFile& operator=(NewFile&&) = delete;
    ~NewFile();

    // Puts the new file in TARGET's place, replacing nothing unseen: what TARGET held is kept
    // to be looked at. On Linux by exchanging the two in one step, so that a file stands at
    // TARGET at every instant. Where Linux cannot exchange (SMB, NFS, FAT, exFAT, FUSE), each
    // version keeps a name of its own: the new file renamed to say it is whole, the old one to
    // a second name, the new one then linked or renamed into the free place without replacing
    // anything, and a file that another program put there meanwhile given a second name too
    // (ReplacedFile::metOnTheWay). On Windows in two renames that replace nothing: the old file
    // to a hidden name of a save's (kReplacedEnd), then the new one to TARGET, which fails
    // while another program has put a file there meanwhile; that file is then moved aside in
    // turn and the new one tried again, every version kept (ReplacedFile::earlier). Without
    // the exchange no file stands at TARGET between the two renames: a kill there leaves the
    // old one under its second name, which the next start puts back. Each change is on the
    // device before success: the folder synced, or the whole file system where a folder's
    // sync is not enough (FAT, exFAT, FUSE), after each step there. On failure TARGET is as it
    // was (or holds the newest version that stood there, another program's) and the new file
    // is removed; a new file that another program removed gives NewFileRemoved. After
    // success, a Problem of kind FolderNotSynced may remain in ReplacedFile::notSynced.
    // Without TRYEXCHANGE no exchange is asked for: for a folder where an earlier save found
    // the exchange taken but a rename made (ReplacedFile::exchangeRenamed).
    [[nodiscard]] Result<ReplacedFile> putInPlace(bool tryExchange = true) &&;

    // Moves the new file to a free name beside TARGET, as moveToKeptName does.
    [[nodiscard]] Result<std::filesystem::path> keepAside() &&;

private:
    NewFile(std::filesystem::path target, std::filesystem::path temporary)
        : m_target(std::move(target)), m_temporary(std::move(temporary)) {}
    std::filesystem::path m_target;
    std::filesystem::path m_temporary;  // empty once put in place
};

// The file that a new one took the place of, now beside it under a name of a save's (the new
// file's old name where the system exchanged them), when it was kept. It is removed when it
// goes away, unless kept aside.
class ReplacedFile {
public:
    ReplacedFile(ReplacedFile&& other) noexcept;
    ReplacedFile& operator=(ReplacedFile&&) = delete;
    ~ReplacedFile();

    // False when no file was replaced: nothing was kept then.
    bool kept() const { return !m_path.empty() || m_old.valid(); }

    // Its content, of at most LIMIT bytes; the Problem when it cannot be read whole. And the
    // digest of that, taken without holding it.
    [[nodiscard]] Result<std::string> read(std::size_t limit) const;
    [[nodiscard]] Result<Digest> digest(std::size_t limit) const;

    // True when it holds other bytes than read or digest last found (another program went on
    // writing into it), or neither was asked; false when it is as found, or has gone.
    [[nodiscard]] bool changedSinceLooked(std::size_t limit) const;

    // Moves it (or, when it has no name any more, a copy of it) to a free name beside the data
    // file ("k318_info.dat.kept-1", then -2, ...) for the user to look at, and returns that
    // name; the Problem when it cannot.
    [[nodiscard]] Result<std::filesystem::path> keepAside();

    // Leaves it where it is, under a save's name, for the clean-up of the next save (which
    // keeps it aside unless the data file holds it): for a file that could not be kept aside.
    void leaveForTheCleanUp() {
        m_path.clear();
        m_old.reset();
    }

    // The folder's sync after the replacement failed: the new content is in place, but
    // perhaps not on disk yet.
    std::optional<Problem> notSynced;

    // The file system took the exchange but renamed instead: what the old file held at the
    // rename could not be kept, and the next save there should not try it.
    bool exchangeRenamed = false;

    // A file that another program put in TARGET's place after the old one left it and before
    // the new one came, kept under a second name to be looked at; none most often.
    std::unique_ptr<ReplacedFile> metOnTheWay;
    // Where the replacement takes two renames (Windows): the versions that stood at the data
    // file's name before this one during the same replacement, oldest first (the file the
    // save found there, then what other programs put there meanwhile), each under a name of a
    // save's until looked at; this one is the newest. Always empty on Linux.
    std::vector<ReplacedFile> earlier;

private:
    friend class NewFile;
    ReplacedFile(std::filesystem::path target, std::filesystem::path path)
        : m_target(std::move(target)), m_path(std::move(path)) {}
    ReplacedFile(std::filesystem::path target, Descriptor old)
        : m_target(std::move(target)), m_old(std::move(old)) {}
    std::filesystem::path m_target;
    std::filesystem::path m_path;  // where it is now, or empty
    // On Windows without links: the old one, opened before the rename took its name, which
    // it then has no longer.
    Descriptor m_old;
    // The digest of what it held when last read or digested here.
    mutable std::optional<Digest> m_seen;
};

// Each system's own: removes the version at PATH that a new file replaced, once a save is done
// with it; SEEN is the digest of what the save found in it, nothing when it never looked. On
// Windows one that was looked at is removed only while no other program has it open for
// writing and it still holds what was seen; else it stays under its name of a save's, for the
// next save's clean-up to keep it beside the data file. Elsewhere it is removed.
void removeReplaced(const std::filesystem::path& path, const std::optional<Digest>& seen);

// Moves the file FROM to TO in one step unless TO exists; the Problem (code EEXIST when TO is
// taken) when it cannot. On Windows TO is then shown, not hidden.
[[nodiscard]] std::optional<Problem> moveWithoutReplacing(const std::filesystem::path& from,
                                                          const std::filesystem::path& to);

// Moves the file FROM to the first free name beside TARGET ("k318_info.dat.kept-1", then -2,
// ...) for the user to look at; that name, or the Problem when it cannot.
[[nodiscard]] Result<std::filesystem::path> moveToKeptName(const std::filesystem::path& from,
                                                           const std::filesystem::path& target);

// The Problem (PathTooLong) when the path of the new file that a save of TARGET writes beside it
// would be longer than the system takes; nothing when it fits.
[[nodiscard]] std::optional<Problem> roomForNewFile(const std::filesystem::path& target);

// Removes the file at PATH; false when it cannot (a writer holds it, on Windows).
bool removeFile(const std::filesystem::path& path);

// Each system's own: creates the file at PATH for writing, only when no file has that name,
// as a save's new file (the owner's alone, and on Windows hidden and kept from removal while
// open); the Problem (code EEXIST when the name is taken) when it cannot.
[[nodiscard]] Result<Descriptor> createExclusive(const std::filesystem::path& path);

// A new file under a free name beside TARGET, as temporaryName makes them, open for writing;
// the Problem (CannotCreateNewFile, of TARGET) when none can be made.
[[nodiscard]] Result<std::pair<std::filesystem::path, Descriptor>> createBeside(
    const std::filesystem::path& target);

// Replaces the file at PATH with BYTES so that it is never seen torn or empty: a symbolic link
// stays in place and its target (created when dangling) gets the bytes, through NewFile. On
// failure the Problem names the path, the step and the system's reason; when only the
// folder's sync failed the Problem says `saved`, as the new content is then in place.
[[nodiscard]] std::optional<Problem> writeFileAtomically(const std::filesystem::path& path,
                                                         const std::string& bytes);

}  // namespace klas
