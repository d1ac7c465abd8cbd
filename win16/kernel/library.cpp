// KERNEL libraries: LoadLibrary, FreeLibrary, GetProcAddress.
//
// A library "x.dll" is the shared object x.so, looked for in the Windows
// directory, in the folder of the running program and then in ../lib/wreck
// beside it (where an installed program keeps its libraries), its name compared
// without case as DOS compares file names. It is opened with dlopen (all its
// references resolved at once, so a library that calls a platform function
// the program lacks fails to load instead of failing later) and its symbols
// are kept to itself.
//
// A library may carry a module definition (wreck_module_resources with a DEF
// in cmake/resources.cmake): its LIBRARY name, and EXPORTS that give its
// procedures ordinals, and resources of its own. Without one its module name
// is its file name in upper case, and GetProcAddress finds any procedure it
// defines by name, none by ordinal.
#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "kernel/module.h"
#include "kernel/system.h"
#include "win16/kernel.h"

namespace win16 {

namespace {

namespace fs = std::filesystem;

// LoadLibrary's failures, from the Windows 3.1 list of codes below 32.
constexpr WORD kOutOfMemory = 0;
constexpr WORD kFileNotFound = 2;
constexpr WORD kPathNotFound = 3;
constexpr WORD kInvalidExecutable = 11;

bool sameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The file in `directory` whose name is `file` without regard to case.
std::optional<fs::path> findInDirectory(const fs::path& directory, const std::string& file) {
    if (directory.empty()) return std::nullopt;
    std::error_code error;
    const fs::path exact = directory / file;
    if (fs::is_regular_file(exact, error)) return exact;
    for (fs::directory_iterator it(directory, error), end; !error && it != end;
         it.increment(error)) {
        if (sameText(it->path().filename().string(), file) && it->is_regular_file(error))
            return it->path();
    }
    return std::nullopt;
}

fs::path programDirectory() {
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : program.parent_path();
}

const void* objectBaseOf(const void* address) {
    Dl_info info{};
    return dladdr(address, &info) ? info.dli_fbase : nullptr;
}

Module* libraryModule(HINSTANCE library) {
    System* system = System::currentOrNull();
    if (!system || !library) return nullptr;
    auto* module =
        dynamic_cast<Module*>(system->handles().find(library.value(), HandleKind::Module));
    return module && module->library ? module : nullptr;
}

// Opens the library and fills the module; a code below 32 on failure.
WORD openLibrary(const fs::path& path, Module& module) {
    module.library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module.library) return kInvalidExecutable;
    link_map* map = nullptr;
    if (dlinfo(module.library, RTLD_DI_LINKMAP, &map) != 0 || !map) return kInvalidExecutable;
    module.libraryBase = objectBaseOf(map->l_ld);
    module.fileName = path.string();
    module.usage = 1;

    ModuleImage image;
    bool carriesDefinition = false;
    std::string error;
    if (!readEmbeddedModule(module.library, module.libraryBase, image, carriesDefinition, error))
        return kInvalidExecutable;
    if (!carriesDefinition) {
        module.definition.kind = ModuleKind::Library;
        module.definition.name = upper(path.stem().string());
        return HINSTANCE_ERROR;
    }
    module.definition = std::move(image.definition);
    if (!attachResources(module, image.resources, error)) return kInvalidExecutable;
    for (const ModuleExport& entry : module.definition.exports) {
        void* address = dlsym(module.library, entry.name.c_str());
        if (!address || objectBaseOf(address) != module.libraryBase) return kInvalidExecutable;
        module.exportAddresses.push_back(reinterpret_cast<FARPROC>(address));
    }
    return HINSTANCE_ERROR;
}

}  // namespace

}  // namespace win16

using namespace win16;

HINSTANCE LoadLibrary(LPCSTR name) {
    System& system = System::current();
    if (!name || IS_INTRESOURCE(name)) return HINSTANCE(kFileNotFound);
    if (system.faults().shouldFail("LoadLibrary", name)) return HINSTANCE(kOutOfMemory);
    const std::string_view text(name);
    // Our platform has no DOS paths to follow: only a bare file name is
    // looked for, in the two places above.
    if (text.empty() || text.find_first_of("/\\:") != std::string_view::npos)
        return HINSTANCE(text.empty() ? kFileNotFound : kPathNotFound);
    // "x.dll", "x" and any other "x.ext" are all the shared object x.so.
    const std::string base(text.substr(0, text.rfind('.')));
    if (base.empty()) return HINSTANCE(kFileNotFound);
    const std::string file = base + ".so";
    auto path = findInDirectory(system.windowsDirectory(), file);
    const fs::path programFolder = programDirectory();
    if (!path) path = findInDirectory(programFolder, file);
    if (!path && !programFolder.empty())
        path = findInDirectory(programFolder / ".." / "lib" / "wreck", file);
    if (!path) return HINSTANCE(kFileNotFound);
    std::error_code error;
    const fs::path canonical = fs::weakly_canonical(*path, error);
    const std::string key = (error ? *path : canonical).string();

    // Loaded already: the same handle, one more reference.
    for (Module* module : loadedModules()) {
        if (module->library && module->fileName == key) {
            ++module->usage;
            return HINSTANCE(module->self);
        }
    }
    auto module = std::make_unique<Module>();
    if (const WORD code = openLibrary(key, *module); code != HINSTANCE_ERROR)
        return HINSTANCE(code);
    Module& kept = *module;
    kept.self = system.handles().insert(std::move(module));
    if (!kept.self) return HINSTANCE(kOutOfMemory);
    return HINSTANCE(kept.self);
}

void FreeLibrary(HINSTANCE library) {
    Module* module = libraryModule(library);
    if (!module || --module->usage > 0) return;
    System& system = System::current();
    releaseModuleResources(system, *module);
    system.handles().remove(module->self);  // closes the shared object
}

FARPROC GetProcAddress(HINSTANCE handle, LPCSTR name) {
    // The 3.1 documentation leaves a zero handle unexplained. We read it as
    // the calling task's own module, as later Windows does with NULL: the
    // pen lookup passes whatever SM_PENWINDOWS gives, 0 included, and so
    // searches the program's own exports and finds nothing, without harm.
    const Module* module = handle ? findModule(handle) : taskModule();
    if (!module || !name) return nullptr;
    if (IS_INTRESOURCE(name)) {
        // By ordinal. Windows 3.1 could hand back garbage for an ordinal the
        // module does not export; we answer NULL.
        const ModuleExport* entry =
            module->definition.findExport(LOWORD(reinterpret_cast<uintptr_t>(name)));
        if (!entry) return nullptr;
        return module
            ->exportAddresses[static_cast<std::size_t>(entry - module->definition.exports.data())];
    }
    if (module->library && module->definition.exports.empty()) {
        void* address = dlsym(module->library, name);
        return address && objectBaseOf(address) == module->libraryBase
                   ? reinterpret_cast<FARPROC>(address)
                   : nullptr;
    }
    const ModuleExport* entry = module->definition.findExport(name);
    if (!entry) return nullptr;
    return module
        ->exportAddresses[static_cast<std::size_t>(entry - module->definition.exports.data())];
}
