// An output file (a screenshot, a recording) written beside its target and
// renamed over it only once it is complete: a write that fails half way, or
// a run killed in the middle, leaves whatever was at the target untouched.
#pragma once

#include <filesystem>
#include <string>

#include "core/fd.h"

namespace host {

// Why nothing may be written at `target`: it exists and is not a regular
// file (a directory, a device such as /dev/full, a FIFO), or it cannot be
// looked at. Empty when it may be (a missing folder shows when the file is
// made).
std::string outputTargetProblem(const std::filesystem::path& target);

// Where a write to `target` lands: the file at the end of its chain of
// symbolic links (which need not exist yet), or `target` itself when it is
// no link.
std::filesystem::path outputLocation(const std::filesystem::path& target);

class ReplacingFile {
  public:
    ReplacingFile() = default;
    // The temporary file goes unless commit() renamed it into place.
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Makes the temporary file in the target's folder (a symbolic link's
    // target is written where it lives, and the link stays), first removing
    // the temporary files of this target that killed runs left. False with a
    // message for the user.
    bool create(const std::filesystem::path& target, std::string& error);
    // The temporary file's descriptor, handed over: the caller closes it,
    // and commits only after a close that succeeded.
    int release();
    // Renames the written file over the target, with the target's own
    // permissions when it existed. False with a message.
    bool commit(std::string& error);

  private:
    std::filesystem::path target_;     // as the user named it, for messages
    std::filesystem::path real_;       // where it is replaced
    std::filesystem::path temporary_;  // empty once renamed or removed
    Fd fd_;
    // Holds a lock on the temporary file while it is ours: one a killed run
    // left is unlocked, and the next write of the same target removes it.
    Fd lock_;
    unsigned mode_ = 0;
};

}  // namespace host
