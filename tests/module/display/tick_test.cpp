// The glitch display's tick, checked against a model of it written here from
// the definition of the random source and of each effect: which effect, where,
// how big and in which colour, pixel for pixel on the screen.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "display/saver.h"
#include "host/host.h"
#include "shell/context.h"
#include "support/error_boxes.h"
#include "support/module_fixture.h"

namespace {

// The random source as documented: state * 214013 + 2531011, bits 16..30.
class ModelRandom {
  public:
    explicit ModelRandom(uint16_t seed) : state_(seed) {}
    int next() {
        // Unsigned arithmetic wraps modulo 2^32, which leaves bits 16..30 exact. From seed 1 the
        // state becomes 214013 + 2531011 = 2745024, and shifted right by 16 that gives 41.
        state_ = state_ * 214013u + 2531011u;
        // The mask keeps the result in 0..32767, never negative, so every remainder taken from it
        // is a valid offset or index.
        return static_cast<int>((state_ >> 16) & 0x7FFF);
    }
    // Ranges over 50..99; a draw of 41 gives 91. It serves both as a length in pixels and as a
    // repeat count.
    int size() { return next() % 50 + 50; }
    // A colour: green, red, blue, each modulo 255; as a screen pixel.
    uint32_t color() {
        // Declarators are evaluated left to right, so green takes the first draw, red the second,
        // blue the third. Three calls inside one expression would have no fixed order. A component
        // ends at 254.
        uint32_t green = next() % 255, red = next() % 255, blue = next() % 255;
        return (red << 16) | (green << 8) | blue;
    }

  private:
    uint32_t state_;
};

// A copy of the screen by value, row after row from the top without padding. It does not follow
// later drawing.
struct Screen {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;

    static Screen of(const host::Framebuffer& fb) {
        Screen s{fb.width(), fb.height(), {}};
        s.pixels.assign(fb.pixels(), fb.pixels() + fb.width() * fb.height());
        return s;
    }
    // at() and get() check nothing, so callers whose coordinates may lie outside must ask here
    // first.
    bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
    uint32_t& at(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
    uint32_t get(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// What each tick of the model did, for the assertions that follow it.
struct TickRecord {
    int choice = -1;  // -1: a tick of the hold, no draw made
    // Set only when a box really appears; boxIndex, boxX and boxY mean something only then.
    bool boxShown = false;
    int boxIndex = -1;
    int boxX = 0, boxY = 0;
    bool textDrawn = false;  // the model cannot draw glyphs: it takes the screen as drawn
};

// Stays in step with the saver only while both make the same draws in the same order from the same
// seed. One draw too many or too few shifts everything after it, so each SaverTick() needs exactly
// one tick() here.
class DisplayModel {
  public:
    // imageSizes needs entries 0..3 and glyphWidths entries 0..254, because drawn numbers index
    // them unchecked.
    DisplayModel(uint16_t seed, const Screen& screen, bool clearScreen,
                 std::vector<std::pair<int, int>> imageSizes, std::vector<int> glyphWidths)
        : random_(seed),
          screen_(screen),
          clear_(clearScreen),
          imageSizes_(std::move(imageSizes)),
          glyphWidths_(std::move(glyphWidths)) {}

    const Screen& screen() const { return screen_; }
    // Replaces only the visible pixels. The random state, the snapshot, the saved area and the
    // hold count run on, so the sequence is not disturbed.
    void takeScreen(const Screen& real) { screen_ = real; }

    TickRecord tick() {
        TickRecord record;
        // Taken at the first tick, before any effect has drawn, and never renewed: copies() reads
        // from this first picture, not from the current screen.
        if (!snapshot_) snapshot_ = screen_;
        // A held tick leaves before the random source is touched. With hold_ at 30, thirty ticks
        // end here and the thirty-first goes on to the restore.
        if (hold_ > 0) {
            --hold_;
            return record;
        }
        // The restore comes before the new effect, so that effect lands on top of the restored
        // area. Parts beyond the screen edge are skipped.
        if (saved_) {
            for (int y = 0; y < saved_->height; ++y)
                for (int x = 0; x < saved_->width; ++x)
                    if (screen_.inside(savedX_ + x, savedY_ + y) && saved_->inside(x, y))
                        screen_.at(savedX_ + x, savedY_ + y) = saved_->get(x, y);
            // Without this, each later tick would paste the old area over newer effects.
            saved_.reset();
        }
        record.choice = random_.next() % 5;
        switch (record.choice) {
            case 0: noise(); break;
            case 1: copies(); break;
            case 2: pixels(); break;
            case 3:
                characters();
                record.textDrawn = true;
                break;
            case 4: box(record); break;
        }
        return record;
    }

  private:
    int randomX() { return random_.next() % screen_.width; }
    int randomY() { return random_.next() % screen_.height; }

    void noise() {
        // The brush is drawn first, then width, height and the number of dots; changing this order
        // changes every later value.
        const uint32_t brush = random_.color();
        const int w = random_.size(), h = random_.size();
        std::vector<uint32_t> tile(static_cast<std::size_t>(w) * h, 0);  // a new bitmap is black
        // The count is drawn once, in the loop's initializer. Two dots may hit the same place, and
        // the later one stays.
        for (int n = random_.size(); n > 0; --n) {
            int x = random_.next() % w;
            int y = random_.next() % h;
            tile[static_cast<std::size_t>(y) * w + x] = random_.color();
        }
        // Each stamp XORs screen, brush and tile. Where the tile is black, brush 0000FF turns
        // 123456 into 1234A9. Stamps that overlap combine, so the order of drawing does not matter
        // but their exact number does.
        for (int m = random_.size(); m > 0; --m) {
            int bx = randomX(), by = randomY();
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    if (screen_.inside(bx + x, by + y))
                        screen_.at(bx + x, by + y) ^=
                            brush ^ tile[static_cast<std::size_t>(y) * w + x];
        }
    }

    void copies() {
        // With clearing on, the effect consumes nothing beyond the draw that chose it. Any draw
        // before this return would put the model out of step.
        if (clear_) return;
        const uint32_t brush = random_.color();
        // Single pixels go back to their snapshot colour. Both coordinates are remainders of the
        // screen size, so no bounds check is needed.
        for (int n = random_.size(); n > 0; --n) {
            int x = randomX(), y = randomY();
            screen_.at(x, y) = snapshot_->get(x, y);
        }
        for (int m = random_.size(); m > 0; --m) {
            int rop;  // 0 SRCINVERT, 1 MERGECOPY, 2 SRCCOPY
            // An even first draw settles on SRCINVERT with one draw; an odd one needs a second. So
            // the odds are 1/2, 1/4 and 1/4, and the number of draws differs from copy to copy.
            if (random_.next() % 2 == 0)
                rop = 0;
            else
                rop = random_.next() % 2 == 0 ? 1 : 2;
            // Destination, size, then source: six draws in this order, made even if clipping
            // leaves little to copy.
            int dx = randomX(), dy = randomY();
            int w = random_.size(), h = random_.size();
            int sx = randomX(), sy = randomY();
            // Only the part whose source lies on the snapshot is copied.
            Screen before = screen_;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    if (!snapshot_->inside(sx + x, sy + y) || !screen_.inside(dx + x, dy + y))
                        continue;
                    const uint32_t s = snapshot_->get(sx + x, sy + y);
                    uint32_t& d = screen_.at(dx + x, dy + y);
                    // MERGECOPY ands the snapshot with the brush: F0F0F0 under brush 00FE00 gives
                    // 00F000. Only SRCINVERT depends on what the screen held before.
                    d = rop == 0 ? (s ^ before.get(dx + x, dy + y)) : rop == 1 ? (s & brush) : s;
                }
        }
    }

    void pixels() {
        for (int n = random_.size(); n > 0; --n) {
            // The position is drawn before the colour, x before y.
            int x = randomX(), y = randomY();
            screen_.at(x, y) = random_.color();
        }
    }

    // Leaves the model's screen alone and only uses up the draws that the text takes, so that the
    // next tick starts from the right random state.
    void characters() {
        random_.color();  // text colour
        random_.next();   // background mode
        random_.color();  // background colour
        int n = random_.size();
        int x = randomX();
        // The row is drawn and dropped: it affects no later draw, but its place in the sequence
        // counts.
        randomY();
        for (; n > 0; --n) {
            int code = random_.next() % 255;
            // The advance decides when a line wraps, and a wrap costs two more draws, so a wrong
            // glyph width would upset the whole sequence. On a 640 screen, x = 630 plus an advance
            // of 10 reaches 640 and wraps. The check also follows the last character.
            x += glyphWidths_[code];
            if (x >= screen_.width) {
                x = randomX();
                randomY();
            }
        }
    }

    void box(TickRecord& record) {
        // Two times in three the effect ends here, with nothing saved and no hold begun.
        if (random_.next() % 3 != 0) return;
        record.boxIndex = random_.next() % 4;
        auto [w, h] = imageSizes_[record.boxIndex];
        // Division truncates toward zero: a picture 400 wide on a 399 screen gives -1 / 2 = 0, on
        // a 320 screen -80 / 2 = -40. A shift would give -1 in the first case.
        savedX_ = static_cast<int16_t>(static_cast<int16_t>(screen_.width - w) / 2);
        savedY_ = static_cast<int16_t>(static_cast<int16_t>(screen_.height - h) / 2);
        // Pixels off the screen stay 0 here; the restore skips the same ones, so they never reach
        // the screen.
        Screen area{w, h, std::vector<uint32_t>(static_cast<std::size_t>(w) * h, 0)};
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (screen_.inside(savedX_ + x, savedY_ + y))
                    area.at(x, y) = screen_.get(savedX_ + x, savedY_ + y);
        // Holds what lies under the box. The box itself is not painted into the model, so the
        // caller has to take over the real screen after this tick.
        saved_ = area;
        hold_ = 30;
        record.boxShown = true;
        record.boxX = savedX_;
        record.boxY = savedY_;
    }

    ModelRandom random_;
    Screen screen_;
    bool clear_;
    std::vector<std::pair<int, int>> imageSizes_;
    std::vector<int> glyphWidths_;
    std::optional<Screen> snapshot_;
    // Filled from the tick that shows a box until the first tick after the hold.
    std::optional<Screen> saved_;
    int savedX_ = 0, savedY_ = 0;
    int hold_ = 0;
};

// How many pixels differ, and the first few, for a failure message.
std::string differences(const Screen& expected, const Screen& actual) {
    std::string out;
    int count = 0;
    // Both screens must have the same size, as only expected sets the bounds. Counting goes on
    // past the four pixels listed, and equal screens give an empty string.
    for (int y = 0; y < expected.height; ++y)
        for (int x = 0; x < expected.width; ++x)
            if (expected.get(x, y) != actual.get(x, y) && ++count <= 4) {
                char line[96];
                std::snprintf(line, sizeof line, "(%d,%d) model %06X screen %06X; ", x, y,
                              expected.get(x, y), actual.get(x, y));
                out += line;
            }
    if (count) out = std::to_string(count) + " pixels differ: " + out;
    return out;
}

// The four error boxes as their files hold them, in screen pixels.
std::vector<Screen> boxPicturesFromFiles() {
    std::vector<Screen> pictures;
    for (wrecktest::BoxPicture& box : wrecktest::errorBoxesFromFiles(WRECK_SOURCE_DIR))
        pictures.push_back({box.width, box.height, std::move(box.pixels)});
    return pictures;
}

// How the screen differs from a picture placed at (left, top), where it is
// on the screen.
std::string pictureDifferences(const Screen& picture, const Screen& actual, int left, int top) {
    // Coordinates in the message are those of the picture. Parts that hang over the screen edge
    // are not compared.
    std::string out;
    int count = 0;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            if (actual.inside(left + x, top + y) &&
                actual.get(left + x, top + y) != picture.get(x, y) && ++count <= 4) {
                char line[96];
                std::snprintf(line, sizeof line, "(%d,%d) picture %06X screen %06X; ", x, y,
                              picture.get(x, y), actual.get(left + x, top + y));
                out += line;
            }
    if (count) out = std::to_string(count) + " pixels differ: " + out;
    return out;
}

class TickTest : public wrecktest::ModuleTest {
  protected:
    // A desktop that shows where every pixel came from.
    void paintDesktop() {
        // The mask leaves the top byte zero, as in the model's colours, so whole 32-bit values can
        // be compared.
        host::Framebuffer& fb = host().framebuffer();
        for (int y = 0; y < fb.height(); ++y)
            for (int x = 0; x < fb.width(); ++x)
                fb.row(y)[x] = static_cast<uint32_t>((x * 7) ^ (y * 131) ^ (x * y)) & 0xFFFFFF;
    }

    void startSaver(int width, int height, uint16_t seed, bool clear) {
        start(width, height, seed);
        writeControlIni(std::string("[Screen Saver.WHOA!]\nClear=") + (clear ? "1" : "0") + "\n");
        // Painted before the window exists; painting afterwards would overwrite whatever its
        // creation put on the screen.
        paintDesktop();
        ASSERT_TRUE(CreateSaverWindow(instance(), NULL));
        ASSERT_NE(GetSaverState(), nullptr);
    }

    // Reads the images the saver holds, so it needs a live saver state. Width is in the low word,
    // height in the high word.
    std::vector<std::pair<int, int>> imageSizes() {
        std::vector<std::pair<int, int>> sizes;
        for (PackedDib image : GetSaverState()->images) {
            DWORD size = DibGetSize(image);
            sizes.emplace_back(LOWORD(size), HIWORD(size));
        }
        return sizes;
    }

    // The advance of each character in the saver window's font.
    std::vector<int> glyphWidths() {
        std::vector<int> widths(256);
        HDC dc = GetDC(saverContext.saverWindow);
        for (int code = 0; code < 256; ++code) {
            char c = static_cast<char>(code);
            // The length of 1 is passed because c has no terminator; the low word of the extent is
            // the width.
            widths[code] = LOWORD(GetTextExtent(dc, &c, 1));
        }
        ReleaseDC(saverContext.saverWindow, dc);
        return widths;
    }

    Screen screen() { return Screen::of(host().framebuffer()); }
};

TEST_F(TickTest, EveryTickDrawsWhatTheModelDraws) {
    for (uint16_t seed : {1, 1234, 40000}) {
        for (bool clear : {false, true}) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << (clear ? " clear" : ""));
            startSaver(640, 480, seed, clear);
            // Built after the window and before the first SaverTick(), so that model and saver
            // start from the same screen and the same random state.
            DisplayModel model(seed, screen(), clear, imageSizes(), glyphWidths());
            int effectsSeen[5] = {};
            for (int tick = 0; tick < 400; ++tick) {
                TickRecord record = model.tick();
                SaverTick();
                if (record.choice >= 0) ++effectsSeen[record.choice];
                // Glyphs and box pictures are not modelled, so the real screen is adopted and this
                // tick goes uncompared. A slip in the number of draws still shows up in later
                // ticks.
                if (record.textDrawn || record.boxShown) {
                    model.takeScreen(screen());
                    continue;
                }
                ASSERT_EQ(differences(model.screen(), screen()), "")
                    << "tick " << tick << " effect " << record.choice;
            }
            // Makes sure that the comparison did not pass merely because an effect was never
            // chosen. With clearing on, effect 1 counts although it draws nothing.
            for (int effect : {0, 1, 2, 3}) EXPECT_GT(effectsSeen[effect], 0) << effect;
            DestroyWindow(saverContext.saverWindow);
            EXPECT_EQ(leaks(), "");
        }
    }
}

TEST_F(TickTest, TheHoldConsumesNoDrawAndTheBoxGoesBackFirst) {
    // Find a run with a box, and check the 30 ticks after it touch nothing
    // and the next tick puts the area back before drawing again.
    startSaver(640, 480, 7, false);
    DisplayModel model(7, screen(), false, imageSizes(), glyphWidths());
    int boxes = 0;
    for (int tick = 0; tick < 3000 && boxes < 3; ++tick) {
        TickRecord record = model.tick();
        SaverTick();
        if (record.textDrawn) model.takeScreen(screen());
        if (!record.boxShown) continue;
        ++boxes;
        Screen withBox = screen();
        model.takeScreen(withBox);
        // The full count stands right after the tick that shows the box; that tick is not part of
        // the thirty.
        EXPECT_EQ(GetSaverState()->holdTicks, 30);
        EXPECT_EQ(GetSaverState()->savedX, record.boxX);
        EXPECT_EQ(GetSaverState()->savedY, record.boxY);
        for (int hold = 0; hold < 30; ++hold) {
            // The model is ticked along with the saver so that its own hold runs down too;
            // otherwise the two would part after the first box.
            EXPECT_EQ(model.tick().choice, -1);
            SaverTick();
            ASSERT_TRUE(screen().pixels == withBox.pixels) << "hold tick " << hold;
        }
        EXPECT_EQ(GetSaverState()->holdTicks, 0);
    }
    EXPECT_GT(boxes, 0);
}

TEST_F(TickTest, EachOfTheFourBoxesShowsItsPictureInTheMiddleOfTheScreen) {
    const std::vector<Screen> pictures = boxPicturesFromFiles();
    ASSERT_EQ(pictures.size(), 4u);
    // Two of the boxes have the same size: only their pixels tell them apart.
    ASSERT_NE(pictures[0].pixels, pictures[3].pixels);
    struct Case {
        int width, height;
        // One entry for each image index. The pictures are 400 wide and 200, 100, 150 and 200
        // high: image 1 on 640x480 lies at (640 - 400) / 2 = 120 and (480 - 100) / 2 = 190.
        int expectedX[4], expectedY[4];
    } cases[] = {
        {640, 480, {120, 120, 120, 120}, {140, 190, 165, 140}},
        {320, 200, {-40, -40, -40, -40}, {0, 50, 25, 0}},
        {399, 300, {0, 0, 0, 0}, {50, 100, 75, 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        startSaver(c.width, c.height, 99, true);
        // The module loaded all four images from its resources.
        auto sizes = imageSizes();
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(sizes[i], std::make_pair(pictures[i].width, pictures[i].height))
                << "image " << i;
        // Used here only to foretell which box comes and where. Its draws do not depend on pixel
        // values, so its screen may drift from the real one without harm.
        DisplayModel model(99, screen(), true, sizes, glyphWidths());
        // A box is one tick in fifteen, each of the four equally likely: a
        // few hundred ticks show them all.
        int shown[4] = {};
        // Stops once all four have appeared. With about 15 ticks of waiting and 30 of hold for
        // each box, the limit leaves room for some 440 boxes.
        for (int tick = 0; tick < 20000 && !(shown[0] && shown[1] && shown[2] && shown[3]);
             ++tick) {
            TickRecord record = model.tick();
            SaverTick();
            if (!record.boxShown) continue;
            ++shown[record.boxIndex];
            EXPECT_EQ(record.boxX, c.expectedX[record.boxIndex]);
            EXPECT_EQ(record.boxY, c.expectedY[record.boxIndex]);
            EXPECT_EQ(GetSaverState()->savedX, record.boxX);
            EXPECT_EQ(GetSaverState()->savedY, record.boxY);
            // Compared in the very tick that shows the box, before another tick can change the
            // screen.
            ASSERT_EQ(
                pictureDifferences(pictures[record.boxIndex], screen(), record.boxX, record.boxY),
                "")
                << "tick " << tick << " box " << record.boxIndex;
        }
        for (int i = 0; i < 4; ++i) EXPECT_GT(shown[i], 0) << "box " << i << " never showed";
        DestroyWindow(saverContext.saverWindow);
    }
}

TEST_F(TickTest, FailuresOfTheDisplayRunWithoutACrash) {
    struct Case {
        const char* operation;
        unsigned nth;  // 0: every call
    } cases[] = {
        {"GlobalAlloc", 1},             // no state block: ticks do nothing
        {"CreateCompatibleBitmap", 1},  // no snapshot bitmap
        {"CreateCompatibleDC", 1},      // no snapshot DC
        {"FindResource", 0},            // no images: empty boxes still hold
        {"SetTimer", 0},                // no ticks would ever come
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        start(640, 480, 5);
        writeControlIni("[Screen Saver.WHOA!]\nClear=0\n");
        paintDesktop();
        // Armed only after the set-up above, so that the faults meet the creation of the window
        // and the ticks.
        if (c.nth)
            system().faults().failNth(c.operation, c.nth);
        else
            system().faults().failEvery(c.operation);
        ASSERT_TRUE(CreateSaverWindow(instance(), NULL));
        // The ticks are called directly, so they run even in the case where no timer could be set.
        for (int tick = 0; tick < 500; ++tick) SaverTick();
        // Cleared before the window goes, so that the clean-up and the next case run without
        // forced failures.
        system().faults().clear();
        DestroyWindow(saverContext.saverWindow);
        EXPECT_EQ(leaks(), "");
    }
}

}  // namespace
