/*
 * Turns a stream of timed screens into an animated GIF or WebP file. Recorder::open makes the
 * recorder for the chosen format; frame then takes each screen, holds it back until its duration
 * is known, and emit passes it to the format's encode. Times must not run backwards between calls.
 * The animation grows in a temporary file or in memory, and finish writes out the last held
 * screens and calls close, which puts the result in place of the target. The first failure is
 * remembered, stops further encoding, and is reported by finish.
 */
#include "headless/recorder.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <unistd.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "headless/output_file.h"

namespace host {

namespace {

// The cast to unsigned char matters: tolower is undefined for negative char values, which bytes
// above 0x7F can be.
std::string lowerExtension(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// The smallest rectangle holding every pixel where two screens differ.
PixelRect difference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int width,
                     int height) {
    // Starts inside out, so that the first differing row sets every side through min and max. With
    // no difference at all it stays inside out, which the caller tests with empty().
    PixelRect r{width, height, 0, 0};
    for (int y = 0; y < height; ++y) {
        const uint32_t* ra = a.data() + static_cast<std::size_t>(y) * width;
        const uint32_t* rb = b.data() + static_cast<std::size_t>(y) * width;
        if (std::memcmp(ra, rb, sizeof(uint32_t) * width) == 0) continue;
        // The row is known to differ somewhere, so both scans stop inside it without a bounds
        // check. If columns 2 and 5 of 8 differ, left becomes 2 and right 6: right and bottom are
        // one past the last differing pixel.
        int left = 0, right = width;
        while (ra[left] == rb[left]) ++left;
        while (ra[right - 1] == rb[right - 1]) --right;
        r.left = std::min(r.left, left);
        r.right = std::max(r.right, right);
        r.top = std::min(r.top, y);
        r.bottom = y + 1;
    }
    return r;
}

// GIF: one colour table per frame. A frame part with at most 256 colours
// (the Windows desktop, the fake error boxes) keeps its exact colours; one
// with more (random noise) goes through giflib's median-cut quantiser. Only
// the part that changed since the previous frame is stored; the rest stays
// on the viewer's screen.
class GifRecorder : public Recorder {
  public:
    GifRecorder(int width, int height) : Recorder(width, height, 10) {}
    ~GifRecorder() override {
        // Reached with gif_ still set when start failed midway or close was never called. This
        // runs before file_ is destroyed, so giflib lets go of the descriptor before the temporary
        // file is removed.
        if (gif_) EGifCloseFile(gif_, nullptr);
    }

    bool start(const std::filesystem::path& path, std::string& error) {
        path_ = path;
        // The animation goes beside its file until it is complete; the file
        // gets the ordinary permissions the umask leaves, not giflib's
        // private ones.
        if (!file_.create(path, error)) return false;
        // From here the descriptor belongs to giflib, which closes it in EGifCloseFile. Only when
        // giflib fails to open must it be closed here.
        const int fd = file_.release();
        int code = 0;
        gif_ = EGifOpenFileHandle(fd, &code);
        if (!gif_) {
            ::close(fd);
            error = path_.string() + ": " + GifErrorString(code);
            return false;
        }
        EGifSetGifVersion(gif_, true);
        // No colour table is given for the whole file, because every frame brings its own.
        if (EGifPutScreenDesc(gif_, width_, height_, 8, 0, nullptr) == GIF_ERROR)
            return fail(error);
        // Play forever, as a screen saver does.
        static const unsigned char kNetscape[] = "NETSCAPE2.0";
        static const unsigned char kLoop[] = {1, 0, 0};
        // The lengths are counted by hand: 11 leaves out the terminating null of the name.
        if (EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
            EGifPutExtensionBlock(gif_, 11, kNetscape) == GIF_ERROR ||
            EGifPutExtensionBlock(gif_, 3, kLoop) == GIF_ERROR ||
            EGifPutExtensionTrailer(gif_) == GIF_ERROR)
            return fail(error);
        // The zeros are never compared with anything: the first frame covers the whole screen and
        // overwrites them.
        shown_.assign(static_cast<std::size_t>(width_) * height_, 0);
        return true;
    }

  protected:
    // Stores the changed part of the screen as one frame. The start time is unused, since a GIF
    // frame carries only its duration and its place in time follows from the frames before it.
    bool encode(const std::vector<uint32_t>& pixels, uint32_t, uint32_t duration) override {
        PixelRect r =
            first_ ? PixelRect{0, 0, width_, height_} : difference(shown_, pixels, width_, height_);
        first_ = false;
        // Nothing changed: a one-pixel frame carries the time.
        if (r.empty()) r = {0, 0, 1, 1};

        const int w = r.width(), h = r.height();
        std::vector<GifByteType> indices(static_cast<std::size_t>(w) * h);
        std::vector<GifColorType> colours;
        // When exactPalette gives up it leaves both vectors partly filled; quantised overwrites
        // the indices and starts the colours afresh.
        if (!exactPalette(pixels, r, indices, colours)) quantised(pixels, r, indices, colours);
        // A GIF colour table has a power of two entries, at least 2. Five colours give size 8, and
        // the three spare entries are black and used by no pixel.
        int size = 2;
        while (size < static_cast<int>(colours.size())) size *= 2;
        colours.resize(static_cast<std::size_t>(size), GifColorType{0, 0, 0});
        ColorMapObject* map = GifMakeMapObject(size, colours.data());
        if (!map) return fail(error_);

        GraphicsControlBlock control{};
        // Each frame must stay on the screen, or the unchanged parts that the next one leaves out
        // would vanish.
        control.DisposalMode = DISPOSE_DO_NOT;
        control.UserInputFlag = false;
        // GIF counts in hundredths of a second, so 40 ms becomes 4. The field has 16 bits, which
        // caps a single frame at 655.35 seconds.
        control.DelayTime = static_cast<int>(std::min<uint32_t>(duration / 10, 65535));
        control.TransparentColor = NO_TRANSPARENT_COLOR;
        GifByteType extension[4];
        EGifGCBToExtension(&control, extension);
        bool ok = EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, 4, extension) != GIF_ERROR &&
                  EGifPutImageDesc(gif_, r.left, r.top, w, h, false, map) != GIF_ERROR &&
                  EGifPutLine(gif_, indices.data(), w * h) != GIF_ERROR;
        // giflib has taken its own copy of the table, so this one is freed whether or not the
        // writing worked.
        GifFreeMapObject(map);
        if (!ok) return fail(error_);

        // What the viewer shows now: the quantised colours, so that the next
        // difference is taken against them.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const GifColorType& c = colours[indices[static_cast<std::size_t>(y) * w + x]];
                shown_[static_cast<std::size_t>(r.top + y) * width_ + r.left + x] =
                    uint32_t{c.Red} << 16 | uint32_t{c.Green} << 8 | c.Blue;
            }
        return true;
    }

    // Ends the GIF and moves it into place. The end time is unused because the last frame already
    // carries its duration.
    bool close(uint32_t) override {
        int code = 0;
        GifFileType* gif = gif_;
        // Cleared before closing, so that the destructor does not close the same handle again.
        gif_ = nullptr;
        if (EGifCloseFile(gif, &code) == GIF_ERROR) {
            error_ = path_.string() + ": " + GifErrorString(code);
            return false;
        }
        // Only after giflib has written the end of the file and closed it may it replace the
        // target.
        return file_.commit(error_);
    }

  private:
    // Returns false so that callers can report and leave in one statement. During start the
    // message goes to the caller's string, later to error_, which finish hands on.
    bool fail(std::string& error) {
        error = path_.string() + ": " + GifErrorString(gif_ ? gif_->Error : 0);
        return false;
    }

    // Numbers the colours in order of first appearance and fills indices row by row; indices must
    // already have one entry per pixel of r. Returns false at the 257th colour.
    bool exactPalette(const std::vector<uint32_t>& pixels, const PixelRect& r,
                      std::vector<GifByteType>& indices, std::vector<GifColorType>& colours) {
        std::unordered_map<uint32_t, GifByteType> index;
        std::size_t i = 0;
        for (int y = r.top; y < r.bottom; ++y) {
            const uint32_t* row = pixels.data() + static_cast<std::size_t>(y) * width_;
            for (int x = r.left; x < r.right; ++x) {
                const uint32_t p = row[x] & 0xFFFFFF;
                // The size is read before the insertion, so the first colour gets 0 and the 256th
                // gets 255. For a 257th the cast would wrap to 0, but the check below returns
                // before that index is used.
                auto [it, added] = index.try_emplace(p, static_cast<GifByteType>(index.size()));
                if (added) {
                    if (index.size() > 256) return false;
                    colours.push_back({static_cast<GifByteType>(p >> 16),
                                       static_cast<GifByteType>(p >> 8),
                                       static_cast<GifByteType>(p)});
                }
                indices[i++] = it->second;
            }
        }
        return true;
    }

    // Splits the part into the three separate colour planes that giflib's quantiser reads, in the
    // same row order as indices.
    void quantised(const std::vector<uint32_t>& pixels, const PixelRect& r,
                   std::vector<GifByteType>& indices, std::vector<GifColorType>& colours) {
        const std::size_t n = indices.size();
        std::vector<GifByteType> red(n), green(n), blue(n);
        std::size_t i = 0;
        for (int y = r.top; y < r.bottom; ++y) {
            const uint32_t* row = pixels.data() + static_cast<std::size_t>(y) * width_;
            for (int x = r.left; x < r.right; ++x, ++i) {
                red[i] = static_cast<GifByteType>(row[x] >> 16);
                green[i] = static_cast<GifByteType>(row[x] >> 8);
                blue[i] = static_cast<GifByteType>(row[x]);
            }
        }
        // Goes in as the largest table allowed and comes back as the number of colours produced,
        // to which the table is then cut.
        int size = 256;
        colours.assign(256, GifColorType{0, 0, 0});
        GifQuantizeBuffer(static_cast<unsigned>(r.width()), static_cast<unsigned>(r.height()),
                          &size, red.data(), green.data(), blue.data(), indices.data(),
                          colours.data());
        colours.resize(static_cast<std::size_t>(std::max(size, 1)));
    }

    std::filesystem::path path_;
    ReplacingFile file_;
    GifFileType* gif_ = nullptr;
    // The screen as a viewer sees it after the frames so far, as 0x00RRGGBB. After quantising it
    // can differ from the screen that was recorded.
    std::vector<uint32_t> shown_;
    bool first_ = true;
};

// WebP: libwebp's animation encoder, lossless, so that the Windows colours
// and the one-pixel details of the glitches survive; it finds the changed
// part of each frame itself.
class WebpRecorder : public Recorder {
  public:
    WebpRecorder(int width, int height, std::filesystem::path path)
        : Recorder(width, height, 1), path_(std::move(path)) {}
    ~WebpRecorder() override {
        if (encoder_) WebPAnimEncoderDelete(encoder_);
    }

    bool start(std::string& error) {
        // Fail now, before the run, when the file cannot be made; the
        // animation goes beside it until it is complete.
        if (!file_.create(path_, error)) return false;
        WebPAnimEncoderOptions options;
        if (!WebPAnimEncoderOptionsInit(&options)) return fail(error, "libwebp version mismatch");
        // Zero means that the animation repeats forever.
        options.anim_params.loop_count = 0;
        // Mixing would let the encoder choose lossy frames as well.
        options.allow_mixed = 0;
        encoder_ = WebPAnimEncoderNew(width_, height_, &options);
        if (!encoder_) return fail(error, "cannot start the encoder");
        // Fills in every field with its default, so the settings below must come after it.
        if (!WebPConfigInit(&config_)) return fail(error, "libwebp version mismatch");
        config_.lossless = 1;
        config_.quality = 25;  // lossless: effort, not fidelity
        config_.method = 1;
        return true;
    }

  protected:
    // Hands over one whole screen with its start time in milliseconds. The duration is unused: a
    // frame lasts until the time given with the next one, or with the closing call.
    bool encode(const std::vector<uint32_t>& pixels, uint32_t start, uint32_t) override {
        WebPPicture picture;
        if (!WebPPictureInit(&picture)) return fail(error_, "libwebp version mismatch");
        // Makes the import keep the pixels as ARGB. Otherwise they would be converted to YUV,
        // which loses colour detail before the lossless encoder sees them.
        picture.use_argb = 1;
        picture.width = width_;
        picture.height = height_;
        // 0x00RRGGBB little-endian is B, G, R, X in memory.
        bool ok = WebPPictureImportBGRX(&picture, reinterpret_cast<const uint8_t*>(pixels.data()),
                                        width_ * 4) &&
                  WebPAnimEncoderAdd(encoder_, &picture, static_cast<int>(start), &config_);
        // The encoder does not need the picture after the add, so it is freed on success and
        // failure alike.
        WebPPictureFree(&picture);
        if (!ok) return fail(error_, WebPAnimEncoderGetError(encoder_));
        return true;
    }

    bool close(uint32_t end) override {
        // A null frame marks the end: its timestamp is what gives the last real frame its
        // duration.
        if (!WebPAnimEncoderAdd(encoder_, nullptr, static_cast<int>(end), nullptr))
            return fail(error_, WebPAnimEncoderGetError(encoder_));
        WebPData data;
        WebPDataInit(&data);
        if (!WebPAnimEncoderAssemble(encoder_, &data))
            return fail(error_, WebPAnimEncoderGetError(encoder_));
        // The descriptor passes from file_ to the stream, and fclose closes it. If no stream could
        // be made it is closed by hand.
        const int fd = file_.release();
        std::FILE* f = ::fdopen(fd, "wb");
        if (!f) ::close(fd);
        bool ok = f && std::fwrite(data.bytes, 1, data.size, f) == data.size;
        // Buffered bytes may reach the disk only here, so a full disk can show up as a failed
        // fclose after a successful fwrite.
        if (f && std::fclose(f) != 0) ok = false;
        WebPDataClear(&data);
        if (!ok) return fail(error_, std::strerror(errno));
        return file_.commit(error_);
    }

  private:
    bool fail(std::string& error, const char* why) {
        error = path_.string() + ": " + (why ? why : "encoding failed");
        return false;
    }

    std::filesystem::path path_;
    ReplacingFile file_;
    WebPAnimEncoder* encoder_ = nullptr;
    WebPConfig config_;
};

}  // namespace

// Case does not matter, so "run.GIF" is a GIF. Any other extension, or none, gives no format.
std::optional<AnimationFormat> animationFormatFor(const std::filesystem::path& path) {
    const std::string ext = lowerExtension(path);
    if (ext == ".gif") return AnimationFormat::Gif;
    if (ext == ".webp") return AnimationFormat::WebP;
    return std::nullopt;
}

// The extension comes without its dot, unlike those compared in animationFormatFor.
const char* animationExtension(AnimationFormat format) {
    return format == AnimationFormat::Gif ? "gif" : "webp";
}

// Returns null with error set when the recorder cannot start. The half-started recorder is then
// destroyed, and its ReplacingFile removes the temporary file.
std::unique_ptr<Recorder> Recorder::open(const std::filesystem::path& path, AnimationFormat format,
                                         int width, int height, std::string& error) {
    if (format == AnimationFormat::Gif) {
        auto recorder = std::make_unique<GifRecorder>(width, height);
        if (!recorder->start(path, error)) return nullptr;
        return recorder;
    }
    auto recorder = std::make_unique<WebpRecorder>(width, height, path);
    if (!recorder->start(error)) return nullptr;
    return recorder;
}

Recorder::Recorder(int width, int height, uint32_t timeUnit)
    : width_(width), height_(height), timeUnit_(timeUnit) {}

Recorder::~Recorder() = default;

// Writes the open screen with the given duration. It does not move openStart_ or replace open_:
// callers do that afterwards. After one failure nothing more is encoded.
void Recorder::emit(uint32_t duration) {
    if (failed_) return;
    if (!encode(open_, openStart_, duration)) {
        failed_ = true;
        return;
    }
    ++framesWritten_;
}

// Frame k shows the screen as it was at its start b(k). The next start is
// the first change at least a minimum frame later, or exactly a minimum frame
// later when the screen changed in between (that change shows as soon as it
// may).
void Recorder::frame(uint32_t at, const Framebuffer& framebuffer) {
    if (failed_) return;
    // Rounded first, so that all comparisons and durations below are in steps the format can
    // store. It must not be earlier than openStart_, as the unsigned subtractions below would
    // wrap.
    at = quantise(at);
    const std::size_t count = static_cast<std::size_t>(width_) * height_;
    auto copy = [&](std::vector<uint32_t>& into) {
        into.assign(framebuffer.pixels(), framebuffer.pixels() + count);
    };
    if (!started_) {
        started_ = true;
        openStart_ = at;
        copy(open_);
        return;
    }
    // A later screen at the same start replaces the earlier one, which would have lasted no time.
    if (at == openStart_) {
        copy(open_);
        return;
    }
    // A change was held back and its turn has come. With a minimum of 20 ms, say, and screens at
    // 0, 5, 12 and 50, the first is written for 20 ms, the one from 12 opens at 20, and below it
    // is written for 30 ms when the one from 50 opens. The screen from 5 is never shown.
    if (hasNewest_ && at - openStart_ >= kMinFrameMs) {
        const uint32_t boundary = openStart_ + kMinFrameMs;
        emit(kMinFrameMs);
        open_.swap(newest_);
        openStart_ = boundary;
        hasNewest_ = false;
        // The new screen falls exactly on the boundary, so it takes the place of the held one
        // instead of following it.
        if (at == boundary) {
            copy(open_);
            return;
        }
    }
    if (at - openStart_ >= kMinFrameMs) {
        emit(at - openStart_);
        openStart_ = at;
        copy(open_);
    } else {
        // Too soon for a new frame: only the latest such screen is kept, and it waits for the
        // boundary.
        copy(newest_);
        hasNewest_ = true;
    }
}

// Writes what is still held and closes the file. Call it once, after the last frame, since close
// gives up the output file.
bool Recorder::finish(uint32_t end, std::string& error) {
    if (started_ && !failed_) {
        // A held change still gets its own frame, even if its boundary lies after the end. With a
        // 20 ms minimum, a start at 0, a change at 12 and an end at 15, both screens last 20 ms
        // and the end becomes 40.
        if (hasNewest_) {
            emit(kMinFrameMs);
            open_.swap(newest_);
            openStart_ += kMinFrameMs;
            hasNewest_ = false;
        }
        end = quantise(end);
        // The comparison guards the unsigned subtraction when the end lies before the start of the
        // open frame.
        emit(std::max(kMinFrameMs, end > openStart_ ? end - openStart_ : 0));
        end = std::max(end, openStart_ + kMinFrameMs);
    }
    // After a failure close is skipped, so nothing is committed and the target keeps its old
    // content.
    if (failed_ || !close(end)) {
        error = error_.empty() ? "encoding failed" : error_;
        return false;
    }
    return true;
}

}  // namespace host
