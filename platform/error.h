#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace klas {

// A failure the caller has to look at: which file (or field), where, and why.
struct Error {
    std::string path;    // the file concerned, or empty
    int line = 0;        // 1-based line in that file, 0 when no line applies
    std::string reason;  // what failed; bytes of the file's code page where it quotes the file
    int code = 0;        // errno where a system call failed, else 0; its words are not in reason
    bool saved = false;  // a save whose new content is in place; only making it durable failed

    // "path, line N: reason: the system's words", leaving out what is not known; for programs
    // that print to a terminal. The windows say it through the widgets layer.
    std::string describe() const;
};

// Either a value or the error that prevented it.
template <class T, class E = Error>
class Result {
public:
    Result(T value) : m_state(std::move(value)) {}  // NOLINT: implicit by design
    Result(E error) : m_state(std::move(error)) {}  // NOLINT: implicit by design

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }
    const T& value() const& { return std::get<0>(m_state); }
    T&& value() && { return std::get<0>(std::move(m_state)); }
    const T& operator*() const& { return value(); }
    const T* operator->() const { return &value(); }
    T& value() & { return std::get<0>(m_state); }
    const E& error() const { return std::get<1>(m_state); }

private:
    std::variant<T, E> m_state;
};

// An Error for the step WHAT of a system call on PATH that failed with errno value CODE.
Error systemError(std::string path, int code, std::string_view what);

}  // namespace klas
