// What the register and the marks file have in common, run for both: where they live, the
// empty file, a 31st record, a missing or unreadable file, and a save after another writer's.
#include <gtest/gtest.h>

#include <cerrno>

#include "records/marks_file.h"
#include "records/record_store.h"
#include "records/register_file.h"
#include "tests/support/tables.h"
#include "tests/support/temp_home.h"

namespace klas {
namespace {

struct Register {
    using Module = RegisterFile;
    static constexpr const char* kFileName = "k318_info.dat";
    static Module::Entry entry(int i) { return {std::to_string(i), "F", "G", "1"}; }
    static std::string line(int i) { return "\"" + std::to_string(i) + "  F  G  1  \"\r\n"; }
    static std::string id(int i) { return std::to_string(i); }
};

struct Marks {
    using Module = MarksFile;
    static constexpr const char* kFileName = "k318_assg_info.dat";
    static Module::Entry entry(int i) { return {std::to_string(i), "1", "2", "3"}; }
    static std::string line(int i) { return std::to_string(i) + ",1,2,3\r\n"; }
    static std::string id(int i) { return std::to_string(i); }
};

template <class File>
class FileModule : public ::testing::Test {
protected:
    using Module = typename File::Module;
    static std::string lines(int from, int to) {
        std::string out;
        for (int i = from; i <= to; ++i) out += File::line(i);
        return out;
    }
    LoadReport load(typename Module::Table& table) const {
        return test::loadTable<Module>(test::dataFile(Module::kFileName), table);
    }
    test::TempHome home;
};

using Files = ::testing::Types<Register, Marks>;
TYPED_TEST_SUITE(FileModule, Files);

TYPED_TEST(FileModule, LivesInTheHomeFolder) {
    EXPECT_EQ(test::dataFile(TestFixture::Module::kFileName),
              this->home.path() / "klas318" / TypeParam::kFileName);
}

TYPED_TEST(FileModule, EmptyTableSavesAnEmptyFileAndEmptyFileLoadsEmpty) {
    using Module = typename TestFixture::Module;
    ASSERT_FALSE(
        test::saveTable<Module>(test::dataFile(Module::kFileName), typename Module::Table{}));
    EXPECT_EQ(test::fileBytes(test::dataFile(Module::kFileName)), "");
    typename Module::Table table;
    const LoadReport report = this->load(table);
    EXPECT_TRUE(report.whole());
    EXPECT_FALSE(report.missing.has_value());
    EXPECT_EQ(table.recordCount(), 0);
}

TYPED_TEST(FileModule, MoreThanThirtyRecordsLoadsTheFirstThirtyAndSaysSo) {
    using Module = typename TestFixture::Module;
    test::writeBytes(test::dataFile(Module::kFileName), this->lines(1, 35));
    typename Module::Table table;
    const LoadReport report = this->load(table);
    EXPECT_EQ(table.recordCount(), kMaxRecords);
    EXPECT_EQ(Module::idText(table, 30), TypeParam::id(30));
    ASSERT_EQ(report.problems.size(), 1u);
    EXPECT_EQ(report.problems[0].line, 31);
    EXPECT_EQ(report.problems[0].kind, RecordKind::TooManyRecords);
    EXPECT_EQ(report.problems[0].number, 35u);
}

TYPED_TEST(FileModule, MissingFileIsToldApartFromOneThatCannotBeRead) {
    using Module = typename TestFixture::Module;
    typename Module::Table table;
    const LoadReport missing = this->load(table);
    EXPECT_TRUE(missing.whole());
    ASSERT_TRUE(missing.missing.has_value());
    EXPECT_EQ(missing.missing->code, ENOENT);

    std::filesystem::create_directories(test::dataFile(Module::kFileName));  // a folder, not a file
    const LoadReport folder = this->load(table);
    EXPECT_FALSE(folder.whole());
    EXPECT_FALSE(folder.missing.has_value());
    EXPECT_EQ(table.recordCount(), 0);
}

TYPED_TEST(FileModule, ASaveAfterAnotherWritersKeepsBoth) {
    using Module = typename TestFixture::Module;
    test::writeBytes(test::dataFile(Module::kFileName), this->lines(1, 2));
    FileRecordStore<Module> store(std::locale::classic(), test::dataFile(Module::kFileName));
    ASSERT_TRUE(store.load().whole());
    ASSERT_FALSE(store.append(TypeParam::entry(9)).has_value());
    test::writeBytes(test::dataFile(Module::kFileName),
                     this->lines(1, 3));  // another program saved
    const SaveOutcome outcome = store.save();
    EXPECT_EQ(outcome.status, SaveStatus::Saved);
    EXPECT_TRUE(outcome.changedOnDisk);
    EXPECT_EQ(test::fileBytes(test::dataFile(Module::kFileName)),
              this->lines(1, 3) + TypeParam::line(9));
}

}  // namespace
}  // namespace klas
