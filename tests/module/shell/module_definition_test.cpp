// The module as the platform sees it: its name, its description, and its
// exported procedures by name and ordinal.
#include <gtest/gtest.h>

#include <cstring>

#include "display/saver.h"
#include "kernel/module.h"
#include "shell/password.h"
#include "support/module_fixture.h"

namespace {

class ModuleDefinitionTest : public wrecktest::ModuleTest {};

TEST_F(ModuleDefinitionTest, NameDescriptionAndExports) {
    start();
    const win16::ModuleDefinition* definition = win16::moduleDefinition(instance());
    ASSERT_NE(definition, nullptr);
    EXPECT_EQ(definition->name, "WRECK");
    EXPECT_EQ(definition->description, "SCRNSAVE :*WHOA!");
    EXPECT_EQ(definition->description.size(), 16u);
    EXPECT_EQ(definition->heapSize, 4000);
    EXPECT_EQ(definition->stackSize, 8192);

    struct Export {
        WORD ordinal;
        const char* name;
        FARPROC procedure;
    } exports[] = {
        {1, "SCREENSAVERPROC", (FARPROC)SCREENSAVERPROC},
        {2, "SCREENSAVERCONFIGUREDIALOG", (FARPROC)SCREENSAVERCONFIGUREDIALOG},
        {4, "DLGCHANGEPASSWORD", (FARPROC)DLGCHANGEPASSWORD},
        {5, "DLGGETPASSWORD", (FARPROC)DLGGETPASSWORD},
        {6, "DLGINVALIDPASSWORD", (FARPROC)DLGINVALIDPASSWORD},
        {7, "HELPMESSAGEFILTERHOOKFUNCTION", (FARPROC)HELPMESSAGEFILTERHOOKFUNCTION},
        {8, "TIMERPROC", (FARPROC)TIMERPROC},
    };
    EXPECT_EQ(definition->exports.size(), std::size(exports));
    for (const Export& e : exports) {
        const win16::ModuleExport* found = definition->findExport(e.ordinal);
        ASSERT_NE(found, nullptr) << e.ordinal;
        EXPECT_EQ(found->name, e.name);
        EXPECT_FALSE(found->resident) << e.name;
        // By name and by ordinal, the platform finds the procedure itself.
        EXPECT_EQ(GetProcAddress(instance(), e.name), e.procedure) << e.name;
        EXPECT_EQ(GetProcAddress(instance(), MAKEINTRESOURCE(e.ordinal)), e.procedure) << e.name;
    }
    EXPECT_EQ(definition->findExport(WORD{3}), nullptr);
    EXPECT_EQ(GetProcAddress(instance(), MAKEINTRESOURCE(3)), nullptr);
}

TEST_F(ModuleDefinitionTest, TheTenTextsOfTheStringTable) {
    start();
    struct Text {
        UINT id;
        const char* text;
    } texts[] = {
        {1000, "PWProtected"},
        {1001, "control.ini"},
        {1002, "ScreenSaver"},
        {1003, "Password"},
        {1004, "The values for New Password and Retype New Password do not match.\n\nTry again."},
        {1005, "Change Password"},
        {1006,
         "The value for Old Password is not correct.\n\nCheck your screen-saver password, and "
         "then try again."},
        {1007, "Screen Saver.WHOA!"},
        {1008,
         "Not enough memory to start Help.\n\nQuit one or more applications to increase "
         "available memory, and then try again."},
        {1009, "control.hlp"},
    };
    for (const Text& t : texts) {
        char buffer[256];
        EXPECT_EQ(LoadString(instance(), t.id, buffer, sizeof buffer), (INT)std::strlen(t.text));
        EXPECT_STREQ(buffer, t.text) << t.id;
    }
    char section[40];
    EXPECT_EQ(LoadString(instance(), 1007, section, sizeof section), 18);
}

}  // namespace
