#include "file_system_object.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "drive_path.h"

namespace klas {

namespace {

constexpr std::size_t kChunk = 64 * 1024;

Problem notRegular(const std::string& path, mode_t mode) {
    if (S_ISDIR(mode)) return systemProblem(ProblemKind::CannotRead, path, EISDIR);
    Problem problem{ProblemKind::NotAFile, path};
    problem.fileType = S_ISFIFO(mode)                   ? FileType::Fifo
                       : S_ISSOCK(mode)                 ? FileType::Socket
                       : S_ISCHR(mode) || S_ISBLK(mode) ? FileType::Device
                                                        : FileType::Other;
    return problem;
}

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
    // Looked at before the open, so that no device is opened, and after it, for whatever
    // took the name's place in between.
    struct stat st {};
    if (::stat(m_path.c_str(), &st) != 0) {
        return systemProblem(ProblemKind::CannotOpen, m_path, errno);
    }
    if (!S_ISREG(st.st_mode)) return notRegular(m_path, st.st_mode);
    const int fd = ::open(m_path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return systemProblem(ProblemKind::CannotOpen, m_path, errno);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return notRegular(m_path, st.st_mode);
    }
    std::unique_ptr<TextStream> stream(new TextStream(m_path, fd, maxBytes));
    if (static_cast<std::uintmax_t>(st.st_size) > maxBytes) return stream->tooLarge();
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

Problem TextStream::tooLarge() const {
    Problem problem{ProblemKind::TooLarge, m_path};
    problem.number = m_maxBytes;
    return problem;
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
            m_failure = tooLarge();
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
