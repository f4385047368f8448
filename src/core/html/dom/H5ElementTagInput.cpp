// The box's attributes, input handlers, hit testing and per-frame animation step.

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/private/BxUtil.h"
#include "core/html/dom/H5PassLevel.h"
#include "core/helper/Profiler.h"
#include "core/helper/ThreadData.h"
#include "core/html/css/H5NameConstants.h"
#include "core/html/dom/AnimationComponent.h"
#include "core/html/dom/H5Document.h"
#include "core/html/dom/H5ElementTag.h"
#include "core/html/events/TouchEvent.h"
#include "core/html/window/H5Window.h"

namespace tovri {

namespace {

// Null counts as no box. The type is a set of bits, so kTypeBox is tested with a mask and not
// compared for equality.
bool isBox(const H5Element* e) {
    return e && (e->getType() & H5Element::kTypeBox);
}

} // namespace

// ---- attributes ----

// The box whose children parseAttributes is going through on this thread: its colour was resolved just now.
static thread_local const H5ElementTag* tAttributesParent = nullptr;

// Resolves this box's values first and walks the children last, because a child without a colour
// of its own copies the one just stored here.
void H5ElementTag::parseAttributes() {
    if (const char* style = getAttr("style", nullptr))
        getInlineStyle().parse(style, nullptr);
    combineOwnStyles();
    if (ObjectPtr<H5Document> doc = getDocument()) {
        const H5PropertyValue* own = mRuleStyle->find(NSColor);
        // The shortcut needs a colour that is absent or "inherit" and a parent that is the very
        // box now walking its children. A call that starts lower in the tree fails the id test and
        // takes the lookup below.
        if (tAttributesParent && (!own || own->isInherit()) && getParentID() == tAttributesParent->getObjectID() &&
            (tAttributesParent->getType() & kTypeBox)) {
            // What the walk up would find: the colour the parent resolved a moment ago.
            styles().color = tAttributesParent->styles().color;
        } else if (const char* color = getStyleProperty("color", true, nullptr)) {
            // Holds the default going into the parse, so that is the colour left if create writes
            // nothing.
            WebColor c = doc->getDefaultColor();
            WebColor::create(c, stringT(color));
            styles().color = c;
        } else {
            styles().color = doc->getDefaultColor();
        }
    }
    if (const char* opacity = getStyleProperty("opacity", false, nullptr)) {
        const float v = static_cast<float>(atof(opacity));
        // Clamped to 0..1: "1.7" gives 1 and "-0.2" gives 0. Only NaN differs from itself, and it
        // ends as 1.
        styles().opacity = v == v ? std::fmax(0.0f, std::fmin(1.0f, v)) : 1.0f;
    } else {
        styles().opacity = 1.0f;
    }
    if (const char* shadow = getStyleProperty("text-shadow", false, nullptr))
        if (strcmp(shadow, "none") != 0)
            styles().textShadow = TextShadow::fromString(shadow);
    mDraggable = getAttrBool("draggable", false);
    mNoClip = getAttrBool("noclip", false);
    const char* layer = getStyleProperty("-tovri-render-layer", false, "none");
    mRenderLayer = (layer && strcmp(layer, "composite") == 0) ? render_layer_composite : render_layer_none;
    H5Element::parseAttributes();
    // Each child that is a box puts itself in tAttributesParent during its own walk and puts the
    // old value back. Without that, the second child would compare its parent id with its
    // sibling's and miss the shortcut.
    const H5ElementTag* saved = tAttributesParent;
    tAttributesParent = this;
    for (size_t i = 0; i < mChildren.size(); ++i) {
        ObjectPtr<H5Element> child = mChildren[i];
        hf_passLevel([&] { child->parseAttributes(); });
    }
    tAttributesParent = saved;
}

// Three names go to members or to the inline style; any other name becomes a property of the
// element's own rule style. The two flags turn on only for the exact text "true", so setting any
// other text turns them off.
void H5ElementTag::doSetAttribute(const NameString& name, const stringT& value) {
    const stringT& key = name.getString();
    if (key == "draggable") {
        mDraggable = value == "true";
    } else if (key == "noclip") {
        mNoClip = value == "true";
    } else if (key == "style") {
        setStyleAttribute(&value);
    } else {
        ownRuleStyle().addProperty(name, value.c_str(), nullptr, false);
    }
}

void H5ElementTag::onLoad() {
    needUpdate(true);
    H5Element::onLoad();
}

// ---- transition and animation handlers ----

bool H5ElementTag::onTransitionstart(const char* property) {
    // The counted pointer keeps the event alive through the dispatch, whose result is passed on.
    // The transition and animation handlers below work the same way and differ only in event class
    // and type string.
    ObjectPtr<ElementEvent> e(new TransitionEvent(this, property, "transitionstart"));
    return dispatchPath(e.get());
}

bool H5ElementTag::onTransitionend(const char* property) {
    ObjectPtr<ElementEvent> e(new TransitionEvent(this, property, "transitionend"));
    return dispatchPath(e.get());
}

bool H5ElementTag::onAnimationstart(const char* name) {
    ObjectPtr<ElementEvent> e(new AnimationEvent(this, name, "animationstart"));
    return dispatchPath(e.get());
}

bool H5ElementTag::onAnimationend(const char* name) {
    ObjectPtr<ElementEvent> e(new AnimationEvent(this, name, "animationend"));
    return dispatchPath(e.get());
}

bool H5ElementTag::onAnimationiteration(const char* name) {
    ObjectPtr<ElementEvent> e(new AnimationEvent(this, name, "animationiteration"));
    return dispatchPath(e.get());
}

// ---- mouse ----

bool H5ElementTag::click() {
    if (isDisabledControl())
        return false;
    // A click on an element whose own click is still running is ignored (its handler calling click() again).
    thread_local std::vector<ObjectID> clicking;
    // The id is listed, not the pointer, so the list keeps no element alive.
    const ObjectID id = getObjectID();
    // The list is shared by all elements of the thread. If A's handler clicks B, it holds A and B
    // and both run; if B's handler then clicks A, that call ends here.
    if (std::find(clicking.begin(), clicking.end(), id) != clicking.end())
        return false;
    clicking.push_back(id);
    // Takes the id off on every way out, the early return below included. Nested clicks have
    // removed theirs by then, so the last entry is this call's own.
    struct Done {
        std::vector<ObjectID>& list;
        ~Done() { list.pop_back(); }
    } done{clicking};
    // A click handler may drop the last outside reference to this element.
    ObjectPtr<H5ElementTag> hold(this);
    ObjectPtr<H5Document> doc = getDocument();
    if (doc)
        return doc->fireClick(this, WeakPtr<H5Element>(), 0, 0);
    // Without a document the event goes straight along the element's own path, with the same zero
    // coordinates.
    ObjectPtr<ElementEvent> e(new MouseClickEvent(this, "click", 0, 0, 0));
    return dispatchPath(e.get());
}

bool H5ElementTag::onMouseScroll(int a, int b) {
    // Asked for on every wheel event, even when the box does not scroll and false is returned.
    needUpdate(true);
    if (isScroll() && scrollPart())
        return scrollPart()->wheel(static_cast<float>(a), static_cast<float>(b));
    return false;
}

bool H5ElementTag::onMouseOver(int x, int y) {
    // Handlers run before the hover walk below and may drop this element.
    ObjectPtr<H5ElementTag> hold(this);
    ObjectPtr<ElementEvent> event(new MouseMoveEvent(this, "mouseover", x, y));
    if (ObjectPtr<H5Document> doc = getDocument())
        doc->firePointer(this, event.get());
    else
        dispatchPath(event.get());
    // Tells whether a hover state changed, not how the event was handled. The parents are followed
    // after the handlers ran, so an element they moved marks its new ancestors.
    bool result = false;
    for (ObjectPtr<H5Element> e(this); e; e = e->getParent()) {
        if (e->changePseudoClass("hover", true))
            result = true;
    }
    return result;
}

bool H5ElementTag::onMouseOut(int x, int y) {
    ObjectPtr<H5ElementTag> hold(this);
    ObjectPtr<ElementEvent> event(new MouseMoveEvent(this, "mouseout", x, y));
    if (ObjectPtr<H5Document> doc = getDocument())
        doc->firePointer(this, event.get());
    else
        dispatchPath(event.get());
    bool result = false;
    for (ObjectPtr<H5Element> e(this); e; e = e->getParent()) {
        // Both calls are made before their results are combined: inside the || expression, a
        // change of hover would skip the clearing of active.
        const bool hover = e->changePseudoClass("hover", false);
        const bool active = e->changePseudoClass("active", false);
        result = result || hover || active;
    }
    return result;
}

bool H5ElementTag::onLbuttonDown() {
    // Captured through a weak pointer, so the document does not keep the pressed element alive.
    if (ObjectPtr<H5Document> doc = getDocument())
        doc->setCapturedElement(WeakPtr<H5Element>(this));
    bool result = false;
    for (ObjectPtr<H5Element> e(this); e; e = e->getParent()) {
        if (e->changePseudoClass("active", true))
            result = true;
    }
    return result;
}

// Fills both chains from the element up to its root, then cuts off the ancestors they share. With
// b in a in body, and c in body, moving from b to c leaves b, a in fromChain and c in toChain. A
// null end gives an empty chain and leaves the other whole.
void diffElement(H5Element* from, H5Element* to, std::vector<H5Element*>& fromChain, std::vector<H5Element*>& toChain) {
    fromChain.clear();
    toChain.clear();
    for (H5Element* e = to; e; e = e->getParent().get())
        toChain.push_back(e);
    for (H5Element* e = from; e; e = e->getParent().get())
        fromChain.push_back(e);
    if (fromChain.empty())
        return;
    // The roots are at the back, so the cut runs from the root down to where the paths part. If
    // one element is an ancestor of the other, its own chain ends empty; if both are the same,
    // both do.
    while (!fromChain.empty() && !toChain.empty() && fromChain.back() == toChain.back()) {
        fromChain.pop_back();
        toChain.pop_back();
    }
}

bool H5ElementTag::onMouseEnter(H5Element* previous, int x, int y) {
    std::vector<H5Element*> fromChain, toChain;
    diffElement(previous, this, fromChain, toChain);
    // Only elements the pointer was not already inside are left here. With no previous element
    // that is the whole path up to the root.
    for (H5Element* raw : toChain) {
        ObjectPtr<H5Element> e(raw);
        if (!isBox(raw))
            continue;
        // Each entered element is the target of its own event, which does not bubble.
        ObjectPtr<ElementEvent> event(new MouseMoveEvent(raw, "mouseenter", x, y));
        event->setBubbles(false);
        raw->dispatchPath(event.get());
    }
    return true;
}

bool H5ElementTag::onMouseLeave(H5Element* next, int x, int y) {
    std::vector<H5Element*> fromChain, toChain;
    diffElement(this, next, fromChain, toChain);
    // Ancestors shared with next are still under the pointer and get no event. With no next
    // element, every box up to the root is left.
    for (H5Element* raw : fromChain) {
        ObjectPtr<H5Element> e(raw);
        if (!isBox(raw))
            continue;
        ObjectPtr<ElementEvent> event(new MouseMoveEvent(raw, "mouseleave", x, y));
        event->setBubbles(false);
        raw->dispatchPath(event.get());
    }
    return true;
}

// ---- touch ----

bool H5ElementTag::onTouchStart(const ObjectPtr<TouchEvent>& event) {
    return event && dispatchPath(event.get());
}

bool H5ElementTag::onTouchMove(const ObjectPtr<TouchEvent>& event) {
    return event && dispatchPath(event.get());
}

bool H5ElementTag::onTouchCancel(const ObjectPtr<TouchEvent>& event) {
    return event && dispatchPath(event.get());
}

// Dispatches the touch, then plays an unprevented tap on as mouse input. The returned value is the
// touch dispatch's alone; the mouse calls do not change it.
bool H5ElementTag::onTouchEnd(const TouchPointerCtx& pointer, const ObjectPtr<TouchEvent>& event, bool tap) {
    if (!event)
        return false;
    const bool result = dispatchPath(event.get());
    // Locked only after the dispatch, since a handler may have let the target go. The document is
    // then taken from the target's element, not from this one.
    ObjectPtr<EventTarget> target = event->getTarget().lock();
    if (!target || event->isDefaultPrevented() || !tap)
        return result;
    H5Element* element = target->toElement();
    ObjectPtr<H5Document> doc = element ? element->getDocument() : nullptr;
    if (!doc)
        return result;
    const int x = bxutil::truncToInt(pointer.x), y = bxutil::truncToInt(pointer.y);
    // The element under the pointer is brought up to date even for a pointer that moved; only the
    // press and release below are kept for one that did not.
    doc->processOverElementChange(x, y);
    if (pointer.moved)
        return result;
    // Move, press, release: the order a real mouse would give, all at the same truncated point.
    doc->onMouseMove(x, y);
    doc->onMouseDown(x, y, 0);
    doc->onMouseUp(x, y, 0, true);
    return result;
}

// ---- scroll ----

void H5ElementTag::onScroll(int, int) {
    ObjectPtr<H5Document> doc = getDocument();
    H5Window* window = doc ? doc->getWindow() : nullptr;
    if (window) {
        // The callback runs at the end of the frame, when this element may be gone. It captures
        // the id and looks the element up again, and does nothing if the lookup finds none.
        const ObjectID self = getObjectID();
        window->callEndFrameOnce(this, stringT("onscroll"), [self]() {
            ObjectPtr<H5Element> e(static_cast<H5Element*>(ThreadSafeObjectLifeSet::get(self)));
            if (!e)
                return;
            // The id was taken from an H5ElementTag, which is what makes this cast valid.
            H5ElementTag* box = static_cast<H5ElementTag*>(e.get());
            ObjectPtr<ElementEvent> event(new ScrollEvent(box, "scroll"));
            box->fireonscroll(event, false);
        });
    }
    needUpdate(true);
}

// ---- styles ----

const char* H5ElementTag::getCursor() {
    return getStyleProperty("cursor", true, nullptr);
}

// ---- hit testing ----

bool H5ElementTag::holdsTargets(H5Element* e) {
    // A false here drops the whole subtree from hit testing, not just this element.
    if (e->hasFlag(kFlagHidden) || e->getDisplay() == display_none || !e->getLayout())
        return false;
    const position& r = e->getLayoutRectangle();
    // Only a box empty in both directions that also hides its overflow is ruled out. With visible
    // overflow, a 0 by 0 box can still have children reaching out of it.
    return !(r.width == 0.0f && r.height == 0.0f && e->getOverflow() == overflow_hidden);
}

bool H5ElementTag::isTarget(H5Element* e) {
    // Both are inherited: a child that declares its own "auto" or "visible" is a target inside a box that is not.
    return e->isPointEvent() && e->getVisibility(false) == visibility_visible;
}

H5Element* H5ElementTag::getElementByPoint(int x, int y) {
    if (!holdsTargets(this))
        return nullptr;
    // Children are asked before the box itself, as they are painted over it.
    if (H5Element* child = getChildByPoint(x, y, 0))
        return child;
    return isPointInside(x, y) && isTarget(this) ? this : nullptr;
}

// Finds the topmost target below this box and never returns the box itself: the caller tests that
// after a null result.
H5Element* H5ElementTag::getChildByPoint(int x, int y, int mode) {
    if (getOverflow() != overflow_visible) {
        const position& r = getLayoutRectangle();
        const float fx = static_cast<float>(x), fy = static_cast<float>(y);
        // Both edges count as inside: x = 5 with width 10 takes 5 to 15. A point outside this
        // rectangle gets a second chance with isPointInside, and only failing both rules out the
        // children.
        const bool inRect = (r.width != 0.0f || r.height != 0.0f) && r.x <= fx && fx <= r.x + r.width && r.y <= fy &&
                            fy <= r.y + r.height;
        if (!inRect && !isPointInside(x, y))
            return nullptr;
    }
    // Sticky boxes are painted above the rest of a scroll box's content: they take the point first.
    if (mRare && !mRare->stickies.empty()) {
        // Counts down without wrapping below zero, and an empty list is never entered.
        for (size_t i = mRare->stickies.size(); i-- > 0;) {
            H5Element* c = mRare->stickies[i].get();
            // Entries are weak: a box that has gone reads as null and is skipped.
            if (!c || !(c->getType() & kTypeBox) || !stickyShown(static_cast<H5ElementTag&>(*c)) ||
                !holdsTargets(c) || !c->isPointInside(x, y))
                continue;
            if (H5Element* inner = hf_passLevel([&] { return c->getChildByPoint(x, y, mode); }))
                return inner;
            if (isTarget(c))
                return c;
        }
    }
    ElementList& list = getChildrenForPaint();
    // Walked backwards through the paint order, so what is painted last is asked first.
    for (size_t i = list.size(); i-- > 0;) {
        H5Element* c = list[i].get();
        // Text and pseudo elements are never returned; a point on them falls to the box that holds
        // them.
        if ((c->getType() & kTypeText) || c->isPseudo() || !holdsTargets(c))
            continue;
        // A box that is no target itself (pointer-events: none, hidden) lets the point through to what is below,
        // its own children included.
        if (c->isPointInside(x, y)) {
            if (H5Element* inner = hf_passLevel([&] { return c->getChildByPoint(x, y, mode); }))
                return inner;
            if (isTarget(c))
                return c;
            continue;
        }
        // The point misses this child, but content of its own may stick out over it. That is
        // searched unless the child's clipping rules the point out.
        if (!c->isPointOutClip(x, y))
            if (H5Element* inner = hf_passLevel([&] { return c->getChildByPoint(x, y, mode); }))
                return inner;
    }
    return nullptr;
}

// ---- animation, visibility, z-index ----

bool H5ElementTag::animate(double now) {
    ++sStepVisits;
    // This element stays marked while it steps (the parent steps only marked children): a mark made below it during
    // the step stops here, and a move of it marks its new ancestors. A mark walk during the step may have marked a
    // child stepped already: the count of walks tells.
    const uint64_t walks = sStepWalks;
    bool result = false;
    bool active = false;
    if (animationPart()) {
        // Event handlers run inside the step and may remove or drop this element.
        ObjectPtr<H5Element> hold(this);
        // Held apart from the element, since a handler may take the animation part away while it
        // is still stepping.
        ObjectPtr<AnimationComponent> component = animationPart();
        const float opacity = styles().opacity;
        // A layout read between two frames shows the values at its time; only the frame moves the animations on
        // and fires their events.
        active = tReadPass ? component->sample(now, *component) : component->step(now, *component);
        // Compared with the value read before the step, so handOnOpacity runs only in steps that
        // change the opacity.
        if (float(styles().opacity) != opacity)
            handOnOpacity();
        // Running animations keep the frames coming.
        if (!component->isFinished())
            needUpdate(true);
    }
    // setupYogaStyle clears the layout-node mark. If it is found set again further down, it was
    // made while the children stepped.
    if (active || isDirty(element_dirty_layout_node)) {
        setupYogaStyle();
        result = true;
    }
    bool below = false;
    // Handlers run by a child's step may change the list, so its size is read each turn and the
    // child is held by a counted pointer.
    for (size_t i = 0; i < mChildren.size(); ++i) {
        if (!mChildren[i]->hasFlag(kFlagNeedStep))
            continue;
        ObjectPtr<H5Element> child = mChildren[i];
        // The child's step stands before the ||, so it runs even when the result is already true.
        result = hf_passLevel([&] { return child->animate(now); }) || result;
        below = below || child->hasFlag(kFlagNeedStep);
    }
    // Say child 0 has stepped and lost its mark, then a handler of child 1 marks it again. The
    // loop above saw only child 1 unmarked; the changed count of walks brings this second look,
    // which finds child 0.
    if (!below && sStepWalks != walks)
        for (size_t i = 0; i < mChildren.size() && !below; ++i)
            below = mChildren[i]->hasFlag(kFlagNeedStep);
    // The animation part is read anew, as handlers may have removed or finished it since the step.
    const bool own = (animationPart() && !animationPart()->isFinished()) || isDirty(element_dirty_layout_node);
    // The mark may go only when neither this box nor a child has work left: the parent skips
    // unmarked children, so clearing it early would halt the animations below.
    if (below || own)
        needStep();
    else
        mFlags &= ~kFlagNeedStep;
    return result;
}

void H5ElementTag::stopAnimationsDeep() {
    // Out of the tree a box keeps no style to move from: put back, it shows its new style at once.
    auto stop = [](H5ElementTag& box) {
        if (box.animationPart())
            box.animationPart()->stop();
        // Cleared on boxes without animations too, so their styles do not count as parsed either.
        box.mLayoutStylesParsed = false;
        box.mRenderStylesParsed = false;
    };
    stop(*this);
    walkBelow([&](H5Element& child) {
        if (!(child.getType() & kTypeBox))
            return false;
        stop(static_cast<H5ElementTag&>(child));
        return true;
    });
}

visibility H5ElementTag::getVisibilityFast(visibility inherited) const {
    // The caller passes the inherited value down, which saves a walk up the ancestors. A box's own
    // value wins unless it is "inherit".
    const visibility v = visibility(int(styles().visibility));
    return v != visibility_inherit ? v : inherited;
}

void H5ElementTag::setZindex(int z) {
    // Narrowed before the comparison, so that setting the same number again is seen as no change
    // and sorts nothing.
    const int16_t stored = static_cast<int16_t>(z);
    if (stored == styles().zIndex)
        return;
    styles().zIndex = stored;
    // A clip that animates z-index writes its value again.
    if (animationPart())
        needStep();
    // Any change of z-index changes the paint order, 0 included.
    if (ObjectPtr<H5Element> parent = getParent())
        parent->setDirty(element_dirty_sort_children);
}

} // namespace tovri
