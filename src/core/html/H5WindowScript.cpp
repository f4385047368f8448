// The window's script side: its script state, found by context, and its loader chain.
#include "bx/debug.h"
#include "core/helper/DataStreamMgr.h"
#include "core/html/H5Window.h"
#include "core/script/BuiltinScripts.h"
#include "core/script/ScriptState.h"

namespace tovri {

H5Window* H5Window::get(JSContext* ctx) {
    if (!ctx)
        return nullptr;
    bx::MutexScope scope(H5WindowListLock);
    for (H5Window* w : H5WindowList)
        if (w->mScriptState && w->mScriptState->getContext() == ctx)
            return w;
    return nullptr;
}

bool H5Window::initScriptEnv() {
    if (mScriptState) {
        bx::debugBreak();
        return false;
    }
    sScriptTeardown = [](H5Window* w) { w->unInitScriptEvn(); };
    auto* state = new script::ScriptState();
    mScriptState = state;
    if (!state->init()) {
        mScriptState = nullptr;
        delete state;
        return false;
    }
    state->doBuffer(script::builtin::kPrelude, script::builtin::kPreludeSize, "<builtin.std>");
    onScriptStateInit(this, state);
    return true;
}

void H5Window::unInitScriptEvn() {
    if (!mScriptState)
        return;
    mScriptState->tick(0.01f);
    onScriptStateDone(this, mScriptState);
    script::ScriptState* state = mScriptState;
    // Cleared first: finalizers running during the delete must not find a half-closed state.
    mScriptState = nullptr;
    delete state;
}

ObjectPtr<DataStreamMgr> H5Window::getWindowDataStream() {
    if (!mDataStream)
        mDataStream = new DataStreamMgr(mId);
    return mDataStream;
}

} // namespace tovri
