// Element geometry, computed background colour and width, and selector results as page scripts read them,
// compared with headless Chromium on small pages whose boxes are all given explicit styles. Skipped when no
// Chromium is installed.
//
// Engine rules that differ on purpose, made equal by the shared reset sheet or left out of the pages:
// - every box is a flex container (no block or inline flow), flex-shrink defaults to 0, align-items and
//   align-content to flex-start, minimum sizes to 0, and sizes include padding and border (border-box);
// - "auto" margins do not centre or push boxes, so the pages use none;
// - pages hold no text, so no font metrics are compared;
// - a box without a background answers "" for background-color where Chromium answers transparent black;
// - background colours are compared opaque: the engine prints the alpha rounded to a whole number;
// - lengths are compared within 0.05 px (Chromium lays out in 1/64 px).
#include "../../../support/Chromium.h"
#include "../../script/support/ScriptTestSupport.h"

#include "core/html/dom/H5Document.h"
#include "core/html/dom/H5ElementTag.h"
#include "core/script/runtime/ScriptObject.h"

#include <cmath>
#include <sstream>

using namespace scripttest;
using namespace tovri;

namespace {

const char kReset[] = "* { display: flex; flex-direction: column; align-items: flex-start; flex-shrink: 0; "
                      "min-width: 0; min-height: 0; box-sizing: border-box; margin: 0; padding: 0; "
                      "position: relative; border: 0 solid black; align-content: flex-start }";

// Bodies of the pages: every element has an id and explicit sizes or flex rules.
const char* const kPages[] = {
    "<div id='a' style='width:100px;height:50px;background-color:red'></div>",
    "<div id='a' style='width:100px;height:50px;margin-left:10px;margin-top:5px'></div>"
    "<div id='b' style='width:30px;height:20px;background-color:#00ff00'></div>",
    "<div id='a' style='flex-direction:row;width:300px;height:40px'><div id='b' style='width:50px;height:10px'></div>"
    "<div id='c' style='flex-grow:1;height:20px;background-color:blue'></div></div>",
    "<div id='a' style='padding:7px;width:200px;height:100px'><div id='b' style='width:20px;height:20px'></div></div>",
    "<div id='a' style='flex-direction:row;justify-content:center;width:300px;height:50px'>"
    "<div id='b' style='width:40px;height:40px'></div><div id='c' style='width:60px;height:10px'></div></div>",
    "<div id='a' style='flex-direction:row;justify-content:space-between;width:300px;height:50px'>"
    "<div id='b' style='width:40px;height:40px'></div><div id='c' style='width:60px;height:10px'></div>"
    "<div id='d' style='width:10px;height:10px'></div></div>",
    "<div id='a' style='align-items:center;width:200px;height:80px'><div id='b' style='width:50px;height:20px'>"
    "</div></div>",
    "<div id='a' style='align-items:flex-end;width:200px;height:80px'><div id='b' style='width:50px;height:20px'>"
    "</div></div>",
    "<div id='a' style='flex-direction:row;align-items:stretch;width:200px;height:80px'>"
    "<div id='b' style='width:50px'></div></div>",
    "<div id='a' style='width:50%;height:25%;background-color:rgb(10,20,30)'></div>",
    "<div id='a' style='width:200px;height:200px'><div id='b' style='position:absolute;left:10px;top:20px;"
    "width:30px;height:40px'></div></div>",
    "<div id='a' style='width:200px;height:200px'><div id='b' style='position:absolute;right:10px;bottom:20px;"
    "width:30px;height:40px'></div></div>",
    "<div id='a' style='flex-direction:row;width:300px;height:30px'><div id='b' style='flex-grow:1;height:5px'>"
    "</div><div id='c' style='flex-grow:2;height:5px'></div></div>",
    "<div id='a' style='flex-direction:row;width:300px;height:30px'><div id='b' style='flex-basis:100px;"
    "flex-grow:1;height:5px'></div><div id='c' style='flex-basis:50px;flex-grow:1;height:5px'></div></div>",
    "<div id='a' style='flex-direction:row;flex-wrap:wrap;width:100px;height:100px'>"
    "<div id='b' style='width:60px;height:10px'></div><div id='c' style='width:60px;height:10px'></div></div>",
    "<div id='a' style='border-width:5px;width:100px;height:60px'><div id='b' style='width:10px;height:10px'>"
    "</div></div>",
    "<div id='a' style='border-left-width:3px;border-top-width:4px;padding-left:2px;width:100px;height:60px'>"
    "<div id='b' style='width:10px;height:10px'></div></div>",
    "<div id='a' style='margin:10px 20px 30px 40px;width:100px;height:60px'></div>"
    "<div id='b' style='width:10px;height:10px'></div>",
    "<div id='a' style='flex-direction:column-reverse;width:100px;height:100px'>"
    "<div id='b' style='width:10px;height:10px'></div><div id='c' style='width:20px;height:20px'></div></div>",
    "<div id='a' style='flex-direction:row-reverse;width:100px;height:100px'>"
    "<div id='b' style='width:10px;height:10px'></div><div id='c' style='width:20px;height:20px'></div></div>",
    "<div id='a' style='width:100px;height:100px'><div id='b' style='width:50%;height:50%;"
    "background-color:#123456'><div id='c' style='width:50%;height:50%'></div></div></div>",
    "<div id='a' style='min-width:120px;width:100px;height:10px'></div><div id='b' style='max-width:50px;"
    "width:100px;height:10px'></div>",
    "<div id='a' style='flex-direction:row;width:300px;height:50px'><div id='b' style='width:100px;height:10px;"
    "margin-left:30px;margin-right:7px'></div><div id='c' style='width:10px;height:10px;margin-top:3px'></div></div>",
    "<div id='a' style='flex-direction:row;align-items:flex-start;width:300px;height:50px'>"
    "<div id='b' style='align-self:flex-end;width:10px;height:10px'></div>"
    "<div id='c' style='align-self:center;width:10px;height:10px'></div></div>",
    "<div id='a' style='width:100px;height:100px;padding:10%'><div id='b' style='width:10px;height:10px'></div>"
    "</div>",
    "<div id='a' class='x' style='width:10px;height:10px'><div id='b' class='x y' style='width:5px;height:5px'>"
    "<div id='c' class='y' style='width:2px;height:2px'></div></div></div>",
    "<div id='a' style='flex-direction:row;width:200px;height:50px'><div id='b' style='width:150px;height:10px'>"
    "</div><div id='c' style='width:100px;height:10px;flex-shrink:1'></div></div>",
    "<div id='a' style='width:100px;height:100px;justify-content:flex-end'>"
    "<div id='b' style='width:10px;height:10px'></div><div id='c' style='width:10px;height:30px'></div></div>",
    "<div id='a' style='width:100px;height:100px'><div id='b' style='position:absolute;left:10%;top:10%;"
    "width:50%;height:20%'></div></div>",
    "<div id='a' style='flex-direction:row;width:100px;height:100px;align-content:flex-end;flex-wrap:wrap'>"
    "<div id='b' style='width:60px;height:10px'></div><div id='c' style='width:60px;height:10px'></div></div>",
};
constexpr int kPageCount = int(sizeof(kPages) / sizeof(kPages[0]));

const char* const kSelectors[] = {"div", ".x", ".y", ".x .y", "#a > div", "div div", "[id=b]", "#a .y"};

// The page's record: per element "id x y w h bgcolor width|" then per selector the ids it finds.
const char kCollect[] =
    "(function () {"
    "  var out = [], all = document.querySelectorAll('[id]');"
    "  for (var i = 0; i < all.length; i++) {"
    "    var e = all[i], r = e.getBoundingClientRect(), cs = CS(e);"
    "    out.push([e.id, r.x, r.y, r.width, r.height, cs.getPropertyValue('background-color'),"
    "              cs.getPropertyValue('width')].join(' '));"
    "  }"
    "  SELECTORS.forEach(function (s) {"
    "    out.push(s + '=' + Array.prototype.map.call(document.querySelectorAll(s), function (e) { return e.id })"
    "             .join(','));"
    "  });"
    "  return out.join('|');"
    "})()";

std::string collectScript(bool engine) {
    std::string s = kCollect;
    std::string selectors = "[";
    for (const char* sel : kSelectors)
        selectors += std::string("'") + sel + "',";
    selectors += "]";
    s.replace(s.find("SELECTORS"), 9, selectors);
    s.replace(s.find("CS(e)"), 5, engine ? "new CSSStyleDeclaration(e)" : "getComputedStyle(e)");
    return s;
}

std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> out;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, sep))
        out.push_back(part);
    return out;
}

// r,g,b of a colour text ("rgb(1, 2, 3)", "rgba(1,2,3,1)"); "" and transparent give "none".
std::string colour(const std::string& text) {
    int r = 0, g = 0, b = 0;
    float a = 1;
    if (text.empty() || std::sscanf(text.c_str(), "rgba(%d,%d,%d,%f)", &r, &g, &b, &a) < 3) {
        if (std::sscanf(text.c_str(), "rgb(%d,%d,%d)", &r, &g, &b) < 3 &&
            std::sscanf(text.c_str(), "rgba(%d, %d, %d, %f)", &r, &g, &b, &a) < 3 &&
            std::sscanf(text.c_str(), "rgb(%d, %d, %d)", &r, &g, &b) < 3)
            return "none";
    }
    if (a == 0)
        return "none";
    return std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b);
}

void compareRecords(const std::string& page, const std::string& engine, const std::string& chrome) {
    const auto e = split(engine, '|'), c = split(chrome, '|');
    ASSERT_EQ(e.size(), c.size()) << page << "\nengine: " << engine << "\nchromium: " << chrome;
    for (size_t i = 0; i < e.size(); ++i) {
        if (e[i].find('=') != std::string::npos) {
            EXPECT_EQ(e[i], c[i]) << page;
            continue;
        }
        const auto ef = split(e[i], ' '), cf = split(c[i], ' ');
        ASSERT_GE(ef.size(), 7u) << e[i];
        ASSERT_GE(cf.size(), 7u) << c[i];
        EXPECT_EQ(ef[0], cf[0]) << page;
        for (int k = 1; k <= 4; ++k)
            EXPECT_NEAR(std::atof(ef[size_t(k)].c_str()), std::atof(cf[size_t(k)].c_str()), 0.05)
                << page << " element " << ef[0] << " field " << k;
        // Chromium's colour texts hold blanks: the fields from 5 up to the last are the colour.
        std::string cc;
        for (size_t k = 5; k + 1 < cf.size(); ++k)
            cc += (k > 5 ? " " : "") + cf[k];
        std::string ec;
        for (size_t k = 5; k + 1 < ef.size(); ++k)
            ec += (k > 5 ? " " : "") + ef[k];
        EXPECT_EQ(colour(ec), colour(cc)) << page << " element " << ef[0];
        EXPECT_NEAR(std::atof(ef.back().c_str()), std::atof(cf.back().c_str()), 0.05) << page << " width text";
    }
}

struct ElementChromiumTest : RuntimeFixture {
    void SetUp() override {
        RuntimeFixture::SetUp();
        NameString::init();
    }

    // The page in the engine: html and body of the window's size, the reset sheet, the fragment as the body's
    // HTML; the record as the script gives it.
    std::string engineRecord(const char* fragment) {
        ObjectPtr<H5Document> doc(new H5Document());
        doc->setSize(800, 600);
        ObjectPtr<H5MediaQueryList> none;
        doc->getDocStyleSheet().parseStyleSheet(kReset, "", doc.get(), none);
        ObjectPtr<H5Element> root = doc->createElement("html");
        ObjectPtr<H5Element> body = doc->createElement("body");
        root->setAttribute("style", "width:800px;height:600px");
        body->setAttribute("style", "width:800px;height:600px");
        root->parseAttributes();
        body->parseAttributes();
        doc->setRoot(root.get());
        doc->preInitElement(root.get());
        root->appendChild(body.get());
        doc->setBody(body.get());
        std::string result;
        {
            script::ScriptState state;
            state.init();
            script::setGlobal(state.getContext(), "document", script::ScriptObject::push(state.getContext(), doc));
            run(state, std::string("document.body.innerHTML = \"") + fragment + "\";");
            result = run(state, collectScript(true));
            state.close();
        }
        return result;
    }
};

TEST_F(ElementChromiumTest, GeometryColoursAndSelectorsMatchChromium) {
    const std::string program = chromium::find();
    if (program.empty())
        GTEST_SKIP() << "chromium not installed (apt-get install chromium): oracle comparison skipped";
    static_assert(kPageCount >= 30, "30 pages");
    // One Chromium run for every page: each page in an iframe-free loop would cost a browser start each.
    std::string html = "<!doctype html><html><head><style>" + std::string(kReset) +
                       " html, body { width: 800px; height: 600px } head, script, style, title { display: none "
                       "}</style></head><body><pre id='o' "
                       "style='position:absolute;width:0;height:0;overflow:hidden'></pre><script>"
                       "var pages = [";
    for (const char* p : kPages)
        html.append("\"").append(p).append("\",");
    html += "], res = []; var o = document.getElementById('o'); o.remove();"
            "pages.forEach(function (p) { document.body.innerHTML = p; res.push(" +
            collectScript(false) +
            "); });"
            "document.body.innerHTML = ''; document.body.appendChild(o); o.textContent = res.join('\\n');"
            "</script></body></html>";
    std::string out = chromium::dumpDom(program, html, 800, 600);
    const size_t b = out.find("<pre id=\"o\"");
    ASSERT_NE(b, std::string::npos) << "chromium gave no result";
    const size_t s = out.find('>', b) + 1, e = out.find("</pre>", s);
    std::string text = out.substr(s, e - s);
    // Built anew rather than replaced in place, which GCC 12 warns about in Release builds.
    auto replaced = [](const std::string& in, const std::string& from, char to) {
        std::string result;
        for (size_t at = 0, next; at < in.size(); at = next + from.size()) {
            next = in.find(from, at);
            result.append(in, at, next == std::string::npos ? std::string::npos : next - at);
            if (next == std::string::npos)
                break;
            result.push_back(to);
        }
        return result;
    };
    text = replaced(replaced(text, "&amp;", '&'), "&gt;", '>');
    const auto chromeRecords = split(text, '\n');
    ASSERT_EQ(int(chromeRecords.size()), kPageCount) << text;
    for (int i = 0; i < kPageCount; ++i) {
        SCOPED_TRACE(kPages[i]);
        compareRecords(kPages[i], engineRecord(kPages[i]), chromeRecords[size_t(i)]);
    }
}

} // namespace
