// What a run writes besides its status: the screenshot as the run ends and
// the recording of it. Either machine sets them up the same way: check()
// before the machine starts, open() once it has its screen.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "headless/recorder.h"
#include "host/host.h"

namespace wreck {

struct OutputRequest {
    std::optional<std::filesystem::path> screenshot;
    std::optional<std::filesystem::path> record;
    // Sees every frame besides the recorder (tests).
    host::FrameSink* watcher = nullptr;
    // Where a progress line is drawn while recording, and a summary of what
    // was written at the end, if anywhere; and the length of the run it
    // measures.
    std::ostream* progress = nullptr;
    std::optional<uint32_t> total;
};

// Whether a file can be made there: its folder exists and takes new files,
// and nothing but a regular file has the name.
bool canWrite(const std::filesystem::path& path, std::string& error);

// A file a run names, and how the user named it ("--record", "--input").
struct NamedFile {
    std::string what;
    std::filesystem::path path;
    // One of a series that may write the same file again (the script's
    // screenshots): not compared with the others of its series.
    bool repeats = false;
};

// Whether every output is a file of its own: none is the same file as
// another, as an input, or as a file of the Windows directory, and none
// takes a name there that the platform would read (a file's there in any
// case, a profile's). Files are compared by device and inode, links
// followed. False with a usage error naming both.
bool outputsApart(const std::vector<NamedFile>& outputs, const std::vector<NamedFile>& inputs,
                  const std::filesystem::path& windowsDir, std::string& error);

struct Options;
// The same for a run's options: --screenshot and --record, with `more`
// besides (the script's screenshots, a default recording), against
// --input, --desktop and the Windows directory.
bool outputsApart(const Options& options, std::vector<NamedFile> more, std::string& error);

class RunOutputs : public host::FrameSink {
  public:
    RunOutputs(OutputRequest request, std::ostream& err);
    ~RunOutputs() override;
    RunOutputs(const RunOutputs&) = delete;
    RunOutputs& operator=(const RunOutputs&) = delete;

    // Whether the files asked for can be made: the recording's name says a
    // format we write, the screenshot's folder takes new files. False with
    // a usage error.
    bool check(std::string& error) const;
    // Opens the recording at the screen's size. False with a usage error.
    bool open(const host::Framebuffer& screen, std::string& error);

    bool recording() const { return recorder_ != nullptr; }
    // Where the machine shows its frames; none when nothing watches them.
    host::FrameSink* frames() { return recorder_ || request_.watcher ? this : nullptr; }
    void frame(uint32_t at, const host::Framebuffer& framebuffer) override;

    // The screen as the task left it, before the clean-up draws.
    void takeScreenshot(const host::Framebuffer& screen);
    // Ends the recording at `at` milliseconds from the start.
    void finish(uint32_t at);

    // An output the machine could not write: reported, and the run fails.
    void fail(const std::string& message);
    bool failed() const { return failed_; }
    // The recording failed during the run: it cannot go on, and the run
    // is to stop.
    bool recordingFailed() const { return recordingStopped_; }

  private:
    void drawProgress(uint32_t at);

    OutputRequest request_;
    std::ostream& err_;
    std::unique_ptr<host::Recorder> recorder_;
    uint32_t lastProgress_ = 0;
    bool failed_ = false;
    bool recordingStopped_ = false;
};

}  // namespace wreck
