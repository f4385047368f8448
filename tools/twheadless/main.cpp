// The headless host: starts the engine, creates a view on this thread with the built-in renderer drawing into an
// offscreen layer, loads a page from a path or URL, ticks, paints and renders frames and writes chosen frames as
// PNG. Without a page it draws the built-in demo (boxes laid out with the flex kit, drawn with the vector renderer).
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <cstdlib>
#include <set>
#include <pwd.h>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include "TwKit.h"
#include "TwViewDeviceParam.h"
#include "core/html/WebColor.h"
#include "metal/mtvr.h"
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

void usage(FILE* to) {
    std::fprintf(to,
                 "usage: twheadless [options] [--] [OUTPUT.png [FONT]]\n"
                 "Renders a page with the engine (--page) or, without a page, the built-in demo, into OUTPUT.png.\n"
                 "  OUTPUT.png      the image to write (default: sample.png); the extension picks the format, and\n"
                 "                  only .png is written; with several --write frames, \"-<frame>\" goes before\n"
                 "                  the extension\n"
                 "  FONT            the TrueType/OpenType font of the text; a font that cannot be loaded is an\n"
                 "                  error (default: %s)\n"
                 "  --page URL|PATH load this page (a path without a scheme is a local file; about:blank works)\n"
                 "  --size WxH      view size in logical pixels (default 800x600)\n"
                 "  --ratio R       pixel ratio (default 1); the PNG has W*R x H*R pixels\n"
                 "  --frames N      frames to tick, paint and render (default 3)\n"
                 "  --write LIST    comma-separated frame numbers to write, 1-based (default: the last frame)\n"
                 "  --writable DIR  the engine's writable directory (default: $TMPDIR/twheadless-<user>)\n"
                 "  --verbose       print every engine log line (default: warnings and errors)\n"
                 "  --no-text       draw without text (no font is loaded)\n"
                 "  -h, --help      print this help and exit\n"
                 "  --              end of options (for a path that starts with \"-\")\n"
                 "Exit status: 0 written, 1 failure (engine, font, page, rendering or writing), 2 usage error.\n",
                 kDefaultFont);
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
    std::string page;
    int width = 800;
    int height = 600;
    float ratio = 1.0f;
    int frames = 3;
    std::set<int> write;
    std::string writable;
    bool verbose = false;
};

bool gVerbose = false;

void hostLog(int group, int level, const char* text) {
    if (gVerbose || level >= 2)
        std::fprintf(stderr, "twheadless: [%s] %s\n", group == 1 ? "script" : "engine", text ? text : "");
}

// Host files: declined, so the engine's own loaders (local files, bundle) serve every URL.
bool hostLoadFile(int, const char*, TwFileLoadedFn) {
    return false;
}

std::string defaultWritable() {
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/twheadless-";
    const passwd* pw = getpwuid(getuid());
    dir += pw && pw->pw_name ? pw->pw_name : std::to_string(getuid());
    return dir;
}

// OUTPUT with "-<frame>" before the extension when several frames are written.
std::string framePath(const std::string& out, int frame, bool several) {
    if (!several)
        return out;
    const size_t dot = out.rfind('.');
    return out.substr(0, dot) + "-" + std::to_string(frame) + out.substr(dot);
}

int renderPage(const PageOptions& o, const std::string& outPath, const std::string& fontPath, bool withText) {
    gVerbose = o.verbose;
    if (::mkdir(o.writable.c_str(), 0700) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "twheadless: cannot use writable directory %s: %s\n", o.writable.c_str(),
                     std::strerror(errno));
        return 1;
    }
    static TwPluginImp imp{&hostLoadFile, nullptr, &hostLog};
    if (!twStartupSimple(&imp, o.writable.c_str(), "twheadless")) {
        std::fprintf(stderr, "twheadless: the engine did not start\n");
        return 1;
    }
    int status = 0;
    if (withText) {
        if (access(fontPath.c_str(), R_OK) != 0) {
            std::fprintf(stderr, "twheadless: cannot load font %s: %s (--no-text draws without text)\n",
                         fontPath.c_str(), std::strerror(errno));
            twShutdown();
            return 1;
        }
        twInnerRenderAddFontByPath(0, "TwHeadless", fontPath.c_str(), false);
        twInnerRenderSetFontDefaultName(0, "TwHeadless");
    }
    const int pw = int(o.width * o.ratio + 0.5f), ph = int(o.height * o.ratio + 0.5f);
    std::vector<unsigned char> pixels(size_t(pw) * size_t(ph) * 4);
    MTVRlayer layer{pixels.data(), pw, ph, pw * 4};
    tovri::TwViewDeviceParam device;
    device.renderType = tovri::TwRenderType_metal;
    device.scale = o.ratio;
    device.layer = &layer;
    const uint32_t view = twViewCreate(0);
    twViewInit(view, nullptr, nullptr, o.width, o.height, &device);
    twViewResetRenderScale(view, o.ratio);
    const int loaded = twViewLoadPageFromUrl(view, o.page.c_str());
    if (loaded != 0) {
        std::fprintf(stderr, "twheadless: cannot load %s (code %d)\n", o.page.c_str(), loaded);
        status = 1;
    }
    const bool several = o.write.size() > 1;
    for (int frame = 1; status == 0 && frame <= o.frames; ++frame) {
        twViewTick(view);
        twViewPaint(view, 1);
        twViewRenderFrame(view);
        const bool wanted = o.write.empty() ? frame == o.frames : o.write.count(frame) != 0;
        if (!wanted)
            continue;
        const std::string path = framePath(outPath, frame, several);
        std::vector<unsigned char> png = encodePng(pixels.data(), pw, ph);
        if (png.empty() || !writeFile(path.c_str(), png)) {
            std::fprintf(stderr, "twheadless: cannot write %s: %s\n", path.c_str(),
                         png.empty() ? "PNG encoding failed" : std::strerror(errno));
            status = 1;
            break;
        }
        std::printf("twheadless: wrote %s (%dx%d)\n", path.c_str(), pw, ph);
    }
    twViewDestroy(view);
    twShutdown();
    return status;
}

bool parseSize(const std::string& text, int& w, int& h) {
    char x = 0;
    int n = 0;
    if (std::sscanf(text.c_str(), "%d%c%d%n", &w, &x, &h, &n) != 3 || size_t(n) != text.size() || (x != 'x' && x != 'X'))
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
        } else if (!optionsDone && a == "--page") {
            if (!valueOf(i, a, page.page))
                return 2;
            pageGiven = true;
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
        } else if (!optionsDone && a == "--writable") {
            if (!valueOf(i, a, page.writable))
                return 2;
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
    if (!pageGiven)
        return drawDemo(outPath, fontPath, withText);
    if (page.page.empty()) {
        std::fprintf(stderr, "twheadless: --page needs a URL or path\n");
        return 2;
    }
    if (page.writable.empty())
        page.writable = defaultWritable();
    return renderPage(page, outPath, fontPath, withText);
}
