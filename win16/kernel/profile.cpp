// KERNEL profile functions: GetPrivateProfileString and its family, over the
// text model of profile_text.cpp and the file handling below.
#include "profile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <system_error>
#include <utility>

#include "kernel/faults.h"
#include "kernel/profile_file.h"
#include "kernel/system.h"
#include "win16/kernel.h"

namespace win16::profile {

namespace {

namespace fs = std::filesystem;

// An open file descriptor, closed when it goes.
class Descriptor {
  public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

  private:
    int fd_;
};

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t done = ::write(fd, data, size);
        if (done < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += done;
        size -= static_cast<std::size_t>(done);
    }
    return true;
}

// The file a name finally refers to: a symbolic link is followed, so that a
// profile kept elsewhere and linked into the Windows directory is updated
// where it lives instead of being replaced by a plain file.
fs::path followLinks(fs::path path) {
    for (int hops = 0; hops < 16; ++hops) {
        std::error_code error;
        if (!fs::is_symlink(fs::symlink_status(path, error))) break;
        fs::path target = fs::read_symlink(path, error);
        if (error) break;
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return path;
}

void syncDirectory(const fs::path& directory) {
    Descriptor fd(
        ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd) ::fsync(fd.get());
}

// The writers' lock: an exclusive flock on the temporary file itself. A
// writer that waited may find, once it holds the lock, that the file it
// locked was meanwhile renamed into place by the holder before it; it then
// starts over on a fresh temporary file. A temporary file that holds the
// lock for nobody is what an interrupted write left: it is taken over, or,
// when it cannot be written (it already had the profile's own read-only
// permissions), removed and made afresh.
Descriptor lockTemporary(const fs::path& temporary) {
    for (int attempt = 0; attempt < 64; ++attempt) {
        Descriptor fd(::open(temporary.c_str(),
                             O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                             S_IRUSR | S_IWUSR));
        bool writable = true;
        if (!fd && errno == EACCES) {
            fd.reset(::open(temporary.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            writable = false;
            // No leftover: the folder itself refused the new file.
            if (!fd) errno = EACCES;
        }
        if (!fd) return fd;
        int locked;
        do locked = ::flock(fd.get(), LOCK_EX);
        while (locked != 0 && errno == EINTR);
        if (locked != 0) return Descriptor();
        struct stat held, named;
        if (::fstat(fd.get(), &held) != 0) return Descriptor();
        if (::lstat(temporary.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
            named.st_ino == held.st_ino) {
            if (!S_ISREG(held.st_mode)) {
                errno = EEXIST;
                return Descriptor();
            }
            if (writable) return fd;
            // Ours to remove: its writer is gone, and we hold its lock.
            if (::unlink(temporary.c_str()) != 0) return Descriptor();
        }
    }
    errno = EBUSY;
    return Descriptor();
}

std::string describeErrno(int error) {
    return std::strerror(error);
}

}  // namespace

fs::path temporaryPathFor(const fs::path& path) {
    fs::path temporary = path;
    temporary.replace_filename("." + path.filename().string() + ".tmp");
    return temporary;
}

std::optional<fs::path> locate(const char* name, const fs::path& windowsDirectory) {
    if (!name || !*name) return std::nullopt;
    const std::string_view text(name);
    // On this machine only '/' separates directories; a name with one is the
    // program's own choice of place.
    if (text.find('/') != std::string_view::npos) return fs::path(text);
    // Without a Windows directory a bare name has no home; it is not taken
    // as relative to whatever the current directory happens to be.
    if (windowsDirectory.empty()) return std::nullopt;
    fs::path exact = windowsDirectory / text;
    std::error_code error;
    if (fs::symlink_status(exact, error).type() != fs::file_type::not_found) return exact;
    // Windows file names ignore case: CONTROL.INI written by hand is the
    // control.ini a program asks for.
    for (fs::directory_iterator entry(windowsDirectory, error), end; !error && entry != end;
         entry.increment(error)) {
        if (sameName(entry->path().filename().native(), text)) return entry->path();
    }
    return exact;
}

FileContents readFile(const fs::path& path) {
    FileContents contents;
    auto unreadable = [&contents](std::string why) {
        contents.state = FileContents::State::Unreadable;
        contents.bytes.clear();
        contents.error = std::move(why);
        return std::move(contents);
    };
    // Not blocking: a FIFO put where the profile should be would otherwise
    // hang the open until someone writes to it. It is refused below.
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        if (errno == ENOENT) return contents;
        return unreadable(describeErrno(errno));
    }
    struct stat info;
    if (::fstat(fd.get(), &info) != 0) return unreadable(describeErrno(errno));
    if (S_ISDIR(info.st_mode)) return unreadable("it is a directory");
    if (!S_ISREG(info.st_mode)) return unreadable("it is not a regular file");
    const std::string tooLarge = "it is larger than " + std::to_string(kLargestProfile >> 20) +
                                 " MiB, the most a profile may hold";
    if (static_cast<std::size_t>(info.st_size) > kLargestProfile) return unreadable(tooLarge);
    contents.state = FileContents::State::Read;
    contents.bytes.resize(static_cast<std::size_t>(info.st_size) + 1);
    std::size_t filled = 0;
    // The size is a hint (the file may change under us): read until the end
    // or one byte past the largest profile, whichever comes first.
    while (true) {
        if (filled == contents.bytes.size()) {
            if (filled > kLargestProfile) return unreadable(tooLarge);
            contents.bytes.resize(std::min(filled * 2 + 4096, kLargestProfile + 1));
        }
        const ssize_t done =
            ::read(fd.get(), contents.bytes.data() + filled, contents.bytes.size() - filled);
        if (done < 0) {
            if (errno == EINTR) continue;
            return unreadable(describeErrno(errno));
        }
        if (done == 0) break;
        filled += static_cast<std::size_t>(done);
    }
    if (filled > kLargestProfile) return unreadable(tooLarge);
    contents.bytes.resize(filled);
    return contents;
}

bool editFile(const fs::path& named, bool createIfMissing,
              const std::function<std::string(const Profile&)>& edit, FaultPlan* faults,
              std::string_view faultName, std::string& error) {
    const fs::path path = followLinks(named);
    const fs::path temporary = temporaryPathFor(path);
    auto failed = [&error](std::string why) {
        error = std::move(why);
        return false;
    };
    Descriptor fd = lockTemporary(temporary);
    if (!fd) return failed("cannot make " + temporary.string() + ": " + describeErrno(errno));
    // From here on the temporary file is ours: any way out but the rename
    // (an exception included) removes it, while the lock is still held, so
    // no waiter writes into a file that is about to vanish.
    struct Leftover {
        const fs::path& path;
        bool keep = false;
        ~Leftover() {
            if (!keep) ::unlink(path.c_str());
        }
    } leftover{temporary};

    FileContents current = readFile(path);
    if (current.state == FileContents::State::Unreadable)
        return failed("it cannot be read: " + current.error);
    const bool exists = current.state == FileContents::State::Read;
    const Profile before(std::move(current.bytes));
    const std::string after = edit(before);
    if (exists ? after == before.text() : !createIfMissing) return true;
    if (after.size() > kLargestProfile)
        return failed("the settings would not fit in the " + std::to_string(kLargestProfile >> 20) +
                      " MiB a profile may hold");

    mode_t mode = S_IRUSR | S_IWUSR;
    struct stat info;
    if (exists && ::stat(path.c_str(), &info) == 0) mode = info.st_mode & 07777;

    auto systemFailed = [&failed] { return failed(describeErrno(errno)); };
    if (::ftruncate(fd.get(), 0) != 0) return systemFailed();
    if (faults && faults->shouldFail("ProfileCommit", faultName)) {
        // A crash halfway through the temporary file: the process is gone,
        // so nothing is cleaned up and nothing is renamed. The lock dies
        // with the descriptor, as it would with the process.
        writeAll(fd.get(), after.data(), after.size() / 2);
        leftover.keep = true;
        return failed("the write was interrupted");
    }
    if (!writeAll(fd.get(), after.data(), after.size())) return systemFailed();
    if (::fchmod(fd.get(), mode) != 0) return systemFailed();
    if (::fsync(fd.get()) != 0) return systemFailed();
    if (::rename(temporary.c_str(), path.c_str()) != 0) return systemFailed();
    leftover.keep = true;
    syncDirectory(path.parent_path());
    return true;
}

}  // namespace win16::profile

std::string win16::profileReadProblem(const char* name,
                                      const std::filesystem::path& windowsDirectory) {
    using namespace win16::profile;
    const auto path = locate(name, windowsDirectory);
    if (!path) return {};
    const FileContents contents = readFile(*path);
    if (contents.state != FileContents::State::Unreadable) return {};
    return "cannot read " + path->string() + ": " + contents.error;
}

namespace {

using namespace win16::profile;

std::optional<std::filesystem::path> locateProfile(LPCSTR file) {
    return locate(file, win16::System::current().windowsDirectory());
}

// What the user has been told this run, so that a program that reads its
// settings on every click does not repeat the same line.
struct ProfileReports : win16::SystemPart {
    explicit ProfileReports(win16::System&) {}
    std::set<std::string> made;
};

void reportOnce(const std::string& key, const std::string& line) {
    win16::System& system = win16::System::current();
    if (system.part<ProfileReports>().made.insert(key).second) system.report(line);
}

// What each profile held when it last read well in this process (a forked
// child has its parent's): a file that cannot be read any more reads so. A
// saver whose settings another program makes unreadable while it runs (too
// large, replaced by a folder) would otherwise read "no password" at its
// next close request, and open the lock.
struct LastGood {
    std::mutex lock;
    std::map<std::string, std::string> bytes;
};
LastGood& lastGood() {
    static LastGood kept;
    return kept;
}

// Reading: a missing or unnamed file reads as an empty one; one that cannot
// be read reads as it last read well, or else as an empty one, and the user
// is told: the program hears only its defaults.
std::string profileBytes(LPCSTR file) {
    const auto path = locateProfile(file);
    if (!path) return {};
    FileContents contents = readFile(*path);
    LastGood& kept = lastGood();
    const std::lock_guard<std::mutex> held(kept.lock);
    if (contents.state == FileContents::State::Read) {
        kept.bytes[path->string()] = contents.bytes;
    } else if (contents.state == FileContents::State::Unreadable) {
        const auto before = kept.bytes.find(path->string());
        const bool known = before != kept.bytes.end();
        reportOnce("read " + path->string(),
                   "cannot read the settings in " + path->string() + ": " + contents.error +
                       (known ? "; the program reads them as they last read well"
                              : "; the program gets its defaults"));
        if (known) return before->second;
    }
    return std::move(contents.bytes);
}

BOOL reportedWrite(bool written, LPCSTR file, const std::string& why) {
    if (written) return TRUE;
    const auto path = locateProfile(file);
    const std::string where = path ? path->string() : std::string(file ? file : "(no name)");
    reportOnce("write " + where, "cannot save the settings to " + where + ": " + why);
    // Every time: the user may try again, and should hear each time that it
    // did not work.
    win16::System::current().showFailure("The settings cannot be saved to " + where + ":\n\n" +
                                         why + ".");
    return FALSE;
}

std::size_t roomIn(LPSTR out, INT size) {
    return out && size > 0 ? static_cast<std::size_t>(size) : 0;
}

// memmove, not memcpy: programs pass their buffer as the default too, so
// that it keeps what it held when the key is missing.
INT copyValue(std::string_view value, LPSTR out, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t copied = std::min(value.size(), size - 1);
    std::memmove(out, value.data(), copied);
    out[copied] = '\0';
    return static_cast<INT>(copied);
}

// A list of names, each ended by a null, the whole ended by one more. When
// it does not fit, the last name is cut so that two nulls still end the
// buffer, and the answer is size - 2.
INT copyList(const std::vector<std::string_view>& names, LPSTR out, std::size_t size) {
    if (size == 0) return 0;
    std::string list;
    for (std::string_view name : names) list.append(name).push_back('\0');
    if (list.size() + 1 <= size) {
        std::memcpy(out, list.data(), list.size());
        out[list.size()] = '\0';
        // An empty list still ends with two nulls where they fit, so a
        // reader that looks past the first one finds the end too.
        if (list.empty() && size >= 2) out[1] = '\0';
        return static_cast<INT>(list.size());
    }
    if (size < 3) {
        std::fill_n(out, size, '\0');
        return 0;
    }
    std::memcpy(out, list.data(), size - 2);
    out[size - 2] = '\0';
    out[size - 1] = '\0';
    return static_cast<INT>(size - 2);
}

}  // namespace

// The default string must not be NULL in Windows 3.x; here a NULL default
// reads as "". Its trailing blanks are dropped, as they are from values.
// A NULL section lists the section names (a later Windows addition that 3.1
// did not document); it costs nothing and answers a defined list instead of
// whatever 3.1 did. The list form of a missing section is the empty list,
// not the default: the default stands for one value.
INT GetPrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR out, INT size,
                            LPCSTR file) try {
    const std::size_t room = roomIn(out, size);
    const Profile profile(profileBytes(file));
    if (!section) return copyList(profile.sections(room), out, room);
    if (!key)
        return copyList(profile.keys(section, room).value_or(std::vector<std::string_view>{}), out,
                        room);
    if (const auto value = profile.value(section, key)) return copyValue(*value, out, room);
    return copyValue(trimTrailingBlanks(defaultValue ? defaultValue : ""), out, room);
} catch (const std::bad_alloc&) {
    // A file too big for the memory left reads as a missing one.
    return section && key ? copyValue(trimTrailingBlanks(defaultValue ? defaultValue : ""), out,
                                      roomIn(out, size))
                          : copyList({}, out, roomIn(out, size));
}

// Only the leading decimal digits count: "12abc" is 12, and a value with none
// ("abc", "", "-5", "+5") is 0. So a negative value reads as 0, and "0x10" as
// 0: 3.1 documents neither sign nor hexadecimal. The sum is kept in 16 bits,
// as a 16-bit accumulator keeps it, so 65536 reads as 0 and 70000 as 4464.
// Blanks before the digits are skipped: 3.1 answered 0 for " 7" (KB Q111602),
// a bug later versions fixed; we take the fixed behaviour.
UINT GetPrivateProfileInt(LPCSTR section, LPCSTR key, INT defaultValue, LPCSTR file) try {
    const UINT fallback = static_cast<UINT>(defaultValue);
    if (!section || !key) return fallback;
    const Profile profile(profileBytes(file));
    const auto value = profile.value(section, key);
    if (!value) return fallback;
    std::string_view digits = *value;
    while (!digits.empty() && isBlank(digits.front())) digits.remove_prefix(1);
    UINT result = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') break;
        result = static_cast<UINT>(result * 10u + static_cast<unsigned>(c - '0'));
    }
    return result;
} catch (const std::bad_alloc&) {
    return static_cast<UINT>(defaultValue);
}

// Names that could not be written so as to read back (a line break, a ']' in
// a section name, '=' in a key name, an empty key name) fail the call
// instead of writing a line that no later call would find, which would grow
// the file at every write. Section, key and value all NULL is Windows' "flush
// the cache" call: there is no cache, so it succeeds at once.
BOOL WritePrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file) try {
    const auto path = locateProfile(file);
    if (!path)
        return reportedWrite(false, file,
                             file && *file ? "there is no Windows directory" : "no file is named");
    if (!section) return !key && !value ? TRUE : FALSE;
    const std::string_view sectionName = trimBlanks(section);
    if (!Profile::validSectionName(sectionName))
        return reportedWrite(
            false, file, "the section name [" + std::string(sectionName) + "] cannot be written");
    win16::FaultPlan* faults = &win16::System::current().faults();
    std::string why;
    if (!key) {
        return reportedWrite(
            editFile(
                *path, false,
                [&](const Profile& profile) { return profile.withoutSection(sectionName); }, faults,
                file, why),
            file, why);
    }
    const std::string_view keyName = trimBlanks(key);
    if (!Profile::validKeyName(keyName))
        return reportedWrite(false, file,
                             "the key name '" + std::string(keyName) + "' cannot be written");
    if (!value) {
        return reportedWrite(
            editFile(
                *path, false,
                [&](const Profile& profile) { return profile.withoutKey(sectionName, keyName); },
                faults, file, why),
            file, why);
    }
    const std::string_view text = value;
    if (!Profile::validValue(text))
        return reportedWrite(false, file, "a value cannot hold a line break");
    return reportedWrite(
        editFile(
            *path, true,
            [&](const Profile& profile) { return profile.withValue(sectionName, keyName, text); },
            faults, file, why),
        file, why);
} catch (const std::bad_alloc&) {
    // The edit could not be made in memory; the file is as it was.
    return reportedWrite(false, file, "out of memory");
}

INT GetProfileString(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR out, INT size) {
    return GetPrivateProfileString(section, key, defaultValue, out, size, "win.ini");
}

UINT GetProfileInt(LPCSTR section, LPCSTR key, INT defaultValue) {
    return GetPrivateProfileInt(section, key, defaultValue, "win.ini");
}

BOOL WriteProfileString(LPCSTR section, LPCSTR key, LPCSTR value) {
    return WritePrivateProfileString(section, key, value, "win.ini");
}
