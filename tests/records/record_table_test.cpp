#include "records/record_table.h"

#include <gtest/gtest.h>

namespace klas {
namespace {

TEST(RecordTable, StartsEmptyWithDefaultElements) {
    const RecordTable<std::string> text;
    const RecordTable<std::int32_t> numbers;
    EXPECT_EQ(text.recordCount(), 0);
    EXPECT_EQ(numbers.recordCount(), 0);
    EXPECT_EQ(text.at(30, 4), "");
    EXPECT_EQ(numbers.at(1, 1), 0);
}

TEST(RecordTable, HoldsThirtyRecordsInOrderAndRefusesTheThirtyFirst) {
    RecordTable<std::int32_t> table;
    for (int i = 1; i <= kMaxRecords; ++i) {
        ASSERT_FALSE(table.append({i, i * 10, i * 100, -i}).has_value());
    }
    EXPECT_TRUE(table.isFull());
    for (int row = 1; row <= kMaxRecords; ++row) {
        EXPECT_EQ(table.at(row, 1), row);
        EXPECT_EQ(table.at(row, 2), row * 10);
        EXPECT_EQ(table.at(row, 3), row * 100);
        EXPECT_EQ(table.at(row, 4), -row);
    }
    const auto refused = table.append({31, 0, 0, 0});
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->kind, RecordKind::TableFull);
    EXPECT_EQ(refused->number, 30u);
    EXPECT_EQ(table.recordCount(), kMaxRecords);
    EXPECT_EQ(table.at(30, 1), 30);
}

TEST(RecordTable, DuplicateIdsAreSeparateRows) {
    RecordTable<std::string> table;
    ASSERT_FALSE(table.append({"512", "Smith", "Ann", "85"}).has_value());
    ASSERT_FALSE(table.append({"512", "Smyth", "Anne", "90"}).has_value());
    EXPECT_EQ(table.recordCount(), 2);
    EXPECT_EQ(table.at(1, 2), "Smith");
    EXPECT_EQ(table.at(2, 2), "Smyth");
}

TEST(RecordTable, RowsAndColumnsOutsideTheGridAreProgrammerErrors) {
    const RecordTable<std::string> table;
    const std::pair<int, int> outside[] = {{0, 1}, {31, 1}, {1, 0}, {1, 5}, {-1, -1}};
    for (const auto& [row, column] : outside) {
        SCOPED_TRACE(std::to_string(row) + "," + std::to_string(column));
        EXPECT_THROW((void)table.at(row, column), std::out_of_range);
    }
}

}  // namespace
}  // namespace klas
