#include "plugin/src/TwWindow.h"

#include "bx/os.h"
#include "core/helper/Log.h"
#include "core/html/dom/H5Document.h"
#include "core/html/dom/H5Element.h"
#include "core/html/window/H5Window.h"
#include "plugin/src/TwPlugin.h"
#include "plugin/src/TwRenderWrapper.h"
#include "tvr/render/metal/TwMetalRender.h"

using tovri::LG_Engine;
using tovri::LL_Error;
using tovri::LL_Log;
using tovri::log::logV;

namespace tw_plugin {

TwWindow::TwWindow(uint32_t id) : mId(id ? id : uint32_t(tovri::hf_getID())), mGuard(std::make_shared<RenderGuard>()) {
    mWindow = new tovri::H5Window(int(mId));
}

TwWindow::~TwWindow() {
    onClose();
    mTouches.clear();
    mWindow = nullptr;
    releaseRender();
}

void TwWindow::stopRenders() {
    mGuard->renderActive.store(false);
    if (mGuard->render)
        mGuard->render->clearRender();
    if (mGuard->stopWaited)
        return;
    mGuard->stopWaited = true;
    int polls = 0;
    while (mGuard->inRenderFrame.load() > 0 && polls < kRenderFrameWaitPolls) {
        bx::sleep(1);
        ++polls;
    }
    if (polls == kRenderFrameWaitPolls && mGuard->inRenderFrame.load() > 0) {
        logV(nullptr, LG_Engine, LL_Error, "TwWindow::~TwWindow error was on RenderFrame and timeout");
        // The built-in renderer's thread, if it did not run meanwhile, is still in the band it started: it stops at
        // the band's end (engine code, bounded), and the layer is the host's only then. A host's own render may
        // block for good: it is left to end its frame and destroy itself.
        if (dynamic_cast<TwMetalRender*>(mGuard->render) != nullptr)
            while (mGuard->inRenderFrame.load() > 0)
                bx::sleep(1);
    }
}

void TwWindow::releaseRender() {
    stopRenders();
    TwRenderProxy* render = nullptr;
    {
        bx::MutexScope lock(mGuard->lock);
        if (mGuard->inRenderFrame.load() > 0)
            mGuard->orphaned = true; // the last frame destroys the render when it ends
        else
            render = mGuard->render;
        if (!mGuard->orphaned)
            mGuard->render = nullptr;
    }
    if (render)
        TwRenderWrapper::destroyRender(render);
}

void TwWindow::init(tovri::IHostWindow* hostWindow, tovri::IHostDraw* draw, int width, int height,
                    const tovri::TwViewDeviceParam* device) {
    if (mInited && mWindow) {
        // The page holds handles of the drawing target it was built on: it goes with it. The old target is not
        // written to again (no empty frame): the host may already have freed it.
        stopRenders();
        mWindow->close();
        if (mGuard->render) {
            releaseRender();
            // A frame that outlasted the wait keeps the old guard and destroys the old render itself.
            bx::MutexScope lock(pluginViewLock());
            mGuard = std::make_shared<RenderGuard>();
        }
    }
    if (mWindow) {
        if (!draw && device) {
            mGuard->render = TwRenderWrapper::createRender(int(mId), device, width, height);
            draw = mGuard->render;
            mGuard->stopWaited = false;
            mGuard->renderActive.store(true);
        }
        mWindow->initWindow(uint32_t(width > 0 ? width : 0), uint32_t(height > 0 ? height : 0), draw, hostWindow);
    }
    mInited = true;
}

const tovri::TouchData* TwWindow::updateTouchEvent(int x, int y, int id, tovri::ETouchPhase phase) {
    bool found = false;
    for (tovri::TouchData& t : mTouches) {
        if (t.id == id) {
            t.x = float(x);
            t.y = float(y);
            t.phase = int32_t(phase);
            found = true;
            break;
        }
    }
    if (!found)
        mTouches.push_back(tovri::TouchData{int32_t(id), float(x), float(y), int32_t(phase)});
    logV(nullptr, LG_Engine, LL_Log, "UpdateTouchEvent count:%zu ", mTouches.size());
    return mTouches.data();
}

void TwWindow::removeTouch(int id) {
    for (auto it = mTouches.begin(); it != mTouches.end(); ++it) {
        if (it->id == id) {
            mTouches.erase(it);
            return;
        }
    }
}

void TwWindow::onSizeUpdate(int width, int height) {
    if (mWindow)
        mWindow->onWinSizeUpdate(uint32_t(width > 0 ? width : 0), uint32_t(height > 0 ? height : 0));
    if (mGuard->render)
        mGuard->render->resetSize(width, height);
}

int TwWindow::onTick() {
    if (!mWindow)
        return 0;
    const bool changed = mWindow->tick(0.0f);
    // A new pixel ratio, layer buffer or size is a change of its own, also on a page where nothing moves.
    auto* render = dynamic_cast<TwMetalRender*>(mGuard->render);
    return int(changed || (render && mWindow->getDocument() && render->repaintDue()));
}

int TwWindow::onPaint(int flags) {
    if (!mWindow)
        return 0;
    auto* render = dynamic_cast<TwMetalRender*>(mGuard->render);
    // A frame that draws whole by itself is drawn even when the page did not change.
    if (render && (flags & 1) == 0 && render->repaintDue())
        flags |= 1;
    // A forced paint draws the whole view, not only what changed.
    if (render && (flags & 1))
        render->repaintAll();
    // A render thread renders the frame as painted last, never one of the paints again below.
    struct Hold {
        TwMetalRender* render;
        explicit Hold(TwMetalRender* r) : render(r) {
            if (render)
                render->holdDevice(true);
        }
        ~Hold() {
            if (render)
                render->holdDevice(false);
        }
    } hold(render);
    unsigned moves = render ? render->atlasMoves() : 0u;
    const int painted = mWindow->paint(flags);
    // Text drawn before the glyph atlas moved read the old one: the frame is drawn again, whole, until its text
    // fits one atlas (a few times at most, as the atlas grows), so that its pixels are those of any later frame.
    for (int again = 0; painted == 1 && render && render->atlasMoves() != moves && again < kAtlasRepaints; ++again) {
        moves = render->atlasMoves();
        render->repaintAll();
        mWindow->paint(1);
    }
    return painted;
}

std::shared_ptr<RenderGuard> TwWindow::beginRenderFrame() {
    mGuard->inRenderFrame.fetch_add(1);
    return mGuard;
}

void TwWindow::runRenderFrame(const std::shared_ptr<RenderGuard>& guard,
                              const std::function<void(TwRenderProxy*)>& fn) {
    if (guard->renderActive.load() && guard->render)
        fn(guard->render);
    TwRenderProxy* orphan = nullptr;
    {
        bx::MutexScope lock(guard->lock);
        if (guard->inRenderFrame.fetch_sub(1) == 1 && guard->orphaned) {
            orphan = guard->render;
            guard->render = nullptr;
            guard->orphaned = false;
        }
    }
    if (orphan)
        TwRenderWrapper::destroyRender(orphan);
}

bool TwWindow::renderOnce(TwRenderProxy* render) {
    if (auto* metal = dynamic_cast<TwMetalRender*>(render))
        return metal->renderFrameDrew();
    render->renderFrame();
    return false;
}

int TwWindow::onRenderFrame() {
    bool drew = false;
    runRenderFrame(beginRenderFrame(), [&drew](TwRenderProxy* render) { drew = renderOnce(render); });
    return drew ? 1 : 0;
}

void TwWindow::onHostFocus(bool focused) {
    if (focused == mHostFocused || !mWindow)
        return;
    mHostFocused = focused;
    tovri::ObjectPtr<tovri::H5Window> window(mWindow.get());
    tovri::ObjectPtr<tovri::H5Document> doc(window->getDocument());
    if (!focused) {
        // The element hears "blur" before the window, as in browsers.
        mFocusedBeforeBlur = doc ? doc->getFocusedElement() : tovri::WeakPtr<tovri::H5Element>();
        if (doc && mFocusedBeforeBlur.isValid())
            doc->processElementFocus(tovri::WeakPtr<tovri::H5Element>());
        if (window->getDocument() == doc.get())
            window->fireWindowEvent(
                "onblur", tovri::ObjectPtr<tovri::ElementEvent>(new tovri::ElementEvent(window.get(), "blur")));
        return;
    }
    window->fireWindowEvent("onfocus",
                            tovri::ObjectPtr<tovri::ElementEvent>(new tovri::ElementEvent(window.get(), "focus")));
    tovri::ObjectPtr<tovri::H5Element> again = mFocusedBeforeBlur.lock();
    mFocusedBeforeBlur = nullptr;
    // Not when a script focused another element meanwhile, nor for an element of another page or out of it.
    doc = window->getDocument();
    if (again && doc && !doc->getFocusedElement().isValid() && again->getDocument().get() == doc.get())
        doc->processElementFocus(tovri::WeakPtr<tovri::H5Element>(again.get()));
}

void TwWindow::onResetRenderScale(float scale) {
    if (mGuard->render)
        mGuard->render->resetScale(scale);
}

int TwWindow::onClose() {
    // The layer is the host's from here on: no render writes it, and closing the page draws nothing.
    stopRenders();
    if (mWindow)
        mWindow->close();
    return 0;
}

} // namespace tw_plugin
