/*
 * Takes global memory blocks through their whole life: allocate, lock, resize, discard and free.
 * Handles come mainly from GlobalAlloc, the bytes are reached through the pointer GlobalLock
 * gives, and for moveable blocks the lock count decides whether a resize or GlobalFree is
 * accepted. The fixture's system() supplies the live handle count, the fault plan and the resource
 * list that the tests check against. The tests under WRECK_CHECKING cover a build where storage
 * moves once the last lock is gone, so a pointer must not outlive its lock.
 */
#include "memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "support/test_system.h"
#include "win16/kernel.h"

namespace win16 {
namespace {

using MemoryTest = wrecktest::PlatformTest;

// An empty range answers true, because std::all_of finds no byte that differs. A caller that
// expects bytes has to check the size as well.
bool allBytesAre(const void* p, std::size_t n, std::byte value) {
    const auto* bytes = static_cast<const std::byte*>(p);
    return std::all_of(bytes, bytes + n, [&](std::byte b) { return b == value; });
}

TEST_F(MemoryTest, AllocationsOfEveryKindAndSize) {
    struct Case {
        const char* name;
        UINT flags;
        DWORD bytes;
        bool made;
        UINT flagsAfter;  // GlobalFlags
        bool lockable;
    };
    // flagsAfter is read while nothing is locked, so it is 0 for moveable and fixed blocks alike,
    // and zeroing is not reported back either. The last row's 0xFFFFFFF6 is what -10 becomes in 32
    // unsigned bits; it must be refused as too large, not wrap to a small block.
    const Case cases[] = {
        {"moveable zeroed", GHND, 40, true, 0, true},
        {"fixed", GMEM_FIXED, 100, true, 0, true},
        {"fixed zeroed beyond 64 KB", GPTR, 0x30000, true, 0, true},
        {"moveable of 0 bytes is born discarded", GMEM_MOVEABLE, 0, true, GMEM_DISCARDED, false},
        {"fixed of 0 bytes is refused", GMEM_FIXED, 0, false, 0, false},
        {"discardable implies moveable", GMEM_DISCARDABLE, 16, true, GMEM_DISCARDABLE, true},
        {"largest block", GMEM_MOVEABLE, kLargestGlobalBlock, true, 0, true},
        {"just past the largest", GHND, kLargestGlobalBlock + 1, false, 0, false},
        {"a negative count seen as a DWORD", GHND, 0xFFFFFFF6u, false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HGLOBAL block = GlobalAlloc(c.flags, c.bytes);
        ASSERT_EQ(bool(block), c.made);
        if (!block) continue;
        EXPECT_EQ(GlobalSize(block), c.bytes);
        EXPECT_EQ(GlobalFlags(block), c.flagsAfter);
        void* p = GlobalLock(block);
        EXPECT_EQ(p != nullptr, c.lockable);
        // The one row made with 0 bytes is not lockable, so p is null for it and c.bytes - 1 below
        // cannot wrap round.
        if (p) {
            // A block not asked to be zeroed must hold the kUninitialised pattern throughout,
            // which makes an exact check possible: GMEM_FIXED with 100 bytes expects 100 pattern
            // bytes, GPTR expects zeros.
            const std::byte expected = (c.flags & GMEM_ZEROINIT) ? std::byte{0} : kUninitialised;
            EXPECT_TRUE(allBytesAre(p, c.bytes, expected));
            static_cast<std::byte*>(p)[c.bytes - 1] = std::byte{1};  // the last byte is ours
            GlobalUnlock(block);
        }
        // GlobalFree answers null on success and the handle itself on refusal. The discarded block
        // must be freed too, since it still owns a handle.
        EXPECT_EQ(GlobalFree(block), nullptr);
    }
    EXPECT_EQ(system().handles().liveCount(), 0u);
}

// GlobalUnlock answers whether the block is still locked afterwards. From a count of 2 the unlocks
// give true (1 left), false (0 left), and false again with the count staying at 0 rather than
// wrapping.
TEST_F(MemoryTest, LockCountsOfMoveableAndFixedBlocks) {
    HGLOBAL moveable = GlobalAlloc(GHND, 8);
    ASSERT_TRUE(moveable);
    EXPECT_FALSE(GlobalUnlock(moveable));  // not locked: nothing to undo
    ASSERT_NE(GlobalLock(moveable), nullptr);
    ASSERT_NE(GlobalLock(moveable), nullptr);
    EXPECT_EQ(GlobalFlags(moveable) & GMEM_LOCKCOUNT, 2);
    EXPECT_TRUE(GlobalUnlock(moveable));  // still locked once
    EXPECT_EQ(GlobalFlags(moveable) & GMEM_LOCKCOUNT, 1);
    EXPECT_FALSE(GlobalUnlock(moveable));
    EXPECT_FALSE(GlobalUnlock(moveable));
    EXPECT_EQ(GlobalFlags(moveable) & GMEM_LOCKCOUNT, 0);

    // Fixed blocks keep no lock count; unlocking one answers nonzero.
    HGLOBAL fixed = GlobalAlloc(GMEM_FIXED, 8);
    void* p = GlobalLock(fixed);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(GlobalLock(fixed), p);
    EXPECT_EQ(GlobalFlags(fixed), 0);
    EXPECT_TRUE(GlobalUnlock(fixed));
    EXPECT_EQ(GlobalFree(fixed), nullptr);
    EXPECT_EQ(GlobalFree(moveable), nullptr);
}

TEST_F(MemoryTest, FreeRefusesLockedStaleAndZeroHandles) {
    HGLOBAL block = GlobalAlloc(GHND, 8);
    auto* p = static_cast<char*>(GlobalLock(block));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(GlobalFree(block), block);  // locked: refused, block intact
    EXPECT_EQ(GlobalSize(block), 8u);
    // The pointer was taken before the refused free and must still reach the block's storage.
    p[0] = 'x';
    GlobalUnlock(block);
    EXPECT_EQ(GlobalFree(block), nullptr);

    // The handle is stale now: every call fails the way Windows fails.
    EXPECT_EQ(GlobalFree(block), block);
    // Nothing is allocated after the free, so the old handle value cannot have passed to a new
    // block and these calls really do meet a stale handle.
    EXPECT_EQ(GlobalLock(block), nullptr);
    EXPECT_FALSE(GlobalUnlock(block));
    EXPECT_EQ(GlobalSize(block), 0u);
    EXPECT_EQ(GlobalFlags(block), 0);
    EXPECT_EQ(GlobalReAlloc(block, 16, GMEM_MOVEABLE), nullptr);
    EXPECT_EQ(GlobalFree(nullptr), nullptr);
    EXPECT_EQ(GlobalLock(nullptr), nullptr);
    EXPECT_EQ(GlobalSize(nullptr), 0u);
}

TEST_F(MemoryTest, ReAllocGrowsShrinksAndFillsAsAsked) {
    struct Case {
        const char* name;
        UINT flags;
        DWORD to;
        std::byte tail;  // what the bytes past the old 4 hold
    };
    // 0x12000 is 73728 bytes, past the 65536 of one segment, and its check covers the 73724 bytes
    // after the old 4. The shrink row's tail is not looked at, because with 2 bytes left nothing
    // lies beyond the old end.
    const Case cases[] = {
        {"grow zeroed past 64 KB", GMEM_MOVEABLE | GMEM_ZEROINIT, 0x12000, std::byte{0}},
        {"grow unzeroed", GMEM_MOVEABLE, 64, kUninitialised},
        {"grow without flags", 0, 64, kUninitialised},
        {"shrink", GMEM_MOVEABLE, 2, std::byte{0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 4);
        std::memcpy(GlobalLock(block), "abcd", 4);
        // The lock has to go before the resize: growing a locked block is either refused or gives
        // a new handle, and the comparison of handles below would fail.
        GlobalUnlock(block);
        HGLOBAL grown = GlobalReAlloc(block, c.to, c.flags);
        ASSERT_EQ(grown, block);  // a moveable block keeps its handle
        ASSERT_EQ(GlobalSize(grown), c.to);
        const auto* p = static_cast<const char*>(GlobalLock(grown));
        ASSERT_NE(p, nullptr);
        // Only the bytes that survive are compared: all of "abcd" after growing, just "ab" after
        // shrinking to 2.
        EXPECT_EQ(std::memcmp(p, "abcd", std::min<DWORD>(4, c.to)), 0);
        if (c.to > 4) {
            EXPECT_TRUE(allBytesAre(p + 4, c.to - 4, c.tail));
        }
        GlobalUnlock(grown);
        GlobalFree(grown);
    }
}

TEST_F(MemoryTest, ReAllocOfPinnedBlocksMovesOnlyWhenAllowed) {
    HGLOBAL block = GlobalAlloc(GHND, 16);
    void* locked = GlobalLock(block);
    ASSERT_NE(locked, nullptr);
    // Locked, and the caller does not allow a move: it cannot grow here.
    EXPECT_EQ(GlobalReAlloc(block, 32, GMEM_ZEROINIT), nullptr);
    EXPECT_EQ(GlobalSize(block), 16u);
    // It can shrink where it is.
    EXPECT_EQ(GlobalReAlloc(block, 8, 0), block);
    EXPECT_EQ(GlobalSize(block), 8u);
    // This second lock raises the count to 2 and is undone at once. The first one stays, and it is
    // the count of 1 that the moved block must show.
    EXPECT_EQ(GlobalLock(block), locked);
    GlobalUnlock(block);
    // GMEM_MOVEABLE allows the move even while locked. The handle changes,
    // as Windows says it may, and the old one goes stale; the lock survives.
    HGLOBAL moved = GlobalReAlloc(block, 64, GMEM_MOVEABLE);
    ASSERT_TRUE(moved);
    EXPECT_NE(moved, block);
    EXPECT_EQ(GlobalSize(block), 0u);
    EXPECT_EQ(GlobalSize(moved), 64u);
    EXPECT_EQ(GlobalFlags(moved) & GMEM_LOCKCOUNT, 1);
    EXPECT_EQ(static_cast<const char*>(GlobalLock(moved))[0], 0);  // bytes came along
    // Two unlocks are needed: one for the lock just taken to read the byte, one for the first
    // lock, which came along with the move. After a single unlock the count would be 1 and
    // GlobalFree would refuse.
    GlobalUnlock(moved);
    GlobalUnlock(moved);
    EXPECT_EQ(GlobalFree(moved), nullptr);

    HGLOBAL fixed = GlobalAlloc(GMEM_FIXED, 16);
    EXPECT_EQ(GlobalReAlloc(fixed, 32, 0), nullptr);
    // GMEM_MOVEABLE here only permits a move during this call. Turning a fixed block into a
    // moveable one takes GMEM_MODIFY as well, as the next test does.
    HGLOBAL movedFixed = GlobalReAlloc(fixed, 32, GMEM_MOVEABLE);
    ASSERT_TRUE(movedFixed);
    EXPECT_EQ(GlobalSize(fixed), 0u);
    EXPECT_EQ(GlobalSize(movedFixed), 32u);
    EXPECT_EQ(GlobalFlags(movedFixed), 0);  // still fixed
    EXPECT_EQ(GlobalFree(movedFixed), nullptr);
    EXPECT_EQ(system().handles().liveCount(), 0u);
}

// Discarding is a resize to 0 bytes, and it needs three things at once: a discardable block, no
// lock on it, and GMEM_MOVEABLE in the call. The first three attempts each lack one of them and
// must return null.
TEST_F(MemoryTest, DiscardingAndModifyingAttributes) {
    HGLOBAL plain = GlobalAlloc(GHND, 16);
    EXPECT_EQ(GlobalReAlloc(plain, 0, GMEM_MOVEABLE), nullptr);  // not discardable

    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DISCARDABLE, 16);
    GlobalLock(block);
    EXPECT_EQ(GlobalReAlloc(block, 0, GMEM_MOVEABLE), nullptr);  // locked
    GlobalUnlock(block);
    EXPECT_EQ(GlobalReAlloc(block, 0, 0), nullptr);  // size 0 needs GMEM_MOVEABLE
    EXPECT_EQ(GlobalReAlloc(block, 0, GMEM_MOVEABLE), block);
    // The bytes are gone but the handle and the discardable attribute remain, which is what lets
    // the same handle be given storage again below.
    EXPECT_EQ(GlobalFlags(block), GMEM_DISCARDABLE | GMEM_DISCARDED);
    EXPECT_EQ(GlobalLock(block), nullptr);
    // A discarded block gets storage back from GlobalReAlloc.
    EXPECT_EQ(GlobalReAlloc(block, 24, GMEM_MOVEABLE | GMEM_ZEROINIT), block);
    void* p = GlobalLock(block);
    ASSERT_NE(p, nullptr);
    // All 24 bytes must be zero, not just those past the old 16, because discarding left no old
    // contents to keep.
    EXPECT_TRUE(allBytesAre(p, 24, std::byte{0}));
    GlobalUnlock(block);

    // GMEM_MODIFY: the size is ignored, the attributes change.
    EXPECT_EQ(GlobalReAlloc(plain, 999, GMEM_MODIFY | GMEM_DISCARDABLE), plain);
    EXPECT_EQ(GlobalSize(plain), 16u);
    EXPECT_EQ(GlobalFlags(plain), GMEM_DISCARDABLE);
    // plain is discardable and unlocked at this point, yet size 0 does not discard it, since
    // GMEM_MODIFY ignores the size. Leaving out GMEM_DISCARDABLE takes that attribute away, so the
    // flags return to 0.
    EXPECT_EQ(GlobalReAlloc(plain, 0, GMEM_MODIFY), plain);
    EXPECT_EQ(GlobalFlags(plain), 0);
    HGLOBAL fixed = GlobalAlloc(GMEM_FIXED, 4);
    EXPECT_EQ(GlobalReAlloc(fixed, 0, GMEM_MODIFY | GMEM_MOVEABLE), fixed);
    GlobalLock(fixed);
    EXPECT_EQ(GlobalFlags(fixed) & GMEM_LOCKCOUNT, 1);  // moveable now: counted
    GlobalUnlock(fixed);
    for (HGLOBAL h : {plain, block, fixed}) EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST_F(MemoryTest, GlobalHandleFindsTheBlockFromItsPointer) {
    HGLOBAL block = GlobalAlloc(GHND, 32);
    // A second block of the same size makes sure that the lookup picks the owner of the pointer
    // and not just any live block.
    HGLOBAL other = GlobalAlloc(GHND, 32);
    auto* p = static_cast<char*>(GlobalLock(block));
    ASSERT_NE(p, nullptr);
    // The handle is in the low word, and the high word is filled only for a pointer to the start
    // of the block. With handle 5, p gives 0x00050005 and p + 31, the last byte, gives 0x00000005.
    EXPECT_EQ(GlobalHandle(p), static_cast<DWORD>(MAKELONG(block.value(), block.value())));
    EXPECT_EQ(GlobalHandle(p + 31), static_cast<DWORD>(block.value()));  // inside: no selector
    int unrelated = 0;
    EXPECT_EQ(GlobalHandle(&unrelated), 0u);
    EXPECT_EQ(GlobalHandle(nullptr), 0u);
    EXPECT_EQ(HGLOBAL(LOWORD(GlobalHandle(p))), block);
    GlobalUnlock(block);
    GlobalFree(block);
    GlobalFree(other);
}

TEST_F(MemoryTest, HmemcpyCrossesSegmentsAndIgnoresNonPositiveCounts) {
    constexpr LONG kBytes = 0x18000;  // one and a half 64 KB segments
    HGLOBAL from = GlobalAlloc(GMEM_MOVEABLE, kBytes);
    HGLOBAL to = GlobalAlloc(GHND, kBytes);
    auto* source = static_cast<unsigned char*>(GlobalLock(from));
    auto* destination = static_cast<unsigned char*>(GlobalLock(to));
    // Neighbouring bytes differ by 7, so a copy that is off by one shows.
    for (LONG i = 0; i < kBytes; ++i) source[i] = static_cast<unsigned char>(i * 7);
    hmemcpy(destination, source, kBytes);
    EXPECT_EQ(std::memcmp(destination, source, kBytes), 0);

    // The source is shifted by one so that a wrongly copied byte would be seen: destination[0] is
    // 0, source[1] is 7.
    hmemcpy(destination, source + 1, -1);
    hmemcpy(destination, source + 1, 0);
    hmemcpy(nullptr, source, 10);
    EXPECT_EQ(destination[0], source[0]);

    // destination still holds the old contents of source and serves as the reference. A plain
    // forward byte loop would smear source[0] along and leave 0 in source[100], where 99 * 7 mod
    // 256 = 181 belongs.
    hmemcpy(source + 1, source, 100);  // overlapping, forwards
    EXPECT_EQ(source[1], destination[0]);
    EXPECT_EQ(source[100], destination[99]);
    for (HGLOBAL h : {from, to}) {
        GlobalUnlock(h);
        GlobalFree(h);
    }
}

TEST_F(MemoryTest, FaultPlanFailsTheNthAllocationAndAReAlloc) {
    system().faults().failNth("GlobalAlloc", 3);
    std::vector<HGLOBAL> made;
    // Calls are counted from 1, so the third one fills made[2]. The fourth succeeds again: the
    // plan fails a single call, not all later ones.
    for (int i = 0; i < 4; ++i) made.push_back(GlobalAlloc(GHND, 8));
    EXPECT_TRUE(made[0]);
    EXPECT_TRUE(made[1]);
    EXPECT_FALSE(made[2]);
    EXPECT_TRUE(made[3]);

    system().faults().failNext("GlobalReAlloc");
    EXPECT_EQ(GlobalReAlloc(made[0], 100, GMEM_MOVEABLE), nullptr);
    EXPECT_EQ(GlobalSize(made[0]), 8u);  // a failed reallocation leaves the block alone
    EXPECT_EQ(GlobalReAlloc(made[0], 100, GMEM_MOVEABLE), made[0]);
    for (HGLOBAL h : made)
        if (h) GlobalFree(h);
}

TEST_F(MemoryTest, AccountingListsLeakedBlocks) {
    HGLOBAL leaked = GlobalAlloc(GHND, 40);
    GlobalLock(leaked);
    const std::byte bytes[3] = {std::byte{1}, std::byte{2}, std::byte{3}};
    HGLOBAL resource = makeGlobalBlock(bytes, GMEM_MOVEABLE | GMEM_DISCARDABLE, "resource DIB 100");
    HGLOBAL freed = GlobalAlloc(GHND, 8);
    GlobalFree(freed);

    // The freed block must be absent, and the other two are expected in the order they were made.
    // The text given to makeGlobalBlock ends its block's detail.
    const std::vector<LiveResource> live = system().liveResources();
    ASSERT_EQ(live.size(), 2u) << system().describeLiveResources();
    EXPECT_EQ(live[0].kind, "global block");
    EXPECT_NE(live[0].detail.find("40 bytes, moveable, locked 1"), std::string::npos)
        << live[0].detail;
    EXPECT_NE(live[1].detail.find("3 bytes, moveable, discardable: resource DIB 100"),
              std::string::npos)
        << live[1].detail;
    (void)resource;
}

TEST_F(MemoryTest, MadeBlocksHoldACopyAndAreReachableWithoutLocking) {
    const std::byte bytes[4] = {std::byte{9}, std::byte{8}, std::byte{7}, std::byte{6}};
    // A block made by the platform must not count as a GlobalAlloc call, or it would shift which
    // call a plan such as failNth("GlobalAlloc", 3) hits.
    const unsigned allocationsBefore = system().faults().calls("GlobalAlloc");
    HGLOBAL block = makeGlobalBlock(bytes, GMEM_MOVEABLE, "test bytes");
    ASSERT_TRUE(block);
    EXPECT_EQ(system().faults().calls("GlobalAlloc"), allocationsBefore);
    // A span owns nothing, so view must not be used once the block is freed.
    std::span<std::byte> view = globalBlockBytes(block);
    ASSERT_EQ(view.size(), 4u);
    EXPECT_TRUE(std::equal(view.begin(), view.end(), bytes));
    EXPECT_NE(view.data(), bytes);
    EXPECT_EQ(GlobalFlags(block) & GMEM_LOCKCOUNT, 0);  // reading did not lock
    EXPECT_TRUE(globalBlockBytes(nullptr).empty());
    GlobalFree(block);
    EXPECT_TRUE(globalBlockBytes(block).empty());

    // The platform's own release frees a block that is still locked.
    HGLOBAL locked = makeGlobalBlock(bytes, GMEM_MOVEABLE, "locked resource");
    ASSERT_NE(GlobalLock(locked), nullptr);
    EXPECT_TRUE(freeGlobalBlock(locked));
    EXPECT_FALSE(freeGlobalBlock(locked));
    EXPECT_EQ(system().handles().liveCount(), 0u);
}

#ifdef WRECK_CHECKING

TEST_F(MemoryTest, MoveableBlockMovesWhenItsLockCountDropsToZero) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 256);
    auto* first = static_cast<unsigned char*>(GlobalLock(block));
    ASSERT_NE(first, nullptr);
    for (int i = 0; i < 256; ++i) first[i] = static_cast<unsigned char>(i);
    // Nested locks do not move it; only the last unlock does.
    EXPECT_EQ(GlobalLock(block), first);
    GlobalUnlock(block);
    // The address is kept as a number because the next unlock drops the count to 0 and the storage
    // behind first goes away.
    const std::uintptr_t firstAddress = reinterpret_cast<std::uintptr_t>(first);
    GlobalUnlock(block);
#ifndef WRECK_SANITIZE
    // The storage it left is poisoned. (Past the first bytes, which the heap
    // reuses for its own bookkeeping once the storage is freed.)
    EXPECT_TRUE(allBytesAre(first + 64, 192, kMovedPoison));
#endif
    auto* second = static_cast<unsigned char*>(GlobalLock(block));
    ASSERT_NE(second, nullptr);
    EXPECT_NE(reinterpret_cast<std::uintptr_t>(second), firstAddress);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(second[i], i);  // the bytes came along
    GlobalUnlock(block);
    GlobalFree(block);

    // Fixed blocks never move.
    HGLOBAL fixed = GlobalAlloc(GMEM_FIXED, 16);
    void* p = GlobalLock(fixed);
    GlobalUnlock(fixed);
    EXPECT_EQ(GlobalLock(fixed), p);
    GlobalFree(fixed);
}

#ifdef WRECK_SANITIZE
TEST_F(MemoryTest, PointerKeptPastUnlockIsCaughtBySanitizer) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    HGLOBAL block = GlobalAlloc(GHND, 64);
    // volatile keeps the compiler from dropping the read in the death test, whose result is
    // unused.
    auto* kept = static_cast<volatile unsigned char*>(GlobalLock(block));
    ASSERT_NE(kept, nullptr);
    GlobalUnlock(block);
    EXPECT_DEATH({ (void)kept[8]; }, "heap-use-after-free");
    // The faulty read ran only in the death test's child process, so the block is still live here.
    GlobalFree(block);
}
#endif

#endif  // WRECK_CHECKING

}  // namespace
}  // namespace win16
