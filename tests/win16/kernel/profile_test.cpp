#include "profile.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/test_system.h"
#include "win16/kernel.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

const fs::path kFixtures = fs::path(WRECK_FIXTURES_DIR) / "profile";

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void spill(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Each test gets its own Windows directory, removed afterwards.
class ProfileTest : public wrecktest::PlatformTest {
  protected:
    ProfileTest() {
        std::string pattern = (fs::temp_directory_path() / "wreck-profile-XXXXXX").string();
        directory = ::mkdtemp(pattern.data());
        system().setWindowsDirectory(directory);
    }
    ~ProfileTest() override {
        std::error_code ignored;
        fs::permissions(directory, fs::perms::owner_all, ignored);
        fs::remove_all(directory, ignored);
    }

    fs::path in(const std::string& name) const { return directory / name; }
    void install(const std::string& fixture, const std::string& as = "control.ini") {
        fs::copy_file(kFixtures / fixture, in(as), fs::copy_options::overwrite_existing);
    }
    std::string read(const char* section, const char* key, const char* fallback = "",
                     const char* file = "control.ini") {
        char buffer[512];
        const INT got =
            GetPrivateProfileString(section, key, fallback, buffer, sizeof buffer, file);
        return std::string(buffer, static_cast<std::size_t>(got));
    }
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(directory))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Runs `body` as an ordinary user and answers whether it held: root may
    // read and write anything, so the cases of permissions need one. Under
    // root it runs in a child that hands the Windows directory to nobody
    // and becomes nobody.
    bool asOrdinaryUser(const std::function<bool()>& body) {
        if (::geteuid() != 0) return body();
        const pid_t child = ::fork();
        if (child == 0) {
            constexpr uid_t kNobody = 65534;
            bool handed = ::chown(directory.c_str(), kNobody, kNobody) == 0;
            for (const auto& entry : fs::recursive_directory_iterator(directory))
                handed &= ::lchown(entry.path().c_str(), kNobody, kNobody) == 0;
            const bool became = handed && ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 &&
                                ::setuid(kNobody) == 0;
            ::_exit(became && body() ? 0 : 1);
        }
        int status = 0;
        return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
               WEXITSTATUS(status) == 0;
    }

    // What the platform told the user, one line each.
    std::vector<std::string> reports;
    void takeReports() {
        reports.clear();
        system().setReporter([this](const std::string& line) { reports.push_back(line); });
    }

    fs::path directory;
};

// Writes past `bytes` of any file fail with EFBIG while this lives, as a full
// disk makes them fail.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limit = previous_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }

  private:
    rlimit previous_{};
    void (*previousHandler_)(int);
};

// ---------------------------------------------------------------------------
// Reading

TEST_F(ProfileTest, ReadsValuesAsWindowsDoes) {
    install("semantics.ini");
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    };
    const Case cases[] = {
        {"Values", "Plain", "value"},
        {"VALUES", "plain", "value"},             // names ignore case
        {"Values", "Spaced", "padded value"},     // blanks around '=' and at the end dropped
        {"Values", "  Spaced ", "padded value"},  // asked-for names are trimmed too
        {"Values", "Quoted", " keeps leading"},   // matching quotes come off
        {"Values", "Single", " x"},
        {"Values", "Doubled", "\"twice\""},  // one pair only
        {"Values", "Mismatched", "\"half'"},
        {"Values", "Lone", "\""},
        {"Values", "NotAComment", "v ;x"},  // no trailing comments
        {"Values", "#Hash", "not a comment marker"},
        {"Values", "; Hidden", "(default)"},  // comment lines are not keys
        {"Values", "Hidden", "(default)"},
        {"Values", "Indented", "(default)"},
        {"Values", "Empty", ""},      // present and empty: not the default
        {"Values", "Equals", "a=b"},  // the first '=' splits
        {"Values", "a line without an equals sign", "(default)"},
        {"Values", "", "(default)"},
        {"Values", "CRLF", "ends with cr lf"},  // mixed endings
        {"Values", "Cased", "Value"},           // the first of a repeated key
        {"Values", "Later", "(default)"},       // a repeated section is not searched
        {"Padded Name", "k", "in padded"},
        {"Values", "orphan", "(default)"},  // before any section: unreachable
        {"Broken", "Key", "under a header without its bracket"},
        {"Last", "Unterminated", "no final newline"},
        {"Missing", "Plain", "(default)"},
        {"Values", "Missing", "(default)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(read(c.section, c.key, "(default)", "control.ini"), c.expected)
            << "[" << c.section << "] " << c.key;
}

TEST_F(ProfileTest, ReadsIntegersByTheirLeadingDigits) {
    install("semantics.ini");
    struct Case {
        const char* key;
        INT fallback;
        UINT expected;
    };
    const Case cases[] = {
        {"Twelve", 99, 12},
        {"Spaced", 99, 7},  // the fixed " 7": blanks before the digits are skipped
        {"QuotedSpaced", 99, 7},
        {"Negative", 99, 0},  // no sign: "-5" has no leading digit
        {"Plus", 99, 0},
        {"Hex", 99, 0},  // decimal only: "0x10" is its leading "0"
        {"Max", 99, 65535},
        {"Wraps", 99, 0},  // kept in 16 bits
        {"Big", 99, 4464},
        {"Huge", 99, 65535},  // 99999999999999999999 mod 65536
        {"Letters", 99, 0},
        {"None", 99, 0},  // present but empty
        {"Missing", 99, 99},
        {"Missing", -1, 65535},  // the default is returned as a 16-bit UINT
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetPrivateProfileInt("Numbers", c.key, c.fallback, "control.ini"), c.expected)
            << c.key;
    EXPECT_EQ(GetPrivateProfileInt(nullptr, "Twelve", 5, "control.ini"), 5u);
    EXPECT_EQ(GetPrivateProfileInt("Numbers", nullptr, 5, "control.ini"), 5u);
}

TEST_F(ProfileTest, DefaultsAndBufferLimits) {
    install("semantics.ini");
    char buffer[16];
    // A value that does not fit is cut and null-terminated: size - 1.
    EXPECT_EQ(GetPrivateProfileString("Values", "Spaced", "", buffer, 7, "control.ini"), 6);
    EXPECT_STREQ(buffer, "padded");
    // So is the default; its trailing blanks are dropped, and NULL reads as "".
    EXPECT_EQ(GetPrivateProfileString("Values", "Missing", "fallback  ", buffer, 16, "control.ini"),
              8);
    EXPECT_STREQ(buffer, "fallback");
    EXPECT_EQ(GetPrivateProfileString("Values", "Missing", "fallback", buffer, 4, "control.ini"),
              3);
    EXPECT_STREQ(buffer, "fal");
    buffer[0] = 'x';
    EXPECT_EQ(GetPrivateProfileString("Values", "Missing", nullptr, buffer, 16, "control.ini"), 0);
    EXPECT_STREQ(buffer, "");
    // The buffer may be its own default.
    std::strcpy(buffer, "kept ");
    EXPECT_EQ(GetPrivateProfileString("Values", "Missing", buffer, buffer, 16, "control.ini"), 4);
    EXPECT_STREQ(buffer, "kept");
    std::strcpy(buffer, "long default");
    EXPECT_EQ(GetPrivateProfileString("Values", "Missing", buffer, buffer, 5, "control.ini"), 4);
    EXPECT_STREQ(buffer, "long");
    // No room, or no buffer: nothing is written, 0 is returned.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(GetPrivateProfileString("Values", "Plain", "", buffer, 0, "control.ini"), 0);
    EXPECT_EQ(GetPrivateProfileString("Values", "Plain", "", buffer, -5, "control.ini"), 0);
    EXPECT_EQ(buffer[0], 'x');
    EXPECT_EQ(GetPrivateProfileString("Values", "Plain", "", nullptr, 16, "control.ini"), 0);
    EXPECT_EQ(GetPrivateProfileString(nullptr, nullptr, "", nullptr, 16, "control.ini"), 0);
    // Size 1 holds only the null.
    EXPECT_EQ(GetPrivateProfileString("Values", "Plain", "", buffer, 1, "control.ini"), 0);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(buffer[1], 'x');
}

std::string listOf(const char* buffer, INT size) {
    return std::string(buffer, static_cast<std::size_t>(size));
}

TEST_F(ProfileTest, ListsKeysAndSections) {
    spill(in("control.ini"),
          "[Saver]\nalpha=1\nBeta=2\nALPHA=3\n; c=4\ngamma=\n[Other]\nx=1\n[saver]\ndelta=5\n"
          "[]\nhidden=1\n");
    char buffer[64];
    std::memset(buffer, 'x', sizeof buffer);
    // Each name null-terminated, one more null at the end; the return counts
    // all but that last null. A repeated key or section is listed once.
    INT got = GetPrivateProfileString("saver", nullptr, "", buffer, sizeof buffer, "control.ini");
    EXPECT_EQ(listOf(buffer, got + 1), "alpha\0Beta\0gamma\0\0"s);
    got = GetPrivateProfileString(nullptr, nullptr, "", buffer, sizeof buffer, "control.ini");
    EXPECT_EQ(listOf(buffer, got + 1), "Saver\0Other\0\0"s);

    // Too small: the last name is cut, two nulls end the buffer, size - 2.
    struct Case {
        INT size;
        INT expected;
        std::string bytes;
    };
    const Case cases[] = {
        {18, 17, "alpha\0Beta\0gamma\0\0"s},  // exactly fits
        {17, 15, "alpha\0Beta\0gamm\0\0"s},
        {12, 10, "alpha\0Beta\0\0"s},
        {3, 1, "a\0\0"s},
        {2, 0, "\0\0"s},
        {1, 0, "\0"s},
    };
    for (const Case& c : cases) {
        std::memset(buffer, 'x', sizeof buffer);
        got = GetPrivateProfileString("Saver", nullptr, "", buffer, c.size, "control.ini");
        EXPECT_EQ(got, c.expected) << c.size;
        EXPECT_EQ(listOf(buffer, c.size), c.bytes) << c.size;
        EXPECT_EQ(buffer[c.size], 'x') << c.size;
    }
    // A section that does not exist lists nothing (not the default).
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(
        GetPrivateProfileString("Nowhere", nullptr, "dflt", buffer, sizeof buffer, "control.ini"),
        0);
    EXPECT_EQ(listOf(buffer, 2), "\0\0"s);
}

TEST_F(ProfileTest, MissingUnreadableOrUnnamedFilesGiveDefaults) {
    EXPECT_EQ(read("Screen Saver.WHOA!", "PWProtected", "none"), "none");
    EXPECT_EQ(GetPrivateProfileInt("Screen Saver.WHOA!", "Clear", 1, "control.ini"), 1u);
    fs::create_directory(in("control.ini"));  // a directory in place of the file
    EXPECT_EQ(read("Screen Saver.WHOA!", "PWProtected", "none"), "none");
    EXPECT_EQ(read("s", "k", "none", nullptr), "none");
    EXPECT_EQ(read("s", "k", "none", ""), "none");
    system().setWindowsDirectory({});  // no Windows directory: no home for a bare name
    EXPECT_EQ(read("s", "k", "none"), "none");
    EXPECT_FALSE(WritePrivateProfileString("s", "k", "v", "control.ini"));
}

TEST_F(ProfileTest, FindsTheFileByNameWithoutCaseAndByPath) {
    spill(in("CONTROL.INI"), "[s]\nk=upper\n");
    EXPECT_EQ(read("s", "k"), "upper");
    EXPECT_TRUE(WritePrivateProfileString("s", "k", "changed", "control.ini"));
    EXPECT_EQ(files(), std::vector<std::string>{"CONTROL.INI"});
    EXPECT_EQ(slurp(in("CONTROL.INI")), "[s]\nk=changed\n");

    // A name with a directory part is used as given.
    fs::create_directory(in("elsewhere"));
    const std::string full = in("elsewhere/app.ini").string();
    EXPECT_TRUE(WritePrivateProfileString("s", "k", "v", full.c_str()));
    EXPECT_EQ(slurp(full), "[s]\r\nk=v\r\n");
    EXPECT_EQ(read("s", "k", "", full.c_str()), "v");
}

TEST_F(ProfileTest, SeesChangesMadeBetweenCalls) {
    spill(in("control.ini"), "[Screen Saver.WHOA!]\nPWProtected=0\n");
    EXPECT_EQ(GetPrivateProfileInt("Screen Saver.WHOA!", "PWProtected", 0, "control.ini"), 0u);
    spill(in("control.ini"), "[Screen Saver.WHOA!]\nPWProtected=1\n");
    EXPECT_EQ(GetPrivateProfileInt("Screen Saver.WHOA!", "PWProtected", 0, "control.ini"), 1u);
}

TEST_F(ProfileTest, WinIniIsTheProfileOfGetProfileString) {
    EXPECT_TRUE(WriteProfileString("windows", "ScreenSaveActive", "1"));
    EXPECT_EQ(slurp(in("win.ini")), "[windows]\r\nScreenSaveActive=1\r\n");
    EXPECT_EQ(GetProfileInt("windows", "ScreenSaveActive", 0), 1u);
    char buffer[8];
    EXPECT_EQ(GetProfileString("WINDOWS", "screensaveactive", "", buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "1");
}

// ---------------------------------------------------------------------------
// Writing

TEST_F(ProfileTest, WritesKeepEveryOtherByte) {
    struct Case {
        const char* expected;  // fixture holding the whole file afterwards
        const char* section;
        const char* key;
        const char* value;
    };
    const Case cases[] = {
        {"control-pwprotected-0.ini", "screen saver.whoa!", "pwprotected", "0"},
        {"control-new-key.ini", "Screen Saver.WHOA!", "Extra", "5"},
        {"control-new-section.ini", "Other", "Name", "value"},
        {"control-delete-clear.ini", "Screen Saver.WHOA!", "Clear", nullptr},
        {"control-delete-saver.ini", "Screen Saver.WHOA!", nullptr, nullptr},
        {"control.ini", "Screen Saver.WHOA!", "Clear", "0"},  // same value: unchanged
        {"control.ini", "Nowhere", "Clear", nullptr},         // nothing to delete
        {"control.ini", "Nowhere", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        install("control.ini");
        EXPECT_TRUE(WritePrivateProfileString(c.section, c.key, c.value, "control.ini"))
            << c.expected;
        EXPECT_EQ(slurp(in("control.ini")), slurp(kFixtures / c.expected)) << c.expected;
    }
}

TEST_F(ProfileTest, WritesSmallFilesAsExpected) {
    struct Case {
        const char* name;
        std::string before;
        const char* section;
        const char* key;
        const char* value;
        std::string after;
    };
    const Case cases[] = {
        {"a new file uses CR LF", "", "s", "k", "v", "[s]\r\nk=v\r\n"},
        {"an LF file stays LF", "[a]\nx=1\n", "b", "k", "v", "[a]\nx=1\n\n[b]\nk=v\n"},
        {"blanks around '=' stay, the value changes", "[s]\n  k = old  \n", "s", "K", "new",
         "[s]\n  k = new\n"},
        {"an empty value keeps key=", "[s]\nk=v\n", "s", "k", "", "[s]\nk=\n"},
        {"a new key goes before the trailing blank lines", "[s]\nk=v\n; note\n\n\n[t]\n", "s", "n",
         "1", "[s]\nk=v\nn=1\n; note\n\n\n[t]\n"},
        {"a new key in a section of no keys follows its header", "[s]\n\n[t]\nx=1\n", "s", "n", "1",
         "[s]\nn=1\n\n[t]\nx=1\n"},
        {"no final newline: the last line gains one", "[s]\nk=v", "s", "n", "1", "[s]\nk=v\nn=1"},
        {"no final newline, new section", "[s]\r\nk=v", "t", "n", "1",
         "[s]\r\nk=v\r\n\r\n[t]\r\nn=1\r\n"},
        {"a new section after a blank line needs no other", "[s]\nk=v\n\n", "t", "n", "1",
         "[s]\nk=v\n\n[t]\nn=1\n"},
        {"each line keeps its own ending", "[s]\r\nk=v\nj=w\r\n", "s", "k", "x",
         "[s]\r\nk=x\nj=w\r\n"},
        {"a new key takes the ending of the line it follows", "[s]\r\nk=v\n[t]\r\n", "s", "n", "1",
         "[s]\r\nk=v\nn=1\n[t]\r\n"},
        {"a value that reading would change is quoted", "[s]\n", "s", "k", " lead",
         "[s]\nk=\" lead\"\n"},
        {"its own quotes are kept by another pair", "[s]\n", "s", "k", "'q'", "[s]\nk=\"'q'\"\n"},
        {"a trailing blank is kept by quotes", "[s]\n", "s", "k", "t ", "[s]\nk=\"t \"\n"},
        {"deleting removes every line of the key", "[s]\nk=1\nK=2\nj=3\n", "s", "k", nullptr,
         "[s]\nj=3\n"},
        {"deleting a section removes every copy, keeps comments",
         "[s]\nk=1\n;c\n\n[t]\nx=1\n[S]\n; d\nk=2\n", "s", nullptr, nullptr, ";c\n[t]\nx=1\n; d\n"},
        {"deleting the last unterminated line", "[s]\nk=1\nj=2", "s", "j", nullptr, "[s]\nk=1\n"},
        {"a NUL byte is kept", "[s]\nk=a\0b\nj=1\n"s, "s", "j", "2", "[s]\nk=a\0b\nj=2\n"s},
        {"a header without ']' is found again", "[broken\nk=1\n", "broken", "k", "2",
         "[broken\nk=2\n"},
        {"garbage lines are kept", "[s]\nno equals here\n\x01\xff\n", "s", "k", "v",
         "[s]\nk=v\nno equals here\n\x01\xff\n"},
        // Many editors start a file with a UTF-8 byte-order mark: it is no
        // part of the first line, and it stays first.
        {"a byte-order mark is read past and kept", "\xEF\xBB\xBF[s]\r\nk=1\r\n", "s", "k", "2",
         "\xEF\xBB\xBF[s]\r\nk=2\r\n"},
        {"a byte-order mark alone: the section follows it", "\xEF\xBB\xBF", "s", "k", "v",
         "\xEF\xBB\xBF[s]\r\nk=v\r\n"},
        {"deleting the first section keeps the mark", "\xEF\xBB\xBF[s]\nk=1\n[t]\nx=1\n", "s",
         nullptr, nullptr, "\xEF\xBB\xBF[t]\nx=1\n"},
    };
    for (const Case& c : cases) {
        if (c.before.empty())
            fs::remove(in("control.ini"));
        else
            spill(in("control.ini"), c.before);
        EXPECT_TRUE(WritePrivateProfileString(c.section, c.key, c.value, "control.ini")) << c.name;
        EXPECT_EQ(slurp(in("control.ini")), c.after) << c.name;
        if (c.key && c.value) {
            EXPECT_EQ(read(c.section, c.key), c.value) << c.name;
        }
    }
}

TEST_F(ProfileTest, RefusesWritesThatCouldNotReadBack) {
    const std::string original = "[s]\nk=v\n";
    spill(in("control.ini"), original);
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    };
    const Case
        cases[] =
            {
                {"s", "k", "two\nlines"},  // would write a line of its own
                {"s", "k", "cr\r"},       {"s", "k\n[x]", "v"},
                {"s]x", "k", "v"},  // could never be found again: each write would add one
                {"s\n", "k", "v"},        {"s", "a=b", "v"},
                {"s", "", "v"},           {"s", "   ", "v"},
                {"s", ";k", "v"},         {"s", "[k", "v"},
                {nullptr, "k", "v"},  // no section
                {nullptr, "k", nullptr},
            };
    for (const Case& c : cases) {
        EXPECT_FALSE(WritePrivateProfileString(c.section, c.key, c.value, "control.ini"))
            << (c.section ? c.section : "(null)") << " / " << (c.key ? c.key : "(null)");
        EXPECT_EQ(slurp(in("control.ini")), original);
    }
    EXPECT_FALSE(WritePrivateProfileString("s", "k", "v", nullptr));
    EXPECT_FALSE(WritePrivateProfileString("s", "k", "v", ""));
    // All NULL but the file: Windows' cache flush; there is no cache.
    EXPECT_TRUE(WritePrivateProfileString(nullptr, nullptr, nullptr, "control.ini"));
    EXPECT_EQ(slurp(in("control.ini")), original);
}

TEST_F(ProfileTest, DeletingFromAMissingFileCreatesNothing) {
    EXPECT_TRUE(WritePrivateProfileString("s", "k", nullptr, "control.ini"));
    EXPECT_TRUE(WritePrivateProfileString("s", nullptr, nullptr, "control.ini"));
    EXPECT_TRUE(files().empty());
}

TEST_F(ProfileTest, FilePermissions) {
    // A new file holds the encoded password: its owner's only.
    EXPECT_TRUE(WritePrivateProfileString("ScreenSaver", "Password", "kiC", "control.ini"));
    EXPECT_EQ(fs::status(in("control.ini")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
    // An existing file keeps its own bits.
    fs::permissions(in("control.ini"), fs::perms(0640));
    EXPECT_TRUE(WritePrivateProfileString("ScreenSaver", "Password", "X", "control.ini"));
    EXPECT_EQ(fs::status(in("control.ini")).permissions(), fs::perms(0640));
}

TEST_F(ProfileTest, ALinkedProfileIsUpdatedWhereItLives) {
    fs::create_directory(in("real"));
    spill(in("real/control.ini"), "[s]\nk=1\n");
    fs::create_symlink("real/control.ini", in("control.ini"));
    EXPECT_TRUE(WritePrivateProfileString("s", "k", "2", "control.ini"));
    EXPECT_TRUE(fs::is_symlink(in("control.ini")));
    EXPECT_EQ(slurp(in("real/control.ini")), "[s]\nk=2\n");
}

TEST_F(ProfileTest, FailuresReturnZeroAndKeepTheFile) {
    // A directory in place of the file.
    fs::create_directory(in("control.ini"));
    EXPECT_FALSE(WritePrivateProfileString("s", "k", "v", "control.ini"));
    EXPECT_TRUE(fs::is_directory(in("control.ini")));
    // A FIFO in place of the file: refused, not waited on.
    ASSERT_EQ(::mkfifo(in("fifo.ini").c_str(), 0600), 0);
    EXPECT_EQ(read("s", "k", "none", "fifo.ini"), "none");
    EXPECT_FALSE(WritePrivateProfileString("s", "k", "v", "fifo.ini"));
    EXPECT_EQ(fs::status(in("fifo.ini")).type(), fs::file_type::fifo);
    // A Windows directory that does not exist.
    system().setWindowsDirectory(directory / "gone");
    EXPECT_FALSE(WritePrivateProfileString("s", "k", "v", "control.ini"));
    EXPECT_EQ(read("s", "k", "none"), "none");
    system().setWindowsDirectory(directory);
    // A file we may not read cannot be rewritten without losing it. (Root
    // reads anything, so this part only runs for an ordinary user.)
    if (::geteuid() != 0) {
        spill(in("locked.ini"), "[s]\nk=1\n");
        fs::permissions(in("locked.ini"), fs::perms::none);
        EXPECT_FALSE(WritePrivateProfileString("s", "j", "2", "locked.ini"));
        fs::permissions(in("locked.ini"), fs::perms::owner_all);
        EXPECT_EQ(slurp(in("locked.ini")), "[s]\nk=1\n");
    }
    // Whatever failed, no temporary file is left.
    for (const std::string& name : files()) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

TEST_F(ProfileTest, ACrashDuringAWriteLeavesTheOldFile) {
    install("control.ini");
    const std::string original = slurp(in("control.ini"));
    system().faults().failNext("ProfileCommit");
    EXPECT_FALSE(
        WritePrivateProfileString("ScreenSaver", "Password", "NEWPASSWORD", "control.ini"));
    EXPECT_EQ(system().faults().failures("ProfileCommit"), 1u);
    // The old file is whole; the half-written temporary file is what the
    // crash left, and nobody reads it.
    EXPECT_EQ(slurp(in("control.ini")), original);
    EXPECT_EQ(files().size(), 2u);
    EXPECT_EQ(read("ScreenSaver", "Password"), "kiC");
    // The next write takes the leftover over and leaves nothing behind.
    EXPECT_TRUE(WritePrivateProfileString("ScreenSaver", "Password", "NEW", "control.ini"));
    EXPECT_EQ(files(), std::vector<std::string>{"control.ini"});
    EXPECT_EQ(read("ScreenSaver", "Password"), "NEW");
    EXPECT_EQ(read("Screen Saver.WHOA!", "PWProtected"), "1");
}

TEST_F(ProfileTest, TwoProcessesWritingAtOnceLoseNothing) {
    spill(in("control.ini"), "[s]\n");
    constexpr int kWrites = 25;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    const char* who = child == 0 ? "child" : "parent";
    bool allWritten = true;
    for (int i = 0; i < kWrites; ++i) {
        const std::string key = std::string(who) + std::to_string(i);
        allWritten &= WritePrivateProfileString("s", key.c_str(), "1", "control.ini") != 0;
    }
    if (child == 0) ::_exit(allWritten ? 0 : 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(allWritten);
    for (const char* name : {"child", "parent"})
        for (int i = 0; i < kWrites; ++i) {
            const std::string key = std::string(name) + std::to_string(i);
            EXPECT_EQ(read("s", key.c_str()), "1") << key;
        }
    EXPECT_EQ(files(), std::vector<std::string>{"control.ini"});
}

// ---------------------------------------------------------------------------
// Bad input

TEST_F(ProfileTest, BinaryGarbageIsReadAndKept) {
    std::string garbage;
    unsigned seed = 12345;
    for (int i = 0; i < 20000; ++i) {
        seed = seed * 1103515245u + 12345u;
        garbage.push_back(static_cast<char>(seed >> 16));
    }
    garbage.push_back('x');  // the file ends mid-line
    spill(in("control.ini"), garbage);
    char buffer[4096];
    (void)GetPrivateProfileString(nullptr, nullptr, "", buffer, sizeof buffer, "control.ini");
    EXPECT_EQ(read("Screen Saver.WHOA!", "Clear", "d"), "d");
    EXPECT_TRUE(WritePrivateProfileString("Screen Saver.WHOA!", "Clear", "1", "control.ini"));
    const std::string after = slurp(in("control.ini"));
    ASSERT_GE(after.size(), garbage.size());
    EXPECT_EQ(after.substr(0, garbage.size()), garbage);
    EXPECT_EQ(GetPrivateProfileInt("Screen Saver.WHOA!", "Clear", 0, "control.ini"), 1u);
}

TEST_F(ProfileTest, ATenMegabyteLineIsReadAndKept) {
    const std::string longValue(10 << 20, 'x');
    const std::string original = "[s]\nlong=" + longValue + "\nk=1\n";
    spill(in("control.ini"), original);
    char buffer[21];
    EXPECT_EQ(GetPrivateProfileString("s", "long", "", buffer, sizeof buffer, "control.ini"), 20);
    EXPECT_EQ(GetPrivateProfileInt("s", "k", 0, "control.ini"), 1u);
    EXPECT_TRUE(WritePrivateProfileString("s", "k", "2", "control.ini"));
    EXPECT_EQ(slurp(in("control.ini")), "[s]\nlong=" + longValue + "\nk=2\n");
}

TEST_F(ProfileTest, AMillionSectionsAreListedAndEditedInLinearTime) {
    std::string original;
    for (int i = 0; i < 1000000; ++i) original += "[s" + std::to_string(i) + "]\n";
    original += "k=1\n";
    spill(in("control.ini"), original);
    char buffer[32];
    EXPECT_EQ(GetPrivateProfileString(nullptr, nullptr, "", buffer, sizeof buffer, "control.ini"),
              30);
    EXPECT_EQ(listOf(buffer, 12), "s0\0s1\0s2\0s3\0"s);
    EXPECT_EQ(GetPrivateProfileInt("s999999", "k", 0, "control.ini"), 1u);
    EXPECT_TRUE(WritePrivateProfileString("s999999", "k", "2", "control.ini"));
    original.replace(original.size() - 2, 1, "2");
    EXPECT_EQ(slurp(in("control.ini")), original);
}

TEST_F(ProfileTest, AFileBeyondTheLimitIsRefusedWholeAndNeverRewritten) {
    // Windows read 64 KB of a profile; we read far more. Beyond our own
    // bound the file is refused whole: read in part it would answer the
    // defaults for what lies past the cut, and a write would drop the tail.
    takeReports();
    std::string original = "[s]\nk=1\nbeyond=";
    original.append(win16::profile::kLargestProfile, 'y');
    original += "\n[t]\nlast=1\n";
    spill(in("control.ini"), original);
    EXPECT_EQ(GetPrivateProfileInt("s", "k", 0, "control.ini"), 0u);
    EXPECT_EQ(GetPrivateProfileInt("t", "last", 9, "control.ini"), 9u);
    EXPECT_FALSE(WritePrivateProfileString("s", "k", "2", "control.ini"));
    EXPECT_EQ(fs::file_size(in("control.ini")), original.size());
    EXPECT_EQ(files(), std::vector<std::string>{"control.ini"});
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_NE(reports[0].find("larger than 16 MiB"), std::string::npos) << reports[0];
    EXPECT_NE(reports[1].find("cannot save"), std::string::npos) << reports[1];

    // Well above Windows' 64 KB, a file is read and written whole.
    std::string large = "[s]\nk=1\nfiller=" + std::string(200000, 'z') + "\n[t]\nlast=1\n";
    spill(in("control.ini"), large);
    EXPECT_EQ(GetPrivateProfileInt("t", "last", 9, "control.ini"), 1u);
    EXPECT_TRUE(WritePrivateProfileString("t", "last", "2", "control.ini"));
    large.replace(large.size() - 2, 1, "2");
    EXPECT_EQ(slurp(in("control.ini")), large);
    // A write that would take the file past the bound is refused.
    const std::string huge(win16::profile::kLargestProfile, 'h');
    EXPECT_FALSE(WritePrivateProfileString("t", "huge", huge.c_str(), "control.ini"));
    EXPECT_EQ(slurp(in("control.ini")), large);
}

// A file that read well and then cannot be read (grown past the bound,
// replaced by a folder) reads as it last read well, and the user is told
// once; once it reads again, it reads as it is. A saver keeps its password
// while another program spoils its settings.
TEST_F(ProfileTest, AFileThatCannotBeReadAnyMoreReadsAsItLastReadWell) {
    takeReports();
    spill(in("control.ini"), "[s]\nk=7\n");
    EXPECT_EQ(GetPrivateProfileInt("s", "k", 0, "control.ini"), 7u);
    spill(in("control.ini"),
          "[s]\nk=1\nbeyond=" + std::string(win16::profile::kLargestProfile, 'y'));
    EXPECT_EQ(GetPrivateProfileInt("s", "k", 0, "control.ini"), 7u);
    EXPECT_FALSE(WritePrivateProfileString("s", "k", "2", "control.ini"));
    spill(in("control.ini"), "[s]\nk=3\n");
    EXPECT_EQ(GetPrivateProfileInt("s", "k", 0, "control.ini"), 3u);
    fs::remove(in("control.ini"));
    fs::create_directory(in("control.ini"));
    EXPECT_EQ(read("s", "k", "none", "control.ini"), "3");
    ASSERT_GE(reports.size(), 1u);
    EXPECT_NE(reports[0].find("as they last read well"), std::string::npos) << reports[0];
    // A file never read well has only its defaults.
    fs::create_directory(in("never.ini"));
    EXPECT_EQ(read("s", "k", "none", "never.ini"), "none");
}

// ---------------------------------------------------------------------------
// Failures the user is told of

// The program hears only its defaults from a profile it cannot read; the
// user is told, once a run, which file and why.
TEST_F(ProfileTest, AProfileThatCannotBeReadIsReportedOnce) {
    struct Case {
        const char* file;
        std::function<void(const fs::path&)> make;
        const char* reason;
        bool ordinaryUser;  // only an ordinary user is refused it
    } cases[] = {
        {"folder.ini", [](const fs::path& p) { fs::create_directory(p); }, "a directory", false},
        {"fifo.ini", [](const fs::path& p) { ::mkfifo(p.c_str(), 0600); }, "not a regular file",
         false},
        {"locked.ini",
         [](const fs::path& p) {
             spill(p, "[s]\nk=1\n");
             fs::permissions(p, fs::perms::none);
         },
         "Permission denied", true},
    };
    for (const Case& c : cases) {
        c.make(in(c.file));
        auto check = [&] {
            takeReports();
            bool held = GetPrivateProfileInt("s", "k", 7, c.file) == 7 &&
                        GetPrivateProfileInt("s", "k", 7, c.file) == 7 &&
                        read("s", "k", "none", c.file) == "none" && reports.size() == 1 &&
                        reports[0].find(in(c.file).string()) != std::string::npos &&
                        reports[0].find(c.reason) != std::string::npos;
            // A write is refused, and told of once, with the same reason.
            held &= !WritePrivateProfileString("s", "k", "2", c.file) &&
                    !WritePrivateProfileString("s", "j", "2", c.file) && reports.size() == 2 &&
                    reports[1].find("cannot save the settings to " + in(c.file).string()) == 0 &&
                    reports[1].find(c.reason) != std::string::npos;
            if (!held)
                for (const auto& line : reports) ADD_FAILURE() << c.file << ": " << line;
            return held;
        };
        EXPECT_TRUE(c.ordinaryUser ? asOrdinaryUser(check) : check()) << c.file;
    }
}

TEST_F(ProfileTest, AWriteThatFailsIsReportedOnceWithItsReason) {
    takeReports();
    const std::string original = "[s]\nk=1\n";
    spill(in("control.ini"), original);
    const std::string longValue(5000, 'v');
    {
        FileSizeLimit full(2000);  // a disk that is full
        EXPECT_FALSE(WritePrivateProfileString("s", "k", longValue.c_str(), "control.ini"));
        EXPECT_FALSE(WritePrivateProfileString("s", "j", longValue.c_str(), "control.ini"));
    }
    EXPECT_EQ(slurp(in("control.ini")), original);
    EXPECT_EQ(files(), std::vector<std::string>{"control.ini"});
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], "cannot save the settings to " + in("control.ini").string() + ": " +
                              std::strerror(EFBIG));

    // A Windows directory that takes no new files: the temporary file
    // cannot be made beside the profile.
    fs::permissions(directory, fs::perms(0500));
    EXPECT_TRUE(asOrdinaryUser([&] {
        reports.clear();
        const bool refused = !WritePrivateProfileString("t", "k", "1", "other.ini") &&
                             !WritePrivateProfileString("t", "k", "1", "other.ini");
        return refused && reports.size() == 1 &&
               reports[0].find("other.ini") != std::string::npos &&
               reports[0].find("Permission denied") != std::string::npos;
    }));
    fs::permissions(directory, fs::perms::owner_all);
    EXPECT_EQ(files(), std::vector<std::string>{"control.ini"});
}

// A write killed halfway leaves its temporary file; the next write of the
// profile removes it, whatever that write does.
TEST_F(ProfileTest, TheLeftoverOfAnInterruptedWriteGoesWithTheNextWrite) {
    struct Case {
        const char* name;
        fs::perms leftover;  // the temporary file's permissions
        const char* value;   // what the next write sets; "1" changes nothing
    } cases[] = {
        {"a write that changes the file", fs::perms(0600), "2"},
        {"a write that changes nothing", fs::perms(0600), "1"},
        // Killed after it took the profile's own read-only permissions.
        {"a leftover that cannot be written", fs::perms(0400), "2"},
    };
    const fs::path leftover = win16::profile::temporaryPathFor(in("control.ini"));
    for (const Case& c : cases) {
        spill(in("control.ini"), "[s]\nk=1\n");
        fs::permissions(in("control.ini"), fs::perms(0400));
        spill(leftover, "[s]\nk=ha");
        fs::permissions(leftover, c.leftover);
        EXPECT_TRUE(asOrdinaryUser([&] {
            return WritePrivateProfileString("s", "k", c.value, "control.ini") &&
                   GetPrivateProfileInt("s", "k", 0, "control.ini") == UINT(std::atoi(c.value));
        })) << c.name;
        EXPECT_EQ(files(), std::vector<std::string>{"control.ini"}) << c.name;
        EXPECT_EQ(fs::status(in("control.ini")).permissions(), fs::perms(0400)) << c.name;
        fs::remove(in("control.ini"));
    }
}

}  // namespace
