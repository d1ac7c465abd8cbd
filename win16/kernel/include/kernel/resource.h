// KERNEL resources: the reader of a module's compiled resources (the standard
// 32-bit .res format that windres writes), and what the rest of the platform
// reads through it.
//
// A .res file is a sequence of entries, each a header and the resource's
// bytes, every one starting on a DWORD boundary:
//
//   DWORD DataSize, DWORD HeaderSize,
//   TYPE, NAME      each 0xFFFF and a WORD number, or a NUL-terminated UTF-16
//                   string; padding to a DWORD boundary after NAME
//   DWORD DataVersion, WORD MemoryFlags, WORD LanguageId,
//   DWORD Version, DWORD Characteristics
//
// The first entry is empty (all zero but HeaderSize 32, type and name 0): it
// tells a 32-bit file from a 16-bit one. The reader checks every size against
// the buffer and refuses the whole file at the first thing that does not fit,
// so a corrupt file never makes it read out of bounds.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "win16/wintypes.h"

namespace win16 {

// Memory options of a resource, as the resource compiler records them.
inline constexpr WORD kResourceMoveable = 0x0010;
inline constexpr WORD kResourcePure = 0x0020;
inline constexpr WORD kResourcePreload = 0x0040;
inline constexpr WORD kResourceDiscardable = 0x1000;

// Windows 3.1 kept resources in the executable in units of 16 bytes (the
// alignment shift of the module), so a resource is as long as its data
// rounded up to 16, the rest zero: SizeofResource and the block that
// LoadResource makes show that length. Dialogs, strings and icons are read
// through resourceBytes(), which gives the data exactly.
inline constexpr DWORD kResourceAlignment = 16;

// A resource type or name: a number, or a name (kept in UTF-16 as stored).
struct ResourceId {
    WORD number = 0;
    std::u16string name;  // empty for a number

    bool isNumber() const { return name.empty(); }
    // "#100" for a number, the name otherwise (in the ANSI code page).
    std::string text() const;
};

struct ResourceEntry {
    ResourceId type;
    ResourceId name;
    WORD memoryFlags = 0;
    WORD language = 0;
    DWORD dataVersion = 0;
    DWORD version = 0;
    DWORD characteristics = 0;
    std::span<const std::byte> data;  // inside the buffer that was read
};

struct ResourceError {
    std::size_t offset = 0;  // byte of the buffer where the fault is
    std::string message;
};

// The entries of a .res buffer, in file order, without the empty first one.
// An empty buffer is a module without resources. The entries point into
// `bytes`, which must outlive them.
std::optional<std::vector<ResourceEntry>> readResources(std::span<const std::byte> bytes,
                                                        ResourceError& error);

// A type or name argument as FindResource takes it: MAKEINTRESOURCE(n), a
// name, or "#n" for the number n. nullopt for NULL or MAKEINTRESOURCE(0).
std::optional<ResourceId> resourceIdArgument(LPCSTR argument);
// Whether an entry's type or name is `wanted`: numbers equal, or names equal
// without regard to case (in the ANSI code page, as Windows compares them).
bool sameResourceId(const ResourceId& stored, const ResourceId& wanted);

// What the rest of the platform reads resources with (USER's dialog
// templates, icons and string table): the entry of the module that
// `instance` names (a module or an instance handle), found as FindResource
// finds it, or nullptr. Asks no fault plan and loads nothing.
const ResourceEntry* findResourceEntry(HINSTANCE instance, LPCSTR name, LPCSTR type);
// Its bytes exactly as compiled; empty when there is no such resource.
std::span<const std::byte> resourceBytes(HINSTANCE instance, LPCSTR name, LPCSTR type);
// The entry behind a handle FindResource gave, or nullptr.
const ResourceEntry* resourceEntry(HRSRC resource);

// The fault plan's "FindResource" and "LoadResource" name a resource as
// ResourceId::text() writes it: failName("FindResource", "#100").

// UTF-16 to the ANSI code page (Windows 1252); characters it lacks become '?'
// (a surrogate pair is one character).
std::string ansiFromUtf16(std::u16string_view text);

}  // namespace win16
