#include "core/html/window/H5Window.h"

#include "bx/debug.h"
#include "bx/os.h"
#include "common/private/BxUtil.h"
#include "common/private/CalcFormula.h"
#include "core/helper/PageFileRule.h"
#include "core/helper/DataStreamMgr.h"
#include "core/helper/Log.h"
#include "core/helper/Profiler.h"
#include "core/helper/ThreadData.h"
#include "core/html/dom/H5Document.h"
#include "core/html/style/ImageHandler.h"
#include "core/html/window/H5BrowserLocation.h"
#include "core/html/window/PageAccess.h"
#include "core/html/window/H5Storage.h"
#include "core/html/window/H5WindowParts.h"
#include "core/html/window/H5WindowProxy.h"
#include "core/net/LibCurlService.h"
#include "core/script/page/ScriptState.h"

#include <algorithm>

namespace tovri {

H5Window::ScriptStateHook& H5Window::containerScriptStateCreated() {
    static ScriptStateHook* list = new ScriptStateHook();
    return *list;
}

H5Window::ScriptStateHook& H5Window::containerScriptStateDestroyed() {
    static ScriptStateHook* list = new ScriptStateHook();
    return *list;
}

// --- Construction ---

H5Window::H5Window(int id) : mId(id) {
    // The loaders below the window ask where a page may read local files.
    hf_setPageFileRule(&hf_windowPageFileRule);
    hf_setMainThreadID();
    mThreadId = hf_getCurrentThreadID();
    ThreadData::regWindowId(id);
    mLoadState = 0;
    mLocation = new H5BrowserLocation(this);
    mStorage = new H5Storage(this);
    mScreen = new H5Screen(this);
    {
        bx::MutexScope scope(H5WindowListLock);
        H5WindowList.push_back(this);
    }
    mDataStreamMgr = new DataStreamMgr(id);
    mCurlService = new net::LibCurlService(id);
    mCurlService->registerAsHttpLoader(mDataStreamMgr);
    // The nodes of its documents find the budget by the window's address.
    ViewMemory::attach(this, mMemory);
    mClock.reset();
    mRepaintInterval = 0;
}

H5Window::~H5Window() {
    H5Window::clearPage();
    ThreadData::unRegWindowId(mId);
    {
        bx::MutexScope scope(H5WindowListLock);
        auto it = std::find(H5WindowList.begin(), H5WindowList.end(), this);
        if (it != H5WindowList.end())
            H5WindowList.erase(it);
        hf_clearMainThreadID();
    }
    // No look-up finds the window now; wait for the handles taken before (other threads finish with them).
    for (int waited = 0; mPins.load(std::memory_order_acquire) > 0; ++waited) {
        if (waited == 5000) {
            log::logV(nullptr, LG_Engine, LL_Error, "H5Window %d destroyed while %d look-ups hold it", mId,
                      int(mPins.load()));
            break;
        }
        bx::sleep(1);
    }
    // Scripts may keep these objects past the window.
    mLocation->detachWindow();
    mStorage->detachWindow();
    mScreen->detachWindow();
    if (mExternal)
        mExternal->detachWindow();
    // Nodes and responses the scripts keep hold their own references to the budget.
    mMemory->give(mTimerCharge);
    mTimerCharge = 0;
    releaseImageBytes(mImageBytes);
    ViewMemory::detach(this);
    mMemory->release();
    mMemory = nullptr;
    // Tasks posted after the page was cleared are deleted unrun with the queue, on this thread.
}

void H5Window::initWindow(uint32_t width, uint32_t height, IHostDraw* draw, IHostWindow* hostWindow,
                          ScriptExternal* external) {
    mWidth = width;
    mHeight = height;
    mHostDraw = draw;
    mHostShadows = dynamic_cast<IHostDrawShadows*>(draw);
    mHostGradients = dynamic_cast<IHostDrawGradients*>(draw);
    mHostRoundedClips = dynamic_cast<IHostDrawRoundedClips*>(draw);
    mHostGlyphs = dynamic_cast<IHostDrawGlyphs*>(draw);
    mHostConicGradients = dynamic_cast<IHostDrawConicGradients*>(draw);
    mHostWindow = hostWindow;
    mCapability = Capability();
    if (draw)
        draw->queryCapability(&mCapability);
    // One listener for the window's life, however often it is initialised: it reports to the current host window.
    if (!mLoadEndHooked) {
        mLoadEndHooked = true;
        WeakPtr<H5Window> weak(this);
        sigOnLoadEnd += [weak](H5Window*, stringT url, bool failed) {
            H5Window* w = weak.get();
            if (w && w->mHostWindow)
                w->mHostWindow->onLoadComplete(url.c_str(), failed ? 1 : 0);
        };
    }
    mExternal = external ? ObjectPtr<ScriptExternal>(external) : ObjectPtr<ScriptExternal>(new ScriptExternal(this));
}

int H5Window::close() {
    clearPage();
    return 0;
}

bool H5Window::getVM(VMPtr* out) const {
    if (!mScriptState || !out)
        return false;
    out->context = mScriptState->getContext();
    out->runtime = out->context ? JS_GetRuntime(out->context) : nullptr;
    return true;
}

// --- Frame ---

bool H5Window::tick(float step) {
    // A tick asked for while one runs on this thread (a message pump inside a callback) does nothing.
    if (mTicking)
        return mDirty;
    Profiler::Watcher watcher(__LINE__, __FILE__, "tick", "H5Window::tick");
    WeakPtr<H5Window> self(this);
    // Clears the mark on every way out, unless the window went during the tick.
    struct Guard {
        H5Window* window;
        const WeakPtr<H5Window>& alive;
        Guard(H5Window* w, const WeakPtr<H5Window>& a) : window(w), alive(a) { window->mTicking = true; }
        ~Guard() {
            if (alive.isValid())
                window->mTicking = false;
        }
    };
    ++mFrameCount;
    mClock.tick();
    if (!(step > 0.0f))
        step = mClock.deltaTime();
    {
        Guard guard(this, self);
        {
            Profiler::Watcher scope(__LINE__, __FILE__, "tick", "LibCurlService");
            mCurlService->tick(step);
        }
        if (!self.isValid())
            return false;
        mTaskQueue.checkQueue();
        if (!self.isValid())
            return false;
        if (!checkEndFrameTask())
            return false;
        if (!checkTask(mClock.time()))
            return false;
        mAssetCache.tick(step);
        if (!mTickables.empty()) {
            Profiler::Watcher scope(__LINE__, __FILE__, "tick", "IWindowTickableSet");
            std::vector<IWindowTickable*> copy(mTickables.begin(), mTickables.end());
            for (IWindowTickable* t : copy) {
                if (!mTickables.count(t))
                    continue;
                Profiler::Watcher one(__LINE__, __FILE__, "tick", t->name());
                t->tick(step);
                if (!self.isValid())
                    return false;
            }
        }
        clearCacheTimer();
        if (mScriptState)
            mScriptState->tick(step);
        if (!self.isValid())
            return false;
        if (mDocument) {
            ObjectPtr<H5Document> doc = mDocument;
            // Between frames, a table of formulas filling up turns to a new generation: every box reads its
            // formulas again, and the ones no box holds go at the next turn.
            if (calcformula::wantsTurn())
                calcformula::turn();
            if (mFormulaGeneration != calcformula::generation()) {
                mFormulaGeneration = calcformula::generation();
                doc->readFormulasAgain();
            }
            mDirty = doc->update(step);
            if (mDirty) {
                ++mDirtyFrames;
                if (mDirtyFrames < 3) {
                    mPaintFrame = mFrameCount + 1;
                } else {
                    mPaintFrame = mFrameCount;
                    mDirtyFrames = 0;
                }
            }
            if (mFrameCount >= 2 && mDocument == doc) {
                if (!mDomContentLoadedFired && doc->getQueuedScriptCount() == 0 && doc->getLoadTime() == 0.0f) {
                    Profiler::Watcher scope(__LINE__, __FILE__, "tick", "DOMContentLoaded");
                    // Its handlers read document.readyState "interactive", as in browsers.
                    mDomContentLoadedFired = true;
                    ObjectPtr<ElementEvent> docEvent(new ElementEvent(doc.get(), "DOMContentLoaded"));
                    doc->invokeEvent(stringT("onDOMContentLoaded"), docEvent);
                    ObjectPtr<ElementEvent> winEvent(new ElementEvent(this, "DOMContentLoaded"));
                    fireWindowEvent("onDOMContentLoaded", winEvent);
                    if (!self.isValid())
                        return false;
                }
                if (mPendingLoads == 0 && doc->getLoadTime() == 0.0f && mDocument == doc) {
                    Profiler::Watcher scope(__LINE__, __FILE__, "tick", "load");
                    doc->setSize(int(mWidth), int(mHeight));
                    doc->onLoad();
                    ObjectPtr<ElementEvent> event(new ElementEvent(this, "load"));
                    fireWindowEvent("onload", event);
                    if (!self.isValid())
                        return false;
                    sigOnLoaded(this);
                    if (!self.isValid())
                        return false;
                }
                if (!mQueuedMessages.empty() && mDocument && isEventListenerValid(kNameOfOnMessage)) {
                    std::vector<ObjectPtr<WindowMessageEvent>> queue;
                    queue.swap(mQueuedMessages);
                    for (const auto& event : queue) {
                        fireonmessage(event, false);
                        if (!self.isValid())
                            return false;
                    }
                }
            }
        }
    }
    mDirty = mDirty || mForceDirty;
    mForceDirty = false;
    // The mark holds until a paint draws it: a host may tick more often than it paints.
    mUnpainted = mUnpainted || mDirty;
    return mUnpainted;
}

int H5Window::paint(int flags) {
    if (!mDocument)
        return -1;
    if (!mHostDraw)
        return 0;
    if (mCapability.allowSkipPaint != 0 && (flags & 1) == 0) {
        bool draw;
        if (mRepaintInterval >= 2) {
            // A multiple of the interval reached since the last drawn frame (or a cleared page's count restarted).
            const uint32_t interval = uint32_t(mRepaintInterval);
            draw = mFrameCount < mDrawnFrame || mFrameCount / interval > mDrawnFrame / interval;
        } else if (mRepaintInterval == 1) {
            // The planned frame reached, or passed by ticks without a paint (or planned before the page was cleared).
            draw = mUnpainted && (mFrameCount >= mPaintFrame || mPaintFrame > mFrameCount + 1);
        } else {
            draw = mUnpainted;
        }
        if (!draw)
            return 0;
    }
    mUnpainted = false;
    mDrawnFrame = mFrameCount;
    Profiler::Watcher watcher(__LINE__, __FILE__, "paint", "H5Window::Paint");
    ObjectPtr<H5Document> doc = mDocument;
    doc->sigBeforePaint();
    mHostDraw->onPrePaint();
    doc->paint();
    mHostDraw->onEndPaint(0);
    return 1;
}

void H5Window::fireOnLoad(const stringT& url, bool ok) {
    auto it = mImageLoadWaiters.find(url);
    if (it == mImageLoadWaiters.end())
        return;
    std::set<WeakPtr<H5Element>> waiters = it->second;
    mImageLoadWaiters.erase(url);
    for (const auto& weak : waiters) {
        ObjectPtr<H5Element> element = weak.lock();
        if (element)
            fireOnLoad(ok, element.get());
    }
}

void H5Window::fireOnLoad(bool ok, H5Element* element) {
    if (!element)
        return;
    if (ok)
        element->onLoad();
    else
        element->onError();
}

} // namespace tovri
