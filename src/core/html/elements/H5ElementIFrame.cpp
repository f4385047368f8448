/*
 * Shows the tree of another document inside a box of this page. showFrame holds that document
 * weakly and gives it a scope with its own sheet and media lists. update and animate pass each
 * step to the frame's root and ask the page for a layout, layoutFrame lays the root out at the
 * content box's size in a separate walk, and paint and getChildByPoint place the document over the
 * box before they enter the root. mFrameLayoutDue carries the need for a layout between these
 * stages, and a frame width of -1 means none has been done yet.
 */
#include "core/html/elements/H5ElementIFrame.h"

#include <cmath>
#include <string>
#include <utility>

#include "common/private/BxUtil.h"
#include "core/helper/NameString.h"
#include "core/html/dom/H5Document.h"
#include "core/html/dom/H5FlowState.h"
#include "core/html/dom/H5FrameScope.h"
#include "core/html/elements/H5ElementSvg.h"
#include "core/html/window/H5Window.h"

namespace tovri {

H5ElementIFrame::H5ElementIFrame(H5Document* document) : H5ElementTag(document, true, true) {
    setTagName("iframe");
    // A standards page's built-in sheet gives the default size and border, below the page's rules; the engine's
    // own pages keep them as the element's.
    if (document && document->isStandardsMode())
        return;
    H5Style& style = mAttributeStyle.make();
    style.addProperty(NameString("width"), "300px", nullptr, false);
    style.addProperty(NameString("height"), "150px", nullptr, false);
    style.addProperty(NameString("border"), "2px inset", nullptr, false);
}

H5ElementIFrame::~H5ElementIFrame() {
    // The scope names this iframe as its owner, so a document that outlives the iframe must not
    // keep it.
    if (ObjectPtr<H5Element> doc = mFrameDoc.lock())
        doc->setFrameScope(nullptr);
}

void H5ElementIFrame::doSetAttribute(const NameString& name, const stringT& value) {
    // Digits with an optional fraction are pixels; a percentage stays one; anything else keeps the default.
    if (!takeDimensionAttribute(*this, mAttributeStyle, name, value))
        H5ElementTag::doSetAttribute(name, value);
}

// ---- the shown document ----

ObjectPtr<H5Element> H5ElementIFrame::frameRoot() const {
    ObjectPtr<H5Element> doc = mFrameDoc.lock();
    if (!doc)
        return nullptr;
    for (int i = 0, n = doc->getChildrenCount(); i < n; ++i) {
        ObjectPtr<H5Element> c = doc->getChild(i);
        // The document element: not the doctype or another node made as an element ("#doctype", "#pi").
        if (c && (c->getType() & kTypeBox) && c->getNodeType() == 1 && c->getTagName().c_str()[0] != '#')
            return c;
    }
    return nullptr;
}

void H5ElementIFrame::showFrame(H5Element* doc, const stringT& css) {
    ObjectPtr<H5Element> old = mFrameDoc.lock();
    // A replaced document loses its scope, and the reset makes the new one get its own below.
    // Showing the same document again keeps the scope and its parsed sheet.
    if (old && old.get() != doc) {
        old->setFrameScope(nullptr);
        mScope.reset();
    }
    mFrameDoc = doc;
    mFrameLayoutDue = true;
    // No clamped size equals -1, so the next layoutFrame sees a resize, and paint leaves the frame
    // out until then.
    mFrameWidth = mFrameHeight = -1.0f;
    // What the box shows changed: the next frame repaints it.
    setFlag(kFlagNeedRepaint, true);
    needUpdate(true);
    if (!doc)
        return;
    bool fresh = false;
    if (!mScope) {
        mScope = std::make_shared<H5FrameScope>();
        mScope->iframe = this;
        doc->setFrameScope(mScope);
        fresh = true;
    }
    // The sheet is parsed again only for a new scope or a changed text. Setting the remembered
    // size to -1 keeps answerMedia from taking the lists as already answered, and they are
    // answered before the rules are matched.
    if (fresh || !(mScope->text == css)) {
        mScope->text = css;
        mScope->sheet.clear();
        mScope->media.clear();
        mScope->width = mScope->height = -1;
        ObjectPtr<H5Document> owner = getDocument();
        ObjectPtr<H5MediaQueryList> none;
        mScope->sheet.parseStyleSheet(std::string_view(css.c_str(), css.size()), "", owner.get(), none);
        mScope->sheet.sortSelectors();
        const position box = getContentRectangle();
        answerMedia(int(box.width), int(box.height));
        if (ObjectPtr<H5Element> root = frameRoot())
            root->rematchTree();
    }
}

// Answers the frame's media lists with the page's features, but with the frame's size in place of
// the page's: in a frame 300 wide, max-width: 600px holds even if the page is 1280 wide. True
// means that a list changed and the caller has to match the rules again.
bool H5ElementIFrame::answerMedia(int width, int height) {
    if (!mScope || mScope->media.empty() || (width == mScope->width && height == mScope->height))
        return false;
    mScope->width = width;
    mScope->height = height;
    ObjectPtr<H5Document> owner = getDocument();
    if (!owner)
        return false;
    MediaFeatures features = owner->getMediaFeatures();
    features.width = width;
    features.height = height;
    bool changed = false;
    // The call stands left of the ||, so each list is evaluated even after one has changed; the
    // other way round the rest would be skipped.
    for (const ObjectPtr<H5MediaQueryList>& list : mScope->media)
        changed = list->applyMediaFeatures(features) || changed;
    return changed;
}

// Puts the document at the global position of the content box's corner, so the root itself can be
// laid out at 0, 0. Painting and hit testing call this too, so that a box moved without a new
// frame layout still has its document in place.
position H5ElementIFrame::placeFrame() {
    const position box = getContentRectangle();
    ObjectPtr<H5Element> doc = mFrameDoc.lock();
    if (!doc)
        return box;
    const point at = getGlobalMatrix().apply(box.x, box.y);
    doc->setLayoutRectangle(position{at.x, at.y, box.width, box.height});
    return box;
}

bool H5ElementIFrame::update(float dt) {
    bool changed = H5ElementTag::update(dt);
    ObjectPtr<H5Element> doc = mFrameDoc.lock();
    if (!doc)
        return changed;
    // Only the root is updated here, not the document node, so the node's own mark is cleared by
    // hand.
    doc->setFlag(kFlagNeedUpdate, false);
    ObjectPtr<H5Element> root = frameRoot();
    if (!root)
        return changed;
    bool frameChanged = false;
    if (root->hasFlag(kFlagNeedUpdate))
        frameChanged = root->update(dt);
    // mFrameLayoutDue stays set until layoutFrame takes it, so a request that was not served is
    // made again on the next update.
    if (frameChanged || mFrameLayoutDue || (root->getLayout() && root->getLayout()->isDirty())) {
        // The page's walk comes down to this box in this frame, whatever else it lays out.
        mFrameLayoutDue = true;
        if (ObjectPtr<H5Document> owner = getDocument())
            owner->layoutAtNextWalk(this);
    }
    return changed || frameChanged;
}

bool H5ElementIFrame::animate(double now) {
    bool result = H5ElementTag::animate(now);
    ObjectPtr<H5Element> root = frameRoot();
    if (ObjectPtr<H5Element> doc = mFrameDoc.lock())
        doc->setFlag(kFlagNeedStep, false);
    if (!root || !root->hasFlag(kFlagNeedStep))
        return result;
    // The root's step stands first so that it runs even when the box's own step has already
    // answered true.
    result = root->animate(now) || result;
    // Still stepping below: this box stays marked for the next step.
    if (root->hasFlag(kFlagNeedStep))
        setFlag(kFlagNeedStep, true);
    if (result) {
        mFrameLayoutDue = true;
        if (ObjectPtr<H5Document> owner = getDocument())
            owner->layoutAtNextWalk(this);
    }
    return result;
}

// The box is laid out first, because layoutFrame takes the frame's size from its content
// rectangle.
void H5ElementIFrame::layout(float dt) {
    H5ElementTag::layout(dt);
    layoutFrame(dt);
}

void H5ElementIFrame::layoutFrame(float dt) {
    ObjectPtr<H5Element> root = frameRoot();
    if (!root || !root->getLayout())
        return;
    const position box = placeFrame();
    // Clamped because the content size could come out negative, which would also clash with -1 as
    // the mark for a frame not laid out.
    const float w = std::max(box.width, 0.0f), h = std::max(box.height, 0.0f);
    const bool resized = w != mFrameWidth || h != mFrameHeight;
    if (!mFrameLayoutDue && !resized && !root->getLayout()->isDirty())
        return;
    mFrameLayoutDue = false;
    mFrameWidth = w;
    mFrameHeight = h;
    ObjectPtr<H5Document> owner = getDocument();
    if (!owner)
        return;
    // The frame's own viewport: media lists answered at its size, then its styles before its layout.
    if (resized && answerMedia(int(w), int(h)))
        root->rematchTree();
    // Updates and steps still waiting, such as those after a rematch, run now so that this layout
    // already uses their styles.
    if (root->hasFlag(kFlagNeedUpdate))
        root->update(dt);
    if (root->hasFlag(kFlagNeedStep)) {
        root->animate(bxutil::getTime());
        if (ObjectPtr<H5Element> doc = mFrameDoc.lock())
            doc->setFlag(kFlagNeedStep, false);
    }
    // The frame's walk is one of its own: no pass to follow, no steps, no formatting contexts of the page's.
    std::vector<WeakPtr<H5Element>>* const eachFrame = tEachFrameLayout;
    // The walk state is shared with the page's walk that is running around this one. It is saved
    // here and put back at the end, so a return added in between would leave the page's walk with
    // the frame's state.
    const bool stepWalk = tLayoutStepWalk;
    const uint32_t pass = tLayoutPass;
    const bool floatsMoved = tFlowFloatsMoved;
    FlowContexts contexts = std::move(tFlowContexts);
    tFlowContexts = FlowContexts();
    tFlowContexts.active = owner->isStandardsMode();
    tEachFrameLayout = nullptr;
    tLayoutStepWalk = false;
    tLayoutPass = 0;
    tFlowFloatsMoved = false;
    root->setLayoutRectangle(position{0.0f, 0.0f, w, h});
    // The type test makes the static_cast valid: only a box may be treated as an H5ElementTag.
    if (owner->isStandardsMode() && (root->getType() & kTypeBox))
        static_cast<H5ElementTag*>(root.get())->assignFlow();
    root->calcLayout(w, h);
    root->layout(dt);
    // Floats that moved can make the finished layout out of date, so it is repeated up to three
    // times, four walks at most. The flag is cleared first so that each round reports only its own
    // moves.
    for (int round = 0; round < 3 && tFlowFloatsMoved; ++round) {
        tFlowFloatsMoved = false;
        root->calcLayout(w, h);
        root->layout(dt);
    }
    owner->noteChanged();
    tFlowContexts = std::move(contexts);
    tEachFrameLayout = eachFrame;
    tLayoutStepWalk = stepWalk;
    tLayoutPass = pass;
    tFlowFloatsMoved = floatsMoved;
}

bool H5ElementIFrame::paint(ElementPaintArg* arg) {
    const bool painted = H5ElementTag::paint(arg);
    if (!painted || !arg || (arg->pass == 1 && isPositionFixed()))
        return painted;
    ObjectPtr<H5Element> root = frameRoot();
    ObjectPtr<H5Document> owner = getDocument();
    H5Window* window = owner ? owner->getWindow() : nullptr;
    // A tree shown since the last frame's layout is painted from the next one on, laid out.
    if (!root || !window || mFrameWidth < 0.0f || getVisibility(false) != visibility_visible)
        return painted;
    const position box = placeFrame();
    if (!(box.width > 0.0f && box.height > 0.0f))
        return painted;
    ObjectPtr<H5Element> doc = mFrameDoc.lock();
    ClipRegion region;
    region.set(getGlobalMatrix(), box);
    // From here the code must reach popClip; an early return would leave the clip on the window
    // for whatever is painted next.
    window->pushClip(unsigned(getObjectID()), region);
    // The frame's tree gets fresh arguments with its own area instead of the page's. It can start
    // as visible because a box that is not visible has already returned above.
    ElementPaintArg inner;
    inner.area = doc->getBoundingBox();
    inner.pass = 1;
    inner.paintAll = false;
    inner.inheritedVisibility = visibility_visible;
    // The canvas of the frame: its root's or body's background over the whole content box.
    ObjectPtr<H5Element> body;
    for (int i = 0, n = root->getChildrenCount(); i < n && !body; ++i)
        if (ObjectPtr<H5Element> c = root->getChild(i); c && c->getTagName() == "body")
            body = c;
    // The document holds one canvas background owner, so the page's is saved and put back after
    // the frame's tree is painted.
    const ObjectID canvasBefore = owner->canvasBackgroundOf();
    owner->setCanvasBackgroundOf(owner->isStandardsMode()
                                     ? owner->paintFrameCanvas(root.get(), body.get(), doc->getGlobalMatrix(),
                                                               position{0.0f, 0.0f, box.width, box.height})
                                     : 0);
    root->paint(&inner);
    owner->setCanvasBackgroundOf(canvasBefore);
    window->popClip();
    return painted;
}

H5Element* H5ElementIFrame::getChildByPoint(int x, int y, int mode) {
    ObjectPtr<H5Element> root = frameRoot();
    if (!root)
        return H5ElementTag::getChildByPoint(x, y, mode);
    const position box = placeFrame();
    // The test against the content box needs the point in the box's own coordinates, while the
    // root gets the original point because placeFrame has put the document in global ones. Right
    // and bottom edges are outside: a box at 10 with width 300 takes 10 up to, but not including,
    // 310.
    const point local = getGlobalMatrixInverse().apply(float(x), float(y));
    if (local.x < box.x || local.y < box.y || local.x >= box.x + box.width || local.y >= box.y + box.height)
        return nullptr;
    // Inside the content box the frame's document takes the point: its element there, else its root.
    if (H5Element* hit = root->getElementByPoint(x, y))
        return hit;
    return root.get();
}

} // namespace tovri
