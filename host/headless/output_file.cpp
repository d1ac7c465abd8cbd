#include "headless/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace host {

namespace fs = std::filesystem;

namespace {

// As many links in a row as the kernel follows before it says ELOOP.
constexpr int kMostLinks = 40;

// The longest name a folder takes; most take 255 bytes.
std::size_t longestName(const fs::path& folder) {
    const long most = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    return most > 0 ? static_cast<std::size_t>(most) : 255;
}

// The temporary file's name without its six random letters: the target's own
// name behind a dot, cut short where the whole would be longer than the
// folder takes.
std::string temporaryPrefix(const fs::path& real) {
    const std::string name = real.filename().string();
    const std::size_t room = longestName(real.parent_path()) - std::string_view(
                                                                   ".."
                                                                   "XXXXXX")
                                                                   .size();
    return "." + name.substr(0, room) + ".";
}

// A killed run's temporary file is unlocked (its lock died with it); one
// younger than this may be another run's that has not locked it yet.
constexpr std::time_t kYoungestLeftover = 2;

// Removes what killed runs left beside this target: files named as its
// temporary files are, ours, and unlocked.
void removeLeftovers(const fs::path& real, const std::string& prefix) {
    const fs::path folder = real.parent_path().empty() ? fs::path(".") : real.parent_path();
    DIR* listing = ::opendir(folder.c_str());
    if (!listing) return;
    const std::time_t now = std::time(nullptr);
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name.size() != prefix.size() + 6 || name.substr(0, prefix.size()) != prefix) continue;
        const fs::path path = folder / std::string(name);
        // Only a regular file of ours is opened: never a device or a FIFO
        // that happens to have such a name.
        struct stat seen;
        if (::lstat(path.c_str(), &seen) != 0 || !S_ISREG(seen.st_mode) ||
            seen.st_uid != ::geteuid())
            continue;
        const Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
        if (!fd) continue;
        struct stat opened, named;
        if (::fstat(fd.get(), &opened) == 0 && S_ISREG(opened.st_mode) &&
            opened.st_uid == ::geteuid() && now - opened.st_mtime >= kYoungestLeftover &&
            ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0 && ::lstat(path.c_str(), &named) == 0 &&
            named.st_ino == opened.st_ino && named.st_dev == opened.st_dev)
            ::unlink(path.c_str());
    }
    ::closedir(listing);
}

// What a new file gets: what the umask leaves of rw-rw-rw-, as fopen would
// give it. umask can only be read by setting it.
mode_t newFileMode() {
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

fs::path outputLocation(const fs::path& target) {
    fs::path at = target;
    for (int links = 0; links < kMostLinks; ++links) {
        struct stat info;
        if (::lstat(at.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return at;
        std::error_code error;
        const fs::path next = fs::read_symlink(at, error);
        if (error) return at;
        at = next.is_absolute() ? next : at.parent_path() / next;
    }
    // A loop: stat() says so when the file is looked at.
    return target;
}

std::string outputTargetProblem(const fs::path& target) {
    struct stat info;
    if (::stat(target.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode))
            return "cannot write " + target.string() + ": it exists and is not a regular file";
        return {};
    }
    if (errno != ENOENT) return "cannot write " + target.string() + ": " + std::strerror(errno);
    return {};
}

ReplacingFile::~ReplacingFile() {
    fd_.reset();
    // Removed while still locked: no other run takes it for a leftover.
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

bool ReplacingFile::create(const fs::path& target, std::string& error) {
    target_ = target;
    real_ = outputLocation(target);
    if (std::string problem = outputTargetProblem(real_); !problem.empty()) {
        error = problem;
        return false;
    }
    struct stat info;
    mode_ = ::stat(real_.c_str(), &info) == 0 ? info.st_mode & 07777 : newFileMode();
    const std::string prefix = temporaryPrefix(real_);
    removeLeftovers(real_, prefix);
    fs::path pattern = real_;
    pattern.replace_filename(prefix + "XXXXXX");
    std::string name = pattern.string();
    fd_.reset(::mkostemp(name.data(), O_CLOEXEC));
    if (!fd_) {
        error = "cannot write " + target.string() + ": " + std::strerror(errno);
        return false;
    }
    temporary_ = name;
    // Locked for as long as this run may still use it: a second descriptor
    // of the same open file holds the lock after the writer's is closed.
    lock_.reset(::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0));
    if (!lock_ || ::flock(lock_.get(), LOCK_EX | LOCK_NB) != 0) {
        error = "cannot lock " + name + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

int ReplacingFile::release() {
    return fd_.release();
}

bool ReplacingFile::commit(std::string& error) {
    if (temporary_.empty()) {
        error = "cannot write " + target_.string() + ": nothing was written";
        return false;
    }
    if (fd_ && !fd_.close()) {
        error = "cannot write " + target_.string() + ": " + std::strerror(errno);
        return false;
    }
    // Something other than a file may have been put there during the run;
    // it is left alone.
    if (std::string problem = outputTargetProblem(real_); !problem.empty()) {
        error = problem;
        return false;
    }
    if (::chmod(temporary_.c_str(), mode_) != 0 ||
        ::rename(temporary_.c_str(), real_.c_str()) != 0) {
        error = "cannot write " + target_.string() + ": " + std::strerror(errno);
        return false;
    }
    temporary_.clear();
    lock_.reset();
    return true;
}

}  // namespace host
