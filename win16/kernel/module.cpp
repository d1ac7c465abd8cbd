// KERNEL modules: loading a program's image, its instances, and the module
// queries (GetModuleHandle, GetModuleFileName).
#include "kernel/module.h"

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>

#include "kernel/system.h"
#include "win16/kernel.h"

namespace win16 {

namespace {

bool sameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

unsigned nextLoadSerial = 0;

// The layout of wreck_module, as cmake/resources.cmake writes it.
struct EmbeddedModule {
    const unsigned char* resources;
    unsigned long resourceSize;
    const char* definition;
    const char* definitionFile;
};

const void* objectBaseOf(const void* address) {
    Dl_info info{};
    return dladdr(address, &info) ? info.dli_fbase : nullptr;
}

std::string runningProgramPath() {
    std::error_code error;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
}

}  // namespace

Module::Module() : HandleObject(HandleKind::Module), loadSerial(++nextLoadSerial) {}

Module::~Module() {
    if (library) dlclose(library);
}

std::string Module::describe() const {
    if (!library) return "program " + definition.name;
    return "library " + definition.name + " (" + fileName + "), " + std::to_string(usage) +
           (usage == 1 ? " reference" : " references");
}

bool Module::exports(FARPROC procedure) const {
    return procedure && std::find(exportAddresses.begin(), exportAddresses.end(), procedure) !=
                            exportAddresses.end();
}

const char* Module::exportName(FARPROC procedure) const {
    for (std::size_t i = 0; i < exportAddresses.size(); ++i)
        if (procedure && exportAddresses[i] == procedure) return definition.exports[i].name.c_str();
    return nullptr;
}

Instance::Instance(uint16_t module, unsigned number)
    : HandleObject(HandleKind::Module), module(module), number(number) {}

std::string Instance::describe() const {
    const Module* owner = findModule(HINSTANCE(module));
    return "instance " + std::to_string(number) + " of " + (owner ? owner->definition.name : "?");
}

Module* findModule(HINSTANCE instance) {
    System* system = System::currentOrNull();
    if (!system || !instance) return nullptr;
    HandleObject* object = system->handles().find(instance.value(), HandleKind::Module);
    if (auto* module = dynamic_cast<Module*>(object)) return module;
    if (auto* entry = dynamic_cast<Instance*>(object))
        return dynamic_cast<Module*>(system->handles().find(entry->module, HandleKind::Module));
    return nullptr;
}

HMODULE moduleHandleOf(HINSTANCE instance) {
    const Module* module = findModule(instance);
    return module ? HMODULE(module->self) : HMODULE();
}

std::vector<Module*> loadedModules() {
    std::vector<Module*> out;
    System* system = System::currentOrNull();
    if (!system) return out;
    for (uint16_t handle : system->handles().live())
        if (auto* module = dynamic_cast<Module*>(system->handles().find(handle)))
            out.push_back(module);
    return out;
}

Module* taskModule() {
    Module* newest = nullptr;
    for (Module* module : loadedModules())
        if (!module->library && (!newest || module->loadSerial > newest->loadSerial))
            newest = module;
    return newest;
}

const ModuleDefinition* moduleDefinition(HINSTANCE instance) {
    const Module* module = findModule(instance);
    return module ? &module->definition : nullptr;
}

bool readEmbeddedModule(void* scope, const void* objectBase, ModuleImage& image, bool& found,
                        std::string& error) {
    // The symbol counts only when the object itself defines it: dlsym on a
    // library's handle also searches what the library depends on.
    const void* address = dlsym(scope, "wreck_module");
    found = address && objectBaseOf(address) == objectBase;
    if (!found) return true;
    const auto& embedded = *static_cast<const EmbeddedModule*>(address);
    const char* definition = embedded.definition;
    const char* file = embedded.definitionFile;
    if (!definition) {
        error = "the embedded module is malformed";
        return false;
    }
    const std::string fileName = file && *file ? file : "module definition";
    if (!*definition) {
        error = fileName + ": the module has no definition";
        return false;
    }
    DefinitionError problem;
    auto parsed = parseModuleDefinition(definition, problem);
    if (!parsed) {
        error = fileName + (problem.line ? ":" + std::to_string(problem.line) : std::string()) +
                ": " + problem.message;
        return false;
    }
    image.definition = std::move(*parsed);
    image.resources = std::as_bytes(std::span(embedded.resources, embedded.resourceSize));
    return true;
}

std::optional<ModuleImage> embeddedModuleImage(std::string& error) {
    ModuleImage image;
    bool found = false;
    void* program = dlopen(nullptr, RTLD_NOW);
    const bool ok = readEmbeddedModule(
        program, objectBaseOf(reinterpret_cast<const void*>(&embeddedModuleImage)), image, found,
        error);
    if (program) dlclose(program);
    if (!ok) return std::nullopt;
    if (!found) {
        error =
            "the program carries no module (is it built with wreck_module_resources and "
            "wreck_export_platform?)";
        return std::nullopt;
    }
    return image;
}

HINSTANCE loadModule(System& system, const ModuleImage& image, std::string* error) {
    std::string problem;
    auto fail = [&](std::string message) {
        if (error) *error = std::move(message);
        return HINSTANCE();
    };
    Module* module = nullptr;
    for (Module* loaded : loadedModules())
        if (!loaded->library && sameText(loaded->definition.name, image.definition.name))
            module = loaded;
    if (!module) {
        auto made = std::make_unique<Module>();
        made->definition = image.definition;
        made->fileName = image.fileName.empty() ? runningProgramPath() : image.fileName;
        if (!attachResources(*made, image.resources, problem))
            return fail(image.definition.name + ": " + problem);
        void* program = dlopen(nullptr, RTLD_NOW);
        for (const ModuleExport& entry : made->definition.exports) {
            // The linkers of Windows matched export names without case by
            // default; C names have one, so the exact name, then upper case.
            void* symbol = dlsym(program, entry.name.c_str());
            if (!symbol) {
                std::string upperName = entry.name;
                for (char& c : upperName)
                    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                symbol = dlsym(program, upperName.c_str());
            }
            auto* address = reinterpret_cast<FARPROC>(symbol);
            if (!address) {
                if (program) dlclose(program);
                return fail(image.definition.name + ": export " + entry.name + " (line " +
                            std::to_string(entry.line) +
                            " of the definition) is not an extern \"C\" procedure of the program");
            }
            made->exportAddresses.push_back(address);
        }
        if (program) dlclose(program);
        Module& kept = *made;
        kept.self = system.handles().insert(std::move(made));
        if (!kept.self) return fail("the handle table is full");
        module = &kept;
    }
    const unsigned number = module->instancesMade + 1;
    const uint16_t instance =
        system.handles().insert(std::make_unique<Instance>(module->self, number));
    if (!instance) {
        if (module->instances.empty()) {
            releaseModuleResources(system, *module);
            system.handles().remove(module->self);
        }
        return fail("the handle table is full");
    }
    module->instancesMade = number;
    module->instances.push_back(instance);
    return HINSTANCE(instance);
}

HINSTANCE previousInstance(HINSTANCE instance) {
    Module* module = findModule(instance);
    if (!module) return nullptr;
    const auto at = std::find(module->instances.begin(), module->instances.end(), instance.value());
    if (at == module->instances.end() || at == module->instances.begin()) return nullptr;
    return HINSTANCE(*std::prev(at));
}

void unloadModule(System& system, HINSTANCE instance) {
    auto* entry =
        dynamic_cast<Instance*>(system.handles().find(instance.value(), HandleKind::Module));
    if (!entry) return;
    Module* module = findModule(instance);
    system.handles().remove(instance.value());
    if (!module) return;
    std::erase(module->instances, instance.value());
    if (module->instances.empty()) {
        releaseModuleResources(system, *module);
        system.handles().remove(module->self);
    }
}

}  // namespace win16

using namespace win16;

HMODULE GetModuleHandle(LPCSTR name) {
    // Windows 3.1 also takes an instance handle here, in the low word of a
    // pointer whose selector is zero, and answers that instance's module.
    if (IS_INTRESOURCE(name))
        return moduleHandleOf(HINSTANCE(LOWORD(reinterpret_cast<uintptr_t>(name))));
    // A module name; a file name ("PXWABOUT.DLL", a path) names the module of
    // the same base name.
    std::string_view wanted(name);
    if (const auto slash = wanted.find_last_of("/\\:"); slash != std::string_view::npos)
        wanted.remove_prefix(slash + 1);
    if (const auto dot = wanted.rfind('.'); dot != std::string_view::npos)
        wanted = wanted.substr(0, dot);
    for (Module* module : loadedModules())
        if (sameText(module->definition.name, wanted)) return HMODULE(module->self);
    return nullptr;
}

INT GetModuleFileName(HINSTANCE instance, LPSTR out, INT size) {
    if (!out || size <= 0) return 0;
    out[0] = '\0';
    const Module* module = findModule(instance);
    if (!module) return 0;
    const std::size_t copied =
        std::min(module->fileName.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(out, module->fileName.data(), copied);
    out[copied] = '\0';
    return static_cast<INT>(copied);
}
