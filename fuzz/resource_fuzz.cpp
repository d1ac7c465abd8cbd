// Resource files and module definitions under arbitrary bytes.
//
// The input is read three ways: as a .res buffer by the reader, as the
// resources of a module that is then loaded and searched, and as the text of
// a module definition. What must hold:
//  - the reader never reads outside the buffer (the sanitizer watches a heap
//    copy of exactly the input's size), and every entry it accepts lies
//    inside it;
//  - a module loads exactly when the reader accepts its resources, and then
//    every resource found, loaded, sized and freed, and every string loaded,
//    stays inside its buffer and leaves nothing allocated;
//  - the definition parser answers a definition or an error with a line no
//    later than the text's last.
// Seed corpus: the .res files the build compiles (tests/kernel_tests.module/).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>

#include "headless/headless_host.h"
#include "kernel/module.h"
#include "kernel/resource.h"
#include "kernel/system.h"
#include "win16/kernel.h"

namespace {

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "resource_fuzz: %s\n", what);
    std::abort();
}

std::string argument(const win16::ResourceId& id) {
    return id.isNumber() ? std::string() : id.text();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto copy = std::make_unique<std::byte[]>(size ? size : 1);
    std::memcpy(copy.get(), data, size);
    const std::span<const std::byte> bytes(copy.get(), size);

    win16::ResourceError error;
    const auto entries = win16::readResources(bytes, error);
    if (entries) {
        for (const auto& entry : *entries)
            if (entry.data.data() < bytes.data() ||
                entry.data.data() + entry.data.size() > bytes.data() + bytes.size())
                broken("an entry lies outside the buffer");
    } else if (error.offset > size) {
        broken("an error offset beyond the buffer");
    }

    host::HeadlessHost machine;
    win16::System system(machine);
    win16::CurrentSystem current(system);
    win16::ModuleImage image;
    image.definition.name = "FUZZ";
    image.resources = bytes;
    const HINSTANCE instance = win16::loadModule(system, image);
    if (bool(instance) != bool(entries)) broken("loading disagrees with the reader");
    if (instance) {
        for (const auto& entry : *entries) {
            const std::string typeName = argument(entry.type);
            const std::string name = argument(entry.name);
            const LPCSTR typeArgument =
                entry.type.isNumber() ? MAKEINTRESOURCE(entry.type.number) : typeName.c_str();
            const LPCSTR nameArgument =
                entry.name.isNumber() ? MAKEINTRESOURCE(entry.name.number) : name.c_str();
            const HRSRC found = FindResource(instance, nameArgument, typeArgument);
            // Numbers 0 cannot be asked for; names with '?' may find an
            // earlier entry. Anything else is found.
            if (!found) continue;
            const HGLOBAL loaded = LoadResource(instance, found);
            if (loaded) {
                const auto* locked = static_cast<const std::byte*>(LockResource(loaded));
                if (!locked) broken("a loaded resource does not lock");
                const DWORD length = SizeofResource(instance, found);
                volatile unsigned sum = 0;
                for (DWORD i = 0; i < length; ++i) sum = sum + std::to_integer<unsigned>(locked[i]);
                FreeResource(loaded);
            }
        }
        for (UINT id = 0; id < 64; ++id) {
            char text[32];
            const INT length = LoadString(instance, id, text, sizeof text);
            if (length < 0 || length >= INT(sizeof text) || text[length] != '\0')
                broken("LoadString overran its limit");
        }
        win16::unloadModule(system, instance);
        if (!system.liveResources().empty()) broken("something was left allocated");
    }

    win16::DefinitionError problem;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto definition = win16::parseModuleDefinition(text, problem);
    if (!definition &&
        problem.line > static_cast<unsigned>(std::count(text.begin(), text.end(), '\n')) + 1)
        broken("an error on a line the text does not have");
    return 0;
}
