#include "core/html/events/InputFileEvent.h"

namespace tovri {

void InputFileEvent::gcMark(JSRuntime* rt, JS_MarkFunc* mark) {
    // Only a value that nothing but the wrapper keeps belongs to the collector's walk.
    if (getRefCount() > 1)
        return;
    JS_MarkValue(rt, mScriptValue, mark);
    JSContext* ctx = mData.getContextPtr();
    if (ctx && JS_GetRuntime(ctx) == rt && mData.isObject())
        JS_MarkValue(rt, mData.value(), mark);
}

} // namespace tovri
