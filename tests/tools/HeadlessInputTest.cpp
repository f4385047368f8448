// The headless host's page clock and input: timers, transitions and key frames follow the page time of --times,
// and --events replays clicks, moves, keys and text at their page times through the engine's input functions;
// --log keeps the engine's lines and the view's answers.
#include <gtest/gtest.h>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include "support/PagePixels.h"

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

const std::string kTfbs = TW_TFBS_PATH;
const std::string kTwheadless = TW_TWHEADLESS_PATH;

class HeadlessInput : public toolprocess::ToolDir {
protected:
    std::string page(const std::string& name, const std::string& html) {
        write(name + ".html", html);
        auto r = tool(kTfbs, {"-o", name + ".tov", name + ".html"});
        EXPECT_EQ(r.status, 0) << r.err;
        return name + ".tov";
    }
    toolprocess::Result render(std::vector<std::string> args) {
        args.insert(args.begin(), {"--no-text", "--writable", (root / "writable").string()});
        return tool(kTwheadless, args);
    }
    pagepixels::Image frame(const std::string& name) { return pagepixels::load(cwd / name); }
};

// The first column at which row y has the colour, -1 if none.
int firstColumn(const pagepixels::Image& im, int y, unsigned rgb) {
    for (int x = 0; x < im.width; ++x)
        if (im.rgb(x, y) == rgb)
            return x;
    return -1;
}

// Width of the run of the colour on row y.
int runWidth(const pagepixels::Image& im, int y, unsigned rgb) {
    int n = 0;
    for (int x = 0; x < im.width; ++x)
        n += im.rgb(x, y) == rgb ? 1 : 0;
    return n;
}

// A click turns the box green and focuses it (it has a tabindex); the keys typed into it grow the bar by 10 px each
// and are logged by the page; keys before the click reach no focused box. Frames between the events show each step.
TEST_F(HeadlessInput, ClicksAndKeysAtTheirPageTimes) {
    const std::string tov = page("input", R"(<html><body style="margin:0">
<div id="box" tabindex="0" style="width:100px;height:40px;background-color:#cc0000"></div>
<div id="bar" style="width:0px;height:20px;background-color:#0000cc"></div>
<script>
var box = document.getElementById('box');
var bar = document.getElementById('bar');
var typed = 0;
box.addEventListener('click', function () { box.style.backgroundColor = '#00aa00'; });
box.addEventListener('keydown', function (e) {
  typed += 1;
  bar.style.width = (typed * 10) + 'px';
  console.log('key ' + e.Key + ' alt ' + e.altKey);
});
</script></body></html>)");
    write("events.txt", "# keys before the click find no focused box\n"
                        "0.05 key A\n"
                        "0.1 move 50 20\n"
                        "0.2 click 50 20\n"
                        "\n"
                        "0.3 key B alt\n"
                        "0.3 key 67\n"
                        "0.6 key Enter\n");
    auto r = render({"--size", "160x80", "--events", "events.txt", "--log", "page.log", "--times", "0,0.25,0.5,0.75",
                     "--page", tov, "out.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    struct Expect {
        const char* frame;
        unsigned box;
        int bar;
    };
    const Expect kFrames[] = {
        {"out-0ms.png", 0xcc0000, 0},
        {"out-250ms.png", 0x00aa00, 0},
        {"out-500ms.png", 0x00aa00, 20},
        {"out-750ms.png", 0x00aa00, 30},
    };
    for (const Expect& e : kFrames) {
        SCOPED_TRACE(e.frame);
        const pagepixels::Image im = frame(e.frame);
        ASSERT_EQ(im.width, 160);
        EXPECT_EQ(im.rgb(50, 20), e.box);
        EXPECT_EQ(runWidth(im, 50, 0x0000cc), e.bar);
    }
    const std::string log = toolprocess::slurp(cwd / "page.log");
    for (const char* line : {"[event] 0.05 key 65: not handled", "[event] 0.2 click 50 20 left: handled",
                             "[event] 0.3 key 66 1:", "key 66 alt true", "key 67 alt false", "key 13 alt false"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    EXPECT_EQ(log.find("[script] key 65"), std::string::npos) << log;
}

// Columns of the rectangle that hold a pixel darker than mid-grey.
int darkColumns(const pagepixels::Image& im, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int x = x0; x < x1; ++x)
        for (int y = y0; y < y1; ++y) {
            const unsigned c = im.rgb(x, y);
            if (((c >> 16) & 0xff) < 128 && ((c >> 8) & 0xff) < 128 && (c & 0xff) < 128) {
                ++n;
                break;
            }
        }
    return n;
}

// A form's input typed into through the input method as a host does it: a click focuses it (the host opens its
// input method), composed text is inserted, the committed text finishes it. The frames show the text drawn inside
// the box, and the page's script sees each value and the change.
TEST_F(HeadlessInput, TextTypedIntoAFormInputShowsAndReachesTheScript) {
    const std::string tov = page("form", R"(<html><body style="margin:0;background-color:#ffffff">
<form><input id="name" style="width:200px;height:30px;font-size:20px;color:#000000;background-color:#ffffff"></input></form>
<script>
var input = document.getElementById('name');
input.addEventListener('input', function () { console.log('value ' + input.value); });
input.addEventListener('change', function (e) { console.log('change ' + e.data); });
</script></body></html>)");
    write("events.txt", "0.1 click 50 15\n"
                        "0.2 compose hel\n"
                        "0.3 compose lo\n"
                        "0.5 commit hello\n");
    auto r =
        tool(kTwheadless, {"--writable", (root / "writable").string(), "--size", "240x40", "--events", "events.txt",
                           "--log", "page.log", "--times", "0.15,0.4,0.6", "--page", tov, "out.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The content box: the border box of 200 x 30 less the 2 px border and the 5 px paddings.
    const int x0 = 7, x1 = 193, y0 = 2, y1 = 28;
    const pagepixels::Image focused = frame("out-150ms.png");
    const pagepixels::Image typed = frame("out-400ms.png");
    const pagepixels::Image done = frame("out-600ms.png");
    ASSERT_EQ(typed.width, 240);
    EXPECT_LE(darkColumns(focused, x0, y0, x1, y1), 2); // at most the caret
    const int typedColumns = darkColumns(typed, x0, y0, x1, y1);
    EXPECT_GE(typedColumns, 25);                       // five letters of a 20 px font
    EXPECT_LE(darkColumns(typed, 120, y0, x1, y1), 0); // and nothing past them
    EXPECT_GE(darkColumns(done, x0, y0, x1, y1), 25);
    const std::string log = toolprocess::slurp(cwd / "page.log");
    for (const char* line : {"value hel", "value hello", "change hello"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

// Horizontal bands of rows of the rectangle that hold a pixel darker than mid-grey, top to bottom.
std::vector<std::pair<int, int>> inkBands(const pagepixels::Image& im, int x0, int y0, int x1, int y1) {
    std::vector<std::pair<int, int>> bands;
    bool inside = false;
    for (int y = y0; y < y1; ++y) {
        const bool ink = darkColumns(im, x0, y, x1, y + 1) > 0;
        if (ink && !inside)
            bands.emplace_back(y, y);
        if (ink)
            bands.back().second = y;
        inside = ink;
    }
    return bands;
}

// A text area typed into over three lines through the host's input method and the Enter key: the frame shows the
// three lines one below the other inside the box, and the page's script sees the value.
TEST_F(HeadlessInput, TextTypedIntoATextAreaShowsItsLines) {
    const std::string tov = page("area", R"(<html><body style="margin:0;background-color:#ffffff">
<textarea id="notes" style="width:200px;height:120px;font-size:20px;color:#000000;background-color:#ffffff"></textarea>
<script>
var area = document.getElementById('notes');
area.addEventListener('input', function () { console.log('value ' + JSON.stringify(area.value)); });
</script></body></html>)");
    write("events.txt", "0.1 click 100 60\n"
                        "0.2 compose ace\n"
                        "0.25 key Enter\n"
                        "0.3 compose mno\n"
                        "0.35 key Enter\n"
                        "0.4 compose uvw\n");
    auto r = tool(kTwheadless, {"--writable", (root / "writable").string(), "--size", "240x140", "--events",
                                "events.txt", "--log", "page.log", "--times", "0.15,0.6", "--page", tov, "out.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The content box of the 200 x 120 box: inside the 1 px border and the 5 px side paddings.
    const int x0 = 6, x1 = 194, y0 = 1, y1 = 119;
    const pagepixels::Image focused = frame("out-150ms.png");
    const pagepixels::Image typed = frame("out-600ms.png");
    ASSERT_EQ(typed.width, 240);
    EXPECT_LE(darkColumns(focused, x0, y0, x1, y1), 2); // at most the caret
    const std::vector<std::pair<int, int>> bands = inkBands(typed, x0, y0, x1, y1);
    ASSERT_EQ(bands.size(), 3u) << "bands of ink";
    for (const auto& band : bands) {
        EXPECT_GE(band.second - band.first, 5);
        EXPECT_GE(darkColumns(typed, x0, band.first, x1, band.second + 1), 20); // three letters of a 20 px font
        EXPECT_EQ(darkColumns(typed, 120, band.first, x1, band.second + 1), 0);
    }
    EXPECT_LT(bands[0].second, bands[1].first);
    EXPECT_LT(bands[1].second, bands[2].first);
    const std::string log = toolprocess::slurp(cwd / "page.log");
    EXPECT_NE(log.find("value \"ace\\nmno\\nuvw\""), std::string::npos) << log;
}

// A timer at 100 ms starts a linear 1 s transition of left from 0 to 100 px: the samples show it where the page
// clock says, since the host ticks at 60 per second between its frames; a key frame animation follows the same
// clock.
TEST_F(HeadlessInput, TimersTransitionsAndKeyFramesFollowThePageClock) {
    const std::string tov = page("clock", R"(<html><head><style>
#mover { position: absolute; left: 0px; top: 0px; width: 10px; height: 10px; background-color: #0000cc;
  transition-name: left; transition-duration: 1s; transition-timing-function: linear; }
#mover.away { left: 100px; }
@keyframes slide { from { left: 0px; } to { left: 200px; } }
#anim { position: absolute; left: 0px; top: 20px; width: 10px; height: 10px; background-color: #cc0000;
  animation-name: slide; animation-duration: 2s; animation-timing-function: linear; }
</style></head><body style="margin:0">
<div id="mover"></div><div id="anim"></div>
<script>
setTimeout(function () { document.getElementById('mover').className = 'away'; }, 100);
</script></body></html>)");
    auto r = render({"--size", "240x40", "--times", "0,0.35,0.6,1.1,1.5", "--page", tov, "out.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    struct Expect {
        const char* frame;
        int mover;
        int anim;
    };
    const Expect kFrames[] = {
        {"out-0ms.png", 0, 0},        {"out-350ms.png", 25, 35},    {"out-600ms.png", 50, 60},
        {"out-1100ms.png", 100, 110}, {"out-1500ms.png", 100, 150},
    };
    for (const Expect& e : kFrames) {
        SCOPED_TRACE(e.frame);
        const pagepixels::Image im = frame(e.frame);
        ASSERT_EQ(im.width, 240);
        EXPECT_NEAR(firstColumn(im, 5, 0x0000cc), e.mover, 1);
        EXPECT_NEAR(firstColumn(im, 25, 0xcc0000), e.anim, 1);
    }
}

// Transitions started from script: a write through element.style and a class change, both in the load handler
// (before the first frame after load), and a style write from a timer; each box moves 100 px in 1 s, linearly.
TEST_F(HeadlessInput, TransitionsStartedFromScriptMoveThroughTheirPositions) {
    const std::string tov = page("script", R"(<html><head><style>
div { position: absolute; left: 0px; width: 10px; height: 10px; transition: left 1s linear; }
#styled { top: 0px; background-color: #0000cc; }
#classed { top: 20px; background-color: #cc0000; }
#classed.away { left: 100px; }
#timed { top: 40px; background-color: #00aa00; }
</style></head><body style="margin:0">
<div id="styled"></div><div id="classed"></div><div id="timed"></div>
<script>
window.onload = function () {
  document.getElementById('styled').style.left = '100px';
  document.getElementById('classed').className = 'away';
  setTimeout(function () { document.getElementById('timed').style.left = '100px'; }, 250);
};
</script></body></html>)");
    auto r = render({"--size", "240x60", "--times", "0,0.25,0.5,0.75,1.5", "--page", tov, "out.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    struct Expect {
        const char* frame;
        int loaded;
        int timed;
    };
    const Expect kFrames[] = {
        {"out-0ms.png", 0, 0},     {"out-250ms.png", 25, 0},     {"out-500ms.png", 50, 25},
        {"out-750ms.png", 75, 50}, {"out-1500ms.png", 100, 100},
    };
    for (const Expect& e : kFrames) {
        SCOPED_TRACE(e.frame);
        const pagepixels::Image im = frame(e.frame);
        ASSERT_EQ(im.width, 240);
        EXPECT_NEAR(firstColumn(im, 5, 0x0000cc), e.loaded, 1);
        EXPECT_NEAR(firstColumn(im, 25, 0xcc0000), e.loaded, 1);
        EXPECT_NEAR(firstColumn(im, 45, 0x00aa00), e.timed, 1);
    }
}

// Elements of the markup moved from the left slot to the right one: in the page's own turn, from a timer, from a
// frame callback and across frames (taken out at 0.1 s, put back at 0.3 s). Each is found by id and styled in its
// new place; a running animation starts again there, a running transition gives way to the new style at once, and a
// listener added before the move still answers a click.
TEST_F(HeadlessInput, MovedElementsLiveOnInTheirNewPlace) {
    const std::string tov = page("moved", R"(<html><head><style>
body { margin: 0; background-color: #ffffff; }
.slot { position: absolute; top: 0px; width: 60px; height: 80px; }
#left { left: 0px; }
#right { left: 60px; }
.box { position: absolute; left: 0px; width: 20px; height: 8px; background-color: #cc0000; }
#turn { top: 0px; } #timer { top: 10px; } #frame { top: 20px; } #across { top: 30px; }
@keyframes grow { from { width: 0px; } to { width: 40px; } }
#anim { top: 40px; background-color: #0000cc; animation: grow 1s linear; }
#tr { top: 50px; background-color: #0000cc; transition: width 1s linear; }
#click { top: 60px; }
</style></head><body>
<div class="slot" id="left"><div class="box" id="turn"></div><div class="box" id="timer"></div><div class="box" id="frame"></div><div class="box" id="across"></div><div class="box" id="anim"></div><div class="box" id="tr"></div><div class="box" id="click"></div></div>
<div class="slot" id="right"></div>
<script>
function move(id) {
  var e = document.getElementById(id);
  e.parentNode.removeChild(e);
  var ok = document.getElementById('right').appendChild(e) === e;
  document.getElementById(id).style.backgroundColor = '#00aa00';
  console.log('moved ' + id + ' ' + ok);
}
var click = document.getElementById('click');
click.addEventListener('click', function () { click.style.backgroundColor = '#ff00ff'; });
move('turn');
move('click');
click.style.backgroundColor = '#cc0000';
setTimeout(function () { move('timer'); }, 100);
requestAnimationFrame(function () { move('frame'); });
var across = document.getElementById('across');
setTimeout(function () { document.getElementById('left').removeChild(across); }, 100);
setTimeout(function () {
  document.getElementById('right').appendChild(across);
  document.getElementById('across').style.backgroundColor = '#00aa00';
}, 300);
setTimeout(function () { document.getElementById('tr').style.width = '40px'; }, 100);
setTimeout(function () {
  var anim = document.getElementById('anim'), tr = document.getElementById('tr'), right = document.getElementById('right');
  anim.parentNode.removeChild(anim);
  right.appendChild(anim);
  tr.parentNode.removeChild(tr);
  right.insertBefore(tr, anim);
}, 500);
</script></body></html>)");
    write("events.txt", "0.8 click 65 64\n");
    auto r = render({"--size", "120x80", "--events", "events.txt", "--log", "page.log", "--times", "0,0.2,0.4,0.75,0.9",
                     "--page", tov, "out.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string log = toolprocess::slurp(cwd / "page.log");
    for (const char* line : {"moved turn true", "moved click true", "moved timer true", "moved frame true"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    EXPECT_EQ(log.find("expect type"), std::string::npos) << log;
    struct Expect {
        const char* frame;
        int row;
        unsigned colour;
        int column; // where the colour starts on the row, -1 when absent
        int width;
    };
    const Expect kExpects[] = {
        {"out-0ms.png", 4, 0x00aa00, 60, 20},    // moved in the page's turn
        {"out-0ms.png", 64, 0xcc0000, 60, 20},   // with its listener, not clicked yet
        {"out-0ms.png", 14, 0xcc0000, 0, 20},    // not moved yet
        {"out-200ms.png", 14, 0x00aa00, 60, 20}, // moved by the timer
        {"out-200ms.png", 24, 0x00aa00, 60, 20}, // moved by the frame callback
        {"out-200ms.png", 34, 0xcc0000, -1, 0},  // out of the tree
        {"out-400ms.png", 34, 0x00aa00, 60, 20}, // back in, in the other slot
        {"out-400ms.png", 44, 0x0000cc, 0, 16},  // the animation at 0.4 s
        {"out-750ms.png", 44, 0x0000cc, 60, 10}, // started again at 0.5 s
        {"out-400ms.png", 54, 0x0000cc, 0, 26},  // the transition from 0.1 s, 0.3 s into its 1 s
        {"out-750ms.png", 54, 0x0000cc, 60, 40}, // moved: the new style at once
        {"out-900ms.png", 64, 0xff00ff, 60, 20}, // the listener answered the click
    };
    for (const Expect& e : kExpects) {
        SCOPED_TRACE(std::string(e.frame) + " row " + std::to_string(e.row));
        const pagepixels::Image im = frame(e.frame);
        ASSERT_EQ(im.width, 120);
        EXPECT_EQ(firstColumn(im, e.row, e.colour), e.column);
        EXPECT_NEAR(runWidth(im, e.row, e.colour), e.width, 1);
    }
}

// Boxes that declare transitions show their first styles at once when the page loads (colour, opacity, transform
// and lengths, and the engine's transition-name); a class change later starts from the colour shown.
TEST_F(HeadlessInput, TransitionsStartFromTheFirstStyleNotFromDefaults) {
    const std::string tov = page("load", R"(<html><head><style>
body { margin: 0; background-color: #ffffff; }
div { position: absolute; top: 0px; width: 20px; height: 20px; }
#colour { left: 0px; background-color: #ff0000; transition: background-color 1s linear; }
#opacity { left: 30px; background-color: #0000ff; opacity: 0.5; transition: opacity 1s linear; }
#transform { left: 60px; background-color: #008000; transform: translate(0px, 30px); transition: transform 1s linear; }
#length { left: 90px; width: 10px; background-color: #ff8000; transition: width 1s linear; }
#named { left: 110px; background-color: #ff0000; transition-name: background-color; transition-duration: 1s;
         transition-timing-function: linear; }
#named.blue { background-color: #0000ff; }
</style></head><body>
<div id="colour"></div><div id="opacity"></div><div id="transform"></div><div id="length"></div><div id="named"></div>
<script>
setTimeout(function () { document.getElementById('named').className = 'blue'; }, 250);
</script></body></html>)");
    auto r = render({"--size", "140x60", "--times", "0,0.2,0.75", "--page", tov, "out.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* name : {"out-0ms.png", "out-200ms.png"}) {
        SCOPED_TRACE(name);
        const pagepixels::Image im = frame(name);
        ASSERT_EQ(im.width, 140);
        EXPECT_EQ(im.rgb(10, 10), 0xff0000u);
        const unsigned half = im.rgb(40, 10); // blue at half opacity over white
        EXPECT_NEAR(int(half >> 16), 128, 2);
        EXPECT_EQ(half & 0xff, 0xffu);
        EXPECT_EQ(im.rgb(70, 10), 0xffffffu); // moved down by its transform
        EXPECT_EQ(im.rgb(70, 40), 0x008000u);
        EXPECT_EQ(runWidth(im, 10, 0xff8000), 10);
        EXPECT_EQ(im.rgb(120, 10), 0xff0000u);
    }
    // Half-way from red to blue, 0.5 s after the change at 0.25 s (a frame either way).
    const unsigned mid = frame("out-750ms.png").rgb(120, 10);
    EXPECT_NEAR(int(mid >> 16), 128, 6);
    EXPECT_NEAR(int((mid >> 8) & 0xff), 0, 2);
    EXPECT_NEAR(int(mid & 0xff), 128, 6);
}

TEST_F(HeadlessInput, BadEventFilesAreUsageErrors) {
    struct Case {
        const char* text;
        const char* message;
    } const kCases[] = {
        {"0.5 jump 1 2\n", "events.txt: 1: unknown event 'jump'"},
        {"# fine\n-1 click 1 2\n", "events.txt: 2: bad time '-1'"},
        {"0 click 1\n", "1: click takes X Y"},
        {"0 click 1 2 thumb\n", "1: click takes X Y"},
        {"0 key NoSuchKey\n", "1: key takes KEY"},
        {"0 key A hyper\n", "1: key takes KEY"},
        {"0 touch 1 hover 2 3\n", "1: touch takes ID"},
        {"0 text \"open\n", "1: unterminated quoted text"},
        {"0 text two words\n", "1: text takes one TEXT"},
        {"0.5\n", "1: an event needs a kind"},
    };
    for (const Case& c : kCases) {
        write("events.txt", c.text);
        auto r = render({"--events", "events.txt", "--page", "p.tov", "out.png"});
        EXPECT_EQ(r.status, 2) << c.text;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    auto missing = render({"--events", "none.txt", "--page", "p.tov", "out.png"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("bad --events none.txt: No such file or directory"), std::string::npos) << missing.err;
    write("events.txt", "0 click 1 2\n");
    auto noPage = render({"--events", "events.txt", "out.png"});
    EXPECT_EQ(noPage.status, 2);
    EXPECT_NE(noPage.err.find("need --page"), std::string::npos) << noPage.err;
    auto badLog = render({"--log", (cwd / "no" / "dir" / "x.log").string(), "--page", "p.tov", "out.png"});
    EXPECT_EQ(badLog.status, 1);
    EXPECT_NE(badLog.err.find("cannot write log"), std::string::npos) << badLog.err;
}

// Text from the input method goes to the view as it is (quotes and escapes read), and the log keeps each event
// with the view's answer code.
TEST_F(HeadlessInput, TextEventsAreLoggedWithTheViewsAnswer) {
    const std::string tov = page("plain", "<html><body><div>plain</div></body></html>");
    write("events.txt", "0 text \"a \\\"quoted\\\" word\"\n0 compose x\n0 commit done\n");
    auto r = render({"--events", "events.txt", "--log", "page.log", "--page", tov, "out.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string log = toolprocess::slurp(cwd / "page.log");
    for (const char* line : {"[event] 0 text \"a \\\"quoted\\\" word\": code ", "[event] 0 compose \"x\": code ",
                             "[event] 0 commit \"done\": code "})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

} // namespace

namespace {

// One frame is one tick: a box moved 2 px per requestAnimationFrame callback stands at the same place at 1 s
// whichever other frames are written and however many events are sent (61 frames from page time 0). The loop starts
// at the load: the ticks that wait for the page to load depend on the machine's speed and run frame callbacks too.
TEST_F(HeadlessInput, EachFrameIsOneRoundOfFrameCallbacks) {
    const std::string tov = page("raf", R"(<html><body style="margin:0">
<div id="b" style="position:absolute;left:0px;top:0px;width:10px;height:10px;background-color:#0000cc"></div>
<script>
var x = 0, b = document.getElementById('b');
function step() { x += 2; b.style.left = x + 'px'; requestAnimationFrame(step); }
window.onload = function () { requestAnimationFrame(step); };
</script></body></html>)");
    std::string keys;
    for (int i = 1; i <= 8; ++i)
        keys += "0." + std::to_string(i) + " key A\n";
    write("keys.txt", keys);
    struct Case {
        std::vector<std::string> args;
        const char* out;  // the output name given
        const char* read; // the frame of page time 1 s
    };
    const Case cases[] = {
        {{"--times", "1"}, "one.png", "one.png"},
        {{"--times", "0.5,1"}, "two.png", "two-1000ms.png"},
        {{"--frames", "61"}, "frames.png", "frames.png"},
        {{"--times", "1", "--events", "keys.txt"}, "keys.png", "keys.png"},
        {{"--times", "1", "--paint-whole"}, "whole.png", "whole.png"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--size", "300x20", "--page", tov};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(c.out);
        auto r = render(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(firstColumn(frame(c.read), 5, 0x0000cc), 122) << c.read;
    }
}

// A mouse drag that starts on a box whose "mousedown" the page cancels scrolls nothing (a card or a slider dragged
// by the page's own handlers); without the cancel the same drag scrolls the page.
TEST_F(HeadlessInput, ACancelledMouseDownKeepsItsDragFromScrolling) {
    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancelled" : "not cancelled");
        const std::string tov =
            page(cancel ? "cancel" : "plain", std::string(R"(<html><body>
<div id="card" style="width:100px;height:2000px;background-color:#0000ff"></div>
<script>
document.getElementById('card').addEventListener('mousedown', function (e) { if ()") +
                                                  (cancel ? "true" : "false") + R"() e.preventDefault(); });
setTimeout(function () { console.log('top ' + document.body.scrollTop); }, 800);
</script></body></html>)");
        write("events.txt", "0.1 down 50 150\n0.15 move 50 130\n0.2 move 50 100\n0.25 move 50 60\n0.3 up 50 60\n");
        auto r = render({"--size", "200x200", "--events", "events.txt", "--log", "page.log", "--times", "0,1",
                         "--no-text", "--page", tov, "out.png"});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string log = toolprocess::slurp(cwd / "page.log");
        const size_t at = log.find("[script] top ");
        ASSERT_NE(at, std::string::npos) << log;
        const int top = std::atoi(log.c_str() + at + 13);
        if (cancel)
            EXPECT_EQ(top, 0);
        else
            EXPECT_GT(top, 0);
    }
}

} // namespace
