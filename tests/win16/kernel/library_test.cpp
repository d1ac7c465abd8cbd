// LoadLibrary, FreeLibrary and GetProcAddress on the fixture libraries built
// beside this program (tests/fixtures/library).
#include <filesystem>
#include <fstream>

#include "kernel/module.h"
#include "support/test_system.h"
#include "win16/windows.h"

namespace {

using namespace win16;
namespace fs = std::filesystem;

using LengthProc = INT (*)(LPCSTR);
using AddProc = INT (*)(INT, INT);

class LibraryTest : public wrecktest::PlatformTest {
  protected:
    // A Windows directory of the test's own, searched before the program's
    // folder where the fixture libraries are.
    void SetUp() override {
        windows_ = fs::temp_directory_path() /
                   ("wreck-library-test-" +
                    std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(windows_);
        system().setWindowsDirectory(windows_);
    }
    void TearDown() override { fs::remove_all(windows_); }
    void writeFile(const char* name, const char* text) { std::ofstream(windows_ / name) << text; }

    fs::path windows_;
};

TEST_F(LibraryTest, LoadsFromTheProgramFolderAndCallsBackIntoThePlatform) {
    const HINSTANCE library = LoadLibrary("WreckTestLib.DLL");
    ASSERT_GE(static_cast<WORD>(library), HINSTANCE_ERROR);
    // The library's lstrlen is the program's: it resolves only because the
    // program exports its symbols. (Calling it here also keeps it linked.)
    const auto length = reinterpret_cast<LengthProc>(GetProcAddress(library, "TestLibLength"));
    ASSERT_NE(length, nullptr);
    EXPECT_EQ(length("sixteen bit code"), lstrlen("sixteen bit code"));
    EXPECT_EQ(reinterpret_cast<FARPROC>(length), GetProcAddress(library, MAKEINTRESOURCE(1)));
    const auto add = reinterpret_cast<AddProc>(GetProcAddress(library, MAKEINTRESOURCE(7)));
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add(30000, 2767), 32767);
    EXPECT_EQ(GetProcAddress(library, MAKEINTRESOURCE(2)), nullptr);
    EXPECT_EQ(GetProcAddress(library, "TestLibUnlisted"), nullptr);  // not in its definition
    EXPECT_EQ(GetProcAddress(library, "lstrlen"), nullptr);          // not its own

    EXPECT_EQ(GetModuleHandle("WRECKTESTLIB"), library);
    EXPECT_EQ(moduleDefinition(library)->kind, ModuleKind::Library);
    char path[512];
    EXPECT_GT(GetModuleFileName(library, path, sizeof path), 0);
    EXPECT_EQ(fs::path(path).filename(), "wrecktestlib.so");
    FreeLibrary(library);
}

TEST_F(LibraryTest, ALibraryWithoutDefinitionIsFoundByNameOnly) {
    const HINSTANCE library = LoadLibrary("plainlib");
    ASSERT_GE(static_cast<WORD>(library), HINSTANCE_ERROR);
    const auto length = reinterpret_cast<LengthProc>(GetProcAddress(library, "PlainLibLength"));
    ASSERT_NE(length, nullptr);
    EXPECT_EQ(length("abc"), 3);
    EXPECT_EQ(GetProcAddress(library, MAKEINTRESOURCE(1)), nullptr);
    EXPECT_EQ(GetProcAddress(library, "printf"), nullptr);
    EXPECT_EQ(moduleDefinition(library)->name, "PLAINLIB");
    FreeLibrary(library);
}

TEST_F(LibraryTest, ReferencesAreCountedAndAccounted) {
    const HINSTANCE first = LoadLibrary("wrecktestlib.dll");
    const HINSTANCE second = LoadLibrary("WRECKTESTLIB.DLL");
    ASSERT_GE(static_cast<WORD>(first), HINSTANCE_ERROR);
    EXPECT_EQ(first, second);
    const std::string live = system().describeLiveResources();
    EXPECT_NE(live.find("library WRECKTESTLIB"), std::string::npos) << live;
    EXPECT_NE(live.find("2 references"), std::string::npos) << live;
    FreeLibrary(first);
    EXPECT_NE(GetProcAddress(first, "TestLibAdd"), nullptr);
    FreeLibrary(first);
    EXPECT_EQ(GetProcAddress(first, "TestLibAdd"), nullptr);
    EXPECT_TRUE(system().liveResources().empty()) << system().describeLiveResources();
    FreeLibrary(first);  // once too often: a stale handle, ignored
}

TEST_F(LibraryTest, FailuresAreSmallCodes) {
    writeFile("broken.so", "not an ELF file");
    struct Case {
        const char* name;
        WORD code;
    };
    const Case cases[] = {
        {"nosuch.dll", 2},        // not found anywhere
        {"broken.dll", 11},       // there, but not a library
        {"..\\pxwabout.dll", 3},  // a DOS path: none to follow
        {"sub/wrecktestlib.dll", 3}, {"", 2},
    };
    for (const Case& c : cases) EXPECT_EQ(static_cast<WORD>(LoadLibrary(c.name)), c.code) << c.name;
    EXPECT_EQ(static_cast<WORD>(LoadLibrary(nullptr)), 2);

    // The Windows directory comes first: a broken library there hides the
    // good one beside the program.
    writeFile("WreckTestLib.so", "not an ELF file either");
    EXPECT_EQ(static_cast<WORD>(LoadLibrary("wrecktestlib.dll")), 11);
    fs::remove(windows_ / "WreckTestLib.so");

    system().faults().failName("LoadLibrary", "WRECKTESTLIB.DLL");
    EXPECT_LT(static_cast<WORD>(LoadLibrary("wrecktestlib.dll")), HINSTANCE_ERROR);
    system().faults().clear();
    const HINSTANCE library = LoadLibrary("wrecktestlib.dll");
    EXPECT_GE(static_cast<WORD>(library), HINSTANCE_ERROR);
    FreeLibrary(library);

    // None of it leaves anything behind, and bad handles are harmless.
    EXPECT_TRUE(system().liveResources().empty()) << system().describeLiveResources();
    EXPECT_EQ(GetProcAddress(HINSTANCE(2), "TestLibAdd"), nullptr);
    FreeLibrary(HINSTANCE(11));
}

}  // namespace
