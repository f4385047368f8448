// The document's element factory, its id-free queries (class, tag, selector), events, head, body and title.

#include <cstring>

#include "core/helper/Profiler.h"
#include "core/html/dom/H5Document.h"
#include "core/html/dom/H5ElementComment.h"
#include "core/html/dom/H5ElementTag.h"
#include "core/html/dom/H5ElementText.h"
#include "core/html/elements/H5ElementFactory.h"
#include "core/html/window/H5Window.h"

namespace tovri {

ObjectPtr<H5Element> H5Document::createElement(const char* tag) {
    TW_PROFILE_SCOPE(__FUNCTION__, "createElement");
    if (!tag)
        tag = "";
    if (mFactory.empty()) {
        size_t count = 0;
        const H5ElementFactoryEntry* table = hf_elementFactoryTable(&count);
        for (size_t i = 0; i < count; ++i)
            mFactory.insert(tinystl::make_pair(stringT(table[i].tag), table[i].make));
    }
    ObjectPtr<H5Element> e;
    auto it = mFactory.find(stringT(tag));
    // Making a title does not change the document's title: the page builder names the page's own, and the title is
    // looked up in the tree (a fragment's elements never reach the document).
    if (it != mFactory.end()) {
        e = it->second(this);
        // A body made while the page's own is in the tree (one for a document that is not displayed) does not
        // take its place.
        if (e->getType() & kTypeBody) {
            ObjectPtr<H5Element> current = mBody.lock();
            H5Element* top = current.get();
            while (top && top->getParent())
                top = top->getParent().get();
            if (!current || !mRoot || top != mRoot.get())
                mBody = e.get();
        }
    } else {
        e = new H5ElementTag(this, tag);
    }
    e->needUpdate(true);
    e->setTagName(tag);
    return e;
}

// The HTML namespace is the one every element has: it adds no attribute (serialising shows none, as in browsers).
ObjectPtr<H5Element> H5Document::createElementNS(const char* ns, const char* tag) {
    ObjectPtr<H5Element> e = createElement(tag);
    if (e && !(ns && strcmp(ns, "http://www.w3.org/1999/xhtml") == 0))
        e->setAttr("xmlns", ns ? ns : "");
    return e;
}

ObjectPtr<H5Element> H5Document::createTextNode(const char* text) {
    TW_PROFILE_SCOPE(__FUNCTION__, "createTextNode");
    return ObjectPtr<H5Element>(new H5ElementText(text ? text : "", this));
}

ObjectPtr<H5Element> H5Document::createComment(const char* text) {
    TW_PROFILE_SCOPE(__FUNCTION__, "createComment");
    return ObjectPtr<H5Element>(new H5ElementComment(text ? text : "", this));
}

ObjectPtr<ElementEvent> H5Document::createEvent(const char* type) {
    if (!type || std::strcmp(type, "Event") != 0)
        return nullptr;
    ObjectPtr<ElementEvent> event(new ElementEvent(nullptr, "", 0, 0));
    event->initEvent("", false, false);
    return event;
}

std::vector<ObjectPtr<H5Element>> H5Document::getElementsByClassName(const char* name) {
    std::vector<ObjectPtr<H5Element>> out;
    const stringT wanted(name ? name : "");
    forEachElement(mRoot.get(), [&out, &wanted](H5Element* e) {
        const char* cls = e->getAttr("class", nullptr);
        if (cls && wanted == cls)
            out.push_back(ObjectPtr<H5Element>(e));
    });
    return out;
}

std::vector<ObjectPtr<H5Element>> H5Document::getElementsByTagName(const char* name) {
    std::vector<ObjectPtr<H5Element>> out;
    const stringT wanted(name ? name : "");
    forEachElement(mRoot.get(), [&out, &wanted](H5Element* e) {
        if (e->getTagName() == wanted)
            out.push_back(ObjectPtr<H5Element>(e));
    });
    return out;
}

ObjectPtr<H5Element> H5Document::querySelector(const stringT& selectorText) {
    return mRoot ? mRoot->selectOne(selectorText) : nullptr;
}

std::vector<ObjectPtr<H5Element>> H5Document::querySelectorAll(const stringT& selectorText) {
    if (!mRoot)
        return {};
    return mRoot->selectAll(selectorText);
}

ObjectPtr<H5Element> H5Document::getHead() const {
    if (!mRoot || mRoot->getChildrenCount() != 2)
        return nullptr;
    ObjectPtr<H5Element> first = mRoot->getChild(0);
    if (first && (first->getType() & kTypeHead))
        return first;
    // A page whose head is not first has no head to give.
    return nullptr;
}

namespace {

// The page's title element while it is in the tree (or the one setTitle made), else the tree's first one.
ObjectPtr<H5Element> titleElementIn(H5Element* root, ObjectPtr<H5Element> title, const ObjectPtr<H5Element>& detached) {
    if (title && title == detached)
        return title;
    if (title) {
        H5Element* top = title.get();
        while (ObjectPtr<H5Element> up = top->getParent())
            top = up.get();
        if (top == root)
            return title;
    }
    // The first title element of the tree.
    H5Element* first = nullptr;
    H5Document::forEachElement(root, [&first](H5Element* e) {
        if (!first && (e->getType() & H5Element::kTypeTitle))
            first = e;
    });
    return ObjectPtr<H5Element>(first);
}

} // namespace

stringT H5Document::getTitle() const {
    ObjectPtr<H5Element> title = titleElementIn(mRoot.get(), mTitle.lock(), mDetachedTitle);
    if (!title || title->getChildrenCount() < 1)
        return stringT();
    ObjectPtr<H5Element> first = title->getChild(0);
    return first ? first->getText() : stringT();
}

void H5Document::setTitle(const stringT& text) {
    ObjectPtr<H5Element> title = titleElementIn(mRoot.get(), mTitle.lock(), mDetachedTitle);
    if (!title) {
        title = createElement("title");
        mDetachedTitle = title;
        mTitle = title.get();
    }
    if (title->getChildrenCount() > 0) {
        if (ObjectPtr<H5Element> first = title->getChild(0))
            first->setText(text);
        if (H5Window* window = getWindow())
            window->sigOnTitle(text);
        return;
    }
    ObjectPtr<H5Element> node = createTextNode(text.c_str());
    title->appendChild(node.get());
}

} // namespace tovri
