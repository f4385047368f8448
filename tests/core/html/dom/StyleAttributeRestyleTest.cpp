// A change of an element's style attribute restyles only what it reaches, with the outcome of a full restyle: the
// computed styles of every box equal those after a restyle of the whole page and those of the page built with the
// new attribute from the start.
#include "../../../support/DocumentFrame.h"
#include "../support/ComputedStyleDump.h"
#include "../support/DocumentScriptFixture.h"

#include <cstdio>
#include <string>

#include "core/html/css/H5CssLength.h"
#include "core/html/dom/H5Document.h"
#include "core/html/dom/H5ElementTag.h"
#include "core/html/style/H5BackGround.h"
#include "core/html/style/H5StyleSheet.h"

using namespace scripttest;
using namespace tovri;

namespace {

constexpr uint32_t kStyles = element_dirty_layout_styles | element_dirty_render_styles;

// Inherited and box properties and "inherit" values.
const char* const kSheet =
    "#r{flex-direction:column}"
    ".card{width:180px;padding:6px;border:1px solid #bbccdd;background-color:#ffffff}"
    ".title{color:#223344;font-size:14px;height:18px}"
    ".inh{width:inherit;padding-left:inherit;background-color:inherit;opacity:inherit;font-size:inherit}"
    ".sib ~ .later{width:11px}";

// Rules that read the style attribute, through child, descendant and sibling combinators.
const char* const kAttributeRules = "[style] > .mark{padding-top:3px}"
                                    "[style*=red] .deep{margin-left:5px;color:#00ff00}"
                                    "[style] + .sib{height:7px}";

// The page around the changed box #r; %s is its style attribute ("" for none).
std::string markup(const char* style) {
    std::string attr = style ? std::string(" style=\"") + style + "\"" : std::string();
    return "<div id=\"r\" class=\"card\"" + attr +
           "><div id=\"t\" class=\"title\">text</div><div id=\"i\" class=\"inh\"><div id=\"ii\" class=\"inh\">"
           "deep</div></div><div id=\"m\" class=\"mark\"><div id=\"d\" class=\"deep\">x</div></div>"
           "<div id=\"p\"><div id=\"q\">y</div></div></div><div id=\"s\" class=\"sib\"></div>"
           "<div id=\"l\" class=\"later\"></div>";
}

struct StyleAttributeRestyleTest : DocumentScriptFixture {
    void sheet(const std::string& text) {
        ObjectPtr<H5MediaQueryList> none;
        doc->getDocStyleSheet().parseStyleSheet(text.c_str(), "", doc.get(), none);
        doc->getDocStyleSheet().sortSelectors();
    }
    void frame() { docframe::runFrame(root.get(), 800, 600); }
    void settle() {
        frame();
        frame();
    }
    void build(const char* style) {
        eval("body.innerHTML = '" + markup(style) + "';");
        settle();
    }
    H5ElementTag* box(const char* id) { return static_cast<H5ElementTag*>(doc->getElementById(id).get()); }
    std::string computed() {
        std::string out;
        for (int i = 0; i < body->getChildrenCount(); ++i)
            styledump::describeTree(*body->getChild(i), out);
        return out;
    }
    void compareWithFullRestyles();
};

enum class Change { Set, Remove, SetStyle };

struct Case {
    const char* name;
    const char* before; // null: no attribute
    Change change;
    const char* after; // null: no attribute
    // The page built with the new attribute is the same (a removed attribute leaves its declarations).
    bool freshPage = true;
};

const Case kCases[] = {
    {"inherited colour", "color: #ff0000", Change::Set, "color: #0000ff"},
    {"inherited font size", "font-size: 10px", Change::Set, "font-size: 20px"},
    {"box width, read by inherit", "width: 300px", Change::Set, "width: 200px"},
    {"background, read by inherit", "background-color: #010203", Change::Set, "background-color: #0a0b0c"},
    {"opacity, read by inherit", "opacity: 0.5", Change::Set, "opacity: 0.25"},
    {"several at once", "width: 300px; padding-left: 2px", Change::Set, "width: 250px; padding-left: 4px; color: red"},
    {"attribute added", nullptr, Change::Set, "width: 300px"},
    {"attribute value read by a rule", "color: blue", Change::Set, "color: red"},
    {"attribute removed", "width: 300px; color: red", Change::Remove, nullptr},
    {"declarations dropped", "width: 300px; color: red; padding-left: 9px", Change::Set, "font-size: 12px"},
    {"important dropped for a rule's value", "width: 300px !important", Change::Set, "width: 250px"},
    {"same value", "width: 300px", Change::Set, "width: 300px"},
    {"set through setStyle", "width: 300px", Change::SetStyle, "width: 120px; opacity: 0.5"},
    {"emptied", "width: 300px; opacity: 0.5; color: blue", Change::Set, ""},
};

void StyleAttributeRestyleTest::compareWithFullRestyles() {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        build(c.before);
        H5ElementTag* r = box("r");
        ASSERT_NE(r, nullptr);
        switch (c.change) {
        case Change::Set:
            r->setAttr("style", c.after);
            break;
        case Change::Remove:
            r->setAttr("style", nullptr);
            break;
        case Change::SetStyle:
            r->setStyle(c.after);
            break;
        }
        frame();
        const std::string changed = computed();
        EXPECT_EQ(std::string(r->getAttr("style", "(none)")), c.after ? c.after : "(none)");

        root->setDirtyPassdown(kStyles, true);
        frame();
        EXPECT_EQ(computed(), changed) << "after a restyle of the whole page";

        if (!c.freshPage)
            continue;
        build(c.after);
        EXPECT_EQ(computed(), changed) << "the page built with the new attribute";
    }
}

TEST_F(StyleAttributeRestyleTest, ComputedStylesEqualAFullRestyleAndAFreshPage) {
    sheet(kSheet);
    compareWithFullRestyles();
}

TEST_F(StyleAttributeRestyleTest, RulesOnTheAttributeFollowItsChanges) {
    sheet(std::string(kSheet) + kAttributeRules);
    compareWithFullRestyles();
    // What the rules give, against what the fresh pages gave above.
    build("color: blue");
    box("r")->setAttr("style", "color: red");
    frame();
    EXPECT_EQ(box("d")->getComputedStyles().margins.left.value(), 5.0f);
    EXPECT_EQ(box("d")->getColor(), WebColor(0, 255, 0, 255));
    EXPECT_EQ(box("s")->getLayoutRectangle().height, 7.0f);
    box("r")->setAttr("style", nullptr);
    frame();
    EXPECT_EQ(box("m")->getComputedStyles().paddings.top.value(), 0.0f);
    EXPECT_EQ(box("s")->getLayoutRectangle().height, 0.0f);
}

// Writing the attribute, cssText or the style object sets the whole inline style and removing the attribute clears
// it: an earlier absolute position goes and the next box moves back into flow. An image's attribute-made size stays.
TEST_F(StyleAttributeRestyleTest, EveryWholeWriteReplacesTheInlineStyle) {
    struct Case {
        const char* write; // %s: the element
        float top;         // the new margin-top of the boxes (0: none)
    } const kCases[] = {
        {"%s.style.cssText = 'margin-top: 5px'", 5.0f},
        {"%s.setAttribute('style', 'margin-top: 5px')", 5.0f},
        {"%s.style = 'margin-top: 5px'", 5.0f},
        {"%s.setAttribute('style', '')", 0.0f},
        {"%s.removeAttribute('style')", 0.0f},
        {"%s.style = ''", 0.0f},
        {"%s.style.cssText = ''", 0.0f},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.write);
        eval("body.innerHTML = '<div id=\"a\" style=\"position: absolute; left: 50px; width: 40px; height: 20px\">"
             "</div><div id=\"b\" style=\"height: 10px\"></div><img id=\"i\" width=\"40\" height=\"30\" "
             "style=\"position: absolute; left: 50px\"><div id=\"c\" style=\"height: 10px\"></div>';"
             "var a = document.getElementById('a'), i = document.getElementById('i');");
        settle();
        ASSERT_EQ(box("a")->getLayoutRectangle().x, 50.0f);
        ASSERT_EQ(box("c")->getLayoutRectangle().y, 10.0f);
        char script[160];
        std::snprintf(script, sizeof script, c.write, "a");
        eval(script);
        std::snprintf(script, sizeof script, c.write, "i");
        eval(script);
        frame();
        const position a = box("a")->getLayoutRectangle(), i = box("i")->getLayoutRectangle();
        EXPECT_EQ(a.x, 0.0f);
        EXPECT_EQ(a.y, c.top);
        EXPECT_EQ(a.height, 0.0f) << "the height went with the rest";
        EXPECT_EQ(box("b")->getLayoutRectangle().y, c.top);
        EXPECT_EQ(i.x, 0.0f);
        EXPECT_EQ(i.y, c.top + 10.0f + c.top);
        EXPECT_EQ(i.width, 40.0f);
        EXPECT_EQ(i.height, 30.0f);
        EXPECT_EQ(box("c")->getLayoutRectangle().y, i.y + 30.0f);
        // A whole restyle sees the same inline style.
        const std::string changed = computed();
        root->refreshClassStyle();
        frame();
        EXPECT_EQ(computed(), changed);
    }
}

// The root has no parent: "inherit" there gives the property's initial value, however it is declared.
TEST_F(StyleAttributeRestyleTest, InheritOnTheRootGivesTheInitialValue) {
    const int base = doc->getDefaultFontSize();
    // The sheet last: its rule stays.
    const char* const kWays[] = {"attribute", "script", "sheet"};
    for (const char* way : kWays) {
        SCOPED_TRACE(way);
        const std::string w = way;
        if (w == "sheet")
            sheet("html { opacity: inherit; font-size: inherit }");
        else if (w == "attribute")
            root->setAttr("style", "opacity: inherit; font-size: inherit");
        else
            eval("var html = body.parentNode; html.style.opacity = 'inherit'; html.style.fontSize = 'inherit';");
        eval("body.innerHTML = '<div id=\"d\">x</div>';");
        settle();
        auto* html = static_cast<H5ElementTag*>(root.get());
        EXPECT_EQ(float(html->getComputedStyles().opacity), 1.0f);
        EXPECT_EQ(html->getFontSize(), base);
        EXPECT_EQ(float(box("d")->getComputedStyles().opacity), 1.0f);
        EXPECT_EQ(box("d")->getFontSize(), base);
        root->setAttr("style", nullptr);
        settle();
        EXPECT_EQ(html->getAttr("style", nullptr), nullptr);
    }
}

// The attribute's text is the inline style's, what scripts write through the style object included.
TEST_F(StyleAttributeRestyleTest, TheAttributeReadsTheInlineStyle) {
    eval("var d = document.createElement('div'); body.appendChild(d); d.style.width = '50px';");
    EXPECT_EQ(eval("d.getAttribute('style')"), "width: 50px;");
    EXPECT_EQ(eval("d.style.cssText"), "width: 50px;");
    eval("d.setAttribute('style', 'color: red'); d.style.height = '5px'; d.style.opacity = '0.5'");
    const std::string text = eval("d.getAttribute('style')");
    EXPECT_NE(text.find("color: red"), std::string::npos) << text;
    EXPECT_NE(text.find("height: 5px"), std::string::npos) << text;
    EXPECT_NE(text.find("opacity: 0.5"), std::string::npos) << text;
    EXPECT_EQ(text.find("width"), std::string::npos) << text;
    eval("d.removeAttribute('style')");
    EXPECT_EQ(eval("String(d.getAttribute('style'))"), "null");
    EXPECT_EQ(eval("d.style.height"), "");
    // A rule on the attribute sees a write through the style object.
    sheet("[style*=blue] { padding-left: 4px }");
    eval("d.style.color = 'blue'");
    frame();
    auto* e =
        static_cast<H5ElementTag*>(script::ScriptObject::checkValue<H5ElementTag>(ctx(), state->get("d").value()));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->getComputedStyles().paddings.left.value(), 4.0f);
}

TEST_F(StyleAttributeRestyleTest, BoxPropertyChangeRestylesOnlyTheBoxAndWhatDeclaresInherit) {
    sheet(kSheet);
    build("width: 300px");
    const uint32_t layout = H5ElementTag::sStylePasses.layout.load();
    box("r")->setAttr("style", "width: 200px");
    for (const char* id : {"t", "m", "d", "p", "q", "s"})
        EXPECT_FALSE(box(id)->isDirty(kStyles)) << id;
    EXPECT_TRUE(box("r")->isDirty(kStyles));
    EXPECT_TRUE(box("i")->isDirty(kStyles)) << "declares inherit";
    EXPECT_TRUE(box("ii")->isDirty(kStyles)) << "declares inherit below a box that does";
    frame();
    EXPECT_EQ(H5ElementTag::sStylePasses.layout.load() - layout, 3u);
    EXPECT_EQ(box("r")->getComputedStyles().width.value(), 200.0f);
    EXPECT_EQ(box("ii")->getComputedStyles().width.value(), 200.0f);

    // The same text again changes nothing.
    const uint32_t render = H5ElementTag::sStylePasses.render.load();
    box("r")->setAttr("style", "width: 200px");
    EXPECT_FALSE(box("r")->isDirty(kStyles));
    frame();
    EXPECT_EQ(H5ElementTag::sStylePasses.render.load(), render);

    // An inherited property still reaches the whole subtree.
    box("r")->setAttr("style", "width: 200px; font-size: 30px");
    for (const char* id : {"t", "m", "d", "p", "q"})
        EXPECT_TRUE(box(id)->isDirty(kStyles)) << id;
    frame();
    EXPECT_EQ(box("q")->getFontSize(), 30);
}

} // namespace
