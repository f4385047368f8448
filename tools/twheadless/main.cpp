// Headless sample: lays a small page of boxes out with the flex kit, colours it with CSS colour texts and
// draws it with the built-in vector renderer on the CPU device into a PNG.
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

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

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
                 "usage: twheadless [-h|--help] [--no-text] [--] [OUTPUT.png [FONT]]\n"
                 "Lays the sample page out, draws it with the built-in vector renderer and writes it to OUTPUT.png.\n"
                 "  OUTPUT.png  the image to write (default: sample.png); the extension picks the format, and\n"
                 "              only .png is written\n"
                 "  FONT        the TrueType/OpenType font of the page's text; a font that cannot be loaded\n"
                 "              is an error (default: %s)\n"
                 "  --no-text   draw the page without text (no font is loaded)\n"
                 "  -h, --help  print this help and exit\n"
                 "  --          end of options (for a path that starts with \"-\")\n"
                 "Exit status: 0 written, 1 failure (font, rendering or writing), 2 usage error.\n",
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

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args;
    bool withText = true;
    bool optionsDone = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (!optionsDone && (a == "-h" || a == "--help")) {
            usage(stdout);
            return 0;
        }
        if (!optionsDone && a == "--no-text") {
            withText = false;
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
