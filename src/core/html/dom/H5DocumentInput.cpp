// The document's tree services for boxes, its frame update and hit test, and the routing of pointer input.

#include <algorithm>
#include <cstdlib>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/private/BxUtil.h"
#include "common/private/TextHelper.h"
#include "core/helper/Profiler.h"
#include "core/html/dom/H5Document.h"
#include "core/html/dom/H5ElementTag.h"
#include "core/html/dom/H5ElementText.h"
#include "core/html/dom/H5Scroll.h"
#include "core/html/window/H5Window.h"

namespace tovri {

namespace {

// Accepts null, so callers can test and cast in one step; the casts to H5ElementTag below depend
// on this flag test.
bool isBox(const H5Element* e) {
    return e && (e->getType() & H5Element::kTypeBox);
}

H5ElementTag* asBox(H5Element* e) {
    return isBox(e) ? static_cast<H5ElementTag*>(e) : nullptr;
}

bool isDraggable(H5Element* e) {
    H5ElementTag* box = asBox(e);
    return box && box->isDraggable();
}

bool scrollsOnDrag(H5Element* e) {
    H5ElementTag* box = asBox(e);
    return box && box->shouldScrollOnDrag();
}

// Sends a handler from start up through the ancestors until one answers true. Only boxes get handlers.
template <class Fn> bool bubble(H5Element* start, Fn&& fn) {
    // A start that is not a box ends the walk before any handler runs. Only the start is tested;
    // ancestors go to fn as they come.
    if (!isBox(start))
        return false;
    // The strong pointer keeps the element alive while its handler runs. The parent is read after
    // fn returns, so a handler that moves the element also changes the rest of the route.
    for (ObjectPtr<H5Element> e(start); e; e = e->getParent())
        if (fn(e.get()))
            return true;
    return false;
}

} // namespace

// ---- tree ----

EventTarget* H5Document::getParentTarget() {
    return getWindow();
}

// The master sheet may be null. While neither sheet has such rules, relationalChange returns at
// once, so pages without ":has()" pay nothing per change.
bool H5Document::holdsRelational() const {
    return mDocSheet.holdsRelational() || (mMasterSheet && mMasterSheet->holdsRelational());
}

namespace {

// Whether the element can match the subject compound of one of the sheets' ":has()" rules, its pseudo-classes
// assumed.
bool maySubject(const H5ElementTag& e, const H5StyleSheet* const* sheets) {
    // The array must have two slots; either may be null and is then passed over.
    for (int i = 0; i < 2; ++i)
        if (sheets[i])
            for (const ObjectPtr<H5CssSelector>& selector : sheets[i]->relationalSubjects()) {
                const CssElementSelector& compound = selector->element;
                // An empty tag or "*" fits any element, so only a different, named tag rules the
                // compound out here.
                if (!compound.tag.empty() && compound.tag != "*" && compound.tag != e.getTagName())
                    continue;
                // Starts true, so a compound with no attribute entries is decided by its tag
                // alone. For "div[lang]:hover", a div with a lang attribute passes even when not
                // hovered: a needless yes costs one extra rule match, while a wrong no would leave
                // an old style in place.
                bool all = true;
                for (const CssAttributeSelector& a : compound.attributes)
                    if (a.op != CssAttributeSelector::kPseudoClass && a.op != CssAttributeSelector::kPseudoElement &&
                        !H5ElementTag::matchesAttributeEntry(e, a)) {
                        all = false;
                        break;
                    }
                if (all)
                    return true;
            }
    return false;
}

} // namespace

// Queues a rule match for elements whose ":has()" answer may have changed because of a change at
// or below parent. It matches nothing itself. When node is null, removedAt can give the index
// where a child was taken out; a negative value means no index is known.
void H5Document::relationalChange(H5Element* parent, H5Element* node, bool treeChange, int removedAt) {
    if (!holdsRelational() || !parent)
        return;
    H5Element* root = getRoot();
    if (!root)
        return;
    const H5StyleSheet* sheets[2] = {&mDocSheet, mMasterSheet};
    bool whole = false, siblings = false;
    for (const H5StyleSheet* sheet : sheets)
        if (sheet && sheet->holdsRelational()) {
            whole = whole || sheet->relationalWhole();
            siblings = siblings || sheet->relationalSiblings();
        }
    // What was queued since the last flush: the elements looked at, and per parent the leading children whose
    // earlier-sibling walk is done. A queued element is matched at the flush against the tree as it is then.
    thread_local ObjectID tDoc = 0;
    thread_local uint32_t tFlush = 0;
    thread_local bool tWhole = false;
    thread_local std::unordered_set<ObjectID> tSeen;
    thread_local std::unordered_map<ObjectID, int> tWalked;
    // The records hold for one document between two flushes. A new document id or flush count
    // drops them, because elements queued earlier may have been matched by then and must be able
    // to queue again.
    if (tDoc != getObjectID() || tFlush != sClassStyleFlushes) {
        tDoc = getObjectID();
        tFlush = sClassStyleFlushes;
        tWhole = false;
        tSeen.clear();
        tWalked.clear();
    }
    // Rules that need the whole tree cost one match from the root. Further calls return while that
    // match is pending; once the root's flag is gone, it is queued again.
    if (whole) {
        if (tWhole && root->hasFlag(kFlagClassStylePending))
            return;
        H5RestyleReach reach;
        reach.matchWholeSubtree();
        root->queueRuleMatch(reach);
        tWhole = true;
        return;
    }
    // A pending match of the whole tree already covers any single element.
    if (tWhole && root->hasFlag(kFlagClassStylePending))
        return;
    // The insert stands last in the test, so only real boxes are recorded. It comes before
    // maySubject, so an element is tested once per flush whether it passes or not.
    const auto consider = [&](H5Element* e) {
        if (!e || !(e->getType() & kTypeBox) || e->isPseudo() || !tSeen.insert(e->getObjectID()).second)
            return;
        if (!maySubject(*static_cast<H5ElementTag*>(e), sheets))
            return;
        H5RestyleReach reach;
        // Only the element itself is matched again; the loops below call consider separately for
        // each ancestor and sibling.
        reach.bits = kReachSelf;
        e->queueRuleMatch(reach);
    };
    // A rule such as "section:has(img)" has its subject above the change, at any height, so the
    // walk goes from parent up to the top.
    for (ObjectPtr<H5Element> at(parent); at; at = at->getParent())
        consider(at.get());
    // In "h1:has(+ p)" the subject stands before the changed element, beside it rather than above
    // it. Only sheets with such rules need the second walk.
    if (!siblings)
        return;
    // below is the child through which the path enters each level: node at first, then the
    // ancestor just left. Children before it are the possible subjects.
    ObjectPtr<H5Element> below(node);
    bool first = true;
    for (ObjectPtr<H5Element> at(parent); at; below = at, at = at->getParent(), first = false) {
        const int count = at->getChildrenCount();
        int stop = -1;
        if (below)
            stop = below->indexIn(at.get());
        else if (removedAt >= 0 && removedAt <= count)
            stop = removedAt;
        // Without a usable index all children are looked at, which costs more but misses none.
        if (stop < 0)
            stop = count;
        // A parent seen for the first time starts at 0. With a change at child 3, children 0 to 2
        // are considered and walked becomes 3; a later change at child 4 then looks only at child
        // 3.
        int& walked = tWalked[at->getObjectID()];
        // A child put in or taken out shifts the children after it: those are walked again.
        if (first && treeChange)
            walked = std::min(walked, stop);
        // After an insertion at index 1 lowers walked from 3 to 1, a later change at child 4 goes
        // over children 1 to 3 again. tSeen drops those already looked at, so only the new child
        // is really tested.
        for (int i = walked; i < stop; ++i)
            consider(at->getChild(i).get());
        // A change nearer the front must not lower the mark: with walked at 3 and stop at 1 it
        // stays 3.
        walked = std::max(walked, stop);
    }
}

void H5Document::preInitElement(H5Element* element) {
    if (!element)
        return;
    if (mMasterSheet)
        element->applyStyleSheet(*mMasterSheet);
    // The element picks its own sheet through ruleSheet, which is applied after the master sheet.
    // Both kinds of style are then marked dirty, so neither is left as it was before the rules.
    element->applyStyleSheet(element->ruleSheet(*this));
    element->markStylesUp(element_dirty_layout_styles | element_dirty_render_styles);
}

// Visits children before their parent, using its own stack instead of recursion, so a deep tree
// does not use up the call stack. For A with children B and C, and D inside B, the order is D, B,
// C, A. A visit that removes its element from the parent shifts the siblings, and the stored index
// would then pass over one.
void H5Document::forEachElement(H5Element* element, const std::function<void(H5Element*)>& visit) {
    if (!element)
        return;
    struct Frame {
        ObjectPtr<H5Element> element;
        int next;
    };
    std::vector<Frame> stack;
    stack.push_back(Frame{ObjectPtr<H5Element>(element), 0});
    while (!stack.empty()) {
        // This reference points into the vector and dies when a push makes it grow. The child is
        // therefore fetched and next advanced before the push, and the loop starts over without
        // touching top again.
        Frame& top = stack.back();
        // The child count is read anew each time. Elements that are not boxes are treated as
        // leaves.
        if (isBox(top.element.get()) && top.next < top.element->getChildrenCount()) {
            ObjectPtr<H5Element> child = top.element->getChild(top.next++);
            if (child)
                stack.push_back(Frame{child, 0});
            continue;
        }
        // Copied before the pop, which would otherwise release the frame's hold on the element
        // ahead of the visit.
        ObjectPtr<H5Element> done = top.element;
        stack.pop_back();
        visit(done.get());
    }
}

// ---- frame ----

H5Element* H5Document::findFirstMouseResponser(int x, int y) {
    // Backwards, because paint draws this list in order after the tree: the last fixed box is on
    // top and must be hit first. The list comes from the latest paint. The result is a raw
    // pointer, which callers wrap before running handlers.
    for (size_t i = mFixedElements.size(); i-- > 0;)
        if (H5Element* fixed = mFixedElements[i].get())
            if (H5Element* hit = fixed->getElementByPoint(x, y))
                return hit;
    return mRoot ? mRoot->getElementByPoint(x, y) : nullptr;
}

// ---- pointer ----

bool H5Document::onMouseOver(int x, int y, int, int) {
    if (!mRoot)
        return false;
    H5Element* hit = findFirstMouseResponser(x, y);
    ObjectPtr<H5Element> now(hit);
    ObjectPtr<H5Element> old = mOver.lock();
    // During a drag the hover handlers are held back; drag events take their place if a draggable
    // box is found.
    const bool dragging = mDrag.isValid();
    if (old && old.get() != hit && !dragging) {
        if (old->onMouseOut(x, y))
            old->onMouseLeave(hit, x, y);
    }
    if (!now)
        return false;
    // Nearest draggable box at or above the element where the drag began. It stays null when the
    // drag only scrolls, and then neither hover nor drag events are sent.
    H5Element* dragged = nullptr;
    if (dragging)
        for (ObjectPtr<H5Element> e = mDrag.lock(); e; e = e->getParent())
            if (isDraggable(e.get())) {
                dragged = e.get();
                break;
            }
    ObjectPtr<H5Element> draggedHold(dragged);
    if (now != old) {
        // The new element gets its "dragenter" before the old one gets "dragleave", the order
        // browsers use.
        if (dragged) {
            if (isBox(now.get()))
                processDragEnter(now.get(), x, y);
            if (old && isBox(old.get()))
                processDragLeave(old.get(), x, y);
        } else if (!dragging) {
            if (now->onMouseOver(x, y))
                now->onMouseEnter(old.get(), x, y);
        }
        // Moved during a drag too, since processDrop takes its target from mOver.
        mOver = now.get();
    } else if (dragged) {
        processDragOver(now.get(), x, y);
    }
    return false;
}

// Takes over a freshly made event: the hold releases it on every return, the early one included. A
// caller that reads the event afterwards must keep its own ObjectPtr, as onMouseDown and fireClick
// do.
bool H5Document::firePointer(H5Element* target, ElementEvent* event) {
    ObjectPtr<ElementEvent> hold(event);
    if (!target || !event)
        return false;
    // Buttons and modifier keys are those the window reports at dispatch time.
    if (H5Window* window = getWindow())
        event->setPointerState(window->getMouseButtons(), window->getKeyModifiers());
    return target->dispatchPath(event);
}

// Hit-tests for itself and leaves mOver alone; hover changes belong to onMouseOver. The answer
// tells whether something was hit, not what the handlers decided.
bool H5Document::onMouseMove(int x, int y) {
    if (!mRoot)
        return false;
    ObjectPtr<H5Element> hit(findFirstMouseResponser(x, y));
    if (!hit)
        return false;
    if (isBox(hit.get()))
        firePointer(hit.get(), new MouseMoveEvent(hit.get(), "mousemove", x, y));
    return true;
}

bool H5Document::onMouseOut(int x, int y) {
    if (!mRoot)
        return false;
    // The pointer left the view: the element under it is left as for a move onto nothing, and a move back in
    // enters anew.
    ObjectPtr<H5Element> over = mOver.lock();
    if (!over)
        return false;
    // Cleared before the handlers run, so code they call already finds no hovered element; the
    // local pointer keeps the element alive.
    mOver = nullptr;
    const bool changed = over->onMouseOut(x, y);
    if (changed)
        over->onMouseLeave(nullptr, x, y);
    return changed;
}

// The wheel goes to the hovered element and climbs until one ancestor takes it. There is no hit
// test, so mOver must be up to date.
bool H5Document::onMouseScroll(int a, int b) {
    if (!mRoot)
        return false;
    ObjectPtr<H5Element> over = mOver.lock();
    if (!over)
        return false;
    return bubble(over.get(), [&](H5Element* e) { return e->onMouseScroll(a, b); });
}

bool H5Document::onMouseDown(int x, int y, int buttons) {
    if (!mRoot)
        return false;
    ObjectPtr<H5Element> over = mOver.lock();
    if (!over)
        return false;
    if (!isBox(over.get()))
        return true;
    // Held here because the cancelled state is read after the dispatch.
    ObjectPtr<ElementEvent> event(new MouseDownEvent(over.get(), "mousedown", x, y, buttons));
    firePointer(over.get(), event.get());
    // A page that cancels the left button's "mousedown" keeps the drag that follows to itself: no box scrolls.
    if (buttons == 0)
        mMouseDownPrevented = event->isDefaultPrevented();
    return true;
}

bool H5Document::onLbuttonDown(int x, int y) {
    if (!mRoot)
        return false;
    return processOverElementChange(x, y);
}

// Hit-tests again on a press, so mOver is right even when no move came first, and sends the leave
// and enter handlers that the jump calls for.
bool H5Document::processOverElementChange(int x, int y) {
    if (!mRoot)
        return false;
    ObjectPtr<H5Element> p(findFirstMouseResponser(x, y));
    ObjectPtr<H5Element> old = mOver.lock();
    bool answer = false;
    if (!p || p != old) {
        if (old && old->onMouseOut(x, y))
            answer = old->onMouseLeave(p.get(), x, y);
        if (!p) {
            mOver = nullptr;
            return answer;
        }
        // onMouseEnter runs only if onMouseOver answered true, just as onMouseLeave depends on
        // onMouseOut.
        if (p->onMouseOver(x, y) && p->onMouseEnter(old.get(), x, y))
            answer = true;
        mOver = p.get();
    }
    // The call stands left of the "or" so that it runs even when answer is already true.
    if (ObjectPtr<H5Element> over = mOver.lock())
        answer = over->onLbuttonDown() || answer;
    return answer;
}

namespace {

// What a click gives the focus to: the nearest field, link or "tabindex" box at or above the target; null when
// there is none (the click only blurs).
H5Element* focusTargetOf(H5Element* target) {
    // A click on a span inside a link gives the link. An "a" without href is passed over, and for
    // "tabindex" only its presence counts, not its value.
    for (H5Element* e = target; e; e = e->getParent().get()) {
        if (!isBox(e))
            continue;
        if (e->getType() & (H5Element::kTypeInput | H5Element::kTypeTextArea))
            return e;
        if (e->getAttr("tabindex", nullptr))
            return e;
        if (e->getTagName() == "a" && e->getAttr("href", nullptr))
            return e;
    }
    return nullptr;
}

constexpr double kDoubleClickSeconds = 0.5;

} // namespace

// The order is "mouseup", focus change, end of the "active" state, then "click". Without the click
// flag only "mouseup" is sent. After a click the answer tells whether an "active" state changed,
// not whether a handler took the click.
bool H5Document::onMouseUp(int x, int y, int buttons, bool click) {
    if (!mRoot)
        return false;
    ObjectPtr<H5Element> over = mOver.lock();
    if (!over)
        return false;
    const WeakPtr<H5Element> target(over.get());
    bool handled = false;
    if (isBox(over.get()))
        handled = firePointer(over.get(), new MouseUpEvent(over.get(), "mouseup", x, y, buttons));
    if (!click)
        return handled;
    // Releasing a drag leaves the focus where it is.
    if (!mDrag.isValid()) {
        ObjectPtr<H5Element> clickedHold = target.lock();
        if (H5Element* focus = focusTargetOf(clickedHold.get()))
            processElementFocus(WeakPtr<H5Element>(focus));
        else if (ObjectPtr<H5Element> focused = mFocused.lock())
            lostFocus(mFocused);
    }
    // Read again, because the "mouseup" and focus handlers may have changed the hovered element.
    over = mOver.lock();
    bool answer = false;
    if (over && isBox(over.get())) {
        for (ObjectPtr<H5Element> e = over; e; e = e->getParent()) {
            answer = e->changePseudoClass("active", false) || answer;
        }
        fireClick(over.get(), WeakPtr<H5Element>(over.get()), x, y);
    }
    return answer;
}

namespace {

bool isField(const H5Element* e) {
    return e && (e->getType() & (H5Element::kTypeInput | H5Element::kTypeTextArea));
}

// The field a click on target activates through a <label> around it: the label's "for" element, else the first
// field inside the label; none when the click is on that field already (or inside it).
ObjectPtr<H5Element> labelledControl(const H5Document& doc, H5Element* target) {
    ObjectPtr<H5Element> label;
    for (ObjectPtr<H5Element> e(target); e; e = e->getParent())
        if (e->getTagName() == "label") {
            label = e;
            break;
        }
    if (!label)
        return nullptr;
    ObjectPtr<H5Element> control;
    // A "for" attribute decides alone: if it names no field, the result is null and the label's
    // contents are not searched.
    if (const char* id = label->getAttr("for", nullptr)) {
        control = doc.getElementById(stringT(id)).lock();
        if (!isField(control.get()))
            return nullptr;
    } else {
        // Depth-first search in document order. Children are pushed last to first, so the first
        // child is popped next and its subtree is finished before its sibling.
        std::vector<ObjectPtr<H5Element>> open{label};
        while (!open.empty() && !control) {
            ObjectPtr<H5Element> e = open.back();
            open.pop_back();
            if (e != label && isField(e.get()))
                control = e;
            for (int i = e->getChildrenCount(); i-- > 0;)
                if (ObjectPtr<H5Element> c = e->getChild(i))
                    open.push_back(c);
        }
        if (!control)
            return nullptr;
    }
    // This also ends the recursion in fireClick: the click sent to a field inside its label finds
    // the same label again, but the target is now the field itself, so no further click follows.
    for (ObjectPtr<H5Element> e(target); e; e = e->getParent())
        if (e == control)
            return nullptr;
    return control;
}

} // namespace

// clicked is empty for the click a label passes on; such a click still runs the actions but takes
// no part in double-click counting. The return value tells of the first dispatch only.
bool H5Document::fireClick(H5Element* target, const WeakPtr<H5Element>& clicked, int x, int y) {
    if (!isBox(target))
        return false;
    ObjectPtr<H5Element> hold(target);
    ObjectPtr<ElementEvent> event(new MouseClickEvent(target, "click", x, y, 0));
    // The path runs the activation of a checkbox or a radio (see EventTarget::dispatchPath).
    const bool stopped = firePointer(target, event.get());
    // Only a cancelled default skips the actions; stopping the event's path does not.
    if (!event->isDefaultPrevented()) {
        // Each level's own action (a field's caret, a link's navigation), whatever the handlers stopped.
        for (ObjectPtr<H5Element> e(target); e; e = e->getParent())
            e->onClick(clicked, x, y);
        // A label's own action: its field takes the focus and a click of its own, as in browsers.
        if (ObjectPtr<H5Element> control = labelledControl(*this, target); control && !control->isDisabledControl()) {
            control->focus();
            fireClick(control.get(), WeakPtr<H5Element>(), 0, 0);
        }
    }
    if (!clicked.isValid())
        return stopped;
    // The page clock, as timers use it.
    const double now = double(bxutil::getTimeFromStart());
    // A double click resets the record, so a third click starts a new pair: clicks on one element
    // at 10.0, 10.3 and 10.6 seconds give one "dblclick", at 10.3. A gap of exactly 0.5 is too
    // long.
    if (mLastClicked == clicked && mLastClickTime >= 0.0 && now - mLastClickTime < kDoubleClickSeconds) {
        mLastClicked = nullptr;
        mLastClickTime = -1.0;
        firePointer(target, new MouseClickEvent(target, "dblclick", x, y, 0));
    } else {
        mLastClicked = clicked;
        mLastClickTime = now;
    }
    return stopped;
}

void H5Document::processCapturedElement() {
    ObjectPtr<H5Element> captured = mCaptured.lock();
    if (captured && isBox(captured.get())) {
        // If the pointer is still on the captured element, "hover" stays and only "active" is
        // cleared.
        const bool stillOver = mOver == mCaptured;
        for (ObjectPtr<H5Element> e = captured; e; e = e->getParent()) {
            e->changePseudoClass("active", false);
            if (!stillOver)
                e->changePseudoClass("hover", false);
        }
    }
    mCaptured = nullptr;
}

// ---- drag ----

H5Element* H5Document::getDraggableEle() {
    for (ObjectPtr<H5Element> e = mDrag.lock(); e; e = e->getParent())
        if (isDraggable(e.get()))
            return e.get();
    return nullptr;
}

H5Element* H5Document::getScrollableEle() {
    for (ObjectPtr<H5Element> e = mDrag.lock(); e; e = e->getParent())
        if (scrollsOnDrag(e.get()))
            return e.get();
    return nullptr;
}

// Finds whichever kind is nearest, so a scrolling box inside a draggable one wins, as in onDrag.
H5Element* H5Document::getHandleEle() {
    for (ObjectPtr<H5Element> e = mDrag.lock(); e; e = e->getParent())
        if (scrollsOnDrag(e.get()) || isDraggable(e.get()))
            return e.get();
    return nullptr;
}

// Two routes in turn: the "dragstart" event along the event path, then the boxes' own onDragStart
// from the element upwards until one answers true.
void H5Document::processDragStart(H5Element* element, int x, int y) {
    const WeakPtr<H5Element> dragged(element);
    if (!isBox(element))
        return;
    firePointer(element, new MouseDragEvent("dragstart", element, x, y, element));
    bubble(element, [&](H5Element* e) { return e->onDragStart(x, y, dragged); });
}

bool H5Document::processDrag(H5Element* element, int x, int y, bool end) {
    const WeakPtr<H5Element> dragged(element);
    if (!isBox(element))
        return false;
    const bool stopped = firePointer(element, new MouseDragEvent("drag", element, x, y, element));
    // The bubble stands first so that it runs even if the event was stopped; either one makes the
    // answer true.
    return bubble(element, [&](H5Element* e) { return e->onDrag(x, y, end, dragged); }) || stopped;
}

bool H5Document::processDragEnd(H5Element* element, int x, int y) {
    const WeakPtr<H5Element> dragged(element);
    if (!isBox(element))
        return false;
    const bool stopped = firePointer(element, new MouseDragEvent("dragend", element, x, y, element));
    return bubble(element, [&](H5Element* e) { return e->onDragEnd(x, y, dragged); }) || stopped;
}

// The event carries mDrag, the element where the drag began, which may lie inside the draggable
// box.
void H5Document::processDragEnter(H5Element* element, int x, int y) {
    if (isBox(element))
        firePointer(element, new MouseDragEvent("dragenter", element, x, y, mDrag.get()));
}

void H5Document::processDragOver(H5Element* element, int x, int y) {
    if (isBox(element))
        firePointer(element, new MouseDragEvent("dragover", element, x, y, mDrag.get()));
}

void H5Document::processDragLeave(H5Element* element, int x, int y) {
    if (isBox(element))
        firePointer(element, new MouseDragEvent("dragleave", element, x, y, mDrag.get()));
}

bool H5Document::onDrag(int x, int y, int dx, int dy, int threshold, bool end, H5Element* target) {
    if (!mRoot)
        return false;
    // The threshold counts per axis and only until a drag exists. With a threshold of 5, a move of
    // 5 and -4 is ignored and one of 6 and 0 can start a drag; after that even a move of 1 passes.
    if (std::abs(dx) <= threshold && std::abs(dy) <= threshold && !mDrag.isValid())
        return false;
    bool answer = false;
    bool isNew = false;
    bool isExplicit = false;
    if (!mDrag.isValid()) {
        if (x + y != 0) {
            if (target) {
                mDrag = target;
                isNew = isExplicit = true;
            } else if (ObjectPtr<H5Element> over = mOver.lock()) {
                mDrag = over.get();
                isNew = true;
            }
        }
    }
    ObjectPtr<H5Element> drag = mDrag.lock();
    if (drag && isBox(drag.get())) {
        H5Element* handle = nullptr;
        bool scrolling = false;
        for (ObjectPtr<H5Element> e = drag; e; e = e->getParent()) {
            // Scrolling is tested first, so a box that both scrolls and is draggable scrolls.
            if (scrollsOnDrag(e.get())) {
                handle = e.get();
                scrolling = true;
                break;
            }
            if (isDraggable(e.get())) {
                handle = e.get();
                break;
            }
        }
        ObjectPtr<H5Element> handleHold(handle);
        // A cancelled "mousedown" stops the scrolling, but mDrag stays set until the end. A drag
        // with a given target ignores the cancellation.
        if (handle && scrolling && mMouseDownPrevented && !target) {
            answer = false;
        } else if (handle && scrolling) {
            H5Scroll* scroll = static_cast<H5ElementTag*>(handle)->getScroll();
            if (isNew)
                scroll->dragStart(x, y);
            // Turns the pointer's distance into the box's own scale. With a and d at 1 and b and c
            // at 0, vertical is dy and horizontal is dx; with a and d at 0.5, a dy of 20 scrolls
            // by 10.
            const matrix& m = handle->getGlobalMatrixInverse();
            const float fdx = static_cast<float>(dx), fdy = static_cast<float>(dy);
            const float vertical = m.a * fdy + m.c * fdx;
            const float horizontal = m.b * fdy + m.d * fdx;
            // mTimeStep is the step the last update call stored, not the time since the previous
            // drag call.
            answer = scroll->drag(mTimeStep, x, y, vertical, horizontal, end);
        } else if (handle && !isExplicit) {
            // The first call of a drag sends the start and then goes straight on to the first
            // "drag".
            if (isNew)
                processDragStart(handle, x, y);
            const bool handled = processDrag(handle, x, y, end);
            answer = handled;
            if (end) {
                // As in browsers: the drop first, then the dragged element's "dragend".
                const bool dropped = processDrop(x, y);
                const bool endHandled = processDragEnd(handle, x, y);
                answer = handled || endHandled || dropped;
            }
        }
    }
    // Cleared last, since the drop and drag events above still read mDrag.
    if (end)
        mDrag = nullptr;
    return answer;
}

// The target is the hovered element, so onMouseOver has to follow the pointer during the drag.
bool H5Document::processDrop(int x, int y) {
    ObjectPtr<H5Element> over = mOver.lock();
    if (!over || !isBox(over.get()))
        return false;
    return firePointer(over.get(), new MouseDragEvent("drop", over.get(), x, y, mDrag.get()));
}

// ---- touch pointers ----

TouchPointerCtx* H5Document::getTouchPointer(int id) {
    // Points into the map: setTouchPointer erases the old entry, so a pointer fetched earlier for
    // that id must not be used after it.
    auto it = mTouchPointers.find(id);
    return it == mTouchPointers.end() ? nullptr : &it->second;
}

void H5Document::setTouchPointer(int id, const TouchPointerCtx& record) {
    // Insert leaves an existing key as it is, so the old record has to go first.
    mTouchPointers.erase(id);
    mTouchPointers.insert(tinystl::pair<int, TouchPointerCtx>(id, record));
}

bool H5Document::removeTouchPointer(int id) {
    auto it = mTouchPointers.find(id);
    if (it == mTouchPointers.end())
        return false;
    mTouchPointers.erase(it);
    return true;
}

// Drops the records that do not carry the current marker, so live touches must be stamped with it
// beforehand. With marker 1, id 3 at parity 1 stays, id 4 at parity 0 goes, and the result is 1.
int H5Document::processMissTouch(uint8_t marker) {
    // Ids are collected first because erasing inside the loop would break its iterator.
    std::vector<int> gone;
    for (const auto& kv : mTouchPointers)
        if (kv.second.parity != marker)
            gone.push_back(kv.first);
    for (int id : gone)
        mTouchPointers.erase(id);
    return static_cast<int>(gone.size());
}

} // namespace tovri
