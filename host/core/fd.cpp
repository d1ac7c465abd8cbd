#include "core/fd.h"

#include <unistd.h>

#include <cerrno>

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

void closeInChild(int fd) noexcept {
    if (fd >= 0) ::close(fd);
}

}  // namespace host
