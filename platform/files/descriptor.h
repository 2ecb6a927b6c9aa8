#pragma once

#include <cstdint>
#include <utility>

namespace klas {

// What the system hands out for an open file: a descriptor here, a HANDLE on Windows.
#ifdef _WIN32
using NativeFile = void*;
// INVALID_HANDLE_VALUE, without <windows.h> in every file that holds a file.
inline NativeFile noFile() { return reinterpret_cast<void*>(static_cast<std::intptr_t>(-1)); }
#else
using NativeFile = int;
constexpr NativeFile noFile() { return -1; }
#endif

// Closes an open file on every path out, unless it was released on purpose.
class Descriptor {
public:
    explicit Descriptor(NativeFile fd = noFile()) : m_fd(fd) {}
    ~Descriptor();
    Descriptor(Descriptor&& other) noexcept : m_fd(other.release()) {}
    Descriptor& operator=(Descriptor&&) = delete;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    NativeFile get() const { return m_fd; }
    bool valid() const { return m_fd != noFile(); }
    NativeFile release() { return std::exchange(m_fd, noFile()); }
    // Closes it now.
    void reset();

private:
    NativeFile m_fd;
};

}  // namespace klas
