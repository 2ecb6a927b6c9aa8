// Saves on real file systems, each made on a loop device (or in memory) and mounted as the
// data folder's place, as sticks and disks are: the records counted after writers that take
// no lock, and after the stick is taken out and put back. Needs root, for the mounts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

#include "platform/files/file_calls_posix.h"
#include "records/record_store.h"
#include "records/register_file.h"
#include "tests/support/describe_problem.h"
#include "tests/support/save_faults.h"
#include "tests/support/temp_home.h"

namespace klas {
namespace {

const std::string kOld = "\"1  A  B  1  \"\r\n";
const std::string kLate = "\"9  Late  Comer  1  \"\r\n";

// What another program that takes no lock appends to the data file at the last moment of a
// save: just before the new file takes the old one's place.
std::string g_late;
bool g_lateWritten = false;
const FileCalls kLastMoment = [] {
    FileCalls calls = systemFileCalls();
    calls.rename = [](const char* from, const char* to, Rename mode) {
        // The last rename that finds the old file at the data file's name: the exchange, or
        // the old file's move to a name of its own.
        const char* data = mode == Rename::Exchange ? to : from;
        if (!g_late.empty() && std::filesystem::path(data).filename() == RegisterFile::kFileName) {
            // At the end, without O_APPEND, which the FUSE vfat refuses (as it refuses a file
            // open elsewhere).
            const int fd = ::open(data, O_WRONLY | O_CLOEXEC);
            if (fd >= 0) {
                g_lateWritten =
                    ::lseek(fd, 0, SEEK_END) >= 0 && ::write(fd, g_late.data(), g_late.size()) ==
                                                         static_cast<ssize_t>(g_late.size());
                ::close(fd);
            }
            g_late.clear();
        }
        return systemFileCalls().rename(from, to, mode);
    };
    return calls;
}();

// A file system: the tool it needs, how it is made on IMAGE, and how DEVICE is mounted on
// FOLDER ("{image}", "{device}", "{folder}" in the commands).
struct FileSystem {
    const char* name;
    const char* tool;
    const char* make;  // empty: mounted without an image (tmpfs)
    const char* mount;
};
const FileSystem kFileSystems[] = {
    {"tmpfs", "mount", "", "mount -t tmpfs -o size=8m tmpfs {folder}"},
    {"ext4", "mkfs.ext4", "mkfs.ext4 -q -F {image}", "mount {device} {folder}"},
    {"btrfs", "mkfs.btrfs", "mkfs.btrfs -q {image}", "mount {device} {folder}"},
    // Mounted for everyone, as desktops mount sticks: no owner or mode of a file's own.
    // Named after its device, as the other FUSE drivers name themselves, so that the stick
    // can be told from another.
    {"vfat through FUSE", "fusefat", "mkfs.vfat {image}",
     "fusefat -o rw+,umask=000,fsname={device} {device} {folder}"},
    {"exFAT through FUSE", "mount.exfat-fuse", "mkfs.exfat {image}",
     "mount.exfat-fuse -o umask=000 {device} {folder}"},
    {"NTFS through FUSE", "ntfs-3g", "mkntfs -F -Q {image}",
     "ntfs-3g -o umask=000 {device} {folder}"},
};

std::string filled(std::string command, const std::string& image, const std::string& device,
                   const std::string& folder) {
    for (const auto& [key, value] :
         {std::pair{"{image}", image}, {"{device}", device}, {"{folder}", folder}}) {
        for (std::size_t at; (at = command.find(key)) != std::string::npos;) {
            command.replace(at, std::strlen(key), value);
        }
    }
    return command + " >/dev/null 2>&1";
}

class FileSystems : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // A mount namespace of this process's own, so that the mounts are seen by no one else.
        s_private = ::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0 &&
                    ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    }
    static inline bool s_private = false;
};

TEST_F(FileSystems, EveryRecordIsKeptOnEach) {
    if (!s_private) GTEST_SKIP() << "mounting file systems needs root and a mount namespace";
    // What a machine may lack, which the test cannot make: loop devices, and FUSE.
    const bool loops = test::exitStatus("losetup -f >/dev/null 2>&1") == 0;
    const bool fuse = std::filesystem::exists("/dev/fuse");
    for (const FileSystem& fs : kFileSystems) {
        SCOPED_TRACE(fs.name);
        if (!test::onPath(fs.tool)) {
            ADD_FAILURE() << fs.tool << " is not installed (scripts/install-deps.sh test)";
            continue;
        }
        const bool needsFuse = std::string_view(fs.name).ends_with("through FUSE");
        if ((*fs.make != '\0' && !loops) || (needsFuse && !fuse)) {
            std::printf("%s: not tried, this machine has no %s\n", fs.name,
                        loops ? "FUSE" : "loop devices");
            continue;
        }
        test::TempHome home;
        const auto stick = home.path() / "stick";
        const auto image = home.path() / "stick.img";
        std::filesystem::create_directory(stick);
        std::string device;
        if (*fs.make != '\0') {
            test::writeBytes(image, "");
            std::filesystem::resize_file(image, std::uintmax_t{200} << 20);  // sparse
            ASSERT_EQ(test::exitStatus(filled(fs.make, image, "", "")), 0);
            device = test::commandOutput("losetup -f --show " + image.string());
            while (!device.empty() && device.back() == '\n') device.pop_back();
            ASSERT_FALSE(device.empty());
        }
        const std::string mount = filled(fs.mount, image, device, stick);
        ASSERT_EQ(test::exitStatus(mount), 0) << mount;
        // The data folder on the stick, reached through a link as a synced or mounted one.
        const auto folder = stick / "klas318";
        std::filesystem::create_directory(folder);
        std::filesystem::create_directory_symlink(folder, home.path() / "klas318");
        const auto path = test::dataFile(RegisterFile::kFileName);
        test::writeBytes(path, kOld);

        FileRecordStore<RegisterFile> store(std::locale::classic(),
                                            test::dataFile(RegisterFile::kFileName));
        ASSERT_TRUE(store.load().whole());
        // A first save finds out how the file system replaces a file (exFAT through FUSE 3
        // takes the exchange and renames instead).
        ASSERT_TRUE(store.save().saved());
        ASSERT_FALSE(store.append({"2", "Lee", "Bo", "7"}).has_value());
        g_late = kLate;
        g_lateWritten = false;
        const SaveOutcome first = test::saveThrough(store, kLastMoment);
        g_late.clear();
        EXPECT_TRUE(first.saved()) << (first.problem ? describeForTerminal(*first.problem) : "");
        // What the other program could write is kept; it could everywhere but on the FUSE vfat.
        EXPECT_EQ(first.mergedDuringSave, g_lateWritten ? 1 : 0);
        EXPECT_TRUE(g_lateWritten || std::string_view(fs.name) == "vfat through FUSE");
        std::string expected = kOld + "\"2  Lee  Bo  7  \"\r\n" + (g_lateWritten ? kLate : "");
        EXPECT_EQ(test::fileBytes(path), expected);

        // Taken out while the window is open: nothing written into the empty mount point.
        // (A tmpfs keeps nothing to be put back.)
        if (device.empty()) {
            (void)test::exitStatus("umount " + stick.string());
            continue;
        }
        ASSERT_EQ(test::exitStatus("umount -l " + stick.string()), 0);
        ASSERT_FALSE(store.append({"3", "Lee", "Bo", "7"}).has_value());
        const SaveOutcome pulled = store.save();
        EXPECT_EQ(pulled.status, SaveStatus::Failed);
        ASSERT_TRUE(pulled.problem.has_value());
        EXPECT_EQ(pulled.problem->kind, ProblemKind::FolderReplaced);
        EXPECT_EQ(test::folderListing(stick), "");
        // Put back: the same window saves, and every record is there.
        ASSERT_EQ(test::exitStatus(mount), 0) << mount;
        const SaveOutcome back = store.save();
        EXPECT_TRUE(back.saved()) << (back.problem ? describeForTerminal(*back.problem) : "");
        EXPECT_FALSE(back.changedOnDisk);
        expected += "\"3  Lee  Bo  7  \"\r\n";
        EXPECT_EQ(test::fileBytes(path), expected);
        EXPECT_EQ(test::folderListing(folder), "k318_info.dat\n");

        (void)test::exitStatus("umount " + stick.string() + " >/dev/null 2>&1");
        if (!device.empty()) (void)test::exitStatus("losetup -d " + device);
    }
}

// A file system of kFileSystems made on a loop device and mounted at a folder: a stick.
class Stick {
public:
    // FS made on IMAGE and mounted at FOLDER, with OPTIONS added to its own.
    Stick(const FileSystem& fs, std::filesystem::path image, std::filesystem::path folder,
          const std::string& options = "")
        : m_folder(std::move(folder)), m_image(std::move(image)) {
        std::filesystem::create_directories(m_folder);
        test::writeBytes(m_image, "");
        std::filesystem::resize_file(m_image, std::uintmax_t{200} << 20);  // sparse
        if (test::exitStatus(filled(fs.make, m_image, "", "")) != 0) return;
        m_device = test::commandOutput("losetup -f --show " + m_image.string());
        while (!m_device.empty() && m_device.back() == '\n') m_device.pop_back();
        m_mount = filled(fs.mount, m_image, m_device, m_folder);
        if (!options.empty()) {
            const auto at = m_mount.find("umask=000");
            if (at != std::string::npos) m_mount.insert(at + 9, "," + options);
        }
        m_mounted = !m_device.empty() && putIn();
    }
    Stick(const Stick&) = delete;
    Stick& operator=(const Stick&) = delete;
    ~Stick() {
        takeOut();
        if (!m_device.empty()) (void)test::exitStatus("losetup -d " + m_device);
    }
    bool mounted() const { return m_mounted; }
    const std::filesystem::path& folder() const { return m_folder; }
    bool putIn() { return m_mounted = test::exitStatus(m_mount) == 0; }
    void takeOut() {
        if (m_mounted) (void)test::exitStatus("umount " + m_folder.string() + " >/dev/null 2>&1");
        m_mounted = false;
    }

private:
    std::filesystem::path m_folder, m_image;
    std::string m_device, m_mount;
    bool m_mounted = false;
};

// The file systems that keep no owner or mode of a file's own, which a user mounts for
// everyone.
bool mountedForEveryone(const FileSystem& fs) {
    return std::string_view(fs.mount).find("umask=000") != std::string_view::npos;
}

TEST_F(FileSystems, AStickMountedForEveryoneTakesTheSavesOfAUserWhoIsNotRoot) {
    if (!s_private) GTEST_SKIP() << "mounting file systems needs root and a mount namespace";
    if (!test::onPath("setpriv")) GTEST_SKIP() << "setpriv is not installed";
    if (test::exitStatus("losetup -f >/dev/null 2>&1") != 0 ||
        !std::filesystem::exists("/dev/fuse")) {
        GTEST_SKIP() << "this machine has no loop devices or no FUSE";
    }
    for (const FileSystem& fs : kFileSystems) {
        if (!mountedForEveryone(fs) || !test::onPath(fs.tool)) continue;
        SCOPED_TRACE(fs.name);
        test::TempHome home;
        ASSERT_EQ(::chmod(home.path().c_str(), 0755), 0);
        // Mounted by root for everyone (owner root, every file's mode 0777), as desktops and
        // administrators mount sticks; FUSE lets other users in only when told so.
        Stick stick(fs, home.path() / "stick.img", home.path() / "stick", "allow_other");
        ASSERT_TRUE(stick.mounted());
        const auto folder = stick.folder() / "klas318";
        std::filesystem::create_directory(folder);
        const auto helper = test::runnableByAll(SAVE_REGISTER_PATH, home.path());
        const auto error = home.path() / "error.txt";
        std::string expected;
        // The first save makes the file; the next replaces the one that the first made.
        for (const char* id : {"1", "2"}) {
            SCOPED_TRACE(id);
            const int status = test::exitStatus(
                "setpriv --reuid=65534 --regid=65534 --clear-groups " + helper.string() + " --in " +
                folder.string() + " once " + id + " >/dev/null 2>" + error.string());
            EXPECT_EQ(status, 0) << test::fileBytes(error);
            expected += "\"" + std::string(id) + "  Kay  Al  1  \"\r\n";
            EXPECT_EQ(test::fileBytes(folder / RegisterFile::kFileName), expected);
            EXPECT_EQ(test::folderListing(folder), "k318_info.dat\n");
        }
    }
}

TEST_F(FileSystems, TheSameStickPutBackIsAcceptedAndAnotherRefused) {
    if (!s_private) GTEST_SKIP() << "mounting file systems needs root and a mount namespace";
    if (test::exitStatus("losetup -f >/dev/null 2>&1") != 0) GTEST_SKIP() << "no loop devices";
    const bool fuse = std::filesystem::exists("/dev/fuse");
    for (const FileSystem& fs : kFileSystems) {
        if (*fs.make == '\0' || !test::onPath(fs.tool)) continue;
        if (std::string_view(fs.name).ends_with("through FUSE") && !fuse) continue;
        SCOPED_TRACE(fs.name);
        test::TempHome home;
        const auto place = home.path() / "stick";
        const auto folder = place / "klas318";
        const auto path = test::dataFile(RegisterFile::kFileName);
        Stick ours(fs, home.path() / "ours.img", place);
        ASSERT_TRUE(ours.mounted());
        std::filesystem::create_directory(folder);
        std::filesystem::create_directory_symlink(folder, home.path() / "klas318");
        test::writeBytes(path, kOld);
        FileRecordStore<RegisterFile> store(std::locale::classic(),
                                            test::dataFile(RegisterFile::kFileName));
        ASSERT_TRUE(store.load().whole());
        ASSERT_FALSE(store.append({"2", "Lee", "Bo", "7"}).has_value());
        ours.takeOut();

        // Another stick made alike in its place: the same folder made first on it (the same
        // inode number on btrfs, the same path everywhere), holding the same file.
        {
            // mkntfs takes its serial number from the clock's second: a stick made in the same
            // second is ours cloned.
            std::this_thread::sleep_for(std::chrono::milliseconds(1100));
            Stick another(fs, home.path() / "another.img", place);
            ASSERT_TRUE(another.mounted());
            std::filesystem::create_directory(folder);
            test::writeBytes(path, kOld);
            const SaveOutcome refused = store.save();
            EXPECT_EQ(refused.status, SaveStatus::Failed);
            EXPECT_TRUE(refused.problem && refused.problem->kind == ProblemKind::FolderReplaced)
                << (refused.problem ? describeForTerminal(*refused.problem) : "saved");
            EXPECT_EQ(test::fileBytes(path), kOld);
            EXPECT_EQ(test::folderListing(folder), "k318_info.dat\n");
            // Taken out and put in again: each mount takes a device number of its own.
            another.takeOut();
            ASSERT_TRUE(another.putIn());
        }

        // Ours back, after the other's mounts: the same window saves every record.
        ASSERT_TRUE(ours.putIn());
        const SaveOutcome back = store.save();
        EXPECT_TRUE(back.saved()) << (back.problem ? describeForTerminal(*back.problem) : "");
        EXPECT_EQ(test::fileBytes(path), kOld + "\"2  Lee  Bo  7  \"\r\n");
        EXPECT_EQ(test::folderListing(folder), "k318_info.dat\n");

        // Another folder of the name on our stick, ours moved aside: refused everywhere. FAT
        // and exFAT through FUSE keep neither inode numbers nor times of creation, so that
        // there the folder is known by its path alone, and told by the data file it lacks.
        const std::string_view name = fs.name;
        const bool byPlace = name == "vfat through FUSE" || name == "exFAT through FUSE";
        std::filesystem::rename(folder, place / "klas318.old");
        std::filesystem::create_directory(folder);
        ASSERT_FALSE(store.append({"3", "Lee", "Bo", "7"}).has_value());
        const SaveOutcome another = store.save();
        EXPECT_EQ(another.status, SaveStatus::Failed);
        ASSERT_TRUE(another.problem && another.problem->kind == ProblemKind::FolderReplaced)
            << (another.problem ? describeForTerminal(*another.problem) : "saved");
        EXPECT_EQ(another.problem->number, byPlace ? kDataFileGone : 0);
        EXPECT_EQ(test::folderListing(folder), "");

        // Ours back under its name: the same window saves what it holds. (fusefat empties
        // a folder that it renames: the files' clusters are lost.)
        if (name == "vfat through FUSE") continue;
        std::filesystem::remove(folder);
        std::filesystem::rename(place / "klas318.old", folder);
        const SaveOutcome ownBack = store.save();
        EXPECT_TRUE(ownBack.saved())
            << (ownBack.problem ? describeForTerminal(*ownBack.problem) : "");
        const std::string saved = kOld + "\"2  Lee  Bo  7  \"\r\n\"3  Lee  Bo  7  \"\r\n";
        EXPECT_EQ(test::fileBytes(path), saved);
        EXPECT_EQ(test::folderListing(folder), "k318_info.dat\n");

        // The file gone from its name between the two renames of a save (here one that was
        // killed there): still our folder, and the clean-up puts the file back.
        if (!byPlace) continue;
        std::filesystem::rename(path, folder / ".k318_info.dat.abcdefgh.old");
        ASSERT_FALSE(store.append({"4", "Lee", "Bo", "7"}).has_value());
        const SaveOutcome onItsWay = store.save();
        EXPECT_TRUE(onItsWay.saved())
            << (onItsWay.problem ? describeForTerminal(*onItsWay.problem) : "");
        EXPECT_EQ(test::fileBytes(path), saved + "\"4  Lee  Bo  7  \"\r\n");
        EXPECT_EQ(test::folderListing(folder), "k318_info.dat\n");

        // The data file deleted: refused as above, until the user says to save there.
        std::filesystem::remove(path);
        ASSERT_FALSE(store.append({"5", "Lee", "Bo", "7"}).has_value());
        const SaveOutcome gone = store.save();
        EXPECT_TRUE(gone.folderWithoutItsFile());
        EXPECT_EQ(test::folderListing(folder), "");
        const SaveOutcome told = store.save(SaveConsent::IntoTheFolderAsItIs);
        EXPECT_TRUE(told.saved()) << (told.problem ? describeForTerminal(*told.problem) : "");
        EXPECT_EQ(test::fileBytes(path), saved + "\"4  Lee  Bo  7  \"\r\n\"5  Lee  Bo  7  \"\r\n");
    }
}

}  // namespace
}  // namespace klas
