#include "platform/files/file_system_object.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "platform/files/bounded_read.h"
#include "platform/files/leftovers.h"
#include "platform/files/links.h"

namespace klas {

bool FileSystemObject::FileExists(const std::filesystem::path& name) const {
    std::error_code ec;
    const auto status = std::filesystem::status(name, ec);
    return !ec && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

File FileSystemObject::GetFile(const std::filesystem::path& name) const {
    // A path that is whole already stays as it is spelled (a drive letter's case too).
    std::error_code ec;
    auto path = name.is_absolute() ? name : std::filesystem::absolute(name, ec);
    if (ec) path = name;
    return File(path.lexically_normal());
}

std::optional<std::filesystem::path> FileSystemObject::PutBackLeftover(
    const std::filesystem::path& name) const {
    auto target = resolveLinks(GetFile(name).Path());
    if (!target) return std::nullopt;
    return putBackLeftover(*target);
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
    // The content is taken whole now, so that the lines shown later are one version of the
    // file, whatever is written into it meanwhile; the file is let go at once, as Windows
    // lets no one replace a file that is open (the editors' saves would all fail while the
    // viewer runs).
    auto content = readToEnd(opened.value(), m_path, maxBytes);
    if (!content) return content.error();
    return std::unique_ptr<TextStream>(new TextStream(m_path, std::move(content).value()));
}

TextStream::TextStream(std::filesystem::path path, std::string content)
    : m_path(std::move(path)), m_buffer(std::move(content)) {}

TextStream::~TextStream() { Close(); }

void TextStream::Close() {
    m_buffer.clear();
    m_pos = 0;
}

bool TextStream::AtEndOfStream() const { return m_pos >= m_buffer.size(); }

Result<std::string> TextStream::ReadLine() {
    if (AtEndOfStream()) return Problem{ProblemKind::PastEnd, m_path};
    const std::size_t end = std::min(m_buffer.find_first_of("\r\n", m_pos), m_buffer.size());
    std::string line = m_buffer.substr(m_pos, end - m_pos);
    m_pos = end;
    if (end < m_buffer.size()) {
        m_pos = end + 1;
        // CR LF is one line end, as are a lone CR and a lone LF.
        if (m_buffer[end] == '\r' && m_pos < m_buffer.size() && m_buffer[m_pos] == '\n') ++m_pos;
    }
    return line;
}

}  // namespace klas
