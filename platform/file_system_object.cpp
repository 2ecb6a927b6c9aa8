#include "file_system_object.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "drive_path.h"
#include "file_bytes.h"

namespace klas {

namespace {

constexpr std::size_t kChunk = 64 * 1024;

}  // namespace

bool FileSystemObject::FileExists(std::string_view name) const {
    std::error_code ec;
    const auto status = std::filesystem::status(nativePath(name), ec);
    return !ec && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

File FileSystemObject::GetFile(std::string_view name) const {
    std::error_code ec;
    auto path = std::filesystem::absolute(nativePath(name), ec);
    if (ec) path = nativePath(name);
    return File(path.lexically_normal().string());
}

Result<std::unique_ptr<TextStream>> File::OpenAsTextStream(std::size_t maxBytes) const {
    auto opened = openRegularFile(m_path, maxBytes);
    if (!opened) {
        // A folder in the file's place cannot be read, as the scripting runtime says of it.
        const Problem& problem = opened.error();
        if (problem.kind == ProblemKind::NotAFile && problem.fileType == FileType::Folder) {
            return systemProblem(ProblemKind::CannotRead, m_path, EISDIR);
        }
        return problem;
    }
    std::unique_ptr<TextStream> stream(new TextStream(m_path, *opened, maxBytes));
    // Reading the first bytes now finds a file that opens but cannot be read (a folder, a
    // failing disk) before the window relies on it.
    stream->fill();
    if (stream->m_failure) return *stream->m_failure;
    return stream;
}

TextStream::TextStream(std::string path, int fd, std::size_t maxBytes)
    : m_path(std::move(path)), m_fd(fd), m_maxBytes(maxBytes) {}

TextStream::~TextStream() { Close(); }

void TextStream::Close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_buffer.clear();
    m_pos = 0;
}

bool TextStream::fill() {
    if (m_fd < 0 || m_failure) return false;
    if (m_pos > 0) {
        m_buffer.erase(0, m_pos);
        m_pos = 0;
    }
    char chunk[kChunk];
    for (;;) {
        // Never more than one byte past the bound, which is enough to tell it was passed.
        const std::size_t want = std::min(sizeof chunk, m_maxBytes + 1 - m_read);
        const ssize_t n = ::read(m_fd, chunk, want);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            m_failure = systemProblem(ProblemKind::CannotRead, m_path, errno);
            return false;
        }
        m_read += static_cast<std::size_t>(n);
        if (m_read > m_maxBytes) {
            m_failure = klas::tooLarge(m_path, m_maxBytes);
            return false;
        }
        m_buffer.append(chunk, static_cast<std::size_t>(n));
        return n > 0;
    }
}

bool TextStream::AtEndOfStream() {
    if (m_pos < m_buffer.size()) return false;
    return !fill() && !m_failure;
}

Result<std::string> TextStream::ReadLine() {
    std::string bytes;
    bool started = false;
    for (;;) {
        if (m_pos >= m_buffer.size() && !fill()) {
            if (m_failure) return *m_failure;
            if (!started) return Problem{ProblemKind::PastEnd, m_path};
            break;  // the last line without a line end
        }
        started = true;
        const std::size_t end = m_buffer.find_first_of("\r\n", m_pos);
        if (end == std::string::npos) {
            bytes.append(m_buffer, m_pos);
            m_pos = m_buffer.size();
            continue;
        }
        bytes.append(m_buffer, m_pos, end - m_pos);
        m_pos = end + 1;
        if (m_buffer[end] == '\r') {
            // CR LF is one line end, even when the LF comes in the next chunk.
            if (m_pos >= m_buffer.size()) fill();
            if (m_pos < m_buffer.size() && m_buffer[m_pos] == '\n') ++m_pos;
        }
        break;
    }
    return bytes;
}

}  // namespace klas
