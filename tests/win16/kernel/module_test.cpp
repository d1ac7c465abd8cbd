// Module definitions, loading a program and its instances, GetProcAddress on
// the program, and instance thunks.
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "kernel/module.h"
#include "support/test_system.h"
#include "win16/windows.h"

// The procedures tests/fixtures/resources/test.def exports.
extern "C" LRESULT KTESTWNDPROC(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Packs the arguments into one number for the caller to check: window 7, message 8, wParam 9
    // and lParam 10 give 7000000 + 8000 + 19 = 7008019.
    return static_cast<LRESULT>(window.value()) * 1000000 + message * 1000 + wParam + lParam;
}
// The definition spells this export in lower case, as the expected list below shows, so loading
// has to match it to this function regardless of case.
extern "C" BOOL KTESTDLGPROC(HWND, UINT message, WPARAM, LPARAM) {
    return message == 0x0110;
}
extern "C" LRESULT KTESTHOOKPROC(INT code, WPARAM, LPARAM) {
    return code;
}
// Not exported.
extern "C" LRESULT KTESTPRIVATEPROC(INT code, WPARAM, LPARAM) {
    // This procedure must stay out of the definition: the tests of GetProcAddress,
    // classifyProcedure and MakeProcInstance need one that exists in the program but is not
    // exported.
    return code;
}

namespace {

using namespace win16;

// On failure the result is empty and error holds the line and a message.
std::optional<ModuleDefinition> parse(std::string_view text, DefinitionError& error) {
    return parseModuleDefinition(text, error);
}

TEST(ModuleDefinitionTest, TheFixtureDefinitionReadsWhole) {
    std::string error;
    const auto image = embeddedModuleImage(error);
    ASSERT_TRUE(image) << error;
    const ModuleDefinition& definition = image->definition;
    EXPECT_EQ(definition.kind, ModuleKind::Application);
    EXPECT_EQ(definition.name, "KTEST");
    EXPECT_EQ(definition.description, "SCRNSAVE :Kernel test; it's small");
    EXPECT_EQ(definition.exeType, "WINDOWS 3.1");
    EXPECT_EQ(definition.stub, "WINSTUB.EXE");
    EXPECT_EQ(definition.codeAttributes,
              (std::vector<std::string>{"MOVEABLE", "DISCARDABLE", "PRELOAD"}));
    EXPECT_EQ(definition.dataAttributes,
              (std::vector<std::string>{"MOVEABLE", "PRELOAD", "MULTIPLE"}));
    EXPECT_EQ(definition.heapSize, 4000);
    EXPECT_EQ(definition.stackSize, 8192);
    ASSERT_EQ(definition.exports.size(), 3u);
    struct Expected {
        const char* name;
        WORD ordinal;
        bool resident;
    };
    // Exports keep the order and the spelling of the definition, and their ordinals may have gaps.
    const Expected expected[] = {
        {"KTESTWNDPROC", 1, false}, {"ktestdlgproc", 2, true}, {"KTESTHOOKPROC", 5, false}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(definition.exports[i].name, expected[i].name);
        EXPECT_EQ(definition.exports[i].ordinal, expected[i].ordinal);
        EXPECT_EQ(definition.exports[i].resident, expected[i].resident);
    }
    // The lookup ignores case and returns a pointer into the exports vector, so the result is
    // valid only as long as the definition is.
    EXPECT_EQ(definition.findExport("KTESTDLGPROC"), &definition.exports[1]);
    // The WORD cast asks for the lookup by ordinal. 3 falls in the gap between 2 and 5 and must
    // give null, not the nearest or the third entry.
    EXPECT_EQ(definition.findExport(WORD(3)), nullptr);
}

TEST(ModuleDefinitionTest, TheSaversOwnDefinitionParses) {
    std::ifstream in(std::string(WRECK_SOURCE_DIR) + "/module/resources/wreck.def");
    ASSERT_TRUE(in);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    DefinitionError error;
    const auto definition = parse(text, error);
    ASSERT_TRUE(definition) << error.line << ": " << error.message;
    EXPECT_EQ(definition->name, "WRECK");
    EXPECT_EQ(definition->description, "SCRNSAVE :*WHOA!");
    // Seven exports, with ordinal 8 in use and 3 free: an ordinal is a value to search for, not a
    // position in the list.
    EXPECT_EQ(definition->exports.size(), 7u);
    EXPECT_EQ(definition->findExport(WORD(3)), nullptr);
    EXPECT_EQ(definition->findExport("TIMERPROC")->ordinal, 8);
}

TEST(ModuleDefinitionTest, MalformedLinesAreErrorsWithTheirLine) {
    struct Case {
        const char* text;
        unsigned line;
    };
    const Case cases[] = {
        {"", 0},                                    // no NAME at all
        {"NAME\n", 1},                              // no module name
        {"NAME A\nNAME B\n", 2},                    // a second name
        {"NAME A\nDESCRIPTION 'open\n", 2},         // unclosed quote
        {"NAME A\nDESCRIPTION text\n", 2},          // not quoted
        {"NAME A\n\n; note\nHEAPSIZE 70000\n", 4},  // beyond 16 bits
        {"NAME A\nSTACKSIZE 12k\n", 2},
        {"NAME A\nEXETYPE OS2\n", 2},
        {"NAME A\nCODE MOVEABLE SQUISHY\n", 2},
        {"NAME A\nIMPORTS KERNEL.1\n", 2},  // not supported
        {"NAME A\nEXPORTS\n    FOO\n", 3},  // no ordinal
        {"NAME A\nEXPORTS\n    FOO @\n", 3},
        {"NAME A\nEXPORTS\n    FOO @0\n", 3},
        {"NAME A\nEXPORTS\n    FOO @65536\n", 3},
        {"NAME A\nEXPORTS\n    FOO @1\n    BAR @1\n", 4},  // ordinal twice
        {"NAME A\nEXPORTS\n    FOO @1\n    foo @2\n", 4},  // name twice
        {"NAME A\nEXPORTS\n    FOO @1 RESIDENTNAME NONRESIDENTNAME\n", 3},
        {"NAME A\nEXPORTS\n    FOO @1 PRIVATE\n", 3},
        {"NAME A\nEXPORTS\n    1FOO @1\n", 3},
        {"NAME A\r\nEXPORTS\r\n    'FOO' @1\r\n", 3},
    };
    for (const Case& c : cases) {
        DefinitionError error;
        EXPECT_FALSE(parse(c.text, error)) << c.text;
        EXPECT_EQ(error.line, c.line) << c.text << " -> " << error.message;
        EXPECT_FALSE(error.message.empty());
    }
    DefinitionError error;
    // The module name is turned to upper case, an export may follow EXPORTS on the same line, and
    // no blank is needed before the '@'.
    const auto library = parse("LIBRARY pxwabout\nEXPORTS AboutPixieWare@1\n", error);
    ASSERT_TRUE(library) << error.message;
    EXPECT_EQ(library->kind, ModuleKind::Library);
    EXPECT_EQ(library->name, "PXWABOUT");
    EXPECT_EQ(library->findExport("aboutpixieware")->ordinal, 1);
}

// Reads the embedded image before each test but loads nothing. A test calls load() once per
// instance it wants, or changes a copy of image_ to make a load fail.
class ModuleTest : public wrecktest::PlatformTest {
  protected:
    void SetUp() override {
        std::string error;
        auto image = embeddedModuleImage(error);
        ASSERT_TRUE(image) << error;
        image_ = *image;
    }
    HINSTANCE load() {
        std::string error;
        // Failure is recorded with EXPECT because gtest's ASSERT macros can only be used in
        // functions returning void. The caller then gets a zero instance.
        const HINSTANCE instance = loadModule(system(), image_, &error);
        EXPECT_TRUE(instance) << error;
        return instance;
    }
    ModuleImage image_;
};

TEST_F(ModuleTest, ASecondLoadIsASecondInstanceWithThePreviousOne) {
    const HINSTANCE first = load();
    const HINSTANCE second = load();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    EXPECT_FALSE(previousInstance(first));
    EXPECT_EQ(previousInstance(second), first);
    const HMODULE module = GetModuleHandle("KTEST");
    ASSERT_TRUE(module);
    EXPECT_EQ(moduleHandleOf(first), module);
    EXPECT_EQ(moduleHandleOf(second), module);
    EXPECT_EQ(GetModuleHandle("ktest.exe"), module);
    // An instance handle carried in the pointer value is accepted in place of a name and leads to
    // the instance's module.
    EXPECT_EQ(GetModuleHandle(MAKEINTRESOURCE(second.value())), module);
    EXPECT_EQ(moduleDefinition(second)->name, "KTEST");

    // Both instances read the one module's resources.
    char text[8];
    // The count leaves out the terminating null, so 5 characters take 6 of the 8 bytes.
    EXPECT_EQ(LoadString(second, 1, text, sizeof text), 5);

    // Unloading the first instance takes it away as the second one's predecessor, but the module
    // stays while an instance is left. Only the second unload removes the module, and its
    // resources go with it.
    unloadModule(system(), first);
    EXPECT_FALSE(previousInstance(second));
    EXPECT_EQ(GetModuleHandle("KTEST"), module);
    unloadModule(system(), second);
    EXPECT_FALSE(GetModuleHandle("KTEST"));
    EXPECT_EQ(LoadString(second, 1, text, sizeof text), 0);
    EXPECT_EQ(system().handles().liveCount(), 0u);
}

TEST_F(ModuleTest, GetModuleFileNameIsTheProgramTruncatedToTheBuffer) {
    const HINSTANCE instance = load();
    char path[512];
    const INT length = GetModuleFileName(instance, path, sizeof path);
    ASSERT_GT(length, 0);
    EXPECT_EQ(length, static_cast<INT>(std::strlen(path)));
    EXPECT_NE(std::string(path).find("kernel_tests"), std::string::npos);
    char shortPath[5];
    // A buffer of 5 holds 4 characters and the null, and the return value is the length after
    // cutting, not the full one.
    EXPECT_EQ(GetModuleFileName(instance, shortPath, sizeof shortPath), 4);
    EXPECT_EQ(std::string(shortPath), std::string(path, 4));
    // Here a zero handle yields 0, unlike GetProcAddress, which takes it as the task's own module.
    EXPECT_EQ(GetModuleFileName(HINSTANCE(), path, sizeof path), 0);
}

TEST_F(ModuleTest, LoadFailsWithAMessageForAMissingExportOrCorruptResources) {
    ModuleImage missing = image_;
    missing.definition.name = "OTHER";
    // The last value, 14, is the definition line of the export; the error must quote it along with
    // the name.
    missing.definition.exports.push_back({"KTESTNOSUCHPROC", 9, false, 14});
    std::string error;
    EXPECT_FALSE(loadModule(system(), missing, &error));
    EXPECT_NE(error.find("KTESTNOSUCHPROC"), std::string::npos) << error;
    EXPECT_NE(error.find("line 14"), std::string::npos) << error;

    ModuleImage corrupt = image_;
    corrupt.definition.name = "CORRUPT";
    // first() only narrows the view to the leading half of the bytes, so image_ keeps its full
    // resources.
    corrupt.resources = corrupt.resources.first(corrupt.resources.size() / 2);
    EXPECT_FALSE(loadModule(system(), corrupt, &error));
    EXPECT_NE(error.find("corrupt resources"), std::string::npos) << error;
    // Both failed loads must have released whatever they had set up before they stopped.
    EXPECT_EQ(system().handles().liveCount(), 0u);
}

TEST_F(ModuleTest, GetProcAddressFindsExportsByNameAndOrdinal) {
    const HINSTANCE instance = load();
    // GetProcAddress is expected to return the address of the function itself, not of a thunk.
    const auto window = reinterpret_cast<FARPROC>(&KTESTWNDPROC);
    EXPECT_EQ(GetProcAddress(instance, "KTESTWNDPROC"), window);
    EXPECT_EQ(GetProcAddress(moduleHandleOf(instance), "ktestwndproc"), window);
    EXPECT_EQ(GetProcAddress(instance, MAKEINTRESOURCE(1)), window);
    EXPECT_EQ(GetProcAddress(instance, MAKEINTRESOURCE(5)),
              reinterpret_cast<FARPROC>(&KTESTHOOKPROC));
    EXPECT_EQ(GetProcAddress(instance, MAKEINTRESOURCE(3)), nullptr);
    EXPECT_EQ(GetProcAddress(instance, "KTESTPRIVATEPROC"), nullptr);  // defined, not exported
    // A zero handle is the task's own module; the pen entry is not there.
    EXPECT_EQ(GetProcAddress(HINSTANCE(), "KTESTWNDPROC"), window);
    EXPECT_EQ(GetProcAddress(HINSTANCE(), "RegisterPenApp"), nullptr);
    unloadModule(system(), instance);
    // With its only instance unloaded the task has no module left for a zero handle to mean.
    EXPECT_EQ(GetProcAddress(HINSTANCE(), "KTESTWNDPROC"), nullptr);
}

TEST_F(ModuleTest, ThunksAreDistinctLiveCodeThatCallsTheProcedure) {
    const HINSTANCE instance = load();
    const auto window = reinterpret_cast<FARPROC>(&KTESTWNDPROC);
    const FARPROC first = MakeProcInstance(window, instance);
    const FARPROC second = MakeProcInstance(window, instance);
    ASSERT_TRUE(first && second);
    // Each call makes a thunk of its own, even for the same procedure and instance, so each one
    // needs its own FreeProcInstance.
    EXPECT_NE(first, window);
    EXPECT_NE(first, second);
    // Called through with the procedure's own signature, arguments intact.
    const auto asWindowProc = reinterpret_cast<WNDPROC>(first);
    EXPECT_EQ(asWindowProc(HWND(7), 8, 9, 10), 7008019);
    // A thunk of a thunk calls the procedure itself.
    const FARPROC dialog = MakeProcInstance(reinterpret_cast<FARPROC>(&KTESTDLGPROC), instance);
    // nested must be bound to KTESTDLGPROC when it is made, not to dialog: dialog is freed below
    // while nested stays live.
    const FARPROC nested = MakeProcInstance(dialog, instance);
    EXPECT_EQ(thunkTarget(nested), reinterpret_cast<FARPROC>(&KTESTDLGPROC));
    EXPECT_EQ(reinterpret_cast<DLGPROC>(nested)(nullptr, 0x0110, 0, 0), TRUE);
    EXPECT_EQ(reinterpret_cast<DLGPROC>(nested)(nullptr, 0x0111, 0, 0), FALSE);
    FreeProcInstance(dialog);

    EXPECT_EQ(classifyProcedure(first), ProcedureKind::LiveThunk);
    EXPECT_EQ(classifyProcedure(window), ProcedureKind::Export);
    EXPECT_EQ(classifyProcedure(reinterpret_cast<FARPROC>(&KTESTPRIVATEPROC)),
              ProcedureKind::Other);
    EXPECT_EQ(classifyProcedure(nullptr), ProcedureKind::Null);
    EXPECT_EQ(thunkTarget(first), window);

    const auto thunks = [&] {
        unsigned count = 0;
        for (const LiveResource& live : system().liveResources())
            if (live.kind == "thunk") {
                ++count;
                EXPECT_NE(live.detail.find(" of KTEST, instance"), std::string::npos)
                    << live.detail;
            }
        return count;
    };
    // The three are first, second and nested; dialog has already been freed.
    EXPECT_EQ(thunks(), 3u);
    FreeProcInstance(first);
    EXPECT_EQ(classifyProcedure(first), ProcedureKind::FreedThunk);
    // A freed thunk no longer leads to its procedure, so thunkTarget hands back the pointer it was
    // given.
    EXPECT_EQ(thunkTarget(first), first);
    EXPECT_EQ(thunks(), 2u);
    // A freed slot is the last to be used again.
    const FARPROC third = MakeProcInstance(window, instance);
    EXPECT_NE(third, first);
    // The planned failure is used up by the next call. The call after it returns null for another
    // reason, its zero instance.
    system().faults().failNext("MakeProcInstance");
    EXPECT_EQ(MakeProcInstance(window, instance), nullptr);
    EXPECT_EQ(MakeProcInstance(window, HINSTANCE()), nullptr);
    FreeProcInstance(third);
    FreeProcInstance(second);
    EXPECT_EQ(thunks(), 1u);  // the thunk of the thunk, left for the system's end
}

#ifdef WRECK_CHECKING
using ModuleDeathTest = ModuleTest;

TEST_F(ModuleDeathTest, CheckingBuildStopsAtThunkFaults) {
    // The threadsafe style runs the test program anew for each death test, so the child loads its
    // own instance before it reaches the statement that must die.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const HINSTANCE instance = load();
    EXPECT_DEATH(MakeProcInstance(reinterpret_cast<FARPROC>(&KTESTPRIVATEPROC), instance),
                 "MakeProcInstance of a procedure that KTEST does not export");
    const FARPROC thunk = MakeProcInstance(reinterpret_cast<FARPROC>(&KTESTHOOKPROC), instance);
    FreeProcInstance(thunk);
    EXPECT_DEATH(FreeProcInstance(thunk), "a thunk already freed");
    EXPECT_DEATH(FreeProcInstance(reinterpret_cast<FARPROC>(&KTESTHOOKPROC)), "no instance thunk");
    // The freed slot is still callable and must stop with this message instead of reaching
    // KTESTHOOKPROC.
    EXPECT_DEATH(reinterpret_cast<HOOKPROC>(thunk)(1, 2, 3), "a freed instance thunk was called");
}
#endif

}  // namespace
