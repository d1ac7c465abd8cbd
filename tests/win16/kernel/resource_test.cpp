// The resource reader and FindResource, LoadResource, LoadString and friends,
// over the resources windres compiled from tests/fixtures/resources/test.rc.
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "kernel/module.h"
#include "kernel/resource.h"
#include "memory.h"
#include "support/test_system.h"
#include "win16/windows.h"

namespace {

using namespace win16;

class ResourceTest : public wrecktest::PlatformTest {
  protected:
    void SetUp() override {
        std::string error;
        auto image = embeddedModuleImage(error);
        ASSERT_TRUE(image) << error;
        image_ = *image;
        instance = loadModule(system(), image_, &error);
        ASSERT_TRUE(instance) << error;
    }

    ModuleImage image_;
    HINSTANCE instance;
};

std::vector<std::byte> fixtureFile(const char* name) {
    std::ifstream in(std::string(WRECK_FIXTURES_DIR) + "/resources/" + name, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::byte> out(bytes.size());
    std::memcpy(out.data(), bytes.data(), bytes.size());
    return out;
}

TEST_F(ResourceTest, LoadStringConvertsToTheAnsiCodePageAndHonoursTheLimit) {
    struct Case {
        UINT id;
        INT size;
        const char* text;
    };
    const Case cases[] = {
        {1, 64, "First"},
        {2, 64, "Two\nlines"},        // a line feed, no carriage return
        {3, 64, "Caf\xE9 cr\xE8me"},  // Latin-1 letters keep their code
        {4, 64, "5 \x80 or ?"},       // the euro sign is 0x80; an arrow is not in 1252
        {17, 64, "Second block"},     // the next block of sixteen
        {1, 6, "First"},              // the size counts the terminating NUL
        {1, 5, "Firs"},
        {1, 1, ""},
        {5, 64, ""},    // missing in a block that exists
        {999, 64, ""},  // missing block
    };
    for (const Case& c : cases) {
        char buffer[64];
        std::memset(buffer, 'x', sizeof buffer);
        const INT length = LoadString(instance, c.id, buffer, c.size);
        EXPECT_STREQ(buffer, c.text) << "string " << c.id << " size " << c.size;
        EXPECT_EQ(length, static_cast<INT>(std::strlen(c.text))) << "string " << c.id;
    }
    char buffer[8] = "stale";
    EXPECT_EQ(LoadString(HINSTANCE(), 1, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
}

TEST_F(ResourceTest, FindResourceTakesNumbersNamesAndHashNumbers) {
    const HRSRC dib = FindResource(instance, MAKEINTRESOURCE(200), "DIB");
    ASSERT_TRUE(dib);
    EXPECT_EQ(FindResource(instance, "#200", "dib"), dib);  // same handle each time
    EXPECT_EQ(FindResource(moduleHandleOf(instance), MAKEINTRESOURCE(200), "Dib"), dib);
    EXPECT_TRUE(FindResource(instance, "picture", "DIB"));
    EXPECT_TRUE(FindResource(instance, MAKEINTRESOURCE(100), MAKEINTRESOURCE(RT_DIALOG)));
    EXPECT_TRUE(FindResource(instance, MAKEINTRESOURCE(100), "#5"));

    EXPECT_FALSE(FindResource(instance, MAKEINTRESOURCE(201), "DIB"));
    EXPECT_FALSE(FindResource(instance, MAKEINTRESOURCE(200), MAKEINTRESOURCE(RT_BITMAP)));
    EXPECT_FALSE(FindResource(instance, "#200x", "DIB"));  // a name, and there is none
    EXPECT_FALSE(FindResource(instance, nullptr, "DIB"));
    EXPECT_FALSE(FindResource(HINSTANCE(), MAKEINTRESOURCE(200), "DIB"));
}

TEST_F(ResourceTest, LoadedDibHoldsTheBitmapFileRoundedToSixteenBytes) {
    const std::vector<std::byte> file = fixtureFile("small.bmp");
    ASSERT_EQ(file.size(), 130u);
    const HRSRC found = FindResource(instance, MAKEINTRESOURCE(200), "DIB");
    EXPECT_EQ(SizeofResource(instance, found), 144u);
    EXPECT_EQ(resourceBytes(instance, MAKEINTRESOURCE(200), "DIB").size(), 130u);

    const HGLOBAL loaded = LoadResource(instance, found);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(LoadResource(instance, found), loaded);  // one block, two uses
    const auto* bytes = static_cast<const std::byte*>(LockResource(loaded));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(GlobalSize(loaded), 144u);
    EXPECT_EQ(std::memcmp(bytes, file.data(), file.size()), 0);
    for (std::size_t i = file.size(); i < 144; ++i) EXPECT_EQ(bytes[i], std::byte{0});
    EXPECT_TRUE(findGlobalBlock(loaded)->moveable());
    EXPECT_FALSE(findGlobalBlock(loaded)->discardable());

    // Freed by the last of its uses, locked or not; then a bad handle.
    EXPECT_EQ(FreeResource(loaded), FALSE);
    EXPECT_TRUE(findGlobalBlock(loaded));
    EXPECT_EQ(FreeResource(loaded), FALSE);
    EXPECT_FALSE(findGlobalBlock(loaded));
    EXPECT_NE(FreeResource(loaded), FALSE);
    EXPECT_TRUE(system().liveResources().empty()) << system().describeLiveResources();

    // A handle of one module means nothing to another instance's module.
    EXPECT_FALSE(LoadResource(HINSTANCE(), found));
    EXPECT_EQ(SizeofResource(HINSTANCE(), found), 0u);
}

TEST_F(ResourceTest, MemoryOptionsAreKeptPerResource) {
    const WORD dib = findResourceEntry(instance, MAKEINTRESOURCE(200), "DIB")->memoryFlags;
    EXPECT_EQ(dib, kResourceMoveable | kResourcePure);  // DISCARDABLE taken away by the build
    const WORD strings =
        findResourceEntry(instance, MAKEINTRESOURCE(1), MAKEINTRESOURCE(RT_STRING))->memoryFlags;
    EXPECT_EQ(strings, kResourceMoveable | kResourcePure | kResourcePreload | kResourceDiscardable);
    const HRSRC dialog = FindResource(instance, MAKEINTRESOURCE(100), MAKEINTRESOURCE(RT_DIALOG));
    EXPECT_EQ(resourceEntry(dialog)->memoryFlags,
              kResourceMoveable | kResourcePure | kResourceDiscardable);
}

TEST_F(ResourceTest, DialogTemplateAndIconArriveAsCompiled) {
    const auto dialog = resourceBytes(instance, MAKEINTRESOURCE(100), MAKEINTRESOURCE(RT_DIALOG));
    ASSERT_GE(dialog.size(), 18u);
    DWORD style;
    std::memcpy(&style, dialog.data(), 4);
    EXPECT_EQ(style,
              static_cast<DWORD>(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT));
    WORD items;
    std::memcpy(&items, dialog.data() + 8, 2);
    EXPECT_EQ(items, 4);

    // The icon group names its one image by number, as USER will follow it.
    const auto group = resourceBytes(instance, MAKEINTRESOURCE(1), MAKEINTRESOURCE(RT_GROUP_ICON));
    ASSERT_EQ(group.size(), 6u + 14u);
    WORD imageId;
    std::memcpy(&imageId, group.data() + 6 + 12, 2);
    const auto image = resourceBytes(instance, MAKEINTRESOURCE(imageId), MAKEINTRESOURCE(RT_ICON));
    const std::vector<std::byte> icon = fixtureFile("test.ico");
    ASSERT_EQ(image.size(), icon.size() - 22);
    EXPECT_EQ(std::memcmp(image.data(), icon.data() + 22, image.size()), 0);
}

TEST_F(ResourceTest, FaultPlanFailsFindAndLoadByName) {
    system().faults().failName("FindResource", "#200");
    EXPECT_FALSE(FindResource(instance, MAKEINTRESOURCE(200), "DIB"));
    EXPECT_TRUE(FindResource(instance, "Picture", "DIB"));
    system().faults().clear();
    const HRSRC found = FindResource(instance, MAKEINTRESOURCE(200), "DIB");
    system().faults().failNext("LoadResource");
    EXPECT_FALSE(LoadResource(instance, found));
    const HGLOBAL loaded = LoadResource(instance, found);
    EXPECT_TRUE(loaded);
    FreeResource(loaded);
}

// Reads a buffer of exactly `size` bytes on the heap, so that the sanitizer
// sees any read past its end.
void readExactly(const std::byte* bytes, std::size_t size, std::size_t whole, bool mustFail) {
    auto copy = std::make_unique<std::byte[]>(size ? size : 1);
    std::memcpy(copy.get(), bytes, size);
    ResourceError error;
    const auto entries = readResources({copy.get(), size}, error);
    if (mustFail) {
        EXPECT_FALSE(entries) << "accepted " << size << " of " << whole << " bytes";
    }
    if (!entries) return;
    for (const ResourceEntry& entry : *entries) {
        EXPECT_GE(entry.data.data(), copy.get());
        EXPECT_LE(entry.data.data() + entry.data.size(), copy.get() + size);
    }
}

TEST_F(ResourceTest, CorruptResourceFilesAreRefusedWithoutReadingOutside) {
    const auto whole = image_.resources;
    ResourceError error;
    const auto entries = readResources(whole, error);
    ASSERT_TRUE(entries) << error.message;
    // Two string blocks, the dialog, the icon's image and group, two DIBs.
    EXPECT_EQ(entries->size(), 7u);

    // Every truncation: whatever is accepted lies inside what is left.
    for (std::size_t size = 1; size < whole.size(); ++size)
        readExactly(whole.data(), size, whole.size(), false);

    // Every byte of every header field set to a hostile value.
    std::vector<std::byte> damaged(whole.begin(), whole.end());
    for (std::size_t at = 0; at < damaged.size(); ++at) {
        for (std::byte value : {std::byte{0xFF}, std::byte{0x7F}, std::byte{0x00}}) {
            const std::byte kept = damaged[at];
            damaged[at] = value;
            readExactly(damaged.data(), damaged.size(), damaged.size(), false);
            damaged[at] = kept;
        }
    }

    // Headers that lie, each refused outright: after the empty first entry,
    // one entry of the given bytes.
    auto file = [](std::vector<uint8_t> entry) {
        std::vector<uint8_t> bytes = {0, 0, 0, 0, 32, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0};
        bytes.resize(32, 0);
        bytes.insert(bytes.end(), entry.begin(), entry.end());
        std::vector<std::byte> out(bytes.size());
        std::memcpy(out.data(), bytes.data(), bytes.size());
        return out;
    };
    std::vector<uint8_t> fields(16, 0);
    auto with = [&](std::vector<uint8_t> start) {
        start.insert(start.end(), fields.begin(), fields.end());
        return start;
    };
    std::vector<std::vector<std::byte>> lies = {
        // data past the end
        file(with({0xFF, 0xFF, 0xFF, 0x7F, 32, 0, 0, 0, 0xFF, 0xFF, 10, 0, 0xFF, 0xFF, 1, 0})),
        // header past the end
        file(with({0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 10, 0, 0xFF, 0xFF, 1, 0})),
        // header smaller than its fields
        file(with({0, 0, 0, 0, 8, 0, 0, 0, 0xFF, 0xFF, 10, 0, 0xFF, 0xFF, 1, 0})),
        // names that leave no room for the fields
        file(with({0, 0, 0, 0, 32, 0, 0, 0, 'A', 0, 'B', 0, 'C', 0, 0, 0, 'D', 0, 'E', 0, 0, 0})),
        // a name with no end inside the header
        file({0,   0, 0,   0, 32,  0, 0,   0, 'A', 0, 'B', 0, 'C', 0, 'D', 0,
              'E', 0, 'F', 0, 'G', 0, 'H', 0, 'I', 0, 'J', 0, 'K', 0, 'L', 0}),
    };
    // Not a 32-bit file: the first entry is not the empty one.
    lies.push_back(file({}));
    lies.back()[10] = std::byte{5};
    for (const auto& lie : lies) readExactly(lie.data(), lie.size(), lie.size(), true);
}

TEST_F(ResourceTest, CorruptStringBlockLoadsNothing) {
    // A 32-bit .res with one string block whose first count runs past its data.
    std::vector<std::byte> res(32, std::byte{0});
    res[4] = std::byte{32};
    for (int i : {8, 9, 12, 13}) res[i] = std::byte{0xFF};
    const uint8_t entry[] = {4,    0,    0, 0, 32, 0, 0, 0, 0xFF, 0xFF, RT_STRING, 0,
                             0xFF, 0xFF, 1, 0, 0,  0, 0, 0, 0x30, 0x10, 9,         4,
                             0,    0,    0, 0, 0,  0, 0, 0, 0x40, 0,    'A',       0};
    for (uint8_t b : entry) res.push_back(std::byte{b});
    ModuleImage image;
    image.definition.name = "BROKEN";
    image.resources = res;
    std::string error;
    const HINSTANCE broken = loadModule(system(), image, &error);
    ASSERT_TRUE(broken) << error;
    char buffer[16] = "stale";
    EXPECT_EQ(LoadString(broken, 0, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
    unloadModule(system(), broken);
}

}  // namespace
