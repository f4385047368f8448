/*
 * Turns the text of an events file into a list of events in time order, sends single events to a
 * view and writes them back as text. readEvents loads the file and hands it to parseEvents, which
 * cuts it into lines; splitWords breaks a line into words and parseLine makes one event of them.
 * The word tables serve both directions: lookUp reads them while parsing and nameOf while
 * describing. The parsing helpers report bad input by returning false, and parseEvents puts the
 * line number in front of the reason. Nothing is kept between calls, so the caller owns the list
 * and the position in it.
 */
#include "HeadlessEvents.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "TwInputTypes.h"
#include "TwKit.h"

namespace twheadless {

namespace {

// One row of a word table. Two names may share a value, as ctrl and control do, but nameOf would
// then give the first of them.
struct Named {
    const char* name;
    int value;
};

// Key names and the key codes a host reports for them.
const Named kKeys[] = {
    {"Backspace", 8}, {"Tab", 9},       {"Enter", 13},    {"Shift", 16},  {"Control", 17}, {"Alt", 18},
    {"Escape", 27},   {"Space", 32},    {"PageUp", 33},   {"PageDown", 34}, {"End", 35},   {"Home", 36},
    {"Left", 37},     {"Up", 38},       {"Right", 39},    {"Down", 40},   {"Delete", 46},
};

// Modifier names and their bits: alt is bit 0, control bit 2, shift bit 4 (the page reads 0x03 as alt and 0xCC as
// control; the window reads 0x30 as shift for Shift+Tab).
const Named kModifiers[] = {{"alt", 0x01}, {"ctrl", 0x04}, {"control", 0x04}, {"shift", 0x10}, {"meta", 0x40}};

// A line that names no button keeps the default of HeadlessEvent, so this table is then read only
// by describeEvent.
const Named kButtons[] = {{"left", tovri::MouseButton_Left}, {"right", tovri::MouseButton_Right},
                          {"middle", tovri::MouseButton_Middle}};

const Named kPhases[] = {{"start", tovri::ETouchPhase_Start},
                         {"move", tovri::ETouchPhase_Move},
                         {"end", tovri::ETouchPhase_End},
                         {"cancel", tovri::ETouchPhase_Cancel}};

// parseLine casts the value found here straight to Kind. A new kind needs a row here and a case in
// the switches of parseLine, sendEvent and describeEvent.
const Named kKinds[] = {{"click", HeadlessEvent::Click},     {"down", HeadlessEvent::Down},
                        {"up", HeadlessEvent::Up},           {"move", HeadlessEvent::Move},
                        {"wheel", HeadlessEvent::Wheel},     {"touch", HeadlessEvent::Touch},
                        {"key", HeadlessEvent::Key},         {"keydown", HeadlessEvent::KeyDown},
                        {"keyup", HeadlessEvent::KeyUp},     {"text", HeadlessEvent::Text},
                        {"compose", HeadlessEvent::Compose}, {"commit", HeadlessEvent::Commit}};

// Matches the whole word without regard to case. On a miss value is left as it was, so a default
// set before the call survives. The array reference carries the table's length, so the tables need
// no end marker.
template <size_t N> bool lookUp(const Named (&table)[N], const std::string& word, int& value) {
    for (const Named& n : table) {
        if (strcasecmp(n.name, word.c_str()) == 0) {
            value = n.value;
            return true;
        }
    }
    return false;
}

// The result is never null, so callers can pass it to snprintf or build a std::string from it.
template <size_t N> const char* nameOf(const Named (&table)[N], int value) {
    for (const Named& n : table)
        if (n.value == value)
            return n.name;
    return "?";
}

// Accepts text that is wholly a decimal number from lo to hi, both included; out is written only
// on success.
bool parseInt(const std::string& text, int lo, int hi, int& out) {
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it, so an old error would otherwise reject
    // a good number.
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    // Empty text needs its own test: strtol gives 0 for it with end at the terminator, which would
    // pass as a number. With "12px" end stops at the p, so it is refused.
    if (text.empty() || *end || errno || v < lo || v > hi)
        return false;
    out = int(v);
    return true;
}

// Splits at blanks; a word that opens with a double quote runs to the closing quote, with \" \\ \n \t inside.
bool splitWords(const std::string& line, std::vector<std::string>& words, std::string& why) {
    size_t i = 0;
    while (i < line.size()) {
        // The carriage return counts as a blank so that files with CRLF line ends work;
        // parseEvents cuts at the line feed alone.
        if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
            ++i;
            continue;
        }
        std::string word;
        // A quote has this meaning only where a word starts: ab"c d" gives the two words ab"c and
        // d". An empty pair of quotes gives an empty word, which is how an empty TEXT is written.
        if (line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char c = line[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                if (c == '\\' && i < line.size()) {
                    const char n = line[i++];
                    // Any character other than n and t stands for itself, which covers the escaped
                    // quote and the escaped backslash.
                    c = n == 'n' ? '\n' : n == 't' ? '\t' : n;
                }
                word += c;
            }
            if (!closed) {
                why = "unterminated quoted text";
                return false;
            }
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
                word += line[i++];
        }
        words.push_back(word);
    }
    return true;
}

// Tries a key name, then a single letter or digit, then a number. The order decides what one digit
// means: "9" is the digit key, code 57, while "09" has two characters and is read as code 9, Tab.
// Letters are raised to upper case, so "a" and "A" both give 65.
bool parseKey(const std::string& word, int& code) {
    if (lookUp(kKeys, word, code))
        return true;
    if (word.size() == 1) {
        const unsigned char c = static_cast<unsigned char>(word[0]);
        if (c >= 'a' && c <= 'z')
            code = c - 'a' + 'A';
        else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            code = c;
        else
            return false;
        return true;
    }
    return parseInt(word, 0, 0xFFFF, code);
}

// Takes a number or names joined by +; "ctrl+shift" gives 0x04 | 0x10 = 0x14, the same as "20". A
// number above 255 is then tried as a name and fails.
bool parseModifiers(const std::string& word, uint8_t& out) {
    int bits = 0;
    if (parseInt(word, 0, 255, bits)) {
        out = uint8_t(bits);
        return true;
    }
    size_t start = 0;
    // The <= lets an empty last piece be seen: for "alt+" start becomes 4, the word's length, and
    // the empty name fails the lookup. After a good last piece start is one past the length and
    // the loop ends.
    while (start <= word.size()) {
        size_t plus = word.find('+', start);
        if (plus == std::string::npos)
            plus = word.size();
        int bit = 0;
        if (!lookUp(kModifiers, word.substr(start, plus - start), bit))
            return false;
        bits |= bit;
        start = plus + 1;
    }
    out = uint8_t(bits);
    return true;
}

// Needs at least one word in w: the time is w[0], the kind w[1], and arguments start at w[2].
// Fields are filled as they are read, so e may be half set when this returns false.
bool parseLine(const std::vector<std::string>& w, HeadlessEvent& e, std::string& why) {
    char* end = nullptr;
    e.time = std::strtod(w[0].c_str(), &end);
    // The range test is written as a negation so that "nan", which strtod accepts, is refused: its
    // comparisons are all false.
    if (*end || !(e.time >= 0.0 && e.time <= 86400.0)) {
        why = "bad time '" + w[0] + "' (seconds from 0 to 86400)";
        return false;
    }
    if (w.size() < 2) {
        why = "an event needs a kind after its time";
        return false;
    }
    int kind = 0;
    if (!lookUp(kKinds, w[1], kind)) {
        why = "unknown event '" + w[1] + "'";
        return false;
    }
    e.kind = HeadlessEvent::Kind(kind);
    // Cannot wrap below zero, since fewer than two words were refused above.
    const size_t n = w.size() - 2; // arguments
    // Reads two words without a bounds check, so callers test n first and rely on || stopping
    // there.
    auto point = [&](size_t at) {
        return parseInt(w[at], -100000, 100000, e.x) && parseInt(w[at + 1], -100000, 100000, e.y);
    };
    switch (e.kind) {
    case HeadlessEvent::Click:
    case HeadlessEvent::Down:
    case HeadlessEvent::Up:
        // The button is the third argument, w[4], and is looked up only when n says it is there.
        if ((n != 2 && n != 3) || !point(2) || (n == 3 && !lookUp(kButtons, w[4], e.button))) {
            why = w[1] + " takes X Y [left|right|middle]";
            return false;
        }
        return true;
    case HeadlessEvent::Move:
        if (n != 2 || !point(2)) {
            why = "move takes X Y";
            return false;
        }
        return true;
    case HeadlessEvent::Wheel:
        if (n != 3 || !point(2) || !parseInt(w[4], -100000, 100000, e.wheel)) {
            why = "wheel takes X Y AMOUNT";
            return false;
        }
        return true;
    case HeadlessEvent::Touch:
        // Here the coordinates are w[4] and w[5], as the id and the phase come before them.
        if (n != 4 || !parseInt(w[2], 0, 1 << 20, e.touchId) || !lookUp(kPhases, w[3], e.phase) ||
            !parseInt(w[4], -100000, 100000, e.x) || !parseInt(w[5], -100000, 100000, e.y)) {
            why = "touch takes ID start|move|end|cancel X Y";
            return false;
        }
        return true;
    case HeadlessEvent::Key:
    case HeadlessEvent::KeyDown:
    case HeadlessEvent::KeyUp:
        if ((n != 1 && n != 2) || !parseKey(w[2], e.keyCode) || (n == 2 && !parseModifiers(w[3], e.modifiers))) {
            why = w[1] + " takes KEY [MODIFIERS] (KEY: a name such as Enter, a letter or digit, or a code; "
                         "MODIFIERS: alt, ctrl, shift, meta joined by +, or a number)";
            return false;
        }
        return true;
    case HeadlessEvent::Text:
    case HeadlessEvent::Compose:
    case HeadlessEvent::Commit:
        // Unquoted text with blanks arrives as several words and is refused here rather than cut
        // short.
        if (n != 1) {
            why = w[1] + " takes one TEXT (in double quotes when it holds blanks)";
            return false;
        }
        e.text = w[2];
        return true;
    }
    return false;
}

} // namespace

// Written by hand, not built from the tables, so a new word or event has to be added here too.
const char* eventsHelp() {
    return "  Events file: one event a line, \"TIME EVENT ARGUMENTS\", TIME in page seconds; blank lines and lines\n"
           "  starting with # are skipped; events of one time go in the file's order, before that time's frame:\n"
           "    T click X Y [BUTTON]    press and release (BUTTON: left, right or middle; default left)\n"
           "    T down X Y [BUTTON]     press;  T up X Y [BUTTON]  release;  T move X Y  move the pointer\n"
           "    T wheel X Y AMOUNT      turn the wheel over X Y (AMOUNT in pixels; negative scrolls down)\n"
           "    T touch ID PHASE X Y    a touch point (PHASE: start, move, end or cancel)\n"
           "    T key KEY [MODIFIERS]   press and release a key; keydown and keyup send one half\n"
           "                            (KEY: a letter, a digit, a name such as Enter, Backspace, Tab, Escape,\n"
           "                            Space, Left, Right, Up, Down, Home, End, Delete, or a key code;\n"
           "                            MODIFIERS: alt, ctrl, shift or meta joined by +, or the bits as a number)\n"
           "    T text TEXT             commit text to the focused input; compose TEXT inserts it uncommitted;\n"
           "                            commit TEXT commits it and ends the input (TEXT in double quotes when\n"
           "                            it holds blanks; \\\" \\\\ \\n \\t inside quotes)\n";
}

// Replaces what out held. After a failure out holds the events before the bad line, not yet
// sorted.
bool parseEvents(const std::string& text, std::vector<HeadlessEvent>& out, std::string& why) {
    out.clear();
    size_t start = 0;
    int line = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        // The last line may lack a line feed; start then moves past the end and the loop stops.
        if (nl == std::string::npos)
            nl = text.size();
        const std::string content = text.substr(start, nl - start);
        start = nl + 1;
        // Counted before blank and comment lines are skipped, so reported numbers match the file.
        ++line;
        std::vector<std::string> words;
        std::string reason;
        if (!splitWords(content, words, reason)) {
            why = std::to_string(line) + ": " + reason;
            return false;
        }
        // Tests the first word, not the first column, so an indented # also starts a comment.
        if (words.empty() || words[0][0] == '#')
            continue;
        HeadlessEvent e;
        e.line = line;
        if (!parseLine(words, e, reason)) {
            why = std::to_string(line) + ": " + reason;
            return false;
        }
        out.push_back(e);
    }
    // The file need not be in time order. A stable sort is needed because a down and an up at one
    // time must not change places.
    std::stable_sort(out.begin(), out.end(),
                     [](const HeadlessEvent& a, const HeadlessEvent& b) { return a.time < b.time; });
    return true;
}

bool readEvents(const std::string& path, std::vector<HeadlessEvent>& out, std::string& why) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        why = std::strerror(errno);
        return false;
    }
    std::string text;
    char chunk[4096];
    size_t n;
    // Stops reading once 16 MiB are held, so an endless input cannot fill the memory; the size
    // test below then refuses it. A file of exactly 16 MiB is refused as well.
    while ((n = std::fread(chunk, 1, sizeof(chunk), f)) > 0 && text.size() < (16u << 20))
        text.append(chunk, n);
    // Has to be asked before fclose, after which the stream may not be used.
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        why = "read error";
        return false;
    }
    if (text.size() >= (16u << 20)) {
        why = "larger than 16 MiB";
        return false;
    }
    return parseEvents(text, out, why);
}

std::string sendEvent(uint32_t view, const HeadlessEvent& e) {
    auto yesNo = [](bool handled) { return std::string(handled ? "handled" : "not handled"); };
    switch (e.kind) {
    case HeadlessEvent::Click: {
        // Both halves are stored before they are combined: calling them inside the || would skip
        // the release whenever the press was handled, leaving the button down.
        const bool down = twViewMouseEvent(view, e.x, e.y, 0, e.button, true);
        const bool up = twViewMouseEvent(view, e.x, e.y, 0, e.button, false);
        return yesNo(down || up);
    }
    case HeadlessEvent::Down:
        return yesNo(twViewMouseEvent(view, e.x, e.y, 0, e.button, true));
    case HeadlessEvent::Up:
        return yesNo(twViewMouseEvent(view, e.x, e.y, 0, e.button, false));
    case HeadlessEvent::Move:
        // A move and a wheel turn share the mouse call with no button; they differ in the wheel
        // amount, 0 for a move.
        return yesNo(twViewMouseEvent(view, e.x, e.y, 0, tovri::MouseButton_None, false));
    case HeadlessEvent::Wheel:
        return yesNo(twViewMouseEvent(view, e.x, e.y, e.wheel, tovri::MouseButton_None, false));
    case HeadlessEvent::Touch:
        return "code " + std::to_string(twViewTouchEvent(view, e.x, e.y, e.touchId, e.phase));
    case HeadlessEvent::Key: {
        // As with a click, the release is sent whatever the press returned.
        const bool down = twViewKeyEvent(view, e.keyCode, e.modifiers, true);
        const bool up = twViewKeyEvent(view, e.keyCode, e.modifiers, false);
        return yesNo(down || up);
    }
    case HeadlessEvent::KeyDown:
        return yesNo(twViewKeyEvent(view, e.keyCode, e.modifiers, true));
    case HeadlessEvent::KeyUp:
        return yesNo(twViewKeyEvent(view, e.keyCode, e.modifiers, false));
    case HeadlessEvent::Text:
        // The first flag is true for text and commit, the second for commit alone, in line with
        // the help: compose leaves the text uncommitted, and commit also ends the input.
        return "code " + std::to_string(twViewKeyboardInput(view, e.text.c_str(), true, false, false));
    case HeadlessEvent::Compose:
        return "code " + std::to_string(twViewKeyboardInput(view, e.text.c_str(), false, false, false));
    case HeadlessEvent::Commit:
        return "code " + std::to_string(twViewKeyboardInput(view, e.text.c_str(), true, true, false));
    }
    return "unknown";
}

// Writes values as stored, not as typed: "0.5 key enter ctrl" comes back as "0.5 key 13 4".
std::string describeEvent(const HeadlessEvent& e) {
    char head[64];
    // %g keeps six significant digits, so a time of 12345.678 shows as 12345.7.
    std::snprintf(head, sizeof(head), "%g %s", e.time, nameOf(kKinds, e.kind));
    std::string out = head;
    auto add = [&out](const std::string& s) { out += " " + s; };
    switch (e.kind) {
    case HeadlessEvent::Click:
    case HeadlessEvent::Down:
    case HeadlessEvent::Up:
        add(std::to_string(e.x)), add(std::to_string(e.y)), add(nameOf(kButtons, e.button));
        break;
    case HeadlessEvent::Move:
        add(std::to_string(e.x)), add(std::to_string(e.y));
        break;
    case HeadlessEvent::Wheel:
        add(std::to_string(e.x)), add(std::to_string(e.y)), add(std::to_string(e.wheel));
        break;
    case HeadlessEvent::Touch:
        add(std::to_string(e.touchId)), add(nameOf(kPhases, e.phase)), add(std::to_string(e.x)),
            add(std::to_string(e.y));
        break;
    case HeadlessEvent::Key:
    case HeadlessEvent::KeyDown:
    case HeadlessEvent::KeyUp:
        add(std::to_string(e.keyCode));
        // No modifiers is also what the parser assumes when the word is absent, so 0 is left out.
        if (e.modifiers)
            add(std::to_string(e.modifiers));
        break;
    case HeadlessEvent::Text:
    case HeadlessEvent::Compose:
    case HeadlessEvent::Commit: {
        // Undoes the escapes of splitWords. A line feed in the text must become \n, or the event
        // would spread over two lines.
        std::string quoted = "\"";
        for (char c : e.text) {
            if (c == '"' || c == '\\')
                quoted += '\\', quoted += c;
            else if (c == '\n')
                quoted += "\\n";
            else if (c == '\t')
                quoted += "\\t";
            else
                quoted += c;
        }
        add(quoted + "\"");
        break;
    }
    }
    return out;
}

} // namespace twheadless
