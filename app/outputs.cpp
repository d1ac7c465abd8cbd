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

}  // namespace

bool canWrite(const std::filesystem::path& path, std::string& error) {
    // A device, a FIFO or a folder at the name is the user's mistake, found
    // before the run rather than after it.
    if (std::string problem = host::outputTargetProblem(path); !problem.empty()) {
        error = problem;
        return false;
    }
    std::filesystem::path folder = path.parent_path();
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
    if (request_.progress) {
        drawProgress(at);
        *request_.progress << '\n' << std::flush;
    }
    std::string error;
    if (!recorder_->finish(at, error)) fail(error);
}

void RunOutputs::fail(const std::string& message) {
    err_ << "wreck: " << message << '\n';
    failed_ = true;
}

// Over the virtual time of the run: the bar when its length is known.
void RunOutputs::drawProgress(uint32_t at) {
    std::ostringstream line;
    line << "\rwreck: recording ";
    const std::optional<uint32_t> total = request_.total;
    if (total && *total > 0) {
        const unsigned width = 30;
        const unsigned filled =
            static_cast<unsigned>(std::min<uint64_t>(width, uint64_t{at} * width / *total));
        line << '[' << std::string(filled, '#') << std::string(width - filled, '.') << "] ";
        line << at / 1000 << '.' << at / 100 % 10 << " / " << *total / 1000 << '.'
             << *total / 100 % 10 << " s";
    } else {
        line << at / 1000 << '.' << at / 100 % 10 << " s";
    }
    *request_.progress << line.str() << std::flush;
}

}  // namespace wreck
