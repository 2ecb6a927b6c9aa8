/*
 * Checks how nativePath turns drive paths into native ones, by a table of spellings and expected
 * paths.
 */
#include "platform/files/drive_path.h"

#include <gtest/gtest.h>

#include "tests/support/temp_home.h"

namespace klas {
namespace {

TEST(DrivePath, DriveCIsTheHomeFolderWhateverTheLetterCase) {
    // Made before the table, whose expected paths are built from it; nativePath is handed no home
    // and must find this one itself.
    test::TempHome home;
    struct Case {
        const char* name;
        const char* drivePath;
        std::filesystem::path expected;
    };
    // Drives other than C get a folder named by the lower-case letter: E:\a becomes drive_e/a
    // under the home. Without a letter, the home plays no part.
    const Case cases[] = {
        {"register", "C:\\klas318\\k318_info.dat", home.path() / "klas318" / "k318_info.dat"},
        {"viewer spelling", "c:\\klas318\\k318_info.dat",
         home.path() / "klas318" / "k318_info.dat"},
        {"marks", "C:\\klas318\\k318_assg_info.dat",
         home.path() / "klas318" / "k318_assg_info.dat"},
        {"other drive", "D:\\data\\x.dat", home.path() / "drive_d" / "data" / "x.dat"},
        {"other drive upper", "E:\\a", home.path() / "drive_e" / "a"},
        {"doubled backslash", "C:\\klas318\\\\x", home.path() / "klas318" / "x"},
        {"no drive letter", "klas318\\x", std::filesystem::path("klas318") / "x"},
        {"absolute without drive letter", "/tmp/k.dat", std::filesystem::path("/tmp/k.dat")},
        {"rooted with a backslash", "\\klas318\\x", std::filesystem::path("/klas318/x")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Paths compare element by element, so a doubled separator left in the result would still
        // match.
        EXPECT_EQ(nativePath(c.drivePath), c.expected);
    }
}

}  // namespace
}  // namespace klas
