// The process-wide window registry and its look-ups, callable from any thread.
#include "core/helper/ThreadData.h"
#include "core/html/window/H5Window.h"
#include "core/script/page/ScriptState.h"

namespace tovri {

std::vector<H5Window*>& H5WindowList = *new std::vector<H5Window*>;
bx::Mutex& H5WindowListLock = *new bx::Mutex;

// --- Registry handles ---

H5WindowRef::H5WindowRef(H5Window* w) : mWindow(w) {
    if (mWindow)
        mWindow->mPins.fetch_add(1, std::memory_order_acq_rel);
}

H5WindowRef::H5WindowRef(const H5WindowRef& other) : mWindow(other.mWindow) {
    if (mWindow)
        mWindow->mPins.fetch_add(1, std::memory_order_acq_rel);
}

H5WindowRef::~H5WindowRef() {
    if (mWindow)
        mWindow->unpin();
}

namespace {

H5Window* findLocked(int id) {
    if (id == -1)
        return H5WindowList.empty() ? nullptr : H5WindowList.front();
    for (H5Window* w : H5WindowList)
        if (w->getId() == id)
            return w;
    return nullptr;
}

} // namespace

H5WindowRef H5Window::get(int id) {
    bx::MutexScope scope(H5WindowListLock);
    return H5WindowRef(findLocked(id));
}

std::vector<H5Window*> H5Window::getAll() {
    bx::MutexScope scope(H5WindowListLock);
    return H5WindowList;
}

bool H5Window::postTask(int id, Task* task) {
    bx::MutexScope scope(H5WindowListLock);
    H5Window* w = findLocked(id);
    if (!w)
        return false;
    w->mTaskQueue.addTask(task);
    return true;
}

H5WindowRef H5Window::get(JSContext* ctx) {
    if (!ctx)
        return nullptr;
    // A context is used only on its window's thread: the windows of other threads (whose script states those
    // threads change meanwhile) are not looked at.
    const int self = hf_getCurrentThreadID();
    bx::MutexScope scope(H5WindowListLock);
    for (H5Window* w : H5WindowList)
        if (w->mThreadId == self && w->mScriptState && w->mScriptState->getContext() == ctx)
            return H5WindowRef(w);
    return nullptr;
}

} // namespace tovri
