#pragma once
// One fuzz input through the selector-list reader of the selector reads (querySelectorAll, matches, closest) and
// their matching on a small tree. The first byte picks the element searched from (":scope") and the read; the rest
// is the selector text, NUL bytes included. With 0x20 the first line is repeated up to 64 KB before the rest. The
// answer, asserted by the seed replay test: the elements found plus 1000 when the text parses.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzRepeat.h"
#include "core/helper/NameString.h"
#include "core/helper/ThreadData.h"
#include "core/html/dom/H5Document.h"
#include "core/html/dom/H5ElementTag.h"
#include "core/html/dom/H5SelectorQuery.h"

namespace tovri::fuzz {

inline size_t cssQueryFuzzOne(const uint8_t* data, size_t size) {
    static const bool sInited = (hf_setMainThreadID(), NameString::init(), true);
    (void)sInited;
    if (size == 0)
        return 0;
    const uint8_t flags = data[0];
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (flags & 0x20)
        text = amplified(text, 64 * 1024);

    ObjectPtr<H5Document> doc(new H5Document());
    ObjectPtr<H5Element> html = doc->createElement("html");
    ObjectPtr<H5Element> body = doc->createElement("body");
    doc->setRoot(html.get());
    html->appendChild(body.get());
    doc->setBody(body.get());
    std::vector<ObjectPtr<H5Element>> all{html, body};
    auto add = [&](H5Element* parent, const char* tag, const char* cls, const char* id) {
        ObjectPtr<H5Element> e = doc->createElement(tag);
        if (cls)
            e->setAttr("class", cls);
        if (id)
            e->setAttr("id", id);
        parent->appendChild(e.get());
        all.push_back(e);
        return e;
    };
    ObjectPtr<H5Element> box = add(body.get(), "div", "a B x:y", "123");
    box->setAttr("title", "Say \"hi\"");
    box->setAttr("type", "TEXT");
    add(box.get(), "p", "b", "x.y");
    box->appendChild(doc->createTextNode(" ").get());
    ObjectPtr<H5Element> span = add(box.get(), "span", "c a", "y");
    span->setAttr("data-k", "one two");
    box->appendChild(doc->createComment("c").get());
    ObjectPtr<H5Element> list = add(body.get(), "ul", nullptr, "z");
    for (int i = 0; i < 4; ++i)
        add(list.get(), "li", (i & 1) ? "odd" : nullptr, nullptr);

    H5Element* from = all[size_t(flags & 7) % all.size()].get();
    H5ElementTag* scope = static_cast<H5ElementTag*>(from);
    const stringT selector(text.data(), unsigned(text.size()));
    const std::shared_ptr<const H5SelectorQuery> query = doc->selectorQuery(selector);
    if (!query)
        return 0;
    H5ElementTag::ScopeGuard guard(scope);
    size_t found = 0;
    switch ((flags >> 3) & 3) {
    case 0: {
        std::vector<H5Element*> out;
        query->collect(scope, false, SIZE_MAX, out);
        found = out.size();
        break;
    }
    case 1: {
        std::vector<H5Element*> out;
        query->collect(static_cast<H5ElementTag*>(html.get()), true, 2, out);
        found = out.size();
        break;
    }
    default:
        for (const ObjectPtr<H5Element>& e : all)
            found += query->matches(e.get());
        break;
    }
    // Asked again: the document's kept form gives the same answer.
    if (doc->selectorQuery(selector) != query)
        return 0;
    return 1000 + found;
}

} // namespace tovri::fuzz
