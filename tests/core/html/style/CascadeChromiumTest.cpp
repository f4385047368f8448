// The cascade compared with headless Chromium: 200 generated element trees (no text nodes) with generated style
// sheets; for every element and three properties that no built-in sheet sets, the winning rule must agree.
// Skipped when no Chromium is installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/helper/NameString.h"
#include "core/helper/ThreadData.h"
#include "core/html/dom/H5Document.h"
#include "core/html/dom/H5ElementTag.h"
#include "core/html/style/H5MediaQuery.h"
#include "core/html/style/H5StyleSheet.h"

#include "../../../support/CascadeScenes.h"
#include "../../../support/Chromium.h"

using namespace tovri;

namespace {

// The script in the test page reads the same three properties in this order; the two must change
// together.
const char* const kProps[] = {"order", "flex-grow", "column-count"};
// Chromium's computed values for properties that no rule sets. The engine gives null there, and
// these texts stand in for it, so an element without a matching rule reads "0,0,auto" on both
// sides.
const char* const kDefaults[] = {"0", "0", "auto"};

// Creates the element for n below parent, then its attributes and, by recursion, its children in
// order. The recursive calls ignore the result, as the tree itself holds the new elements.
ObjectPtr<H5ElementTag> build(H5Document* doc, H5ElementTag* parent, const cascadescenes::Node& n) {
    ObjectPtr<H5ElementTag> e(new H5ElementTag(doc, n.tag.c_str()));
    parent->appendChild(e.get());
    for (const auto& [name, value] : n.attrs)
        e->setAttr(name.c_str(), value.c_str());
    for (const auto& c : n.children)
        build(doc, e.get(), c);
    return e;
}

// Lists the descendants of e, each parent before its children, which is the order of
// querySelectorAll('*') in the page. The cast holds because the generated trees contain elements
// only. The pointers are borrowed, so the document must outlive the list.
void collect(H5Element* e, std::vector<H5ElementTag*>& out) {
    for (int i = 0; i < e->getChildrenCount(); ++i) {
        ObjectPtr<H5Element> c = e->getChild(i);
        out.push_back(static_cast<H5ElementTag*>(c.get()));
        collect(c.get(), out);
    }
}

// The engine's answers for one pair: per element in document order, the three values joined by ",", one line each.
std::string engineAnswers(const cascadescenes::Scene& scene) {
    // Every scene gets a document of its own, so that no rule of one scene can reach the next.
    ObjectPtr<H5Document> doc(new H5Document());
    ObjectPtr<H5ElementTag> html(new H5ElementTag(doc.get(), "html"));
    doc->setRoot(html.get());
    ObjectPtr<H5ElementTag> body(new H5ElementTag(doc.get(), "body"));
    html->appendChild(body.get());
    for (const auto& n : scene.top)
        build(doc.get(), body.get(), n);
    H5StyleSheet& sheet = doc->getDocStyleSheet();
    ObjectPtr<H5MediaQueryList> none;
    sheet.parseStyleSheet(scene.css.c_str(), "", doc.get(), none);
    // The sheet is parsed, then sorted, and only then applied. The one call on the root has to
    // style the whole tree, as no other element is given the sheet.
    sheet.sortSelectors();
    html->applyStyleSheet(sheet);
    std::vector<H5ElementTag*> all;
    collect(body.get(), all);
    std::string out;
    for (H5ElementTag* e : all) {
        for (int p = 0; p < 3; ++p) {
            const char* v = e->getStyleProperty(kProps[p], false, nullptr);
            out += (p ? "," : "");
            out += v ? v : kDefaults[p];
        }
        out += "\n";
    }
    return out;
}

// Writes s as a double-quoted JavaScript literal: a quote or backslash gets a backslash before it,
// and a line break becomes \n, since a raw one would end the literal with a syntax error.
std::string jsString(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out + "\"";
}

TEST(CascadeChromium, WinningRulesAgreeOn200GeneratedPairs) {
    const std::string program = chromium::find();
    if (program.empty())
        GTEST_SKIP() << "chromium not installed (Debian package: chromium); comparison skipped";
    hf_setMainThreadID();
    NameString::init();
    constexpr int kPairs = 200;
    std::vector<cascadescenes::Scene> scenes;
    // The seed depends only on the index, so a pair that fails can be generated again by its
    // number alone.
    for (int i = 0; i < kPairs; ++i)
        scenes.push_back(cascadescenes::makeScene(0x5eed0000u + uint32_t(i)));

    // All pairs go into one page, so Chromium starts only once. The script puts each sheet and
    // tree in place in turn, adds a line per element and ends each pair with "#". Finally it
    // empties the sheet and the body and leaves the result in a pre element.
    std::string html = "<!DOCTYPE html><html><head><style id=s></style><script>\nconst P=[";
    for (const auto& s : scenes)
        html += "[" + jsString(s.css) + "," + jsString(cascadescenes::toHtml(s)) + "],";
    html += "];\nwindow.onload=()=>{const st=document.getElementById('s');let r='';\n"
            "for(const [css,tree] of P){st.textContent=css;document.body.innerHTML=tree;\n"
            "for(const e of document.body.querySelectorAll('*')){const c=getComputedStyle(e);\n"
            "r+=c.order+','+c.flexGrow+','+c.columnCount+'\\n';}r+='#\\n';}\n"
            "st.textContent='';const pre=document.createElement('pre');pre.id='o';pre.textContent=r;"
            "document.body.innerHTML='';document.body.appendChild(pre);};\n"
            "</script></head><body></body></html>";
    std::string out = chromium::dumpDom(program, html, 800, 600);
    size_t b = out.find("<pre id=\"o\">");
    size_t e = out.find("</pre>", b);
    // When the opening tag is missing, b is npos, the search from there fails too, and the test
    // stops before the substr below.
    ASSERT_TRUE(b != std::string::npos && e != std::string::npos) << "chromium gave no result";
    // 12 is the length of the opening pre tag.
    std::string all = out.substr(b + 12, e - b - 12);

    int compared = 0, styled = 0, pairIndex = 0;
    size_t start = 0;
    for (; pairIndex < kPairs; ++pairIndex) {
        // Takes the lines up to the next "#" mark, then steps over the mark and its line break,
        // two characters.
        size_t end = all.find("#\n", start);
        ASSERT_NE(end, std::string::npos) << "pair " << pairIndex << " missing";
        std::string chrome = all.substr(start, end - start);
        start = end + 2;
        std::string engine = engineAnswers(scenes[size_t(pairIndex)]);
        EXPECT_EQ(engine, chrome) << "pair " << pairIndex << "\ncss: " << scenes[size_t(pairIndex)].css
                                  << "\nhtml: " << cascadescenes::toHtml(scenes[size_t(pairIndex)]);
        std::istringstream lines(chrome);
        // Counts each line as a compared element, and as a styled one when it differs from the
        // defaults: "2,0,auto" counts, "0,0,auto" does not.
        for (std::string line; std::getline(lines, line); ++compared)
            styled += line != "0,0,auto";
    }
    // Enough elements, and enough of them styled by some rule, for the comparison to mean something.
    EXPECT_GT(compared, kPairs * 5);
    EXPECT_GT(styled, compared / 3);
    printf("compared %d elements, %d styled by a rule\n", compared, styled);
}

} // namespace
