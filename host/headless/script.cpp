/*
 * Turns a text script into timed input for a screen of a given size, in two passes. The first cuts
 * the text into lines, reads a time and an event from each through a fresh line parser, and stops
 * at the first error; the last time and the held buttons carry over from line to line. Control
 * characters in an error's message are escaped on the way out. The second pass walks the parsed
 * events in order and expands keys, moves and clicks into single input events, tracking the
 * pointer as it goes. Text to type and screenshots go into lists of their own, and typed text is
 * turned into key strokes by a separate call.
 */
#include "headless/script.h"

#include <cctype>
#include <charconv>
#include <optional>
#include <set>
#include <string>

#include "core/keys.h"

namespace host {

namespace {

// Carriage return counts as blank, so a script with CRLF line ends reads like one with LF. Newline
// is missing because lines are split on it first.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Takes the next blank-separated word off the front of `rest`.
std::string_view nextWord(std::string_view& rest) {
    rest = trim(rest);
    std::size_t end = 0;
    while (end < rest.size() && !isBlank(rest[end])) ++end;
    std::string_view word = rest.substr(0, end);
    rest.remove_prefix(end);
    // Trimming again lets callers test `rest.empty()` to learn whether anything but blanks follows
    // the word. With nothing left to read, the word returned is empty, which callers take as
    // missing.
    rest = trim(rest);
    return word;
}

// A decimal number of at most `limit`: digits only, no sign.
std::optional<uint64_t> parseNumber(std::string_view word, uint64_t limit) {
    if (word.empty()) return std::nullopt;
    uint64_t value = 0;
    auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    // Three ways to fail: a value too big for 64 bits, a character left over (in "12a" the parse
    // stops at the a), or a value above `limit`.
    if (error != std::errc() || end != word.data() + word.size() || value > limit)
        return std::nullopt;
    // from_chars accepts no sign for unsigned types, so "-1" and "+1" fail.
    return value;
}

// Only `a` is lowered, so `b` must be given in lower case already.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // `tolower` is undefined for negative values, which a plain char above 0x7F can be; hence the
    // cast to unsigned char.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
    return true;
}

// Reads the arguments of one script line. Every method that returns false has called `fail` first,
// and `parseLines` relies on that when it dereferences `error`.
struct LineParser {
    int line;
    int width, height;
    std::optional<ScriptError> error;

    void fail(std::string message) {
        // The first message wins; a later one on the same line is dropped.
        if (!error) error = ScriptError{line, std::move(message)};
    }

    // Takes two words off `rest` and leaves the remainder there, so the caller decides whether
    // more may follow: a button for a click, nothing for a move.
    bool coordinates(std::string_view& rest, ScriptEvent& event) {
        std::string_view xWord = nextWord(rest), yWord = nextWord(rest);
        if (xWord.empty() || yWord.empty()) {
            fail("expected X and Y screen coordinates");
            return false;
        }
        // The limit of 2^30 keeps both values within an int, so the casts at the end lose nothing.
        auto x = parseNumber(xWord, 1u << 30), y = parseNumber(yWord, 1u << 30);
        if (!x || !y) {
            fail("bad coordinates '" + std::string(xWord) + " " + std::string(yWord) + "'");
            return false;
        }
        // Positions count from 0: on a screen 640 wide, x 639 passes and 640 is off it.
        if (*x >= static_cast<uint64_t>(width) || *y >= static_cast<uint64_t>(height)) {
            fail("point " + std::to_string(*x) + "," + std::to_string(*y) + " is off the " +
                 std::to_string(width) + "x" + std::to_string(height) + " screen");
            return false;
        }
        event.x = static_cast<int>(*x);
        event.y = static_cast<int>(*y);
        return true;
    }

    bool key(std::string_view& rest, ScriptEvent& event) {
        std::string_view spec = nextWord(rest);
        if (spec.empty()) {
            fail("expected a key name");
            return false;
        }
        // The whole combination must be one word: "ctrl + a" stops here, with "+ a" left over.
        if (!rest.empty()) {
            fail("one key a line: unexpected '" + std::string(rest) + "'");
            return false;
        }
        std::string_view name = spec;
        // Peels modifiers off the front: "ctrl+shift+a" becomes "shift+a", then "a". A plus at
        // position 0 ends the loop, so "ctrl++" leaves "+" as the key's name.
        for (std::size_t plus; (plus = name.find('+')) != std::string_view::npos && plus > 0;) {
            std::string_view modifier = name.substr(0, plus);
            if (equalsIgnoringCase(modifier, "alt"))
                event.modifiers |= kAlt;
            else if (equalsIgnoringCase(modifier, "ctrl"))
                event.modifiers |= kControl;
            else if (equalsIgnoringCase(modifier, "shift"))
                event.modifiers |= kShift;
            else {
                fail("unknown modifier '" + std::string(modifier) + "' (alt, ctrl, shift)");
                return false;
            }
            name.remove_prefix(plus + 1);
        }
        auto keysym = keysymFromName(name);
        // A name needs both a keysym and a virtual key behind that keysym; one without the other
        // is refused.
        if (!keysym || virtualKeyFromKeysym(*keysym) == 0) {
            fail("unknown key name '" + std::string(name) + "'");
            return false;
        }
        // X reports the key, not the character: a shifted name (A, exclam)
        // is its key with Shift held, as the X11 host delivers it.
        if (*keysym > 0x20 && *keysym < 0x7F) {
            if (auto stroke = strokeForCharacter(static_cast<uint8_t>(*keysym))) {
                *keysym = stroke->keysym;
                // Added to the modifiers spelled out, not put in their place: "ctrl+A" ends up
                // with Control and Shift, 2 | 1 = 3.
                event.modifiers |= stroke->modifiers;
            }
        }
        event.keysym = *keysym;
        return true;
    }

    // `rest` arrives trimmed, so blanks around the text are lost while those inside it are kept.
    bool type(std::string_view rest, ScriptEvent& event) {
        if (rest.empty()) {
            fail("nothing to type");
            return false;
        }
        // Checked here because `typedStrokes` silently skips a character that has no stroke; this
        // way the script's author gets an error with a line number.
        for (char c : rest) {
            if (!strokeForCharacter(static_cast<uint8_t>(c))) {
                fail("character 0x" + hex(static_cast<uint8_t>(c)) +
                     " cannot be typed on a US keyboard");
                return false;
            }
        }
        event.text = std::string(rest);
        return true;
    }

    // A press needs the button up, a release needs it down, and a click
    // presses it: the buttons as a mouse can hold them.
    bool buttonState(const ScriptEvent& event, std::set<Button>& held) {
        const bool down = held.count(event.button) != 0;
        const char* name = event.button == Button::Left    ? "left"
                           : event.button == Button::Right ? "right"
                                                           : "middle";
        if (event.kind == ScriptEvent::Kind::Release) {
            if (!down) {
                fail(std::string("the ") + name + " button is not held: nothing to release");
                return false;
            }
            held.erase(event.button);
            return true;
        }
        // Click, double click and press all need the button up, so any of them is refused between
        // a press and its release.
        if (down) {
            fail(std::string("the ") + name + " button is already held");
            return false;
        }
        // A click lets go of the button again by itself, so only a press is remembered for later
        // lines.
        if (event.kind == ScriptEvent::Kind::Press) held.insert(event.button);
        return true;
    }

    // Always two digits: 0x1B gives 1 and 11, so "1B".
    static std::string hex(uint8_t c) {
        const char* digits = "0123456789ABCDEF";
        return {digits[c >> 4], digits[c & 15]};
    }

    // Shared by click, doubleclick, press and release. The button may be left out and is then the
    // left one; unlike modifier names, its name must be in lower case.
    bool click(std::string_view& rest, ScriptEvent& event) {
        if (!coordinates(rest, event)) return false;
        std::string_view button = nextWord(rest);
        if (button.empty() || button == "left")
            event.button = Button::Left;
        else if (button == "right")
            event.button = Button::Right;
        else if (button == "middle")
            event.button = Button::Middle;
        else {
            fail("unknown button '" + std::string(button) + "' (left, right, middle)");
            return false;
        }
        if (!rest.empty()) {
            fail("unexpected '" + std::string(rest) + "' after the button");
            return false;
        }
        return true;
    }
};

std::variant<std::vector<ScriptEvent>, ScriptError> parseLines(std::string_view text, int width,
                                                               int height) {
    // An editor's UTF-8 byte-order mark is no part of the first line's time.
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark)
        text.remove_prefix(kByteOrderMark.size());
    std::vector<ScriptEvent> events;
    uint32_t last = 0;
    std::set<Button> held;  // pressed and not yet released
    int lineNumber = 0;
    while (!text.empty()) {
        // Counted before blank and comment lines are skipped, so errors name the line as an editor
        // shows it.
        ++lineNumber;
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The last line may lack a newline: `end` is then npos, the line is all that remains, and
        // clearing the text ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Each character typed becomes several events: a runaway line would
        // take memory by the gigabyte.
        if (line.size() > kLongestScriptLine)
            return ScriptError{lineNumber, "the line is longer than " +
                                               std::to_string(kLongestScriptLine >> 10) + " KiB"};

        // A hash starts a comment anywhere in the line, even inside text to type: "5 type a#b"
        // types "a". The length check above still counts the comment.
        if (std::size_t hash = line.find('#'); hash != std::string_view::npos)
            line = line.substr(0, hash);
        std::string_view rest = trim(line);
        if (rest.empty()) continue;

        LineParser parser{lineNumber, width, height, std::nullopt};
        ScriptEvent event;
        event.line = lineNumber;
        std::string_view timeWord = nextWord(rest);
        auto at = parseNumber(timeWord, UINT32_MAX);
        if (!at) return ScriptError{lineNumber, "bad time '" + std::string(timeWord) + "'"};
        // Equal times are allowed, and such events keep their order in the script.
        if (*at < last)
            return ScriptError{lineNumber, "time " + std::to_string(*at) + " is before " +
                                               std::to_string(last) + " on an earlier line"};
        event.at = static_cast<uint32_t>(*at);
        last = event.at;

        std::string_view word = nextWord(rest);
        bool ok = false;
        if (word == "key") {
            event.kind = ScriptEvent::Kind::Key;
            ok = parser.key(rest, event);
        } else if (word == "type") {
            event.kind = ScriptEvent::Kind::Type;
            ok = parser.type(rest, event);
        } else if (word == "move") {
            event.kind = ScriptEvent::Kind::Move;
            ok = parser.coordinates(rest, event);
            if (ok && !rest.empty()) {
                parser.fail("unexpected '" + std::string(rest) + "' after the coordinates");
                ok = false;
            }
        } else if (word == "click" || word == "doubleclick" || word == "press" ||
                   word == "release") {
            event.kind = word == "click"         ? ScriptEvent::Kind::Click
                         : word == "doubleclick" ? ScriptEvent::Kind::DoubleClick
                         : word == "press"       ? ScriptEvent::Kind::Press
                                                 : ScriptEvent::Kind::Release;
            // The held buttons are looked at and changed only once the whole line has parsed.
            ok = parser.click(rest, event) && parser.buttonState(event, held);
        } else if (word == "screenshot") {
            event.kind = ScriptEvent::Kind::Screenshot;
            // The name is everything left on the line, so it may contain blanks.
            event.text = std::string(rest);
            ok = !rest.empty();
            if (!ok) parser.fail("expected a file name");
        } else if (word.empty()) {
            parser.fail("expected an event after the time");
        } else {
            parser.fail("unknown event '" + std::string(word) +
                        "' (key, type, move, click, doubleclick, press, release, screenshot)");
        }
        if (!ok) return *parser.error;
        events.push_back(std::move(event));
    }
    return events;
}

// A message quotes the script's own text: its control characters (an escape
// sequence, a carriage return) are shown as \xNN, not sent to the terminal.
std::string escapeControls(const std::string& message) {
    std::string out;
    for (char c : message) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes from 0x80 up pass unchanged. Without the unsigned cast they would be negative
        // where char is signed, and count as below 0x20.
        if (byte < 0x20 || byte == 0x7F)
            out += "\\x" + LineParser::hex(byte);
        else
            out += c;
    }
    return out;
}

}  // namespace

std::variant<std::vector<ScriptEvent>, ScriptError> parseScript(std::string_view text, int width,
                                                                int height) {
    auto parsed = parseLines(text, width, height);
    // Escaping the finished message in one place lets the parser's methods quote script text raw.
    if (auto* error = std::get_if<ScriptError>(&parsed))
        error->message = escapeControls(error->message);
    return parsed;
}

namespace {

using Kind = InputEvent::Kind;

// Modifier keys go down in a fixed order and come up in the reverse one;
// each carries the modifiers held before it, as X reports them.
template <typename Push>
void stroke(uint32_t keysym, uint8_t modifiers, const Push& push) {
    // Control and Shift (2 | 1 = 3) with a key: Control down carries 0, Shift down 2, the key down
    // and up 3, Shift up 3, Control up 2.
    uint8_t held = 0;
    for (Modifier m : {kControl, kAlt, kShift}) {
        if (!(modifiers & m)) continue;
        push(keyEvent(Kind::KeyDown, keysymForModifier(m), held));
        held |= m;
    }
    push(keyEvent(Kind::KeyDown, keysym, held));
    push(keyEvent(Kind::KeyUp, keysym, held));
    for (Modifier m : {kShift, kAlt, kControl}) {
        if (!(modifiers & m)) continue;
        push(keyEvent(Kind::KeyUp, keysymForModifier(m), held));
        held &= static_cast<uint8_t>(~m);
    }
}

}  // namespace

// Each character is a complete stroke with its own modifiers, so Shift goes down and up again for
// each of two capitals in a row.
std::vector<InputEvent> typedStrokes(std::string_view text) {
    std::vector<InputEvent> out;
    for (char c : text)
        if (auto s = strokeForCharacter(static_cast<uint8_t>(c)))
            stroke(s->keysym, s->modifiers, [&out](const InputEvent& e) { out.push_back(e); });
    return out;
}

// `pointerX` and `pointerY` say where the pointer starts; these local copies then follow each
// move.
ScriptPlan planScript(const std::vector<ScriptEvent>& events, int pointerX, int pointerY) {
    ScriptPlan plan;
    auto push = [&plan](uint32_t at, const InputEvent& event) {
        plan.events.push_back({at, event});
    };
    auto moveTo = [&](uint32_t at, int x, int y) {
        // No event when the pointer is there already, so a second click on the same point sends
        // only its button events.
        if (x == pointerX && y == pointerY) return;
        InputEvent move;
        move.kind = Kind::PointerMove;
        move.x = pointerX = x;
        move.y = pointerY = y;
        push(at, move);
    };

    for (const ScriptEvent& e : events) {
        switch (e.kind) {
            case ScriptEvent::Kind::Key:
                stroke(e.keysym, e.modifiers, [&](const InputEvent& k) { push(e.at, k); });
                break;
            case ScriptEvent::Kind::Type:
                // The text stays whole here, with an empty event in its place. The index is taken
                // before the text is appended, so it points at that text: 0 for the first.
                plan.events.push_back(
                    {e.at, InputEvent{}, static_cast<uint32_t>(plan.texts.size())});
                plan.texts.push_back(e.text);
                break;
            case ScriptEvent::Kind::Move: moveTo(e.at, e.x, e.y); break;
            case ScriptEvent::Kind::Click:
            case ScriptEvent::Kind::DoubleClick:
            case ScriptEvent::Kind::Press:
            case ScriptEvent::Kind::Release: {
                // The move comes before the button, at the same time, so the pointer is in place
                // when the button changes.
                moveTo(e.at, e.x, e.y);
                InputEvent button;
                button.button = e.button;
                button.x = e.x;
                button.y = e.y;
                const int clicks = e.kind == ScriptEvent::Kind::DoubleClick ? 2 : 1;
                // A double click gives down, up, down, up, all at one time; a press gives only the
                // down and a release only the up.
                for (int i = 0; i < clicks; ++i) {
                    if (e.kind != ScriptEvent::Kind::Release) {
                        button.kind = Kind::ButtonDown;
                        push(e.at, button);
                    }
                    if (e.kind != ScriptEvent::Kind::Press) {
                        button.kind = Kind::ButtonUp;
                        push(e.at, button);
                    }
                }
                break;
            }
            case ScriptEvent::Kind::Screenshot: plan.shots.push_back({e.at, e.text}); break;
        }
    }
    return plan;
}

}  // namespace host
