// The text model of a profile: parsing into lines, lookups, and edits that
// splice the original bytes.
#include <algorithm>
#include <string>
#include <unordered_set>

#include "profile.h"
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

namespace {

// The line that starts at `begin` (which is below all.size()).
ProfileLine parseLine(std::string_view all, std::size_t begin) {
    ProfileLine line;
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
    // A NUL ends what a reader sees of the line (no C string can carry the
    // rest); the bytes after it are still kept when writing.
    std::string_view content = all.substr(begin, line.length);
    content = content.substr(0, content.find('\0'));
    const std::size_t indent =
        std::find_if_not(content.begin(), content.end(), isBlank) - content.begin();
    const std::string_view rest = content.substr(indent);
    if (rest.empty()) {
        line.kind = LineKind::Blank;
    } else if (rest.front() == ';') {
        line.kind = LineKind::Comment;
    } else if (rest.front() == '[') {
        // A header that lost its ']' still opens a section named by the rest
        // of the line: the keys under it stay reachable, and rewriting the
        // section does not duplicate it.
        std::string_view name = rest.substr(1);
        name = name.substr(0, name.find(']'));
        line.kind = LineKind::Section;
        line.name = trimBlanks(name);
    } else if (const std::size_t equals = rest.find('='); equals != std::string_view::npos) {
        const std::string_view name = trimBlanks(rest.substr(0, equals));
        if (!name.empty()) {
            line.kind = LineKind::Key;
            line.name = name;
            const std::string_view raw = rest.substr(equals + 1);
            const std::size_t lead =
                std::find_if_not(raw.begin(), raw.end(), isBlank) - raw.begin();
            line.rawValue = begin + indent + equals + 1 + lead;
            std::string_view value = trimBlanks(raw);
            if (value.size() >= 2 && isQuote(value.front()) && value.back() == value.front())
                value = value.substr(1, value.size() - 2);
            line.value = value;
        }
    }
    return line;
}

// Where the first line starts: after the UTF-8 byte-order mark that many
// editors put at the start of a file. The mark belongs to no line, so it is
// never read as part of a name and every edit keeps it.
std::size_t firstLine(std::string_view all) {
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    return all.substr(0, kByteOrderMark.size()) == kByteOrderMark ? kByteOrderMark.size() : 0;
}

// Calls `each` for every line of `all`, in order.
template <class Each>
void forEachLine(std::string_view all, Each&& each) {
    for (std::size_t begin = firstLine(all); begin < all.size();) {
        const ProfileLine line = parseLine(all, begin);
        each(line);
        begin = line.end();
    }
}

// Names already listed, folded, so that a repeat is listed once in linear
// time however many lines the file has.
class SeenNames {
  public:
    bool firstTime(std::string_view name) {
        std::string folded(name);
        for (char& c : folded) c = AnsiUpperChar(c);
        return seen_.insert(std::move(folded)).second;
    }

  private:
    std::unordered_set<std::string> seen_;
};

}  // namespace

// Like Windows, a search stops at the first section of the name: a second
// [section] of the same name further down is never read.
std::optional<ProfileLine> Profile::firstSection(
    std::string_view name, const std::function<void(const ProfileLine&)>& inside) const {
    name = trimBlanks(name);
    const std::string_view all = text_;
    std::size_t begin = firstLine(all);
    std::optional<ProfileLine> header;
    for (; begin < all.size(); begin = header->end()) {
        header = parseLine(all, begin);
        if (header->kind == LineKind::Section && sameName(header->name, name)) break;
    }
    if (begin >= all.size()) return std::nullopt;
    for (begin = header->end(); begin < all.size();) {
        const ProfileLine line = parseLine(all, begin);
        if (line.kind == LineKind::Section) break;
        inside(line);
        begin = line.end();
    }
    return header;
}

std::optional<std::string_view> Profile::value(std::string_view section,
                                               std::string_view key) const {
    key = trimBlanks(key);
    std::optional<std::string_view> found;
    firstSection(section, [&](const ProfileLine& line) {
        if (!found && line.kind == LineKind::Key && sameName(line.name, key)) found = line.value;
    });
    return found;
}

std::optional<std::vector<std::string_view>> Profile::keys(std::string_view section,
                                                           std::size_t enough) const {
    std::vector<std::string_view> names;
    SeenNames seen;
    std::size_t bytes = 0;
    // A repeated key is listed once: only its first line can be read.
    if (!firstSection(section, [&](const ProfileLine& line) {
            if (line.kind != LineKind::Key || bytes > enough || !seen.firstTime(line.name)) return;
            names.push_back(line.name);
            bytes += line.name.size() + 1;
        }))
        return std::nullopt;
    return names;
}

std::vector<std::string_view> Profile::sections(std::size_t enough) const {
    std::vector<std::string_view> names;
    SeenNames seen;
    std::size_t bytes = 0;
    forEachLine(text_, [&](const ProfileLine& line) {
        // "[]" cannot be listed: its empty name would end the list early.
        if (line.kind != LineKind::Section || line.name.empty() || bytes > enough ||
            !seen.firstTime(line.name))
            return;
        names.push_back(line.name);
        bytes += line.name.size() + 1;
    });
    return names;
}

// New lines take the file's own convention, seen on its first terminated
// line; a new file gets CR LF, as Windows wrote it.
std::string_view Profile::lineEnding() const {
    const std::size_t newline = text_.find('\n');
    if (newline == std::string::npos) return "\r\n";
    return newline > 0 && text_[newline - 1] == '\r' ? "\r\n" : "\n";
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
    std::optional<ProfileLine> existing, lastKey;
    const std::optional<ProfileLine> header = firstSection(section, [&](const ProfileLine& line) {
        if (line.kind != LineKind::Key) return;
        lastKey = line;
        if (!existing && sameName(line.name, key)) existing = line;
    });
    if (!header) {
        // A new section goes at the end of the file, after a blank line.
        std::string text = text_;
        const std::size_t body = firstLine(text_);
        if (text_.size() > body) {
            // The last line starts after the newline before its own end.
            const bool terminated = text_.back() == '\n';
            const std::size_t before =
                terminated
                    ? (text_.size() >= 2 ? text_.rfind('\n', text_.size() - 2) : std::string::npos)
                    : text_.rfind('\n');
            const ProfileLine last =
                parseLine(text_, before == std::string::npos ? body : before + 1);
            if (!terminated) text += ending;
            if (last.kind != LineKind::Blank) text += ending;
        }
        text.append("[").append(section).append("]").append(ending);
        text.append(key).append("=").append(written).append(ending);
        return text;
    }
    if (existing) {
        // The line keeps its place, its spelling of the name and the blanks
        // around '='; only the value is replaced.
        std::string text = text_.substr(0, existing->rawValue);
        text += written;
        text.append(text_, existing->begin + existing->length);
        return text;
    }
    // A new key goes after the section's last key (or its header), so that
    // the blank lines and comments closing the section stay after it.
    const ProfileLine& previous = lastKey ? *lastKey : *header;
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
    section = trimBlanks(section);
    key = trimBlanks(key);
    // Every line of the key in the first section goes, not only the first: a
    // second one would otherwise show through on the next read.
    std::string text;
    std::size_t copied = 0;
    firstSection(section, [&](const ProfileLine& line) {
        if (line.kind != LineKind::Key || !sameName(line.name, key)) return;
        text.append(text_, copied, line.begin - copied);
        copied = line.end();
    });
    text.append(text_, copied);
    return text;
}

std::string Profile::withoutSection(std::string_view section) const {
    section = trimBlanks(section);
    // Every section of the name goes, so that a later duplicate does not take
    // its place; comment lines inside stay, as they do in Windows.
    std::string text;
    std::size_t copied = 0;
    bool inside = false;
    forEachLine(text_, [&](const ProfileLine& line) {
        if (line.kind == LineKind::Section) inside = sameName(line.name, section);
        if (!inside || line.kind == LineKind::Comment) return;
        text.append(text_, copied, line.begin - copied);
        copied = line.end();
    });
    text.append(text_, copied);
    return text;
}

}  // namespace win16::profile
