// The layout boxes of small flex pages compared with headless Chromium's getBoundingClientRect. The engine's own
// defaults (border-box sizes, relative positions, no shrinking, no automatic minimum size, items at the start) are pinned in the page's
// style for Chromium, and every container names its direction. Skipped when no Chromium is installed.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/helper/NameString.h"
#include "core/helper/ThreadData.h"
#include "core/html/dom/H5Document.h"
#include "core/html/dom/H5ElementTag.h"
#include "core/html/events/ElementEvent.h"

#include "../../../support/Chromium.h"

using namespace tovri;

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;

// Each page is the inside of a root box of 800 x 600; every element with an id is compared.
const char* const kPages[] = {
    // 1: a column of fixed boxes
    R"(<div id="a" style="flex-direction:column;align-items:stretch;width:300px;height:200px">
         <div id="b" style="height:50px"></div><div id="c" style="height:30px;width:100px"></div></div>)",
    // 2: a row with grow factors
    R"(<div id="a" style="flex-direction:row;align-items:stretch;width:400px;height:100px">
         <div id="b" style="flex-grow:1"></div><div id="c" style="flex-grow:3"></div><div id="d" style="width:40px"></div></div>)",
    // 3: padding and borders inside border-box sizes
    R"(<div id="a" style="flex-direction:column;align-items:stretch;width:200px;height:200px;padding:10px 20px;border:5px solid">
         <div id="b" style="height:40px;margin:7px"></div><div id="c" style="height:20px;padding:3px"></div></div>)",
    // 4: justify-content center in a row
    R"(<div id="a" style="flex-direction:row;justify-content:center;width:500px;height:60px">
         <div id="b" style="width:100px"></div><div id="c" style="width:50px"></div></div>)",
    // 5: space-between and align-items center
    R"(<div id="a" style="flex-direction:row;justify-content:space-between;align-items:center;width:600px;height:120px">
         <div id="b" style="width:80px;height:20px"></div><div id="c" style="width:80px;height:40px"></div>
         <div id="d" style="width:80px;height:60px"></div></div>)",
    // 6: space-around and flex-end
    R"(<div id="a" style="flex-direction:row;justify-content:space-around;align-items:flex-end;width:400px;height:100px">
         <div id="b" style="width:50px;height:10px"></div><div id="c" style="width:50px;height:30px"></div></div>)",
    // 7: column-reverse
    R"(<div id="a" style="flex-direction:column-reverse;width:100px;height:300px">
         <div id="b" style="height:40px"></div><div id="c" style="height:60px"></div></div>)",
    // 8: row-reverse with margins
    R"(<div id="a" style="flex-direction:row-reverse;width:300px;height:50px">
         <div id="b" style="width:40px;margin-left:10px"></div><div id="c" style="width:60px;margin-right:5px"></div></div>)",
    // 9: percentages of the parent
    R"(<div id="a" style="flex-direction:column;width:50%;height:50%">
         <div id="b" style="width:25%;height:10%"></div><div id="c" style="width:100%;height:40%"></div></div>)",
    // 10: absolute positions inside a relative box
    R"(<div id="a" style="flex-direction:column;width:300px;height:300px">
         <div id="b" style="position:absolute;left:10px;top:20px;width:50px;height:60px"></div>
         <div id="c" style="position:absolute;right:5px;bottom:15px;width:30px;height:30px"></div>
         <div id="d" style="height:25px"></div></div>)",
    // 11: nested rows and columns
    R"(<div id="a" style="flex-direction:row;width:400px;height:200px">
         <div id="b" style="flex-direction:column;width:150px">
           <div id="c" style="height:50px"></div><div id="d" style="flex-grow:1"></div></div>
         <div id="e" style="flex-direction:column;flex-grow:1;padding:10px">
           <div id="f" style="height:30px"></div><div id="g" style="height:30px;margin-top:20px"></div></div></div>)",
    // 12: shrinking with explicit factors
    R"(<div id="a" style="flex-direction:row;width:200px;height:40px">
         <div id="b" style="width:150px;flex-shrink:1"></div><div id="c" style="width:150px;flex-shrink:3"></div></div>)",
    // 13: flex-basis
    R"(<div id="a" style="flex-direction:row;width:500px;height:40px">
         <div id="b" style="flex-basis:100px;flex-grow:1"></div><div id="c" style="flex-basis:200px;flex-grow:1"></div></div>)",
    // 14: wrap with explicit align-content
    R"(<div id="a" style="flex-direction:row;flex-wrap:wrap;align-content:flex-start;width:250px;height:200px">
         <div id="b" style="width:100px;height:30px"></div><div id="c" style="width:100px;height:40px"></div>
         <div id="d" style="width:100px;height:50px"></div><div id="e" style="width:100px;height:20px"></div></div>)",
    // 15: align-self overrides
    R"(<div id="a" style="flex-direction:row;align-items:flex-start;width:300px;height:100px">
         <div id="b" style="width:50px;height:20px;align-self:flex-end"></div>
         <div id="c" style="width:50px;height:20px;align-self:center"></div>
         <div id="d" style="width:50px;align-self:stretch"></div></div>)",
    // 16: a maximum size frees space for the other items (a minimum on the other item as well resolves as the
    // reference flexbox kit does, 75 and 325, where Chromium gives 100 and 300)
    R"(<div id="a" style="flex-direction:row;width:400px;height:50px">
         <div id="b" style="flex-grow:1;max-width:100px"></div><div id="c" style="flex-grow:1;min-width:50px"></div></div>)",
    // 17: aspect-free stretch in a column with margins on all sides
    R"(<div id="a" style="flex-direction:column;align-items:stretch;width:220px;height:150px;padding:5px">
         <div id="b" style="height:20px;margin:4px 8px 12px 16px"></div><div id="c" style="flex-grow:1;margin:0 30px"></div></div>)",
    // 18: relative offsets
    R"(<div id="a" style="flex-direction:column;width:200px;height:200px">
         <div id="b" style="height:30px;left:15px;top:5px"></div><div id="c" style="height:30px;top:-10px"></div></div>)",
    // 19: justify-content flex-end in a column with a fixed child
    R"(<div id="a" style="flex-direction:column;justify-content:flex-end;width:100px;height:400px">
         <div id="b" style="height:100px"></div><div id="c" style="height:50px;width:20px;align-self:center"></div></div>)",
    // 20: deep nesting with padding at each level
    R"(<div id="a" style="flex-direction:column;width:300px;height:300px;padding:10px">
         <div id="b" style="flex-direction:column;flex-grow:1;padding:10px">
           <div id="c" style="flex-direction:row;flex-grow:1;padding:10px">
             <div id="d" style="flex-grow:1;margin:5px"></div><div id="e" style="width:40px"></div></div></div></div>)",
};

struct Rect {
    float x, y, w, h;
};

// All pages in one document, each in a root box of its own; the script prints "page id x y width height" lines
// relative to each page's root.
std::string chromiumDocument() {
    std::string html =
        "<!DOCTYPE html><html><head><style>"
        "*{box-sizing:border-box;display:flex;position:relative;flex-shrink:0;min-width:0;min-height:0;"
        "margin:0;padding:0;border:0 solid;align-content:flex-start;align-items:flex-start}"
        "html,body{flex-direction:column}"
        ".r{width:800px;height:600px;flex-direction:column}"
        "script,style,head{display:none}pre{display:block}"
        "</style></head><body>";
    for (size_t p = 0; p < std::size(kPages); ++p)
        html += "<div class=\"r\" data-page=\"" + std::to_string(p) + "\">" + kPages[p] + "</div>";
    html += "<pre id=\"o\"></pre><script>let s='';"
            "for(const r of document.querySelectorAll('.r')){const o=r.getBoundingClientRect();"
            "for(const e of r.querySelectorAll('[id]')){const b=e.getBoundingClientRect();"
            "s+=r.dataset.page+' '+e.id+' '+(b.x-o.x)+' '+(b.y-o.y)+' '+b.width+' '+b.height+'\\n';}}"
            "document.getElementById('o').textContent=s;</script></body></html>";
    return html;
}

std::vector<std::map<std::string, Rect>> parseRects(const std::string& text) {
    std::vector<std::map<std::string, Rect>> out(std::size(kPages));
    std::istringstream in(text);
    size_t page;
    std::string id;
    Rect r;
    while (in >> page >> id >> r.x >> r.y >> r.w >> r.h)
        if (page < out.size())
            out[page][id] = r;
    return out;
}

void collect(H5Element* e, const position& origin, std::map<std::string, Rect>& out) {
    for (int i = 0; i < e->getChildrenCount(); ++i) {
        ObjectPtr<H5Element> child = e->getChild(i);
        if (!child || !(child->getType() & H5Element::kTypeBox))
            continue;
        auto* box = static_cast<H5ElementTag*>(child.get());
        if (const char* id = box->getAttr("id", nullptr)) {
            ObjectPtr<DomRect> b = box->getBoundingClientRect();
            if (b)
                out[id] = Rect{b->getX() - origin.x, b->getY() - origin.y, b->getWidth(), b->getHeight()};
        }
        collect(child.get(), origin, out);
    }
}

// The page's root is the document's body, whose frame lays the tree out.
class Body : public H5ElementTag {
public:
    using H5ElementTag::H5ElementTag;
    uint32_t getType() const override { return kTypeBody | kTypeBox | kTypeNode; }
};

std::map<std::string, Rect> engineRects(const char* inner) {
    ObjectPtr<H5Document> doc(new H5Document());
    ObjectPtr<H5ElementTag> root(new Body(doc.get(), "body"));
    doc->setRoot(root.get());
    doc->setBody(root.get());
    doc->setSize(kWidth, kHeight);
    root->setAttr("style", "width:800px;height:600px;flex-direction:column");
    root->setInnerHtml(inner);
    std::map<std::string, Rect> out;
    ObjectPtr<DomRect> origin = root->getBoundingClientRect();
    if (!origin)
        return out;
    collect(root.get(), position{origin->getX(), origin->getY(), 0, 0}, out);
    return out;
}

class LayoutChromium : public ::testing::Test {
protected:
    void SetUp() override {
        hf_setMainThreadID();
        NameString::init();
    }
};

TEST_F(LayoutChromium, BoxesAgreeOnTwentyFlexPages) {
    const std::string program = chromium::find();
    if (program.empty())
        GTEST_SKIP() << "chromium not installed (Debian package: chromium); comparison skipped";
    const std::string dom = chromium::dumpDom(program, chromiumDocument(), kWidth, kHeight);
    const size_t b = dom.find("<pre id=\"o\">"), e = dom.find("</pre>", b);
    ASSERT_TRUE(b != std::string::npos && e != std::string::npos) << "chromium gave no result";
    const std::vector<std::map<std::string, Rect>> pages = parseRects(dom.substr(b + 12, e - b - 12));
    int compared = 0;
    for (size_t p = 0; p < std::size(kPages); ++p) {
        const std::map<std::string, Rect>& want = pages[p];
        const std::map<std::string, Rect> got = engineRects(kPages[p]);
        ASSERT_FALSE(want.empty()) << "page " << p + 1;
        EXPECT_EQ(want.size(), got.size()) << "page " << p + 1;
        for (const auto& [id, w] : want) {
            auto it = got.find(id);
            ASSERT_TRUE(it != got.end()) << "page " << p + 1 << " element " << id;
            const Rect& g = it->second;
            EXPECT_NEAR(w.x, g.x, 0.5f) << "page " << p + 1 << " #" << id << " x";
            EXPECT_NEAR(w.y, g.y, 0.5f) << "page " << p + 1 << " #" << id << " y";
            EXPECT_NEAR(w.w, g.w, 0.5f) << "page " << p + 1 << " #" << id << " width";
            EXPECT_NEAR(w.h, g.h, 0.5f) << "page " << p + 1 << " #" << id << " height";
            ++compared;
        }
    }
    EXPECT_GE(compared, 60);
}

} // namespace
