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
#include <new>
#include <system_error>
#include <utility>

#include "kernel/faults.h"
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
// starts over on a fresh temporary file.
Descriptor lockTemporary(const fs::path& temporary) {
    for (int attempt = 0; attempt < 64; ++attempt) {
        Descriptor fd(::open(temporary.c_str(),
                             O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                             S_IRUSR | S_IWUSR));
        if (!fd) return fd;
        int locked;
        do locked = ::flock(fd.get(), LOCK_EX);
        while (locked != 0 && errno == EINTR);
        if (locked != 0) return Descriptor();
        struct stat held, named;
        if (::fstat(fd.get(), &held) != 0) return Descriptor();
        if (::lstat(temporary.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
            named.st_ino == held.st_ino) {
            if (!S_ISREG(held.st_mode)) return Descriptor();
            return fd;
        }
    }
    return Descriptor();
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
    // Not blocking: a FIFO put where the profile should be would otherwise
    // hang the open until someone writes to it. It is refused below.
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        contents.state =
            errno == ENOENT ? FileContents::State::Missing : FileContents::State::Unreadable;
        return contents;
    }
    struct stat info;
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        contents.state = FileContents::State::Unreadable;
        return contents;
    }
    contents.state = FileContents::State::Read;
    contents.bytes.resize(
        std::min<std::size_t>(static_cast<std::size_t>(info.st_size) + 1, kLargestProfile + 1));
    std::size_t filled = 0;
    // The size is a hint (the file may change under us): read until the end
    // or one byte past the largest profile, whichever comes first.
    while (true) {
        if (filled == contents.bytes.size()) {
            if (filled > kLargestProfile) break;
            contents.bytes.resize(std::min(filled * 2 + 4096, kLargestProfile + 1));
        }
        const ssize_t done =
            ::read(fd.get(), contents.bytes.data() + filled, contents.bytes.size() - filled);
        if (done < 0) {
            if (errno == EINTR) continue;
            contents.state = FileContents::State::Unreadable;
            contents.bytes.clear();
            return contents;
        }
        if (done == 0) break;
        filled += static_cast<std::size_t>(done);
    }
    if (filled > kLargestProfile) {
        contents.state = FileContents::State::Oversized;
        filled = kLargestProfile;
    }
    contents.bytes.resize(filled);
    return contents;
}

bool editFile(const fs::path& named, bool createIfMissing,
              const std::function<std::string(const Profile&)>& edit, FaultPlan* faults,
              std::string_view faultName) {
    const fs::path path = followLinks(named);
    const fs::path temporary = temporaryPathFor(path);
    Descriptor fd = lockTemporary(temporary);
    if (!fd) return false;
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
    if (current.state == FileContents::State::Unreadable ||
        current.state == FileContents::State::Oversized)
        return false;
    const bool exists = current.state == FileContents::State::Read;
    const Profile before(std::move(current.bytes));
    const std::string after = edit(before);
    if (exists ? after == before.text() : !createIfMissing) return true;

    mode_t mode = S_IRUSR | S_IWUSR;
    struct stat info;
    if (exists && ::stat(path.c_str(), &info) == 0) mode = info.st_mode & 07777;

    if (::ftruncate(fd.get(), 0) != 0) return false;
    if (faults && faults->shouldFail("ProfileCommit", faultName)) {
        // A crash halfway through the temporary file: the process is gone,
        // so nothing is cleaned up and nothing is renamed. The lock dies
        // with the descriptor, as it would with the process.
        writeAll(fd.get(), after.data(), after.size() / 2);
        leftover.keep = true;
        return false;
    }
    if (!writeAll(fd.get(), after.data(), after.size())) return false;
    if (::fchmod(fd.get(), mode) != 0) return false;
    if (::fsync(fd.get()) != 0) return false;
    if (::rename(temporary.c_str(), path.c_str()) != 0) return false;
    leftover.keep = true;
    syncDirectory(path.parent_path());
    return true;
}

}  // namespace win16::profile

namespace {

using namespace win16::profile;

std::optional<std::filesystem::path> locateProfile(LPCSTR file) {
    return locate(file, win16::System::current().windowsDirectory());
}

// Reading: a missing, unreadable or unnamed file reads as an empty one.
std::string profileBytes(LPCSTR file) {
    const auto path = locateProfile(file);
    if (!path) return {};
    return readFile(*path).bytes;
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
    if (!path) return FALSE;
    if (!section) return !key && !value ? TRUE : FALSE;
    const std::string_view sectionName = trimBlanks(section);
    if (!Profile::validSectionName(sectionName)) return FALSE;
    win16::FaultPlan* faults = &win16::System::current().faults();
    if (!key) {
        return editFile(
                   *path, false,
                   [&](const Profile& profile) { return profile.withoutSection(sectionName); },
                   faults, file)
                   ? TRUE
                   : FALSE;
    }
    const std::string_view keyName = trimBlanks(key);
    if (!Profile::validKeyName(keyName)) return FALSE;
    if (!value) {
        return editFile(
                   *path, false,
                   [&](const Profile& profile) { return profile.withoutKey(sectionName, keyName); },
                   faults, file)
                   ? TRUE
                   : FALSE;
    }
    const std::string_view text = value;
    if (!Profile::validValue(text)) return FALSE;
    return editFile(
               *path, true,
               [&](const Profile& profile) {
                   return profile.withValue(sectionName, keyName, text);
               },
               faults, file)
               ? TRUE
               : FALSE;
} catch (const std::bad_alloc&) {
    // The edit could not be made in memory; the file is as it was.
    return FALSE;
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
