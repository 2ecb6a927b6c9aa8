// FieldFile reading: text and integer reads in any order, chosen by the input's first bytes.
#include <string>

#include "fuzz/fuzz_file.h"
#include "records/field_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint16_t ops = static_cast<std::uint16_t>(data[0] | (data[1] << 8));
    klas::FieldFile file = klas::FieldFile::overBytes(
        "fuzzed.dat", std::string(reinterpret_cast<const char*>(data + 2), size - 2));
    std::size_t reads = 0;
    while (!file.atEnd()) {
        // Every read consumes at least one byte, so there are never more reads than bytes.
        klas::fuzz::require(++reads <= size, "each read makes progress");
        const int line = file.valueLine();
        if (ops & (1u << (reads % 16))) {
            klas::fuzz::require(file.readInteger().ok(), "an integer reads before the end");
        } else {
            klas::fuzz::require(file.readText().ok(), "a text reads before the end");
        }
        klas::fuzz::require(file.valueLine() >= line, "lines only go forward");
    }
    klas::fuzz::require(!file.readText().ok(), "reading past the end fails");
    return 0;
}
