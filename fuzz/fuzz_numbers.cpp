// The locale number conversions, under the classic locale and one with a decimal comma.
#include <cstdio>
#include <locale>
#include <string>
#include <string_view>

#include "fuzz/fuzz_file.h"
#include "platform/numbers/locale_numbers.h"
#include "tests/support/comma_locale.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::locale& comma = klas::test::commaLocale();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const std::locale* loc : {&std::locale::classic(), &comma}) {
        const auto single = klas::textToSingle(text);
        const auto integer = klas::textToInteger(text);
        // Both take the same shapes of text; only the range differs.
        klas::fuzz::require(!integer || single, "an integer text is also a number");
        if (single) {
            const std::string shown = klas::singleToText(*single, *loc);
            // The general format is what printf's %.7g writes (with the locale's separator).
            char reference[40];
            std::snprintf(reference, sizeof reference, "%.7g", static_cast<double>(*single));
            std::string expected = std::string(reference) == "-0" ? "0" : reference;
            for (char& c : expected) {
                if (c == '.') c = std::use_facet<std::numpunct<char>>(*loc).decimal_point();
                if (c == 'e') c = 'E';
            }
            klas::fuzz::require(shown == expected, "the general format is %.7g");
            const auto normal = klas::normaliseSingle(text, klas::NumberFormat::of(*loc));
            klas::fuzz::require(normal && *normal == shown,
                                "normalising takes no short cut astray");
            klas::fuzz::require(!shown.empty() && shown.size() <= 14, "normal form is short");
            klas::fuzz::require(klas::textToSingle(shown).has_value(),
                                "the normal form reads back");
        }
    }
    return 0;
}
