// The headless host: starts the engine on a test clock, creates a view on this thread with the built-in renderer
// drawing into an offscreen layer, loads a page (a compiled page from a path or URL), waits for it to load, then
// ticks, paints and renders frames at chosen page times and writes them as PNG. Without a page it draws the built-in
// demo (boxes laid out with the flex kit, drawn with the vector renderer).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <ctime>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <cstdlib>
#include <set>
#include <mutex>
#include <pwd.h>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include "HeadlessEvents.h"
#include "IHostWindow.h"
#include "TwKit.h"
#include "TwViewDeviceParam.h"
#include "common/private/BxUtil.h"
#include "core/html/css/WebColor.h"
#include "core/html/dom/H5Document.h"
#include "core/html/elements/H5ElementTextField.h"
#include "core/html/window/H5Window.h"
#include "core/net/LibCurlService.h"
#include "core/script/page/ScriptState.h"
#include "metal/mtvr.h"
#include "tovvideo/TovVideo.h"
#include "tvr/tvr.h"
#include "yoga/Yoga.h"

namespace {

struct Box {
    YGNodeRef node = nullptr;
    const char* background = nullptr;
    const char* border = nullptr;
    float radius = 0;
    const char* text = nullptr;
    const char* color = "black";
    float fontSize = 16;
    std::vector<Box*> children;
};

TVRcolor toTvr(const char* css) {
    tovri::WebColor c = tovri::webColorFromString(css);
    return tvrRGBA(c.r, c.g, c.b, c.a);
}

Box* makeBox(std::vector<Box>& pool, Box* parent) {
    pool.emplace_back();
    Box* b = &pool.back();
    b->node = YGNodeNew();
    if (parent) {
        YGNodeInsertChild(parent->node, b->node, parent->children.size());
        parent->children.push_back(b);
    }
    return b;
}

void paint(TVRcontext* vg, const Box* b, float ox, float oy, int font) {
    float x = ox + YGNodeLayoutGetLeft(b->node);
    float y = oy + YGNodeLayoutGetTop(b->node);
    float w = YGNodeLayoutGetWidth(b->node);
    float h = YGNodeLayoutGetHeight(b->node);
    if (b->background) {
        tvrBeginPath(vg);
        tvrRoundedRect(vg, x, y, w, h, b->radius);
        tvrFillColor(vg, toTvr(b->background));
        tvrFill(vg);
    }
    if (b->border) {
        tvrBeginPath(vg);
        tvrRoundedRect(vg, x + 0.5f, y + 0.5f, w - 1, h - 1, b->radius);
        tvrStrokeWidth(vg, 1);
        tvrStrokeColor(vg, toTvr(b->border));
        tvrStroke(vg);
    }
    if (b->text && font >= 0) {
        tvrFontFaceId(vg, font);
        tvrFontSize(vg, b->fontSize);
        tvrFillColor(vg, toTvr(b->color));
        tvrTextAlign(vg, TVR_ALIGN_LEFT | TVR_ALIGN_TOP);
        tvrTextBox(vg, x + YGNodeLayoutGetPadding(b->node, YGEdgeLeft), y + YGNodeLayoutGetPadding(b->node, YGEdgeTop),
                   w - YGNodeLayoutGetPadding(b->node, YGEdgeLeft) - YGNodeLayoutGetPadding(b->node, YGEdgeRight),
                   b->text, nullptr);
    }
    for (const Box* c : b->children)
        paint(vg, c, x, y, font);
}

const char* const kDefaultFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// The default font's bold, oblique and bold oblique faces, added to the default family when they are there.
const char* const kDefaultFaces[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
                                     "/usr/share/fonts/truetype/dejavu/DejaVuSans-Oblique.ttf",
                                     "/usr/share/fonts/truetype/dejavu/DejaVuSans-BoldOblique.ttf"};

void usage(FILE* to) {
    std::fprintf(to,
                 "usage: twheadless [options] [--] [OUTPUT.png [FONT]]\n"
                 "Renders a page with the engine (--page) or, without a page, the built-in demo, into OUTPUT.png.\n"
                 "  OUTPUT.png      the image to write (default: sample.png); the extension picks the format, and\n"
                 "                  only .png is written; with several --write frames, \"-<frame>\" goes before\n"
                 "                  the extension\n"
                 "  FONT            the TrueType/OpenType font of the text, family \"TwHeadless\", the pages'\n"
                 "                  default; a font that cannot be loaded is an error (default: %s, with its\n"
                 "                  bold and oblique faces beside it when they are there)\n"
                 "  --page URL|PATH load this page, usually compiled by tfbs (a path without a scheme is a local\n"
                 "                  file; about:blank works); the engine runs on a test clock that stands still\n"
                 "                  while the page loads, so the same page gives the same pixels on every run;\n"
                 "                  given again, the pages load one after another in the same view, each with\n"
                 "                  its frames, and \"-p<page number>\" goes before the extension\n"
                 "  --size WxH      view size in logical pixels (default 800x600)\n"
                 "  --ratio R       pixel ratio (default 1); the PNG has W*R x H*R pixels\n"
                 "  --frames N      frames to tick, paint and render, 1/60 s of page time apart, the first at 0\n"
                 "                  (default 3); each frame is one tick (one round of requestAnimationFrame\n"
                 "                  callbacks) and one paint of what changed, as a host paints\n"
                 "  --write LIST    comma-separated frame numbers to write, 1-based (default: the last frame)\n"
                 "  --times LIST    comma-separated page times in seconds (e.g. 0,0.5,1): one frame at each, in\n"
                 "                  order; with several, \"-<milliseconds>ms\" goes before the extension\n"
                 "                  (replaces --frames and --write); the frames 1/60 s apart before each still\n"
                 "                  run (ticked, painted and rendered), so a picture at a page time is the same\n"
                 "                  whichever other frames are written\n"
                 "  --paint-whole   paint every frame whole (twViewPaint(view, 1)) instead of only what changed\n"
                 "  --font FAMILY=PATH  make a font file known under a family name (repeatable); files given\n"
                 "                  under one name make the faces of one family, each taking the weight and\n"
                 "                  style the file declares (--font TwHeadless=Serif-Bold.ttf makes that the\n"
                 "                  default bold: faces of the default family replace its own)\n"
                 "  --timeout S     seconds (wall clock) to wait for the page to load, and with --wait-network\n"
                 "                  for each wait on the page's requests (default 20)\n"
                 "  --wait-network  the test clock stands still while a request the page started is in flight\n"
                 "                  (XMLHttpRequest, images and other loads; not an open WebSocket or socket\n"
                 "                  connection), so data the page fetches arrives at the same page time on every\n"
                 "                  run; a wait longer than --timeout writes a warning and the clock goes on\n"
                 "  --writable DIR  the engine's writable directory (default: $TMPDIR/twheadless-<user>)\n"
                 "  --lib-dir DIR   a directory the page may open native modules and addons from, besides the\n"
                 "                  program's own (repeatable)\n"
                 "  --verbose       print every engine log line (default: warnings and errors) and every\n"
                 "                  replayed event\n"
                 "  --log FILE      also write every engine log line (the page's console lines among them) and\n"
                 "                  every replayed event with the view's answer to FILE\n"
                 "  --until TEXT    end a page's frames at the first script log line (console.log) holding\n"
                 "                  TEXT: the frame being made (the first one, for a line written while the page\n"
                 "                  loads) is the page's last; it is written (under the name of the --times entry\n"
                 "                  it leads to), and later frames and --times are not made\n"
                 "  --text-lines FILE  after the last frame of each page, write the lines of every text element\n"
                 "                  to FILE, one line each: \"<element> <line> <text>\", elements counted from 1 in\n"
                 "                  document order\n"
                 "  --events FILE   replay the input events of FILE at their page times (below), through the\n"
                 "                  engine's input functions, on every page\n"
                 "  --script-time-limit S  processor time one script entry may use, in seconds (default 10;\n"
                 "                  0 turns the limit off)\n"
                 "  --script-memory-limit MIB  script heap of the view, in MiB (default 512; 0 turns the limit\n"
                 "                  off)\n"
                 "  --view-memory-budget MIB  memory budget of the view (nodes, response bodies, timers,\n"
                 "                  canvases, decoded pictures), in MiB (default 2048; 0 turns it off)\n"
                 "  --debugger HOST:PORT  switch the script debugger on: the view connects to a debugger\n"
                 "                  front-end there and waits for it at the first script\n"
                 "  --std-modules   give pages the \"std\" and \"os\" modules\n"
                 "  --no-text       draw without text (no font is loaded)\n"
                 "  --no-source-compile  the page's scripts compile no source at run time (eval, new\n"
                 "                  Function and string timers throw or do not run)\n"
                 "  -h, --help      print this help and exit\n"
                 "  --              end of options (for a path that starts with \"-\")\n"
                 "Exit status: 0 written, 1 failure (engine, font, page, rendering or writing), 2 usage error.\n"
                 "Page time is one clock: timers, animations, transitions and double presses all follow it.\n"
                 "The clock waits for the page to load (its document, scripts and sheets); without\n"
                 "--wait-network it then runs as fast as frames render, whether or not the page's requests have\n"
                 "been answered.\n",
                 kDefaultFont);
    std::fputs(twheadless::eventsHelp(), to);
}

bool endsWithNoCase(const std::string& s, const char* suffix) {
    size_t n = std::strlen(suffix);
    return s.size() >= n && strncasecmp(s.c_str() + s.size() - n, suffix, n) == 0;
}

// The file's extension from its last dot after the last slash; empty when it has none.
std::string extensionOf(const std::string& path) {
    size_t slash = path.rfind('/');
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    return path.substr(dot);
}

void appendBytes(void* context, void* data, int size) {
    auto* bytes = static_cast<std::vector<unsigned char>*>(context);
    bytes->insert(bytes->end(), static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
}

// Writes the bytes to path; on failure errno tells why and no partial regular file is left.
bool writeFile(const char* path, const std::vector<unsigned char>& bytes) {
    int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    struct stat st;
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    int err = 0;
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            err = n < 0 ? errno : EIO;
            break;
        }
        done += size_t(n);
    }
    if (::close(fd) != 0 && !err)
        err = errno;
    if (err && regular)
        ::unlink(path);
    errno = err;
    return !err;
}

// PNG bytes of a premultiplied RGBA8 image, un-premultiplied; empty on failure.
std::vector<unsigned char> encodePng(const unsigned char* premultiplied, int width, int height) {
    std::vector<unsigned char> rgba(size_t(width) * height * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        unsigned a = premultiplied[i + 3];
        for (int c = 0; c < 3; ++c)
            rgba[i + c] = a ? (unsigned char)std::min(255u, (premultiplied[i + c] * 255u + a / 2) / a) : 0;
        rgba[i + 3] = (unsigned char)a;
    }
    std::vector<unsigned char> png;
    if (!stbi_write_png_to_func(appendBytes, &png, width, height, 4, rgba.data(), width * 4))
        png.clear();
    return png;
}

int drawDemo(const std::string& outPath, const std::string& fontPath, bool withText) {
    const char* out = outPath.c_str();
    const int width = 800, height = 600;
    const float ratio = 1.0f;

    std::vector<Box> pool;
    pool.reserve(32);
    Box* root = makeBox(pool, nullptr);
    root->background = "#f4f6fb";
    YGNodeStyleSetWidth(root->node, width);
    YGNodeStyleSetHeight(root->node, height);
    YGNodeStyleSetPadding(root->node, YGEdgeAll, 24);
    YGNodeStyleSetFlexDirection(root->node, YGFlexDirectionColumn);

    Box* header = makeBox(pool, root);
    header->background = "steelblue";
    header->radius = 12;
    header->text = "TwKit sample page";
    header->color = "white";
    header->fontSize = 32;
    YGNodeStyleSetHeight(header->node, 88);
    YGNodeStyleSetPadding(header->node, YGEdgeAll, 24);

    Box* row = makeBox(pool, root);
    YGNodeStyleSetFlexDirection(row->node, YGFlexDirectionRow);
    YGNodeStyleSetFlexGrow(row->node, 1);
    YGNodeStyleSetMargin(row->node, YGEdgeVertical, 16);

    const char* accents[] = {"tomato", "mediumseagreen", "rgb(120, 80, 200)"};
    const char* titles[] = {"Flexbox layout: three cards share the row, each grows to a third.",
                            "Vector renderer: rounded boxes, strokes and text on a CPU device.",
                            "CSS colours: named, hex and rgb() texts resolve to the same paint."};
    for (int i = 0; i < 3; ++i) {
        Box* card = makeBox(pool, row);
        card->background = "white";
        card->border = "lightgray";
        card->radius = 10;
        YGNodeStyleSetFlexGrow(card->node, 1);
        YGNodeStyleSetFlexBasis(card->node, 0);
        YGNodeStyleSetMargin(card->node, YGEdgeLeft, i > 0 ? 8 : 0);
        YGNodeStyleSetMargin(card->node, YGEdgeRight, i < 2 ? 8 : 0);
        YGNodeStyleSetPadding(card->node, YGEdgeAll, 16);
        Box* stripe = makeBox(pool, card);
        stripe->background = accents[i];
        stripe->radius = 4;
        YGNodeStyleSetHeight(stripe->node, 12);
        Box* body = makeBox(pool, card);
        body->text = titles[i];
        body->color = "#333";
        body->fontSize = 18;
        YGNodeStyleSetMargin(body->node, YGEdgeTop, 16);
        YGNodeStyleSetFlexGrow(body->node, 1);
    }

    Box* footer = makeBox(pool, root);
    footer->text = "Rendered headless by tools/twheadless.";
    footer->color = "slategray";
    footer->fontSize = 14;
    YGNodeStyleSetHeight(footer->node, 20);

    YGNodeCalculateLayout(root->node, width, height, YGDirectionLTR);

    std::vector<unsigned char> pixels(size_t(width) * height * 4);
    MTVRlayer layer{pixels.data(), width, height, width * 4};
    TVRcontext* vg = tvrCreateMTL(&layer, MTVR_ANTIALIAS | MTVR_STENCIL_STROKES, ratio);
    if (!vg) {
        std::fprintf(stderr, "twheadless: could not create the renderer\n");
        return 1;
    }
    int font = -1;
    if (withText) {
        font = tvrCreateFont(vg, "sans", fontPath.c_str());
        if (font < 0) {
            FILE* probe = std::fopen(fontPath.c_str(), "rb");
            std::string why = probe ? "not a font the renderer can read" : std::strerror(errno);
            if (probe)
                std::fclose(probe);
            std::fprintf(stderr, "twheadless: cannot load font %s: %s (--no-text draws without text)\n",
                         fontPath.c_str(), why.c_str());
            tvrDeleteMTL(vg);
            YGNodeFreeRecursive(root->node);
            return 1;
        }
    }
    mtvrClearWithColor(vg, tvrRGBA(255, 255, 255, 255));
    tvrBeginFrame(vg, width, height);
    paint(vg, root, 0, 0, font);
    tvrEndFrame(vg);
    tvrDeleteMTL(vg);
    YGNodeFreeRecursive(root->node);
    std::vector<unsigned char> png = encodePng(pixels.data(), width, height);
    if (png.empty()) {
        std::fprintf(stderr, "twheadless: cannot write %s: PNG encoding failed\n", out);
        return 1;
    }
    if (!writeFile(out, png)) {
        std::fprintf(stderr, "twheadless: cannot write %s: %s\n", out, std::strerror(errno));
        return 1;
    }
    std::printf("twheadless: wrote %s (%dx%d)\n", out, width, height);
    return 0;
}

struct PageOptions {
    std::vector<std::string> pages;
    int width = 800;
    int height = 600;
    float ratio = 1.0f;
    int frames = 3;
    std::set<int> write;
    std::vector<double> times;                              // seconds after the load; empty: --frames at 60 per second
    std::vector<std::pair<std::string, std::string>> fonts; // family, path
    double timeout = 20.0;
    bool waitNetwork = false;
    bool paintWhole = false;
    std::string writable;
    std::vector<std::string> libDirs;
    bool verbose = false;
    bool sourceCompile = true;
    std::string debugger; // the front-end's endpoint; empty: the debugger stays off
    bool stdModules = false;
    std::string logPath;
    std::string until; // a page's frames end at the first script log line holding it
    std::string textLinesPath;
    std::vector<twheadless::HeadlessEvent> events;
    double scriptTimeLimit = -1; // seconds; below 0 leaves the engine's default
    long scriptMemoryLimitMiB = -1;
    long viewMemoryBudgetMiB = -1;
};

bool gVerbose = false;
std::string gUntil;             // --until's text; empty: every frame asked for is made
std::atomic<bool> gUntilSeen{false};
FILE* gLog = nullptr;
std::mutex gLogLock;

// One log record: each line break of the text starts a continuation line marked "[name]+", and a carriage return is
// written "\\r", so that no text a page logs reads as a line of the engine.
void writeRecord(FILE* out, const char* lead, const char* name, const char* text) {
    std::string record = std::string(lead) + "[" + name + "] ";
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p == '\n')
            record += std::string("\n") + lead + "[" + name + "]+ ";
        else if (*p == '\r')
            record += "\\r";
        else
            record += *p;
    }
    record += '\n';
    std::fputs(record.c_str(), out);
}

void hostLog(int group, int level, const char* text) {
    std::lock_guard<std::mutex> lock(gLogLock);
    const char* name = group == 1 ? "script" : "engine";
    if (group == 1 && !gUntil.empty() && text && std::strstr(text, gUntil.c_str()))
        gUntilSeen = true;
    if (gVerbose || level >= 2)
        writeRecord(stderr, "twheadless: ", name, text);
    if (gLog) {
        writeRecord(gLog, "", name, text);
        std::fflush(gLog);
    }
}

void eventLog(const std::string& line) {
    std::lock_guard<std::mutex> lock(gLogLock);
    if (gVerbose)
        std::fprintf(stderr, "twheadless: [event] %s\n", line.c_str());
    if (gLog) {
        std::fprintf(gLog, "[event] %s\n", line.c_str());
        std::fflush(gLog);
    }
}

// Host files: declined, so the engine's own loaders (local files, bundle) serve every URL.
bool hostLoadFile(int, const char*, TwFileLoadedFn) {
    return false;
}

// The view's window services: the end of the page load, an input method that a focused input may always open (the
// text events of --events type into it), and a clipboard kept in memory. A load that failed (a page not found or
// not readable; the window then shows its built-in not-found page) reports a code other than 0 and 200.
struct HeadlessHost : tovri::IHostWindow {
    int loads = 0;
    // The count of loads when the current page was asked for: its answer is the next one.
    int pageStart = 0;
    bool failed = false;
    int failedCode = 0;
    std::string clipboard;
    void onLoadComplete(const char*, int code) override {
        // Only the page asked for: a later completion is the page's own navigation (a link it clicked), which
        // does not undo its load.
        if (++loads == pageStart + 1) {
            failed = code != 0 && code != 200;
            failedCode = code;
        }
    }
    bool onActivateInput(tovri::EKeyboardType, const char*, const char*) override { return true; }
    bool onDeativateInput() override { return true; }
    const char* getClipboardText() override { return clipboard.c_str(); }
    void setClipboardText(const char* text) override { clipboard = text ? text : ""; }
};

std::string defaultWritable() {
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/twheadless-";
    const passwd* pw = getpwuid(getuid());
    dir += pw && pw->pw_name ? pw->pw_name : std::to_string(getuid());
    return dir;
}

// OUTPUT with "-<suffix>" before the extension.
// out with "-suffix" before its extension (outputs without one are refused before).
std::string suffixedPath(const std::string& out, const char* suffix) {
    size_t dot = out.rfind('.');
    if (dot == std::string::npos)
        dot = out.size();
    std::string path(out, 0, dot);
    path.append(1, '-').append(suffix).append(out, dot, std::string::npos);
    return path;
}

double wallSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// The engine runs on a test clock: it stands at this many seconds while the page loads, and a frame at page time t
// is made at this plus t. Not 0: the document takes a load time of 0 for "not loaded".
constexpr double kClockBase = 1.0;

// Page times of a later page in the same view start after the times of the pages before it.
double gPageTimeBase = 0.0;

void setClock(double pageTime) {
    bxutil::testhook::setTimeFromStart(float(kClockBase + gPageTimeBase + pageTime));
}

// The media library runs on the same clock, decoding inside each tick: a frame at page time t shows the film at t.
long long mediaClock(void*) {
    return std::llround(double(bxutil::getTimeFromStart()) * 1000.0);
}

// Appends the laid-out lines of every text element under e, in document order, as "<element> <line> <text>".
void collectTextLines(tovri::H5Element* e, int& count, std::string& out) {
    if (!e)
        return;
    if (e->getType() & tovri::H5Element::kTypeTextField) {
        ++count;
        std::vector<std::string> lines;
        for (const auto& a : static_cast<tovri::H5ElementTextField*>(e)->getAtoms()) {
            if (lines.size() < a.line)
                lines.resize(a.line);
            lines[a.line - 1] += a.text[0] ? a.text : "\xef\xbf\xbc"; // an image: the object mark
        }
        for (size_t i = 0; i < lines.size(); ++i)
            out += std::to_string(count) + " " + std::to_string(i + 1) + " " + lines[i] + "\n";
        return;
    }
    for (int i = 0; i < e->getChildrenCount(); ++i)
        collectTextLines(e->getChild(i).get(), count, out);
}

bool writeTextLines(uint32_t view, const std::string& path, bool append) {
    auto* window = static_cast<tovri::H5Window*>(twViewGetContext(view));
    tovri::H5Document* doc = window ? window->getDocument() : nullptr;
    std::string out;
    int count = 0;
    if (doc)
        collectTextLines(doc->getRoot(), count, out);
    FILE* f = std::fopen(path.c_str(), append ? "a" : "w");
    if (!f) {
        std::fprintf(stderr, "twheadless: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    return std::fclose(f) == 0 && ok;
}

// Ticks (without moving the clock) until the document has loaded: its load time is set once the page, its scripts
// and sheets are in. False when the load failed or did not end within the timeout.
bool waitForLoad(uint32_t view, const HeadlessHost& host, int loadsBefore, double timeout, std::string& why) {
    const double deadline = wallSeconds() + timeout;
    for (;;) {
        twViewTick(view);
        auto* window = static_cast<tovri::H5Window*>(twViewGetContext(view));
        tovri::H5Document* doc = window ? window->getDocument() : nullptr;
        if (host.loads > loadsBefore && doc && doc->getLoadTime() != 0.0f)
            return true;
        if (wallSeconds() > deadline) {
            why = host.loads == loadsBefore ? "the page did not arrive" : "the page did not finish loading";
            return false;
        }
        usleep(1000);
    }
}

// The page's frames as a host at 60 frames a second makes them: frames 1/60 s of page time apart from 0 (at most
// 600 between two frames asked for; longer gaps take longer steps), each one tick (so one round of frame
// callbacks), one paint and one render. A frame asked for between two of them is one more frame at its own time.
// Each input event goes in at its own time, between the frames before and after it; the frames on the way do not
// depend on which frames are written or how many events are sent. Only a frame asked for at an earlier time than
// the one before sets the clock back; events keep their order and an event due before a frame already made goes
// in at once. With waitNetwork, the clock moves forward only when no request of the page is in flight (or a wait
// passed the timeout).
struct PageClock {
    const std::vector<twheadless::HeadlessEvent>* events = nullptr;
    size_t next = 0;
    double now = 0.0;        // the latest page time set
    double lastFrame = -1.0; // the page time of the last frame, below 0 before the first
    bool waitNetwork = false;
    bool paintWhole = false;
    double timeout = 20.0;
    size_t givenUp = 0; // requests in flight that a wait gave up on

    static size_t requestsInFlight(uint32_t view) {
        auto* window = static_cast<tovri::H5Window*>(twViewGetContext(view));
        tovri::net::LibCurlService* service = window ? window->getCurlService() : nullptr;
        return service ? service->getRequestCount() : 0;
    }
    // Ticks without moving the clock until the page's requests are answered. Requests that a wait gave up on
    // (counted) are not waited for again.
    void waitForRequests(uint32_t view) {
        size_t left = requestsInFlight(view);
        givenUp = std::min(givenUp, left);
        if (!waitNetwork || left <= givenUp)
            return;
        const double deadline = wallSeconds() + timeout;
        for (;;) {
            twViewTick(view);
            left = requestsInFlight(view);
            givenUp = std::min(givenUp, left);
            if (left <= givenUp)
                return;
            if (wallSeconds() > deadline) {
                std::fprintf(stderr,
                             "twheadless: warning: %zu request(s) still in flight after %g s at page time %g s; the "
                             "clock goes on\n",
                             left - givenUp, timeout, now);
                givenUp = left;
                return;
            }
            usleep(1000);
        }
    }
    // Sets the clock to page time t; forward only after the page's requests are answered.
    void moveTo(uint32_t view, double t) {
        if (t > now)
            waitForRequests(view);
        now = std::max(now, t);
        setClock(now);
    }
    // One frame at page time t: a tick, a paint as a host paints (only what changed, unless paintWhole) and a
    // render.
    void frame(uint32_t view, double t) {
        moveTo(view, t);
        twViewTick(view);
        twViewPaint(view, paintWhole ? 1 : 0);
        twViewRenderFrame(view);
        lastFrame = now;
    }
    // The events due by page time t, each at its own time.
    void sendEventsUntil(uint32_t view, double t) {
        while (events && next < events->size() && (*events)[next].time <= t) {
            const twheadless::HeadlessEvent& e = (*events)[next++];
            moveTo(view, e.time);
            const std::string answer = twheadless::sendEvent(view, e);
            eventLog(twheadless::describeEvent(e) + ": " + answer);
        }
    }
    // The frames before page time t and the events due by it; the clock ends at t.
    void advance(uint32_t view, double t) {
        if (t < now) {
            now = t;
            setClock(now);
            sendEventsUntil(view, t);
            return;
        }
        const double start = lastFrame < 0.0 ? 0.0 : lastFrame;
        const double step = std::max(1.0 / 60.0, (t - start) / 600.0);
        for (int k = lastFrame < 0.0 ? 0 : 1;; ++k) {
            const double s = start + k * step;
            if (s >= t - 1e-9)
                break;
            if (gUntilSeen)
                return; // the clock stays at the last frame
            sendEventsUntil(view, s);
            frame(view, s);
        }
        sendEventsUntil(view, t);
        moveTo(view, t);
    }
};

// The frame at page time t, after the frames and events on the way there.
void frameAt(uint32_t view, double t, PageClock& clock) {
    clock.advance(view, t);
    clock.frame(view, gUntilSeen ? clock.now : t);
}

std::string timeSuffix(double t) {
    return std::to_string(llround(t * 1000.0)) + "ms";
}

// A local page (a path, or a file: URL) must be a compiled page: the engine would show its built-in page in place
// of anything else. Other URLs are left to the engine's loaders.
bool checkLocalPage(const std::string& page) {
    std::string path;
    if (page.rfind("file://", 0) == 0)
        path = page.substr(7);
    else if (page.find("://") == std::string::npos && page.rfind("about:", 0) != 0)
        path = page;
    else
        return true;
    path = path.substr(0, path.find_first_of("?#"));
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        std::fprintf(stderr, "twheadless: cannot load %s: not a regular file\n", page.c_str());
        return false;
    }
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        std::fprintf(stderr, "twheadless: cannot load %s: %s\n", page.c_str(), std::strerror(errno));
        return false;
    }
    std::vector<unsigned char> bytes;
    unsigned char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof(chunk), f)) > 0 && bytes.size() < (64u << 20))
        bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(f);
    if (!tovri::H5Document::verifyPage(bytes.data(), bytes.size())) {
        std::fprintf(stderr, "twheadless: cannot load %s: not a compiled page (tfbs -o PAGE.tov PAGE.html makes one)\n",
                     page.c_str());
        return false;
    }
    return true;
}

int renderPage(const PageOptions& o, const std::string& outPath, const std::string& fontPath, bool withText) {
    gVerbose = o.verbose;
    gUntil = o.until;
    if (!o.logPath.empty()) {
        gLog = std::fopen(o.logPath.c_str(), "w");
        if (!gLog) {
            std::fprintf(stderr, "twheadless: cannot write log %s: %s\n", o.logPath.c_str(), std::strerror(errno));
            return 1;
        }
    }
    struct LogCloser {
        ~LogCloser() {
            std::lock_guard<std::mutex> lock(gLogLock);
            if (gLog)
                std::fclose(gLog);
            gLog = nullptr;
        }
    } logCloser;
    for (const std::string& page : o.pages) {
        if (!checkLocalPage(page))
            return 1;
    }
    if (::mkdir(o.writable.c_str(), 0700) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "twheadless: cannot use writable directory %s: %s\n", o.writable.c_str(),
                     std::strerror(errno));
        return 1;
    }
    auto fontError = [](const std::string& path) {
        std::fprintf(stderr, "twheadless: cannot load font %s: %s (--no-text draws without text)\n", path.c_str(),
                     std::strerror(errno));
    };
    if (withText) {
        if (access(fontPath.c_str(), R_OK) != 0) {
            fontError(fontPath);
            return 1;
        }
        for (const auto& f : o.fonts) {
            if (access(f.second.c_str(), R_OK) != 0) {
                fontError(f.second);
                return 1;
            }
        }
    }
    gPageTimeBase = 0.0;
    setClock(0.0);
    if (o.scriptTimeLimit >= 0)
        twSetScriptTimeLimit(uint32_t(llround(o.scriptTimeLimit * 1000.0)));
    if (o.scriptMemoryLimitMiB >= 0)
        twSetScriptMemoryLimit(size_t(o.scriptMemoryLimitMiB) << 20);
    if (o.viewMemoryBudgetMiB >= 0)
        twSetViewMemoryBudget(size_t(o.viewMemoryBudgetMiB) << 20);
    if (!o.debugger.empty())
        twSetScriptDebugger(1, o.debugger.c_str());
    script::ScriptState::setStdModulesEnabled(o.stdModules);
    tovvideo_set_clock(&mediaClock, nullptr);
    tovvideo_set_synchronous(1);
    static TwPluginImp imp{&hostLoadFile, nullptr, &hostLog};
    if (!twStartupSimple(&imp, o.writable.c_str(), "twheadless")) {
        std::fprintf(stderr, "twheadless: the engine did not start\n");
        bxutil::testhook::clearTimeFromStart();
        return 1;
    }
    for (const std::string& dir : o.libDirs)
        twAddAllowedLibDir(dir.c_str());
    int status = 0;
    if (withText) {
        // Faces given for the default family come first: of two faces of one weight and style the first one
        // registered is kept, so these take the place of the built-in ones.
        for (const auto& f : o.fonts)
            if (f.first == "TwHeadless")
                twInnerRenderAddFontByPath(0, f.first.c_str(), f.second.c_str(), false);
        twInnerRenderAddFontByPath(0, "TwHeadless", fontPath.c_str(), false);
        if (fontPath == kDefaultFont)
            for (const char* face : kDefaultFaces)
                if (access(face, R_OK) == 0)
                    twInnerRenderAddFontByPath(0, "TwHeadless", face, false);
        twInnerRenderSetFontDefaultName(0, "TwHeadless");
        for (const auto& f : o.fonts)
            if (f.first != "TwHeadless")
                twInnerRenderAddFontByPath(0, f.first.c_str(), f.second.c_str(), false);
    }
    const int pw = int(o.width * o.ratio + 0.5f), ph = int(o.height * o.ratio + 0.5f);
    std::vector<unsigned char> pixels(size_t(pw) * size_t(ph) * 4);
    MTVRlayer layer{pixels.data(), pw, ph, pw * 4};
    tovri::TwViewDeviceParam device;
    device.renderType = tovri::TwRenderType_metal;
    device.scale = o.ratio;
    device.layer = &layer;
    HeadlessHost host;
    const uint32_t view = twViewCreate(0);
    twViewInit(view, &host, nullptr, o.width, o.height, &device);
    twViewResetRenderScale(view, o.ratio);
    twViewSetSourceCompile(view, o.sourceCompile ? 1 : 0);
    auto writeFrame = [&](const std::string& path) {
        std::vector<unsigned char> png = encodePng(pixels.data(), pw, ph);
        if (png.empty() || !writeFile(path.c_str(), png)) {
            std::fprintf(stderr, "twheadless: cannot write %s: %s\n", path.c_str(),
                         png.empty() ? "PNG encoding failed" : std::strerror(errno));
            return false;
        }
        std::printf("twheadless: wrote %s (%dx%d)\n", path.c_str(), pw, ph);
        return true;
    };
    for (size_t index = 0; status == 0 && index < o.pages.size(); ++index) {
        const std::string& page = o.pages[index];
        char suffix[32];
        std::snprintf(suffix, sizeof(suffix), "p%zu", index + 1);
        const std::string pageOut = o.pages.size() > 1 ? suffixedPath(outPath, suffix) : outPath;
        const int loadsBefore = host.loads;
        host.pageStart = host.loads;
        host.failed = false;
        gUntilSeen = false;
        const int loaded = twViewLoadPageFromUrl(view, page.c_str());
        std::string why;
        if (loaded != 0) {
            std::fprintf(stderr, "twheadless: cannot load %s (code %d)\n", page.c_str(), loaded);
            status = 1;
        } else if (!waitForLoad(view, host, loadsBefore, o.timeout, why)) {
            std::fprintf(stderr, "twheadless: cannot load %s: %s within %g s\n", page.c_str(), why.c_str(), o.timeout);
            status = 1;
        } else if (host.failed) {
            // -986: the page's tree passed the view's memory budget.
            std::fprintf(stderr, "twheadless: cannot load %s: %s (code %d)\n", page.c_str(),
                         host.failedCode == -986 ? "over the view's memory budget" : "not found or not readable",
                         host.failedCode);
            status = 1;
        }
        double lastTime = 0.0;
        PageClock clock;
        clock.events = &o.events;
        clock.waitNetwork = o.waitNetwork;
        clock.paintWhole = o.paintWhole;
        clock.timeout = o.timeout;
        if (status == 0 && !o.times.empty()) {
            // Frames at the chosen page times, in the order given.
            for (double t : o.times) {
                if (gUntilSeen && clock.lastFrame >= 0.0)
                    break;
                frameAt(view, t, clock);
                lastTime = std::max(lastTime, t);
                if (!writeFrame(o.times.size() > 1 ? suffixedPath(pageOut, timeSuffix(t).c_str()) : pageOut)) {
                    status = 1;
                    break;
                }
            }
        } else if (status == 0) {
            // Frames 1/60 s apart, the first at page time 0.
            const bool several = o.write.size() > 1;
            for (int frame = 1; frame <= o.frames; ++frame) {
                if (gUntilSeen && clock.lastFrame >= 0.0)
                    break;
                frameAt(view, (frame - 1) / 60.0, clock);
                lastTime = (frame - 1) / 60.0;
                const bool wanted =
                    (o.write.empty() ? frame == o.frames : o.write.count(frame) != 0) || gUntilSeen;
                if (!wanted)
                    continue;
                if (!writeFrame(several ? suffixedPath(pageOut, std::to_string(frame).c_str()) : pageOut)) {
                    status = 1;
                    break;
                }
            }
        }
        // Events after the last frame still reach the page (their answers go to the log).
        if (status == 0 && clock.next < o.events.size())
            frameAt(view, o.events.back().time, clock);
        lastTime = std::max(lastTime, clock.now);
        if (status == 0 && !o.textLinesPath.empty() && !writeTextLines(view, o.textLinesPath, index > 0))
            status = 1;
        // The next page's clock starts a second after this page's last frame.
        gPageTimeBase += lastTime + 1.0;
        setClock(0.0);
    }
    twViewDestroy(view);
    twShutdown();
    bxutil::testhook::clearTimeFromStart();
    return status;
}

bool parseSize(const std::string& text, int& w, int& h) {
    char x = 0;
    int n = 0;
    if (std::sscanf(text.c_str(), "%d%c%d%n", &w, &x, &h, &n) != 3 || size_t(n) != text.size() ||
        (x != 'x' && x != 'X'))
        return false;
    return w > 0 && h > 0 && w <= 16384 && h <= 16384;
}

bool parseInt(const std::string& text, int& out, int lo, int hi) {
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end || errno || v < lo || v > hi)
        return false;
    out = int(v);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args;
    bool withText = true;
    bool optionsDone = false;
    PageOptions page;
    bool pageGiven = false;
    bool timesGiven = false;
    bool framesGiven = false;
    bool eventsGiven = false;
    auto valueOf = [&](int& i, const std::string& name, std::string& out) {
        if (i + 1 >= argc) {
            std::fprintf(stderr, "twheadless: option '%s' needs a value\n", name.c_str());
            return false;
        }
        out = argv[++i];
        return true;
    };
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        std::string v;
        if (!optionsDone && (a == "-h" || a == "--help")) {
            usage(stdout);
            return 0;
        }
        if (!optionsDone && a == "--no-text") {
            withText = false;
        } else if (!optionsDone && a == "--verbose") {
            page.verbose = true;
        } else if (!optionsDone && a == "--no-source-compile") {
            page.sourceCompile = false;
        } else if (!optionsDone && a == "--log") {
            if (!valueOf(i, a, page.logPath))
                return 2;
            if (page.logPath.empty()) {
                std::fprintf(stderr, "twheadless: --log needs a file\n");
                return 2;
            }
        } else if (!optionsDone && a == "--until") {
            if (!valueOf(i, a, page.until))
                return 2;
            if (page.until.empty()) {
                std::fprintf(stderr, "twheadless: --until needs a text\n");
                return 2;
            }
        } else if (!optionsDone && a == "--text-lines") {
            if (!valueOf(i, a, page.textLinesPath))
                return 2;
            if (page.textLinesPath.empty()) {
                std::fprintf(stderr, "twheadless: --text-lines needs a file\n");
                return 2;
            }
        } else if (!optionsDone && a == "--events") {
            if (!valueOf(i, a, v))
                return 2;
            std::string why;
            if (!twheadless::readEvents(v, page.events, why)) {
                std::fprintf(stderr, "twheadless: bad --events %s: %s\n", v.c_str(), why.c_str());
                return 2;
            }
            eventsGiven = true;
        } else if (!optionsDone && a == "--page") {
            if (!valueOf(i, a, v))
                return 2;
            page.pages.push_back(v);
            pageGiven = true;
        } else if (!optionsDone && a == "--debugger") {
            if (!valueOf(i, a, page.debugger))
                return 2;
            if (page.debugger.find(':') == std::string::npos) {
                std::fprintf(stderr, "twheadless: bad --debugger '%s' (HOST:PORT)\n", page.debugger.c_str());
                return 2;
            }
        } else if (!optionsDone && a == "--std-modules") {
            page.stdModules = true;
        } else if (!optionsDone && a == "--script-time-limit") {
            if (!valueOf(i, a, v))
                return 2;
            char* end = nullptr;
            page.scriptTimeLimit = std::strtod(v.c_str(), &end);
            if (v.empty() || *end || !(page.scriptTimeLimit >= 0.0 && page.scriptTimeLimit <= 86400.0)) {
                std::fprintf(stderr, "twheadless: bad --script-time-limit '%s' (seconds, 0 to 86400)\n", v.c_str());
                return 2;
            }
        } else if (!optionsDone && a == "--script-memory-limit") {
            if (!valueOf(i, a, v))
                return 2;
            int mib = 0;
            if (!parseInt(v, mib, 0, 1 << 20)) {
                std::fprintf(stderr, "twheadless: bad --script-memory-limit '%s' (MiB, 0 to 1048576)\n", v.c_str());
                return 2;
            }
            page.scriptMemoryLimitMiB = mib;
        } else if (!optionsDone && a == "--view-memory-budget") {
            if (!valueOf(i, a, v))
                return 2;
            int mib = 0;
            if (!parseInt(v, mib, 0, 1 << 20)) {
                std::fprintf(stderr, "twheadless: bad --view-memory-budget '%s' (MiB, 0 to 1048576)\n", v.c_str());
                return 2;
            }
            page.viewMemoryBudgetMiB = mib;
        } else if (!optionsDone && a == "--size") {
            if (!valueOf(i, a, v))
                return 2;
            if (!parseSize(v, page.width, page.height)) {
                std::fprintf(stderr, "twheadless: bad --size '%s' (WxH, 1 to 16384 each)\n", v.c_str());
                return 2;
            }
        } else if (!optionsDone && a == "--ratio") {
            if (!valueOf(i, a, v))
                return 2;
            char* end = nullptr;
            page.ratio = std::strtof(v.c_str(), &end);
            if (v.empty() || *end || !(page.ratio >= 0.25f && page.ratio <= 8.0f)) {
                std::fprintf(stderr, "twheadless: bad --ratio '%s' (0.25 to 8)\n", v.c_str());
                return 2;
            }
        } else if (!optionsDone && a == "--frames") {
            if (!valueOf(i, a, v))
                return 2;
            framesGiven = true;
            if (!parseInt(v, page.frames, 1, 100000)) {
                std::fprintf(stderr, "twheadless: bad --frames '%s' (1 to 100000)\n", v.c_str());
                return 2;
            }
        } else if (!optionsDone && a == "--write") {
            if (!valueOf(i, a, v))
                return 2;
            size_t start = 0;
            while (start <= v.size()) {
                size_t comma = v.find(',', start);
                if (comma == std::string::npos)
                    comma = v.size();
                int frame = 0;
                if (!parseInt(v.substr(start, comma - start), frame, 1, 100000)) {
                    std::fprintf(stderr, "twheadless: bad --write '%s' (frame numbers from 1, comma-separated)\n",
                                 v.c_str());
                    return 2;
                }
                page.write.insert(frame);
                start = comma + 1;
            }
        } else if (!optionsDone && a == "--times") {
            if (!valueOf(i, a, v))
                return 2;
            page.times.clear();
            size_t start = 0;
            while (start <= v.size()) {
                size_t comma = v.find(',', start);
                if (comma == std::string::npos)
                    comma = v.size();
                const std::string item = v.substr(start, comma - start);
                char* end = nullptr;
                const double t = std::strtod(item.c_str(), &end);
                if (item.empty() || *end || !(t >= 0.0 && t <= 86400.0)) {
                    std::fprintf(stderr, "twheadless: bad --times '%s' (seconds from 0 to 86400, comma-separated)\n",
                                 v.c_str());
                    return 2;
                }
                page.times.push_back(t);
                start = comma + 1;
            }
            timesGiven = true;
        } else if (!optionsDone && a == "--font") {
            if (!valueOf(i, a, v))
                return 2;
            const size_t eq = v.find('=');
            if (eq == std::string::npos || eq == 0 || eq + 1 == v.size()) {
                std::fprintf(stderr, "twheadless: bad --font '%s' (FAMILY=PATH)\n", v.c_str());
                return 2;
            }
            page.fonts.emplace_back(v.substr(0, eq), v.substr(eq + 1));
        } else if (!optionsDone && a == "--timeout") {
            if (!valueOf(i, a, v))
                return 2;
            char* end = nullptr;
            page.timeout = std::strtod(v.c_str(), &end);
            if (v.empty() || *end || !(page.timeout > 0.0 && page.timeout <= 3600.0)) {
                std::fprintf(stderr, "twheadless: bad --timeout '%s' (seconds, above 0 up to 3600)\n", v.c_str());
                return 2;
            }
        } else if (!optionsDone && a == "--paint-whole") {
            page.paintWhole = true;
        } else if (!optionsDone && a == "--wait-network") {
            page.waitNetwork = true;
        } else if (!optionsDone && a == "--writable") {
            if (!valueOf(i, a, page.writable))
                return 2;
        } else if (!optionsDone && a == "--lib-dir") {
            std::string v;
            if (!valueOf(i, a, v))
                return 2;
            char resolved[PATH_MAX];
            if (!realpath(v.c_str(), resolved)) {
                std::fprintf(stderr, "twheadless: bad --lib-dir '%s' (an existing directory)\n", v.c_str());
                return 2;
            }
            page.libDirs.push_back(resolved);
        } else if (!optionsDone && a == "--") {
            optionsDone = true;
        } else if (!optionsDone && a.size() > 1 && a[0] == '-') {
            std::fprintf(stderr, "twheadless: unknown option '%s'\n", a.c_str());
            usage(stderr);
            return 2;
        } else {
            args.push_back(a);
        }
    }
    if (args.size() > 2) {
        std::fprintf(stderr, "twheadless: too many arguments ('%s')\n", args[2].c_str());
        usage(stderr);
        return 2;
    }
    const std::string outPath = args.size() > 0 ? args[0] : "sample.png";
    const std::string fontPath = args.size() > 1 ? args[1] : kDefaultFont;
    if (!withText && args.size() > 1) {
        std::fprintf(stderr, "twheadless: a FONT and --no-text exclude each other\n");
        return 2;
    }
    if (!endsWithNoCase(outPath, ".png")) {
        std::string ext = extensionOf(outPath);
        std::fprintf(stderr, "twheadless: cannot write %s: %s (only .png is written)\n", outPath.c_str(),
                     ext.empty() ? "no file extension to pick the format" : ("unsupported format " + ext).c_str());
        return 2;
    }
    for (int frame : page.write) {
        if (frame > page.frames) {
            std::fprintf(stderr, "twheadless: --write frame %d is past --frames %d\n", frame, page.frames);
            return 2;
        }
    }
    if (timesGiven && (framesGiven || !page.write.empty())) {
        std::fprintf(stderr, "twheadless: --times replaces --frames and --write\n");
        return 2;
    }
    if (!pageGiven && (timesGiven || !page.fonts.empty() || eventsGiven || !page.logPath.empty() ||
                       !page.textLinesPath.empty() || page.waitNetwork || !page.until.empty())) {
        std::fprintf(stderr, "twheadless: --times, --font, --events, --log, --text-lines, --until and --wait-network "
                             "need --page\n");
        return 2;
    }
    if (!withText && !page.fonts.empty()) {
        std::fprintf(stderr, "twheadless: --font and --no-text exclude each other\n");
        return 2;
    }
    if (!pageGiven)
        return drawDemo(outPath, fontPath, withText);
    for (const std::string& url : page.pages) {
        if (url.empty()) {
            std::fprintf(stderr, "twheadless: --page needs a URL or path\n");
            return 2;
        }
    }
    if (page.writable.empty())
        page.writable = defaultWritable();
    return renderPage(page, outPath, fontPath, withText);
}
