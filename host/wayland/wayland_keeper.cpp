// The keeper's life: taking the compositor (the input first, so that a lock
// that cannot be had shows nothing), the desktop's picture, the covers, then
// the saver child; hearing the child and starting a new one when one dies.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wayland-client.h>

#include <wlr-input-inhibitor-unstable-v1-client-protocol.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <ostream>

#include "core/channel.h"
#include "host/clock.h"
#include "wayland_keeper_impl.h"
#include "wayland_screencopy.h"

namespace host::wayland {

namespace {

// How long the desktop's picture may take.
constexpr int kCaptureTimeoutMs = 2000;
// How long the compositor may take to give the covers the keyboard.
constexpr uint32_t kKeyboardWaitMs = 1500;
// Descriptors each output's saver costs beyond those the lock had when it
// connected: the keeper's end of its channel and the memory it draws into,
// and, while one is made, its buffers' memory and the copy the request for
// a pool takes, the other end of the channel and the child's own (its
// signal pipe, wait set and the files it reads), which it opens with the
// keeper's others still open.
constexpr int kDescriptorsPerOutput = 4;
constexpr int kDescriptorsBeyondOutputs = 2;
constexpr const char* kNoOutput = "the Wayland compositor has no output to cover";

}  // namespace

Keeper::Keeper(const WaylandKeeperOptions& options, std::ostream& err)
    : KeeperLoop(options, err), options_(options) {}

Keeper::~Keeper() {
    stopSavers();
    release();
}

Keeper::Taken Keeper::lock() {
    if (!claimDisplay()) {
        // Another of us covers this display already: we are the second and
        // take nothing, as swayidle's timeout and its before-sleep can both
        // start one.
        err_ << "wreck: another wreck already covers this Wayland display\n";
        return {Taken::Kind::AnotherHolds, {}};
    }
    if (std::string why = takeCompositor(); !why.empty()) return {Taken::Kind::Failed, why};
    return {};
}

std::string Keeper::takeCompositor() {
    if (std::string why = connection_.open(options_.display); !why.empty()) return why;
    if (!connection_.layerShell)
        return "the Wayland compositor offers no layer shell (zwlr_layer_shell_v1): the saver "
               "cannot cover the screen";
    // Before anything shows: with too few descriptors for a saver on every
    // output, a cover would stay black with no saver and no way in.
    const int needed = kDescriptorsBeyondOutputs +
                       kDescriptorsPerOutput * static_cast<int>(connection_.outputs().size());
    if (!canOpenDescriptors(needed)) return tooFewDescriptors(needed);
    // An output plugged in or out from here on is covered or uncovered,
    // however far the lock has come; the savers' layout is made at its end.
    connection_.outputAdded = [this](Output& output) { coverOutput(output); };
    connection_.outputRemoved = [this](Output& output) { uncoverOutput(output); };
    if (std::string why = holdInput(); !why.empty()) return why;
    watchSeat();
    if (std::string why = makeCovers(); !why.empty()) return why;
    if (std::none_of(covers_.begin(), covers_.end(), [](const auto& c) { return c->canShow(); }))
        return kNoOutput;
    // Each saver's screen is its output's pixels divided by its scale; the
    // desktop is taken, at the output's pixels, before anything of ours
    // shows, and reduced to that. A saver that does not show it, or a
    // compositor that keeps its picture to itself, starts from black: no
    // picture is held.
    for (const auto& cover : covers_) {
        if (!options_.captureDesktop) break;
        if (!cover->canShow()) continue;
        Framebuffer taken(cover->bufferWidth(), cover->bufferHeight());
        if (!captureOutput(connection_, *cover->output, taken, kCaptureTimeoutMs).empty()) {
            if (connection_.broken()) return connection_.error();
            continue;
        }
        cover->desktop =
            std::make_unique<Framebuffer>(cover->machineWidth(), cover->machineHeight());
        reduceInto(taken.pixels(), taken.width(), taken.height(),
                   static_cast<std::size_t>(taken.stride()), cover->scale, *cover->desktop);
    }
    shown_ = true;
    for (auto& cover : covers_) showFirst(*cover);
    if (!connection_.roundtrip()) return connection_.error();
    if (std::string why = takeKeyboard(); !why.empty()) return why;
    if (std::string why = seeNothingAbove(); !why.empty()) return why;
    // Each output is a monitor of its own, with a saver of its own, laid
    // out as the outputs are now: one that came or went while the lock was
    // taken is in or out. The children start after this.
    std::vector<Monitor> monitors;
    for (const auto& cover : covers_)
        if (cover->canShow()) {
            monitors.push_back(monitorOf(*cover));
            saverCovers_.push_back(cover.get());
        }
    if (monitors.empty()) return kNoOutput;
    screens().lay(std::move(monitors));
    locked_ = true;
    return {};
}

std::string Keeper::seeNothingAbove() {
    // The keyboard may come to the cover of one output while another
    // client's surface stays above the cover of another (sway 1.7 keeps an
    // overlay surface that was there first on top, on its own output): the
    // outputs are looked at as the compositor shows them, and each must show
    // what its cover does. Where the compositor gives no picture nothing
    // can be told, as without a lock there is nothing to see.
    if (!options_.protect || !connection_.screencopy) return {};
    for (const auto& cover : covers_) {
        if (cover->closed || !cover->configured || !cover->buffers[0]) continue;
        const ShmBuffer& shown = *cover->buffers[0];
        Framebuffer seen(shown.width(), shown.height());
        if (!captureOutput(connection_, *cover->output, seen, kCaptureTimeoutMs).empty()) {
            if (connection_.broken()) return connection_.error();
            continue;
        }
        long long other = 0;
        for (int y = 0; y < shown.height(); ++y) {
            const uint32_t* ours = shown.row(y);
            const uint32_t* there = seen.row(y);
            for (int x = 0; x < shown.width(); ++x)
                other += ((ours[x] ^ there[x]) & 0xFFFFFFu) != 0;
        }
        if (other > 0)
            return "the Wayland compositor shows another client's surface above the lock (a "
                   "layer surface there before it, " +
                   std::to_string(other) + " pixels); the screen is not locked";
    }
    return {};
}

bool Keeper::claimDisplay() {
    // A lock on a file of the display's name in the user's runtime folder,
    // held for as long as we cover it; without a runtime folder nothing
    // tells two of us apart, and both run.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return true;
    std::string name = options_.display;
    if (name.empty()) name = std::getenv("WAYLAND_DISPLAY") ? std::getenv("WAYLAND_DISPLAY") : "";
    if (name.empty()) name = "wayland-0";
    // A display given as a path names a file here all the same.
    std::replace(name.begin(), name.end(), '/', '_');
    const std::string path = std::string(runtime) + "/wreck-" + name + ".lock";
    claim_.reset(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!claim_) return true;
    if (flock(claim_.get(), LOCK_EX | LOCK_NB) == 0) return true;
    const bool taken = errno == EWOULDBLOCK;
    claim_.reset();
    return !taken;
}

std::string Keeper::holdInput() {
    // Without protection the saver is a plain one: its surfaces take the
    // keyboard, and nothing keeps another client from taking it back. With
    // protection, input must stay ours.
    if (!options_.protect) return {};
    if (!connection_.inputInhibitor && connection_.sessionLock)
        return "password protection is on, and the Wayland compositor keeps input to a lock only "
               "through ext-session-lock-v1, which this wreck does not use yet "
               "(it needs zwlr_input_inhibit_manager_v1)";
    if (!connection_.inputInhibitor)
        return "password protection is on, and the Wayland compositor offers no way to keep input "
               "to the lock (neither ext-session-lock-v1 nor zwlr_input_inhibit_manager_v1)";
    inhibitor_.reset(zwlr_input_inhibit_manager_v1_get_inhibitor(connection_.inputInhibitor));
    // Refused (another client inhibits: a lock is on) ends the connection.
    if (!connection_.roundtrip())
        return "another program keeps the input to itself (is the screen locked already?): " +
               connection_.error();
    return {};
}

std::string Keeper::takeKeyboard() {
    // The compositor gives the keyboard to the covers once they show. One
    // that gives it to another client's surface instead (sway 1.7 keeps it
    // with an overlay surface that was there first, inhibitor or not) leaves
    // a lock that holds nothing: that is no lock, and it ends before it
    // pretends to be one.
    if (!options_.protect || !seat_.hasKeyboard()) return {};
    const uint32_t until = monotonicMs() + kKeyboardWaitMs;
    while (!keyboardOnCover_) {
        const int32_t left = static_cast<int32_t>(until - monotonicMs());
        if (left <= 0)
            return "the Wayland compositor keeps the keyboard with another client's surface above "
                   "the lock (a layer surface there before it); the screen is not locked";
        if (!connection_.dispatch(left)) return connection_.error();
    }
    return {};
}

bool Keeper::turn() {
    readReadyChannels();
    repeatKeys();
    showFrames();
    return false;
}

bool Keeper::wait(int timeoutMs, std::span<pollfd> extra) {
    if (connection_.dispatch(timeoutMs, extra)) return true;
    err_ << "wreck: " << connection_.error() << '\n';
    return false;
}

int Keeper::msUntilDue(uint32_t now) const {
    const auto repeatAt = seat_.repeatDue();
    if (!repeatAt) return -1;
    return std::max(0, static_cast<int32_t>(*repeatAt - now));
}

bool Keeper::prepareScreen(std::size_t child, KeptScreen& screen) {
    Cover* cover = saverCovers_[child];
    if (cover->closed || !cover->configured) return false;
    const int width = cover->machineWidth(), height = cover->machineHeight();
    const std::size_t size = static_cast<std::size_t>(width) * height * 4;
    // Each child starts from its output's desktop, in memory of its own:
    // nothing a dead one drew is seen again. An output that came during the
    // lock, or changed size, starts from black.
    Made<SharedMemory> memory = SharedMemory::create(size);
    if (!memory) {
        err_ << "wreck: cannot start the saver: " << memory.error << '\n';
        return false;
    }
    cover->shown = std::move(memory.value);
    if (cover->desktop && cover->desktop->width() == width && cover->desktop->height() == height)
        std::memcpy(cover->shown->data(), cover->desktop->pixels(), size);
    else
        std::memset(cover->shown->data(), 0, size);
    cover->shownWidth = width;
    cover->shownHeight = height;
    cover->damage.clear();
    cover->commitAsked = false;
    screen.width = width;
    screen.height = height;
    screen.pixels = cover->shown->fd();
    connection_.flush();
    return true;
}

void Keeper::leaveInChild(KeptScreen& screen) {
    // The connection is the keeper's, and so is the claim on the display: it
    // ends with the keeper, whatever becomes of a child. The memory's
    // descriptor is the child's own copy, which its host takes.
    closeInChild(connection_.fd());
    claim_.reset();
    screen.pixels = dup(screen.pixels);
}

void Keeper::announceEnd(int channel, int status) {
    KeeperMessage ended;
    ended.kind = KeeperMessage::Ended;
    ended.value = static_cast<uint32_t>(status);
    Channel<KeeperMessage>(channel).send(ended);
}

void Keeper::readChannel(std::size_t child) {
    if (saver(child).channel() < 0) return;
    bool closed = false;
    while (auto message = Channel<KeeperMessage>(saver(child).channel()).receive(closed))
        takeMessage(child, *message);
    if (closed) saver(child).channelClosed();
}

void Keeper::takeMessage(std::size_t child, const KeeperMessage& message) {
    Cover& cover = *saverCovers_[child];
    switch (message.kind) {
        case KeeperMessage::Damage: {
            // Only what lies on the screen; a broken child's numbers show
            // nothing more.
            const PixelRect rect =
                PixelRect{message.x, message.y, message.right, message.bottom}.intersected(
                    {0, 0, cover.machineWidth(), cover.machineHeight()});
            if (!rect.empty()) cover.damage.push_back(rect);
            break;
        }
        case KeeperMessage::Commit: cover.commitAsked = true; break;
        case KeeperMessage::PointerShown:
            // A saver shows the pointer to ask for the password: it has the
            // input while it asks.
            setAsking(child, message.value != 0);
            setPointerShown(asking().has_value());
            break;
        case KeeperMessage::Ended:
            saver(child).announced(static_cast<int>(message.value & 0xFF));
            break;
        default: break;
    }
}

void Keeper::childDied(std::size_t child) {
    // Nothing of the dead saver stays on its output.
    Cover& cover = *saverCovers_[child];
    cover.damage.clear();
    cover.commitAsked = false;
    blackOut(cover);
    setPointerShown(asking().has_value());
}

void Keeper::nudge(std::size_t child) {
    InputEvent shift;
    shift.virtualKey = 0x10;  // VK_SHIFT
    shift.kind = InputEvent::Kind::KeyDown;
    send(child, shift, 0, 0);
    shift.kind = InputEvent::Kind::KeyUp;
    send(child, shift, 0, 0);
}

Monitor Keeper::monitorOf(const Cover& cover) const {
    // In the compositor's space, where the pointer is: the output's place
    // and its surface's size there.
    const Output& output = *cover.output;
    Monitor monitor;
    monitor.name = output.label.empty() ? "output " + std::to_string(output.name) : output.label;
    monitor.rect = {output.x, output.y, output.x + cover.width, output.y + cover.height};
    monitor.scale = cover.scale;
    return monitor;
}

}  // namespace host::wayland

namespace host {

int runWaylandKeeper(const WaylandKeeperOptions& options, std::ostream& err) {
    wayland::Keeper keeper(options, err);
    return keeper.run();
}

}  // namespace host
