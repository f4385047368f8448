#pragma once
// A box that records the handler calls the document and the window make on it, as "id.call" lines; tests
// derive from it to record more.

#include "core/html/dom/H5Document.h"
#include "core/html/dom/H5ElementTag.h"
#include "core/html/events/EventTarget.h"

#include <string>
#include <vector>

namespace boxtest {

// Where the boxes write their lines; nothing is kept while it is null.
inline std::vector<std::string>* recordedCalls = nullptr;

inline void note(const std::string& s) {
    if (recordedCalls)
        recordedCalls->push_back(s);
}

// The id of an element target, "?" without one; "null" for no element.
inline std::string idOf(tovri::EventTarget* t) {
    tovri::H5Element* e = t ? t->toElement() : nullptr;
    return e ? std::string(e->getAttr("id", "?")) : std::string("null");
}

struct RecordingBox : tovri::H5ElementTag {
    RecordingBox(tovri::H5Document* doc, const char* id) : tovri::H5ElementTag(doc, "div") {
        setTagName("div");
        setAttr("id", id);
    }
    std::string me() { return idOf(this); }
    bool onMouseOut(int x, int y) override {
        note(me() + ".out");
        return H5ElementTag::onMouseOut(x, y);
    }
    bool onMouseOver(int x, int y) override {
        note(me() + ".over");
        return H5ElementTag::onMouseOver(x, y);
    }
    bool onMouseDown(int x, int y, int b, tovri::WeakPtr<tovri::H5Element> t) override {
        note(me() + ".down");
        return H5ElementTag::onMouseDown(x, y, b, t);
    }
    bool onMouseUp(int x, int y, int b, tovri::WeakPtr<tovri::H5Element> t) override {
        note(me() + ".up");
        return H5ElementTag::onMouseUp(x, y, b, t);
    }
    bool onDragStart(int x, int y, tovri::WeakPtr<tovri::H5Element> d) override {
        note(me() + ".dragstart");
        return H5ElementTag::onDragStart(x, y, d);
    }
    bool onDragEnd(int x, int y, tovri::WeakPtr<tovri::H5Element> d) override {
        note(me() + ".dragend");
        return H5ElementTag::onDragEnd(x, y, d);
    }
};

} // namespace boxtest
