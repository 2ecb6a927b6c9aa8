#include <windows.h>

#include "platform/numbers/locale_numbers.h"

namespace klas {

namespace {

// The classic locale's numbers with the user's decimal separator: the C++ library of this
// compiler knows only the classic locale, the system knows the user's.
class UserDecimalPoint : public std::numpunct<char> {
public:
    explicit UserDecimalPoint(char point) : m_point(point) {}

protected:
    char do_decimal_point() const override { return m_point; }

private:
    char m_point;
};

}  // namespace

std::locale userLocale() {
    wchar_t separator[8]{};
    char point = '.';
    // The separator is one of the two that every file reads with; any other is not written.
    if (::GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, separator, 8) == 2 &&
        (separator[0] == L'.' || separator[0] == L',')) {
        point = static_cast<char>(separator[0]);
    }
    return std::locale(std::locale::classic(), new UserDecimalPoint(point));
}

}  // namespace klas
