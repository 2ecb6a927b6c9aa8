#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace klas::fuzz {

// Writes the fuzzer's input to a file of this process's own (in memory where /dev/shm
// exists) and returns its path; the same path every call.
const std::filesystem::path& inputFile(const std::uint8_t* data, std::size_t size);

// Stops the fuzzer with a report when CONDITION is false.
void require(bool condition, const char* what);

}  // namespace klas::fuzz
