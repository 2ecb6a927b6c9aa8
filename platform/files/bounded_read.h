#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/files/descriptor.h"
#include "platform/files/digest.h"
#include "platform/problems/problem.h"

namespace klas {

// The regular file at PATH opened for reading without ever waiting: a FIFO, device, socket or
// folder is refused before it is opened (and again after, for whatever took the name's place
// in between), and so is a file of more than LIMIT bytes. The descriptor closes the file.
[[nodiscard]] Result<Descriptor> openRegularFile(const std::filesystem::path& path,
                                                 std::size_t limit);

// What remains to be read of the file at PATH open on FD, of at most LIMIT bytes in all
// (also when it grows while read). The Problem when it cannot be read, or is too large.
[[nodiscard]] Result<std::string> readToEnd(const Descriptor& fd, const std::filesystem::path& path,
                                            std::size_t limit);

// The whole of the file at PATH open on FD, read from its start, as readToEnd reads.
[[nodiscard]] Result<std::string> readFromStart(const Descriptor& fd,
                                                const std::filesystem::path& path,
                                                std::size_t limit);

// The digest of what readToEnd, or readFromStart, would give, read a piece at a time: a file
// is told from another without a copy of it made (for the largest register, 2.9 MiB of fresh
// memory a reading).
[[nodiscard]] Result<Digest> digestToEnd(const Descriptor& fd, const std::filesystem::path& path,
                                         std::size_t limit);
[[nodiscard]] Result<Digest> digestFromStart(const Descriptor& fd,
                                             const std::filesystem::path& path, std::size_t limit);

// True when what remains to be read of the file at PATH open on FD is BYTES, neither more nor
// other; the Problem when it cannot be read.
[[nodiscard]] Result<bool> readsAs(const Descriptor& fd, const std::filesystem::path& path,
                                   std::string_view bytes);

// The Problem of a file at PATH that holds more than LIMIT bytes.
Problem tooLarge(const std::filesystem::path& path, std::size_t limit);

// Each system's own: up to SIZE bytes of the file at PATH open on FD into DATA, how many (0 at
// its end), or the Problem of a failed read; the file's size now, when it can be told; and
// the next read taken back to the file's start, or the Problem when it cannot be.
[[nodiscard]] Result<std::size_t> readSome(const Descriptor& fd, const std::filesystem::path& path,
                                           char* data, std::size_t size);
std::optional<std::uintmax_t> sizeNow(const Descriptor& fd);
[[nodiscard]] std::optional<Problem> backToStart(const Descriptor& fd,
                                                 const std::filesystem::path& path);

// The whole content of the regular file at PATH, read without ever waiting: a FIFO, device,
// socket or folder is refused before a byte is read, and so is a file of more than LIMIT
// bytes. On failure the Problem carries the path, the kind and the errno (ENOENT when the file
// does not exist) and the reason.
Result<std::string> readFileBytes(const std::filesystem::path& path, std::size_t limit);

// The digest of what readFileBytes would give, as digestToEnd takes it.
Result<Digest> digestFileBytes(const std::filesystem::path& path, std::size_t limit);

}  // namespace klas
