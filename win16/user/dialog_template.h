// DIALOG templates as a resource compiler writes them: a header (style,
// caption, font) and the controls in template order. Strings are stored as
// UTF-16 and come out in the ANSI code page.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "win16/wintypes.h"

namespace win16::user {

struct DialogItemTemplate {
    DWORD style = 0;
    DWORD exStyle = 0;
    INT x = 0, y = 0, cx = 0, cy = 0;  // dialog units
    WORD id = 0;
    std::string className;  // "BUTTON", "EDIT", "STATIC", ... (atoms resolved)
    std::string text;
    std::optional<WORD> textOrdinal;  // a resource number in place of a text (icons)
};

struct DialogTemplate {
    DWORD style = 0;
    DWORD exStyle = 0;
    INT x = 0, y = 0, cx = 0, cy = 0;  // dialog units
    std::string menu;
    std::string className;  // empty: the dialog class
    std::string caption;
    INT pointSize = 0;  // with DS_SETFONT
    std::string faceName;
    std::vector<DialogItemTemplate> items;
};

// The template, or nothing when the bytes are not a well-formed DIALOG
// template (never reads outside them).
std::optional<DialogTemplate> parseDialogTemplate(std::span<const std::byte> bytes);

// A UTF-16 code unit in the ANSI code page, '?' when it has no place there.
char ansiFromUtf16(uint16_t unit);

}  // namespace win16::user
