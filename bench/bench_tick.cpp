// Ticks of the glitch display per second on the headless machine, at three
// screen sizes with "Clear" on and off, beside the machine's memcpy
// bandwidth: how much of it the screen traffic of a tick uses.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "display/saver.h"
#include "headless/headless_host.h"
#include "kernel/module.h"
#include "kernel/system.h"
#include "shell/context.h"

namespace {

// Bytes per second memcpy moves on this machine for a buffer the size of the
// screen (read and written once each).
double memcpyBandwidth(std::size_t bytes) {
    std::vector<uint8_t> from(bytes, 1), to(bytes, 0);
    const int rounds = std::max<int>(3, static_cast<int>((256u << 20) / bytes));
    auto begin = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - begin;
    return 2.0 * static_cast<double>(bytes) * rounds / elapsed.count();
}

class SaverRun {
  public:
    SaverRun(int width, int height, bool clear) {
        host::HeadlessHost::Options options;
        options.width = width;
        options.height = height;
        options.startTicks = 1234;
        host_ = std::make_unique<host::HeadlessHost>(options);
        system_ = std::make_unique<win16::System>(*host_);
        current_ = std::make_unique<win16::CurrentSystem>(*system_);
        dir_ =
            std::filesystem::temp_directory_path() / ("wreck-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        std::ofstream(dir_ / "control.ini")
            << "[Screen Saver.WHOA!]\nClear=" << (clear ? 1 : 0) << "\n";
        system_->setWindowsDirectory(dir_);
        std::string error;
        image_ = win16::embeddedModuleImage(error);
        instance_ = win16::loadModule(*system_, *image_, &error);
        saverContext = SaverContext{};
        saverContext.instance = instance_;
        ok_ = CreateSaverWindow(instance_, NULL) && GetSaverState();
    }
    ~SaverRun() {
        if (saverContext.saverWindow) DestroyWindow(saverContext.saverWindow);
        win16::unloadModule(*system_, instance_);
        current_.reset();
        system_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    bool ok() const { return ok_; }
    host::Framebuffer& screen() { return host_->framebuffer(); }

  private:
    std::unique_ptr<host::HeadlessHost> host_;
    std::unique_ptr<win16::System> system_;
    std::unique_ptr<win16::CurrentSystem> current_;
    std::optional<win16::ModuleImage> image_;
    HINSTANCE instance_ = NULL;
    std::filesystem::path dir_;
    bool ok_ = false;
};

void BM_SaverTick(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const bool clear = state.range(2) != 0;
    SaverRun run(width, height, clear);
    if (!run.ok()) {
        state.SkipWithError("the saver did not start");
        return;
    }
    double dirtyBytes = 0;
    for (auto _ : state) {
        SaverTick();
        for (const host::PixelRect& r : run.screen().takeDirty())
            dirtyBytes += 4.0 * r.width() * r.height();
    }
    const double bandwidth = memcpyBandwidth(static_cast<std::size_t>(width) * height * 4);
    const double ticks = static_cast<double>(state.iterations());
    state.counters["ticks_per_s"] = benchmark::Counter(ticks, benchmark::Counter::kIsRate);
    state.counters["memcpy_GBps"] = bandwidth / 1e9;
    // Each tick reads and writes the screen it changes at least once: the
    // share of the machine's bandwidth that traffic takes at 100 ticks/s,
    // the rate the timer asks for.
    const double bytesPerTick = 2.0 * dirtyBytes / ticks;
    state.counters["bytes_per_tick"] = bytesPerTick;
    state.counters["bandwidth_share_at_100Hz"] = bytesPerTick * 100.0 / bandwidth;
}

}  // namespace

BENCHMARK(BM_SaverTick)
    ->ArgNames({"width", "height", "clear"})
    ->Args({640, 480, 0})
    ->Args({640, 480, 1})
    ->Args({1920, 1080, 0})
    ->Args({1920, 1080, 1})
    ->Args({3840, 2160, 0})
    ->Args({3840, 2160, 1})
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
