#pragma once

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/files/data_limits.h"
#include "tests/support/temp_home.h"

namespace klas::test {

// What the register holds after `save_register grow` has saved N records, by N from 0 to 30:
// all that a kill at any moment may leave, but for no file at all.
inline std::vector<std::string> grownRegisters() {
    std::vector<std::string> registers{""};
    for (int n = 1; n <= kMaxRecords; ++n) {
        registers.push_back(registers.back() + "\"" + std::to_string(n) + "  Grow  Ing  " +
                            std::to_string(n) + ".5  \"\r\n");
    }
    return registers;
}

// What the kills of a `save_register grow` left in the register, one kill after another.
class KilledGrowth {
public:
    // Notes the register at PATH after a kill: false when it is torn (none of the grown ones).
    bool note(const std::filesystem::path& path) {
        const std::string now = fileBytes(path);
        if (now == "<missing>") return true;  // between two rounds of 30
        const auto found = std::find(m_registers.begin(), m_registers.end(), now);
        if (found == m_registers.end()) return false;
        m_lengths.insert(found - m_registers.begin());
        return true;
    }

    // How many different lengths the kills left: many when they landed all through the saves.
    std::size_t lengths() const { return m_lengths.size(); }

private:
    std::vector<std::string> m_registers = grownRegisters();
    std::set<std::ptrdiff_t> m_lengths;
};

}  // namespace klas::test
