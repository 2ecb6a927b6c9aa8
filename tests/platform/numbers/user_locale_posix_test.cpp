#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/numbers/locale_numbers.h"

namespace klas {
namespace {

TEST(UserLocale, UnknownUserLocaleFallsBackToClassic) {
    const char* previous = std::getenv("LC_ALL");
    const std::string saved = previous ? previous : "";
    setenv("LC_ALL", "xx_NOWHERE.UTF-8", 1);
    const std::locale loc = userLocale();
    if (previous) {
        setenv("LC_ALL", saved.c_str(), 1);
    } else {
        unsetenv("LC_ALL");
    }
    EXPECT_EQ(std::use_facet<std::numpunct<char>>(loc).decimal_point(), '.');
}

}  // namespace
}  // namespace klas
