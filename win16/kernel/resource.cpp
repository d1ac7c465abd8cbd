// KERNEL resources: the .res reader, FindResource and its family, LoadString.
#include "kernel/resource.h"

#include <algorithm>
#include <cstring>

#include "kernel/module.h"
#include "kernel/system.h"
#include "memory.h"
#include "win16/kernel.h"

namespace win16 {

namespace {

// Windows 1252 from 0x80 to 0x9F. The five positions it leaves undefined map
// to the C1 controls of the same number, as Windows' own table does, so that
// they survive a round trip.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char ansiFromUnicode(char32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
    for (int i = 0; i < 32; ++i)
        if (kHighControls[i] == c) return static_cast<char>(0x80 + i);
    return '?';
}

char16_t unicodeFromAnsi(unsigned char c) {
    return c >= 0x80 && c < 0xA0 ? kHighControls[c - 0x80] : char16_t(c);
}

// Upper case for comparing names, over the letters of the ANSI code page.
char16_t foldCase(char16_t c) {
    if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 0x20);
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 0x20);
    switch (c) {
        case 0xFF: return 0x0178;
        case 0x0161: return 0x0160;
        case 0x0153: return 0x0152;
        case 0x017E: return 0x017D;
        default: return c;
    }
}

WORD readWord(std::span<const std::byte> bytes, std::size_t at) {
    return static_cast<WORD>(std::to_integer<unsigned>(bytes[at]) |
                             std::to_integer<unsigned>(bytes[at + 1]) << 8);
}

DWORD readDword(std::span<const std::byte> bytes, std::size_t at) {
    return readWord(bytes, at) | static_cast<DWORD>(readWord(bytes, at + 2)) << 16;
}

// A type or name field from `at`, inside the header that ends at `end`.
bool readId(std::span<const std::byte> bytes, std::size_t& at, std::size_t end, ResourceId& id) {
    if (end - at < 2) return false;
    if (readWord(bytes, at) == 0xFFFF) {
        if (end - at < 4) return false;
        id.number = readWord(bytes, at + 2);
        at += 4;
        return true;
    }
    for (;;) {
        if (end - at < 2) return false;  // no terminating NUL inside the header
        const char16_t c = readWord(bytes, at);
        at += 2;
        if (c == 0) break;
        id.name += c;
    }
    return !id.name.empty();
}

constexpr std::size_t align4(std::size_t n) {
    return (n + 3) & ~std::size_t{3};
}

// The handle FindResource gives: one per resource of a module, made on the
// first search and kept with the module, as Windows' HRSRC is an entry of
// the module's resource table.
class ResourceHandle final : public HandleObject {
  public:
    ResourceHandle(uint16_t module, std::size_t index, std::string what)
        : HandleObject(HandleKind::Resource),
          module(module),
          index(index),
          what_(std::move(what)) {}
    static bool accepts(HandleKind kind) { return kind == HandleKind::Resource; }
    std::string describe() const override { return what_; }
    bool permanent() const override { return true; }

    uint16_t module;
    std::size_t index;

  private:
    std::string what_;
};

std::string resourceDescription(const Module& module, const ResourceEntry& entry) {
    return entry.type.text() + " " + entry.name.text() + " of " + module.definition.name;
}

std::optional<std::size_t> findIndex(const Module& module, const ResourceId& name,
                                     const ResourceId& type) {
    for (std::size_t i = 0; i < module.resources.size(); ++i) {
        const ResourceEntry& entry = module.resources[i];
        if (sameResourceId(entry.type, type) && sameResourceId(entry.name, name)) return i;
    }
    return std::nullopt;
}

// The resource behind a handle, with its module; the instance, when given,
// must name the same module (a handle from another module's table means
// nothing in this one).
struct FoundResource {
    Module* module = nullptr;
    std::size_t index = 0;
};

std::optional<FoundResource> lookUp(HINSTANCE instance, HRSRC resource) {
    auto* handle = System::current().handles().get<ResourceHandle>(resource.value());
    if (!handle) return std::nullopt;
    Module* module = findModule(HINSTANCE(handle->module));
    if (!module || handle->index >= module->resources.size()) return std::nullopt;
    if (findModule(instance) != module) return std::nullopt;
    return FoundResource{module, handle->index};
}

DWORD alignedSize(std::size_t size) {
    return static_cast<DWORD>((size + kResourceAlignment - 1) / kResourceAlignment *
                              kResourceAlignment);
}

}  // namespace

std::string ResourceId::text() const {
    return isNumber() ? "#" + std::to_string(number) : ansiFromUtf16(name);
}

std::string ansiFromUtf16(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            ++i;  // a pair is one character, and none of the code page's
            out += '?';
            continue;
        }
        out += ansiFromUnicode(c);
    }
    return out;
}

std::optional<std::vector<ResourceEntry>> readResources(std::span<const std::byte> bytes,
                                                        ResourceError& error) {
    std::vector<ResourceEntry> entries;
    // The smallest header: the two sizes, two numbered ids, the fixed fields.
    constexpr std::size_t kSmallestHeader = 8 + 4 + 4 + 16;
    std::size_t offset = 0;
    bool first = true;
    auto fail = [&](std::size_t at, const char* message) {
        error = {at, message};
        return std::nullopt;
    };
    while (offset < bytes.size()) {
        const std::size_t left = bytes.size() - offset;
        if (left < 8) return fail(offset, "truncated resource header");
        const DWORD dataSize = readDword(bytes, offset);
        const DWORD headerSize = readDword(bytes, offset + 4);
        if (headerSize < kSmallestHeader || headerSize > left || headerSize % 4 != 0)
            return fail(offset + 4, "resource header size out of range");
        const std::size_t headerEnd = offset + headerSize;
        ResourceEntry entry;
        std::size_t at = offset + 8;
        if (!readId(bytes, at, headerEnd, entry.type)) return fail(at, "malformed resource type");
        if (!readId(bytes, at, headerEnd, entry.name)) return fail(at, "malformed resource name");
        at = offset + align4(at - offset);
        if (headerEnd < at || headerEnd - at < 16)
            return fail(at, "resource header too short for its names");
        entry.dataVersion = readDword(bytes, at);
        entry.memoryFlags = readWord(bytes, at + 4);
        entry.language = readWord(bytes, at + 6);
        entry.version = readDword(bytes, at + 8);
        entry.characteristics = readDword(bytes, at + 12);
        if (dataSize > left - headerSize) return fail(offset, "resource data runs past the end");
        entry.data = bytes.subspan(headerEnd, dataSize);
        if (first) {
            if (dataSize != 0 || !entry.type.isNumber() || entry.type.number != 0 ||
                !entry.name.isNumber() || entry.name.number != 0)
                return fail(0, "not a 32-bit resource file");
            first = false;
        } else {
            entries.push_back(std::move(entry));
        }
        // The padding after the last resource may be missing.
        offset = std::min(bytes.size(), align4(headerEnd + dataSize));
    }
    return entries;
}

std::optional<ResourceId> resourceIdArgument(LPCSTR argument) {
    ResourceId id;
    if (IS_INTRESOURCE(argument)) {
        id.number = LOWORD(reinterpret_cast<uintptr_t>(argument));
        if (id.number == 0) return std::nullopt;
        return id;
    }
    const std::string_view text(argument);
    if (text.empty()) return std::nullopt;
    // "#100" is the number 100. Anything else after '#' stays a name, which
    // no compiled numbered resource can match.
    if (text.size() >= 2 && text.size() <= 6 && text[0] == '#' &&
        std::all_of(text.begin() + 1, text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        unsigned long value = 0;
        for (char c : text.substr(1)) value = value * 10 + static_cast<unsigned>(c - '0');
        if (value == 0) return std::nullopt;
        if (value <= 0xFFFF) {
            id.number = static_cast<WORD>(value);
            return id;
        }
    }
    for (char c : text) id.name += unicodeFromAnsi(static_cast<unsigned char>(c));
    return id;
}

bool sameResourceId(const ResourceId& stored, const ResourceId& wanted) {
    if (stored.isNumber() || wanted.isNumber())
        return stored.isNumber() && wanted.isNumber() && stored.number == wanted.number;
    return stored.name.size() == wanted.name.size() &&
           std::equal(stored.name.begin(), stored.name.end(), wanted.name.begin(),
                      [](char16_t a, char16_t b) { return foldCase(a) == foldCase(b); });
}

bool attachResources(Module& module, std::span<const std::byte> resources, std::string& error) {
    ResourceError problem;
    auto entries = readResources(resources, problem);
    if (!entries) {
        error =
            "corrupt resources at byte " + std::to_string(problem.offset) + ": " + problem.message;
        return false;
    }
    module.resources = std::move(*entries);
    module.resourceStates.assign(module.resources.size(), {});
    return true;
}

void releaseModuleResources(System& system, Module& module) {
    for (ResourceState& state : module.resourceStates) {
        if (state.handle && system.handles().get<ResourceHandle>(state.handle))
            system.handles().remove(state.handle);
        state.handle = 0;
    }
}

const ResourceEntry* findResourceEntry(HINSTANCE instance, LPCSTR name, LPCSTR type) {
    const auto nameId = resourceIdArgument(name);
    const auto typeId = resourceIdArgument(type);
    const Module* module = findModule(instance);
    if (!module || !nameId || !typeId) return nullptr;
    const auto index = findIndex(*module, *nameId, *typeId);
    return index ? &module->resources[*index] : nullptr;
}

std::span<const std::byte> resourceBytes(HINSTANCE instance, LPCSTR name, LPCSTR type) {
    const ResourceEntry* entry = findResourceEntry(instance, name, type);
    return entry ? entry->data : std::span<const std::byte>{};
}

const ResourceEntry* resourceEntry(HRSRC resource) {
    auto* handle = System::current().handles().get<ResourceHandle>(resource.value());
    if (!handle) return nullptr;
    const Module* module = findModule(HINSTANCE(handle->module));
    if (!module || handle->index >= module->resources.size()) return nullptr;
    return &module->resources[handle->index];
}

}  // namespace win16

using namespace win16;

HRSRC FindResource(HINSTANCE instance, LPCSTR name, LPCSTR type) {
    System& system = System::current();
    const auto nameId = resourceIdArgument(name);
    const auto typeId = resourceIdArgument(type);
    // The fault plan names a resource as Windows writes one: "#100" or NAME.
    if (system.faults().shouldFail("FindResource", nameId ? nameId->text() : std::string()))
        return nullptr;
    Module* module = findModule(instance);
    if (!module || !nameId || !typeId) return nullptr;
    const auto index = findIndex(*module, *nameId, *typeId);
    if (!index) return nullptr;
    ResourceState& state = module->resourceStates[*index];
    if (!state.handle || !system.handles().get<ResourceHandle>(state.handle)) {
        state.handle = system.handles().insert(std::make_unique<ResourceHandle>(
            moduleHandleOf(instance).value(), *index,
            resourceDescription(*module, module->resources[*index])));
        if (!state.handle) return nullptr;
    }
    return HRSRC(state.handle);
}

HGLOBAL LoadResource(HINSTANCE instance, HRSRC resource) {
    System& system = System::current();
    const auto found = lookUp(instance, resource);
    const ResourceEntry* entry = found ? &found->module->resources[found->index] : nullptr;
    if (system.faults().shouldFail("LoadResource", entry ? entry->name.text() : std::string()))
        return nullptr;
    if (!found) return nullptr;
    ResourceState& state = found->module->resourceStates[found->index];
    // Loaded already: the same block, one more use, as Windows counts them.
    if (state.block && findGlobalBlock(state.block)) {
        ++state.usage;
        return state.block;
    }
    std::vector<std::byte> bytes(alignedSize(entry->data.size()), std::byte{0});
    std::copy(entry->data.begin(), entry->data.end(), bytes.begin());
    UINT flags = GMEM_FIXED;
    if (entry->memoryFlags & kResourceMoveable) {
        flags = GMEM_MOVEABLE;
        if (entry->memoryFlags & kResourceDiscardable) flags |= GMEM_DISCARDABLE;
    }
    state.block =
        makeGlobalBlock(bytes, flags, "resource " + resourceDescription(*found->module, *entry));
    state.usage = state.block ? 1 : 0;
    return state.block;
}

void* LockResource(HGLOBAL resource) {
    return GlobalLock(resource);
}

BOOL FreeResource(HGLOBAL resource) {
    System& system = System::current();
    if (!resource) return TRUE;
    for (Module* module : loadedModules()) {
        for (ResourceState& state : module->resourceStates) {
            if (state.block != resource) continue;
            if (!findGlobalBlock(resource)) {
                // Freed behind our back with GlobalFree: nothing left to free.
                state = {state.handle, nullptr, 0};
                return TRUE;
            }
            if (--state.usage == 0) {
                // The last use frees the block even while it is locked: the
                // documented way to be done with a resource is LockResource,
                // then FreeResource, with no unlock between.
                system.handles().remove(resource.value());
                state.block = nullptr;
            }
            // Windows 3.1 answers zero for success here.
            return FALSE;
        }
    }
    return TRUE;
}

DWORD SizeofResource(HINSTANCE instance, HRSRC resource) {
    const auto found = lookUp(instance, resource);
    return found ? alignedSize(found->module->resources[found->index].data.size()) : 0;
}

INT LoadString(HINSTANCE instance, UINT id, LPSTR out, INT size) {
    if (!out || size <= 0) return 0;
    out[0] = '\0';
    const Module* module = findModule(instance);
    if (!module) return 0;
    // Strings are stored sixteen to a block: block n + 1 holds 16n to 16n + 15,
    // each a WORD count and that many UTF-16 units, an empty one a zero count.
    ResourceId type;
    type.number = RT_STRING;
    ResourceId name;
    name.number = static_cast<WORD>((id >> 4) + 1);
    const auto index = findIndex(*module, name, type);
    if (!index) return 0;
    const std::span<const std::byte> block = module->resources[*index].data;
    std::size_t at = 0;
    for (unsigned i = 0; i < 16; ++i) {
        if (block.size() - at < 2) return 0;
        const std::size_t length = readWord(block, at);
        at += 2;
        if ((block.size() - at) / 2 < length) return 0;
        if (i == (id & 15u)) {
            std::u16string text(length, u'\0');
            for (std::size_t c = 0; c < length; ++c) text[c] = readWord(block, at + 2 * c);
            const std::string ansi = ansiFromUtf16(text);
            // The size counts the terminating NUL.
            const std::size_t copied = std::min(ansi.size(), static_cast<std::size_t>(size - 1));
            std::memcpy(out, ansi.data(), copied);
            out[copied] = '\0';
            return static_cast<INT>(copied);
        }
        at += 2 * length;
    }
    return 0;
}
