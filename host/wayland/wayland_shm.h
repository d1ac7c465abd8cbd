// Pixels the compositor reads: memory from memfd, shared through wl_shm.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "core/fd.h"
#include "core/made.h"
#include "wayland_ptr.h"

struct wl_shm;

namespace host::wayland {

// Anonymous memory with a file descriptor, mapped read-write: what a wl_shm
// pool is made of, and what the keeper shares with its saver child.
class SharedMemory {
  public:
    // New memory of `size` bytes, zeroed.
    static Made<SharedMemory> create(std::size_t size);
    // Maps memory another process made; takes the descriptor. Fails when it
    // cannot be mapped, or is smaller than `size`.
    static Made<SharedMemory> adopt(int fd, std::size_t size);
    ~SharedMemory();
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    int fd() const { return fd_.get(); }
    // Lets go of the descriptor once whoever needed it has its own copy
    // (the compositor, through a pool); the mapping stays.
    void closeDescriptor() { fd_.reset(); }
    void* data() const { return data_; }
    std::size_t size() const { return size_; }

  private:
    SharedMemory(Fd fd, void* data, std::size_t size)
        : fd_(std::move(fd)), data_(data), size_(size) {}
    static Made<SharedMemory> map(Fd fd, std::size_t size);
    Fd fd_;
    void* data_;
    std::size_t size_;
};

// One wl_buffer of XRGB pixels in memory of its own, rows `width` apart. The
// compositor holds it from an attach and commit until it releases it; until
// then it must not be drawn into.
class ShmBuffer {
  public:
    static Made<ShmBuffer> create(wl_shm* shm, int width, int height);
    ~ShmBuffer();
    ShmBuffer(const ShmBuffer&) = delete;
    ShmBuffer& operator=(const ShmBuffer&) = delete;

    wl_buffer* buffer() const { return buffer_.get(); }
    int width() const { return width_; }
    int height() const { return height_; }
    uint32_t* pixels() const { return static_cast<uint32_t*>(memory_->data()); }
    uint32_t* row(int y) const { return pixels() + static_cast<std::size_t>(y) * width_; }

    // Whether the compositor holds it. Set by attach(), cleared by the
    // compositor's release.
    bool busy() const { return busy_; }
    void markAttached() { busy_ = true; }

  private:
    ShmBuffer() = default;
    static void released(void* data, wl_buffer* buffer);
    std::unique_ptr<SharedMemory> memory_;
    WaylandPtr<wl_buffer> buffer_;
    int width_ = 0, height_ = 0;
    bool busy_ = false;
};

}  // namespace host::wayland
