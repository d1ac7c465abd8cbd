// The scale's costs on a 3840x2160 monitor: a machine of half its size
// upscaled into the monitor's picture against the plain copy that presenting
// at scale 1 makes of the same monitor pixels, and the desktop picture
// reduced by a box filter against plain sampling. Each pair is timed side by
// side in every iteration, the order alternated, and the ratio is printed.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "core/scale.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMonitorWidth = 3840, kMonitorHeight = 2160;

// The rectangles of one present: the whole screen, or 64 glitch-sized ones
// (120x40 machine pixels) strewn over it.
std::vector<host::PixelRect> presentRects(int machineWidth, int machineHeight, bool whole) {
    if (whole) return {{0, 0, machineWidth, machineHeight}};
    std::mt19937 random(27);
    std::vector<host::PixelRect> rects;
    for (int i = 0; i < 64; ++i) {
        const int x = static_cast<int>(random() % (machineWidth - 120));
        const int y = static_cast<int>(random() % (machineHeight - 40));
        rects.push_back({x, y, x + 120, y + 40});
    }
    return rects;
}

double seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

// A present's pixels at a scale (upscaled from the machine of the monitor
// divided by it) against the same monitor pixels copied row by row as a
// plain copy stages them. At scale 1 the two do the same work.
void BM_UpscaleAgainstCopy(benchmark::State& state) {
    const bool whole = state.range(0) != 0;
    const int scale = static_cast<int>(state.range(1));
    host::Framebuffer machine(kMonitorWidth / scale, kMonitorHeight / scale);
    for (int i = 0; i < machine.width() * machine.height(); ++i)
        machine.pixels()[i] = static_cast<uint32_t>(i * 2654435761u) & 0xFFFFFF;
    host::Framebuffer scaleOne(kMonitorWidth, kMonitorHeight);
    std::vector<uint32_t> monitor(static_cast<std::size_t>(kMonitorWidth) * kMonitorHeight);
    std::vector<uint32_t> staged(monitor.size());
    const std::vector<host::PixelRect> rects =
        presentRects(machine.width(), machine.height(), whole);

    auto upscale = [&] {
        for (const host::PixelRect& rect : rects)
            host::upscaleRect(machine.pixels(), machine.stride(), monitor.data(), kMonitorWidth,
                              rect, scale);
        benchmark::DoNotOptimize(monitor.data());
        benchmark::ClobberMemory();
    };
    auto copy = [&] {
        for (const host::PixelRect& given : rects) {
            const host::PixelRect rect = host::scaledUp(given, scale);
            for (int y = rect.top; y < rect.bottom; ++y)
                std::memcpy(staged.data() + static_cast<std::size_t>(y) * kMonitorWidth + rect.left,
                            scaleOne.row(y) + rect.left,
                            static_cast<std::size_t>(rect.width()) * 4);
        }
        benchmark::DoNotOptimize(staged.data());
        benchmark::ClobberMemory();
    };
    double upscaled = 0, copied = 0;
    bool upscaleFirst = true;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            const Clock::time_point start = Clock::now();
            if ((turn == 0) == upscaleFirst) {
                upscale();
                upscaled += seconds(start);
            } else {
                copy();
                copied += seconds(start);
            }
        }
        upscaleFirst = !upscaleFirst;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["upscale_us"] = upscaled / n * 1e6;
    state.counters["copy_us"] = copied / n * 1e6;
    state.counters["upscale_over_copy"] = upscaled / copied;
}

// The desktop picture of a 3840x2160 monitor reduced to the 1920x1080
// machine: the mean of each 2x2 block against its upper left pixel.
void BM_ReduceBoxAgainstSample(benchmark::State& state) {
    const int scale = static_cast<int>(state.range(0));
    std::vector<uint32_t> desktop(static_cast<std::size_t>(kMonitorWidth) * kMonitorHeight);
    for (std::size_t i = 0; i < desktop.size(); ++i)
        desktop[i] = static_cast<uint32_t>(i * 2654435761u) & 0xFFFFFF;
    host::Framebuffer machine(kMonitorWidth / scale, kMonitorHeight / scale);
    double boxed = 0, sampled = 0;
    bool boxFirst = true;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool box = (turn == 0) == boxFirst;
            const Clock::time_point start = Clock::now();
            host::reduceInto(desktop.data(), kMonitorWidth, kMonitorHeight, kMonitorWidth, scale,
                             machine, box ? host::Reduction::Box : host::Reduction::Sample);
            benchmark::DoNotOptimize(machine.pixels());
            benchmark::ClobberMemory();
            (box ? boxed : sampled) += seconds(start);
            machine.takeDirty();
        }
        boxFirst = !boxFirst;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["box_ms"] = boxed / n * 1e3;
    state.counters["sample_ms"] = sampled / n * 1e3;
    state.counters["box_over_sample"] = boxed / sampled;
}

}  // namespace

BENCHMARK(BM_UpscaleAgainstCopy)
    ->ArgNames({"whole", "scale"})
    ->Args({1, 2})
    ->Args({0, 2})
    ->Args({1, 1})
    ->Args({0, 1});
BENCHMARK(BM_ReduceBoxAgainstSample)->ArgNames({"scale"})->Arg(2)->Arg(3);

BENCHMARK_MAIN();
