#include "wayland_shm.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cerrno>
#include <cstring>

namespace host::wayland {

std::unique_ptr<SharedMemory> SharedMemory::create(std::size_t size, std::string& error) {
    // Sealed against shrinking: the compositor maps it too, and memory cut
    // under a mapping is a SIGBUS in whoever reads it.
    const int fd = memfd_create("wreck", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) {
        error = std::string("cannot make shared memory: ") + std::strerror(errno);
        return nullptr;
    }
    if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
        error = std::string("cannot size shared memory: ") + std::strerror(errno);
        close(fd);
        return nullptr;
    }
    fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_SEAL);
    void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) {
        error = std::string("cannot map shared memory: ") + std::strerror(errno);
        close(fd);
        return nullptr;
    }
    return std::unique_ptr<SharedMemory>(new SharedMemory(fd, data, size));
}

std::unique_ptr<SharedMemory> SharedMemory::adopt(int fd, std::size_t size, std::string& error) {
    struct stat info {};
    if (fstat(fd, &info) != 0 || info.st_size < 0 ||
        static_cast<std::size_t>(info.st_size) < size) {
        error = "the shared memory is smaller than the screen";
        close(fd);
        return nullptr;
    }
    void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) {
        error = std::string("cannot map shared memory: ") + std::strerror(errno);
        close(fd);
        return nullptr;
    }
    return std::unique_ptr<SharedMemory>(new SharedMemory(fd, data, size));
}

SharedMemory::~SharedMemory() {
    munmap(data_, size_);
    close(fd_);
}

std::unique_ptr<ShmBuffer> ShmBuffer::create(wl_shm* shm, int width, int height,
                                             std::string& error) {
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) {
        error = "no buffer of " + std::to_string(width) + "x" + std::to_string(height);
        return nullptr;
    }
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    const std::size_t size = stride * static_cast<std::size_t>(height);
    auto memory = SharedMemory::create(size, error);
    if (!memory) return nullptr;
    std::unique_ptr<ShmBuffer> made(new ShmBuffer());
    wl_shm_pool* pool = wl_shm_create_pool(shm, memory->fd(), static_cast<int32_t>(size));
    made->buffer_.reset(wl_shm_pool_create_buffer(
        pool, 0, width, height, static_cast<int32_t>(stride), WL_SHM_FORMAT_XRGB8888));
    // The buffer keeps the pool's memory; the pool itself is not needed again.
    wl_shm_pool_destroy(pool);
    static const wl_buffer_listener listener = {released};
    wl_buffer_add_listener(made->buffer_.get(), &listener, made.get());
    made->memory_ = std::move(memory);
    made->width_ = width;
    made->height_ = height;
    return made;
}

ShmBuffer::~ShmBuffer() = default;

void ShmBuffer::released(void* data, wl_buffer*) {
    static_cast<ShmBuffer*>(data)->busy_ = false;
}

}  // namespace host::wayland
