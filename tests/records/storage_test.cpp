// Saves on the storage teachers use, as the store sees it on either system: a data folder
// that is not the one the file was read from, as a stick taken out leaves it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "records/record_store.h"
#include "records/register_file.h"
#include "tests/support/temp_home.h"

namespace klas {
namespace {

const std::string kOld = "\"1  A  B  1  \"\r\n";
const std::string kEntered = "\"2  Lee  Bo  7  \"\r\n";

TEST(Storage, ASaveWritesNothingIntoAnotherFolderOfTheSameName) {
    struct Case {
        const char* name;
        bool folderLeft;  // an empty folder stands in its place, as a mount point does
    };
    for (const Case c :
         {Case{"another folder made in its place", true}, Case{"the folder gone", false}}) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        const auto path = test::dataFile(RegisterFile::kFileName);
        const auto folder = path.parent_path();
        test::writeBytes(path, kOld);
        FileRecordStore<RegisterFile> store(std::locale::classic(),
                                            test::dataFile(RegisterFile::kFileName));
        ASSERT_TRUE(store.load().whole());
        ASSERT_FALSE(store.append({"2", "Lee", "Bo", "7"}).has_value());
        // The stick taken out: its folder elsewhere, perhaps an empty one under its name.
        const auto away = home.path() / "stick-away";
        std::filesystem::rename(folder, away);
        if (c.folderLeft) std::filesystem::create_directory(folder);

        const SaveOutcome refused = store.save();
        EXPECT_EQ(refused.status, SaveStatus::Failed);
        ASSERT_TRUE(refused.problem.has_value());
        EXPECT_EQ(refused.problem->kind, ProblemKind::FolderReplaced);
        EXPECT_EQ(refused.problem->path, folder.string());
        EXPECT_FALSE(refused.wasRemoved);
        if (c.folderLeft) {
            EXPECT_EQ(test::folderListing(folder), "");
        } else {
            EXPECT_FALSE(std::filesystem::exists(folder));  // not made again
        }

        // The stick back: the same store saves, and nothing typed is lost.
        std::filesystem::remove(folder);
        std::filesystem::rename(away, folder);
        const SaveOutcome saved = store.save();
        EXPECT_EQ(saved.status, SaveStatus::Saved);
        EXPECT_FALSE(saved.changedOnDisk);
        EXPECT_EQ(test::fileBytes(path), kOld + kEntered);
    }
}

TEST(Storage, AFirstSaveMakesTheFolderAndIsThenHeldToIt) {
    test::TempHome home;
    const auto path = test::dataFile(RegisterFile::kFileName);
    FileRecordStore<RegisterFile> store(std::locale::classic(),
                                        test::dataFile(RegisterFile::kFileName));
    ASSERT_TRUE(store.load().missing.has_value());
    ASSERT_FALSE(store.append({"2", "Lee", "Bo", "7"}).has_value());
    ASSERT_EQ(store.save().status, SaveStatus::Saved);
    const auto away = home.path() / "klas318-away";
    std::filesystem::remove_all(away);
    std::filesystem::rename(path.parent_path(), away);
    std::filesystem::create_directory(path.parent_path());
    ASSERT_FALSE(store.append({"3", "Lee", "Bo", "7"}).has_value());
    EXPECT_EQ(store.save().status, SaveStatus::Failed);
    EXPECT_EQ(test::folderListing(path.parent_path()), "");
    std::filesystem::remove_all(away);
}

TEST(Storage, ASaveOfTheRecordsThatAFailedSaveLeftSaysNothingOfIt) {
    // A save refused while a virus scanner held its new file left that file, with the very
    // records the next save writes: it goes once they are written, unsaid.
    test::TempHome home;
    const auto path = test::dataFile(RegisterFile::kFileName);
    test::writeBytes(path, kOld);
    FileRecordStore<RegisterFile> store(std::locale::classic(), path);
    ASSERT_TRUE(store.load().whole());
    ASSERT_FALSE(store.append({"2", "Lee", "Bo", "7"}).has_value());
    test::writeBytes(path.parent_path() / ".k318_info.dat.abcdefgh.tmp", kOld + kEntered);
    const SaveOutcome saved = store.save();
    EXPECT_EQ(saved.status, SaveStatus::Saved);
    EXPECT_TRUE(saved.leftoversKept.empty());
    EXPECT_EQ(test::fileBytes(path), kOld + kEntered);
    EXPECT_EQ(test::folderListing(path.parent_path()), "k318_info.dat\n");
}

TEST(Storage, TheLoadFindsTheFilesKeptBesideTheDataFileByTheirNumbers) {
    test::TempHome home;
    const auto path = test::dataFile(RegisterFile::kFileName);
    test::writeBytes(path, kOld);
    const auto folder = path.parent_path();
    for (const char* name :
         {"k318_info.dat.kept-10", "k318_info.dat.kept-2", "k318_info.dat.kept-1",
          // Not kept copies of this file:
          "k318_info.dat.kept-", "k318_info.dat.kept-x", "k318_info.dat.kept-1x",
          "k318_info.dat.kept-1000", "k318_assg_info.dat.kept-1", "k318_info.dat.kept"}) {
        test::writeBytes(folder / name, kEntered);
    }
    FileRecordStore<RegisterFile> store(std::locale::classic(), path);
    const LoadReport report = store.load();
    EXPECT_TRUE(report.whole());
    const std::vector<std::filesystem::path> expected = {folder / "k318_info.dat.kept-1",
                                                         folder / "k318_info.dat.kept-2",
                                                         folder / "k318_info.dat.kept-10"};
    EXPECT_EQ(report.keptCopies, expected);
    // A fresh folder has none.
    std::filesystem::remove_all(folder);
    FileRecordStore<RegisterFile> first(std::locale::classic(), path);
    EXPECT_TRUE(first.load().keptCopies.empty());
}

}  // namespace
}  // namespace klas
