// The Windows directory a run uses and the settings that hold for it alone.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/fd.h"
#include "kernel/system.h"
#include "options.h"

namespace wreck {

// Why a saver run must not start: its settings are there and cannot be
// read, so it cannot know whether the user protected the screen, and a lock
// that opens by itself is worse than none. Empty when it may start (any other
// run, and a saver under an embedding program, whose own lock stands in).
std::string unreadableSaverSettings(const Options& options);

// What the user is told when a saver run starts unprotected although its
// settings speak of protection: a PWProtected that reads as 0 without
// saying 0 plainly (-1, 65536, 0x1), or one the platform does not find
// (a UTF-16 file, CR-only line ends). Read as Windows 3.1 reads them, and
// said; empty when there is nothing to say.
std::string protectionReadsOffNotice(const Options& options);

// Settings that hold for one run only (--clear, and the password that an
// embedding program's own lock replaces): the run gets a private Windows
// directory with a copy of control.ini and links to everything else, so
// the user's own settings stay as they are. The folder is in the temporary
// folder and locked while the run lives; a run that was killed leaves it
// unlocked, and the next such run removes it.
class RunSettings {
  public:
    RunSettings(const Options& options, bool noPassword);
    ~RunSettings();
    RunSettings(const RunSettings&) = delete;
    RunSettings& operator=(const RunSettings&) = delete;

    // Why the private directory could not be made; empty when all is well.
    const std::string& error() const { return error_; }
    const std::filesystem::path& directory() const { return directory_; }

    // On the current system, before the task starts: its Windows directory,
    // the program's data folders for the help file that directory lacks, and
    // this run's settings, written as the saver's configuration dialog
    // writes them.
    void apply(win16::System& system) const;

    // Whether the saver blacks the screen before it starts ("Clear Screen
    // First"), as this run's settings say.
    bool clearsScreen() const;

  private:
    std::optional<bool> clear_;
    bool noPassword_;
    std::vector<std::filesystem::path> dataDirs_;
    std::filesystem::path directory_;
    std::filesystem::path private_;
    host::Fd lock_;
    std::string error_;
};

// Whether "Password Protected" is on in the profile of this Windows directory
// now, read as the saver reads it. A profile that is there but cannot be read
// counts as on: it may well say so.
bool passwordProtected(const std::filesystem::path& windowsDir);

// Whether "Clear Screen First" is on in that profile (it is unless it says
// otherwise): then the saver never shows the desktop it starts from.
bool clearsScreenFirst(const std::filesystem::path& windowsDir);

}  // namespace wreck
