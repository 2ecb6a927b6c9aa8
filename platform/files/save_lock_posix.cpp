#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <fstream>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/files/file_calls_posix.h"
#include "platform/files/links.h"
#include "platform/files/save_lock.h"

namespace klas {

namespace {

constexpr std::string_view kFirstLine = "klas318 save lock\n";
constexpr std::size_t kMaxLockFile = 4096;
// How long a lock file may stay made but not written whole, while its save writes it.
constexpr std::chrono::seconds kUnwritten{2};

// What a lock file says of its holder; boot tells whether this computer has been started
// again since (another computer of the same name has another one too).
struct Holder {
    LockHolder said;
    std::string boot;
};

std::string bootId() {
    std::ifstream in("/proc/sys/kernel/random/boot_id");
    std::string id;
    std::getline(in, id);
    return id;
}

std::string hostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return "?";
    return name;
}

std::string userName() {
    const uid_t uid = ::geteuid();
    passwd entry{}, *found = nullptr;
    char buffer[1024];
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
        return found->pw_name;
    }
    return std::to_string(uid);
}

std::int64_t secondsNow() { return static_cast<std::int64_t>(std::time(nullptr)); }

Holder thisSave() {
    return {{hostName(), userName(), static_cast<long long>(::getpid()), secondsNow()}, bootId()};
}

// One line a field; names and values have no line breaks.
std::string lockText(const Holder& holder) {
    std::string text(kFirstLine);
    text += "host=" + holder.said.host + "\nboot=" + holder.boot +
            "\npid=" + std::to_string(holder.said.pid) + "\nuser=" + holder.said.user +
            "\nsince=" + std::to_string(holder.said.since) + "\n";
    return text;
}

// The holder that TEXT names; nothing when it is not (yet) all written.
std::optional<Holder> holderIn(std::string_view text) {
    if (!text.starts_with(kFirstLine) || !text.ends_with('\n')) return std::nullopt;
    Holder holder;
    int fields = 0;
    for (std::string_view rest = text.substr(kFirstLine.size()); !rest.empty();) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end + 1);
        const std::size_t is = line.find('=');
        if (is == std::string_view::npos) return std::nullopt;
        const std::string_view key = line.substr(0, is);
        const std::string value(line.substr(is + 1));
        try {
            if (key == "host") holder.said.host = value;
            if (key == "boot") holder.boot = value;
            if (key == "user") holder.said.user = value;
            if (key == "pid") holder.said.pid = std::stoll(value);
            if (key == "since") holder.said.since = std::stoll(value);
        } catch (const std::exception&) {
            return std::nullopt;
        }
        ++fields;
    }
    if (fields < 5) return std::nullopt;
    return holder;
}

// The bytes of the lock file at PATH, and when it was last written; nothing when it is gone.
struct Seen {
    std::string text;
    std::int64_t written = 0;
    bool complete = true;  // opened and read to its end
};
std::optional<Seen> readLockFile(const std::filesystem::path& path) {
    Seen seen;
    Descriptor fd(fileCalls().open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0));
    if (!fd.valid()) {
        if (errno == ENOENT) return std::nullopt;
        // Not to be read (another user's, a link in its place): judged by its age alone, and
        // one whose age cannot be told either is taken as new.
        struct stat st {};
        seen.complete = false;
        seen.written = fileCalls().lstat(path.c_str(), &st) == 0 ? st.st_mtime : secondsNow();
        return seen;
    }
    struct stat st {};
    seen.written = fileCalls().fstat(fd.get(), &st) == 0 ? st.st_mtime : secondsNow();
    char buffer[kMaxLockFile];
    for (;;) {
        const ssize_t n = fileCalls().read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) seen.complete = false;
        if (n <= 0 || seen.text.size() > kMaxLockFile) break;
        seen.text.append(buffer, static_cast<std::size_t>(n));
    }
    return seen;
}

// True while process PID of this computer runs (a zombie has ended).
bool running(long long pid) {
    if (pid <= 0) return false;
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const std::size_t name = line.rfind(')');
    return name == std::string::npos || line.size() < name + 3 || line[name + 2] != 'Z';
}

// True when the save that left SEEN has ended without removing it: it was of this computer
// since its last start and its process is gone (or is this one, which holds the folder's
// flock and so runs no other save), or it is older than any save can last. A lock file
// never written whole is judged by its age alone.
bool leftByAnEndedSave(const Seen& seen, const std::optional<Holder>& holder, const Holder& us) {
    if (holder && holder->said.host == us.said.host && !us.boot.empty() &&
        holder->boot == us.boot &&
        (holder->said.pid == us.said.pid || !running(holder->said.pid))) {
        return true;
    }
    const std::int64_t since = holder ? holder->said.since : seen.written;
    const auto longest = std::chrono::duration_cast<std::chrono::seconds>(kLongestSave).count();
    return secondsNow() - since > longest;
}

// Errors of a folder into which no file can be made at all: the save's own new file will
// fail the same way, and say why in the words of that step.
bool noFileCanBeMade(int error) {
    return error == EACCES || error == EPERM || error == EROFS || error == ENOSPC ||
           error == EDQUOT;
}

// Writes TEXT whole into FD; the errno when it cannot.
int writeWhole(int fd, const std::string& text) {
    for (std::size_t written = 0; written < text.size();) {
        const ssize_t n = fileCalls().write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : EIO;
        written += static_cast<std::size_t>(n);
    }
    return 0;
}

// The name beside the lock file at PATH under which HOLDER's save keeps one for a moment
// (KIND "new" or "gone"), which tells whose it is, should that save be killed meanwhile.
std::filesystem::path asideName(const std::filesystem::path& path, const LockHolder& holder,
                                const char* kind) {
    std::filesystem::path aside = path;
    aside += "." + holder.host + "." + std::to_string(holder.pid) + "." + kind;
    return aside;
}

// Takes away the lock file at PATH if it still holds what SEEN read: first under another
// name (a rename is atomic, so one save alone gets it), then, if that was another's newer
// lock file after all, back into its place. True when it took SEEN's away.
bool takeAway(const std::filesystem::path& path, const Seen& seen, const LockHolder& us) {
    const std::filesystem::path aside = asideName(path, us, "gone");
    if (fileCalls().rename(path.c_str(), aside.c_str(), Rename::Replace) != 0) return false;
    const auto moved = readLockFile(aside);
    const bool taken = moved && moved->text == seen.text;
    if (moved && !taken &&
        fileCalls().rename(aside.c_str(), path.c_str(), Rename::NoReplace) != 0 &&
        errno != EEXIST) {
        // No rename that keeps a file in the way: nothing can stand in the way as a rule.
        (void)fileCalls().rename(aside.c_str(), path.c_str(), Rename::Replace);
    }
    (void)fileCalls().unlink(aside.c_str());
    return taken;
}

// Gives the file FRESH the name PATH too, unless a file has it: 0, EEXIST, or the errno of a
// file system that can do neither.
int putInPlace(const std::filesystem::path& fresh, const std::filesystem::path& path) {
    if (fileCalls().rename(fresh.c_str(), path.c_str(), Rename::NoReplace) == 0) return 0;
    if (errno == EEXIST) return EEXIST;
    // NFS renames only over what stands there; a hard link is atomic on it.
    if (::link(fresh.c_str(), path.c_str()) == 0) return 0;
    return errno;
}

// Makes the lock file at PATH holding TEXT, in one step where the file system can: written
// whole under another name first, then put in place if no other is (a rename that replaces
// nothing, or a hard link), so that no one ever sees it half written; else made by exclusive
// creation and then written. 0 when made, EEXIST when another stands there, else the errno.
int makeLockFile(const std::filesystem::path& path, const std::string& text, const LockHolder& us) {
    const std::filesystem::path fresh = asideName(path, us, "new");
    Descriptor fd(fileCalls().open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (fd.valid()) {
        int code = writeWhole(fd.get(), text);
        if (fileCalls().close(fd.release()) != 0 && code == 0) code = errno;
        const int placed = code == 0 ? putInPlace(fresh, path) : code;
        (void)fileCalls().unlink(fresh.c_str());
        if (placed == 0 || placed == EEXIST || (code != 0 && noFileCanBeMade(code))) {
            return placed;
        }
    }
    // Neither (exFAT through FUSE, sshfs without links): made, then written. Another save
    // may see it empty for that moment.
    Descriptor made(fileCalls().open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!made.valid()) return errno;
    int code = writeWhole(made.get(), text);
    if (fileCalls().close(made.release()) != 0 && code == 0) code = errno;
    if (code == 0) return 0;
    // A lock file that does not say who holds it would hold others off for long.
    (void)fileCalls().unlink(path.c_str());
    return code;
}

// Removes what saves of this computer that were killed left beside the lock file in FOLDER
// for a moment.
void tidyAsides(const std::filesystem::path& folder, const LockHolder& us) {
    DIR* listing = fileCalls().openFolder(folder.c_str());
    if (listing == nullptr) return;
    const std::string mine = std::string(kSaveLockFileName) + "." + us.host + ".";
    std::vector<std::string> gone;
    while (const dirent* entry = fileCalls().readFolder(listing)) {
        const std::string_view name = entry->d_name;
        if (!name.starts_with(mine)) continue;
        std::string_view rest = name.substr(mine.size());
        const std::size_t dot = rest.find('.');
        if (dot == std::string_view::npos) continue;
        const std::string_view kind = rest.substr(dot + 1);
        if (kind != "new" && kind != "gone") continue;
        long long pid = 0;
        try {
            pid = std::stoll(std::string(rest.substr(0, dot)));
        } catch (const std::exception&) {
            continue;
        }
        if (pid != us.pid && !running(pid)) gone.emplace_back(name);
    }
    ::closedir(listing);
    for (const auto& name : gone) (void)fileCalls().unlink((folder / name).c_str());
}

Problem timedOut(const std::filesystem::path& folder, std::chrono::milliseconds patience,
                 std::optional<LockHolder> holder = std::nullopt) {
    Problem timeout{ProblemKind::SaveLockTimeout, folder};
    timeout.number = static_cast<std::uintmax_t>(patience.count() / 1000);
    timeout.holder = std::move(holder);
    return timeout;
}

}  // namespace

FolderLock::FolderLock(FolderLock&& other) noexcept
    : m_fd(std::move(other.m_fd)),
      m_lockFile(std::exchange(other.m_lockFile, {})),
      m_written(std::move(other.m_written)),
      m_takenOverFrom(std::move(other.m_takenOverFrom)) {}

// The lock file goes first, while the folder is still locked against this computer's other
// saves; then closing the folder lets the lock go.
FolderLock::~FolderLock() {
    if (m_lockFile.empty()) return;
    // One that cannot be read now is taken for ours: another save takes over only one that
    // has stood for longer than any save lasts.
    const auto seen = readLockFile(m_lockFile);
    if (seen && (seen->text == m_written || !seen->complete)) {
        (void)fileCalls().unlink(m_lockFile.c_str());
    }
}

Result<FolderLock> FolderLock::take(const std::filesystem::path& folder,
                                    std::chrono::milliseconds patience) {
    if (auto problem = makeFolder(folder)) return *problem;
    Descriptor fd(fileCalls().open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (!fd.valid()) return systemProblem(ProblemKind::CannotLock, folder, errno);
    const auto until = std::chrono::steady_clock::now() + patience;
    constexpr auto kPause = std::chrono::milliseconds(20);
    for (;;) {
        if (fileCalls().flock(fd.get(), LOCK_EX | LOCK_NB) == 0) break;
        const int code = errno;
        if (code != EWOULDBLOCK && code != EINTR) {
            return systemProblem(ProblemKind::CannotLock, folder, code);
        }
        if (std::chrono::steady_clock::now() >= until) {
            // A save of this computer holds the flock; its lock file says whose it is.
            const auto seen = readLockFile(folder / kSaveLockFileName);
            const auto holder = seen ? holderIn(seen->text) : std::nullopt;
            return timedOut(folder, patience, holder ? std::optional(holder->said) : std::nullopt);
        }
        std::this_thread::sleep_for(kPause);
    }
    FolderLock lock(std::move(fd));
    // The flock of a network share may be granted to every client at once: the lock file
    // is what keeps the saves of two computers apart.
    const std::filesystem::path path = folder / kSaveLockFileName;
    const Holder us = thisSave();
    std::string unwritten;
    auto unwrittenSince = std::chrono::steady_clock::now();
    for (;;) {
        const int code = makeLockFile(path, lockText(us), us.said);
        if (code == 0) {
            lock.m_lockFile = path;
            lock.m_written = lockText(us);
            tidyAsides(folder, us.said);
            return lock;
        }
        if (code != EEXIST) {
            if (noFileCanBeMade(code)) return lock;
            return systemProblem(ProblemKind::CannotLock, folder, code);
        }
        const auto seen = readLockFile(path);
        if (!seen && std::chrono::steady_clock::now() < until) continue;  // let go meanwhile
        if (!seen) return timedOut(folder, patience);
        const auto holder = holderIn(seen->text);
        // Made and never written whole: its save was killed between the two steps, unless
        // they are still under way (which takes moments, even on a slow share).
        const auto now = std::chrono::steady_clock::now();
        if (holder || !seen->complete || seen->text != unwritten) {
            unwritten = seen->text;
            unwrittenSince = now;
        }
        const bool leftUnwritten = !holder && now - unwrittenSince >= kUnwritten;
        if ((leftUnwritten || leftByAnEndedSave(*seen, holder, us)) &&
            takeAway(path, *seen, us.said)) {
            if (holder) lock.m_takenOverFrom = holder->said;
            continue;
        }
        if (std::chrono::steady_clock::now() >= until) {
            return timedOut(folder, patience, holder ? std::optional(holder->said) : std::nullopt);
        }
        std::this_thread::sleep_for(kPause);
    }
}

}  // namespace klas
