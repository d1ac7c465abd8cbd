/*
 * Checks, opens and writes the files a run leaves: an optional screenshot and an optional
 * recording. check() tests the names and folders without making anything, and open() creates the
 * recorder at the screen's size. Each frame() then goes to the recorder and the watcher, whichever
 * are set, and may redraw the progress line. finish() closes the recording and puts a summary in
 * that line's place. Failures while writing go through fail(), which prints the message and sets a
 * flag that stays set, so the run goes on and its caller asks failed() afterwards.
 */
#include "outputs.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ostream>
#include <sstream>

#include "headless/output_file.h"
#include "headless/png.h"

namespace wreck {

namespace {

std::string unrecordable(const std::filesystem::path& path) {
    return "cannot record to " + path.string() + ": the name must end in .webp or .gif";
}

// "12.3 s" from milliseconds.
std::string seconds(uint32_t ms) {
    // Cut off, not rounded: 12399 ms gives 12 and 123 % 10 = 3, so "12.3 s".
    return std::to_string(ms / 1000) + '.' + std::to_string(ms / 100 % 10) + " s";
}

// A file's size as a person reads it: bytes, kB or MB, decimal.
std::string sizeText(uintmax_t bytes) {
    if (bytes < 1000) return std::to_string(bytes) + " bytes";
    const bool mega = bytes >= 1000 * 1000;
    // Whole tenths of the unit, rounded down: 1234567 / 100000 = 12 gives "1.2 MB". Rounding down
    // also keeps 999999 at "999.9 kB" rather than "1000.0 kB".
    const uintmax_t tenths = bytes / (mega ? 100 * 1000 : 100);
    return std::to_string(tenths / 10) + '.' + std::to_string(tenths % 10) + (mega ? " MB" : " kB");
}

}  // namespace

bool canWrite(const std::filesystem::path& path, std::string& error) {
    // A device, a FIFO or a folder at the name is the user's mistake, found
    // before the run rather than after it.
    if (std::string problem = host::outputTargetProblem(path); !problem.empty()) {
        error = problem;
        return false;
    }
    std::filesystem::path folder = path.parent_path();
    // A bare file name has an empty parent path, which access() would reject; it means the current
    // folder.
    if (folder.empty()) folder = ".";
    if (::access(folder.c_str(), W_OK) != 0) {
        error = "cannot write " + path.string() + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

RunOutputs::RunOutputs(OutputRequest request, std::ostream& err)
    : request_(std::move(request)), err_(err) {}

RunOutputs::~RunOutputs() = default;

bool RunOutputs::check(std::string& error) const {
    // The name is judged before the folder, so a wrong extension is reported first.
    if (request_.record && !host::animationFormatFor(*request_.record)) {
        error = unrecordable(*request_.record);
        return false;
    }
    if (request_.record && !canWrite(*request_.record, error)) return false;
    return !request_.screenshot || canWrite(*request_.screenshot, error);
}

bool RunOutputs::open(const host::Framebuffer& screen, std::string& error) {
    if (!request_.record) return true;
    const auto format = host::animationFormatFor(*request_.record);
    if (!format) {
        error = unrecordable(*request_.record);
        return false;
    }
    recorder_ =
        host::Recorder::open(*request_.record, *format, screen.width(), screen.height(), error);
    return recorder_ != nullptr;
}

void RunOutputs::frame(uint32_t at, const host::Framebuffer& framebuffer) {
    if (recorder_) recorder_->frame(at, framebuffer);
    if (request_.watcher) request_.watcher->frame(at, framebuffer);
    // `at == 0` lets the first frame draw although lastProgress_ also starts at 0. After that at
    // least 100 ms of run time must pass: frames at 0, 40, 80 and 120 draw at 0 and 120.
    if (recorder_ && request_.progress && (at - lastProgress_ >= 100 || at == 0)) {
        lastProgress_ = at;
        drawProgress(at);
    }
}

void RunOutputs::takeScreenshot(const host::Framebuffer& screen) {
    std::string error;
    if (request_.screenshot && !host::writePng(*request_.screenshot, screen, error)) fail(error);
}

void RunOutputs::finish(uint32_t at) {
    if (!recorder_) return;
    std::string error;
    const bool written = recorder_->finish(at, error);
    if (request_.progress) {
        // The progress line gives way to what was written, or to the error.
        std::ostream& out = *request_.progress;
        out << "\r\033[K";
        if (written) {
            // With an error code file_size() does not throw; a size that cannot be read shows as
            // "?".
            std::error_code ec;
            const auto size = std::filesystem::file_size(*request_.record, ec);
            out << "wreck: recorded " << recorder_->framesWritten() << " frames, "
                << (ec ? std::string("?") : sizeText(size)) << ", to " << request_.record->string()
                << '\n';
        }
        out << std::flush;
    }
    // Comes after the progress line is erased, so the message starts on a clean line.
    if (!written) fail(error);
}

void RunOutputs::fail(const std::string& message) {
    err_ << "wreck: " << message << '\n';
    failed_ = true;
}

// Over the virtual time of the run: the share done when its length is
// known, the time recorded otherwise.
void RunOutputs::drawProgress(uint32_t at) {
    std::ostringstream line;
    line << "\r\033[Kwreck: recording " << request_.record->string() << ": ";
    const std::optional<uint32_t> total = request_.total;
    // A total of zero would divide by zero, so it counts as unknown. The product is 64 bits wide
    // because at * 100 outgrows 32 bits after about 12 hours. 2500 of 10000 ms shows "25% of 10.0
    // s".
    if (total && *total > 0)
        line << std::min<uint64_t>(100, uint64_t{at} * 100 / *total) << "% of " << seconds(*total);
    else
        line << seconds(at);
    *request_.progress << line.str() << std::flush;
}

}  // namespace wreck
