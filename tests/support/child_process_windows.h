#pragma once

// A helper program that a test starts, its standard output in a pipe the test reads, and
// Windows' own words for an error, as the programs' messages give them.
#include <windows.h>

#include <string>

namespace klas::test {

struct ChildProcess {
    PROCESS_INFORMATION process{};
    HANDLE output = nullptr;  // what it writes on its standard output
    bool started = false;
    DWORD error = 0;  // why it last could not be started

    // Starts COMMAND, a whole command line; PIPE is the output pipe's size (0: the system's).
    explicit ChildProcess(std::wstring command, DWORD pipe = 0) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE write = nullptr;
        if (!::CreatePipe(&output, &write, &inherit, pipe)) return;
        ::SetHandleInformation(output, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = write;
        startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
        // Wine now and then fails to start a process at once, when many came and went.
        for (int attempt = 0; attempt < 5 && !started; ++attempt) {
            started = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                       nullptr, &startup, &process);
            if (!started) {
                error = ::GetLastError();
                ::Sleep(200);
            }
        }
        ::CloseHandle(write);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() {
        if (output != nullptr) ::CloseHandle(output);
    }

    // How many bytes it has written that were not read yet.
    DWORD available() const {
        DWORD bytes = 0;
        ::PeekNamedPipe(output, nullptr, 0, nullptr, &bytes, nullptr);
        return bytes;
    }
};

// Windows' own words for ERROR, in the user's language, without the line end.
inline std::wstring windowsWords(DWORD error) {
    wchar_t words[512] = {};
    ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                     words, 512, nullptr);
    std::wstring text(words);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
        text.pop_back();
    }
    return text;
}

}  // namespace klas::test
