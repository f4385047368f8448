/*
 * Keeps a pointer or an integer in one 64-bit field, where zero means unset, together with a
 * callback that reports completion. The methods defined here first check that the caller is on the
 * marked main thread and break into the debugger if not, so the fields need no lock.
 */
#include "core/helper/Handler.h"

#include "bx/debug.h"
#include "core/helper/ThreadData.h"

namespace tovri {

namespace {
void assertMainThread() {
    if (hf_getMainThreadID() != hf_getCurrentThreadID())
        bx::debugBreak();
}
} // namespace

Handler::Handler() : mValue(0), mCompleted(false) {
    assertMainThread();
}

Handler::Handler(void* value) : mValue(reinterpret_cast<uintptr_t>(value)), mCompleted(false) {
    assertMainThread();
    if (!value)
        bx::debugBreak();
}

// The cast through uint32_t keeps the upper half zero: -1 is stored as 0xFFFFFFFF, and getIntValue
// turns it back into -1.
Handler::Handler(int value) : mValue(static_cast<uint32_t>(value)), mCompleted(false) {
    assertMainThread();
    if (value == 0)
        bx::debugBreak();
}

Handler::~Handler() {
    assertMainThread();
    mCallback = nullptr; // destroyed without being called
}

void Handler::setValue(void* value) {
    assertMainThread();
    if (!value)
        bx::debugBreak();
    mValue = reinterpret_cast<uintptr_t>(value);
}

void Handler::setValue(int value) {
    assertMainThread();
    if (value == 0)
        bx::debugBreak();
    mValue = static_cast<uint32_t>(value);
}

bool Handler::isValid() const {
    assertMainThread();
    return mValue != 0;
}

int Handler::getIntValue() const {
    assertMainThread();
    return static_cast<int>(static_cast<uint32_t>(mValue));
}

void* Handler::getPtrValue() const {
    assertMainThread();
    return reinterpret_cast<void*>(static_cast<uintptr_t>(mValue));
}

void Handler::setCallback(const std::function<void(bool)>& callback) {
    assertMainThread();
    mCallback = callback;
}

void Handler::notifyComplete(bool ok) {
    assertMainThread();
    if (mCompleted)
        return;
    // Set before the call, so a callback that calls notifyComplete again returns at the check
    // above instead of recursing.
    mCompleted = true;
    if (mCallback)
        mCallback(ok);
}

} // namespace tovri
