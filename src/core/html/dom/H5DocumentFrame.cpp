// The document's frame: update, load, size and visibility.

#include <algorithm>
#include <cmath>

#include "common/private/BxUtil.h"
#include "core/html/dom/H5PassLevel.h"
#include "core/helper/Container.h"
#include "core/helper/Profiler.h"
#include "core/helper/TaskQueue.h"
#include "core/html/dom/H5Document.h"
#include "core/html/dom/H5ElementTag.h"
#include "core/html/dom/H5FlowState.h"
#include "core/html/style/H5BackGround.h"
#include "core/html/style/H5CssLayout.h"
#include "core/html/window/H5Window.h"

namespace tovri {

namespace {

bool updateSubtree(H5Element* e, float dt) {
    if (!e->hasFlag(H5Element::kFlagNeedUpdate))
        return false;
    bool repaint = e->update(dt);
    // Nothing inside the head takes part in the frame. A box updates its own marked children: a mark left below
    // it now was made during this pass for the next frame (a running animation, a playing video), and walking
    // down to it again would update it once more per level above it.
    if (e->getType() & (H5Element::kTypeBox | H5Element::kTypeHead | H5Element::kTypeTitle))
        return repaint;
    const int n = e->getChildrenCount();
    for (int i = 0; i < n; ++i) {
        ObjectPtr<H5Element> child = e->getChild(i);
        if (child)
            repaint = hf_passLevel([&] { return updateSubtree(child.get(), dt); }) || repaint;
    }
    return repaint;
}

} // namespace

bool H5Document::update(float dt) {
    TW_PROFILE_SCOPE(__FUNCTION__, "H5Document::update");
    mTimeStep = dt;
    ObjectPtr<H5Element> body = mBody.lock();
    if (!mRoot || !body || !body->getParent())
        return false;
    runQueuedScripts();
    if (!mRoot)
        return false;
    updateBody(dt);
    // Also what a layout or style read brought up to date since the last frame.
    const bool changed = mChangedSinceFrame;
    mChangedSinceFrame = false;
    return changed;
}

void H5Document::updateLayoutForRead() {
    flushStyleRefresh();
    H5Element::flushClassStyles();
    H5Window* window = getWindow();
    const uint32_t ticks = window ? window->getTickCount() : 0;
    if (window && ticks == mReadTick && H5Element::getChangeCount() == mReadChanges)
        return;
    updateBodyForRead();
    mReadTick = ticks;
    mReadChanges = H5Element::getChangeCount();
}

bool H5Document::updateBodyForRead() {
    ObjectPtr<H5Document> hold(this);
    const bool outer = H5Element::tReadPass;
    H5Element::tReadPass = true;
    const bool changed = updateBody(0.0f);
    H5Element::tReadPass = outer;
    return changed;
}

bool H5Document::updateBody(float dt) {
    const bool changed = updateBodyPass(dt);
    // A pass for a layout or style read leaves its change for the frame's update to report.
    mChangedSinceFrame = mChangedSinceFrame || changed;
    return changed;
}

bool H5Document::updateBodyPass(float dt) {
    TW_PROFILE_SCOPE(__FUNCTION__, "updateBody");
    flushStyleRefresh();
    H5Element::flushClassStyles();
    ObjectPtr<H5Element> root = mRoot;
    if (!root || !root->hasFlag(kFlagNeedUpdate))
        return false;
    bool changed = false;
    {
        TW_PROFILE_SCOPE(__FUNCTION__, "update root");
        changed = updateSubtree(root.get(), dt);
    }
    {
        TW_PROFILE_SCOPE(__FUNCTION__, "update animate");
        // Only marked subtrees have something to step.
        ObjectPtr<H5Element> body = getBody();
        if (body && body->hasFlag(kFlagNeedStep))
            changed = body->animate(bxutil::getTime()) || changed;
    }
    if (mRoot != root)
        return true;
    // The walk that hands the layout's results to the elements runs when something may have moved: a layout
    // pass or a layout-style pass. Frames that only animate transforms or opacity skip it.
    const uint32_t passes = H5ElementTag::sStylePasses.layout.load(std::memory_order_relaxed);
    bool walk = passes != mLayoutPassesAtWalk;
    if (root->getLayout()) {
        TW_PROFILE_SCOPE(__FUNCTION__, "calc layout");
        walk = walk || root->getLayout()->isDirty();
        // Without a size the root's own style decides.
        const float w = mWidth > 0 ? mWidth : NAN;
        const float h = mHeight > 0 ? mHeight : NAN;
        if (mWidth > 0 && mHeight > 0)
            root->setLayoutRectangle(position{0.0f, 0.0f, w, h});
        if (mStandardsMode && mFlowDirty && (root->getType() & kTypeBox)) {
            mFlowDirty = false;
            static_cast<H5ElementTag*>(root.get())->assignFlow();
            walk = true;
        }
        root->calcLayout(w, h);
    }
    walk = walk || mWidth != mLaidOutWidth || mHeight != mLaidOutHeight || mLaidOutRoot.get() != root.get();
    // An absolute box or a float laid out alone is not in the root's tree: its own dirty layout asks for the walk.
    for (size_t i = 0; i < mAloneBoxes.size();) {
        ObjectPtr<H5Element> e = mAloneBoxes[i].lock();
        if (!e || !(e->getType() & kTypeBox) || !static_cast<H5ElementTag*>(e.get())->isAbsoluteAlone()) {
            mAloneBoxes[i] = mAloneBoxes.back();
            mAloneBoxes.pop_back();
            continue;
        }
        walk = walk || (e->getLayout() && e->getLayout()->isDirty());
        ++i;
    }
    if (!walk && mEachFrameLayout.empty()) {
        // The root's own rectangle as the walk leaves it (the size above is the view's).
        if (!root->isPositionFixed())
            root->H5Element::layout(dt);
        return changed;
    }
    // A frame that lays nothing out walks only to the elements with work of their own each frame, and does there
    // what the whole walk does: each element takes its step once, its children in order.
    // After at most one layout pass of the same root at the same size, the walk follows the pass: it enters only
    // the boxes whose results the pass changed and the paths to the elements with work of their own each frame.
    mEachFrameLayoutBefore.swap(mEachFrameLayout);
    mEachFrameLayout.clear();
    YGNodeRef rootNode = root->getLayout() ? root->getLayout()->getNode() : nullptr;
    const uint32_t rootPasses = YGNodeLayoutGetRootPassCount(rootNode);
    const uint32_t wholeWalks = H5ElementTag::sStylePasses.wholeWalks.load(std::memory_order_relaxed);
    const bool sameRoot = rootNode && mWidth == mLaidOutWidth && mHeight == mLaidOutHeight &&
                          mLaidOutRoot.get() == root.get() && wholeWalks == mWholeWalksAtWalk;
    const uint32_t newPasses = rootPasses - mRootPassesAtWalk;
    // Inline content placed by its block is not in the kit's tree: a standards page walks whole.
    const bool step = !mStandardsMode && sameRoot && newPasses <= 1 && markLayoutStepPaths(root.get());
    const bool follow = step && newPasses == 1;
    {
        TW_PROFILE_SCOPE(__FUNCTION__, follow ? "follow layout" : step ? "step layout" : "get layout");
        H5Element::tEachFrameLayout = &mEachFrameLayout;
        H5Element::tLayoutStepWalk = step;
        H5Element::tLayoutPass = follow ? YGNodeLayoutGetRootPass(rootNode) : 0;
        // The walk of a standards-mode page follows the floats of each formatting context.
        const bool outerContexts = tFlowContexts.active;
        tFlowContexts.active = mStandardsMode;
        root->layout(dt);
        // Floats that moved, moved a cleared block, the lines beside them or their box's height: laid out and walked
        // again (a few rounds).
        for (int round = 0; round < 3 && tFlowFloatsMoved; ++round) {
            tFlowFloatsMoved = false;
            root->calcLayout(mWidth > 0 ? mWidth : NAN, mHeight > 0 ? mHeight : NAN);
            H5Element::tLayoutPass = 0;
            root->layout(dt);
        }
        tFlowContexts.active = outerContexts;
        tFlowFloatsMoved = false;
        H5Element::tLayoutPass = 0;
        H5Element::tLayoutStepWalk = false;
        H5Element::tEachFrameLayout = nullptr;
    }
    clearLayoutStepPaths();
    mRootPassesAtWalk = rootPasses;
    mWholeWalksAtWalk = wholeWalks;
    mLayoutPassesAtWalk = passes;
    mLaidOutWidth = mWidth;
    mLaidOutHeight = mHeight;
    mLaidOutRoot = root.get();
    return changed;
}

void H5Document::addAloneBox(H5Element* box) {
    for (const WeakPtr<H5Element>& weak : mAloneBoxes)
        if (weak.lock().get() == box)
            return;
    mAloneBoxes.push_back(WeakPtr<H5Element>(box));
}

bool H5Document::markLayoutStepPaths(H5Element* root) {
    for (const WeakPtr<H5Element>& weak : mEachFrameLayoutBefore) {
        ObjectPtr<H5Element> e = weak.lock();
        if (!e)
            return false;
        // Up to the root, or to a path marked already (which reached it).
        for (;;) {
            if (e->hasFlag(H5Element::kFlagLayoutStepPath))
                break;
            e->setFlag(H5Element::kFlagLayoutStepPath, true);
            if (e.get() == root)
                break;
            e = e->getParent();
            if (!e)
                return false;
        }
    }
    return true;
}

void H5Document::clearLayoutStepPaths() {
    for (const WeakPtr<H5Element>& weak : mEachFrameLayoutBefore) {
        ObjectPtr<H5Element> e = weak.lock();
        while (e && e->hasFlag(H5Element::kFlagLayoutStepPath)) {
            e->setFlag(H5Element::kFlagLayoutStepPath, false);
            e = e->getParent();
        }
    }
}

void H5Document::paint() {
    TW_PROFILE_SCOPE(__FUNCTION__, "H5Document::paint");
    ObjectPtr<H5Element> body = mBody.lock();
    if (!body || !body->getParent())
        return;
    mFixedElements.clear();
    H5Element::ElementPaintArg arg;
    if (H5Window* window = getWindow())
        window->getClientRect(arg.area);
    paintCanvasBackground(arg.area);
    arg.pass = 1;
    arg.paintAll = false;
    arg.inheritedVisibility = body->getVisibility(false);
    // Pass 1 paints the tree; each fixed box files itself instead and is painted on top in pass 2.
    body->paint(&arg);
    arg.pass = 2;
    for (size_t i = 0; i < mFixedElements.size(); ++i)
        if (ObjectPtr<H5Element> fixed = mFixedElements[i].lock())
            fixed->paint(&arg);
    if (H5Window* window = getWindow())
        window->deleteClip();
}

void H5Document::paintCanvasBackground(const position& area) {
    mCanvasBackgroundOf = 0;
    if (!mStandardsMode)
        return;
    mCanvasBackgroundOf = paintFrameCanvas(mRoot.get(), mBody.lock().get(), getGlobalMatrix(),
                                           position{0.0f, 0.0f, area.width, area.height});
}

ObjectID H5Document::paintFrameCanvas(H5Element* root, H5Element* body, const matrix& m, const position& area) {
    // The root's background, else the body's, fills the view; the box it came from does not draw it again.
    H5ElementTag* from = nullptr;
    for (H5Element* e : {root, body}) {
        if (!e || !(e->getType() & kTypeBox))
            continue;
        H5ElementTag* box = static_cast<H5ElementTag*>(e);
        box->parseRenderStyles(false);
        if (box->getDisplay() != display_none && box->getBackground(false)) {
            from = box;
            break;
        }
    }
    H5Window* window = getWindow();
    if (!from || !window)
        return 0;
    BackGroundPaint paint;
    initBackgroundPaint(*from, area, paint, from->getBackground(false));
    paint.mRadii = BorderRadiuses();
    window->drawBackground(unsigned(from->getObjectID()), m, paint);
    return from->getObjectID();
}

void H5Document::onLoad() {
    if (ObjectPtr<H5Element> body = mBody.lock())
        body->onLoad();
    mLoadTime = bxutil::getTimeFromStart();
    // The window reads 0 as "not loaded yet".
    if (mLoadTime == 0.0f)
        mLoadTime = 1e-6f;
    mLoaded = true;
    sigOnLoad();
}

void H5Document::init() {
    mWidth = float(mMediaFeatures.width);
    mHeight = float(mMediaFeatures.height);
}

void H5Document::setSize(float width, float height) {
    const bool changed = width != mWidth || height != mHeight;
    mWidth = width;
    mHeight = height;
    if (H5Window* window = getWindow())
        window->getMediaFeatures(mMediaFeatures);
    if (!mMediaLists.empty())
        mediaChanged(mMediaFeatures);
    if (mRoot) {
        mRoot->setDirtyPassdown(6, true);
        // The layout wrapper skips a clean tree: a new viewport lays it out again.
        if (H5CssLayout* layout = mRoot->getLayout(); layout && changed)
            layout->markDirtyAndPropogate();
    }
    sigOnResize();
}

// ---- visibility ----

const char* H5Document::getVisibilityState() const {
    return mHidden ? "hidden" : "visible";
}

bool H5Document::fireonvisibilitychange(const ObjectPtr<ElementEvent>& event, bool bubble) {
    static const stringT kKey("onvisibilitychange");
    if (invokeEvent(kKey, event))
        return true;
    if (!bubble)
        return false;
    ObjectPtr<H5Element> parent = getParent();
    return parent && parent->invokeEvent(kKey, event);
}

void H5Document::onVisibilityHook(ObjectID documentId, int windowId, bool hidden) {
    // The host's thread: only a task for the view thread, which finds the document by its weak id.
    H5Window::postTask(
        windowId, new ActionTask([documentId, hidden]() {
            ObjectPtr<H5Document> doc(static_cast<H5Document*>(ThreadSafeObjectLifeSet::get(documentId)));
            if (!doc)
                return;
            doc->mHidden = hidden;
            ObjectPtr<ElementEvent> event(new ElementEvent(nullptr, hidden ? "hidden" : "visible", 0, 0));
            doc->fireonvisibilitychange(event, false);
        }));
}

void H5Document::registerVisibilityHooks() {
    Container* container = Container::peek();
    H5Window* window = getWindow();
    if (!container || !window || mBackgroundHook >= 0)
        return;
    const ObjectID id = getObjectID();
    const int windowId = window->getWindowId();
    mBackgroundHook = container->sigOnEnterBackground.add([id, windowId]() { onVisibilityHook(id, windowId, true); });
    mForegroundHook = container->sigOnEnterForeground.add([id, windowId]() { onVisibilityHook(id, windowId, false); });
}

void H5Document::unregisterVisibilityHooks() {
    if (Container* container = Container::peek()) {
        container->sigOnEnterBackground.remove(mBackgroundHook);
        container->sigOnEnterForeground.remove(mForegroundHook);
    }
    mBackgroundHook = -1;
    mForegroundHook = -1;
}

} // namespace tovri
