#include "core/html/window/ScriptExternal.h"

#include "bx/debug.h"
#include "core/helper/HtmlMgr.h"
#include "core/helper/Profiler.h"
#include "core/html/events/ElementEvent.h"
#include "core/html/window/H5Window.h"
#include "core/html/style/ImageHandler.h"
#include "core/script/runtime/CallStack.h"
#include "core/script/page/ScriptState.h"

namespace tovri {

ScriptExternal::ScriptExternal(H5Window* window) : mWindow(window) {}

ScriptExternal::~ScriptExternal() = default;

void ScriptExternal::clear() {
    // The holders give their values back in their own context; one whose context is gone is inert.
    mHeldValues.clear();
    mPreloads.clear();
}

void ScriptExternal::messageFromJs(const char* text) {
    const stringT message(text ? text : "");
    if (mWindow)
        mWindow->messageToExternal(message.c_str());
}

void ScriptExternal::sendMessageToJs(const char* text) {
    ObjectPtr<MessageEvent> event(new MessageEvent(this, stringT(text ? text : ""), mWindow));
    fireonmessage(event, false);
}

bool ScriptExternal::fireonmessage(const ObjectPtr<MessageEvent>& event, bool) {
    return invokeEvent(kNameOfOnMessage, event);
}

int ScriptExternal::getWindowId() const {
    return mWindow ? mWindow->getId() : 0;
}

void ScriptExternal::setWindowPass(bool pass) {
    if (mWindow)
        mWindow->setWindowPass(pass);
}

void ScriptExternal::setWindowPriority(int priority) {
    if (mWindow)
        mWindow->setWindowPriority(priority);
}

int ScriptExternal::getDragShakeValue() const {
    return mWindow ? mWindow->getDragShakeValue() : 0;
}

void ScriptExternal::setDragShakeValue(int pixels) {
    if (mWindow)
        mWindow->setDragShakeValue(pixels);
}

void ScriptExternal::htmlMgrGc() {
    if (mWindow)
        mWindow->gcAssetCache();
}

stringT ScriptExternal::htmlMgrSendMessage(unsigned windowId, const char* text, int timeoutMs) {
    // Ids beyond the int range name no window.
    if (windowId > 0x7FFFFFFFu)
        return stringT();
    return HtmlMgr::sendMessage(int(windowId), stringT(text ? text : ""), timeoutMs);
}

void ScriptExternal::profilerBegin(const char* name) {
    Profiler::begin(__LINE__, __FILE__, "profilerBegin", name ? name : "");
}

void ScriptExternal::profilerEnd() {
    Profiler::end();
}

bool ScriptExternal::doBuffer(const script::ScriptVar& buffer, const stringT& name, bool) {
    if (!mWindow)
        return false;
    JSContext* ctx = buffer.getContextPtr();
    if (!ctx || !script::isArrayBuffer(ctx, buffer.value()))
        return false;
    size_t length = 0;
    const unsigned char* bytes = JS_GetArrayBuffer(ctx, &length, buffer.value());
    if (!bytes || length == 0 || length > 0xFFFFFFFFu)
        return false;
    script::ScriptState* state = mWindow->scriptState();
    if (!state)
        return false;
    state->doBuffer(bytes, unsigned(length), name.c_str());
    return true;
}

int ScriptExternal::preloadImage(script::CallStack& stack) {
    JSContext* ctx = stack.ctx;
    if (!mWindow || stack.argc != 2 || !script::isArray(ctx, stack.argv[0]))
        return 0;
    const int count = int(script::getArrayLength(ctx, stack.argv[0]));
    if (count <= 0)
        return 0;
    WeakPtr<ScriptExternal> self(this);
    for (int i = 0; i < count; ++i) {
        JSValue item = script::getProperty(ctx, stack.argv[0], i);
        if (!script::isString(item)) {
            JS_FreeValue(ctx, item);
            continue;
        }
        const stringT url = script::tostring(ctx, item);
        JS_FreeValue(ctx, item);
        ObjectPtr<ImageHandler> handler(new ImageHandler(WeakPtr<H5Window>(mWindow), url));
        mHeldValues.emplace_back(ctx, stack.argv[1], true);
        if (handler->getCallback())
            bx::debugBreak();
        handler->setCallback([self, count, held = mHeldValues.back()](bool ok) {
            ScriptExternal* external = self.get();
            if (ok && external)
                external->preloadDone(held, count);
        });
        mPreloads.push_back(handler);
        mWindow->cacheAsset(url, handler);
        mWindow->loadImageData(url, handler);
    }
    return 0;
}

// The held value equal to v (same context), or the list's end.
std::vector<script::ScriptVar>::iterator ScriptExternal::findHeld(const script::ScriptVar& v) {
    JSContext* ctx = v.getContextPtr();
    for (auto it = mHeldValues.begin(); it != mHeldValues.end(); ++it)
        if (ctx && it->contextId() == v.contextId() && script::isEqual(ctx, it->value(), v.value()))
            return it;
    return mHeldValues.end();
}

void ScriptExternal::preloadDone(const script::ScriptVar& callback, int count) {
    if (!mWindow || ++mWindow->preloadCount() != count)
        return;
    // The callback's reference is held until its page ends; after that it is not called.
    const bool alive = findHeld(callback) != mHeldValues.end();
    ObjectPtr<ScriptExternal> keep(this);
    if (alive && callback.isFunction())
        callback.call();
    if (mWindow)
        mWindow->preloadCount() = 0;
    if (alive) {
        auto it = findHeld(callback);
        if (it != mHeldValues.end())
            mHeldValues.erase(it);
    }
}

stringT ScriptExternal::getWriteablePath() const {
    return HtmlMgr::getWriteablePath();
}

float ScriptExternal::getFrameTime() const {
    return HtmlMgr::getLastFrameTime();
}

} // namespace tovri
