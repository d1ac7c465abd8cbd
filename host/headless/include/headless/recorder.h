// Recording a run as an animation: every change of the screen becomes a
// frame at its virtual time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/host.h"

namespace host {

// Told of every change of the screen, at the virtual time it became visible
// (milliseconds since the start). Times never decrease.
class FrameSink {
  public:
    virtual ~FrameSink() = default;
    virtual void frame(uint32_t at, const Framebuffer& framebuffer) = 0;
};

enum class AnimationFormat : uint8_t { Gif, WebP };

// The format a file name asks for: ".gif" or ".webp", in any case.
std::optional<AnimationFormat> animationFormatFor(const std::filesystem::path& path);
const char* animationExtension(AnimationFormat format);

class Recorder : public FrameSink {
  public:
    // Browsers show a frame of 10 ms or less for 100 ms, so no frame may be
    // shorter than this: faster changes are sampled, as a 50 Hz screen would
    // show them.
    static constexpr uint32_t kMinFrameMs = 20;

    static std::unique_ptr<Recorder> open(const std::filesystem::path& path, AnimationFormat format,
                                          int width, int height, std::string& error);
    ~Recorder() override;

    void frame(uint32_t at, const Framebuffer& framebuffer) override;

    // Ends the animation at `end` (milliseconds since the start) and writes
    // whatever the encoder still holds. False with a message when the file
    // could not be written.
    bool finish(uint32_t end, std::string& error);

    unsigned framesWritten() const { return framesWritten_; }
    // A frame could not be written (the disk is full, memory ran out): the
    // recording cannot go on, and what went wrong.
    bool failed() const { return failed_; }
    const std::string& failure() const { return error_; }

  protected:
    Recorder(int width, int height, uint32_t timeUnit);

    // One frame of the animation, shown from `start` for `duration`
    // milliseconds (both multiples of the time unit).
    virtual bool encode(const std::vector<uint32_t>& pixels, uint32_t start, uint32_t duration) = 0;
    virtual bool close(uint32_t end) = 0;

    int width_, height_;
    std::string error_;

  private:
    void emit(uint32_t duration);
    uint32_t quantise(uint32_t at) const { return at / timeUnit_ * timeUnit_; }

    uint32_t timeUnit_;
    bool started_ = false;
    std::vector<uint32_t> open_;  // the frame being shown, from openStart_
    uint32_t openStart_ = 0;
    // The screen changed again less than a minimum frame after openStart_:
    // the newest such state, shown at the next boundary.
    std::vector<uint32_t> newest_;
    bool hasNewest_ = false;
    unsigned framesWritten_ = 0;
    bool failed_ = false;
};

}  // namespace host
