/*
 * Converts the arguments of one native call on request; an index outside 0 to argc - 1 hits a
 * debug break and yields an empty string, false or zero instead of reading beyond argv.
 */
#include "core/script/runtime/CallStack.h"

#include "bx/debug.h"

namespace script {

namespace {

bool checkIndex(const CallStack& stack, int i) {
    if (i < 0 || i >= stack.argc) {
        bx::debugBreak();
        return false;
    }
    return true;
}

} // namespace

stringT CallStack::getStringArg(int i) const {
    return checkIndex(*this, i) ? tostring(ctx, argv[i]) : stringT();
}

bool CallStack::getBoolArg(int i) const {
    return checkIndex(*this, i) && tobool(ctx, argv[i]);
}

float CallStack::getFloatArg(int i) const {
    return checkIndex(*this, i) ? narrowFloat(tofloat64(ctx, argv[i])) : 0.0f;
}

int CallStack::getIntArg(int i) const {
    return checkIndex(*this, i) ? toint32(ctx, argv[i]) : 0;
}

stringT CallStack::getDebugInfo() const {
    char* text = JS_GetCurrentFileAndLine(ctx);
    if (!text)
        return stringT();
    stringT r(text);
    // The engine allocated the text, so js_free releases it once copied.
    js_free(ctx, text);
    return r;
}

} // namespace script
