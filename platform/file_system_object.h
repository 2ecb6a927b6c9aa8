#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "problem.h"

namespace klas {

class TextStream;

// A file found by FileSystemObject::GetFile.
class File {
public:
    // The file's full native path.
    std::string Path() const { return m_path; }

    // Opens the file for reading as 8-bit text, positioned at the first line, without ever
    // waiting: a FIFO, device, socket or folder is refused, and so is a file of more than
    // MAXBYTES, then or later as it grows. The Problem carries the reason when the file cannot
    // be opened or its first bytes cannot be read.
    Result<std::unique_ptr<TextStream>> OpenAsTextStream(std::size_t maxBytes) const;

private:
    friend class FileSystemObject;
    explicit File(std::string path) : m_path(std::move(path)) {}
    std::string m_path;
};

// The file-system operations the register viewer uses, on drive-letter paths.
class FileSystemObject {
public:
    // True exactly when a file (not a folder) exists at the drive-letter path NAME.
    bool FileExists(std::string_view name) const;

    // The file at the drive-letter path NAME; it need not be checked again for existence.
    File GetFile(std::string_view name) const;
};

// Lines of a file read one after the other; a line ends with CR LF, a lone LF or a lone CR,
// and the last one may have none. A line is the file's bytes, in its code page. The file
// stays open until Close or until the stream goes away.
class TextStream {
public:
    ~TextStream();
    TextStream(const TextStream&) = delete;
    TextStream& operator=(const TextStream&) = delete;

    // True when no line remains to be read; false after a read failure, which ReadLine reports.
    bool AtEndOfStream();

    // The next line without its line end; the Problem when the file cannot be read.
    Result<std::string> ReadLine();

    // Releases the file; later reads find the end of the stream.
    void Close();

private:
    friend class File;
    TextStream(std::string path, int fd, std::size_t maxBytes);
    bool fill();  // more bytes into the buffer; false at the end or on failure

    std::string m_path;
    int m_fd;
    std::string m_buffer;
    std::size_t m_pos = 0;
    std::size_t m_maxBytes;
    std::size_t m_read = 0;  // bytes read from the file so far
    std::optional<Problem> m_failure;
};

}  // namespace klas
