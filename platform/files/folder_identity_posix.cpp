#include <fcntl.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/descriptor.h"
#include "platform/files/digest.h"
#include "platform/files/file_calls_posix.h"
#include "platform/files/folder_identity.h"

// A folder is its volume and its place there. The device number does not tell the volume
// (btrfs, NFS, SMB and FUSE get a new one at each mount, a stick another one in another
// port), nor do FAT, exFAT and FUSE keep a folder's inode number (they number the folders
// they read afresh, after the kernel forgot them): so the volume is told by its UUID or
// serial, or by the share it is mounted from, and where inode numbers are not kept, the
// folder by its path within the volume and its time of creation.
namespace klas {

namespace {

// The line of /proc/self/mountinfo that describes one mount.
struct Mount {
    std::string root;        // the mount's root within its file system
    std::string mountPoint;  // where it is mounted
    std::string type;        // its file system type ("fuse.sshfs" for a FUSE one)
    std::string source;      // the device or share it is mounted from
    std::string options;     // the file system's own options
};

// The text of mountinfo's FIELD, whose spaces, tabs, line breaks and backslashes are octal.
std::string unescaped(std::string_view field) {
    std::string text;
    for (std::size_t at = 0; at < field.size(); ++at) {
        if (field[at] == '\\' && at + 3 < field.size()) {
            const std::string digits(field.substr(at + 1, 3));
            char* end = nullptr;
            const long value = std::strtol(digits.c_str(), &end, 8);
            if (end == digits.c_str() + 3) {
                text += static_cast<char>(value);
                at += 3;
                continue;
            }
        }
        text += field[at];
    }
    return text;
}

// The mount of ID, from this process's view of the mounts; nothing when it is not found.
std::optional<Mount> mountOf(std::uint64_t id) {
    std::ifstream in("/proc/self/mountinfo");
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string mountId, parent, numbers, root, point;
        if (!(fields >> mountId >> parent >> numbers >> root >> point)) continue;
        if (mountId != std::to_string(id)) continue;
        const std::size_t dash = line.find(" - ");
        if (dash == std::string::npos) return std::nullopt;
        std::istringstream rest(line.substr(dash + 3));
        Mount mount{unescaped(root), unescaped(point), {}, {}, {}};
        std::string source;
        rest >> mount.type >> source >> mount.options;
        mount.source = unescaped(source);
        return mount;
    }
    return std::nullopt;
}

bool isOneOf(std::string_view type, std::initializer_list<std::string_view> types) {
    for (const auto t : types) {
        if (type == t) return true;
    }
    return false;
}

bool hasOption(std::string_view options, std::string_view option) {
    const std::string padded = "," + std::string(options) + ",";
    return padded.find("," + std::string(option) + ",") != std::string::npos;
}

// File systems whose volume's UUID is in statfs's f_fsid, the same at every mount.
bool fsidFromUuid(std::string_view type) {
    return isOneOf(type, {"ext2", "ext3", "ext4", "btrfs"});
}

// The value of KEY in udev's record of the block device DEVICE: readable by every user.
std::string udevValue(dev_t device, std::string_view key) {
    std::ifstream in("/run/udev/data/b" + std::to_string(major(device)) + ":" +
                     std::to_string(minor(device)));
    const std::string wanted = "E:" + std::string(key) + "=";
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(wanted)) return line.substr(wanted.size());
    }
    return {};
}

// True when the block device SOURCE holds NTFS, whose FUSE driver gives each file its number
// in the volume's file table.
bool holdsNtfs(const std::string& source) {
    struct stat device {};
    if (::stat(source.c_str(), &device) != 0 || !S_ISBLK(device.st_mode)) return false;
    if (udevValue(device.st_rdev, "ID_FS_TYPE") == "ntfs") return true;
    Descriptor fd(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    char name[8];
    return fd.valid() && ::pread(fd.get(), name, sizeof name, 3) == sizeof name &&
           std::string_view(name, sizeof name) == "NTFS    ";
}

// File systems that keep a folder's inode number for as long as the folder is.
bool keepsInodeNumbers(const Mount& mount) {
    if (mount.type == "fuseblk") return holdsNtfs(mount.source);
    if (mount.type == "cifs" || mount.type == "smb3")
        return !hasOption(mount.options, "noserverino");
    return isOneOf(mount.type, {"ext2", "ext3", "ext4", "btrfs", "xfs", "f2fs", "jfs", "reiserfs",
                                "ntfs3", "ntfs", "hfsplus", "zfs", "nfs", "nfs4", "tmpfs"});
}

// File systems reached over a network, told by the share they are mounted from.
bool overTheNetwork(std::string_view type) {
    return isOneOf(type, {"nfs", "nfs4", "cifs", "smb3", "fuse.sshfs", "9p", "afs", "ceph",
                          "fuse.rclone", "davfs", "fuse.davfs2"});
}

// The UUID whose link in /dev/disk/by-uuid leads to the block device DEVICE.
std::string uuidLinkTo(dev_t device) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/disk/by-uuid", ec)) {
        struct stat st {};
        if (::stat(entry.path().c_str(), &st) == 0 && S_ISBLK(st.st_mode) && st.st_rdev == device) {
            return entry.path().filename().string();
        }
    }
    return {};
}

// The serial number that FAT, exFAT and NTFS keep in their boot sector, where the device may
// be read (root, or the group disk).
std::string bootSectorSerial(const std::string& device) {
    Descriptor fd(::open(device.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    unsigned char sector[512];
    if (!fd.valid() || ::pread(fd.get(), sector, sizeof sector, 0) != sizeof sector) return {};
    if (sector[510] != 0x55 || sector[511] != 0xAA) return {};
    auto hex = [&](std::size_t at, std::size_t size) {
        std::string text;
        char byte[3];
        for (std::size_t i = size; i-- > 0;) {
            std::snprintf(byte, sizeof byte, "%02X", sector[at + i]);
            text += byte;
        }
        return text;
    };
    const std::string_view name(reinterpret_cast<const char*>(sector) + 3, 8);
    if (name == "EXFAT   ") return "exfat-" + hex(0x64, 4);
    if (name == "NTFS    ") return "ntfs-" + hex(0x48, 8);
    if (std::string_view(reinterpret_cast<const char*>(sector) + 0x52, 5) == "FAT32") {
        return "fat-" + hex(0x43, 4);
    }
    if (sector[0x26] == 0x29) return "fat-" + hex(0x27, 4);
    return {};
}

// What names the volume of MOUNT, whose folder FD is open: its UUID or serial, or its share;
// empty when nothing does.
std::string volumeName(const Mount& mount, int fd) {
    if (overTheNetwork(mount.type)) return mount.type + ":" + mount.source;
    if (fsidFromUuid(mount.type)) {
        struct statfs fs {};
        if (::fstatfs(fd, &fs) == 0) {
            unsigned long long id = 0;
            static_assert(sizeof fs.f_fsid <= sizeof id);
            std::memcpy(&id, &fs.f_fsid, sizeof fs.f_fsid);
            if (id != 0) return "fsid:" + std::to_string(id);
        }
    }
    if (isOneOf(mount.type, {"vfat", "msdos"})) {
        std::uint32_t serial = 0;
        if (::ioctl(fd, FAT_IOCTL_GET_VOLUME_ID, &serial) == 0) {
            return "fat-serial:" + std::to_string(serial);
        }
    }
    struct stat device {};
    if (!mount.source.starts_with("/dev/") || ::stat(mount.source.c_str(), &device) != 0 ||
        !S_ISBLK(device.st_mode)) {
        return {};
    }
    if (auto uuid = udevValue(device.st_rdev, "ID_FS_UUID"); !uuid.empty()) return "uuid:" + uuid;
    if (auto uuid = uuidLinkTo(device.st_rdev); !uuid.empty()) return "uuid:" + uuid;
    if (auto serial = bootSectorSerial(mount.source); !serial.empty()) return "serial:" + serial;
    return {};
}

std::uint64_t numberOf(const std::string& text) { return digestOf(text).hash[0]; }

}  // namespace

Result<std::optional<FolderIdentity>> folderIdentity(const std::filesystem::path& folder) {
    // Network clients trust what they last heard of a path for a while (CIFS a second,
    // sshfs longer): a folder moved back on the server would still be the other one here.
    // A forced look asks the server, and the kernel looks the path up again where the
    // folder at it is another.
    struct statx fresh {};
    (void)::statx(AT_FDCWD, folder.c_str(), AT_STATX_FORCE_SYNC, STATX_INO, &fresh);
    struct stat st {};
    if (fileCalls().stat(folder.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return std::optional<FolderIdentity>();
        return systemProblem(ProblemKind::CannotOpen, folder, errno);
    }
    if (!S_ISDIR(st.st_mode)) return std::optional<FolderIdentity>();
    FolderIdentity identity{static_cast<std::uint64_t>(st.st_dev),
                            static_cast<std::uint64_t>(st.st_ino)};
    // Where the mount cannot be told, the device and inode numbers as the system gives them:
    // a stick put back may then be refused, never another one taken for it.
    Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct statx sx {};
    if (!fd.valid() ||
        ::statx(fd.get(), "", AT_EMPTY_PATH, STATX_INO | STATX_BTIME | STATX_MNT_ID, &sx) != 0 ||
        !(sx.stx_mask & STATX_MNT_ID) || sx.stx_ino != st.st_ino) {
        return std::optional(identity);
    }
    const auto mount = mountOf(sx.stx_mnt_id);
    if (!mount) return std::optional(identity);
    const std::string volume = volumeName(*mount, fd.get());
    if (volume.empty()) return std::optional(identity);
    identity.device = numberOf(volume);
    if (keepsInodeNumbers(*mount)) return std::optional(identity);
    // Its place within the volume: the mount's root there, and the way from the mount point.
    char real[PATH_MAX];
    if (::realpath(folder.c_str(), real) == nullptr) return std::optional(identity);
    const std::filesystem::path within =
        std::filesystem::path(mount->root) /
        std::filesystem::path(real).lexically_relative(mount->mountPoint);
    std::string place = "path:" + within.lexically_normal().string();
    // In whole seconds: FAT keeps hundredths on the disk, while a folder just made holds the
    // clock's nanoseconds until the kernel reads it again. exFAT's kernel driver (Linux 6.1)
    // writes the time of a rename within the folder over the folder's time of creation, and
    // every save renames: not to be relied on.
    if ((sx.stx_mask & STATX_BTIME) && mount->type != "exfat") {
        place += "\nborn:" + std::to_string(sx.stx_btime.tv_sec);
    } else {
        identity.byPlaceAlone = true;
    }
    identity.node = numberOf(place);
    return std::optional(identity);
}

}  // namespace klas
