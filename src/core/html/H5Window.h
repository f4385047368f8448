#pragma once
// The page window of one view. Owned by the thread that constructs it; the registry look-ups may come from
// any thread.

#include "bx/mutex.h"
#include "core/helper/ReferrenceObject.h"
#include "core/helper/TaskQueue.h"
#include "core/helper/TimeMgr.h"

#include <vector>

namespace tovri {

class H5Window;

// The process-wide window registry (raw pointers, construction order) and its lock.
extern std::vector<H5Window*> H5WindowList;
extern bx::Mutex H5WindowListLock;

class H5Window : public ReferrenceObject {
public:
    // Marks the calling thread main, binds id to it and registers the window.
    explicit H5Window(int id);
    ~H5Window() override;

    // The window with that id, or null; -1 gives the first window. Takes no reference.
    static H5Window* get(int id);
    static std::vector<H5Window*> getAll();
    // Appends task to the queue of window id under the registry lock, so the window cannot go meanwhile.
    // False (the task stays the caller's) when no window has that id.
    static bool postTask(int id, Task* task);

    // Clears the page; the window stays usable. Always 0.
    int close();

    // Drains the window's task queue: every task posted so far runs.
    virtual void clearPage();
    // Ticks the clock and drains the task queue once; answers whether a task ran.
    virtual bool tick();

    int getId() const { return mId; }
    TaskQueue& getTaskQueue() { return mTaskQueue; }
    TimeMgr& getClock() { return mClock; }

protected:
    TaskQueue mTaskQueue;
    int mId;
    TimeMgr mClock;
};

} // namespace tovri
