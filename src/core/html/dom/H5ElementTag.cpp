#include "core/html/dom/H5ElementTag.h"
#include "core/html/dom/H5FlowState.h"

#include <algorithm>
#include <cstdint>

#include "core/html/css/H5CssText.h"
#include "core/html/dom/H5PassLevel.h"
#include "core/helper/Log.h"
#include "core/helper/Profiler.h"
#include "core/html/dom/H5Document.h"
#include "core/html/dom/H5SelectorQuery.h"
#include "core/html/dom/IMutationObserverMgr.h"
#include "core/html/window/H5Window.h"
#include "core/script/runtime/ScriptContext.h"

namespace tovri {

InstanceCounter H5ElementTag::sCounter;
constinit thread_local uint64_t H5ElementTag::sStepVisits = 0;

// Out of line: the counter is read where it is defined, not through another unit's thread-local wrapper.
uint64_t H5ElementTag::stepVisits() {
    return sStepVisits;
}

H5ElementTag::H5ElementTag(H5Document* document, const char* tagName) : H5ElementTag(document, true, true) {
    if (tagName)
        setTagName(tagName);
}

H5ElementTag::H5ElementTag(H5Document* document, bool withLayout, bool)
    : H5Element(document, withLayout), mDisplay(0), mWhiteSpace(0), mOverflow(0),
      mOverflowStyle(overflow_style_scrollbar), mFlexDirection(0), mJustifyContent(0), mAlignItems(1), mAlignContent(1),
      mFlexWrap(0), mAlignSelf(0), mRenderLayer(0), mTextTransform(0), mPositionDeclared(0) {
    sCounter.live.fetch_add(1, std::memory_order_relaxed);
    sCounter.created.fetch_add(1, std::memory_order_relaxed);
}

H5ElementTag::StyleRecord& H5ElementTag::makeStyles() const {
    mStyles = std::make_unique<StyleRecord>(const_cast<H5ElementTag*>(this));
    if (ObjectPtr<H5Document> document = getDocument())
        mStyles->fontSize = document->getDefaultFontSize();
    mStyles->font.size = mStyles->fontSize;
    mStyles->position = H5CssPosition::Relative;
    mStyles->visibility = H5CssVisibility(visibility_visible);
    return *mStyles;
}

ObjectPtr<H5TokenList> H5ElementTag::getTokenList() const {
    ObjectPtr<H5TokenList>& list = rare().classList;
    if (!list)
        list = new H5TokenList(const_cast<H5ElementTag*>(this), nullptr);
    return list;
}

namespace {

void reportAdded(H5Element* parent, H5Element* child) {
    if (ObjectPtr<H5Document> doc = parent->getDocument())
        if (doc->holdsRelational())
            doc->relationalChange(parent, child, true);
    // The text beside a new child may draw its end space differently now.
    const int count = parent->getChildrenCount();
    // Found at once where the edit left the parent's hint.
    const int i = child->indexIn(parent);
    for (int j : {i - 1, i + 1})
        if (ObjectPtr<H5Element> side = i >= 0 && j >= 0 && j < count ? parent->getChild(j) : nullptr)
            if (side->getType() & H5Element::kTypeText)
                side->setDirty(element_dirty_layout_styles);
    ObjectPtr<ChildListMutationScope> scope = hf_getMutationObserverMgr()->getChildListMutationScope(parent);
    if (scope)
        scope->reportChildAdded(child);
}

void reportRemoved(H5Element* parent, H5Element* child, int index) {
    if (ObjectPtr<H5Document> doc = parent->getDocument())
        if (doc->holdsRelational())
            doc->relationalChange(parent, nullptr, true, index);
    ObjectPtr<ChildListMutationScope> scope = hf_getMutationObserverMgr()->getChildListMutationScope(parent);
    if (scope)
        scope->reportChildRemoved(child);
}

} // namespace

bool H5ElementTag::makesCycle(H5Element* child) {
    // Only an element with children can be an ancestor of this box.
    return child->getChildrenCount() > 0 && isAncestor(child);
}

namespace {

// Children released while a box is being destroyed; the outermost destructor releases them one by one, so a deep
// tree is destroyed without one nested destructor per level.
thread_local std::vector<ObjectPtr<H5Element>>* tPendingRelease = nullptr;

} // namespace

std::atomic<int64_t> H5ElementTag::sTransitionBoxes{0};

H5ElementTag::~H5ElementTag() {
    setHasTransition(false);
    // Taken out first: what the record releases finds the box without one.
    std::unique_ptr<RareData> rare = std::move(mRare);
    if (rare && rare->scroll)
        rare->scroll->setEventHandler(nullptr);
    rare.reset();
    if (tPendingRelease) {
        tPendingRelease->insert(tPendingRelease->end(), mChildren.begin(), mChildren.end());
        mChildren.clear();
    } else if (!mChildren.empty()) {
        std::vector<ObjectPtr<H5Element>> pending;
        pending.swap(mChildren);
        tPendingRelease = &pending;
        while (!pending.empty()) {
            ObjectPtr<H5Element> last = pending.back();
            pending.pop_back();
            last = nullptr;
        }
        tPendingRelease = nullptr;
    }
    sCounter.live.fetch_sub(1, std::memory_order_relaxed);
}

void H5ElementTag::setScroll(const ObjectPtr<H5Scroll>& scroll) {
    if (scrollPart() && scrollPart() != scroll)
        scrollPart()->setEventHandler(nullptr);
    if (mRare || scroll)
        rare().scroll = scroll;
    if (scrollPart())
        scrollPart()->setEventHandler(this);
}

// ---- child list ----

void H5Element::childListChanged(H5Element*, ObjectID from, H5Element* to) {
    auto mark = [](H5Element* e) {
        if (H5ElementTag* parent = e && (e->getType() & kTypeBox) ? dynamic_cast<H5ElementTag*>(e) : nullptr)
            parent->childMarksChanged();
    };
    if (from)
        mark(static_cast<H5Element*>(ThreadSafeObjectLifeSet::get(from)));
    mark(to);
}

ObjectPtr<H5Element> H5ElementTag::getChild(int index) const {
    if (index < 0 || index >= static_cast<int>(mChildren.size()))
        return nullptr;
    return mChildren[static_cast<size_t>(index)];
}

int H5ElementTag::getSiblingIndex() const {
    ObjectPtr<H5Element> parent = getParent();
    const int i = indexIn(parent.get());
    return i < 0 ? 0 : i;
}

ObjectPtr<H5Element> H5ElementTag::getFirstChild() const {
    return mChildren.empty() ? nullptr : mChildren.front();
}

ObjectPtr<H5Element> H5ElementTag::getLastChild() const {
    return mChildren.empty() ? nullptr : mChildren.back();
}

ObjectPtr<H5Element> H5ElementTag::getNextElementSibling() const {
    ObjectPtr<H5Element> parent = getParent();
    if (!parent)
        return nullptr;
    const int i = getSiblingIndex() + 1;
    return i < parent->getChildrenCount() ? parent->getChild(i) : nullptr;
}

int H5ElementTag::appendChild(H5Element* child) {
    TW_PROFILE_SCOPE(__FUNCTION__, "appendChild");
    // A box cannot hold itself or one of its ancestors: that would make a cycle.
    if (!child || child == this || makesCycle(child))
        return 0;
    ObjectPtr<H5Element> hold(child);
    if (ObjectPtr<H5Element> old = child->getParent())
        old->removeChild(child);
    {
        TW_PROFILE_SCOPE(__FUNCTION__, "updateLyaout_sort");
        child->setParent(this);
        // Its place (and its subtree's) now comes from this box.
        child->matrixDirty(true);
        mChildren.push_back(hold);
        noteChildIndex(int(mChildren.size()) - 1);
        if (hasPaintOrder())
            sortChildren();
        appendLayout(child->getLayout());
    }
    if (child->shouldInit()) {
        TW_PROFILE_SCOPE(__FUNCTION__, "initElement");
        child->execute();
        if (ObjectPtr<H5Document> doc = getDocument())
            doc->preInitElement(child);
        child->init();
    }
    reportAdded(this, child);
    return 1;
}

bool H5ElementTag::insertBefore(H5Element* child, H5Element* reference) {
    if (!child || child == this || makesCycle(child))
        return false;
    auto find = [this](H5Element* e) { return e->getParentID() == getObjectID() ? e->indexIn(this) : -1; };
    // The reference is checked first: a failed insertion leaves the child where it was.
    if (reference && find(reference) < 0)
        return false;
    // Before itself: the child is already in place.
    if (reference == child)
        return true;
    ObjectPtr<H5Element> hold(child);
    if (ObjectPtr<H5Element> old = child->getParent())
        old->removeChild(child);
    const int at = reference ? find(reference) : -1;
    const size_t index = at < 0 ? mChildren.size() : size_t(at);
    child->setParent(this);
    child->matrixDirty(true);
    sTreeEdits.childSteps.fetch_add(mChildren.size() - index, std::memory_order_relaxed);
    mChildren.insert(mChildren.begin() + std::ptrdiff_t(index), hold);
    noteChildIndex(int(index));
    if (hasPaintOrder())
        sortChildren();
    insertLayout(reference ? reference->getLayout() : nullptr, child->getLayout());
    child->execute();
    if (ObjectPtr<H5Document> doc = getDocument())
        doc->preInitElement(child);
    child->init();
    reportAdded(this, child);
    return true;
}

int H5ElementTag::insertChild(size_t index, H5Element* child) {
    if (!child || child == this || makesCycle(child))
        return 0;
    if (index == mChildren.size())
        return appendChild(child);
    if (index > mChildren.size())
        return 0;
    ObjectPtr<H5Element> hold(child);
    // Out of the earlier parent first, so that no parent keeps a child whose link names another box.
    if (ObjectPtr<H5Element> old = child->getParent()) {
        const bool same = old.get() == this;
        old->removeChild(child);
        if (same && index > mChildren.size())
            index = mChildren.size();
    }
    H5CssLayout* reference = index < mChildren.size() ? mChildren[index]->getLayout() : nullptr;
    child->setParent(this);
    child->matrixDirty(true);
    mChildren.insert(mChildren.begin() + static_cast<std::ptrdiff_t>(index), hold);
    noteChildIndex(int(index));
    if (hasPaintOrder())
        sortChildren();
    insertLayout(reference, child->getLayout());
    return 1;
}

int H5ElementTag::removeChild(H5Element* child) {
    TW_PROFILE_SCOPE(__FUNCTION__, "removeChild");
    if (!child) {
        if (JSContext* ctx = getScriptContext())
            script::throwException(ctx, "parameter 1 is not of type 'Element'");
        else
            TW_LOGE("parameter 1 is not of type 'Element'");
        return 0;
    }
    if (child->getParentID() != getObjectID() || !getObjectID())
        return 0;
    const int index = child->indexIn(this);
    if (index < 0)
        return 0;
    hf_getMutationObserverMgr()->elementNotifyMutationObserversNodeWillDetach(child);
    ObjectPtr<H5Element> hold(child);
    detachChild(child, size_t(index));
    removeLayout(child->getLayout());
    sTreeEdits.childSteps.fetch_add(mChildren.size() - size_t(index) - 1, std::memory_order_relaxed);
    mChildren.erase(mChildren.begin() + index);
    noteChildIndex(index);
    if (hasPaintOrder())
        sortChildren();
    reportRemoved(this, child, index);
    return 1;
}

void H5ElementTag::detachChild(H5Element* child, size_t index) {
    if (ObjectPtr<H5Document> doc = getDocument())
        doc->lostFocus(WeakPtr<H5Element>(child));
    // The texts beside the child may draw their end spaces differently without it.
    for (size_t j : {index - 1, index + 1})
        if (j < mChildren.size() && (mChildren[j]->getType() & kTypeText))
            mChildren[j]->setDirty(element_dirty_layout_styles);
    // The lines that placed it forget it before it goes; the parts in flow are assigned again.
    if (child->isFlowPlaced() || mFlowInlineRoot) {
        if (H5ElementTag* root = mFlowInlineRoot ? this : flowRootOf(child))
            root->invalidateFlow();
    }
    if (ObjectPtr<H5Document> doc = getDocument(); doc && doc->isStandardsMode())
        doc->markFlowDirty();
    child->setParent(nullptr);
    child->setFlowPlaced(false);
    if (child->getType() & kTypeBox)
        static_cast<H5ElementTag*>(child)->stopAnimationsDeep();
}

std::vector<ObjectPtr<H5Element>> H5ElementTag::takeChildren() {
    std::vector<ObjectPtr<H5Element>> out;
    if (!getObjectID())
        return out;
    if (hf_getMutationObserverMgr()->observing() || watchesChildRemovals()) {
        // Each record names the siblings its removal left.
        out.reserve(mChildren.size());
        while (!mChildren.empty()) {
            ObjectPtr<H5Element> first = mChildren.front();
            if (!removeChild(first.get()))
                break;
            out.push_back(std::move(first));
        }
        return out;
    }
    // Detached in order with the list still whole, so that each child's neighbours are the ones it had; over a copy,
    // as a blur handler may change the list meanwhile.
    const std::vector<ObjectPtr<H5Element>> all = mChildren;
    out.reserve(all.size());
    for (size_t i = 0; i < all.size(); ++i) {
        H5Element* child = all[i].get();
        if (child->getParentID() != getObjectID())
            continue;
        const bool inPlace = i < mChildren.size() && mChildren[i].get() == child;
        detachChild(child, inPlace ? i : size_t(child->indexIn(this)));
        out.push_back(all[i]);
    }
    const ObjectID self = getObjectID();
    mChildren.erase(std::remove_if(mChildren.begin(), mChildren.end(),
                                   [self](const ObjectPtr<H5Element>& e) { return e->getParentID() != self; }),
                    mChildren.end());
    if (mChildren.empty())
        clearLayout();
    else
        for (const auto& child : out)
            if (child->getParentID() != self)
                removeLayout(child->getLayout());
    markStylesUp(element_dirty_layout_styles);
    noteChildIndex(-1);
    if (hasPaintOrder())
        sortChildren();
    return out;
}

void H5ElementTag::clearRecursive() {
    // Over a list of its own, so a deep tree needs no call per level: each box reports its children removed in
    // order, and a child box is emptied before it loses its parent.
    struct Level {
        ObjectPtr<H5ElementTag> box;
        size_t next;
    };
    std::vector<Level> levels;
    levels.push_back({ObjectPtr<H5ElementTag>(this), 0});
    while (!levels.empty()) {
        H5ElementTag* box = levels.back().box.get();
        size_t& next = levels.back().next;
        if (next == 0 && box->mFlow)
            box->mFlow->itemsValid = false;
        if (next < box->mChildren.size()) {
            ObjectPtr<H5Element> child = box->mChildren[next++];
            reportRemoved(box, child.get(), -1);
            if (child->getType() & kTypeBox)
                levels.push_back({ObjectPtr<H5ElementTag>(static_cast<H5ElementTag*>(child.get())), 0});
            else
                child->setParent(nullptr);
            continue;
        }
        ObjectPtr<H5ElementTag> done = std::move(levels.back().box);
        levels.pop_back();
        done->clearLayout();
        done->mChildren.clear();
        if (done->mRare)
            done->mRare->paintOrder.clear();
        done->childrenCleared();
        if (!levels.empty())
            done->setParent(nullptr);
    }
}

// ---- layout nodes ----

bool H5ElementTag::measuresLines() const {
    return mFlowInlineRoot && getLayout() && YGNodeHasMeasureFunc(getLayout()->getNode());
}

// An inline root's node measures its lines and holds no children: the flow places a new child's node.
bool H5ElementTag::leavesChildToFlow(H5CssLayout* child) {
    if (!measuresLines())
        return false;
    if (YGNodeRef former = YGNodeGetParent(child->getNode()))
        YGNodeRemoveChild(former, child->getNode());
    setDirty(element_dirty_layout_styles);
    return true;
}

void H5ElementTag::appendLayout(H5CssLayout* child) {
    if (!getLayout())
        return;
    if (child && leavesChildToFlow(child))
        return;
    if (child)
        getLayout()->appendChild(child);
    setDirty(element_dirty_layout_styles);
}

void H5ElementTag::insertLayout(H5CssLayout* reference, H5CssLayout* child) {
    if (!getLayout())
        return;
    if (child && leavesChildToFlow(child))
        return;
    if (child) {
        const int i = reference ? getLayout()->findChild(reference) : -1;
        // A child node that already hangs under another node is moved, not shared.
        getLayout()->removeChild(child);
        if (i >= 0)
            getLayout()->insertChild(static_cast<unsigned long>(getLayout()->findChild(reference)), child);
        else
            getLayout()->appendChild(child);
    }
    setDirty(element_dirty_layout_styles);
}

void H5ElementTag::removeLayout(H5CssLayout* child) {
    if (!getLayout())
        return;
    if (child)
        getLayout()->removeChild(child);
    markStylesUp(element_dirty_layout_styles);
}

void H5ElementTag::clearLayout() {
    if (!getLayout())
        return;
    getLayout()->removeAllChildren();
    setDirty(element_dirty_layout_styles);
}

// ---- initialisation and paint order ----

void H5ElementTag::init() {
    TW_PROFILE_SCOPE("init", "init_H5ElementTag");
    H5Element::init();
    // Of each run of whitespace-only children only the first stays.
    for (size_t i = 0; i < mChildren.size(); ++i) {
        if (!mChildren[i]->isWhiteSpace())
            continue;
        size_t j = i + 1;
        while (j < mChildren.size() && mChildren[j]->isWhiteSpace())
            ++j;
        // Dropped entries keep their parent link; their layout nodes leave this box's node now.
        for (size_t k = i + 1; k < j; ++k)
            if (getLayout() && mChildren[k]->getLayout())
                getLayout()->removeChild(mChildren[k]->getLayout());
        mChildren.erase(mChildren.begin() + static_cast<std::ptrdiff_t>(i + 1),
                        mChildren.begin() + static_cast<std::ptrdiff_t>(j));
    }
    for (size_t i = 0; i < mChildren.size(); ++i) {
        ObjectPtr<H5Element> child = mChildren[i];
        hf_passLevel([&] { child->init(); });
    }
}

bool H5ElementTag::haveInlineChild() {
    for (const auto& child : mChildren)
        if (!child->isWhiteSpace())
            return true;
    return false;
}

void H5ElementTag::sortChildren() {
    TW_PROFILE_SCOPE(__FUNCTION__, "sortChildren");
    ElementList& order = rare().paintOrder;
    order = mChildren;
    // Stable, with text nodes counting as z-index 0: a strict weak ordering, so equal z-indexes keep document order.
    // At the same z-index the boxes that declare no position come first, then floats, as browsers paint the normal
    // flow below floats and floats below positioned boxes.
    auto key = [](const ObjectPtr<H5Element>& e) {
        if (!(e->getType() & kTypeBox))
            return int64_t(0);
        const H5ElementTag* box = static_cast<const H5ElementTag*>(e.get());
        const bool floats = box->mFlow && box->mFlow->floatSide && box->mAbsoluteAlone;
        return int64_t(box->getZindex()) * 4 + (box->positionDeclared() ? 2 : floats ? 1 : 0);
    };
    std::stable_sort(order.begin(), order.end(),
                     [&](const ObjectPtr<H5Element>& a, const ObjectPtr<H5Element>& b) { return key(a) < key(b); });
}

// ---- dirty marks ----

void H5ElementTag::setDirtyPassdown(uint32_t flag, bool propagate) {
    mFlags |= (flag << kDirtyShift) & kDirtyMask;
    needUpdate(propagate);
    if (flag & element_dirty_layout_node)
        needStep();
    for (const auto& child : mChildren)
        hf_passLevel([&] { child->setDirtyPassdown(flag, false); });
}

void H5ElementTag::matrixDirty(bool deep) {
    mFlags &= ~kFlagMatrixValid;
    if (!deep)
        return;
    // A stale child passes the change on when it is brought up to date, so the walk stops there: each element is
    // marked once per change of its ancestors' matrices, not once per ancestor.
    walkBelow([](H5Element& child) {
        if (!child.hasFlag(kFlagMatrixValid))
            return false;
        child.setFlag(kFlagMatrixValid, false);
        return true;
    });
}

std::vector<H5ElementTag*>& H5ElementTag::walkStack() {
    thread_local std::vector<H5ElementTag*> pending;
    return pending;
}

// ---- events ----

// ---- queries ----

std::vector<ObjectPtr<H5Element>> H5ElementTag::selectAll(const stringT& selectorText) {
    std::vector<ObjectPtr<H5Element>> out;
    H5SelectorQuery query;
    if (query.parse(selectorText))
        query.collect(this, true, SIZE_MAX, out);
    return out;
}

std::vector<ObjectPtr<H5Element>> H5ElementTag::selectAll(const H5CssSelector& selector) {
    std::vector<ObjectPtr<H5Element>> out;
    selectAll(selector, out);
    return out;
}

void H5ElementTag::selectAll(const H5CssSelector& selector, std::vector<ObjectPtr<H5Element>>& out) {
    H5SelectorQuery(selector).collect(this, true, SIZE_MAX, out);
}

ObjectPtr<H5Element> H5ElementTag::selectOne(const stringT& selectorText) {
    std::vector<ObjectPtr<H5Element>> found;
    H5SelectorQuery query;
    if (query.parse(selectorText))
        query.collect(this, true, 1, found);
    return found.empty() ? nullptr : found[0];
}

ObjectPtr<H5Element> H5ElementTag::selectOne(const H5CssSelector& selector) {
    std::vector<ObjectPtr<H5Element>> found;
    H5SelectorQuery(selector).collect(this, true, 1, found);
    return found.empty() ? nullptr : found[0];
}

std::vector<ObjectPtr<H5Element>> H5ElementTag::getElementsByClassName(const char* name) {
    std::vector<ObjectPtr<H5Element>> out;
    const char* wanted = name ? name : "";
    H5Document::forEachElement(this, [&out, wanted](H5Element* e) {
        const char* cls = e->getAttr("class", nullptr);
        if (cls && strcmp(cls, wanted) == 0)
            out.push_back(ObjectPtr<H5Element>(e));
    });
    return out;
}

std::vector<ObjectPtr<H5Element>> H5ElementTag::getElementsByTagName(const char* name) {
    std::vector<ObjectPtr<H5Element>> out;
    const stringT wanted(name ? name : "");
    H5Document::forEachElement(this, [&out, &wanted](H5Element* e) {
        if (e->getTagName() == wanted)
            out.push_back(ObjectPtr<H5Element>(e));
    });
    return out;
}

int H5ElementTag::cvtUnits(H5CssLength& length, int fontSize, int base) {
    // Every length of every style pass comes here: the document is read without taking a reference (one at a count
    // of 0 is being destroyed).
    const H5Document* doc = static_cast<H5Document*>(ThreadSafeObjectLifeSet::get(mDocument));
    if (doc && doc->refCount() > 0)
        return doc->cvtUnits(length, fontSize, base);
    if (length.isKeyword())
        return 0;
    if (length.unit() == H5CssLength::kUnitPercent || length.unit() == H5CssLength::kUnitCalc)
        return csstext::truncToInt(std::clamp(double(length.resolve(float(base))), -double(H5Document::kMaxLengthPx),
                                              double(H5Document::kMaxLengthPx)));
    if (length.unit() == H5CssLength::kUnitEm)
        length.setNumber(static_cast<float>(csstext::truncToInt(length.value() * fontSize + 0.5f)),
                         H5CssLength::kUnitPx);
    const float held = std::clamp(length.value(), -float(H5Document::kMaxLengthPx), float(H5Document::kMaxLengthPx));
    if (!(held == length.value()))
        length.setNumber(held == held ? held : 0.0f, length.unit());
    return csstext::truncToInt(length.value());
}

BorderRadiuses H5ElementTag::calcBorderRadii(int width, int height) const {
    return styles().borders ? styles().borders->radius.calcPercents(width, height) : BorderRadiuses();
}

bool H5ElementTag::loadImage(const stringT& url, ObjectPtr<ImageHandler>& out) {
    ObjectPtr<H5Document> doc = getDocument();
    H5Window* window = doc ? doc->getWindow() : nullptr;
    return window && window->loadBackgroundImage(url.c_str(), this, out);
}

} // namespace tovri
