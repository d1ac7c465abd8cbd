// KERNEL modules: a program's module definition and resources, its
// instances, the libraries it loads, and the instance thunks of its exported
// procedures.
//
// A host runs a program in three steps:
//
//   std::string error;
//   auto image = win16::embeddedModuleImage(error);      // what the build embedded
//   HINSTANCE instance = image ? win16::loadModule(system, *image, &error) : nullptr;
//   HINSTANCE previous = win16::previousInstance(instance);
//   ... WinMain(instance, previous, commandLine, SW_SHOWNORMAL) ...
//   win16::unloadModule(system, instance);
//
// Loading the same module (by name) again while it is loaded makes a second
// instance of it, as starting a program twice did; previousInstance() gives
// the instance that WinMain's hPrevInstance must be.
//
// The module and each of its instances have their own handle (both
// HandleKind::Module); every function that takes an HINSTANCE accepts either,
// as Windows does. A library has one handle, its module and only instance.
//
// Exported procedures are extern "C" functions of the program, named as in
// the module definition; loading resolves them with dlsym on the program
// itself, which must therefore be linked with its symbols exported (see
// wreck_export_platform in cmake/resources.cmake).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/handles.h"
#include "kernel/resource.h"
#include "win16/wintypes.h"

namespace win16 {

class System;

// ---- The module definition (.def) ----

enum class ModuleKind : uint8_t { Application, Library };

struct ModuleExport {
    std::string name;
    WORD ordinal = 0;
    // RESIDENTNAME puts the name in the resident table; names with an
    // ordinal go to the non-resident table unless so marked.
    bool resident = false;
    unsigned line = 0;  // of the definition, for messages
};

struct ModuleDefinition {
    ModuleKind kind = ModuleKind::Application;
    std::string name;                         // NAME or LIBRARY
    std::string description;                  // DESCRIPTION, without its quotes
    std::string exeType;                      // EXETYPE, upper case: "WINDOWS 3.1"
    std::string stub;                         // STUB, without its quotes
    std::vector<std::string> codeAttributes;  // CODE, upper case, in order
    std::vector<std::string> dataAttributes;  // DATA
    WORD heapSize = 0;
    WORD stackSize = 0;
    std::vector<ModuleExport> exports;  // in definition order

    // Names compare without case, as the loader of Windows compares them.
    const ModuleExport* findExport(std::string_view name) const;
    const ModuleExport* findExport(WORD ordinal) const;
};

struct DefinitionError {
    unsigned line = 0;  // 1-based; 0 for the file as a whole
    std::string message;
};

// Parses the text of a .def file. A malformed line is an error naming the
// line; nothing in the text can make the parser fail otherwise.
std::optional<ModuleDefinition> parseModuleDefinition(std::string_view text,
                                                      DefinitionError& error);

// ---- Loading a program ----

struct ModuleImage {
    ModuleDefinition definition;
    // A standard 32-bit .res file; it must outlive the module (the embedded
    // one lives as long as the program).
    std::span<const std::byte> resources;
    // What GetModuleFileName reports; empty: the running program's path.
    std::string fileName;
};

// The image the build embedded in the running program (wreck_module_resources
// in cmake/resources.cmake), or nullopt with a message naming the definition's
// file and line when there is none or it is malformed.
std::optional<ModuleImage> embeddedModuleImage(std::string& error);

// Registers the module (or, when a module of that name is loaded, a further
// instance of it) and returns the new instance, or 0 with a message when the
// resources are corrupt, an export is not a procedure of the program, or the
// handle table is full.
HINSTANCE loadModule(System& system, const ModuleImage& image, std::string* error = nullptr);
// The instance of the same module loaded most recently before `instance` and
// still loaded, or 0: WinMain's hPrevInstance.
HINSTANCE previousInstance(HINSTANCE instance);
// Ends an instance; the module goes with its last instance. Resources the
// program left loaded stay as global blocks, for the accounting to show.
void unloadModule(System& system, HINSTANCE instance);

// Frees the live instance thunks made for `instance`, as Windows frees them
// with the task's memory when it ends a task; returns how many. For a task
// the machine stopped in the middle of its work; a task that ends by itself
// frees its own.
unsigned releaseInstanceThunks(HINSTANCE instance);

// ---- For the rest of the platform ----

// The definition of the module that `instance` (a module, instance or
// library handle) names, or nullptr.
const ModuleDefinition* moduleDefinition(HINSTANCE instance);
// The module handle of an instance (a module or library handle is its own).
HMODULE moduleHandleOf(HINSTANCE instance);

enum class ProcedureKind : uint8_t {
    Null,
    LiveThunk,         // made by MakeProcInstance and not freed
    FreedThunk,        // a thunk address whose thunk was freed
    Export,            // an exported procedure of a loaded program module
    LibraryProcedure,  // code of a library loaded with LoadLibrary
    Other,             // anything else: the platform's own, or a stray pointer
};
// What a procedure pointer handed to the platform is, for USER's checks of
// dialog, hook and window procedures.
ProcedureKind classifyProcedure(FARPROC procedure);
// The procedure a live thunk calls; any other pointer is returned unchanged.
FARPROC thunkTarget(FARPROC procedure);

// ---- Inside the kernel ----

// The run-time state of one resource of a module.
struct ResourceState {
    uint16_t handle = 0;  // the HRSRC, made on the first FindResource
    HGLOBAL block;        // the loaded copy, while loaded
    unsigned usage = 0;   // LoadResource calls not yet freed
};

// A program or library module. (Modules and instances share a handle kind;
// tell them apart with dynamic_cast, never with HandleTable::get.)
class Module final : public HandleObject {
  public:
    Module();
    ~Module() override;
    std::string describe() const override;
    // Programs and their instances belong to the host that loaded them, not
    // to the program's code; a library is the program's and is accounted.
    bool permanent() const override { return library == nullptr; }

    uint16_t self = 0;    // this module's handle
    unsigned loadSerial;  // order of loading, for the task's module
    ModuleDefinition definition;
    std::vector<ResourceEntry> resources;
    std::vector<ResourceState> resourceStates;  // parallel to resources
    std::vector<FARPROC> exportAddresses;       // parallel to definition.exports
    std::string fileName;

    // Libraries only.
    void* library = nullptr;  // the dlopen handle
    const void* libraryBase = nullptr;
    unsigned usage = 0;  // LoadLibrary calls not yet freed

    // Programs only: live instances, oldest first.
    std::vector<uint16_t> instances;
    unsigned instancesMade = 0;

    bool exports(FARPROC procedure) const;
    const char* exportName(FARPROC procedure) const;
};

class Instance final : public HandleObject {
  public:
    Instance(uint16_t module, unsigned number);
    std::string describe() const override;
    bool permanent() const override { return true; }

    uint16_t module;
    unsigned number;  // 1 for the first instance of the module
};

// The module an instance, module or library handle names, or nullptr.
Module* findModule(HINSTANCE instance);
// Every loaded module and library of the current system.
std::vector<Module*> loadedModules();
// The program module a zero handle means: the task's own (the newest loaded).
Module* taskModule();

// Reads the definition and resources a module (a program or a library)
// carries, from its wreck_module symbol looked up in `scope` (a dlopen handle)
// that `objectBase` defines: false with a message when malformed. No symbol:
// true, with `found` false.
bool readEmbeddedModule(void* scope, const void* objectBase, ModuleImage& image, bool& found,
                        std::string& error);

// Removes a module's resource handles (before the module goes).
void releaseModuleResources(System& system, Module& module);

// Loads the resources of an image into a module: false with a message when
// they are corrupt.
bool attachResources(Module& module, std::span<const std::byte> resources, std::string& error);

}  // namespace win16
