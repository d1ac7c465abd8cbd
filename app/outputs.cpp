#include "outputs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ostream>
#include <sstream>

#include "headless/output_file.h"
#include "headless/png.h"
#include "options.h"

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
    // A link is written through: the folder that matters is its target's.
    const std::filesystem::path real = host::outputLocation(path);
    std::filesystem::path folder = real.parent_path();
    if (folder.empty()) folder = ".";
    if (::access(folder.c_str(), W_OK) != 0) {
        error = "cannot write " + path.string() + ": " + std::strerror(errno);
        return false;
    }
    const long longest = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    if (longest > 0 && real.filename().string().size() > static_cast<std::size_t>(longest)) {
        error = "cannot write " + path.string() + ": " + std::strerror(ENAMETOOLONG);
        return false;
    }
    return true;
}

namespace {

// A file as the system knows it: its device and inode, or, for one still to
// be made, its folder's and its name. Two names of one file (links, "./",
// another path to the folder) are equal.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    std::string name;  // empty for a file that exists
    bool operator==(const FileIdentity& other) const {
        return device == other.device && inode == other.inode && name == other.name;
    }
};

std::optional<FileIdentity> identify(const std::filesystem::path& path) {
    const std::filesystem::path real = host::outputLocation(path);
    struct stat info;
    if (::stat(real.c_str(), &info) == 0) return FileIdentity{info.st_dev, info.st_ino, {}};
    std::filesystem::path folder = real.parent_path();
    if (folder.empty()) folder = ".";
    if (::stat(folder.c_str(), &info) == 0)
        return FileIdentity{info.st_dev, info.st_ino, real.filename().string()};
    return std::nullopt;
}

std::optional<FileIdentity> folderOf(const std::filesystem::path& path) {
    std::filesystem::path folder = host::outputLocation(path).parent_path();
    if (folder.empty()) folder = ".";
    struct stat info;
    if (::stat(folder.c_str(), &info) != 0) return std::nullopt;
    return FileIdentity{info.st_dev, info.st_ino, {}};
}

std::string lower(const std::filesystem::path& name) {
    std::string text = name.string();
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string named(const NamedFile& file) {
    return file.what + " " + file.path.string();
}

}  // namespace

bool outputsApart(const std::vector<NamedFile>& outputs, const std::vector<NamedFile>& inputs,
                  const std::filesystem::path& windowsDir, std::string& error) {
    std::vector<std::optional<FileIdentity>> written;
    for (const NamedFile& output : outputs) written.push_back(identify(output.path));
    // The Windows directory's own files, links followed: the settings, the
    // help file, the companion libraries.
    std::vector<std::pair<FileIdentity, std::filesystem::path>> windowsFiles;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(windowsDir, ec)) {
        struct stat info;
        if (::stat(entry.path().c_str(), &info) == 0)
            windowsFiles.push_back({FileIdentity{info.st_dev, info.st_ino, {}}, entry.path()});
    }
    struct stat windows;
    const bool haveWindows = ::stat(windowsDir.c_str(), &windows) == 0;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        if (!written[i]) continue;
        for (std::size_t j = 0; j < i; ++j)
            if (written[j] == written[i] && !(outputs[i].repeats && outputs[j].repeats)) {
                error = named(outputs[j]) + " and " + named(outputs[i]) + " are the same file";
                return false;
            }
        for (const NamedFile& input : inputs)
            if (identify(input.path) == written[i]) {
                error = named(outputs[i]) + " would overwrite " + named(input);
                return false;
            }
        // In the Windows directory the platform finds a file by its name in
        // any case: an output there may not take the name of one of its
        // files, nor that of a profile (control.ini, which is read for the
        // password even while it is missing).
        const auto folder = folderOf(outputs[i].path);
        if (haveWindows && folder && *folder == FileIdentity{windows.st_dev, windows.st_ino, {}}) {
            const std::string name = lower(host::outputLocation(outputs[i].path).filename());
            bool taken = name.size() >= 4 && name.substr(name.size() - 4) == ".ini";
            for (const auto& [identity, path] : windowsFiles)
                taken = taken || lower(path.filename()) == name;
            if (taken) {
                error = named(outputs[i]) + " would be read as a file of the Windows directory " +
                        windowsDir.string();
                return false;
            }
        }
        for (const auto& [identity, path] : windowsFiles)
            if (identity == *written[i]) {
                error = named(outputs[i]) + " would overwrite " + path.string() +
                        " of the Windows directory";
                return false;
            }
    }
    return true;
}

bool outputsApart(const Options& options, std::vector<NamedFile> outputs, std::string& error) {
    if (options.record) outputs.insert(outputs.begin(), {"--record", *options.record});
    if (options.screenshot) outputs.insert(outputs.begin(), {"--screenshot", *options.screenshot});
    std::vector<NamedFile> inputs;
    if (options.input) inputs.push_back({"--input", *options.input});
    if (options.desktop) inputs.push_back({"--desktop", *options.desktop});
    return outputsApart(outputs, inputs, options.windowsDir, error);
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
    if (recorder_ && !recordingStopped_) {
        recorder_->frame(at, framebuffer);
        if (recorder_->failed()) {
            // Said at once: the run stops here rather than at its end.
            recordingStopped_ = true;
            fail(recorder_->failure().empty() ? "cannot record to " + request_.record->string()
                                              : recorder_->failure());
        }
    }
    if (request_.watcher) request_.watcher->frame(at, framebuffer);
    if (recorder_ && !recordingStopped_ && request_.progress &&
        (at - lastProgress_ >= 100 || at == 0)) {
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
    if (recordingStopped_) {
        // Already reported; the temporary file goes with the recorder.
        recorder_.reset();
        if (request_.progress) *request_.progress << "\r\033[K" << std::flush;
        return;
    }
    std::string error;
    const bool written = recorder_->finish(at, error);
    if (request_.progress) {
        // The progress line gives way to what was written, or to the error.
        std::ostream& out = *request_.progress;
        out << "\r\033[K";
        if (written) {
            std::error_code ec;
            const auto size = std::filesystem::file_size(*request_.record, ec);
            out << "wreck: recorded " << recorder_->framesWritten() << " frames, "
                << (ec ? std::string("?") : sizeText(size)) << ", to " << request_.record->string()
                << '\n';
        }
        out << std::flush;
    }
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
