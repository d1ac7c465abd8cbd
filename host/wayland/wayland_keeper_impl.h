// The keeper of wayland/wayland_keeper.h: the compositor's part of the
// keeper's loop (core/keeper.h). One object, because all of it is one
// connection; its work is split by job: wayland_keeper.cpp takes the
// compositor and hears the saver child; wayland_keeper_covers.cpp covers the
// outputs and shows the frames; wayland_keeper_input.cpp hands the seat's
// input (wayland_seat.cpp) on.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/fd.h"
#include "core/keeper.h"
#include "core/scale.h"
#include "host/host.h"
#include "wayland/wayland_keeper.h"
#include "wayland_channel.h"
#include "wayland_connection.h"
#include "wayland_ptr.h"
#include "wayland_seat.h"
#include "wayland_shm.h"

namespace host::wayland {

class Keeper;

// The layer surface over one output.
struct Cover {
    Keeper* keeper = nullptr;  // whom its listeners tell
    Output* output = nullptr;
    WaylandPtr<wl_surface> surface;
    WaylandPtr<zwlr_layer_surface_v1> layer;
    // Black beyond its right and its bottom edge, far out: when the output
    // grows or turns, the compositor shows the cover's old buffer at the
    // new size until we answer the configure, and these, not the desktop,
    // show where that buffer does not reach. Off the output otherwise, so
    // the compositor never draws them. Sub-surfaces of the cover, so they
    // are there whenever it is, and take no input.
    struct Edge {
        WaylandPtr<wl_surface> surface;
        WaylandPtr<wl_subsurface> place;
        WaylandPtr<wp_viewport> viewport;
        std::unique_ptr<ShmBuffer> buffer;
    };
    Edge edges[2];              // right, bottom
    int width = 0, height = 0;  // as configured, in the output's logical pixels
    // Its buffers are at the output's own pixels, so that the compositor
    // shows them as they are: at an integer output scale through
    // wl_surface.set_buffer_scale, at a fractional one at the output's mode
    // with a viewport of the logical size.
    int pixelWidth = 0, pixelHeight = 0;
    int bufferScale = 1;  // what the surface was told
    WaylandPtr<wp_viewport> viewport;
    // Each pixel of its saver's screen is a block of scale x scale of those.
    int scale = 1;
    bool configured = false;
    bool closed = false;  // the compositor took it away
    // Two buffers, so that one can be drawn while the compositor holds the
    // other; each with the parts it lacks of what the saver showed since it
    // was last shown.
    std::unique_ptr<ShmBuffer> buffers[2];
    std::vector<PixelRect> lacking[2];
    // A frame callback asked and not yet come.
    WaylandPtr<wl_callback> frame;
    bool showsOther = false;  // it shows something else than the saver's last frame (black)
    // Its output's saver: the output as it was before the lock (none: the
    // saver starts from black), the memory the child draws into, the parts
    // it said changed, and whether it asked for them to be shown.
    std::unique_ptr<Framebuffer> desktop;
    std::unique_ptr<SharedMemory> shown;
    int shownWidth = 0, shownHeight = 0;  // the size its saver was started at
    std::vector<PixelRect> damage;
    bool commitAsked = false;
    bool blackPending = false;  // a dead saver's frame is still to be blacked out
    // Its size in buffer pixels, and its saver's screen.
    int bufferWidth() const { return pixelWidth; }
    int bufferHeight() const { return pixelHeight; }
    int machineWidth() const { return machineSide(pixelWidth, scale); }
    int machineHeight() const { return machineSide(pixelHeight, scale); }
    // Whether it can show a saver: its output is there and has a size.
    bool canShow() const { return !closed && configured && width > 0 && height > 0; }
};

class Keeper final : public KeeperLoop, public SeatClient {
  public:
    Keeper(const WaylandKeeperOptions& options, std::ostream& err);
    ~Keeper() override;

    // The listeners' ways in.
    void configured(Cover& cover, uint32_t serial, uint32_t width, uint32_t height);
    void coverClosed(Cover& cover);
    void frameDone(Cover& cover);

    // The seat's (wayland_keeper_input.cpp).
    void keyboardAdded() override;
    void keyboardEntered(wl_surface* surface, std::span<const uint32_t> pressed) override;
    void keyboardLeft(wl_surface* surface) override;
    void keyChanged(uint32_t key, bool down) override;
    void keyEvent(const InputEvent& event) override;
    void pointerEntered(wl_surface* surface, double x, double y) override;
    void pointerLeft(wl_surface* surface) override;
    void pointerMoved(double x, double y) override;
    void pointerButton(uint32_t serial, const InputEvent& event) override;

  private:
    // wayland_keeper.cpp: the compositor's part of the lock's life.
    Taken lock() override;
    void release() override;
    bool turn() override;
    bool wait(int timeoutMs, std::span<pollfd> extra) override;
    int msUntilDue(uint32_t now) const override;
    bool prepareScreen(std::size_t child, KeptScreen& screen) override;
    void leaveInChild(KeptScreen& screen) override;
    void readChannel(std::size_t child) override;
    void announceEnd(int channel, int status) override;
    void childDied(std::size_t child) override;
    void nudge(std::size_t child) override;

    bool claimDisplay();
    std::string takeCompositor();
    std::string holdInput();
    std::string takeKeyboard();
    std::string seeNothingAbove();
    void takeMessage(std::size_t child, const KeeperMessage& message);

    // wayland_keeper_covers.cpp: the covers and the frames.
    std::string makeCovers();
    void coverOutput(Output& output);
    void uncoverOutput(Output& output);
    void placeBuffers(Cover& cover);
    void makeEdges(Cover& cover);
    void placeEdges(Cover& cover);
    bool ensureBuffers(Cover& cover);
    void showFirst(Cover& cover);
    void showFrames();
    void showFrame(std::size_t child);
    void blackOut(Cover& cover);
    Cover* coverOf(wl_surface* surface);
    std::optional<std::size_t> childOf(const Cover* cover) const;
    Monitor monitorOf(const Cover& cover) const;

    // wayland_keeper_input.cpp: the seat.
    void watchSeat();
    void releaseSeat();
    void setPointerShown(bool shown);
    void applyCursor();
    void forward(const InputEvent& event);
    void send(std::size_t child, const InputEvent& event, int x, int y);
    void repeatKeys();

    const WaylandKeeperOptions& options_;

    Connection connection_;
    WaylandPtr<zwlr_input_inhibitor_v1> inhibitor_;
    std::vector<std::unique_ptr<Cover>> covers_;
    // The cover each saver child shows on: child i's is saverCovers_[i].
    std::vector<Cover*> saverCovers_;
    bool shown_ = false;  // the covers show: one that comes now is black at once

    // The seat.
    Seat seat_{connection_, err_};
    std::vector<uint32_t> held_;    // the keys down, as far as we heard
    bool keyboardSeen_ = false;     // the keyboard came to us once already
    bool keyboardOnCover_ = false;  // one of the covers has the keyboard focus
    bool locked_ = false;           // the covers show and the keyboard came to them
    bool pointerShown_ = false;
    bool pointerIn_ = false;
    Cover* pointerCover_ = nullptr;
    double pointerX_ = 0, pointerY_ = 0;  // on pointerCover_, in its surface's pixels

    Fd claim_;  // the file whose lock says we cover this display
};

}  // namespace host::wayland
