#include "memory.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "kernel/system.h"
#include "win16/kernel.h"

namespace win16 {

namespace {

#ifdef WRECK_CHECKING
constexpr bool kCheckingBuild = true;
#else
constexpr bool kCheckingBuild = false;
#endif

// Windows keeps the lock count in a byte; GlobalFlags reports it there.
constexpr unsigned kLockCountMask = GMEM_LOCKCOUNT;

HGLOBAL insertBlock(std::unique_ptr<GlobalBlock> block) {
    return HGLOBAL(System::current().handles().insert(std::move(block)));
}

}  // namespace

GlobalBlock::GlobalBlock(UINT flags, std::string description)
    : HandleObject(HandleKind::GlobalBlock), flags_(flags), description_(std::move(description)) {}

GlobalBlock::~GlobalBlock() {
    // Poisoned before it goes back to the heap, so that a read through a
    // pointer kept past GlobalFree shows garbage rather than the old data for
    // as long as the heap leaves the bytes alone.
    if (kCheckingBuild && storage_) std::fill_n(storage_.get(), size_, kMovedPoison);
}

std::string GlobalBlock::describe() const {
    std::string text = std::to_string(size_) + " bytes, " + (moveable() ? "moveable" : "fixed");
    if (discardable()) text += ", discardable";
    if (discarded()) text += ", discarded";
    if (lockCount_ > 0) text += ", locked " + std::to_string(lockCount_);
    if (!description_.empty()) text += ": " + description_;
    return text;
}

bool GlobalBlock::resize(std::size_t size, bool zeroFill) {
    std::unique_ptr<std::byte[]> fresh;
    if (size > 0) {
        fresh.reset(new (std::nothrow) std::byte[size]);
        if (!fresh) return false;
        const std::size_t kept = std::min(size, storage_ ? size_ : 0);
        if (kept > 0) std::memcpy(fresh.get(), storage_.get(), kept);
        // Bytes nobody wrote are a fixed pattern, not whatever the heap held:
        // a headless run stays a pure function of its inputs.
        std::fill(fresh.get() + kept, fresh.get() + size, zeroFill ? std::byte{0} : kUninitialised);
    }
    if (kCheckingBuild && storage_) std::fill_n(storage_.get(), size_, kMovedPoison);
    storage_ = std::move(fresh);
    size_ = size;
    return true;
}

void* GlobalBlock::lock() {
    if (!storage_) return nullptr;
    // Fixed blocks never move, so Windows keeps no lock count for them.
    if (moveable()) ++lockCount_;
    return storage_.get();
}

bool GlobalBlock::unlock() {
    if (!moveable()) return true;  // documented: nonzero for a fixed block
    if (lockCount_ == 0) return false;
    if (--lockCount_ > 0) return true;
    // Free to move now: in a checking build it does, so that a pointer kept
    // past this unlock reads freed memory. Without memory for the new copy it
    // stays put, which is what Windows may do as well.
    if (kCheckingBuild && storage_) move();
    return false;
}

HGLOBAL makeGlobalBlock(std::span<const std::byte> bytes, UINT flags, std::string description) {
    auto block = std::make_unique<GlobalBlock>(flags & ~(GMEM_ZEROINIT | GMEM_MODIFY),
                                               std::move(description));
    if (!block->resize(bytes.size(), false)) return nullptr;
    if (!bytes.empty()) std::memcpy(block->bytes().data(), bytes.data(), bytes.size());
    return insertBlock(std::move(block));
}

GlobalBlock* findGlobalBlock(HGLOBAL block) {
    System* system = System::currentOrNull();
    if (!system || !block) return nullptr;
    return system->handles().get<GlobalBlock>(block.value());
}

std::span<std::byte> globalBlockBytes(HGLOBAL block) {
    GlobalBlock* found = findGlobalBlock(block);
    return found ? found->bytes() : std::span<std::byte>{};
}

bool freeGlobalBlock(HGLOBAL block) {
    if (!findGlobalBlock(block)) return false;
    System::current().handles().remove(block.value());
    return true;
}

}  // namespace win16

using win16::findGlobalBlock;
using win16::GlobalBlock;
using win16::System;

HGLOBAL GlobalAlloc(UINT flags, DWORD bytes) {
    if (System::current().faults().shouldFail("GlobalAlloc")) return nullptr;
    if (bytes > win16::kLargestGlobalBlock) return nullptr;
    // A discardable block can only be reached again by handle once it has
    // been discarded, so it is moveable whatever the caller said.
    if (flags & GMEM_DISCARDABLE) flags |= GMEM_MOVEABLE;
    // Windows 3.1 documents a moveable block of 0 bytes as allocated already
    // discarded: a handle to be given storage later by GlobalReAlloc. A fixed
    // block of 0 bytes would be an address of nothing that can never gain
    // storage in place; we refuse it (what 3.1 did there is not documented).
    if (bytes == 0 && !(flags & GMEM_MOVEABLE)) return nullptr;
    auto block = std::make_unique<GlobalBlock>(flags & ~(GMEM_ZEROINIT | GMEM_MODIFY), "");
    if (!block->resize(bytes, (flags & GMEM_ZEROINIT) != 0)) return nullptr;
    return win16::insertBlock(std::move(block));
}

HGLOBAL GlobalReAlloc(HGLOBAL handle, DWORD bytes, UINT flags) {
    GlobalBlock* block = findGlobalBlock(handle);
    if (!block) return nullptr;

    if (flags & GMEM_MODIFY) {
        // Only the attributes change; the size is ignored, as documented.
        UINT attributes = block->flags();
        if (flags & GMEM_MOVEABLE) attributes |= GMEM_MOVEABLE;
        if (attributes & GMEM_MOVEABLE) {
            attributes &= ~GMEM_DISCARDABLE;
            attributes |= flags & GMEM_DISCARDABLE;
        }
        block->setFlags(attributes);
        return handle;
    }

    if (bytes == 0) {
        // Size 0 with GMEM_MOVEABLE discards a moveable, discardable,
        // unlocked block and keeps its handle; anything else is refused.
        if (!(flags & GMEM_MOVEABLE) || !block->discardable() || block->lockCount() > 0)
            return nullptr;
        block->resize(0, false);
        return handle;
    }

    if (System::current().faults().shouldFail("GlobalReAlloc")) return nullptr;
    if (bytes > win16::kLargestGlobalBlock) return nullptr;

    // A fixed block, or a moveable one somebody holds locked, stays where it
    // is unless the caller allows the move with GMEM_MOVEABLE (documented:
    // the locked pointer is then no longer valid).
    const bool pinned = !block->moveable() || block->lockCount() > 0;
    const bool mayMove = !pinned || (flags & GMEM_MOVEABLE);
    const bool zeroFill = (flags & GMEM_ZEROINIT) != 0;

    if (!block->discarded() && bytes <= block->size() && !(win16::kCheckingBuild && mayMove)) {
        // Shrinking where it is: the bytes stay where a locked pointer sees
        // them. (A checking build moves a block that may move, so that the
        // bytes past the new end are really gone.)
        block->shrinkInPlace(bytes);
        return handle;
    }
    // Anything else needs new storage, so a pinned block cannot grow.
    if (!mayMove) return nullptr;
    if (!block->resize(bytes, zeroFill)) return nullptr;
    if (!pinned) return handle;
    // A pinned block that moved gets a new handle: Windows documents that the
    // handle may then differ, and a caller that goes on with the old one is
    // caught by the stale handle instead of working by luck. The lock count
    // moves with the block.
    win16::HandleTable& handles = System::current().handles();
    return HGLOBAL(handles.insert(handles.remove(handle.value())));
}

void* GlobalLock(HGLOBAL handle) {
    // A lock can be told to fail, as locking a discarded block fails, so that
    // a program's paths for a null pointer can be tested.
    System* system = System::currentOrNull();
    if (system && system->faults().shouldFail("GlobalLock")) return nullptr;
    GlobalBlock* block = findGlobalBlock(handle);
    return block ? block->lock() : nullptr;
}

BOOL GlobalUnlock(HGLOBAL handle) {
    GlobalBlock* block = findGlobalBlock(handle);
    return block && block->unlock() ? TRUE : FALSE;
}

HGLOBAL GlobalFree(HGLOBAL handle) {
    GlobalBlock* block = findGlobalBlock(handle);
    // A bad handle fails with the handle back, as any failure does.
    if (!block) return handle;
    // Windows 3.1 documents that a locked block cannot be freed. We refuse it
    // and keep the block (the accounting will list it) rather than pull the
    // bytes away from whoever still holds the pointer.
    if (block->lockCount() > 0) return handle;
    System::current().handles().remove(handle.value());
    return nullptr;
}

DWORD GlobalHandle(const void* locked) {
    if (!locked) return 0;
    System& system = System::current();
    const auto* address = static_cast<const std::byte*>(locked);
    for (uint16_t handle : system.handles().live()) {
        const auto* block = system.handles().get<GlobalBlock>(handle);
        if (!block || block->discarded()) continue;
        const std::span<const std::byte> bytes = block->bytes();
        // Compared as integers: relational comparison of pointers into
        // different objects is unspecified.
        const auto begin = reinterpret_cast<uintptr_t>(bytes.data());
        const auto at = reinterpret_cast<uintptr_t>(address);
        if (at < begin || at - begin >= bytes.size()) continue;
        // Our "selector" of a block is its handle; it is only given for the
        // block's first byte, the one address that names the block itself.
        const WORD selector = at == begin ? handle : 0;
        return static_cast<DWORD>(MAKELONG(handle, selector));
    }
    return 0;
}

DWORD GlobalSize(HGLOBAL handle) {
    // Exactly what was asked for (Windows may round up): the sanitizer then
    // catches a write past the size the program believes it has.
    GlobalBlock* block = findGlobalBlock(handle);
    return block ? block->size() : 0;
}

UINT GlobalFlags(HGLOBAL handle) {
    // A bad handle answers 0: Windows 3.1 defines no flag for it.
    GlobalBlock* block = findGlobalBlock(handle);
    if (!block) return 0;
    UINT flags = static_cast<UINT>(std::min(block->lockCount(), win16::kLockCountMask));
    if (block->discardable()) flags |= GMEM_DISCARDABLE;
    if (block->discarded()) flags |= GMEM_DISCARDED;
    if (block->flags() & GMEM_SHARE) flags |= GMEM_SHARE;
    if (block->flags() & GMEM_NOT_BANKED) flags |= GMEM_NOT_BANKED;
    return flags;
}

void hmemcpy(void* destination, const void* source, LONG bytes) {
    // A count that is not positive copies nothing (a negative LONG would
    // otherwise become a huge size). Overlap is allowed: it is cheap to get
    // right and Windows never said it was an error.
    if (bytes <= 0 || !destination || !source) return;
    std::memmove(destination, source, static_cast<std::size_t>(bytes));
}
