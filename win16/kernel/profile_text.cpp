// The text model of a profile: parsing into lines, lookups, and edits that
// splice the original bytes.
#include <algorithm>

#include "kernel/profile.h"
#include "win16/kernel.h"

namespace win16::profile {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view trimTrailingBlanks(std::string_view text) {
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    return trimTrailingBlanks(text);
}

bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return x == y || AnsiUpperChar(x) == AnsiUpperChar(y);
           });
}

namespace {

bool isQuote(char c) {
    return c == '"' || c == '\'';
}

bool hasLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

}  // namespace

Profile::Profile(std::string text) : text_(std::move(text)) {
    const std::string_view all = text_;
    std::size_t begin = 0;
    while (begin < all.size()) {
        Line line;
        line.begin = begin;
        const std::size_t newline = all.find('\n', begin);
        if (newline == std::string_view::npos) {
            line.length = all.size() - begin;
        } else {
            line.length = newline - begin;
            line.ending = 1;
            if (line.length > 0 && all[newline - 1] == '\r') {
                --line.length;
                line.ending = 2;
            }
        }
        // A NUL ends what a reader sees of the line (no C string can carry
        // the rest); the bytes after it are still kept when writing.
        std::string_view content = all.substr(begin, line.length);
        content = content.substr(0, content.find('\0'));
        const std::size_t indent =
            std::find_if_not(content.begin(), content.end(), isBlank) - content.begin();
        const std::string_view rest = content.substr(indent);
        auto spanOf = [&](std::string_view part) {
            return Span{static_cast<std::size_t>(part.data() - all.data()), part.size()};
        };
        if (rest.empty()) {
            line.kind = LineKind::Blank;
        } else if (rest.front() == ';') {
            line.kind = LineKind::Comment;
        } else if (rest.front() == '[') {
            // A header that lost its ']' still opens a section named by the
            // rest of the line: the keys under it stay reachable, and
            // rewriting the section does not duplicate it.
            std::string_view name = rest.substr(1);
            name = name.substr(0, name.find(']'));
            line.kind = LineKind::Section;
            line.name = spanOf(trimBlanks(name));
        } else if (const std::size_t equals = rest.find('='); equals != std::string_view::npos) {
            const std::string_view name = trimBlanks(rest.substr(0, equals));
            if (!name.empty()) {
                line.kind = LineKind::Key;
                line.name = spanOf(name);
                std::string_view raw = rest.substr(equals + 1);
                const std::size_t lead =
                    std::find_if_not(raw.begin(), raw.end(), isBlank) - raw.begin();
                line.rawValue = begin + indent + equals + 1 + lead;
                std::string_view value = trimBlanks(raw);
                if (value.size() >= 2 && isQuote(value.front()) && value.back() == value.front())
                    value = value.substr(1, value.size() - 2);
                line.value = spanOf(value);
            }
        }
        if (line.kind == LineKind::Section) {
            if (!sections_.empty()) sections_.back().end = lines_.size();
            sections_.push_back({line.name, lines_.size(), 0});
        }
        begin += line.length + line.ending;
        lines_.push_back(line);
    }
    if (!sections_.empty()) sections_.back().end = lines_.size();
}

// Like Windows, a search stops at the first section of the name: a second
// [section] of the same name further down is never read.
const Profile::Section* Profile::findSection(std::string_view name) const {
    name = trimBlanks(name);
    for (const Section& section : sections_)
        if (sameName(view(section.name), name)) return &section;
    return nullptr;
}

const Profile::Line* Profile::findKey(const Section& section, std::string_view key) const {
    key = trimBlanks(key);
    for (std::size_t i = section.header + 1; i < section.end; ++i)
        if (lines_[i].kind == LineKind::Key && sameName(view(lines_[i].name), key))
            return &lines_[i];
    return nullptr;
}

std::optional<std::string_view> Profile::value(std::string_view section,
                                               std::string_view key) const {
    const Section* found = findSection(section);
    if (!found) return std::nullopt;
    const Line* line = findKey(*found, key);
    if (!line) return std::nullopt;
    return view(line->value);
}

std::optional<std::vector<std::string_view>> Profile::keys(std::string_view section) const {
    const Section* found = findSection(section);
    if (!found) return std::nullopt;
    std::vector<std::string_view> names;
    for (std::size_t i = found->header + 1; i < found->end; ++i) {
        if (lines_[i].kind != LineKind::Key) continue;
        const std::string_view name = view(lines_[i].name);
        // A repeated key is listed once: only its first line can be read.
        if (std::none_of(names.begin(), names.end(),
                         [&](std::string_view seen) { return sameName(seen, name); }))
            names.push_back(name);
    }
    return names;
}

std::vector<std::string_view> Profile::sections() const {
    std::vector<std::string_view> names;
    for (const Section& section : sections_) {
        const std::string_view name = view(section.name);
        // "[]" cannot be listed: its empty name would end the list early.
        if (name.empty()) continue;
        if (std::none_of(names.begin(), names.end(),
                         [&](std::string_view seen) { return sameName(seen, name); }))
            names.push_back(name);
    }
    return names;
}

// New lines take the file's own convention, seen on its first terminated
// line; a new file gets CR LF, as Windows wrote it.
std::string_view Profile::lineEnding() const {
    for (const Line& line : lines_)
        if (line.ending) return line.ending == 2 ? "\r\n" : "\n";
    return "\r\n";
}

bool Profile::validSectionName(std::string_view name) {
    return !hasLineBreak(name) && name.find(']') == std::string_view::npos;
}

bool Profile::validKeyName(std::string_view name) {
    return !name.empty() && !hasLineBreak(name) && name.find('=') == std::string_view::npos &&
           name.front() != ';' && name.front() != '[';
}

// A value with a line break would write lines of its own: another key, a
// section header, from one call. Refused rather than written.
bool Profile::validValue(std::string_view value) {
    return !hasLineBreak(value);
}

std::string Profile::encodeValue(std::string_view value) {
    const bool changedByReading =
        !value.empty() &&
        (isBlank(value.front()) || isBlank(value.back()) ||
         (value.size() >= 2 && isQuote(value.front()) && value.back() == value.front()));
    if (!changedByReading) return std::string(value);
    return '"' + std::string(value) + '"';
}

std::string Profile::withValue(std::string_view section, std::string_view key,
                               std::string_view value) const {
    section = trimBlanks(section);
    key = trimBlanks(key);
    const std::string written = encodeValue(value);
    const std::string_view ending = lineEnding();
    const Section* found = findSection(section);
    if (!found) {
        // A new section goes at the end of the file, after a blank line.
        std::string text = text_;
        if (!lines_.empty()) {
            if (lines_.back().ending == 0) text += ending;
            if (lines_.back().kind != LineKind::Blank) text += ending;
        }
        text.append("[").append(section).append("]").append(ending);
        text.append(key).append("=").append(written).append(ending);
        return text;
    }
    if (const Line* line = findKey(*found, key)) {
        // The line keeps its place, its spelling of the name and the blanks
        // around '='; only the value is replaced.
        std::string text = text_.substr(0, line->rawValue);
        text += written;
        text.append(text_, line->begin + line->length);
        return text;
    }
    // A new key goes after the section's last key (or its header), so that
    // the blank lines and comments closing the section stay after it.
    std::size_t after = found->header;
    for (std::size_t i = found->header + 1; i < found->end; ++i)
        if (lines_[i].kind == LineKind::Key) after = i;
    const Line& previous = lines_[after];
    std::string text = text_.substr(0, previous.end());
    const std::string newLine = std::string(key) + "=" + written;
    if (previous.ending) {
        text += newLine;
        text.append(text_, previous.begin + previous.length, previous.ending);
    } else {
        // The last line of a file without a final newline: it gains one, and
        // the new line is left unterminated in its place.
        text += ending;
        text += newLine;
    }
    text.append(text_, previous.end());
    return text;
}

std::string Profile::withoutKey(std::string_view section, std::string_view key) const {
    const Section* found = findSection(section);
    if (!found) return text_;
    key = trimBlanks(key);
    // Every line of the key goes, not only the first: a second one would
    // otherwise show through on the next read.
    std::string text;
    std::size_t copied = 0;
    for (std::size_t i = found->header + 1; i < found->end; ++i) {
        const Line& line = lines_[i];
        if (line.kind != LineKind::Key || !sameName(view(line.name), key)) continue;
        text.append(text_, copied, line.begin - copied);
        copied = line.end();
    }
    text.append(text_, copied);
    return text;
}

std::string Profile::withoutSection(std::string_view section) const {
    section = trimBlanks(section);
    // Every section of the name goes, so that a later duplicate does not take
    // its place; comment lines inside stay, as they do in Windows.
    std::string text;
    std::size_t copied = 0;
    for (const Section& candidate : sections_) {
        if (!sameName(view(candidate.name), section)) continue;
        for (std::size_t i = candidate.header; i < candidate.end; ++i) {
            const Line& line = lines_[i];
            if (line.kind == LineKind::Comment) continue;
            text.append(text_, copied, line.begin - copied);
            copied = line.end();
        }
    }
    text.append(text_, copied);
    return text;
}

}  // namespace win16::profile
