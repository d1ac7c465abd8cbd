#include "run_settings.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>

#include "core/fd.h"
#include "headless/headless_host.h"
#include "kernel/profile_file.h"
#include "win16/windows.h"

namespace wreck {

namespace {

// The saver's own profile section and keys, as its string table names them.
constexpr char kSaverSection[] = "Screen Saver.WHOA!";
constexpr char kProfile[] = "control.ini";

// A Windows file name matches without regard to case.
bool isProfileName(std::string_view name) {
    const std::string_view profile = kProfile;
    if (name.size() != profile.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(name[i])) != profile[i]) return false;
    return true;
}

// The private folders of runs, in the temporary folder.
constexpr std::string_view kRunFolderPrefix = "wreck-run-";
// A folder younger than this may be one that another run is still making,
// before it holds its lock.
constexpr std::chrono::seconds kYoungestLeftover{10};

// A run holds a lock on its private folder for as long as it lives; a folder
// of ours whose lock is free is what a killed run left, and goes.
void removeLeftoverRunFolders(const std::filesystem::path& temporary) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const auto now = fs::file_time_type::clock::now();
    for (const auto& entry : fs::directory_iterator(temporary, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(kRunFolderPrefix, 0) != 0) continue;
        struct stat info;
        if (::lstat(entry.path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
            info.st_uid != ::geteuid())
            continue;
        std::error_code aged;
        const auto changed = fs::last_write_time(entry.path(), aged);
        if (aged || now - changed < kYoungestLeftover) continue;
        const host::Fd fd(
            ::open(entry.path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd) continue;
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) fs::remove_all(entry.path(), aged);
    }
}

}  // namespace

std::string unreadableSaverSettings(const Options& options) {
    if (!isSaverSwitch(options.commandLine) || options.embedded) return {};
    const std::string problem = win16::profileReadProblem(kProfile, options.windowsDir);
    if (problem.empty()) return {};
    return problem +
           "; the saver does not start, as it cannot tell whether the screen is to be password "
           "protected";
}

RunSettings::RunSettings(const Options& options, bool noPassword)
    : clear_(options.clear),
      noPassword_(noPassword),
      dataDirs_(options.dataDirs),
      directory_(options.windowsDir) {
    if (!clear_ && !noPassword_) return;
    const char* tmp = std::getenv("TMPDIR");
    const std::filesystem::path temporary(tmp && *tmp ? tmp : "/tmp");
    removeLeftoverRunFolders(temporary);
    std::string pattern = (temporary / (std::string(kRunFolderPrefix) + "XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) {
        error_ =
            std::string("cannot make a folder for this run's settings: ") + std::strerror(errno);
        return;
    }
    private_ = pattern;
    // Held until the folder is removed; it dies with the process, which
    // tells the next run that the folder is a leftover.
    lock_.reset(::open(private_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!lock_ || ::flock(lock_.get(), LOCK_EX | LOCK_NB) != 0) {
        error_ = "cannot lock " + private_.string() + ": " + std::strerror(errno);
        return;
    }
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(options.windowsDir, ec)) {
        const auto name = entry.path().filename();
        std::error_code copied;
        // The platform finds CONTROL.INI as control.ini: a link to it would
        // carry this run's settings into the user's own file.
        if (isProfileName(name.string())) {
            std::filesystem::copy_file(entry.path(), private_ / name, copied);
            // Without the copy the run would see the defaults: no password.
            // Under an embedding program the password is off anyway.
            if (copied && !noPassword_) {
                error_ =
                    "cannot copy " + entry.path().string() + " for this run: " + copied.message();
                return;
            }
        } else {
            std::filesystem::create_symlink(std::filesystem::absolute(entry.path()),
                                            private_ / name, copied);
        }
    }
    directory_ = private_;
}

RunSettings::~RunSettings() {
    std::error_code ec;
    if (!private_.empty()) std::filesystem::remove_all(private_, ec);
}

namespace {

// Runs `read` with the platform's own profile reader, on a system of its
// own over the Windows directory, so that the answer is the one the saver
// gets.
template <typename Read>
auto readAsTheSaver(const std::filesystem::path& windowsDir, Read read) {
    host::HeadlessHost::Options tiny;
    tiny.width = tiny.height = 1;
    host::HeadlessHost machine(tiny);
    win16::System system(machine);
    win16::CurrentSystem current(system);
    system.setWindowsDirectory(windowsDir);
    return read();
}

// A number of the saver's section.
int saverSetting(const std::filesystem::path& windowsDir, const char* key, int byDefault) {
    return readAsTheSaver(windowsDir, [&] {
        return static_cast<int>(GetPrivateProfileInt(kSaverSection, key, byDefault, kProfile));
    });
}

// The text of a key of the saver's section; none when the key is not there.
std::optional<std::string> saverText(const std::filesystem::path& windowsDir, const char* key) {
    return readAsTheSaver(windowsDir, [&]() -> std::optional<std::string> {
        // A default no value can have tells a missing key from an empty one.
        constexpr char kMissing[] = "\x01";
        char text[256];
        GetPrivateProfileString(kSaverSection, key, kMissing, text, sizeof text, kProfile);
        if (std::string_view(text) == kMissing) return std::nullopt;
        return std::string(text);
    });
}

// The profile's bytes, found as the platform finds it (any case of its name).
std::optional<std::string> profileBytes(const std::filesystem::path& windowsDir) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(windowsDir, ec)) {
        if (!isProfileName(entry.path().filename().string())) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    return std::nullopt;
}

}  // namespace

std::string protectionReadsOffNotice(const Options& options) {
    if (!isSaverSwitch(options.commandLine) || options.embedded ||
        passwordProtected(options.windowsDir))
        return {};
    const std::string name = kProfile;
    if (const auto text = saverText(options.windowsDir, "PWProtected")) {
        // Digits that are all zeros say "off" plainly.
        const bool plainZero = !text->empty() && text->find_first_not_of('0') == std::string::npos;
        if (plainZero) return {};
        return name + ": PWProtected=" + *text + " reads as 0: protection is off";
    }
    // Not there for the platform: said only when the file speaks of it.
    const auto bytes = profileBytes(options.windowsDir);
    if (!bytes) return {};
    std::string letters;
    for (char c : *bytes)
        if (c != '\0') letters += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (letters.find("pwprotected") == std::string::npos) return {};
    const bool wide = bytes->find('\0') != std::string::npos || bytes->rfind("\xFF\xFE", 0) == 0 ||
                      bytes->rfind("\xFE\xFF", 0) == 0;
    if (wide) return name + " is UTF-16 text, which reads as no settings at all: protection is off";
    if (bytes->find('\r') != std::string::npos && bytes->find('\n') == std::string::npos)
        return name + " ends its lines with CR alone, which reads as one line: protection is off";
    return name + " has PWProtected where the saver does not read it (its section is [" +
           kSaverSection + "]): protection is off";
}

bool passwordProtected(const std::filesystem::path& windowsDir) {
    // Settings that are there and cannot be read (by the platform's own
    // rules: any case of the name, the size limit) may hold a password.
    if (!win16::profileReadProblem(kProfile, windowsDir).empty()) return true;
    return saverSetting(windowsDir, "PWProtected", 0) != 0;
}

bool clearsScreenFirst(const std::filesystem::path& windowsDir) {
    // Settings that cannot be read start black, as the saver does then.
    if (!win16::profileReadProblem(kProfile, windowsDir).empty()) return true;
    // The saver's own default is to clear.
    return saverSetting(windowsDir, "Clear", 1) != 0;
}

bool RunSettings::clearsScreen() const {
    if (clear_) return *clear_;
    return clearsScreenFirst(directory_);
}

void RunSettings::apply(win16::System& system) const {
    system.setWindowsDirectory(directory_);
    system.setHelpDirectories({dataDirs_.begin(), dataDirs_.end()});
    if (private_.empty()) return;
    if (clear_) WritePrivateProfileString(kSaverSection, "Clear", *clear_ ? "1" : "0", kProfile);
    if (noPassword_) WritePrivateProfileString(kSaverSection, "PWProtected", "0", kProfile);
}

}  // namespace wreck
