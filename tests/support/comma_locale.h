#pragma once

#include <locale>

namespace klas::test {

// A user's locale that writes numbers with a decimal comma (and a period between thousands),
// as much of Europe does; the classic locale otherwise.
inline const std::locale& commaLocale() {
    struct CommaPunct : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
    };
    static const std::locale comma(std::locale::classic(), new CommaPunct);
    return comma;
}

}  // namespace klas::test
