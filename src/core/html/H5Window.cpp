/*
 * Keeps the list of living windows and runs each one's page. The constructor adds a window and the
 * destructor removes it, both under the lock that the look-ups and postTask also take. Each tick
 * advances the clock, then checks the task queue; clearPage, reached from close and the
 * destructor, stops the queue before the script state ends.
 */
#include "core/html/H5Window.h"

#include "core/helper/DataStreamMgr.h"
#include "core/helper/ThreadData.h"

#include <algorithm>

namespace tovri {

std::vector<H5Window*> H5WindowList;
bx::Mutex H5WindowListLock;

H5Window::H5Window(int id) : mId(id) {
    hf_setMainThreadID();
    ThreadData::regWindowId(id);
    {
        bx::MutexScope scope(H5WindowListLock);
        H5WindowList.push_back(this);
    }
    mClock.reset();
}

H5Window::~H5Window() {
    // The window is still listed here, so the script state's last tick and done hooks can find it
    // by context.
    H5Window::clearPage();
    ThreadData::unRegWindowId(mId);
    {
        bx::MutexScope scope(H5WindowListLock);
        auto it = std::find(H5WindowList.begin(), H5WindowList.end(), this);
        if (it != H5WindowList.end())
            H5WindowList.erase(it);
        hf_clearMainThreadID();
    }
    // Tasks posted after the page was cleared are deleted unrun with the queue, on this thread.
}

H5Window* H5Window::get(int id) {
    bx::MutexScope scope(H5WindowListLock);
    // The list keeps construction order: with windows 3 and 5 made in turn, -1 gives 3, then 5
    // once 3 is destroyed.
    if (id == -1)
        return H5WindowList.empty() ? nullptr : H5WindowList.front();
    for (H5Window* w : H5WindowList)
        if (w->mId == id)
            return w;
    return nullptr;
}

std::vector<H5Window*> H5Window::getAll() {
    bx::MutexScope scope(H5WindowListLock);
    return H5WindowList;
}

bool H5Window::postTask(int id, Task* task) {
    // Calling get() instead would release the lock before addTask, and the window could be
    // destroyed in between.
    bx::MutexScope scope(H5WindowListLock);
    H5Window* w = nullptr;
    if (id == -1) {
        w = H5WindowList.empty() ? nullptr : H5WindowList.front();
    } else {
        for (H5Window* candidate : H5WindowList) {
            if (candidate->mId == id) {
                w = candidate;
                break;
            }
        }
    }
    if (!w)
        return false;
    w->mTaskQueue.addTask(task);
    return true;
}

int H5Window::close() {
    clearPage();
    return 0;
}

void (*H5Window::sScriptTeardown)(H5Window*) = nullptr;

void H5Window::clearPage() {
    mTaskQueue.stop();
    // Only a window that made a script state has one to end; its code installed the teardown.
    if (mScriptState && sScriptTeardown)
        sScriptTeardown(this);
}

bool H5Window::tick() {
    mClock.tick();
    return mTaskQueue.checkQueue();
}

} // namespace tovri
