#pragma once

// What the seams of the file layer share: which calls are in use, and a test's way to put its
// own in their place. FileCalls is each system's (file_calls_posix.h, file_calls_windows.h).
namespace klas {

struct FileCalls;

// The calls of the real system.
const FileCalls& systemFileCalls();

// The calls in use: the system's, or a test's.
const FileCalls& fileCalls();

// Makes the file layer use CALLS until the returned guard goes away.
class FileCallsOverride {
public:
    explicit FileCallsOverride(const FileCalls& calls);
    ~FileCallsOverride();
    FileCallsOverride(const FileCallsOverride&) = delete;
    FileCallsOverride& operator=(const FileCallsOverride&) = delete;

private:
    const FileCalls* m_previous;
};

}  // namespace klas
