// What both desktop hosts' configuration modes share: the focus told once a
// batch of events is done and only where it changed, a run of pointer moves
// as one; the rectangle arithmetic and the cap of a damage list their
// presenters use.
#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <vector>

#include "core/damage.h"
#include "core/desktop_input.h"
#include "host/host.h"

namespace {

using host::FocusReport;
using host::InputEvent;
using host::PixelRect;
using Kind = InputEvent::Kind;

TEST(PixelRectTest, IntersectionUnionAndTranslation) {
    const PixelRect a{0, 0, 10, 10};
    struct Case {
        PixelRect b;
        PixelRect both;  // intersected, when not empty
        bool meet;
        PixelRect united;
        const char* what;
    } cases[] = {
        {{5, 5, 15, 20}, {5, 5, 10, 10}, true, {0, 0, 15, 20}, "overlapping"},
        {{2, 3, 4, 5}, {2, 3, 4, 5}, true, {0, 0, 10, 10}, "inside"},
        {{-5, -5, 20, 20}, {0, 0, 10, 10}, true, {-5, -5, 20, 20}, "around"},
        {{10, 0, 20, 10}, {}, false, {0, 0, 20, 10}, "touching at an edge"},
        {{30, 30, 40, 40}, {}, false, {0, 0, 40, 40}, "apart"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(a.intersected(c.b).empty(), !c.meet);
        EXPECT_EQ(c.b.intersected(a).empty(), !c.meet);
        if (c.meet) {
            EXPECT_EQ(a.intersected(c.b), c.both);
            EXPECT_EQ(c.b.intersected(a), c.both);
        }
        EXPECT_EQ(a.united(c.b), c.united);
        EXPECT_EQ(c.b.united(a), c.united);
    }
    EXPECT_EQ((PixelRect{1, 2, 3, 4}.translated(-1, 10)), (PixelRect{0, 12, 2, 14}));
}

TEST(DamageTest, AListUpToTheCapStaysApartAndPastItIsItsBoundingBox) {
    std::vector<PixelRect> rects;
    host::addDamage(rects, {5, 5, 5, 9});  // empty: nothing
    EXPECT_TRUE(rects.empty());
    for (std::size_t i = 0; i < host::kMaxDamageRects; ++i) {
        const int x = static_cast<int>(i) * 10;
        host::addDamage(rects, {x, 100, x + 2, 102});
    }
    ASSERT_EQ(rects.size(), host::kMaxDamageRects);
    EXPECT_EQ(rects.front(), (PixelRect{0, 100, 2, 102}));
    // One more: everything is one rectangle that holds all of it.
    host::addDamage(rects, {3, 7, 4, 8});
    ASSERT_EQ(rects.size(), 1u);
    const int lastRight = static_cast<int>(host::kMaxDamageRects - 1) * 10 + 2;
    EXPECT_EQ(rects.front(), (PixelRect{0, 7, lastRight, 102}));

    // A list made elsewhere and capped at once.
    std::vector<PixelRect> many(host::kMaxDamageRects + 5, PixelRect{0, 0, 1, 1});
    many.back() = {50, 60, 70, 80};
    host::capDamage(many);
    ASSERT_EQ(many.size(), 1u);
    EXPECT_EQ(many.front(), (PixelRect{0, 0, 70, 80}));
    std::vector<PixelRect> few(host::kMaxDamageRects, PixelRect{0, 0, 1, 1});
    host::capDamage(few);
    EXPECT_EQ(few.size(), host::kMaxDamageRects);
}

// A batch of focus events: each step is where the focus is after an event
// (none: none of ours), and the batch ends with the report.
struct Batch {
    std::vector<std::optional<uint32_t>> steps;
    std::optional<Kind> told;  // what the platform hears, if anything
    uint32_t surface = 0;
};

TEST(FocusReportTest, OnlyWhereTheFocusCameToAtTheEndOfABatchIsTold) {
    struct Case {
        const char* what;
        std::vector<Batch> batches;
    } cases[] = {
        {"no focus event: nothing, however the focus stands", {{{}, std::nullopt}}},
        {"the platform starts active: the first window that has it is told",
         {{{7}, Kind::FocusGained, 7}}},
        {"from one window to another in one batch: only the second",
         {{{7}, Kind::FocusGained, 7}, {{std::nullopt, 9}, Kind::FocusGained, 9}}},
        {"out and back in one batch: nothing",
         {{{7}, Kind::FocusGained, 7}, {{std::nullopt, 7}, std::nullopt}}},
        {"lost once, and not again",
         {{{7}, Kind::FocusGained, 7},
          {{std::nullopt}, Kind::FocusLost, 0},
          {{std::nullopt}, std::nullopt}}},
        {"lost before any window had it: lost, and gained when one has it",
         {{{std::nullopt}, Kind::FocusLost, 0}, {{3}, Kind::FocusGained, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FocusReport report;
        std::optional<uint32_t> focused;
        for (const Batch& batch : c.batches) {
            for (const auto& step : batch.steps) {
                focused = step;
                report.changed();
            }
            const std::optional<InputEvent> event = report.take(focused);
            ASSERT_EQ(event.has_value(), batch.told.has_value());
            if (!event) continue;
            EXPECT_EQ(event->kind, *batch.told);
            EXPECT_EQ(event->surface, batch.surface);
        }
    }
}

TEST(DesktopInputTest, ARunOfPointerMovesIsOneMoveToWhereThePointerWent) {
    std::deque<InputEvent> events;
    host::queuePointerMove(events, 1, 2);
    host::queuePointerMove(events, 3, 4);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events.back().kind, Kind::PointerMove);
    EXPECT_EQ(events.back().x, 3);
    EXPECT_EQ(events.back().y, 4);
    // A press between moves keeps the moves before and after it apart.
    InputEvent press;
    press.kind = Kind::ButtonDown;
    events.push_back(press);
    host::queuePointerMove(events, 5, 6);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].x, 3);
    EXPECT_EQ(events[2].x, 5);
    EXPECT_EQ(events[2].y, 6);
}

}  // namespace
