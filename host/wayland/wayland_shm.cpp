#include "wayland_shm.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cerrno>
#include <cstring>

namespace host::wayland {

Made<SharedMemory> SharedMemory::create(std::size_t size) {
    using Result = Made<SharedMemory>;
    // Sealed against shrinking: the compositor maps it too, and memory cut
    // under a mapping is a SIGBUS in whoever reads it.
    Fd fd(memfd_create("wreck", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!fd)
        return Result::failed(std::string("cannot make shared memory: ") + std::strerror(errno));
    if (ftruncate(fd.get(), static_cast<off_t>(size)) != 0)
        return Result::failed(std::string("cannot size shared memory: ") + std::strerror(errno));
    fcntl(fd.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_SEAL);
    return map(std::move(fd), size);
}

Made<SharedMemory> SharedMemory::adopt(int fd, std::size_t size) {
    Fd owned(fd);
    struct stat info {};
    if (fstat(owned.get(), &info) != 0 || info.st_size < 0 ||
        static_cast<std::size_t>(info.st_size) < size)
        return Made<SharedMemory>::failed("the shared memory is smaller than the screen");
    return map(std::move(owned), size);
}

Made<SharedMemory> SharedMemory::map(Fd fd, std::size_t size) {
    void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
    if (data == MAP_FAILED)
        return Made<SharedMemory>::failed(std::string("cannot map shared memory: ") +
                                          std::strerror(errno));
    return std::unique_ptr<SharedMemory>(new SharedMemory(std::move(fd), data, size));
}

SharedMemory::~SharedMemory() {
    munmap(data_, size_);
}

Made<ShmBuffer> ShmBuffer::create(wl_shm* shm, int width, int height) {
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384)
        return Made<ShmBuffer>::failed("no buffer of " + std::to_string(width) + "x" +
                                       std::to_string(height));
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    const std::size_t size = stride * static_cast<std::size_t>(height);
    Made<SharedMemory> memory = SharedMemory::create(size);
    if (!memory) return Made<ShmBuffer>::failed(memory.error);
    std::unique_ptr<ShmBuffer> made(new ShmBuffer());
    wl_shm_pool* pool = wl_shm_create_pool(shm, memory.value->fd(), static_cast<int32_t>(size));
    made->buffer_.reset(wl_shm_pool_create_buffer(
        pool, 0, width, height, static_cast<int32_t>(stride), WL_SHM_FORMAT_XRGB8888));
    // The buffer keeps the pool's memory; the pool itself is not needed
    // again, nor our descriptor: the request took a copy of it.
    wl_shm_pool_destroy(pool);
    memory.value->closeDescriptor();
    static const wl_buffer_listener listener = {released};
    wl_buffer_add_listener(made->buffer_.get(), &listener, made.get());
    made->memory_ = std::move(memory.value);
    made->width_ = width;
    made->height_ = height;
    return made;
}

ShmBuffer::~ShmBuffer() = default;

void ShmBuffer::released(void* data, wl_buffer*) {
    static_cast<ShmBuffer*>(data)->busy_ = false;
}

}  // namespace host::wayland
