// GDI's hot paths: block transfers of the glitch effects, pixels, the packed
// DIB of a fake error box, and the screen's marks of what changed.
// Benchmarks that compare report vs_memcpy: memcpy's time for the same bytes
// divided by ours, both measured in each iteration, side by side (1.0 is
// memcpy's speed).
//
// Text is benchmarked in bench_text.cpp, in the same program.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "dc.h"
#include "gdi_state.h"
#include "headless/headless_host.h"
#include "kernel/system.h"
#include "objects.h"
#include "rop.h"
#include "win16/gdi.h"

namespace {

// Runs both measurements of one iteration, each going first every other time,
// so neither always meets the caches the other left.
template <class First, class Second>
void sideBySide(bool& firstLeads, First first, Second second) {
    if (firstLeads) {
        first();
        second();
    } else {
        second();
        first();
    }
    firstLeads = !firstLeads;
}

using Clock = std::chrono::steady_clock;

constexpr int kScreenWidth = 1920, kScreenHeight = 1080;

// A 1920x1080 screen, a screen DC and a full-screen snapshot to copy from.
struct Screen {
    host::HeadlessHost host{host::HeadlessHost::Options{kScreenWidth, kScreenHeight}};
    win16::System system{host};
    win16::CurrentSystem current{system};
    HDC dc = win16::gdi::createDisplayDC(
        0, 0, 0, win16::Region(win16::Rect{0, 0, kScreenWidth, kScreenHeight}));
    HDC memory = CreateCompatibleDC(dc);
    HBITMAP snapshot = CreateCompatibleBitmap(dc, kScreenWidth, kScreenHeight);
    HGDIOBJ firstBitmap = SelectObject(memory, snapshot);
    HBRUSH brush = CreateSolidBrush(RGB(120, 40, 200));
    HGDIOBJ firstBrush = SelectObject(dc, brush);

    Screen() {
        std::mt19937 random(7);
        win16::Surface& s = snapshotSurface();
        for (int y = 0; y < s.height(); ++y)
            for (int x = 0; x < s.width(); ++x) s.row(y)[x] = random() & 0xFFFFFF;
    }
    ~Screen() {
        SelectObject(dc, firstBrush);
        DeleteObject(brush);
        SelectObject(memory, firstBitmap);
        DeleteObject(snapshot);
        DeleteDC(memory);
        win16::gdi::releaseDisplayDC(dc);
    }
    win16::Surface& snapshotSurface() {
        return win16::gdi::object<win16::BitmapObject>(snapshot.value())->surface;
    }
    win16::Surface& screenSurface() { return win16::gdi::screenSurface(); }
    // The presenter would take these; a benchmark has none.
    void forgetDirty() { host.framebuffer().takeDirty(); }
};

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// The whole screen from a snapshot. Copied again, the same picture changes
// nothing, which the screen's marks find out by reading it; with `changing`
// each copy alternates between the snapshot and its negative, so that every
// pixel changes each time.
void fullFrame(benchmark::State& state, bool changing) {
    Screen screen;
    win16::Surface& snapshot = screen.snapshotSurface();
    win16::Surface& to = screen.screenSurface();
    HBITMAP negativeBitmap = CreateCompatibleBitmap(screen.dc, kScreenWidth, kScreenHeight);
    HDC negative = CreateCompatibleDC(screen.dc);
    HGDIOBJ firstBitmap = SelectObject(negative, negativeBitmap);
    win16::Surface& inverse =
        win16::gdi::object<win16::BitmapObject>(negativeBitmap.value())->surface;
    for (int y = 0; y < kScreenHeight; ++y)
        for (int x = 0; x < kScreenWidth; ++x) inverse.row(y)[x] = ~snapshot.row(y)[x] & 0xFFFFFF;
    bool second = false;
    std::size_t bytes = static_cast<std::size_t>(kScreenWidth) * kScreenHeight * 4;
    // Sizes the compiler cannot see, so that memcpy is the library's and not
    // an inlined string instruction.
    benchmark::DoNotOptimize(bytes);
    double ours = 0, theirs = 0;
    bool bltFirst = true;
    for (auto _ : state) {
        // Each goes first every other time, so neither always finds the
        // caches warmed by the other.
        if (changing) second = !second;
        HDC fromDC = second ? negative : screen.memory;
        win16::Surface& from = second ? inverse : snapshot;
        auto blt = [&] {
            const auto t0 = Clock::now();
            BitBlt(screen.dc, 0, 0, kScreenWidth, kScreenHeight, fromDC, 0, 0, SRCCOPY);
            const auto t = Clock::now() - t0;
            ours += seconds(t);
            state.SetIterationTime(seconds(t));
        };
        auto copy = [&] {
            const auto t0 = Clock::now();
            std::memcpy(to.pixels(), from.pixels(), bytes);
            benchmark::ClobberMemory();
            theirs += seconds(Clock::now() - t0);
        };
        sideBySide(bltFirst, blt, copy);
        screen.forgetDirty();
    }
    SelectObject(negative, firstBitmap);
    DeleteObject(negativeBitmap);
    DeleteDC(negative);
    state.counters["vs_memcpy"] = theirs / ours;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK_CAPTURE(fullFrame, same, false)->Name("BitBlt/SRCCOPY/1920x1080")->UseManualTime();
BENCHMARK_CAPTURE(fullFrame, changing, true)
    ->Name("BitBlt/SRCCOPY/1920x1080/changing")
    ->UseManualTime();

// The glitch effects' shape of work: 1000 blocks of 75x75 from random places
// of the snapshot to random places of the screen, wholly inside both.
struct Block {
    int x, y, sx, sy;
};
std::vector<Block> randomBlocks() {
    std::mt19937 random(11);
    std::vector<Block> blocks(1000);
    for (Block& b : blocks)
        b = {static_cast<int>(random() % (kScreenWidth - 75)),
             static_cast<int>(random() % (kScreenHeight - 75)),
             static_cast<int>(random() % (kScreenWidth - 75)),
             static_cast<int>(random() % (kScreenHeight - 75))};
    return blocks;
}

// The framebuffer's marks alone: the rectangles of the 1000 blocks marked,
// then taken, as a presenter takes them; what it would send is counted (the
// rectangles and their pixels).
void markedBlocks(benchmark::State& state) {
    host::Framebuffer screen(kScreenWidth, kScreenHeight);
    const std::vector<Block> places = randomBlocks();
    double rects = 0, pixels = 0;
    for (auto _ : state) {
        for (const Block& b : places) screen.markDirty({b.x, b.y, b.x + 75, b.y + 75});
        for (const host::PixelRect& r : screen.takeDirty()) {
            ++rects;
            pixels += static_cast<double>(r.width()) * r.height();
        }
    }
    const double takes = static_cast<double>(state.iterations());
    state.counters["rects_per_take"] = rects / takes;
    state.counters["pixels_per_take"] = pixels / takes;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * places.size()));
}
BENCHMARK(markedBlocks)->Name("Framebuffer/markDirty/75x75x1000")->Unit(benchmark::kMicrosecond);

void blocks(benchmark::State& state, DWORD rop, bool generalOnly) {
    Screen screen;
    const std::vector<Block> places = randomBlocks();
    win16::Surface& from = screen.snapshotSurface();
    win16::Surface& to = screen.screenSurface();
    win16::gdi::useGeneralKernelOnly(generalOnly);
    if (rop == SRCCOPY) {
        // A copy that moved fewer pixels than asked would look fast.
        const Block& b = places.front();
        BitBlt(screen.dc, b.x, b.y, 75, 75, screen.memory, b.sx, b.sy, rop);
        for (int row = 0; row < 75; ++row)
            if (std::memcmp(to.row(b.y + row) + b.x, from.row(b.sy + row) + b.sx, 75 * 4) != 0) {
                state.SkipWithError("BitBlt did not copy the block");
                return;
            }
    }
    std::size_t rowBytes = 75 * 4;
    benchmark::DoNotOptimize(rowBytes);
    double ours = 0, theirs = 0;
    bool bltFirst = true;
    for (auto _ : state) {
        auto blt = [&] {
            const auto t0 = Clock::now();
            for (const Block& b : places)
                BitBlt(screen.dc, b.x, b.y, 75, 75, screen.memory, b.sx, b.sy, rop);
            const auto t = Clock::now() - t0;
            ours += seconds(t);
            state.SetIterationTime(seconds(t));
        };
        auto copy = [&] {
            const auto t0 = Clock::now();
            for (const Block& b : places)
                for (int row = 0; row < 75; ++row)
                    std::memcpy(to.row(b.y + row) + b.x, from.row(b.sy + row) + b.sx, rowBytes);
            benchmark::ClobberMemory();
            theirs += seconds(Clock::now() - t0);
        };
        sideBySide(bltFirst, blt, copy);
        screen.forgetDirty();
    }
    win16::gdi::useGeneralKernelOnly(false);
    state.counters["vs_memcpy"] = theirs / ours;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * places.size() * 75 * 75));
}

void registerBlocks() {
    struct Rop {
        const char* name;
        DWORD rop;
    };
    const Rop rops[] = {{"SRCCOPY", SRCCOPY},
                        {"SRCINVERT", SRCINVERT},
                        {"MERGECOPY", MERGECOPY},
                        {"0x960169", 0x00960169}};
    for (const Rop& r : rops) {
        const DWORD rop = r.rop;
        benchmark::RegisterBenchmark((std::string("BitBlt/") + r.name + "/75x75x1000").c_str(),
                                     [rop](benchmark::State& s) { blocks(s, rop, false); })
            ->UseManualTime();
        benchmark::RegisterBenchmark(
            (std::string("BitBlt/general/") + r.name + "/75x75x1000").c_str(),
            [rop](benchmark::State& s) { blocks(s, rop, true); })
            ->UseManualTime();
    }
}
const int registered = (registerBlocks(), 0);

void BM_SetPixel(benchmark::State& state) {
    Screen screen;
    std::mt19937 random(5);
    for (auto _ : state) {
        const INT x = static_cast<INT>(random() % kScreenWidth);
        const INT y = static_cast<INT>(random() % kScreenHeight);
        benchmark::DoNotOptimize(SetPixel(screen.dc, x, y, RGB(x & 0xFF, y & 0xFF, 7)));
        if ((state.iterations() & 0xFFFF) == 0) screen.forgetDirty();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_SetPixel)->Name("SetPixel/1920x1080");

void BM_GetPixel(benchmark::State& state) {
    Screen screen;
    std::mt19937 random(6);
    for (auto _ : state) {
        const INT x = static_cast<INT>(random() % kScreenWidth);
        const INT y = static_cast<INT>(random() % kScreenHeight);
        benchmark::DoNotOptimize(GetPixel(screen.memory, x, y));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_GetPixel)->Name("GetPixel/1920x1080");

// A fake error box: 400x200 pixels of 4 bits, bottom-up, drawn at 1:1.
void BM_StretchDIBits(benchmark::State& state) {
    Screen screen;
    std::vector<uint8_t> info(sizeof(BITMAPINFOHEADER) + 16 * 4);
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(info.data());
    *header = {sizeof(BITMAPINFOHEADER), 400, 200, 1, 4, BI_RGB, 0, 0, 0, 16, 0};
    for (int i = 0; i < 16 * 4; ++i)
        info[sizeof(BITMAPINFOHEADER) + i] = static_cast<uint8_t>(i * 13);
    std::vector<uint8_t> bits(200 * 200);
    std::mt19937 random(9);
    for (auto& b : bits) b = static_cast<uint8_t>(random());
    const auto* bmi = reinterpret_cast<const BITMAPINFO*>(info.data());
    for (auto _ : state) {
        benchmark::DoNotOptimize(StretchDIBits(screen.dc, 760, 440, 400, 200, 0, 0, 400, 200,
                                               bits.data(), bmi, DIB_RGB_COLORS, SRCCOPY));
        screen.forgetDirty();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 400 * 200));
}
BENCHMARK(BM_StretchDIBits)->Name("StretchDIBits/4bpp/400x200");

}  // namespace
