// `wreck /s` as a screen lock: the display it cannot hold is an error that
// shows and writes nothing, and every way another client or a fault could
// open it is tried here, each by a small attacker of our own.
#include "saver_fixture.h"

namespace {

using namespace e2e;

// What another client may hold when the lock starts: an open menu holds the
// keyboard, a drag the pointer.
struct HeldGrab {
    const char* name;
    bool keyboard;
};

void PrintTo(const HeldGrab& held, std::ostream* os) {
    *os << held.name;
}

class HeldGrabTest : public SaverTest, public ::testing::WithParamInterface<HeldGrab> {};

TEST_P(HeldGrabTest, AGrabItCannotHaveEndsTheRunWithoutShowingOrWritingAnything) {
    paintDesktop(kDesktop);
    const bool keyboard = GetParam().keyboard;
    ASSERT_EQ(keyboard
                  ? XGrabKeyboard(client, root, False, GrabModeAsync, GrabModeAsync, CurrentTime)
                  : XGrabPointer(client, root, False, ButtonPressMask, GrabModeAsync, GrabModeAsync,
                                 0, 0, CurrentTime),
              GrabSuccess);
    XSync(client, False);

    const auto started = Clock::now();
    startWreck({"/s"});
    // It keeps trying for a while, as a menu may close; all that time the
    // desktop shows as it was.
    double worst = 1;
    std::optional<int> status;
    while (!(status = wreck->waitExit(50ms)) && Clock::now() - started < 15s)
        worst = std::min(worst, screen().share(kDesktop));
    ASSERT_TRUE(status.has_value()) << "still running after 15 s";
    EXPECT_EQ(*status, 1) << wreckErrors();
    EXPECT_GE(Clock::now() - started, 5s) << "it gave up without retrying";
    EXPECT_NE(wreckErrors().find(keyboard ? "keyboard" : "pointer"), std::string::npos)
        << wreckErrors();
    EXPECT_DOUBLE_EQ(worst, 1.0) << "the screen changed";
    EXPECT_THAT(filesWritten(), ::testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Grabs, HeldGrabTest,
                         ::testing::Values(HeldGrab{"Keyboard", true}, HeldGrab{"Pointer", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A screen of 256 colours: no visual the saver can draw in, so no saver and
// no lock, said plainly, rather than a demo in the current folder.
class IndexedColourTest : public SaverTest, public ::testing::WithParamInterface<const char*> {
  protected:
    std::vector<wrecktest::XvfbScreen> screens() const override { return {{kWidth, kHeight, 8}}; }
};

TEST_P(IndexedColourTest, IsRefusedWithoutShowingOrWritingAnything) {
    const Picture before = screen();
    startWreck({GetParam()});
    auto status = wreck->waitExit(10000ms);
    ASSERT_TRUE(status.has_value()) << "still running";
    EXPECT_EQ(*status, 1) << wreckErrors();
    EXPECT_NE(wreckErrors().find("true-colour"), std::string::npos) << wreckErrors();
    EXPECT_EQ(screen().differs(before), 0);
    EXPECT_THAT(filesWritten(), ::testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Modes, IndexedColourTest, ::testing::Values("/s", "/c"),
                         [](const auto& info) { return std::string(info.param + 1); });

// Input another client makes up and sends to the saver's window
// (XSendEvent), as `xdotool --window` does: none of it is typed, none of it is
// activity.
enum class Sent { Key, Motion, Button };

// An event of this type as another client sends it, aimed at the middle of
// the screen.
void sendPointerEvent(Display* display, Window window, int type) {
    XEvent event{};
    event.type = type;
    event.xbutton.window = window;
    event.xbutton.root = DefaultRootWindow(display);
    event.xbutton.x = event.xbutton.x_root = 400;
    event.xbutton.y = event.xbutton.y_root = 300;
    event.xbutton.button = Button1;
    event.xbutton.same_screen = True;
    const long mask = type == MotionNotify  ? PointerMotionMask
                      : type == ButtonPress ? ButtonPressMask
                                            : ButtonReleaseMask;
    XSendEvent(display, window, True, mask, &event);
    XSync(display, False);
}

class SentInputTest : public SaverTest, public ::testing::WithParamInterface<Sent> {};

TEST_P(SentInputTest, IsNeitherTypedNorActivity) {
    ASSERT_NO_FATAL_FAILURE(startSaver());
    const Window saver = saverWindow();
    for (int i = 0; i < 3; ++i) {
        switch (GetParam()) {
            case Sent::Key: xdotool({"key", "--window", std::to_string(saver), "a"}); break;
            case Sent::Motion: sendPointerEvent(client, saver, MotionNotify); break;
            case Sent::Button:
                sendPointerEvent(client, saver, ButtonPress);
                sendPointerEvent(client, saver, ButtonRelease);
                break;
        }
    }
    // Without protection any input would end the saver at once.
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(wreck->running()) << wreckErrors();
    ASSERT_TRUE(xdotool({"key", "a"}));
    expectEndsWithZero();
}

const char* nameOf(Sent sent) {
    switch (sent) {
        case Sent::Key: return "Key";
        case Sent::Motion: return "Motion";
        case Sent::Button: return "Button";
    }
    return "";
}

void PrintTo(Sent sent, std::ostream* os) {
    *os << nameOf(sent);
}

std::string sentName(const ::testing::TestParamInfo<Sent>& info) {
    return nameOf(info.param);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SentInputTest,
                         ::testing::Values(Sent::Key, Sent::Motion, Sent::Button), sentName);

TEST_F(SaverTest, APasswordSentByAnotherClientDoesNotUnlock) {
    protect("Secret42");
    ASSERT_NO_FATAL_FAILURE(startSaver());
    const std::string saver = std::to_string(saverWindow());
    ASSERT_TRUE(xdotool({"key", "--window", saver, "space"}));
    ASSERT_TRUE(xdotool({"type", "--window", saver, "--delay", "20", "Secret42"}));
    ASSERT_TRUE(xdotool({"key", "--window", saver, "Return"}));
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(wreck->running()) << wreckErrors();
    // Typed for real, it does.
    typePassword("Secret42");
    expectEndsWithZero();
}

}  // namespace
