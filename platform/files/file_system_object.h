#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/problems/problem.h"

namespace klas {

class TextStream;

// A file found by FileSystemObject::GetFile.
class File {
public:
    // The file's full path.
    const std::filesystem::path& Path() const { return m_path; }

    // Opens the file for reading as 8-bit text, positioned at the first line, without ever
    // waiting, and takes its content whole (the stream shows that one version, whatever is
    // written into the file later): a FIFO, device, socket or folder is refused, and so is a
    // file of more than MAXBYTES. The Problem carries the reason when the file cannot be
    // opened or read.
    Result<std::unique_ptr<TextStream>> OpenAsTextStream(std::size_t maxBytes) const;

private:
    friend class FileSystemObject;
    explicit File(std::filesystem::path path) : m_path(std::move(path)) {}
    std::filesystem::path m_path;
};

// The file-system operations the register viewer uses, on paths of this system (nativePath
// maps a drive-letter one).
class FileSystemObject {
public:
    // True exactly when a file (not a folder) exists at NAME.
    bool FileExists(const std::filesystem::path& name) const;

    // The file at NAME; it need not be checked again for existence.
    File GetFile(const std::filesystem::path& name) const;

    // Where no file is at NAME but a save that was killed left the old version beside it,
    // puts that back in its place; the full path it was at, or nothing when there was none
    // to put back.
    std::optional<std::filesystem::path> PutBackLeftover(const std::filesystem::path& name) const;
};

// Lines of a file read one after the other; a line ends with CR LF, a lone LF or a lone CR,
// and the last one may have none. A line is the file's bytes, in its code page. The stream
// holds the file's content as it was at the open, not the file, until Close or until it goes
// away.
class TextStream {
public:
    ~TextStream();
    TextStream(const TextStream&) = delete;
    TextStream& operator=(const TextStream&) = delete;

    // True when no line remains to be read.
    bool AtEndOfStream() const;

    // The next line without its line end; PastEnd when none remains.
    Result<std::string> ReadLine();

    // Releases the content; later reads find the end of the stream.
    void Close();

private:
    friend class File;
    TextStream(std::filesystem::path path, std::string content);

    std::filesystem::path m_path;
    std::string m_buffer;  // the file's content as it was at the open
    std::size_t m_pos = 0;
};

}  // namespace klas
