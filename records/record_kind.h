#pragma once

#include "platform/problems/problem.h"

namespace klas {

// The kinds of problems of a data file's content and of an entry, which platform/ knows
// nothing of.
enum class RecordKind {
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
    ZeroedFile,     // nothing but bytes 0: a device lost what was written
    Utf8Text,       // valid UTF-8 with letters past ASCII, the first on `line` (in `value`)
    NotInCodePage,  // read as UTF-8, `value` on `line` has no byte in the files' code page
    // An entry, in the field `column` (1 to 4).
    EntryEmpty,
    EntryHasSpace,
    EntryHasQuote,
    EntryHasLineBreak,
    EntryNotANumber,
    EntryNotAWholeNumber,  // a mark of the marks file, which keeps whole numbers
    EntryOutOfRange,
    TableFull,  // of no one field; the last kind
};

template <>
struct ProblemKindLayer<RecordKind> {
    static constexpr int kLayer = 1;
};

}  // namespace klas
