#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace klas {

// What kept something from being done, without words: each window says each kind in its own,
// in one place.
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
    FolderNotSynced,  // the new file is in place, but perhaps not on disk yet
    CannotLock,
    // The file system, no errno.
    NotAFile,          // `fileType` says what is there instead
    TooLarge,          // more than `number` bytes
    SaveLockTimeout,   // another save held the folder for `number` seconds
    FileKeptChanging,  // another program changed the file through `number` tries to save
    PastEnd,           // reading when nothing is left
    // A data file's content, on `line`; the offending text in `value`.
    NotFourParts,
    MarksNotANumber,
    ClosingQuoteMissing,
    TextAfterQuote,
    QuoteInValue,
    NumberMissing,
    NotAWholeNumber,
    EndsInsideRecord,  // holds `number` of the record's values
    TooManyRecords,    // the file holds `number` records
    // Bytes that a text editor does not show, of a file not saved as 8-bit text.
    ByteOrderMark,  // the UTF-8 mark at the start
    Utf16Text,      // the whole file is UTF-16 ("Unicode")
    EndOfFileMark,  // a Ctrl-Z at the end
    NulByte,        // a byte 0 on `line`
    // An entry, in the field `column` (1 to 4).
    EntryEmpty,
    EntryHasSpace,
    EntryHasQuote,
    EntryHasLineBreak,
    EntryNotANumber,
    EntryOutOfRange,
    TableFull,  // of no one field; the last kind (the tests' describeForTerminal names them in
                // order)
};

// What stands where a data file should be, for NotAFile.
enum class FileType { Folder, Fifo, Socket, Device, Other };

struct Problem {
    explicit Problem(ProblemKind k, std::string file = {}) : kind(k), path(std::move(file)) {}

    ProblemKind kind;
    std::string path;           // the file concerned, or empty
    int line = 0;               // 1-based line in that file, 0 when no line applies
    int column = 0;             // the entry field, 1 to 4, 0 when none
    std::string value;          // the offending text, as the file holds it
    int code = 0;               // errno where a system call failed, else 0
    std::uintmax_t number = 0;  // the count, bound or time the kind speaks of
    FileType fileType = FileType::Other;

    // True when the new content is in place although the problem stopped the save.
    bool saved() const { return kind == ProblemKind::FolderNotSynced; }
};

// A Problem of a system call on PATH that failed with errno value CODE.
Problem systemProblem(ProblemKind kind, std::string path, int code);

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
