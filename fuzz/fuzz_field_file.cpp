// FieldFile reading: text and integer reads in any order, chosen by the input's first bytes.
#include "records/field_file.h"
#include "fuzz/fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint16_t ops = static_cast<std::uint16_t>(data[0] | (data[1] << 8));
    auto file = klas::FieldFile::openForInput(klas::fuzz::inputFile(data + 2, size - 2));
    klas::fuzz::require(file.ok(), "the input file opens");
    std::size_t reads = 0;
    while (!file.value().atEnd()) {
        // Every read consumes at least one byte, so there are never more reads than bytes.
        klas::fuzz::require(++reads <= size, "each read makes progress");
        const int line = file.value().valueLine();
        if (ops & (1u << (reads % 16))) {
            klas::fuzz::require(file.value().readInteger().ok(), "an integer reads before the end");
        } else {
            klas::fuzz::require(file.value().readText().ok(), "a text reads before the end");
        }
        klas::fuzz::require(file.value().valueLine() >= line, "lines only go forward");
    }
    klas::fuzz::require(!file.value().readText().ok(), "reading past the end fails");
    return 0;
}
