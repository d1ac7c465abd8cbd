// The module-definition (.def) parser.
//
// A statement starts a line with its keyword (in any case); ';' starts a
// comment that runs to the end of the line, except inside quotes. Lines
// after EXPORTS that do not start with a keyword are export definitions:
//
//   name @ordinal [RESIDENTNAME | NONRESIDENTNAME] [NODATA]
//
// The platform has no linker to assign ordinals, so every export names one.
// Statements we do not know (IMPORTS, SEGMENTS, ...) are errors rather than
// silently ignored: a definition the platform cannot honour should not load.
#include <algorithm>
#include <cctype>
#include <charconv>

#include "kernel/module.h"

namespace win16 {

namespace {

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

bool sameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

struct Token {
    std::string text;
    bool quoted = false;
};

// Splits a line into words and quoted strings ('...' or "...", a doubled
// quote standing for one), dropping a comment. False on an unclosed quote.
bool tokenize(std::string_view line, std::vector<Token>& tokens, std::string& problem) {
    std::size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == ';') break;
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        if (c == '\'' || c == '"') {
            Token token{{}, true};
            ++i;
            bool closed = false;
            while (i < line.size()) {
                if (line[i] == c) {
                    if (i + 1 < line.size() && line[i + 1] == c) {
                        token.text += c;
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                token.text += line[i++];
            }
            if (!closed) {
                problem = "unclosed quote";
                return false;
            }
            tokens.push_back(std::move(token));
            continue;
        }
        // '@' stands alone so that "name@1", "name @1" and "name @ 1" all read
        // the same.
        if (c == '@') {
            tokens.push_back({"@", false});
            ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i])) &&
               line[i] != ';' && line[i] != '@' && line[i] != '\'' && line[i] != '"')
            ++i;
        tokens.push_back({std::string(line.substr(start, i - start)), false});
    }
    return true;
}

// A decimal or 0x-hexadecimal number up to `limit`.
std::optional<unsigned long> number(std::string_view text, unsigned long limit) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    unsigned long value = 0;
    const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || status != std::errc() || end != text.data() + text.size() || value > limit)
        return std::nullopt;
    return value;
}

bool isIdentifier(std::string_view name) {
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '?' || c == '$';
    });
}

constexpr std::string_view kStatements[] = {"NAME",      "LIBRARY", "DESCRIPTION", "EXETYPE",
                                            "STUB",      "CODE",    "DATA",        "HEAPSIZE",
                                            "STACKSIZE", "EXPORTS"};

bool isStatement(std::string_view word) {
    return std::any_of(std::begin(kStatements), std::end(kStatements),
                       [&](std::string_view s) { return sameText(s, word); });
}

constexpr std::string_view kCodeAttributes[] = {
    "PRELOAD",     "LOADONCALL",     "MOVEABLE",      "MOVABLE",     "FIXED",
    "DISCARDABLE", "NONDISCARDABLE", "EXECUTEONLY",   "EXECUTEREAD", "SHARED",
    "NONSHARED",   "CONFORMING",     "NONCONFORMING", "IOPL",        "NOIOPL"};
constexpr std::string_view kDataAttributes[] = {
    "PRELOAD", "LOADONCALL", "MOVEABLE", "MOVABLE",  "FIXED",     "DISCARDABLE", "NONDISCARDABLE",
    "NONE",    "SINGLE",     "MULTIPLE", "READONLY", "READWRITE", "SHARED",      "NONSHARED"};

template <std::size_t N>
bool known(const std::string_view (&list)[N], std::string_view word) {
    return std::any_of(std::begin(list), std::end(list),
                       [&](std::string_view s) { return sameText(s, word); });
}

class Parser {
  public:
    std::optional<ModuleDefinition> run(std::string_view text, DefinitionError& error) {
        unsigned lineNumber = 0;
        while (!text.empty()) {
            ++lineNumber;
            const std::size_t end = text.find('\n');
            std::string_view line = text.substr(0, end);
            text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            std::vector<Token> tokens;
            std::string problem;
            if (!tokenize(line, tokens, problem) || !statement(tokens, lineNumber, problem)) {
                error = {lineNumber, problem};
                return std::nullopt;
            }
        }
        if (!seenName_) {
            error = {0, "no NAME or LIBRARY statement"};
            return std::nullopt;
        }
        return std::move(definition_);
    }

  private:
    bool statement(const std::vector<Token>& tokens, unsigned line, std::string& problem) {
        if (tokens.empty()) return true;
        const Token& first = tokens.front();
        if (first.quoted || !isStatement(first.text)) {
            if (inExports_) return exportLine(tokens, 0, line, problem);
            problem = first.quoted ? "a statement must start with a keyword"
                                   : "unknown statement " + first.text;
            return false;
        }
        const std::string keyword = upper(first.text);
        inExports_ = false;
        if (keyword == "NAME" || keyword == "LIBRARY")
            return nameStatement(tokens, keyword, problem);
        if (keyword == "DESCRIPTION" || keyword == "STUB") {
            if (tokens.size() != 2 || !tokens[1].quoted) {
                problem = keyword + " takes one quoted text";
                return false;
            }
            (keyword == "DESCRIPTION" ? definition_.description : definition_.stub) =
                tokens[1].text;
            return true;
        }
        if (keyword == "EXETYPE") {
            if (tokens.size() < 2 || tokens.size() > 3 || tokens[1].quoted ||
                !sameText(tokens[1].text, "WINDOWS")) {
                problem = "EXETYPE must be WINDOWS, with an optional version";
                return false;
            }
            definition_.exeType = "WINDOWS";
            if (tokens.size() == 3) definition_.exeType += " " + tokens[2].text;
            return true;
        }
        if (keyword == "CODE" || keyword == "DATA") {
            auto& out = keyword == "CODE" ? definition_.codeAttributes : definition_.dataAttributes;
            for (std::size_t i = 1; i < tokens.size(); ++i) {
                const bool ok = keyword == "CODE" ? known(kCodeAttributes, tokens[i].text)
                                                  : known(kDataAttributes, tokens[i].text);
                if (tokens[i].quoted || !ok) {
                    problem = "unknown " + keyword + " attribute " + tokens[i].text;
                    return false;
                }
                out.push_back(upper(tokens[i].text));
            }
            return true;
        }
        if (keyword == "HEAPSIZE" || keyword == "STACKSIZE") {
            // Both live in the 64 KB automatic data segment.
            const auto size = tokens.size() == 2 && !tokens[1].quoted
                                  ? number(tokens[1].text, 0xFFFF)
                                  : std::nullopt;
            if (!size) {
                problem = keyword + " takes one size from 0 to 65535";
                return false;
            }
            (keyword == "HEAPSIZE" ? definition_.heapSize : definition_.stackSize) =
                static_cast<WORD>(*size);
            return true;
        }
        // EXPORTS, perhaps with the first export on the same line.
        inExports_ = true;
        return tokens.size() == 1 || exportLine(tokens, 1, line, problem);
    }

    bool nameStatement(const std::vector<Token>& tokens, const std::string& keyword,
                       std::string& problem) {
        if (seenName_) {
            problem = "a second NAME or LIBRARY statement";
            return false;
        }
        // The module name, then for an application an optional WINDOWAPI /
        // WINDOWCOMPAT / NOTWINDOWCOMPAT, for a library INITGLOBAL /
        // INITINSTANCE: both are accepted and need nothing of us.
        if (tokens.size() < 2 || tokens.size() > 3 || !isIdentifier(tokens[1].text) ||
            tokens[1].quoted) {
            problem = keyword + " takes a module name";
            return false;
        }
        if (tokens.size() == 3) {
            const bool ok = keyword == "NAME" ? (sameText(tokens[2].text, "WINDOWAPI") ||
                                                 sameText(tokens[2].text, "WINDOWCOMPAT") ||
                                                 sameText(tokens[2].text, "NOTWINDOWCOMPAT"))
                                              : (sameText(tokens[2].text, "INITGLOBAL") ||
                                                 sameText(tokens[2].text, "INITINSTANCE"));
            if (!ok) {
                problem = "unknown " + keyword + " option " + tokens[2].text;
                return false;
            }
        }
        seenName_ = true;
        definition_.kind = keyword == "NAME" ? ModuleKind::Application : ModuleKind::Library;
        definition_.name = upper(tokens[1].text);
        return true;
    }

    bool exportLine(const std::vector<Token>& tokens, std::size_t at, unsigned line,
                    std::string& problem) {
        ModuleExport entry;
        entry.line = line;
        if (tokens[at].quoted || !isIdentifier(tokens[at].text)) {
            problem = "an export must start with a procedure name";
            return false;
        }
        entry.name = tokens[at].text;
        ++at;
        if (at + 1 >= tokens.size() || tokens[at].text != "@" || tokens[at].quoted) {
            problem = "export " + entry.name + " has no @ordinal";
            return false;
        }
        const auto ordinal =
            tokens[at + 1].quoted ? std::nullopt : number(tokens[at + 1].text, 0xFFFF);
        if (!ordinal || *ordinal == 0) {
            problem = "export " + entry.name + ": the ordinal must be a number from 1 to 65535";
            return false;
        }
        entry.ordinal = static_cast<WORD>(*ordinal);
        at += 2;
        bool nameTable = false;
        for (; at < tokens.size(); ++at) {
            const std::string word = upper(tokens[at].text);
            if (!tokens[at].quoted && !nameTable &&
                (word == "RESIDENTNAME" || word == "NONRESIDENTNAME")) {
                entry.resident = word == "RESIDENTNAME";
                nameTable = true;
            } else if (!tokens[at].quoted && word == "NODATA") {
                // The procedure does not load the instance's data segment: no
                // thunk is needed for it. It changes nothing here.
            } else {
                problem = "export " + entry.name + ": unexpected " + tokens[at].text;
                return false;
            }
        }
        if (definition_.findExport(entry.ordinal)) {
            problem = "ordinal " + std::to_string(entry.ordinal) + " is exported twice";
            return false;
        }
        if (definition_.findExport(entry.name)) {
            problem = "export " + entry.name + " is defined twice";
            return false;
        }
        definition_.exports.push_back(std::move(entry));
        return true;
    }

    ModuleDefinition definition_;
    bool seenName_ = false;
    bool inExports_ = false;
};

}  // namespace

const ModuleExport* ModuleDefinition::findExport(std::string_view wanted) const {
    for (const ModuleExport& entry : exports)
        if (sameText(entry.name, wanted)) return &entry;
    return nullptr;
}

const ModuleExport* ModuleDefinition::findExport(WORD ordinal) const {
    for (const ModuleExport& entry : exports)
        if (entry.ordinal == ordinal) return &entry;
    return nullptr;
}

std::optional<ModuleDefinition> parseModuleDefinition(std::string_view text,
                                                      DefinitionError& error) {
    return Parser().run(text, error);
}

}  // namespace win16
