#include "core/fd.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace host {

void Fd::reset(int fd) noexcept {
    const int old = std::exchange(fd_, fd);
    // A close interrupted by a signal has closed the descriptor on Linux:
    // it is never tried again, or another thread's new descriptor could go.
    if (old >= 0 && old != fd) ::close(old);
}

bool Fd::close() noexcept {
    const int old = release();
    if (old < 0) return true;
    return ::close(old) == 0 || errno == EINTR;
}

bool canOpenDescriptors(int count) {
    std::vector<Fd> opened;
    for (int i = 0; i < count; ++i) {
        Fd fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        if (!fd) return false;
        opened.push_back(std::move(fd));
    }
    return true;
}

std::string tooFewDescriptors(int count) {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    return "too few file descriptors for the lock (ulimit -n " + std::to_string(limit.rlim_cur) +
           "; it needs " + std::to_string(count) + " more than are open); the screen is not locked";
}

void closeInChild(int fd) noexcept {
    if (fd >= 0) ::close(fd);
}

}  // namespace host
