// Test helper: looks into each new or changed file of a folder for a moment, as virus
// scanners, search indexers and sync clients do on Windows.
//   scanner FOLDER SHARE MILLISECONDS   until killed: opens every file of FOLDER that is new
//                                       or has changed, sharing it as SHARE (the FILE_SHARE_*
//                                       bits, 0 for none), writes one byte to standard
//                                       output as it takes hold, holds it MILLISECONDS and
//                                       closes it
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <tuple>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: scanner FOLDER SHARE MILLISECONDS\n", stderr);
        return 2;
    }
    const std::string folder = argv[1];
    const auto share = static_cast<DWORD>(std::strtoul(argv[2], nullptr, 0));
    const auto hold = static_cast<DWORD>(std::strtoul(argv[3], nullptr, 0));
    // A file is looked at again when its size or time changed: a new version under one name.
    std::set<std::tuple<std::string, DWORD, DWORD, DWORD>> seen;
    HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    for (;;) {
        WIN32_FIND_DATAA entry{};
        HANDLE find = ::FindFirstFileA((folder + "\\*").c_str(), &entry);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
                auto key = std::make_tuple(std::string(entry.cFileName), entry.nFileSizeLow,
                                           entry.ftLastWriteTime.dwLowDateTime,
                                           entry.ftLastWriteTime.dwHighDateTime);
                if (!seen.insert(key).second) continue;
                HANDLE file = ::CreateFileA((folder + "\\" + entry.cFileName).c_str(), GENERIC_READ,
                                            share, nullptr, OPEN_EXISTING, 0, nullptr);
                if (file == INVALID_HANDLE_VALUE) continue;
                DWORD n = 0;
                ::WriteFile(out, "h", 1, &n, nullptr);
                ::Sleep(hold);
                ::CloseHandle(file);
            } while (::FindNextFileA(find, &entry));
            ::FindClose(find);
        }
        ::Sleep(1);
    }
}
