// Text drawing: the random-characters effect's run of single characters,
// and whole lines as dialogs draw them.
#include <benchmark/benchmark.h>

#include <cstring>

#include "dc.h"
#include "headless/headless_host.h"
#include "kernel/system.h"
#include "win16/gdi.h"

namespace {

struct TextBench {
    host::HeadlessHost host{host::HeadlessHost::Options{}};
    win16::System system{host};
    win16::CurrentSystem current{system};
    HDC dc = win16::gdi::createDisplayDC(0, 0, 0, win16::Region(win16::Rect{0, 0, 640, 480}));
    ~TextBench() { win16::gdi::releaseDisplayDC(dc); }
};

// One run of the effect: 99 characters, each drawn with TextOut and
// measured with GetTextExtent to find the next one's place.
void BM_TextOut(benchmark::State& state) {
    TextBench bench;
    SetBkMode(bench.dc, static_cast<INT>(state.range(0)));
    SetTextColor(bench.dc, RGB(200, 30, 90));
    SetBkColor(bench.dc, RGB(10, 120, 40));
    unsigned code = 0;
    for (auto _ : state) {
        INT x = 3, y = 200;
        for (int i = 0; i < 99; ++i) {
            const char c = static_cast<char>(code++ % 255);
            TextOut(bench.dc, x, y, &c, 1);
            x = static_cast<INT>(x + LOWORD(GetTextExtent(bench.dc, &c, 1)));
            if (x >= 640) x = 3, y = static_cast<INT>((y + 16) % 464);
        }
    }
    state.SetItemsProcessed(state.iterations() * 99);
    state.SetLabel(state.range(0) == OPAQUE ? "opaque" : "transparent");
}
BENCHMARK(BM_TextOut)->Arg(TRANSPARENT)->Arg(OPAQUE);

void BM_TextOutLine(benchmark::State& state) {
    TextBench bench;
    const char* text = "The screen saver you are using is password protected.";
    const INT length = static_cast<INT>(std::strlen(text));
    for (auto _ : state) TextOut(bench.dc, 10, 100, text, length);
    state.SetItemsProcessed(state.iterations() * length);
}
BENCHMARK(BM_TextOutLine);

}  // namespace
