// The recorder's two formats on the same run: a screen that breaks down the
// way the saver breaks it (noise blocks combined onto it, torn copies,
// scattered pixels, runs of characters, a flat box now and then), one change
// every 10 ms. Prints the size of a second of animation and the encoding
// time of each, and their ratios, measured side by side.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>

#include "headless/recorder.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;
constexpr uint32_t kTicks = 300;  // 3 seconds

struct Measured {
    double bytesPerSecond = 0;
    double seconds = 0;
};
Measured measured[2];

void breakDown(host::Framebuffer& fb, const std::vector<uint32_t>& snapshot, std::mt19937& rng) {
    auto below = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    switch (below(5)) {
        case 0: {  // a block of noise XORed onto the screen
            const int w = 16 + below(100), h = 16 + below(100);
            const int x0 = below(kWidth - w), y0 = below(kHeight - h);
            for (int y = y0; y < y0 + h; ++y)
                for (int x = x0; x < x0 + w; ++x) fb.row(y)[x] ^= rng() & 0xFFFFFF;
            break;
        }
        case 1: {  // a displaced copy of the first screen
            const int w = 30 + below(200), h = 5 + below(40);
            const int sx = below(kWidth - w), sy = below(kHeight - h);
            const int dx = below(kWidth - w), dy = below(kHeight - h);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    fb.row(dy + y)[dx + x] =
                        snapshot[static_cast<std::size_t>(sy + y) * kWidth + sx + x];
            break;
        }
        case 2: {  // scattered pixels of one colour
            const uint32_t c = rng() & 0xFFFFFF;
            for (int i = 0; i < 200; ++i) fb.row(below(kHeight))[below(kWidth)] = c;
            break;
        }
        case 3: {  // a run of characters
            const uint32_t c = rng() & 0xFFFFFF;
            const int x0 = below(kWidth - 160), y0 = below(kHeight - 13);
            for (int y = 0; y < 13; ++y)
                for (int x = 0; x < 160; ++x)
                    if (below(3) == 0) fb.row(y0 + y)[x0 + x] = c;
            break;
        }
        default: {  // a flat box with a caption
            for (int y = 180; y < 280; ++y)
                for (int x = 200; x < 440; ++x) fb.row(y)[x] = y < 198 ? 0x000080 : 0xC0C0C0;
            break;
        }
    }
}

void encodeRun(benchmark::State& state, host::AnimationFormat format) {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        ("wreck-bench-" + std::to_string(::getpid()) + "." + host::animationExtension(format));
    std::uintmax_t bytes = 0;
    for (auto _ : state) {
        host::Framebuffer fb(kWidth, kHeight);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                fb.row(y)[x] = (x > 40 && x < 500 && y > 30 && y < 400)
                                   ? (y < 50 ? 0x000080 : 0xFFFFFF)
                                   : 0x808000;
        const std::vector<uint32_t> snapshot(fb.pixels(), fb.pixels() + kWidth * kHeight);
        std::mt19937 rng(1);
        std::string error;
        auto recorder = host::Recorder::open(path, format, kWidth, kHeight, error);
        if (!recorder) {
            state.SkipWithError(error.c_str());
            return;
        }
        recorder->frame(0, fb);
        for (uint32_t tick = 1; tick <= kTicks; ++tick) {
            breakDown(fb, snapshot, rng);
            recorder->frame(tick * 10, fb);
        }
        recorder->finish(kTicks * 10, error);
        bytes = std::filesystem::file_size(path);
    }
    std::filesystem::remove(path);
    const double perSecond = static_cast<double>(bytes) / (kTicks / 100.0);
    state.counters["bytes_per_run_second"] = perSecond;
    auto& m = measured[format == host::AnimationFormat::Gif ? 0 : 1];
    m.bytesPerSecond = perSecond;
}

void BM_RecordGif(benchmark::State& state) {
    encodeRun(state, host::AnimationFormat::Gif);
}
void BM_RecordWebP(benchmark::State& state) {
    encodeRun(state, host::AnimationFormat::WebP);
}
BENCHMARK(BM_RecordGif)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordWebP)->Iterations(2)->Unit(benchmark::kMillisecond);

// Keeps the wall time of each benchmark for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const bool gif = run.benchmark_name().find("Gif") != std::string::npos;
            measured[gif ? 0 : 1].seconds = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (measured[0].bytesPerSecond > 0 && measured[1].bytesPerSecond > 0)
        std::printf("GIF / WebP: %.2fx the bytes, %.2fx the encoding time\n",
                    measured[0].bytesPerSecond / measured[1].bytesPerSecond,
                    measured[0].seconds / measured[1].seconds);
    benchmark::Shutdown();
    return 0;
}
