// Profiles under arbitrary bytes: the parser, the reads and one write.
//
// The input's head chooses an operation (set a value, delete a key, delete a
// section), names, a value and buffer sizes; the rest is the file. The file
// goes into a Windows directory on /dev/shm (where fsync is cheap), is read
// through the interface, edited once, and read again. What must hold:
//  - reads never overrun the buffer and answer what the documented rules say;
//  - a refused write (a name or value that cannot round-trip) leaves the file
//    byte for byte as it was;
//  - after a write, the edited key reads back as written (or is gone), and
//    every other key of every section keeps its value; no key appears from
//    nowhere; comment lines are all still there;
//  - no temporary file is left behind.
// Seed corpus: tests/fixtures/profile/.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/host.h"
#include "kernel/system.h"
#include "profile.h"
#include "win16/kernel.h"

namespace {

namespace fs = std::filesystem;
using win16::profile::Profile;

// The case in hand, shown when an invariant breaks (PROFILE_FUZZ_DUMP=1).
std::string lastCase;

std::string escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && c != '\\') {
            out.push_back(c);
        } else {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02X", byte);
            out += code;
        }
    }
    return out;
}

void check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "profile_fuzz: invariant broken: %s\n", what);
    if (std::getenv("PROFILE_FUZZ_DUMP")) {
        std::fprintf(stderr, "%s\n", lastCase.c_str());
    }
    std::abort();
}

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = AnsiUpperChar(c);
    return out;
}

// Every readable (section, key) pair and its value, names folded.
using Snapshot = std::map<std::string, std::map<std::string, std::string>>;

Snapshot snapshotOf(const Profile& profile) {
    Snapshot snapshot;
    std::vector<std::string_view> sections = profile.sections();
    sections.push_back("");  // "[]" is readable though it is never listed
    for (std::string_view section : sections) {
        const auto keys = profile.keys(section);
        if (!keys) continue;
        auto& entry = snapshot[upper(section)];
        for (std::string_view key : *keys)
            entry[upper(key)] = std::string(*profile.value(section, key));
    }
    return snapshot;
}

std::vector<std::string> commentLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        // What a reader sees of the line: up to a NUL, without trailing
        // blanks (a CR the file ended on may gain company when a line is
        // added after it).
        const std::string line = text.substr(begin, end - begin);
        const std::string_view visible =
            win16::profile::trimTrailingBlanks(std::string_view(line).substr(0, line.find('\0')));
        const auto first =
            std::find_if_not(visible.begin(), visible.end(), win16::profile::isBlank);
        if (first != visible.end() && *first == ';') lines.emplace_back(visible);
        begin = end + 1;
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The profile functions never touch the machine; the System still wants one.
class NoMachine : public host::Host {
  public:
    host::Framebuffer& framebuffer() override { return framebuffer_; }
    uint32_t now() override { return 0; }
    host::WaitResult wait(std::optional<uint32_t>) override { return host::WaitResult::Stop; }
    std::optional<host::InputEvent> nextEvent() override { return std::nullopt; }
    void present() override {}
    void pointerPosition(int& x, int& y) override { x = y = 0; }
    void warpPointer(int, int) override {}
    void setPointerVisible(bool) override {}

  private:
    host::Framebuffer framebuffer_{1, 1};
};

struct Machine {
    NoMachine host;
    win16::System system{host};
    win16::CurrentSystem current{system};
    fs::path directory;

    Machine() {
        directory = fs::path("/dev/shm") / ("wreck-profile-fuzz-" + std::to_string(::getpid()));
        fs::create_directories(directory);
        system.setWindowsDirectory(directory);
    }
    ~Machine() {
        std::error_code ignored;
        fs::remove_all(directory, ignored);
    }
};

Machine& machine() {
    static Machine* made = [] {
        auto* m = new Machine;
        std::atexit([] { delete &machine(); });
        return m;
    }();
    return *made;
}

// A read of one value into a buffer of `size`: the documented truncation,
// and not one byte written past the buffer.
void checkValueRead(const char* section, const char* key, const std::string& expected, INT size) {
    std::vector<char> buffer(static_cast<std::size_t>(std::max<INT>(size, 0)) + 8, '\x5A');
    const INT got = GetPrivateProfileString(section, key, "", buffer.data(), size, "fuzz.ini");
    if (size <= 0) {
        check(got == 0, "a read with no room answers 0");
        check(std::all_of(buffer.begin(), buffer.end(), [](char c) { return c == '\x5A'; }),
              "a read with no room writes nothing");
        return;
    }
    const std::size_t want = std::min(expected.size(), static_cast<std::size_t>(size - 1));
    check(got == static_cast<INT>(want), "a value read answers its length, cut to size - 1");
    check(std::memcmp(buffer.data(), expected.data(), want) == 0, "a value read copies the value");
    check(buffer[want] == '\0', "a value read ends with a null");
    for (std::size_t i = static_cast<std::size_t>(size); i < buffer.size(); ++i)
        check(buffer[i] == '\x5A', "a read writes inside its buffer only");
}

void checkListRead(const char* section, INT size) {
    std::vector<char> buffer(static_cast<std::size_t>(std::max<INT>(size, 0)) + 8, '\x5A');
    const INT got = GetPrivateProfileString(section, nullptr, "", buffer.data(), size, "fuzz.ini");
    for (std::size_t i = static_cast<std::size_t>(std::max<INT>(size, 0)); i < buffer.size(); ++i)
        check(buffer[i] == '\x5A', "a list read writes inside its buffer only");
    if (size <= 0) {
        check(got == 0, "a list read with no room answers 0");
        return;
    }
    check(got >= 0 && got < size, "a list read answers less than its size");
    const auto end = static_cast<std::size_t>(got);
    check(buffer[end] == '\0', "a list ends with a null");
    // A whole list ends "...\0\0" at got - 1 and got; a cut one at got and
    // got + 1.
    if (size >= 2)
        check((end > 0 && buffer[end - 1] == '\0') ||
                  (end + 1 < static_cast<std::size_t>(size) && buffer[end + 1] == '\0'),
              "a list ends with two nulls");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Machine& m = machine();
    FuzzedDataProvider input(data, size);
    const int operation = input.ConsumeIntegralInRange(0, 3);
    // Names and values reach the interface as C strings: what a NUL cuts off
    // is not part of them.
    auto text = [&](std::size_t most) {
        std::string s = input.ConsumeRandomLengthString(most);
        s.resize(std::strlen(s.c_str()));
        return s;
    };
    const std::string section = text(24);
    const std::string key = text(24);
    const std::string value = text(48);
    const INT valueSize = input.ConsumeIntegralInRange<INT>(-2, 64);
    const INT listSize = input.ConsumeIntegralInRange<INT>(-2, 64);
    const std::string file = input.ConsumeRemainingBytesAsString();

    const fs::path path = m.directory / "fuzz.ini";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(file.data(), static_cast<std::streamsize>(file.size()));
    }
    const Profile before(file);
    check(before.text() == file, "parsing keeps the bytes");
    const Snapshot old = snapshotOf(before);

    // Reads through the interface agree with the model.
    const auto current = before.value(section, key);
    checkValueRead(section.c_str(), key.c_str(), current ? std::string(*current) : std::string(),
                   valueSize);
    checkListRead(section.c_str(), listSize);
    checkListRead(nullptr, listSize);
    (void)GetPrivateProfileInt(section.c_str(), key.c_str(), 7, "fuzz.ini");

    BOOL written = FALSE;
    switch (operation) {
        case 0:
        case 1:
            written =
                WritePrivateProfileString(section.c_str(), key.c_str(), value.c_str(), "fuzz.ini");
            break;
        case 2:
            written = WritePrivateProfileString(section.c_str(), key.c_str(), nullptr, "fuzz.ini");
            break;
        case 3:
            written = WritePrivateProfileString(section.c_str(), nullptr, nullptr, "fuzz.ini");
            break;
    }
    const std::string afterText = readAll(path);
    if (std::getenv("PROFILE_FUZZ_DUMP"))
        lastCase = "operation " + std::to_string(operation) + "\nsection \"" + escaped(section) +
                   "\"\nkey \"" + escaped(key) + "\"\nvalue \"" + escaped(value) + "\"\nbefore \"" +
                   escaped(file) + "\"\nafter  \"" + escaped(afterText) + "\"";
    check(!fs::exists(win16::profile::temporaryPathFor(path)), "no temporary file is left");
    const std::string_view sectionName = win16::profile::trimBlanks(section);
    const std::string_view keyName = win16::profile::trimBlanks(key);
    const bool namesValid = Profile::validSectionName(sectionName) &&
                            (operation == 3 || Profile::validKeyName(keyName));
    const bool valueValid = operation >= 2 || Profile::validValue(value);
    check(written == (namesValid && valueValid ? TRUE : FALSE), "a write answers as documented");
    if (!written) {
        check(afterText == file, "a refused write leaves the file alone");
        return 0;
    }
    check(commentLines(afterText) == commentLines(file), "comment lines survive a write");

    const Profile after(afterText);
    Snapshot expected = old;
    const std::string foldedSection = upper(sectionName);
    const std::string foldedKey = upper(keyName);
    if (operation <= 1) {
        const auto got = after.value(sectionName, keyName);
        check(got && *got == value, "a written value reads back as written");
        expected[foldedSection][foldedKey] = value;
    } else if (operation == 2) {
        check(!after.value(sectionName, keyName), "a deleted key is gone");
        if (auto found = expected.find(foldedSection); found != expected.end())
            found->second.erase(foldedKey);
    } else {
        check(!after.keys(sectionName), "a deleted section is gone");
        expected.erase(foldedSection);
    }
    check(snapshotOf(after) == expected, "keys the write did not name keep their values");
    return 0;
}
