#pragma once
// The event of a file chosen for a file input: the file's path and a data value that scripts may set.

#include "common/private/stringT.h"
#include "core/html/events/ElementEvent.h"
#include "core/script/runtime/ScriptVar.h"

namespace tovri {

class InputFileEvent : public ElementEvent {
    TW_SCRIPT_CLASS(InputFileEvent, "InputFileEvent")
public:
    InputFileEvent(EventTarget* target, const char* type, const stringT& filePath)
        : ElementEvent(target, type), mFilePath(filePath) {}

    // The very value last stored (undefined at first).
    const script::ScriptVar& get_data() const { return mData; }
    void set_data(const script::ScriptVar& value) { mData = value; }
    stringT get_filePath() const { return mFilePath; }

    void gcMark(JSRuntime* rt, JS_MarkFunc* mark) override;

private:
    script::ScriptVar mData;
    stringT mFilePath;
};

} // namespace tovri
