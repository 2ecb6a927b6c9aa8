#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace klas {

// What kept something from being done, without words: each window says each kind in its own,
// in one place. These are the kinds of files and of the system; records/record_kind.h has
// those of a data file's content and of an entry.
enum class ProblemKind {
    // A system call on a file failed; the errno is in `code`.
    CannotOpen,
    CannotRead,
    CannotReadLink,
    CannotFollowLink,  // a chain of links that does not end
    CannotCreateFolder,
    MayNotBeWritten,
    CannotCreateNewFile,
    CannotWrite,
    CannotWriteToDisk,  // fsync or close
    CannotKeepOwner,
    CannotKeepAccessRights,  // the old file's ACL or extended attributes
    CannotReplace,
    // Another program (a virus scanner, say) removed the new file before it could take the
    // data file's place, which is as it was; the errno says how the system found it gone.
    NewFileRemoved,
    FolderNotSynced,  // the new file is in place, but perhaps not on disk yet
    CannotLock,
    FolderIsAFile,   // `path` is the data folder, which is a file
    FolderReplaced,  // `path`, the data folder, is not the folder the file was read from;
                     // `number` kDataFileGone when all that tells is the data file gone
    NotOnDisk,       // what was written did not read back the same from the disk
    CannotReadBack,  // the new file could not be opened or read to be compared
    PathTooLong,     // a new file beside `path` would pass the system's `number` bytes
    // The file system, no errno.
    NotAFile,          // `fileType` says what is there instead
    TooLarge,          // more than `number` bytes
    SaveLockTimeout,   // another save held the folder for `number` seconds
    FileKeptChanging,  // another program changed the file through `number` tries to save
    PastEnd,           // reading when nothing is left; the last kind
};

// FolderReplaced's `number` where the folder, known by its path alone, no longer holds the
// data file read from it.
inline constexpr std::uintmax_t kDataFileGone = 1;

// The layer number of an enum of problem kinds: platform's own is 0, and a layer above that
// has kinds of its own (records/: a data file's content, an entry) specialises this for them.
template <class E>
struct ProblemKindLayer;
template <>
struct ProblemKindLayer<ProblemKind> {
    static constexpr int kLayer = 0;
};

// A problem's kind, of whichever layer named it.
class AnyProblemKind {
public:
    template <class E>
    requires requires { ProblemKindLayer<E>::kLayer; }
    constexpr AnyProblemKind(E kind)  // NOLINT: implicit by design, as a kind is given
        : m_layer(ProblemKindLayer<E>::kLayer), m_value(static_cast<int>(kind)) {}

    // The kind as one of layer E's, when it is one.
    template <class E>
    constexpr std::optional<E> as() const {
        if (m_layer != ProblemKindLayer<E>::kLayer) return std::nullopt;
        return static_cast<E>(m_value);
    }

    friend constexpr bool operator==(AnyProblemKind, AnyProblemKind) = default;

private:
    int m_layer;
    int m_value;
};

// What stands where a data file should be, for NotAFile.
enum class FileType { Folder, Fifo, Socket, Device, Other };

// How long a save can last at most: a save lock's file older than that was left by a save
// that ended without removing it (its computer stopped, its share was cut off).
inline constexpr std::chrono::minutes kLongestSave{10};

// Who holds, or held, a folder's save lock: a save on this computer or another one that
// shares the folder.
struct LockHolder {
    std::string host;        // the computer's name
    std::string user;        // the user's login name
    long long pid = 0;       // the saving process on that computer
    std::int64_t since = 0;  // when it took the lock, in seconds since 1970 (UTC)
    friend bool operator==(const LockHolder&, const LockHolder&) = default;
};

struct Problem {
    explicit Problem(AnyProblemKind k, std::filesystem::path file = {})
        : kind(k), path(std::move(file)) {}

    AnyProblemKind kind;
    std::filesystem::path path;    // the file concerned, or empty
    int line = 0;                  // 1-based line in that file, 0 when no line applies
    int column = 0;                // the entry field, 1 to 4, 0 when none
    std::string value;             // the offending text, as the file holds it
    int code = 0;                  // errno where a system call failed, else 0
    unsigned long systemCode = 0;  // on Windows, the Win32 error behind `code`, for its words
    std::uintmax_t number = 0;     // the count, bound or time the kind speaks of
    FileType fileType = FileType::Other;
    std::optional<LockHolder> holder;  // SaveLockTimeout: the save that held the lock, if known

    // True when the new content is in place although the problem stopped the save.
    bool saved() const { return kind == ProblemKind::FolderNotSynced; }
};

// A Problem of a system call on PATH that failed with errno value CODE.
Problem systemProblem(ProblemKind kind, std::filesystem::path path, int code);

// The Problem of a TYPE that stands at PATH where a file should be.
Problem notAFile(std::filesystem::path path, FileType type);

// Either a value or the problem that prevented it.
template <class T, class E = Problem>
class [[nodiscard]] Result {
public:
    Result(T value) : m_state(std::move(value)) {}  // NOLINT: implicit by design
    Result(E error) : m_state(std::move(error)) {}  // NOLINT: implicit by design

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }
    const T& value() const& { return std::get<0>(m_state); }
    T&& value() && { return std::get<0>(std::move(m_state)); }
    const T& operator*() const& { return value(); }
    const T* operator->() const { return &value(); }
    T& value() & { return std::get<0>(m_state); }
    const E& error() const { return std::get<1>(m_state); }

private:
    std::variant<T, E> m_state;
};

}  // namespace klas
