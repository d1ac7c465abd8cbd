// KERNEL global memory: blocks addressed by handle, with lock counts.
//
// Each block is an entry of the System's handle table (HandleKind::
// GlobalBlock), so a stale or foreign handle finds nothing and the call fails
// as Windows fails, and a block still allocated at the end of a run shows in
// the accounting with its size and flags.
//
// In checking builds (WRECK_CHECKING) a GMEM_MOVEABLE block really moves each
// time its lock count drops to zero: new storage, bytes copied, the old
// storage poisoned and freed. A pointer kept past GlobalUnlock then reads
// freed memory, which the address sanitizer reports, instead of working by
// luck as it would on a machine where blocks rarely move.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>

#include "kernel/handles.h"
#include "win16/wintypes.h"

namespace win16 {

// The Windows 3.1 kernel gives no single block above 16 MB less 64 KB. We
// keep that ceiling so that an absurd size (a negative count seen as a
// DWORD, a size computed from garbage) fails as it did there instead of
// exhausting the machine.
inline constexpr DWORD kLargestGlobalBlock = 0x00FF0000;

// The byte the checking build leaves in storage that a block has moved out of
// or been freed from (just before the storage goes back to the heap), and
// the byte that fills what a block is given without GMEM_ZEROINIT.
inline constexpr std::byte kMovedPoison{0xDD};
inline constexpr std::byte kUninitialised{0xCD};

class GlobalBlock : public HandleObject {
  public:
    GlobalBlock(UINT flags, std::string description);
    ~GlobalBlock() override;

    static bool accepts(HandleKind kind) { return kind == HandleKind::GlobalBlock; }
    std::string describe() const override;

    // The bytes, wherever they are now; empty for a discarded block.
    std::span<std::byte> bytes() { return {storage_.get(), size_}; }
    std::span<const std::byte> bytes() const { return {storage_.get(), size_}; }
    DWORD size() const { return static_cast<DWORD>(size_); }
    bool discarded() const { return !storage_; }
    bool moveable() const { return (flags_ & GMEM_MOVEABLE) != 0; }
    bool discardable() const { return (flags_ & GMEM_DISCARDABLE) != 0; }
    UINT flags() const { return flags_; }
    void setFlags(UINT flags) { flags_ = flags; }
    unsigned lockCount() const { return lockCount_; }

    // New storage of `size` bytes (0: discarded), the first bytes copied from
    // the old storage and the rest zero or kUninitialised; the old storage is
    // poisoned (in checking builds) and freed. False when the machine has no
    // memory for it; the block is then unchanged.
    bool resize(std::size_t size, bool zeroFill);
    // Shrinks without moving: the bytes stay where a locked pointer sees them.
    void shrinkInPlace(std::size_t size) { size_ = size < size_ ? size : size_; }
    // The checking build's move: new storage with the same bytes.
    bool move() { return resize(size_, false); }

    void* lock();
    // True while still locked afterwards.
    bool unlock();

  private:
    UINT flags_;
    std::string description_;
    std::unique_ptr<std::byte[]> storage_;
    std::size_t size_ = 0;
    unsigned lockCount_ = 0;
};

// A new block holding a copy of `bytes`, as GlobalAlloc with `flags` would
// make it (GMEM_ZEROINIT is meaningless here and ignored; no size ceiling).
// `description` names the block in the accounting ("resource DIB 100"). It
// does not ask the fault plan: the caller asks under its own operation's name
// ("LoadResource"), so that failing the n-th GlobalAlloc of a program counts
// only the program's own GlobalAlloc calls. 0 when the handle table is full
// or the machine has no memory.
HGLOBAL makeGlobalBlock(std::span<const std::byte> bytes, UINT flags, std::string description);

// The block behind a handle, or nullptr for a stale, foreign or zero handle.
GlobalBlock* findGlobalBlock(HGLOBAL block);

// A block's bytes for the platform's own C++ code, without locking (so
// without moving it in a checking build): empty for a bad handle or a
// discarded block. Valid until the block is next unlocked, reallocated or
// freed.
std::span<std::byte> globalBlockBytes(HGLOBAL block);

// Frees a block whatever its lock count, for the platform's own releases
// that Windows documents as working on a locked block (FreeResource of a
// resource LockResource still holds). False for a bad handle.
bool freeGlobalBlock(HGLOBAL block);

}  // namespace win16
