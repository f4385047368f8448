#pragma once
// The page window of one view. Owned by the thread that constructs it; the registry look-ups may come from
// any thread.

#include "IHostWindow.h"
#include "bx/mutex.h"
#include "common/private/MultiFunction.h"
#include "core/helper/ReferrenceObject.h"
#include "core/helper/TaskQueue.h"
#include "core/helper/TimeMgr.h"

#include <cstdint>
#include <functional>
#include <vector>

struct JSContext;

namespace script {
class ScriptState;
}

namespace tovri {

class DataStreamMgr;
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
    // The window whose script state owns ctx, or null (a context of no window).
    static H5Window* get(JSContext* ctx);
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

    // Creates the script state (the window must have none), runs the built-in prelude and calls the
    // script-state hooks. False when the state could not start.
    bool initScriptEnv();
    // The state's last tick, the done hooks, then the state is deleted. Nothing without a state.
    void unInitScriptEvn();
    virtual script::ScriptState* scriptState() const { return mScriptState; }

    // The host's window services (borrowed; may be null).
    IHostWindow* getHostWindow() const { return mHostWindow; }
    void setHostWindow(IHostWindow* host) { mHostWindow = host; }
    // The window's loader chain, made on first use.
    ObjectPtr<DataStreamMgr> getWindowDataStream();

    // Hooks called with the window and its script state once the state is ready, and before it goes.
    using ScriptStateHook = util::multifunction_threadsafe<void(H5Window*, script::ScriptState*)>;
    ScriptStateHook onScriptStateInit;
    ScriptStateHook onScriptStateDone;

    // Error events being dispatched; raised and lowered only by the script error report.
    uint32_t mErrorEventDepth = 0;

    int getId() const { return mId; }
    int getWindowId() const { return mId; }
    TaskQueue& getTaskQueue() { return mTaskQueue; }
    TimeMgr& getClock() { return mClock; }

protected:
    // Set by the code that makes script states, so that the window core links without it.
    static void (*sScriptTeardown)(H5Window*);
    script::ScriptState* mScriptState = nullptr;
    IHostWindow* mHostWindow = nullptr;
    ObjectPtr<DataStreamMgr> mDataStream;
    TaskQueue mTaskQueue;
    int mId;
    TimeMgr mClock;
};

} // namespace tovri
