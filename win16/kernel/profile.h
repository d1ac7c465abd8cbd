// KERNEL profile files (control.ini, win.ini): the text model and the file
// underneath GetPrivateProfileString and its family.
//
// A profile is kept as its exact bytes plus an index of its lines. Reading
// answers from the index; writing splices the bytes, so every line the call
// does not name (other sections, other keys, comments, blank lines, stray
// garbage, CR LF or LF endings, a missing final newline) comes out byte for
// byte as it went in.
//
// There is no cache: every call reads the file afresh. The saver rereads its
// settings on every close request, and someone else (the user with an
// editor, the other run mode in a second process) may change the file between
// two calls; a cache would hide that, and reading a small file is cheap.
// Only a file that cannot be read any more (grown past the limit, replaced
// by a folder) reads as it last read well in the process, said once: a
// running saver keeps its password.
//
// Writing replaces the file atomically: the new text goes to a temporary file
// beside the old one, is flushed to disk, takes the old file's permission
// bits (0600 for a new file: control.ini holds the encoded password) and is
// renamed over the old file. A crash at any point leaves the old file or the
// new one, never a torn one. Writers serialise on a lock held on the
// temporary file, so two processes writing different keys do not lose either
// change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace win16 {
class FaultPlan;
}

namespace win16::profile {

// Windows 3.1 read only the first 64 KB of a profile. We read whole files up
// to this much larger bound, so nothing a user wrote is ignored; a larger
// file (a runaway one) is refused whole, for reading as for writing: read
// in part it could answer a default for a setting past the cut, and written
// it would lose its tail.
inline constexpr std::size_t kLargestProfile = std::size_t{16} << 20;

// The bytes a reader treats as blank around names and values.
bool isBlank(char c);
std::string_view trimBlanks(std::string_view text);
std::string_view trimTrailingBlanks(std::string_view text);

// Names compare as Windows compares them: without case, by the ANSI code
// page's upper-case mapping.
bool sameName(std::string_view a, std::string_view b);

enum class LineKind {
    Blank,    // nothing but blanks
    Comment,  // first non-blank is ';'
    Section,  // first non-blank is '['
    Key,      // name '=' value, with a non-empty name
    Other,    // anything else: kept, never read
};

// One line of a profile as a reader sees it.
struct ProfileLine {
    std::size_t begin = 0;   // first byte of the line in the text
    std::size_t length = 0;  // its bytes without the ending
    std::size_t ending = 0;  // 0 (the last line, unterminated), 1 (LF) or 2 (CR LF)
    LineKind kind = LineKind::Other;
    std::string_view name;     // section or key name, trimmed
    std::string_view value;    // key value as read
    std::size_t rawValue = 0;  // where a written value starts: after '=' and its blanks
    std::size_t end() const { return begin + length + ending; }
};

// One profile. It keeps only the text: every question scans the lines
// afresh, so no file, however many lines it has, costs more than its own
// bytes (an index of a 16 MB file of one-byte lines would cost gigabytes).
// Names and values answered are views into text().
class Profile {
  public:
    explicit Profile(std::string text = {}) : text_(std::move(text)) {}
    Profile(const Profile&) = delete;
    Profile& operator=(const Profile&) = delete;

    const std::string& text() const { return text_; }

    // The value of `key` in `section`, as read: blanks around it dropped and
    // one pair of matching quotes taken off. Names are matched trimmed.
    std::optional<std::string_view> value(std::string_view section, std::string_view key) const;
    // The key names of `section` in file order, each once; nothing when the
    // section does not exist. Collecting stops once the names hold more than
    // `enough` bytes: a caller's buffer cannot take more.
    std::optional<std::vector<std::string_view>> keys(std::string_view section,
                                                      std::size_t enough = SIZE_MAX) const;
    // The section names in file order, each once; `enough` as for keys().
    std::vector<std::string_view> sections(std::size_t enough = SIZE_MAX) const;

    // Edits answer the complete new text of the file. They take names that
    // validSectionName() / validKeyName() accepted and a value that
    // validValue() accepted.
    std::string withValue(std::string_view section, std::string_view key,
                          std::string_view value) const;
    std::string withoutKey(std::string_view section, std::string_view key) const;
    std::string withoutSection(std::string_view section) const;

    // Whether a name can be written so that it reads back as itself (and so
    // that a second write finds the line the first one made).
    static bool validSectionName(std::string_view name);
    static bool validKeyName(std::string_view name);
    static bool validValue(std::string_view value);
    // The text written after '=' for a value: the value itself, or the value
    // in double quotes when reading would otherwise change it (outer blanks,
    // or a pair of quotes of its own).
    static std::string encodeValue(std::string_view value);

  private:
    // The header of the first section named `name` (the only one Windows
    // reads), calling `inside` for each line under it.
    std::optional<ProfileLine> firstSection(
        std::string_view name, const std::function<void(const ProfileLine&)>& inside) const;
    std::string_view lineEnding() const;

    std::string text_;
};

// What reading a profile file found.
struct FileContents {
    enum class State {
        Missing,  // no such file: reads give the defaults, a write creates it
        Read,     // the whole file is in bytes
        // It is there and cannot be read whole: a directory, a FIFO, no
        // permission, an I/O error, more than kLargestProfile bytes.
        Unreadable,
    } state = State::Missing;
    std::string bytes;
    std::string error;  // why it is unreadable, in words for the user
};

// Where a profile named by a program lives: a bare name is a file of the
// Windows directory (found without regard to case, as a Windows file name
// is), a name with a directory part is used as given. Nothing for a null or
// empty name, or for a bare name when there is no Windows directory.
std::optional<std::filesystem::path> locate(const char* name,
                                            const std::filesystem::path& windowsDirectory);

FileContents readFile(const std::filesystem::path& path);

// Edits the file at `path` under the writers' lock: reads it, hands its text
// to `edit`, and commits the answer atomically when it differs. A file that
// does not exist is created only when `createIfMissing` (deleting from a
// missing file has nothing to do). `faults` may make the commit stop halfway
// through the temporary file ("ProfileCommit", named by `faultName`), as a
// crash would. Answers whether the file now holds the edit; when it does
// not, `error` says why. A temporary file that an interrupted write left
// (its writer gone, its lock free) is taken over or removed.
bool editFile(const std::filesystem::path& path, bool createIfMissing,
              const std::function<std::string(const Profile&)>& edit, FaultPlan* faults,
              std::string_view faultName, std::string& error);

// The temporary file that a commit of `path` writes before renaming it.
std::filesystem::path temporaryPathFor(const std::filesystem::path& path);

}  // namespace win16::profile
