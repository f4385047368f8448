#pragma once
// One fuzz input through the restyle that follows a change of a box's style attribute. The bytes pick a small tree
// (up to 20 boxes, 5 levels below the body, classes, text), a few rules (inherit values, rules on the style
// attribute, descendant, child and sibling combinators) and a sequence of style attribute writes, removals and
// setStyle calls with declarations of inherited and box properties; a write or setStyle replaces the whole inline
// style and a removal clears it. After each step that the input closes with a frame, every box's inline block must
// be its attribute's text and the computed values of every box must equal those after a restyle of the whole page
// and those after every rule is matched again (which builds each rule block anew from the rules and the inline
// block). At the end, a fresh page of the final state (the same rules, boxes and style attributes) must lay out as
// the changed one. The answer is the first difference found (empty: none), with the page and the steps that led to
// it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "../../tests/core/html/support/ComputedStyleDump.h"
#include "../../tests/support/DocumentFrame.h"
#include "core/helper/NameString.h"
#include "core/helper/ThreadData.h"
#include "core/html/css/H5Style.h"
#include "core/html/dom/H5Document.h"
#include "core/html/dom/H5ElementTag.h"
#include "core/html/style/H5MediaQuery.h"
#include "core/html/style/H5StyleSheet.h"

namespace tovri::fuzz {

namespace styleattr {

// Declarations of inherited and box properties, "inherit" values, important and invalid ones among them.
inline constexpr const char* kDeclarations[] = {
    "color: #ff0000",
    "color: #0000ff",
    "color: inherit",
    "color: green !important",
    "color: nonsense",
    "font-size: 10px",
    "font-size: 22px",
    "font-size: inherit",
    "opacity: 0.5",
    "opacity: 0.25",
    "opacity: inherit",
    "opacity: x",
    "width: 100px",
    "width: 50%",
    "width: inherit",
    "width: 3em",
    "height: 20px",
    "height: inherit",
    "margin: 3px",
    "margin-left: 5px",
    "margin-left: inherit",
    "padding: 2px 4px",
    "padding-top: inherit",
    "background-color: #010203",
    "background-color: inherit",
    "display: none",
    "display: flex",
    "display: block",
    "display: inherit",
    "visibility: hidden",
    "visibility: inherit",
    "line-height: 30px",
    "line-height: inherit",
    "text-align: center",
    "text-align: inherit",
    "flex-direction: row",
    "flex-direction: inherit",
    "flex-grow: 2",
    "flex-grow: inherit",
    "flex: 1",
    "flex-shrink: 0",
    "border: 1px solid",
    "border-color: inherit",
    "border-left-color: #00ff00",
    "text-shadow: 1px 1px 2px #ff0000",
    "text-shadow: inherit",
    "white-space: nowrap",
    "font-weight: bold",
    "font-weight: inherit",
    "position: absolute",
    "left: 3px",
    "left: inherit",
    "overflow: hidden",
    "pointer-events: none",
    "pointer-events: inherit",
    "text-transform: uppercase",
    "text-transform: inherit",
    "z-index: 3",
    "z-index: inherit",
    "width: 40px !important",
    "opacity: 50%",
    "COLOR: RED",
    "color: inherit !important",
    "font-size: 150%",
    "line-height: 1.5",
    "background: #00ff00",
    "border-left: 2px solid #ff0000",
    "visibility: collapse",
    "font: bold 12px serif",
    "flex-flow: column wrap",
    "cursor: pointer",
    "text-decoration: underline",
    "font-style: italic",
    "width: inherit !important",
    "min-width: 30px",
    "max-height: inherit",
    "max-width: 40px",
    "max-width: none",
    "min-height: 30px",
    "max-height: 10px",
    "aspect-ratio: 2",
    "min-width: 50%",
};
inline constexpr size_t kDeclarationCount = sizeof(kDeclarations) / sizeof(kDeclarations[0]);

inline constexpr const char* kCompounds[] = {
    ".a", ".b", ".c", "div", "span", "p", "[style]", "*", "[style*=red]", ".a[style]", ":not([style])", "[style*=px]"};
inline constexpr const char* kCombinators[] = {" ", " > ", " + ", " ~ "};
inline constexpr const char* kTags[] = {"div", "span", "p", "div"};
inline constexpr const char* kClasses[] = {"", "a", "b", "c", "a b", "b c", "a c", ""};

// The input's bytes, read one at a time; zero past the end.
class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : mData(data), mSize(size) {}
    bool more() const { return mAt < mSize; }
    uint8_t next() { return mAt < mSize ? mData[mAt++] : 0; }
    size_t pick(size_t count) { return next() % count; }

private:
    const uint8_t* mData;
    size_t mSize;
    size_t mAt = 0;
};

// One to three declarations.
inline std::string declarations(Bytes& in) {
    std::string out;
    const size_t count = 1 + in.pick(3);
    for (size_t i = 0; i < count; ++i) {
        if (i)
            out += "; ";
        out += kDeclarations[in.pick(kDeclarationCount)];
    }
    return out;
}

inline std::string dump(H5Element& root, bool rects = true) {
    std::string out;
    styledump::describeTree(root, out, rects);
    return out;
}

// Each line's first word (the box) and its laid-out rectangle: what a fresh page must share with a changed one.
inline std::string rectangles(const std::string& dump) {
    std::string out;
    size_t at = 0;
    while (at < dump.size()) {
        size_t end = dump.find('\n', at);
        end = end == std::string::npos ? dump.size() : end;
        const std::string line = dump.substr(at, end - at);
        const size_t rect = line.find(" rect=");
        out += line.substr(0, line.find(' '));
        if (rect != std::string::npos)
            out += line.substr(rect, line.find(' ', rect + 1) - rect);
        out += "\n";
        at = end + 1;
    }
    return out;
}

// The first lines where two dumps differ (up to four), both versions.
inline std::string firstDifference(const std::string& selective, const std::string& whole) {
    std::string out;
    int shown = 0;
    size_t a = 0, b = 0;
    while ((a < selective.size() || b < whole.size()) && shown < 4) {
        size_t ea = selective.find('\n', a), eb = whole.find('\n', b);
        ea = ea == std::string::npos ? selective.size() : ea;
        eb = eb == std::string::npos ? whole.size() : eb;
        const std::string la = selective.substr(a, ea - a), lb = whole.substr(b, eb - b);
        if (la != lb) {
            out += "  selective: " + la + "\n  whole:     " + lb + "\n";
            ++shown;
        }
        a = ea + 1;
        b = eb + 1;
    }
    return out;
}

} // namespace styleattr

inline std::string styleAttributeFuzzOne(const uint8_t* data, size_t size) {
    using namespace styleattr;
    static const bool sInited = (hf_setMainThreadID(), NameString::init(), true);
    (void)sInited;
    constexpr uint32_t kStyles = element_dirty_layout_styles | element_dirty_render_styles;
    Bytes in(data, size);

    ObjectPtr<H5Document> doc(new H5Document());
    doc->setSize(800, 600);
    ObjectPtr<H5Element> html = doc->createElement("html");
    ObjectPtr<H5Element> body = doc->createElement("body");
    doc->setRoot(html.get());
    html->appendChild(body.get());
    doc->setBody(body.get());
    html->setAttr("id", "root");
    body->setAttr("id", "body");

    // The page as text, for the message.
    std::string page;
    // The rules.
    std::string sheetText;
    const size_t ruleCount = in.pick(7);
    for (size_t r = 0; r < ruleCount; ++r) {
        const size_t compounds = 1 + in.pick(3);
        for (size_t c = 0; c < compounds; ++c) {
            if (c)
                sheetText += kCombinators[in.pick(4)];
            sheetText += kCompounds[in.pick(sizeof(kCompounds) / sizeof(kCompounds[0]))];
        }
        // A generated child now and then.
        const bool before = (in.next() & 3) == 0;
        sheetText += std::string(before ? "::before{content: \"x\"; " : "{") + declarations(in) + "}\n";
    }
    H5StyleSheet& sheet = doc->getDocStyleSheet();
    ObjectPtr<H5MediaQueryList> none;
    sheet.parseStyleSheet(sheetText.c_str(), "", doc.get(), none);
    sheet.sortSelectors();
    page += sheetText;

    // The tree: each box under the body or an earlier box less than five levels down.
    std::vector<ObjectPtr<H5Element>> boxes;
    std::vector<int> depth;
    // How each box was made, for the fresh page: its shape byte and its parent (-1: the body).
    std::vector<std::pair<uint8_t, int>> made;
    const size_t boxCount = 1 + in.pick(20);
    for (size_t i = 0; i < boxCount; ++i) {
        const uint8_t shape = in.next();
        const size_t at = in.pick(boxes.size() + 1);
        H5Element* parent = at == 0 || depth[at - 1] >= 5 ? body.get() : boxes[at - 1].get();
        const int level = parent == body.get() ? 1 : depth[at - 1] + 1;
        ObjectPtr<H5Element> box = doc->createElement(kTags[shape & 3]);
        const std::string id = "b" + std::to_string(i);
        box->setAttr("id", id.c_str());
        if (const char* cls = kClasses[(shape >> 2) & 7]; *cls)
            box->setAttr("class", cls);
        std::string style;
        if (shape & 0x20) {
            style = declarations(in);
            box->setAttr("style", style.c_str());
        }
        parent->appendChild(box.get());
        made.emplace_back(shape, parent == body.get() ? -1 : int(at - 1));
        if (shape & 0x40)
            box->appendChild(doc->createTextNode("text").get());
        page += id + " <" + kTags[shape & 3] + " class=\"" + kClasses[(shape >> 2) & 7] + "\" style=\"" + style +
                "\"> in " + (parent == body.get() ? std::string("body") : parent->getAttr("id", "")) + "\n";
        boxes.push_back(box);
        depth.push_back(level);
    }
    docframe::runFrame(html.get(), 800, 600);
    docframe::runFrame(html.get(), 800, 600);
    // The steps start from what a whole restyle gives, every rule matched (the root's too).
    html->refreshClassStyle();
    docframe::runFrame(html.get(), 800, 600);

    // The steps: a write (empty or not), a removal or a setStyle on a box; the top bit of the operation closes the step
    // with a frame and the comparison.
    std::string steps;
    for (int step = 0; step < 12 && in.more(); ++step) {
        const uint8_t op = in.next();
        // The body and the root now and then.
        const size_t at = in.pick(boxes.size() + 2);
        H5ElementTag* box = static_cast<H5ElementTag*>(at < boxes.size()    ? boxes[at].get()
                                                       : at == boxes.size() ? body.get()
                                                                            : html.get());
        const std::string id = box->getAttr("id", "");
        switch (op % 4) {
        case 3:
            box->setAttr("style", "");
            steps += id + ".setAttribute(\"style\", \"\")\n";
            break;
        case 0: {
            const std::string text = declarations(in);
            box->setAttr("style", text.c_str());
            steps += id + ".setAttribute(\"style\", \"" + text + "\")\n";
            break;
        }
        case 1:
            box->setAttr("style", nullptr);
            steps += id + ".removeAttribute(\"style\")\n";
            break;
        default: {
            const std::string text = declarations(in);
            box->setStyle(stringT(text.c_str()));
            steps += id + ".setStyle(\"" + text + "\")\n";
            break;
        }
        }
        if ((op & 0x80) && in.more())
            continue;
        docframe::runFrame(html.get(), 800, 600);
        const std::string selective = dump(*html);
        html->setDirtyPassdown(kStyles, true);
        docframe::runFrame(html.get(), 800, 600);
        const std::string whole = dump(*html);
        if (selective != whole)
            return "The selective restyle differs from a whole restyle\npage:\n" + page + "steps:\n" + steps +
                   "first differences:\n" + firstDifference(selective, whole);
        // Each box's inline block is its attribute's text, no more: what a replacement or a removal dropped is gone.
        for (size_t i = 0; i < boxes.size() + 2; ++i) {
            H5Element* e = i < boxes.size() ? boxes[i].get() : i == boxes.size() ? body.get() : html.get();
            H5Style expected;
            if (const char* text = e->getAttr("style", nullptr))
                expected.parse(text, nullptr);
            H5Style empty;
            const H5Style& inlineBlock = e->hasInlineStyle() ? e->getInlineStyle() : empty;
            if (!inlineBlock.sameDeclarations(expected))
                return "The inline declarations differ from the style attribute's\npage:\n" + page + "steps:\n" +
                       steps + "box: " + e->getAttr("id", "") + "\n";
        }
        // The same values after every rule is matched again, which builds each box's rule block anew from the rules
        // and its inline block (and makes the generated boxes anew: their places are left out).
        {
            const std::string kept = dump(*html, false);
            html->refreshClassStyle();
            docframe::runFrame(html.get(), 800, 600);
            const std::string matched = dump(*html, false);
            if (kept != matched)
                return "The selective restyle differs from a restyle that matches every rule again\npage:\n" + page +
                       "steps:\n" + steps + "first differences:\n" + firstDifference(kept, matched);
        }
        steps += "frame\n";
    }
    // A fresh page of the final state (the same rules, boxes and style attributes) lays out as the changed one: no
    // limit or ratio of an earlier style stays behind. Only the rectangles count: records a box keeps once made (a
    // background, border widths) differ from a fresh page's without changing the layout.
    docframe::runFrame(html.get(), 800, 600);
    const std::string changed = rectangles(dump(*html));
    ObjectPtr<H5Document> freshDoc(new H5Document());
    freshDoc->setSize(800, 600);
    ObjectPtr<H5Element> freshHtml = freshDoc->createElement("html");
    ObjectPtr<H5Element> freshBody = freshDoc->createElement("body");
    freshDoc->setRoot(freshHtml.get());
    freshHtml->appendChild(freshBody.get());
    freshDoc->setBody(freshBody.get());
    freshHtml->setAttr("id", "root");
    freshBody->setAttr("id", "body");
    for (auto [from, to] : {std::pair<H5Element*, H5Element*>{html.get(), freshHtml.get()},
                            std::pair<H5Element*, H5Element*>{body.get(), freshBody.get()}})
        if (const char* style = from->getAttr("style", nullptr))
            to->setAttr("style", style);
    freshDoc->getDocStyleSheet().parseStyleSheet(sheetText.c_str(), "", freshDoc.get(), none);
    freshDoc->getDocStyleSheet().sortSelectors();
    std::vector<ObjectPtr<H5Element>> freshBoxes;
    for (size_t i = 0; i < made.size(); ++i) {
        const uint8_t shape = made[i].first;
        ObjectPtr<H5Element> box = freshDoc->createElement(kTags[shape & 3]);
        box->setAttr("id", boxes[i]->getAttr("id", ""));
        if (const char* cls = kClasses[(shape >> 2) & 7]; *cls)
            box->setAttr("class", cls);
        if (const char* style = boxes[i]->getAttr("style", nullptr))
            box->setAttr("style", style);
        (made[i].second < 0 ? freshBody.get() : freshBoxes[size_t(made[i].second)].get())->appendChild(box.get());
        if (shape & 0x40)
            box->appendChild(freshDoc->createTextNode("text").get());
        freshBoxes.push_back(box);
    }
    docframe::runFrame(freshHtml.get(), 800, 600);
    docframe::runFrame(freshHtml.get(), 800, 600);
    freshHtml->refreshClassStyle();
    docframe::runFrame(freshHtml.get(), 800, 600);
    const std::string fresh = rectangles(dump(*freshHtml));
    if (changed != fresh)
        return "The changed page differs from a fresh page of its final state\npage:\n" + page + "steps:\n" + steps +
               "first differences:\n" + firstDifference(changed, fresh);
    return std::string();
}

} // namespace tovri::fuzz
