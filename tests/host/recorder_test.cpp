#include "headless/recorder.h"

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <webp/demux.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// Records what the frame timeline hands to the encoder: the first pixel of
// each frame with its start and duration.
class TimelineRecorder : public host::Recorder {
  public:
    TimelineRecorder(uint32_t unit) : Recorder(1, 1, unit) {}
    struct Frame {
        uint32_t pixel, start, duration;
        bool operator==(const Frame&) const = default;
    };
    std::vector<Frame> frames;
    uint32_t closedAt = 0;

  protected:
    bool encode(const std::vector<uint32_t>& pixels, uint32_t start, uint32_t duration) override {
        frames.push_back({pixels[0], start, duration});
        return true;
    }
    bool close(uint32_t end) override {
        closedAt = end;
        return true;
    }
};

std::ostream& operator<<(std::ostream& out, const TimelineRecorder::Frame& f) {
    return out << "{" << f.pixel << " from " << f.start << " for " << f.duration << "}";
}

void feed(host::Recorder& recorder, std::initializer_list<std::pair<uint32_t, uint32_t>> changes) {
    host::Framebuffer fb(1, 1);
    for (auto [at, pixel] : changes) {
        fb.pixels()[0] = pixel;
        recorder.frame(at, fb);
    }
}

TEST(RecorderTimeline, FramesFasterThanBrowsersShowAreSampledAt50Hz) {
    TimelineRecorder r(1);
    // A 10 ms timer: the screen changes at 0, 10, 20, ... 60.
    feed(r, {{0, 100}, {10, 110}, {20, 120}, {30, 130}, {40, 140}, {50, 150}, {60, 160}});
    std::string error;
    ASSERT_TRUE(r.finish(70, error));
    using F = TimelineRecorder::Frame;
    EXPECT_EQ(r.frames,
              (std::vector<F>{{100, 0, 20}, {120, 20, 20}, {140, 40, 20}, {160, 60, 20}}));
    EXPECT_EQ(r.closedAt, 80u);  // the last frame keeps the minimum
}

TEST(RecorderTimeline, SlowChangesKeepTheirTimesAndSameTimeChangesMerge) {
    TimelineRecorder r(10);
    // GIF's 10 ms units: 37 shows from 30; two changes at one time are one.
    feed(r, {{0, 1}, {37, 2}, {37, 3}, {100, 4}, {115, 5}, {300, 6}});
    std::string error;
    ASSERT_TRUE(r.finish(1000, error));
    using F = TimelineRecorder::Frame;
    // 115 counts as 110, less than a minimum frame after 100: it shows at 120.
    EXPECT_EQ(r.frames, (std::vector<F>{
                            {1, 0, 30}, {3, 30, 70}, {4, 100, 20}, {5, 120, 180}, {6, 300, 700}}));
    EXPECT_EQ(r.closedAt, 1000u);
    // The total is the run's own length: the animation plays at its speed.
    uint32_t total = 0;
    for (const auto& f : r.frames) total += f.duration;
    EXPECT_EQ(total, 1000u);
}

// The frame durations a file holds, in milliseconds, in order.
std::vector<uint32_t> gifDurations(const std::filesystem::path& path) {
    std::vector<uint32_t> out;
    int code = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &code);
    if (!gif) return out;
    if (DGifSlurp(gif) == GIF_OK) {
        for (int i = 0; i < gif->ImageCount; ++i) {
            GraphicsControlBlock control;
            DGifSavedExtensionToGCB(gif, i, &control);
            out.push_back(static_cast<uint32_t>(control.DelayTime) * 10);
        }
    }
    DGifCloseFile(gif, &code);
    return out;
}

// A WebP animation is a RIFF file of chunks; each frame is an ANMF chunk
// whose payload holds the frame's duration at bytes 12 to 14.
std::vector<uint32_t> webpDurations(const std::filesystem::path& path) {
    std::vector<uint32_t> out;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    std::vector<unsigned char> bytes;
    for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back(static_cast<unsigned char>(c));
    std::fclose(f);
    auto le = [&bytes](std::size_t at, int n) {
        uint32_t v = 0;
        for (int i = n - 1; i >= 0; --i) v = v << 8 | bytes[at + static_cast<std::size_t>(i)];
        return v;
    };
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::string fourcc(reinterpret_cast<const char*>(&bytes[at]), 4);
        const uint32_t size = le(at + 4, 4);
        if (fourcc == "ANMF" && at + 8 + 15 <= bytes.size()) out.push_back(le(at + 8 + 12, 3));
        at += 8 + size + (size & 1);
    }
    return out;
}

// Both encoders write a file that starts with its format's signature, and
// report an unwritable file before the run.
TEST(RecorderFiles, GifAndWebPAreWritten) {
    char pattern[] = "/tmp/wreck-rec-XXXXXX";
    std::filesystem::path dir = ::mkdtemp(pattern);
    for (auto format : {host::AnimationFormat::Gif, host::AnimationFormat::WebP}) {
        std::filesystem::path path = dir / (std::string("run.") + host::animationExtension(format));
        ASSERT_EQ(host::animationFormatFor(path), format);
        std::string error;
        auto recorder = host::Recorder::open(path, format, 64, 48, error);
        ASSERT_TRUE(recorder) << error;
        host::Framebuffer fb(64, 48);
        for (uint32_t t = 0; t <= 200; t += 10) {
            // Noise of many colours in one corner, two colours elsewhere.
            for (int i = 0; i < 16 * 16; ++i)
                fb.row(i / 16)[i % 16] =
                    (t * 2654435761u + static_cast<uint32_t>(i) * 40503u) & 0xFFFFFF;
            fb.row(30)[40] = t % 20 ? 0x808000 : 0xFFFFFF;
            recorder->frame(t, fb);
        }
        ASSERT_TRUE(recorder->finish(210, error)) << error;
        EXPECT_GT(recorder->framesWritten(), 5u);
        std::FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        char head[12] = {};
        ASSERT_EQ(std::fread(head, 1, sizeof head, f), sizeof head);
        std::fclose(f);
        if (format == host::AnimationFormat::Gif)
            EXPECT_EQ(std::string(head, 6), "GIF89a");
        else
            EXPECT_EQ(std::string(head + 8, 4), "WEBP");
        // It plays at the run's own speed: 210 ms in frames a browser shows
        // as long as they say (the last one may be stretched to the minimum:
        // the change at 200 shows for 20 ms, not 10).
        const std::vector<uint32_t> durations =
            format == host::AnimationFormat::Gif ? gifDurations(path) : webpDurations(path);
        EXPECT_EQ(durations.size(), recorder->framesWritten());
        uint32_t total = 0;
        for (uint32_t d : durations) {
            EXPECT_GE(d, host::Recorder::kMinFrameMs);
            total += d;
        }
        EXPECT_GE(total, 210u);
        EXPECT_LT(total, 210u + host::Recorder::kMinFrameMs);

        EXPECT_FALSE(host::Recorder::open(dir / "no/such/folder.x", format, 8, 8, error));
        EXPECT_NE(error.find("folder.x"), std::string::npos);
    }
    EXPECT_FALSE(host::animationFormatFor("run.mp4").has_value());
    EXPECT_EQ(host::animationFormatFor("RUN.GIF"), host::AnimationFormat::Gif);
    std::filesystem::remove_all(dir);
}

// A WebP recording played back by libwebp's own decoder shows every frame
// exactly as the screen was, at its time: changes anywhere (odd corners, the
// whole screen, none at all), each frame written as it comes.
TEST(RecorderFiles, AWebPRecordingPlaysBackEveryFrameExactly) {
    char pattern[] = "/tmp/wreck-rec-XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(pattern);
    const std::filesystem::path path = dir / "run.webp";
    constexpr int kWidth = 37, kHeight = 21;
    struct Change {
        uint32_t at;
        int left, top, right, bottom;  // the part that gets new pixels
    } changes[] = {
        {0, 0, 0, kWidth, kHeight}, {40, 3, 5, 4, 6},      {80, 1, 1, 36, 20},
        {120, 0, 0, 0, 0},          {160, 35, 19, 37, 21}, {200, 0, 0, kWidth, kHeight},
        {260, 7, 3, 8, 17},
    };
    std::string error;
    auto recorder = host::Recorder::open(path, host::AnimationFormat::WebP, kWidth, kHeight, error);
    ASSERT_TRUE(recorder) << error;
    host::Framebuffer fb(kWidth, kHeight);
    std::vector<std::vector<uint32_t>> screens;
    uint32_t state = 7;
    for (const Change& c : changes) {
        for (int y = c.top; y < c.bottom; ++y)
            for (int x = c.left; x < c.right; ++x)
                fb.row(y)[x] = (state = state * 1103515245 + 12345) >> 8;
        recorder->frame(c.at, fb);
        screens.emplace_back(fb.pixels(), fb.pixels() + kWidth * kHeight);
    }
    ASSERT_TRUE(recorder->finish(300, error)) << error;
    EXPECT_EQ(recorder->framesWritten(), std::size(changes));

    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    WebPData data{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
    WebPAnimDecoderOptions options;
    ASSERT_TRUE(WebPAnimDecoderOptionsInit(&options));
    options.color_mode = MODE_BGRA;
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    ASSERT_NE(decoder, nullptr);
    WebPAnimInfo info;
    ASSERT_TRUE(WebPAnimDecoderGetInfo(decoder, &info));
    EXPECT_EQ(info.canvas_width, static_cast<uint32_t>(kWidth));
    EXPECT_EQ(info.canvas_height, static_cast<uint32_t>(kHeight));
    EXPECT_EQ(info.loop_count, 0u);
    std::size_t frame = 0;
    int previousEnd = 0;
    while (WebPAnimDecoderHasMoreFrames(decoder)) {
        uint8_t* pixels = nullptr;
        int end = 0;
        ASSERT_TRUE(WebPAnimDecoderGetNext(decoder, &pixels, &end));
        ASSERT_LT(frame, screens.size());
        // Each frame ends where the next change begins (the last at the end).
        const uint32_t next = frame + 1 < std::size(changes) ? changes[frame + 1].at : 300;
        EXPECT_EQ(static_cast<uint32_t>(end), next) << frame;
        int wrong = 0;
        for (int i = 0; i < kWidth * kHeight; ++i) {
            const uint32_t shown = uint32_t{pixels[4 * i + 2]} << 16 |
                                   uint32_t{pixels[4 * i + 1]} << 8 | pixels[4 * i];
            wrong += shown != (screens[frame][static_cast<std::size_t>(i)] & 0xFFFFFF);
        }
        EXPECT_EQ(wrong, 0) << "frame " << frame;
        previousEnd = end;
        ++frame;
    }
    EXPECT_EQ(frame, screens.size());
    EXPECT_EQ(previousEnd, 300);
    WebPAnimDecoderDelete(decoder);
    std::filesystem::remove_all(dir);
}

}  // namespace
