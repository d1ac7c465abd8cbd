#include "headless/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace host {

namespace fs = std::filesystem;

namespace {

// A link is followed so that the file it names is replaced, not the link.
fs::path realTarget(const fs::path& target) {
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(target, error))) return target;
    fs::path real = fs::weakly_canonical(target, error);
    return error ? target : real;
}

// What a new file gets: what the umask leaves of rw-rw-rw-, as fopen would
// give it. umask can only be read by setting it.
mode_t newFileMode() {
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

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
    if (fd_ >= 0) ::close(fd_);
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

bool ReplacingFile::create(const fs::path& target, std::string& error) {
    target_ = target;
    real_ = realTarget(target);
    if (std::string problem = outputTargetProblem(real_); !problem.empty()) {
        error = problem;
        return false;
    }
    struct stat info;
    mode_ = ::stat(real_.c_str(), &info) == 0 ? info.st_mode & 07777 : newFileMode();
    fs::path pattern = real_;
    pattern.replace_filename("." + real_.filename().string() + ".XXXXXX");
    std::string name = pattern.string();
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0) {
        error = "cannot write " + target.string() + ": " + std::strerror(errno);
        return false;
    }
    temporary_ = name;
    return true;
}

int ReplacingFile::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

bool ReplacingFile::commit(std::string& error) {
    if (temporary_.empty()) {
        error = "cannot write " + target_.string() + ": nothing was written";
        return false;
    }
    if (fd_ >= 0 && ::close(release()) != 0) {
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
    return true;
}

}  // namespace host
