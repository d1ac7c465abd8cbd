// How long a screen saver or locker takes to hide the desktop: paints the
// root with a known picture, starts the program, and reads the whole screen
// back through MIT-SHM as fast as the server answers until the picture is
// gone and has stayed gone for a while. Then the program gets SIGTERM.
//
//   x11_cover_watch [--timeout-ms=N] [--settle-ms=N] [--until=covered|hidden]
//                   [--] COMMAND [ARGS...]
//   x11_cover_watch --paint        (paint the desktop's picture and exit)
//
// "Covered" means that fewer than one pixel in 100 000 of the picture is
// still where it was (a saver's random colours may hit one by chance). The
// picture's colours are none that a saver draws on purpose: every pixel is
// different from black and from Windows' 20 static colours.
//
// A locker that shows the desktop's picture as it was (wreck with Clear
// Screen First off) never covers it: what tells that it hides the desktop
// is that the desktop stops changing. So the watcher keeps a small window
// of its own in the middle of the desktop, and paints it a new colour just
// before every read; the desktop is "hidden" once a read no longer shows
// that colour there (fewer than one of its pixels in 100). Its square is left
// out of the count of the picture. --until says which of the two ends the
// watch once it has lasted --settle-ms (covered: the default).
//
// One line of key=value on stdout, times in ms from just before the exec:
//   map        first MapNotify of a screen-sized window of a client (the
//              watcher selects SubstructureNotify on the root, and
//              StructureNotify on every window created on it, so a window
//              reparented into the composite overlay is seen too; windows
//              made in that overlay before the watcher could look are found
//              mapped when it looks); -1 when none was seen
//   change     first sample that differed from the picture
//   covered    start of the covered stretch that lasted to the end
//   clean      first read with no pixel of the picture where it was: the
//              first frame with no desktop pixel
//   hidden     start of the hidden stretch that lasted to the end
//   first_covered, uncovered (times the picture came back after a cover)
//   desktop_after_map: the most of the picture seen after the map, in % of
//              the screen (a window that shows the desktop once mapped)
//   desktop_after_map_ms: how long after the map the picture was last seen,
//              desktop_samples: in how many reads
//   samples, sample_ms (median time of one read), status (of the program)
// Exit status 0 when covered (hidden, with --until=hidden), 1 when not, 2 on
// a setup error.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Window ids below this are the server's: client ids start higher however
// many clients the server takes (0x200000 with 256).
constexpr Window kFirstClientId = 0x40000;

double nowMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Windows come and go while we look at them: a BadWindow is no fault here.
int ignoreErrors(Display*, XErrorEvent*) {
    return 0;
}

int fail(const std::string& why) {
    std::fprintf(stderr, "x11_cover_watch: %s\n", why.c_str());
    return 2;
}

// One channel's value placed under its mask.
unsigned long place(unsigned value, unsigned long mask) {
    if (!mask) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    int bits = 0;
    while ((mask >> (shift + bits)) & 1) ++bits;
    return (static_cast<unsigned long>(value >> (8 - std::min(bits, 8))) << shift) & mask;
}

// Diagonal bands and a soft grid, each channel between 0x31 and 0xe2 and
// never a multiple of 0x20, so no pixel is black, white, grey or any of the
// palette's colours.
void paint(Display* display, int screen) {
    const Window root = RootWindow(display, screen);
    Visual* visual = DefaultVisual(display, screen);
    const int depth = DefaultDepth(display, screen);
    constexpr int kTile = 240;
    XImage* image = XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0, nullptr,
                                 kTile, kTile, 32, 0);
    image->data =
        static_cast<char*>(std::malloc(static_cast<size_t>(image->bytes_per_line) * kTile));
    for (int y = 0; y < kTile; ++y)
        for (int x = 0; x < kTile; ++x) {
            const unsigned r = 0x31 + ((x + y) % 120) * 3 / 2;
            const unsigned g = 0x51 + (y % 60) * 2;
            const unsigned b = 0x91 + (x % 40) * 2;
            auto odd = [](unsigned v) { return v % 0x20 == 0 ? v + 1 : v; };
            XPutPixel(image, x, y,
                      place(odd(r), visual->red_mask) | place(odd(g), visual->green_mask) |
                          place(odd(b), visual->blue_mask));
        }
    const Pixmap tile = XCreatePixmap(display, root, kTile, kTile, static_cast<unsigned>(depth));
    GC gc = XCreateGC(display, tile, 0, nullptr);
    XPutImage(display, tile, gc, image, 0, 0, 0, 0, kTile, kTile);
    XFreeGC(display, gc);
    XDestroyImage(image);
    XSetWindowBackgroundPixmap(display, root, tile);
    XFreePixmap(display, tile);
    XClearWindow(display, root);
    XSync(display, False);
}

struct Shot {
    Display* display = nullptr;
    XImage* image = nullptr;
    XShmSegmentInfo segment{};

    bool open(Display* d, int screen) {
        display = d;
        if (!XShmQueryExtension(d)) return false;
        const int width = DisplayWidth(d, screen), height = DisplayHeight(d, screen);
        image = XShmCreateImage(
            d, DefaultVisual(d, screen), static_cast<unsigned>(DefaultDepth(d, screen)), ZPixmap,
            nullptr, &segment, static_cast<unsigned>(width), static_cast<unsigned>(height));
        if (!image || image->bits_per_pixel != 32) return false;
        segment.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * height,
                               IPC_CREAT | 0600);
        if (segment.shmid < 0) return false;
        segment.shmaddr = image->data = static_cast<char*>(shmat(segment.shmid, nullptr, 0));
        shmctl(segment.shmid, IPC_RMID, nullptr);
        if (segment.shmaddr == reinterpret_cast<char*>(-1)) return false;
        segment.readOnly = False;
        if (!XShmAttach(d, &segment)) return false;
        XSync(d, False);
        return true;
    }
    bool take(Window root) { return XShmGetImage(display, root, image, 0, 0, AllPlanes); }
    const uint32_t* pixels() const { return reinterpret_cast<const uint32_t*>(image->data); }
    size_t count() const { return static_cast<size_t>(image->bytes_per_line / 4) * image->height; }
};

// How many pixels of the picture are still where they were, in four
// threads: one would take as long as the server takes to make the image.
size_t stillThere(const uint32_t* now, const uint32_t* picture, size_t count, uint32_t mask) {
    constexpr size_t kParts = 4;
    size_t same[kParts] = {};
    auto part = [&](size_t k) {
        size_t n = 0;
        for (size_t i = count * k / kParts, end = count * (k + 1) / kParts; i < end; ++i)
            n += ((now[i] ^ picture[i]) & mask) == 0;
        same[k] = n;
    };
    std::vector<std::thread> threads;
    for (size_t k = 1; k < kParts; ++k) threads.emplace_back(part, k);
    part(0);
    for (std::thread& t : threads) t.join();
    return same[0] + same[1] + same[2] + same[3];
}

pid_t start(char** argv) {
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        execvp(argv[0], argv);
        std::fprintf(stderr, "x11_cover_watch: cannot run %s\n", argv[0]);
        _exit(127);
    }
    if (pid > 0) setpgid(pid, pid);
    return pid;
}

// SIGTERM to the program, then its whole group after 3 s; its status.
int stop(pid_t pid) {
    int status = 0;
    kill(pid, SIGTERM);
    for (int i = 0; i < 300; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            kill(-pid, SIGKILL);  // what it left behind
            return status;
        }
        usleep(10000);
    }
    kill(-pid, SIGKILL);
    waitpid(pid, &status, 0);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    int timeoutMs = 5000, settleMs = 1000;
    bool paintOnly = false, untilHidden = false;
    int arg = 1;
    for (; arg < argc && argv[arg][0] == '-'; ++arg) {
        const std::string a = argv[arg];
        if (a == "--") {
            ++arg;
            break;
        }
        if (a == "--paint")
            paintOnly = true;
        else if (a.rfind("--timeout-ms=", 0) == 0)
            timeoutMs = std::atoi(a.c_str() + 13);
        else if (a.rfind("--settle-ms=", 0) == 0)
            settleMs = std::atoi(a.c_str() + 12);
        else if (a == "--until=hidden" || a == "--until=covered")
            untilHidden = a == "--until=hidden";
        else
            return fail("unknown option " + a);
    }
    if (!paintOnly && arg >= argc) return fail("no command to watch");

    Display* display = XOpenDisplay(nullptr);
    if (!display) return fail("cannot open the display");
    XSetErrorHandler(ignoreErrors);
    const int screen = DefaultScreen(display);
    const Window root = RootWindow(display, screen);
    const int width = DisplayWidth(display, screen), height = DisplayHeight(display, screen);
    paint(display, screen);
    if (paintOnly) {
        XCloseDisplay(display);
        return 0;
    }

    Shot shot;
    if (!shot.open(display, screen)) return fail("no MIT-SHM image of the root at 32 bits a pixel");
    Visual* visual = DefaultVisual(display, screen);
    const auto mask =
        static_cast<uint32_t>(visual->red_mask | visual->green_mask | visual->blue_mask);

    // The window that shows the desktop live: a square in the middle, above
    // the desktop's windows, below whatever a locker maps after it.
    const int side = std::max(8, std::min(width, height) / 16);
    const int tickerX = (width - side) / 2, tickerY = (height - side) / 2;
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = BlackPixel(display, screen);
    const Window ticker =
        XCreateWindow(display, root, tickerX, tickerY, static_cast<unsigned>(side),
                      static_cast<unsigned>(side), 0, CopyFromParent, InputOutput, CopyFromParent,
                      CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(display, ticker);
    GC tickerGc = XCreateGC(display, ticker, 0, nullptr);
    unsigned tick = 0;
    auto tickColour = [&](unsigned k) {
        // Channels from 0x31 to 0xe1, never black: the tick's number in three
        // digits of base 0xb1, so that no colour comes back within a watch.
        constexpr unsigned kBase = 0xb1;
        return static_cast<uint32_t>(place(0x31 + k % kBase, visual->red_mask) |
                                     place(0x31 + k / kBase % kBase, visual->green_mask) |
                                     place(0x31 + k / kBase / kBase % kBase, visual->blue_mask)) &
               mask;
    };
    auto paintTicker = [&] {
        XSetForeground(display, tickerGc, tickColour(++tick));
        XFillRectangle(display, ticker, tickerGc, 0, 0, static_cast<unsigned>(side),
                       static_cast<unsigned>(side));
    };
    paintTicker();
    XSync(display, False);

    if (!shot.take(root)) return fail("XShmGetImage failed");
    const size_t count = shot.count();
    const size_t stride = static_cast<size_t>(shot.image->bytes_per_line / 4);
    std::vector<uint32_t> picture(shot.pixels(), shot.pixels() + count);
    // The ticker's square counts as the picture in every read.
    auto leaveOutTicker = [&](uint32_t* pixels) {
        for (int y = tickerY; y < tickerY + side; ++y)
            std::memcpy(pixels + y * stride + tickerX, picture.data() + y * stride + tickerX,
                        static_cast<size_t>(side) * 4);
    };
    for (uint32_t p : picture)
        if ((p & mask) == 0) return fail("the desktop's picture did not show");
    const size_t tickerPixels = static_cast<size_t>(side) * side;
    const size_t counted = count - tickerPixels;  // the picture's pixels, the ticker's left out
    const size_t coveredBelow = std::max<size_t>(1, counted / 100000);
    const size_t hiddenBelow = std::max<size_t>(1, tickerPixels / 100);

    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);
    const double t0 = nowMs();
    const pid_t pid = start(argv + arg);
    if (pid < 0) return fail("cannot fork");

    double map = -1, change = -1, covered = -1, firstCovered = -1, desktopAfterMap = 0;
    double clean = -1, hidden = -1;
    bool isHidden = false;
    double lastDesktopAfterMap = -1;
    int uncovered = 0, samples = 0, desktopSamples = 0;
    int mappedFrom = -1;  // the first read that shows the map
    bool isCovered = false;
    std::vector<double> reads;
    int status = 0;
    bool ended = false;
    // Nine tenths of the screen or more: xsecurelock's saver window sits one
    // pixel in from each edge.
    auto cover = [&](Window window, bool mappedOnly) {
        XWindowAttributes a{};
        return XGetWindowAttributes(display, window, &a) && a.c_class == InputOutput &&
               (!mappedOnly || a.map_state != IsUnmapped) &&
               10.0 * a.width * a.height >= 9.0 * width * height;
    };
    for (;;) {
        // Sent ahead of the read, so the server paints it before it takes the image.
        paintTicker();
        const double before = nowMs();
        if (!shot.take(root)) break;
        const double t = nowMs() - t0;
        reads.push_back(nowMs() - before);
        // The events read with the image's reply were made before the server
        // took the image, which shows what they did; later ones wait.
        for (int n = XEventsQueued(display, QueuedAlready); n > 0; --n) {
            XEvent event;
            XNextEvent(display, &event);
            // The composite overlay window is the server's own (its id lies
            // below every client's): not a cover, since it shows what was
            // there, but the windows made in it may be.
            const bool overlay = (event.type == CreateNotify ? event.xcreatewindow.window
                                                             : event.xmap.window) < kFirstClientId;
            if (event.type == CreateNotify && !overlay)
                XSelectInput(display, event.xcreatewindow.window, StructureNotifyMask);
            if (event.type == CreateNotify && overlay) {
                // Its first windows may be made and mapped in it before we
                // hear of it: those are seen here, mapped by now.
                const Window inside = event.xcreatewindow.window;
                XSelectInput(display, inside, SubstructureNotifyMask);
                Window rootReturn = None, parent = None, *children = nullptr;
                unsigned int made = 0;
                if (XQueryTree(display, inside, &rootReturn, &parent, &children, &made)) {
                    for (unsigned int i = 0; i < made; ++i) {
                        XSelectInput(display, children[i], StructureNotifyMask);
                        if (map < 0 && cover(children[i], true)) {
                            map = nowMs() - t0;
                            mappedFrom = samples + 1;
                        }
                    }
                    if (children) XFree(children);
                }
            }
            if (event.type == MapNotify && map < 0 && !overlay && cover(event.xmap.window, false)) {
                map = t;
                mappedFrom = samples;
            }
        }
        size_t live = 0;
        const uint32_t colour = tickColour(tick);
        for (int y = tickerY; y < tickerY + side; ++y)
            for (int x = tickerX; x < tickerX + side; ++x)
                live += (shot.pixels()[y * stride + x] & mask) == colour;
        const bool nowHidden = live < hiddenBelow;
        if (nowHidden && !isHidden) hidden = t;
        if (!nowHidden) hidden = -1;
        isHidden = nowHidden;
        leaveOutTicker(const_cast<uint32_t*>(shot.pixels()));
        const size_t same = stillThere(shot.pixels(), picture.data(), count, mask) - tickerPixels;
        if (same == 0 && clean < 0) clean = t;
        if (same < counted && change < 0) change = t;
        const bool nowCovered = same < coveredBelow;
        if (nowCovered && !isCovered) {
            covered = t;
            if (firstCovered < 0) firstCovered = t;
        }
        if (!nowCovered && isCovered) {
            ++uncovered;
            covered = -1;
        }
        isCovered = nowCovered;
        if (mappedFrom >= 0 && samples >= mappedFrom && !nowCovered) {
            desktopAfterMap = std::max(desktopAfterMap, 100.0 * same / counted);
            ++desktopSamples;
            lastDesktopAfterMap = t;
        }
        ++samples;
        if (untilHidden ? isHidden && t - hidden >= settleMs : isCovered && t - covered >= settleMs)
            break;
        if (t >= timeoutMs) break;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;
            break;
        }
    }
    if (!ended) status = stop(pid);
    std::sort(reads.begin(), reads.end());
    std::printf(
        "map=%.1f change=%.1f covered=%.1f clean=%.1f hidden=%.1f first_covered=%.1f "
        "uncovered=%d desktop_after_map=%.1f desktop_after_map_ms=%.1f desktop_samples=%d "
        "samples=%d sample_ms=%.1f status=%d%s\n",
        map, change, isCovered ? covered : -1.0, clean, isHidden ? hidden : -1.0, firstCovered,
        uncovered, desktopAfterMap, lastDesktopAfterMap >= 0 ? lastDesktopAfterMap - map : 0.0,
        desktopSamples, samples, reads.empty() ? 0.0 : reads[reads.size() / 2],
        WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status),
        ended ? " ended_early=1" : "");
    XShmDetach(display, &shot.segment);
    XFreeGC(display, tickerGc);
    XCloseDisplay(display);
    return (untilHidden ? isHidden : isCovered) ? 0 : 1;
}
