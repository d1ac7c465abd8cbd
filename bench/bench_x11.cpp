// What an update of the X11 host costs at 1920x1080 under Xvfb: the whole
// frame and a frame's worth of scattered glitch blocks, through MIT-SHM and
// through XPutImage, each timed until the server has it. The ratio of the
// two ways is printed at the end, from this same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>

#include "host/x11/xvfb.h"
#include "x11/x11_host.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

std::unique_ptr<host::X11Host> openSaver(bool sharedMemory) {
    host::X11Options options;
    options.sharedMemory = sharedMemory;
    auto opened = host::openX11Host(options);
    if (!opened.value) std::fprintf(stderr, "bench_x11: %s\n", opened.error.c_str());
    return std::move(opened.value);
}

void scribble(host::Framebuffer& fb, host::PixelRect r, uint32_t value) {
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) fb.row(y)[x] ^= value;
    fb.markDirty(r);
}

void FullFrame(benchmark::State& state) {
    auto saver = openSaver(state.range(0) != 0);
    if (!saver) return state.SkipWithError("no saver");
    if (saver->sharedMemory() != (state.range(0) != 0))
        return state.SkipWithError("shared memory not as asked");
    host::Framebuffer& fb = saver->framebuffer();
    uint32_t value = 0x010203;
    for (auto _ : state) {
        state.PauseTiming();
        scribble(fb, {0, 0, kWidth, kHeight}, value);
        state.ResumeTiming();
        saver->flush();
    }
    state.SetBytesProcessed(state.iterations() * int64_t{kWidth} * kHeight * 4);
}

// Twenty blocks of 75x75, what a busy tick of the saver leaves dirty.
void GlitchBlocks(benchmark::State& state) {
    auto saver = openSaver(state.range(0) != 0);
    if (!saver) return state.SkipWithError("no saver");
    if (saver->sharedMemory() != (state.range(0) != 0))
        return state.SkipWithError("shared memory not as asked");
    host::Framebuffer& fb = saver->framebuffer();
    std::mt19937 random(42);
    std::uniform_int_distribution<int> xs(0, kWidth - 75), ys(0, kHeight - 75);
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < 20; ++i) {
            int x = xs(random), y = ys(random);
            scribble(fb, {x, y, x + 75, y + 75}, 0x405060);
        }
        state.ResumeTiming();
        saver->flush();
    }
    state.SetBytesProcessed(state.iterations() * 20 * 75 * 75 * 4);
}

BENCHMARK(FullFrame)->ArgName("shm")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(GlitchBlocks)->ArgName("shm")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// Keeps the time of each run, to print the ratios once all have run.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (!run.error_occurred && run.run_type == Run::RT_Iteration)
                perUpdate[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    std::map<std::string, double> perUpdate;  // in the runs' unit (us)
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    wrecktest::Xvfb server;
    std::string display = server.start(kWidth, kHeight);
    if (display.empty()) {
        std::fprintf(stderr, "bench_x11: Xvfb did not start\n");
        return 1;
    }
    setenv("DISPLAY", display.c_str(), 1);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* name : {"FullFrame", "GlitchBlocks"}) {
        std::string shm = std::string(name) + "/shm:1", put = std::string(name) + "/shm:0";
        auto a = reporter.perUpdate.find(shm), b = reporter.perUpdate.find(put);
        if (a == reporter.perUpdate.end() || b == reporter.perUpdate.end()) continue;
        std::printf("%-13s %9.1f us per update with MIT-SHM, %9.1f us with XPutImage: %.1fx\n",
                    name, a->second, b->second, b->second / a->second);
    }
    benchmark::Shutdown();
    return 0;
}
