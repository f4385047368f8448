#pragma once
// Input that the headless host replays at page times (twheadless --events FILE): mouse, wheel, touch, keys and text
// from the input method, read from a text file of one event a line, and handed to the view through the exported
// input functions.

#include <cstdint>
#include <string>
#include <vector>

namespace twheadless {

struct HeadlessEvent {
    enum Kind { Click, Down, Up, Move, Wheel, Touch, Key, KeyDown, KeyUp, Text, Compose, Commit };
    double time = 0;  // page seconds
    Kind kind = Move; // what to send
    int x = 0, y = 0; // view pixels (mouse, wheel, touch)
    int button = 1;   // mouse button bit
    int wheel = 0;    // wheel amount
    int touchId = 0;  // host pointer id
    int phase = 0;    // touch phase
    int keyCode = 0;  // key code of key events
    uint8_t modifiers = 0;
    std::string text; // text of the input-method events
    int line = 0;     // line in the file, for messages
};

// Reads the events of a file into out, sorted by page time (events of one time keep the file's order). False with
// why set to "LINE: reason" (or the file's error) on the first bad line.
bool readEvents(const std::string& path, std::vector<HeadlessEvent>& out, std::string& why);
bool parseEvents(const std::string& text, std::vector<HeadlessEvent>& out, std::string& why);

// Sends one event to the view; returns a short report of what the view answered ("handled", "not handled", a code).
std::string sendEvent(uint32_t view, const HeadlessEvent& e);

// The event as a line of the file format (for logs).
std::string describeEvent(const HeadlessEvent& e);

// The lines of the file format, for --help.
const char* eventsHelp();

} // namespace twheadless
