#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/files/file_calls_posix.h"
#include "platform/files/links.h"

namespace klas {

namespace {

// resolveLinks with a budget of hops shared by the links of the file and of its folders.
Result<std::filesystem::path> followLinks(const std::filesystem::path& path, int& hops) {
    std::filesystem::path current = path;
    while (hops-- > 0) {
        struct stat st {};
        if (fileCalls().lstat(current.c_str(), &st) != 0) {
            if (errno != ENOENT && errno != ENOTDIR) {
                return systemProblem(ProblemKind::CannotReadLink, current, errno);
            }
            // Nothing here: perhaps a folder on the way is a dangling link, whose target the
            // save will create.
            const std::filesystem::path parent = current.parent_path();
            if (parent.empty() || parent == current) return current;
            auto folder = followLinks(parent, hops);
            if (!folder) return folder.error();
            if (*folder == parent) return current;
            current = *folder / current.filename();
            continue;
        }
        if (!S_ISLNK(st.st_mode)) return current;
        char target[PATH_MAX];
        const ssize_t n = fileCalls().readlink(current.c_str(), target, sizeof target);
        if (n < 0 || static_cast<std::size_t>(n) >= sizeof target) {
            return systemProblem(ProblemKind::CannotReadLink, current,
                                 n < 0 ? errno : ENAMETOOLONG);
        }
        const std::filesystem::path next(std::string(target, static_cast<std::size_t>(n)));
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    return systemProblem(ProblemKind::CannotFollowLink, path, ELOOP);
}

}  // namespace

Result<std::filesystem::path> resolveLinks(const std::filesystem::path& path) {
    int hops = 40;
    return followLinks(path, hops);
}

}  // namespace klas
