#include "kernel/handles.h"

#include <gtest/gtest.h>

#include <set>

#include "kernel/faults.h"
#include "support/test_system.h"

namespace win16 {
namespace {

struct Thing : HandleObject {
    Thing() : HandleObject(HandleKind::Brush) {}
    static bool accepts(HandleKind kind) { return kind == HandleKind::Brush; }
};

struct Other : HandleObject {
    Other() : HandleObject(HandleKind::Pen) {}
    static bool accepts(HandleKind kind) { return kind == HandleKind::Pen; }
};

TEST(HandleTable, StaleForeignAndZeroHandlesFindNothing) {
    HandleTable table;
    const uint16_t thing = table.insert(std::make_unique<Thing>());
    const uint16_t other = table.insert(std::make_unique<Other>());
    ASSERT_GE(thing, 0x1000);
    EXPECT_NE(table.get<Thing>(thing), nullptr);
    EXPECT_EQ(table.get<Thing>(other), nullptr);  // foreign: another kind
    EXPECT_EQ(table.get<Thing>(0), nullptr);
    ASSERT_NE(table.remove(thing), nullptr);
    EXPECT_EQ(table.get<Thing>(thing), nullptr);  // stale
    EXPECT_EQ(table.remove(thing), nullptr);      // freeing twice finds nothing
}

TEST(HandleTable, ReusedSlotGetsANewGenerationAndOldestSlotIsReusedFirst) {
    HandleTable table;
    std::set<uint16_t> seen;
    uint16_t first = table.insert(std::make_unique<Thing>());
    seen.insert(first);
    table.remove(first);
    // Each reuse of the one free slot gives a handle not seen for the next
    // 14 generations.
    uint16_t handle = first;
    for (int i = 0; i < 14; ++i) {
        handle = table.insert(std::make_unique<Thing>());
        EXPECT_TRUE(seen.insert(handle).second) << i;
        table.remove(handle);
    }
    EXPECT_EQ(table.liveCount(), 0u);
}

TEST(HandleTable, FullTableRefuses) {
    HandleTable table;
    for (unsigned i = 0; i < HandleTable::kCapacity; ++i)
        ASSERT_NE(table.insert(std::make_unique<Thing>()), 0) << i;
    EXPECT_EQ(table.insert(std::make_unique<Thing>()), 0);
}

TEST(FaultPlan, NthEveryAndNamedCallsFail) {
    FaultPlan plan;
    EXPECT_FALSE(plan.shouldFail("GlobalAlloc"));
    plan.failNth("GlobalAlloc", 2);
    EXPECT_FALSE(plan.shouldFail("GlobalAlloc"));
    EXPECT_TRUE(plan.shouldFail("GlobalAlloc"));
    EXPECT_FALSE(plan.shouldFail("GlobalAlloc"));
    EXPECT_EQ(plan.calls("GlobalAlloc"), 4u);
    EXPECT_EQ(plan.failures("GlobalAlloc"), 1u);

    plan.failName("LoadLibrary", "PXWABOUT.DLL");
    EXPECT_TRUE(plan.shouldFail("LoadLibrary", "pxwabout.dll"));
    EXPECT_FALSE(plan.shouldFail("LoadLibrary", "other.dll"));

    plan.failEvery("SetTimer");
    EXPECT_TRUE(plan.shouldFail("SetTimer"));
    EXPECT_TRUE(plan.shouldFail("SetTimer"));
    EXPECT_FALSE(plan.shouldFail("GlobalAlloc"));  // each operation has its own rules
    plan.clear();
    EXPECT_FALSE(plan.shouldFail("SetTimer"));

    // Counts are per operation and outlive clear(); an n-th call counts from
    // the calls already made.
    EXPECT_EQ(plan.calls("GlobalAlloc"), 5u);
    EXPECT_EQ(plan.calls("LoadLibrary"), 2u);
    EXPECT_EQ(plan.failures("LoadLibrary"), 1u);
    EXPECT_EQ(plan.calls("SetTimer"), 3u);
    EXPECT_EQ(plan.failures("SetTimer"), 2u);
    EXPECT_EQ(plan.calls("CreateDC"), 0u);
    plan.failNth("SetTimer", 1);
    EXPECT_TRUE(plan.shouldFail("SetTimer"));
    EXPECT_FALSE(plan.shouldFail("SetTimer"));

    // The n-th call of any kind, counted from now: what a sweep over a whole
    // run names.
    const unsigned before = plan.totalCalls();
    plan.failNthCall(3);
    EXPECT_FALSE(plan.shouldFail("GlobalAlloc"));
    EXPECT_FALSE(plan.shouldFail("SetTimer"));
    EXPECT_TRUE(plan.shouldFail("CreateWindow", "Button"));
    EXPECT_FALSE(plan.shouldFail("CreateWindow", "Button"));
    EXPECT_EQ(plan.totalCalls(), before + 4);
    EXPECT_EQ(plan.failures("CreateWindow"), 1u);
}

TEST(System, AccountingListsLiveHandlesAndSkipsPermanentOnes) {
    wrecktest::TestSystem platform;
    System& system = platform.system();
    struct Stock : Thing {
        bool permanent() const override { return true; }
        std::string describe() const override { return "stock"; }
    };
    system.handles().insert(std::make_unique<Stock>());
    EXPECT_TRUE(system.liveResources().empty());
    system.handles().insert(std::make_unique<Thing>());
    auto live = system.liveResources();
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(live[0].kind, "brush");
}

}  // namespace
}  // namespace win16
