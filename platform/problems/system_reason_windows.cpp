#include <windows.h>

#include <cstring>

#include "platform/problems/system_reason.h"

namespace klas {

std::string systemReason(const Problem& problem) {
    if (problem.systemCode == 0) return std::strerror(problem.code);
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(problem.systemCode), 0, reinterpret_cast<wchar_t*>(&text), 0,
        nullptr);
    std::wstring words(text != nullptr ? text : L"", length);
    if (text != nullptr) ::LocalFree(text);
    while (!words.empty() &&
           (words.back() == L'\n' || words.back() == L'\r' || words.back() == L' ')) {
        words.pop_back();
    }
    if (words.empty()) return "error " + std::to_string(problem.systemCode);
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, words.data(), static_cast<int>(words.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, words.data(), static_cast<int>(words.size()), utf8.data(),
                          size, nullptr, nullptr);
    return utf8;
}

}  // namespace klas
