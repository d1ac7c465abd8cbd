// A file descriptor with one owner: closed when its owner goes, moved but
// never copied. Every descriptor the machines and the program open is held
// in one; nothing else closes a descriptor.
#pragma once

#include <string>
#include <utility>

namespace host {

class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) noexcept : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Gives the descriptor up without closing it: its new owner closes it.
    int release() noexcept { return std::exchange(fd_, -1); }
    // Closes what it holds and holds `fd` instead.
    void reset(int fd = -1) noexcept;
    // Closes what it holds now; false (errno set) when the close reported an
    // error, which for a file just written means its data may be lost.
    bool close() noexcept;

  private:
    int fd_ = -1;
};

// Both ends of a pipe or socket pair.
struct FdPair {
    Fd first, second;
};

// Whether `count` more descriptors can be opened now: each is opened, and
// closed again.
bool canOpenDescriptors(int count);

// Why a lock that needs `count` more descriptors than are open refuses to
// start, with the limit it runs under.
std::string tooFewDescriptors(int count);

// Closes a descriptor that no Fd holds: one a library owns (a display's
// connection) in a child that must not keep it. Errors are of no interest
// there.
void closeInChild(int fd) noexcept;

}  // namespace host
