// Test helper: a sync client that puts its own version of a file in place whenever no file
// stands at its name, as one that restores a file it saw go, from another process.
//   sync_client FILE   until killed: writes FILE's content as it last read it, followed by a
//                      record of its own ("sN"), to a file beside it, and renames that to FILE
//                      without replacing anything, again and again until the name is free;
//                      then writes "sN" and a line end to standard output, and goes on with
//                      the next N
//   sync_client FILE append COUNT PAUSE
//                      appends COUNT records of its own ("w0" on) to FILE one after another,
//                      PAUSE milliseconds apart, each as ">>" does (opened, created where no
//                      file stands, written at its end, closed), and ends
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string contentOf(const std::string& path) {
    std::string content;
    HANDLE file = ::CreateFileA(path.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return content;
    char buffer[4096];
    DWORD n = 0;
    while (::ReadFile(file, buffer, sizeof buffer, &n, nullptr) && n > 0) content.append(buffer, n);
    ::CloseHandle(file);
    return content;
}

bool writeWhole(const std::string& path, const std::string& bytes) {
    HANDLE file = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD n = 0;
    const bool written =
        ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr) &&
        n == bytes.size();
    return ::CloseHandle(file) && written;
}

// Appends COUNT records to the file at PATH, PAUSE ms apart, as ">>" does; 0, or 1 when one
// cannot be.
int appendRecords(const std::string& path, int count, DWORD pause) {
    for (int n = 0; n < count; ++n) {
        const std::string record = "\"w" + std::to_string(n) + "  Race  Er  1  \"\r\n";
        HANDLE file = ::CreateFileA(path.c_str(), FILE_APPEND_DATA,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_ALWAYS, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) return 1;
        DWORD written = 0;
        const bool whole = ::WriteFile(file, record.data(), static_cast<DWORD>(record.size()),
                                       &written, nullptr) &&
                           written == record.size();
        ::CloseHandle(file);
        if (!whole) return 1;
        ::Sleep(pause);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[2]) == "append") {
        return appendRecords(argv[1], std::atoi(argv[3]),
                             static_cast<DWORD>(std::strtoul(argv[4], nullptr, 10)));
    }
    if (argc != 2) {
        std::fputs("usage: sync_client FILE [append COUNT PAUSE]\n", stderr);
        return 2;
    }
    const std::string path = argv[1];
    const std::string part = path + ".sync-part";
    HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    for (int n = 1;; ++n) {
        const std::string record = "\"s" + std::to_string(n) + "  Sync  Cy  4  \"\r\n";
        // Its version is the file as it last read it, read again now and then while it waits.
        for (ULONGLONG read = 0;;) {
            if (::GetTickCount64() - read > 20) {
                if (!writeWhole(part, contentOf(path) + record)) return 1;
                read = ::GetTickCount64();
            }
            if (::MoveFileExA(part.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH)) break;
        }
        const std::string landed = "s" + std::to_string(n) + "\n";
        DWORD written = 0;
        ::WriteFile(out, landed.data(), static_cast<DWORD>(landed.size()), &written, nullptr);
    }
}
