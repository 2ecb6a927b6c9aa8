#include <stdexcept>

#include "platform/numbers/locale_numbers.h"

namespace klas {

std::locale userLocale() {
    try {
        return std::locale("");
    } catch (const std::runtime_error&) {
        return std::locale::classic();
    }
}

}  // namespace klas
