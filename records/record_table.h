#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "platform/files/data_limits.h"
#include "platform/problems/problem.h"
#include "records/record_kind.h"

namespace klas {

// A table of at most 30 records of four elements each, rows and columns numbered from 1.
// Records are only ever appended; the table never holds a half-stored row.
template <class T>
class RecordTable {
public:
    using Row = std::array<T, kColumns>;

    // Every element starts as T's empty value: "" for text, 0 for numbers. (Filled here
    // rather than by a brace initialiser, which clang 14 fails to compile for strings.)
    RecordTable() {
        if constexpr (std::is_scalar_v<T>) {
            for (Row& row : m_rows) row.fill(T{});
        }
    }

    std::int16_t recordCount() const { return m_recordCount; }
    bool isFull() const { return m_recordCount == kMaxRecords; }

    // Stores ROW after the last record. Returns TableFull when the table is full; the table
    // is then unchanged.
    [[nodiscard]] std::optional<Problem> append(const Row& row) { return append(Row(row)); }
    [[nodiscard]] std::optional<Problem> append(Row&& row) {
        if (isFull()) {
            Problem full{RecordKind::TableFull};
            full.number = kMaxRecords;
            return full;
        }
        m_rows[static_cast<std::size_t>(m_recordCount)] = std::move(row);
        ++m_recordCount;
        return std::nullopt;
    }

    // The element at ROW (1 to 30) and COLUMN (1 to 4); std::out_of_range outside them.
    const T& at(int row, int column) const {
        if (row < 1 || row > kMaxRecords || column < 1 || column > kColumns) {
            throw std::out_of_range("RecordTable::at(" + std::to_string(row) + ", " +
                                    std::to_string(column) + ")");
        }
        return m_rows[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)];
    }

private:
    std::array<Row, kMaxRecords> m_rows;
    std::int16_t m_recordCount = 0;
};

}  // namespace klas
