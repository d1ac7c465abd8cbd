// Screenshots and recordings go beside their file and are renamed over it
// once complete: a write that fails leaves the old file as it was, and a name
// that is not a regular file is never written.
#include "headless/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "headless/png.h"
#include "headless/recorder.h"

namespace {

namespace fs = std::filesystem;

class OutputFileTest : public ::testing::Test {
  protected:
    fs::path dir;

    void SetUp() override {
        char pattern[] = "/tmp/wreck-out-XXXXXX";
        dir = ::mkdtemp(pattern);
    }
    void TearDown() override { fs::remove_all(dir); }

    static std::string slurp(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Everything in the folder but `kept`: what a write left behind.
    std::vector<std::string> strays(const std::string& kept) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.path().filename() != kept) names.push_back(entry.path().filename());
        return names;
    }
};

// Noise does not compress: the picture needs about its raw size on disk.
host::Framebuffer noise(int width, int height) {
    host::Framebuffer fb(width, height);
    uint32_t state = 1;
    for (int i = 0; i < width * height; ++i) fb.pixels()[i] = (state = state * 1103515245 + 12345);
    return fb;
}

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

TEST_F(OutputFileTest, AFailedWriteLeavesTheOldFileAsItWas) {
    const std::string old(2000, 'o');
    const host::Framebuffer picture = noise(64, 64);  // 12 KB of pixels
    // Each way of writing: the screenshot, and the two recorders.
    const std::vector<std::pair<const char*, std::function<bool(const fs::path&, std::string&)>>>
        writers = {
            {"shot.png", [&](const fs::path& path,
                             std::string& error) { return host::writePng(path, picture, error); }},
            {"run.gif",
             [&](const fs::path& path, std::string& error) {
                 auto recorder =
                     host::Recorder::open(path, host::AnimationFormat::Gif, 64, 64, error);
                 if (!recorder) return false;
                 recorder->frame(0, picture);
                 return recorder->finish(100, error);
             }},
            {"run.webp",
             [&](const fs::path& path, std::string& error) {
                 auto recorder =
                     host::Recorder::open(path, host::AnimationFormat::WebP, 64, 64, error);
                 if (!recorder) return false;
                 recorder->frame(0, picture);
                 return recorder->finish(100, error);
             }},
        };
    for (const auto& [name, write] : writers) {
        const fs::path target = dir / name;
        std::ofstream(target, std::ios::binary) << old;
        ::chmod(target.c_str(), 0640);
        std::string error;
        {
            FileSizeLimit full(3000);
            EXPECT_FALSE(write(target, error)) << name;
        }
        EXPECT_NE(error.find(name), std::string::npos) << error;
        EXPECT_EQ(slurp(target), old) << name;
        EXPECT_EQ(strays(name), std::vector<std::string>{}) << name;

        // Written in full, it replaces the old file and keeps its permissions.
        ASSERT_TRUE(write(target, error)) << name << ": " << error;
        EXPECT_NE(slurp(target), old) << name;
        struct stat info {};
        ASSERT_EQ(::stat(target.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0640u) << name;
        EXPECT_EQ(strays(name), std::vector<std::string>{}) << name;
        fs::remove(target);
    }
}

// Until the recording ends, the file of an earlier one is still whole.
TEST_F(OutputFileTest, ARecordingReplacesItsFileOnlyAtTheEnd) {
    for (auto format : {host::AnimationFormat::Gif, host::AnimationFormat::WebP}) {
        const fs::path target = dir / (std::string("run.") + host::animationExtension(format));
        std::ofstream(target, std::ios::binary) << "an earlier recording";
        std::string error;
        auto recorder = host::Recorder::open(target, format, 8, 8, error);
        ASSERT_TRUE(recorder) << error;
        host::Framebuffer fb(8, 8);
        for (uint32_t t = 0; t < 100; t += 10) {
            fb.pixels()[0] = t;
            recorder->frame(t, fb);
        }
        EXPECT_EQ(slurp(target), "an earlier recording");
        ASSERT_TRUE(recorder->finish(100, error)) << error;
        EXPECT_NE(slurp(target), "an earlier recording");
        // A recording that is dropped unfinished leaves nothing of its own.
        auto dropped =
            host::Recorder::open(dir / "dropped.gif", host::AnimationFormat::Gif, 8, 8, error);
        ASSERT_TRUE(dropped) << error;
        dropped.reset();
        EXPECT_EQ(strays(target.filename()), std::vector<std::string>{});
        fs::remove(target);
    }
}

TEST_F(OutputFileTest, ANameThatIsNotARegularFileIsRefusedAndKept) {
    struct Case {
        const char* name;
        std::function<bool(const fs::path&)> make;  // false: cannot here
        fs::file_type type;
    } cases[] = {
        {"folder.png", [](const fs::path& p) { return fs::create_directory(p); },
         fs::file_type::directory},
        {"fifo.png", [](const fs::path& p) { return ::mkfifo(p.c_str(), 0600) == 0; },
         fs::file_type::fifo},
        // A device such as /dev/full, made here so that the real one is
        // never at stake (only root may).
        {"full.png",
         [](const fs::path& p) { return ::mknod(p.c_str(), S_IFCHR | 0666, ::makedev(1, 7)) == 0; },
         fs::file_type::character},
    };
    const host::Framebuffer picture = noise(4, 4);
    for (const Case& c : cases) {
        const fs::path target = dir / c.name;
        if (!c.make(target)) continue;
        EXPECT_NE(host::outputTargetProblem(target).find("not a regular file"), std::string::npos)
            << c.name;
        std::string error;
        EXPECT_FALSE(host::writePng(target, picture, error)) << c.name;
        EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
        EXPECT_FALSE(host::Recorder::open(target, host::AnimationFormat::Gif, 4, 4, error))
            << c.name;
        EXPECT_EQ(fs::symlink_status(target).type(), c.type) << c.name;
    }
}

// A link is written through to its target, made beside the target, and the
// link stays a link; a link into a missing folder is refused and kept.
TEST_F(OutputFileTest, ALinkIsWrittenThroughAndKept) {
    fs::create_directory(dir / "other");
    std::ofstream(dir / "other" / "real.png") << "old";
    struct Case {
        const char* link;
        const char* to;       // relative to the link's folder
        const char* written;  // where the picture lands, or null: refused
    } cases[] = {
        {"to-file.png", "other/real.png", "other/real.png"},
        {"to-new.png", "other/new.png", "other/new.png"},
        {"chain.png", "to-new2.png", "other/new2.png"},
        {"to-new2.png", "other/new2.png", "other/new2.png"},
        {"absolute.png", "", "other/absolute.png"},
        {"to-missing-folder.png", "nowhere/new.png", nullptr},
        {"loop-a.png", "loop-b.png", nullptr},
        {"loop-b.png", "loop-a.png", nullptr},
    };
    for (const Case& c : cases)
        fs::create_symlink(*c.to ? fs::path(c.to) : dir / "other" / "absolute.png", dir / c.link);
    const host::Framebuffer picture = noise(4, 4);
    for (const Case& c : cases) {
        std::string error;
        const bool written = host::writePng(dir / c.link, picture, error);
        EXPECT_EQ(written, c.written != nullptr) << c.link << ": " << error;
        EXPECT_TRUE(fs::is_symlink(dir / c.link)) << c.link;
        if (c.written) {
            host::Picture back;
            EXPECT_TRUE(host::readPng(dir / c.written, back, error)) << c.link << ": " << error;
        } else {
            EXPECT_NE(error.find(c.link), std::string::npos) << error;
        }
    }
    // Nothing but the links and their targets.
    std::vector<std::string> strays;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.path().filename().string()[0] == '.') strays.push_back(entry.path());
    EXPECT_EQ(strays, std::vector<std::string>{});
}

// The temporary file of a run killed outright (kill -9) is removed by the
// next write of the same target; one that a live write holds is not, however
// old it looks.
TEST_F(OutputFileTest, TheNextWriteRemovesWhatAKilledRunLeft) {
    const fs::path target = dir / "r.gif";
    const fs::path leftover = dir / ".r.gif.AbC123";
    const fs::path unrelated = dir / ".r.gif.keep";
    std::ofstream(leftover) << "half a recording";
    std::ofstream(unrelated) << "not ours";
    host::ReplacingFile live;
    std::string error;
    ASSERT_TRUE(live.create(dir / "r.gif", error)) << error;
    // Everything looks old.
    const timespec old[2] = {{1, 0}, {1, 0}};
    for (const auto& entry : fs::directory_iterator(dir))
        ASSERT_EQ(::utimensat(AT_FDCWD, entry.path().c_str(), old, 0), 0);
    std::vector<std::string> before = strays("");
    ASSERT_EQ(before.size(), 3u);

    host::ReplacingFile next;
    ASSERT_TRUE(next.create(target, error)) << error;
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_TRUE(fs::exists(unrelated));
    EXPECT_EQ(strays("").size(), 3u);  // the live one, the next one, the unrelated one
    ASSERT_TRUE(live.commit(error)) << error;
}

// A name as long as the folder takes is written; its temporary name is
// shorter. One longer is refused.
TEST_F(OutputFileTest, ANameOfTheLongestLengthIsWritten) {
    const host::Framebuffer picture = noise(4, 4);
    const std::string longest(255 - 4, 'n');
    std::string error;
    EXPECT_TRUE(host::writePng(dir / (longest + ".png"), picture, error)) << error;
    EXPECT_EQ(strays(longest + ".png"), std::vector<std::string>{});
    auto recorder =
        host::Recorder::open(dir / (longest + ".gif"), host::AnimationFormat::Gif, 4, 4, error);
    ASSERT_TRUE(recorder) << error;
    recorder->frame(0, picture);
    EXPECT_TRUE(recorder->finish(20, error)) << error;
    EXPECT_FALSE(host::writePng(dir / (longest + "x.png"), picture, error));
}

}  // namespace
