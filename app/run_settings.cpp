#include "run_settings.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fstream>

#include "headless/headless_host.h"
#include "win16/windows.h"

namespace wreck {

namespace {

// The saver's own profile section and keys, as its string table names them.
constexpr char kSaverSection[] = "Screen Saver.WHOA!";
constexpr char kProfile[] = "control.ini";

}  // namespace

RunSettings::RunSettings(const Options& options, bool noPassword)
    : clear_(options.clear),
      noPassword_(noPassword),
      dataDirs_(options.dataDirs),
      directory_(options.windowsDir) {
    if (!clear_ && !noPassword_) return;
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        (std::filesystem::path(tmp && *tmp ? tmp : "/tmp") / "wreck-run-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        error_ =
            std::string("cannot make a folder for this run's settings: ") + std::strerror(errno);
        return;
    }
    private_ = pattern;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(options.windowsDir, ec)) {
        const auto name = entry.path().filename();
        if (name == kProfile)
            std::filesystem::copy_file(entry.path(), private_ / name, ec);
        else
            std::filesystem::create_symlink(std::filesystem::absolute(entry.path()),
                                            private_ / name, ec);
    }
    directory_ = private_;
}

RunSettings::~RunSettings() {
    std::error_code ec;
    if (!private_.empty()) std::filesystem::remove_all(private_, ec);
}

bool passwordProtected(const std::filesystem::path& windowsDir) {
    std::error_code ec;
    const auto profile = windowsDir / kProfile;
    if (std::filesystem::exists(profile, ec) &&
        (!std::filesystem::is_regular_file(profile, ec) || !std::ifstream(profile)))
        return true;
    // The platform's own reader on a system of its own, so that the answer is
    // the one the saver gets.
    host::HeadlessHost::Options tiny;
    tiny.width = tiny.height = 1;
    host::HeadlessHost machine(tiny);
    win16::System system(machine);
    win16::CurrentSystem current(system);
    system.setWindowsDirectory(windowsDir);
    return GetPrivateProfileInt(kSaverSection, "PWProtected", 0, kProfile) != 0;
}

void RunSettings::apply(win16::System& system) const {
    system.setWindowsDirectory(directory_);
    system.setHelpDirectories(dataDirs_);
    if (private_.empty()) return;
    if (clear_) WritePrivateProfileString(kSaverSection, "Clear", *clear_ ? "1" : "0", kProfile);
    if (noPassword_) WritePrivateProfileString(kSaverSection, "PWProtected", "0", kProfile);
}

}  // namespace wreck
