// Canvas paths on the built-in render against headless Chromium's canvas: each scene is one list of 2D-context calls,
// issued here through the drawing interface (as a canvas replays them) and there as page script; the coverage masks
// (alpha above one half) must agree with an intersection over union of at least 0.98.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <stb_image.h>

#include "../../support/Chromium.h"
#include "RenderTestUtil.h"
#include "common/private/Base64.h"
#include "platform/metal/mtvr.h"
#include "tvr/render/metal/TwMetalRender.h"

using namespace tovri;

namespace {

// Both sides draw at this size: the canvas elements in the page and the pixel buffer of the
// built-in render. The masks are compared index by index, so a different width on one side would
// shift the rows against each other.
constexpr int kW = 200, kH = 150;

// One call of the 2D context: its name and numbers (strings are not needed by these scenes).
struct Op {
    const char* name;
    // Each op reads its numbers by position and neither toScript nor draw checks how many there
    // are, so a scene must list all that its call needs. For arc alone, draw treats the sixth
    // number as optional.
    std::vector<float> args;
};

// The ops run in list order on a canvas or render made for this scene, so styles, transforms and
// line settings do not carry over from one scene to the next.
struct Scene {
    const char* name;
    std::vector<Op> ops;
};

// Nine significant digits identify a float uniquely, so the page works from the same value as the
// render: 0.3f is written as 0.300000012.
std::string jsNumber(float v) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.9g", double(v));
    return buf;
}

// The scene as page script on a context named x.
std::string toScript(const Scene& s) {
    std::string js;
    for (const Op& op : s.ops) {
        const std::string name = op.name;
        // Line width, cap and join are properties of the 2D context, so they become assignments;
        // the remaining ops become method calls.
        if (name == "lineWidth") {
            js += "x.lineWidth = " + jsNumber(op.args[0]) + ";\n";
        } else if (name == "lineCap") {
            // The number indexes this array, so a scene may use only 0, 1 or 2 here.
            const char* caps[] = {"butt", "round", "square"};
            js += std::string("x.lineCap = '") + caps[int(op.args[0])] + "';\n";
        } else if (name == "lineJoin") {
            // 1 gives round and 3 gives bevel; any other number falls through to miter, which the
            // scenes ask for with 4.
            js += std::string("x.lineJoin = '") +
                  (op.args[0] == 1   ? "round"
                   : op.args[0] == 3 ? "bevel"
                                     : "miter") +
                  "';\n";
        } else {
            // The op {"arc", {60, 70, 40, 0.3f, 2.5f, 0}} becomes x.arc(60, 70, 40, 0.300000012,
            // 2.5, 0). The closing 0 or 1 is the anticlockwise flag, which script converts to a
            // boolean.
            js += "x." + name + "(";
            for (size_t i = 0; i < op.args.size(); ++i)
                js += (i ? ", " : "") + jsNumber(op.args[i]);
            js += ");\n";
        }
    }
    return js;
}

// The scene through the drawing interface, as the canvas replay issues it.
void draw(IHostDraw& d, const Scene& s) {
    // Opaque black for both styles matches the fillStyle and strokeStyle that the page sets before
    // it runs a scene. Opaque paint also keeps alpha equal to coverage, which is what the masks
    // measure.
    d.setFillStyle(0, 0, 0, 255);
    d.setStrokeStyle(0, 0, 0, 255);
    for (const Op& op : s.ops) {
        const std::string n = op.name;
        const std::vector<float>& a = op.args;
        // The names must match those in the scenes exactly. One that is not listed fails the test
        // instead of being skipped, since a dropped call would otherwise show up only as a poor
        // overlap score. fillRect gets a default colour because the fill style set above is what
        // paints.
        if (n == "beginPath")
            d.beginPath();
        else if (n == "closePath")
            d.closePath();
        else if (n == "moveTo")
            d.moveTo(point{a[0], a[1]});
        else if (n == "lineTo")
            d.lineTo(point{a[0], a[1]});
        else if (n == "stroke")
            d.stroke();
        else if (n == "fill")
            d.fill();
        else if (n == "arc")
            d.arc(a[0], a[1], a[2], a[3], a[4], a.size() > 5 ? int(a[5]) : 0);
        else if (n == "arcTo")
            d.arcTo(a[0], a[1], a[2], a[3], a[4]);
        else if (n == "bezierCurveTo")
            d.bezierCurveTo(a[0], a[1], a[2], a[3], a[4], a[5]);
        else if (n == "quadraticCurveTo")
            d.quadraticCurveTo(a[0], a[1], a[2], a[3]);
        else if (n == "rect")
            d.rect(a[0], a[1], a[2], a[3]);
        else if (n == "fillRect")
            d.fillRect(0, position{a[0], a[1], a[2], a[3]}, color());
        else if (n == "strokeRect")
            d.strokeRect(0, position{a[0], a[1], a[2], a[3]});
        else if (n == "scale")
            d.scale(a[0], a[1]);
        else if (n == "translate")
            d.translate(a[0], a[1]);
        else if (n == "rotate")
            d.rotate(a[0]);
        else if (n == "save")
            d.save();
        else if (n == "restore")
            d.restore();
        else if (n == "lineWidth")
            d.setStrokeWidth(a[0]);
        else if (n == "lineCap")
            d.setLineCap(int(a[0]));
        else if (n == "lineJoin")
            d.setLineJoin(int(a[0]));
        else
            ADD_FAILURE() << "unknown op " << n;
    }
}

const float kPi = 3.14159265f;

// The scenes pick calls whose meaning is easy to get wrong. In "arcs both ways" the same two
// angles sweep 2.5 - 0.3 = 2.2 radians with flag 0 and the remaining 4.08 with flag 1.
std::vector<Scene> scenes() {
    // "transforms in order" depends on each call applying inside the ones before it. After
    // scale(2, 1) and translate(10, 10) the line from (0, 0) to (30, 40) runs from (20, 10) to
    // (80, 50); with the two swapped it would start at (10, 10).
    return {
        {"arcs both ways",
         {{"beginPath", {}},
          {"arc", {60, 70, 40, 0.3f, 2.5f, 0}},
          {"closePath", {}},
          {"fill", {}},
          {"beginPath", {}},
          {"arc", {150, 70, 35, 0.3f, 2.5f, 1}},
          {"closePath", {}},
          {"fill", {}},
          {"lineWidth", {6}},
          {"beginPath", {}},
          {"arc", {100, 120, 20, -2.0f, 1.0f, 0}},
          {"stroke", {}}}},
        {"arcTo corners",
         {{"lineWidth", {8}},
          {"beginPath", {}},
          {"moveTo", {20, 130}},
          {"arcTo", {20, 20, 180, 20, 40}},
          {"arcTo", {180, 20, 180, 130, 25}},
          {"lineTo", {180, 130}},
          {"stroke", {}},
          {"beginPath", {}},
          {"moveTo", {60, 120}},
          {"arcTo", {100, 50, 140, 120, 15}},
          {"lineTo", {140, 120}},
          {"closePath", {}},
          {"fill", {}}}},
        {"cubic and quadratic curves",
         {{"lineWidth", {7}},
          {"beginPath", {}},
          {"moveTo", {10, 120}},
          {"bezierCurveTo", {40, 10, 120, 140, 190, 30}},
          {"stroke", {}},
          {"beginPath", {}},
          {"moveTo", {20, 40}},
          {"quadraticCurveTo", {100, 150, 180, 60}},
          {"lineTo", {100, 20}},
          {"closePath", {}},
          {"fill", {}}}},
        {"joins", {{"lineWidth", {14}},   {"lineJoin", {4}},           {"beginPath", {}},     {"moveTo", {15, 60}},
                   {"lineTo", {45, 20}},  {"lineTo", {75, 60}},        {"stroke", {}},        {"lineJoin", {1}},
                   {"beginPath", {}},     {"moveTo", {80, 60}},        {"lineTo", {110, 20}}, {"lineTo", {140, 60}},
                   {"stroke", {}},        {"lineJoin", {3}},           {"beginPath", {}},     {"moveTo", {145, 60}},
                   {"lineTo", {170, 20}}, {"lineTo", {195, 60}},       {"stroke", {}},        {"lineJoin", {4}},
                   {"beginPath", {}},     {"rect", {30, 90, 140, 40}}, {"stroke", {}}}},
        {"caps",
         {{"lineWidth", {16}},
          {"lineCap", {0}},
          {"beginPath", {}},
          {"moveTo", {40, 30}},
          {"lineTo", {160, 30}},
          {"stroke", {}},
          {"lineCap", {1}},
          {"beginPath", {}},
          {"moveTo", {40, 75}},
          {"lineTo", {160, 75}},
          {"stroke", {}},
          {"lineCap", {2}},
          {"beginPath", {}},
          {"moveTo", {40, 120}},
          {"lineTo", {160, 110}},
          {"stroke", {}}}},
        {"transforms in order",
         {{"save", {}},
          {"translate", {100, 75}},
          {"rotate", {kPi / 6}},
          {"scale", {1.5f, 0.75f}},
          {"fillRect", {-40, -30, 80, 60}},
          {"restore", {}},
          {"save", {}},
          {"scale", {2, 1}},
          {"translate", {10, 10}},
          {"lineWidth", {3}},
          {"beginPath", {}},
          {"moveTo", {0, 0}},
          {"lineTo", {30, 40}},
          {"stroke", {}},
          {"restore", {}},
          {"strokeRect", {150, 100, 40, 40}}}},
    };
}

struct Mask {
    // A width of 0 marks a mask that could not be made, either because no render was created or
    // because a PNG did not decode. The width checks in the test then report it.
    int width = 0, height = 0;
    // One entry per pixel, row by row, 1 when covered and 0 when not, so summing the entries
    // counts the covered pixels.
    std::vector<uint8_t> on;
};

// Pixels set in both masks over pixels set in either: 1000 shared out of 1020 gives 0.9804, just
// enough to pass. Entries past the end of the shorter mask are ignored and two blank masks score
// 1, so the caller checks sizes and coverage first.
double iou(const Mask& a, const Mask& b) {
    size_t both = 0, either = 0;
    for (size_t i = 0; i < a.on.size() && i < b.on.size(); ++i) {
        both += a.on[i] && b.on[i];
        either += a.on[i] || b.on[i];
    }
    return either ? double(both) / double(either) : 1.0;
}

// The built-in render's mask: the scene drawn on a transparent target, alpha above one half.
Mask ours(const Scene& s) {
    std::vector<unsigned char> pixels(size_t(kW) * kH * 4, 0);
    // The layer points into the pixels vector, with rows of kW * 4 = 800 bytes. Both are locals
    // declared ahead of the render and must stay in place until it is destroyed.
    MTVRlayer layer{pixels.data(), kW, kH, kW * 4};
    TwMetalRenderMgr mgr;
    TwViewDeviceParam param;
    param.renderType = 0x40;
    // One pixel per canvas unit, so the mask lines up with a Chromium canvas of the same width and
    // height.
    param.scale = 1.0f;
    param.layer = &layer;
    TwRenderProxy* render = mgr.createRender(1, &param, kW, kH);
    Mask m;
    if (!render)
        return m;
    // The order matters: the paint is opened, the scene issued, the paint closed and the frame
    // rendered, and only then are the pixels read.
    render->onPrePaint();
    draw(*render, s);
    render->onEndPaint(0);
    render->renderFrame();
    m.width = kW;
    m.height = kH;
    for (size_t i = 0; i < pixels.size(); i += 4)
        m.on.push_back(pixels[i + 3] > 127);
    // The render goes back to the manager that made it, after its pixels have been turned into the
    // mask.
    mgr.destroyRender(render);
    return m;
}

// Chromium's masks: every scene drawn by page script on a canvas of its own in one page (one start of the
// program), each canvas read back as a PNG data URL.
std::vector<Mask> chromiums(const std::string& program, const std::vector<Scene>& all) {
    std::string html = "<html><body>";
    // Canvas ids follow the scene index (c0, c1 and so on), and the results are collected in the
    // same order, so mask i belongs to scene i.
    for (size_t i = 0; i < all.size(); ++i)
        html += "<canvas id='c" + std::to_string(i) + "' width='" + std::to_string(kW) + "' height='" +
                std::to_string(kH) + "'></canvas>";
    html += "<pre id='out'></pre><script>\nvar out = '';\n";
    // Each scene runs in a function of its own and appends its data URL and a space to out. An
    // exception in one of them stops the whole script before out is written to the page, which
    // leaves no images at all.
    for (size_t i = 0; i < all.size(); ++i)
        html += "(function () {\nvar c = document.getElementById('c" + std::to_string(i) +
                "'); var x = c.getContext('2d');\nx.fillStyle = 'rgb(0,0,0)'; x.strokeStyle = 'rgb(0,0,0)';\n" +
                toScript(all[i]) + "out += c.toDataURL('image/png') + ' ';\n})();\n";
    html += "document.getElementById('out').textContent = out;\n</script></body></html>";
    const std::string dom = chromium::dumpDom(program, html, 400, 300);
    std::vector<Mask> masks;
    // The script's own source holds 'image/png' but not this longer prefix, so the search finds
    // the produced URLs and not the code that produced them.
    const std::string marker = "data:image/png;base64,";
    for (size_t at = dom.find(marker); at != std::string::npos; at = dom.find(marker, at + 1)) {
        const size_t begin = at + marker.size();
        // A URL ends at the space added after it, or at the next tag if that space is gone.
        const size_t end = dom.find_first_of(" <", begin);
        const std::string b64 = dom.substr(begin, end - begin);
        // The decoded PNG is binary and contains zero bytes, so its length has to come from size()
        // and not from a terminator.
        const stringT png = bxutil::base64Decode(b64.c_str(), (unsigned long)b64.size());
        Mask m;
        int w = 0, h = 0, n = 0;
        // Asking for four channels puts alpha at byte 3 of every pixel, whatever layout the file
        // has.
        if (unsigned char* px = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(png.c_str()),
                                                      int(png.size()), &w, &h, &n, 4)) {
            m.width = w;
            m.height = h;
            for (size_t i = 0; i < size_t(w) * h; ++i)
                m.on.push_back(px[i * 4 + 3] > 127);
            stbi_image_free(px);
        }
        // A mask is added even when decoding failed; leaving it out would pair all later masks
        // with the wrong scene.
        masks.push_back(m);
    }
    return masks;
}

TEST(CanvasChromium, PathMasksAgreeWithChromiumsCanvas) {
    const std::string program = chromium::find();
    if (program.empty())
        GTEST_SKIP() << "Chromium is not installed (scripts/setup.sh installs it)";
    const std::vector<Scene> all = scenes();
    const std::vector<Mask> theirs = chromiums(program, all);
    // The loop below indexes theirs by scene number, so the counts must agree before it starts.
    ASSERT_EQ(theirs.size(), all.size()) << "no canvas images from Chromium";
    for (size_t i = 0; i < all.size(); ++i) {
        const Scene& s = all[i];
        const Mask a = ours(s);
        const Mask& b = theirs[i];
        ASSERT_EQ(a.width, kW) << s.name;
        ASSERT_EQ(b.width, kW) << s.name;
        ASSERT_EQ(b.height, kH) << s.name;
        // More than 500 of the 30,000 pixels must be set in Chromium's mask. Without this a scene
        // that drew nothing on either side would score a perfect 1.
        size_t covered = 0;
        for (uint8_t v : b.on)
            covered += v;
        EXPECT_GT(covered, 500u) << s.name; // the scene draws something
        const double score = iou(a, b);
        EXPECT_GE(score, 0.98) << s.name;
        // The score is recorded for passing scenes too, so a slow drift towards the limit can be
        // seen in the test report.
        RecordProperty(std::string("iou ") + s.name, std::to_string(score));
    }
}

} // namespace
