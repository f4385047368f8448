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
    // Records "id.name" each time an event of type reaches this box on its way up (a native listener of ctx).
    void record(JSContext* ctx, const char* type, const char* name) {
        JSValue text = JS_NewString(ctx, (me() + "." + name).c_str());
        JSValue fn = JS_NewCFunctionData(ctx, &noteData, 1, 0, 1, &text);
        JS_FreeValue(ctx, text);
        addEventListener(tovri::stringT(type), script::ScriptVar(ctx, fn, false));
    }
    // The pointer events the document sends along the path: "down", "up", "move", "dragenter", "dragleave", "drop".
    void recordPointer(JSContext* ctx) {
        const char* const kTypes[][2] = {{"mousedown", "down"},      {"mouseup", "up"},          {"mousemove", "move"},
                                         {"dragenter", "dragenter"}, {"dragleave", "dragleave"}, {"drop", "drop"}};
        for (const auto& t : kTypes)
            record(ctx, t[0], t[1]);
    }
    static JSValue noteData(JSContext* ctx, JSValueConst, int, JSValueConst*, int, JSValueConst* data) {
        const char* text = JS_ToCString(ctx, data[0]);
        if (text)
            note(text);
        JS_FreeCString(ctx, text);
        return JS_UNDEFINED;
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
