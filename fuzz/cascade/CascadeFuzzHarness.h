#pragma once
// One fuzz input through selector matching and the cascade, as a page's style text would drive them. The first
// byte picks the element states; the rest is a style sheet, NUL bytes included. The sheet is applied to a small
// fixed tree (classes, ids, attributes, an anchor with an href, text nodes between siblings), then the pointer
// moves over a few elements and back, the language and the viewport change, every changed element replays its rules and the style
// passes run; the first line of the text is also a document query. The answer, asserted by the seed replay test:
// the used entries that gave their rule after the last change, plus the number of elements the query found. Then the
// last line is the span's inline style, the list and the anchor move, and a few inherited and computed values are read
// (past the answer).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/helper/NameString.h"
#include "core/helper/ThreadData.h"
#include "core/html/dom/H5Document.h"
#include "core/html/dom/H5ElementTag.h"
#include "core/html/style/H5MediaQuery.h"
#include "core/html/style/H5StyleSheet.h"

namespace tovri::fuzz {

namespace cascade {

inline void updateStyles(H5Element* e) {
    if (!e->hasFlag(H5Element::kFlagNeedUpdate))
        return;
    e->update(0.0f);
    for (int i = 0; i < e->getChildrenCount(); ++i)
        updateStyles(e->getChild(i).get());
}

// Every element of the tree as it is while the walk goes: a change may replace an element's generated children.
inline void findChanges(H5Element* e) {
    e->findStylesChanges();
    for (int i = 0; i < e->getChildrenCount(); ++i) {
        ObjectPtr<H5Element> child = e->getChild(i);
        if (child)
            findChanges(child.get());
    }
}

inline void collect(H5Element* e, std::vector<H5Element*>& out) {
    out.push_back(e);
    for (int i = 0; i < e->getChildrenCount(); ++i)
        collect(e->getChild(i).get(), out);
}

} // namespace cascade

inline size_t cascadeFuzzOne(const uint8_t* data, size_t size) {
    static const bool sInited = (hf_setMainThreadID(), NameString::init(), true);
    (void)sInited;
    if (size == 0)
        return 0;
    const uint8_t flags = data[0];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    ObjectPtr<H5Document> doc(new H5Document());
    ObjectPtr<H5Element> html = doc->createElement("html");
    ObjectPtr<H5Element> body = doc->createElement("body");
    doc->setRoot(html.get());
    html->appendChild(body.get());
    doc->setBody(body.get());
    auto add = [&](H5Element* parent, const char* tag, const char* cls, const char* id) {
        ObjectPtr<H5Element> e = doc->createElement(tag);
        if (cls)
            e->setAttr("class", cls);
        if (id)
            e->setAttr("id", id);
        parent->appendChild(e.get());
        return e;
    };
    ObjectPtr<H5Element> box = add(body.get(), "div", "a B", "x");
    box->setAttr("title", "hi there");
    box->setAttr("lang", "en-US");
    ObjectPtr<H5Element> p = add(box.get(), "p", "b", nullptr);
    box->appendChild(doc->createTextNode(" ").get());
    ObjectPtr<H5Element> span = add(box.get(), "span", "c a", "y");
    span->setAttr("data-k", "one two");
    ObjectPtr<H5Element> link = add(box.get(), "a", nullptr, nullptr);
    link->setAttr("href", "next.html");
    ObjectPtr<H5Element> em = add(link.get(), "em", "b", nullptr);
    ObjectPtr<H5Element> list = add(body.get(), "ul", nullptr, "z");
    for (int i = 0; i < 4; ++i) {
        add(list.get(), "li", (i & 1) ? "odd" : nullptr, nullptr);
        if (i == 1)
            list->appendChild(doc->createTextNode("t").get());
    }

    ObjectPtr<H5MediaQueryList> media;
    if (flags & 1)
        media = H5MediaQueryList::createFromString("screen and (min-width: 100px)", doc);
    H5StyleSheet& sheet = doc->getDocStyleSheet();
    sheet.parseStyleSheet(text, nullptr, doc.get(), media);
    sheet.sortSelectors();
    MediaFeatures screen;
    screen.type = 2;
    screen.width = screen.deviceWidth = 320;
    screen.height = screen.deviceHeight = 240;
    doc->mediaChanged(screen);
    html->applyStyleSheet(sheet);
    cascade::updateStyles(html.get());

    H5Element* targets[] = {box.get(), span.get(), link.get(), em.get(), list->getChild(2).get()};
    auto changeState = [&](H5Element* target, const char* state, bool on) {
        for (H5Element* e = target; e; e = e->getParent().get())
            e->setPseudoClass(state, on);
        cascade::findChanges(html.get());
        cascade::updateStyles(html.get());
    };
    const char* const kStates[] = {"hover", "active", "focus"};
    for (int i = 0; i < 5; ++i)
        if (flags & (2 << (i % 4)))
            changeState(targets[i], kStates[i % 3], true);
    if (flags & 0x20) {
        doc->setLanguage("en", "US");
        MediaFeatures narrow = screen;
        narrow.width = 50;
        doc->mediaChanged(narrow);
        cascade::updateStyles(html.get());
    }
    if (flags & 0x40)
        changeState(targets[(flags >> 1) % 5], "hover", false);
    if (flags & 0x80) {
        html->refreshStyles();
        cascade::updateStyles(html.get());
    }

    // The tree may have changed (generated children): count over it as it is now.
    std::vector<H5Element*> all;
    cascade::collect(html.get(), all);
    size_t answer = 0;
    for (H5Element* e : all)
        for (const auto& used : e->getMatchedRules())
            answer += used->applied ? 1 : 0;
    const size_t line = text.find('\n');
    const std::string query(text.substr(0, line == std::string_view::npos ? text.size() : line));
    answer += doc->querySelectorAll(stringT(query.c_str(), unsigned(query.size()))).size();

    // Past the answer: the text's last line (when there are two or more) as the span's inline style over its rules,
    // the tree changed, then inherited and computed values of a deep element, the span and the new item, which lay the tree out.
    if (line != std::string_view::npos) {
        const std::string inlineStyle(text.substr(text.rfind('\n') + 1));
        span->setAttr("style", inlineStyle.c_str());
        cascade::updateStyles(html.get());
    }
    // The tree changes under the sheet: a new first item in place of the old one, the anchor (perhaps hovered,
    // perhaps with transitions running) moved into the span, then every element replays its rules.
    ObjectPtr<H5Element> item = doc->createElement("li");
    item->setAttr("class", "odd");
    if (list->getType() & H5Element::kTypeBox)
        static_cast<H5ElementTag*>(list.get())->insertBefore(item.get(), list->getChild(0).get());
    list->removeChild(list->getChild(1).get());
    span->appendChild(link.get());
    cascade::findChanges(html.get());
    cascade::updateStyles(html.get());
    html->refreshStyles();
    cascade::updateStyles(html.get());
    const char* const kInherited[] = {"color", "font-family", "cursor", "visibility"};
    for (const char* name : kInherited)
        (void)em->getStyleProperty(name, true, nullptr);
    const char* const kComputed[] = {"visibility", "font-size", "width", "margin", "opacity", "background-color"};
    for (H5Element* e : {em.get(), span.get(), item.get()})
        if (e->getType() & H5Element::kTypeBox)
            for (const char* name : kComputed)
                (void)static_cast<H5ElementTag*>(e)->getComputedValue(stringT(name));
    return answer;
}

} // namespace tovri::fuzz
