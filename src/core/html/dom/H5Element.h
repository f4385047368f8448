#pragma once
// The node base of the document tree: tag name, attributes, id, class names, text, links to the parent and the
// document, dirty flags, the layout node and the geometry every node carries. View thread only.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "TwDrawTypes.h"
#include "common/private/stringT.h"
#include "core/helper/NameString.h"
#include "core/helper/ReferrenceObject.h"
#include "core/html/css/H5CssEnums.h"
#include "core/html/css/H5Style.h"
#include "core/html/style/H5ClassList.h"
#include "core/html/dom/H5AttributeMap.h"
#include "core/html/dom/IMutationObserverMgr.h"
#include "core/html/events/ElementEvent.h"
#include "core/html/events/EventTarget.h"
#include "core/html/style/H5CssLayout.h"
#include "core/html/style/H5CssSelector.h"
#include "core/script/runtime/CallStack.h"
#include "tinystl/unordered_map.h"

namespace tovri {

class BackGround;
class H5Document;
class H5RestyleReach;
class H5StyleSheet;
struct H5FrameScope;
struct FontItem;
class TouchEvent;
class ViewMemory;
struct TouchPointerCtx;

// Dirty values a node collects until its update; stored in flag bits 13..26.
enum element_dirty_flag : uint32_t {
    element_dirty_layout_styles = 0x2,
    element_dirty_render_styles = 0x4,
    element_dirty_layout_node = 0x8,
    element_dirty_style_sheets = 0x20,
    element_dirty_sort_children = 0x40,
};

// Live and created instances of a class, changed atomically.
struct InstanceCounter {
    std::atomic<int32_t> live{0};
    std::atomic<int32_t> created{0};
};

class H5Element : public EventTarget {
    TW_SCRIPT_CLASS(H5Element, "H5Element")
public:
    // Element kind bits of getType().
    enum Type : uint32_t {
        kTypeNode = 0x1,
        kTypeBox = 0x2,
        kTypeDiv = 0x4,
        kTypeScript = 0x8,
        kTypeBody = 0x10,
        kTypeHtml = 0x20,
        kTypeHead = 0x40,
        kTypeImage = 0x80,
        kTypeText = 0x100,
        kTypeStyle = 0x200,
        kTypeInput = 0x1000,
        kTypeLink = 0x4000,
        kTypeComment = 0x8000,
        kTypeVideo = 0x10000,
        kTypeAudio = 0x20000,
        kTypeLineBreak = 0x40000,
        kTypeMeta = 0x80000,
        kTypeTextField = 0x100000,
        kTypeCanvas = 0x200000,
        kTypeLottie = 0x400000,
        kTypeSlot = 0x800000,
        kTypeTextArea = 0x1000000,
        kTypeTitle = 0x2000000,
        kTypeDocument = 0x4000000,
    };

    // Bits of the flag word.
    static constexpr uint32_t kFlagHidden = 1u << 0;
    static constexpr uint32_t kFlagMeasure = 1u << 1;
    static constexpr uint32_t kFlagMatrixValid = 1u << 2;
    static constexpr uint32_t kFlagNeedUpdate = 1u << 3;
    static constexpr uint32_t kFlagNeedRepaint = 1u << 4;
    static constexpr uint32_t kFlagReserved5 = 1u << 5;
    // Set by a text field on the nodes whose text it draws itself: their own paint draws no background.
    static constexpr uint32_t kFlagTextCollected = kFlagReserved5;
    static constexpr uint32_t kPointerEventsShift = 6;
    static constexpr uint32_t kPointerEventsMask = 3u << kPointerEventsShift;
    static constexpr uint32_t kInitStageShift = 8;
    static constexpr uint32_t kInitStageMask = 0x1Fu << kInitStageShift;
    static constexpr uint32_t kDirtyShift = 13;
    static constexpr uint32_t kDirtyMask = 0x3FFFu << kDirtyShift;
    // The class attribute's text is the class names joined by single spaces, none holding a space or a quote: a
    // name can be appended to both without splitting the text again.
    static constexpr uint32_t kFlagClassJoined = 1u << 27;
    // Class names were appended since the class rules were last matched (see flushClassStyles).
    static constexpr uint32_t kFlagClassStylePending = 1u << 28;
    // Cached answer of shouldInit (see mRootEpoch).
    static constexpr uint32_t kFlagUnderRoot = 1u << 29;
    // This element or one below it needs the per-frame animation step (see needStep).
    static constexpr uint32_t kFlagNeedStep = 1u << 30;
    // Set for one frame that laid nothing out on the elements that layoutsEachFrame and their ancestors.
    static constexpr uint32_t kFlagLayoutStepPath = 1u << 31;

    typedef H5AttributeMap AttributeMap;
    // What the document hands to every paint call.
    struct ElementPaintArg;

    static InstanceCounter sCounter;
    // The child-list entries this thread's tree edits stepped over to find a child or shifted to close its place
    // (an edit of a wide parent near the child it last touched steps over none).
    struct TreeEditCounter {
        std::atomic<uint64_t> childSteps{0};
    };
    static constinit thread_local TreeEditCounter sTreeEdits;

    H5Element(H5Document* document, bool withLayout);
    ~H5Element() override;
    H5Element(const H5Element&) = delete;
    H5Element& operator=(const H5Element&) = delete;

    H5Element* toElement() override { return this; }
    bool isDocumentNode() const override { return (getType() & kTypeDocument) != 0; }
    // A script element that markup parsed apart from the page marks itself never to load or run (see
    // H5ElementScript); other elements have nothing to mark.
    virtual void markAlreadyStarted() {}
    // The parent, or the document above the document's root element.
    EventTarget* getParentTarget() override;
    // An input, button, select or textarea with a "disabled" attribute (its click() does nothing).
    bool isDisabledControl() const;
    // True for the html element and everything under it.
    bool reachable() override;
    // Outside the document, the wrappers of a tree's nodes form one ring for the collector: each reports the
    // reference of the next node in tree order that has a collectable wrapper (round to the first), so a wrapper
    // the page reaches keeps every wrapper of its tree, and the tree goes as a whole.
    const JSValue& markedWrapper(JSRuntime* rt, JS_MarkFunc* mark) override;

    virtual uint32_t getType() const { return kTypeNode; }
    virtual size onMeasure(float width, H5CssLayout::measure_mode widthMode, float height,
                           H5CssLayout::measure_mode heightMode);
    virtual float onGetBaseline(float width, float height);
    virtual void onLayoutDirty();
    // Sets the needs-update bit; with up, on every ancestor too. The walk up ends at an ancestor marked by such a
    // walk since the last time any needs-update bit was cleared: its ancestors are marked already.
    virtual void needUpdate(bool up);
    virtual bool isPseudo() { return false; }
    virtual void layout(float dt);
    // Whether layout(dt) has work of its own every frame (text state, scrolling, a box laid out on its own),
    // beyond reading the layout node's results: frames that lay nothing out again still walk to such elements.
    virtual bool layoutsEachFrame() { return false; }
    // Where a layout walk of the document lists the elements that layoutsEachFrame (null outside one).
    static constinit thread_local std::vector<WeakPtr<H5Element>>* tEachFrameLayout;
    // Set while a script's layout or style read brings the tree up to date between two frames: animations are
    // sampled, not stepped, and no element runs a handler, a media step or a timer of its own; the frame does.
    static constinit thread_local bool tReadPass;
    // Set while a frame that laid nothing out walks only the paths to the elements marked kFlagLayoutStepPath.
    static constinit thread_local bool tLayoutStepWalk;
    // In such a walk after one layout pass: that pass's number, and the walk also enters the boxes whose results
    // the pass changed (0: it enters only the marked paths).
    static constinit thread_local uint32_t tLayoutPass;
    // Elements that took their rectangle from their layout node, per thread (a test counter).
    static constinit thread_local uint64_t tLayoutReads;
    // Children a box's layout walk looked at, entered or not, per thread (a test counter).
    static constinit thread_local uint64_t tLayoutVisits;
    virtual void calcLayout(float, float) {}
    virtual void doSetAttribute(const NameString& name, const stringT& value);
    // An attribute other than id, class and style, by its text: looks the name up (without interning it) for
    // doSetAttribute; elements that keep any name override it.
    virtual void doSetAttributeText(const stringT& name, const stringT& value);
    // After the style attribute was removed.
    virtual void styleAttributeRemoved() {}
    virtual void setLayoutRectangle(const position& rect);
    virtual bool isClipCondition() const;
    virtual position getClipRectangle();
    virtual const matrix& getClipMatrix();
    virtual const position& getBoundingBox();
    virtual void validateMatrix();
    // This element's matrices from its parent's, which are up to date.
    void validateOwnMatrix();
    virtual void getTransformMatrix(matrix& out);
    // The per-frame animation step of this element and of the marked subtrees below it; true when a value changed.
    // It leaves kFlagNeedStep set only while this element or one below it needs the step.
    virtual bool animate(double) {
        mFlags &= ~kFlagNeedStep;
        return false;
    }
    // Consumes the dirty bits; answers whether a repaint was pending.
    virtual bool update(float dt);
    virtual bool hasPositionedChildren() { return false; }
    virtual bool hasVisibleChildren() { return false; }
    virtual bool paint(ElementPaintArg*) { return false; }
    virtual void setDirty(uint32_t flag);
    virtual void setDirtyPassdown(uint32_t flag, bool passdown);
    virtual void matrixDirty(bool);
    virtual bool isPositionFixed() { return false; }
    virtual WeakPtr<H5Element> getNextSibling();
    virtual visibility getVisibility(bool) const { return visibility_hidden; }
    // The visibility the paint argument carries ("inherit" without one).
    virtual visibility getVisibilityFast(ElementPaintArg* arg) const;
    virtual std::vector<ObjectPtr<H5Element>> selectAll(const stringT&) { return {}; }
    virtual std::vector<ObjectPtr<H5Element>> selectAll(const H5CssSelector&) { return {}; }
    virtual void selectAll(const H5CssSelector&, std::vector<ObjectPtr<H5Element>>&) {}
    virtual ObjectPtr<H5Element> selectOne(const stringT&) { return nullptr; }
    virtual ObjectPtr<H5Element> selectOne(const H5CssSelector&) { return nullptr; }
    virtual int insertChild(size_t, H5Element*) { return 0; }
    virtual int appendChild(H5Element*) { return 0; }
    virtual int removeChild(H5Element*) { return 0; }
    virtual void clearRecursive() {}
    virtual const stringT& getTagName() const { return *mTagName; }
    virtual void setTagName(const char* name) { assignTagName(name ? name : ""); }
    virtual void setData(const char*) {}
    virtual int getChildrenCount() const { return 0; }
    virtual ObjectPtr<H5Element> getChild(int) const { return nullptr; }
    virtual int getSiblingIndex() const { return 0; }
    // This node's index among parent's children, -1 when it is not one. The index of the child the parent last
    // answered is tried first, so a walk from sibling to sibling does not scan the parent at each step.
    int indexIn(const H5Element* parent) const;
    // The index of the child last looked up or answered (-1: none), and its setter: a guess, checked before use.
    virtual int lastChildIndex() const { return -1; }
    virtual void noteChildIndex(int) const {}
    virtual overflow getOverflow() const { return overflow_visible; }
    virtual void applyStyleSheet(const H5StyleSheet&) {}
    virtual void refreshStyles() {}
    virtual bool isWhiteSpace() { return false; }
    virtual void onLoad();
    virtual void onUnload();
    virtual void onError();
    virtual void onFocus();
    virtual void onBlur();
    virtual bool onFocusout();
    virtual bool onFocusin();
    virtual bool onTransitionstart(const char*) { return false; }
    virtual bool onTransitionend(const char*) { return false; }
    virtual bool onAnimationstart(const char*) { return false; }
    virtual bool onAnimationend(const char*) { return false; }
    virtual bool onAnimationiteration(const char*) { return false; }
    virtual bool onMouseOver(int, int) { return false; }
    virtual bool onMouseOut(int, int) { return false; }
    virtual bool onMouseEnter(H5Element*, int, int) { return false; }
    virtual bool onMouseLeave(H5Element*, int, int) { return false; }
    virtual bool onLbuttonDown() { return false; }
    // Own actions of a level after its event went along the path (a field's caret, a link's navigation): the
    // click's unless a handler prevented it; the drag's from the dragged element up until one answers true.
    virtual bool onClick(WeakPtr<H5Element>, int, int) { return false; }
    virtual bool onMouseScroll(int, int) { return false; }
    virtual bool onDrag(int, int, bool, WeakPtr<H5Element>) { return false; }
    virtual bool onDragStart(int, int, WeakPtr<H5Element>) { return false; }
    virtual bool onDragEnd(int, int, WeakPtr<H5Element>) { return false; }
    virtual bool onTouchStart(const ObjectPtr<TouchEvent>&) { return false; }
    virtual bool onTouchMove(const ObjectPtr<TouchEvent>&) { return false; }
    virtual bool onTouchEnd(const TouchPointerCtx&, const ObjectPtr<TouchEvent>&, bool) { return false; }
    virtual bool onTouchCancel(const ObjectPtr<TouchEvent>&) { return false; }
    virtual bool findStylesChanges() { return false; }
    // The "cursor" style of boxes; nodes have none.
    virtual const char* getCursor() { return nullptr; }
    virtual bool isPointInside(int x, int y);
    virtual bool isPointOutClip(int x, int y);
    virtual bool setPseudoClass(const char*, bool) { return false; }
    // Sets or clears a pseudo-class ("hover") and restyles what the rules on it reach: this box, the boxes below
    // it, its later siblings and the boxes below those. True when the state changed.
    virtual bool changePseudoClass(const char* name, bool on) { return setPseudoClass(name, on); }
    virtual white_space getWhiteSpace() const { return white_space_normal; }
    virtual display getDisplay() const { return display_none; }
    virtual void parseLayoutStyles(bool force);
    virtual void parseRenderStyles(bool) {}
    virtual void drawBackground() {}
    virtual const char* getStyleProperty(const char*, bool, const char*) { return nullptr; }
    // The resolved font of boxes (text nodes answer their parent's); nodes have none.
    virtual const FontItem* getFont() const { return nullptr; }
    virtual int getFontSize() const { return 0; }
    // Text and comment nodes keep their text themselves; other nodes in their rare record.
    virtual const stringT& getText() const { return mRare ? mRare->text : emptyText(); }
    virtual void setText(const stringT& text) {
        if (mRare || !text.empty())
            rareRecord().text = text;
    }
    virtual int getNodeType() const { return 1; }
    virtual void parseAttributes();
    // Match flags of a selector chain or compound (0: no match; box elements answer, other nodes never match).
    virtual int32_t select(const H5CssSelector&, bool) { return 0; }
    virtual int32_t select(const CssElementSelector&, bool) { return 0; }
    virtual H5Element* findAncestor(const H5CssSelector&, bool, bool*) { return nullptr; }
    virtual bool isAncestor(H5Element* element);
    virtual H5Element* findAdjacentSibling(H5Element*, const H5CssSelector&, bool, bool*) { return nullptr; }
    virtual H5Element* findSibling(H5Element*, const H5CssSelector&, bool, bool*) { return nullptr; }
    virtual bool isFirstChildInline(const H5Element*) { return false; }
    virtual bool isLastChildInline(const H5Element*) { return false; }
    virtual bool haveInlineChild() { return false; }
    virtual void getContentSize(size&) {}
    virtual void init();
    virtual int getZindex() const { return 0; }
    virtual void setZindex(int) {}
    virtual bool isNthChild(H5Element*, int, int, bool) { return false; }
    virtual bool isNthLastChild(H5Element*, int, int, bool) { return false; }
    virtual bool isOnlyChild(H5Element*, bool) { return false; }
    virtual void addStyle(ObjectPtr<H5Style>) {}
    virtual H5Element* getElementByPoint(int, int) { return nullptr; }
    virtual H5Element* getChildByPoint(int, int, int) { return nullptr; }
    // An iframe shows the tree under doc (its document node; null: none) with the rules of css; other elements
    // show no frame.
    virtual void showFrame(H5Element* /*doc*/, const stringT& /*css*/) {}
    // The first background layer of boxes that draw one; nodes have none.
    virtual BackGround* getBackground(bool) { return nullptr; }
    virtual void execute() {}
    virtual stringT getDebugPath(const char* event);
    virtual float height() const { return geometry().layoutRect.height; }
    virtual float width() const { return geometry().layoutRect.width; }
    virtual edges getPaddings() const { return edges(); }
    virtual edges getBorders() const { return edges(); }
    virtual edges getMargins() const { return edges(); }

    // Tree links.
    ObjectPtr<H5Element> getParent() const;
    ObjectID getParentID() const { return mParent; }
    // A subtree waiting for an update makes its new ancestors wait too.
    // A subtree whose style marks are trusted to the top ends that trust when it gets a parent.
    // Below a parent known to be outside the document's tree no answer of shouldInit turns to "yes": building a
    // detached tree keeps the answers, so each level is asked once.
    void setParent(H5Element* parent) {
        childListChanged(this, mParent, parent);
        const bool outside =
            parent && parent->mDocument == mDocument && parent->underRootKnown() && !parent->hasFlag(kFlagUnderRoot);
        treeChanged(parent != nullptr && !outside, parent == nullptr || mParent != 0);
        mParent = parent ? parent->getObjectID() : 0;
        if (parent && styleMarksTrusted())
            clearedStyleMark();
        if (parent && (mFlags & kFlagNeedUpdate))
            parent->needUpdate(true);
        if (parent && (mFlags & kFlagNeedStep))
            parent->needStep();
    }
    ObjectPtr<H5Document> getDocument() const;
    // The document without a reference taken, null once it is being destroyed.
    H5Document* liveDocument() const;
    // The view budget this node counts against (null for a document without a window).
    ViewMemory* viewMemory() const { return mMemory; }
    // Of the bytes a page's markup makes an element hold besides the node (attribute values, a script's code), those
    // the node's fixed charge does not cover: the first kMarkupBytesInNode are in it.
    static constexpr uint64_t kMarkupBytesInNode = 256;
    static uint64_t markupCharge(uint64_t bytes) { return bytes > kMarkupBytesInNode ? bytes - kMarkupBytesInNode : 0; }
    // Charges bytes (a markupCharge) to the view's budget, given back when the node goes.
    void holdMarkupBytes(uint64_t bytes);
    // What holdMarkupBytes charged.
    uint64_t heldMarkupBytes() const { return mRare ? mRare->markupBytes : 0; }
    // The boxes a child leaves and enters count their children's marks again.
    static void childListChanged(H5Element* child, ObjectID from, H5Element* to);
    // Marks this element for the per-frame animation step, and its ancestors up to the first one marked already.
    void needStep();
    // The layout node, made on first use (an element enters a tree, has children or is styled, measured or read);
    // null for the elements made without one. The element owns it and releases it in its destructor.
    H5CssLayout* getLayout() const { return mLayout || !mWantsLayout ? mLayout : makeLayout(); }
    // The node when it was made already, without making it.
    H5CssLayout* madeLayout() const { return mLayout; }
    void needMeasure();
    bool shouldInit();

    // Geometry: in the layout node's wrapper when there is one, else in the rare record once set (an element
    // never laid out reads the zero rectangles and the identity matrix and holds nothing).
    const H5ElementGeometry& geometry() const {
        if (mLayout)
            return mLayout->geometry();
        return mRare && mRare->geometry ? *mRare->geometry : noGeometry();
    }
    const position& getLayoutRectangle() const { return geometry().layoutRect; }
    bool isFlowPlaced() const { return mFlowPlaced; }
    void setFlowPlaced(bool placed) { mFlowPlaced = placed; }
    position getLocalRectangle();
    const matrix& getLocalMatrix();
    const matrix& getGlobalMatrix();
    const matrix& getGlobalMatrixInverse();
    // A view point into this element's own coordinates, truncated toward zero, in place.
    void toClientSpace(int& x, int& y);
    bool isPointEvent() const { return (mFlags & kPointerEventsMask) == 0; }
    point getLastHitPoint() const { return mRare ? point{mRare->hitX, mRare->hitY} : point{0.0f, 0.0f}; }

    // Attributes: names are stored lower-cased.
    void setAttr(const char* name, const char* value);
    const char* getAttr(const char* name, const char* defaultValue) const;
    bool getAttrBool(const char* name, bool defaultValue) const;
    int getAttrInt(const char* name, int defaultValue) const;
    void setAttribute(const char* name, const char* value) { setAttr(name, value); }
    const char* getAttribute(const char* name) const { return getAttr(name, nullptr); }
    // The count of links to parents made or dropped on this thread (a class or attribute change leaves it).
    static uint32_t treeEpoch() { return sTreeEpoch; }
    bool hasAttribute(const char* name) const { return getAttr(name, nullptr) != nullptr; }
    void removeAttribute(const char* name) { setAttr(name, nullptr); }
    const AttributeMap& getAttributes() const { return mAttributes; }
    // The call's result: an array of {name, value} objects in the map's order. One result.
    int getAttributesJS(script::CallStack& stack);
    void setID(const stringT& id) { setAttr("id", id.c_str()); }
    const stringT& getID() const { return mRare ? mRare->id : emptyText(); }
    void updateId(const stringT& id);
    stringT getClassName() const;
    void setClassName(const char* text) { setAttr("class", text ? text : ""); }
    H5ClassList& getClassNames() { return mClassNames; }
    const H5ClassList& getClassNames() const { return mClassNames; }
    // Whether name is one of the class names; large lists are looked up through an index kept beside them.
    bool hasClassName(const stringT& name);
    // Appends names (none present yet) to the class names and the class attribute. Where the attribute is the
    // joined names and no name would be split, the text is extended and the class rules are matched again once,
    // before the next reader; otherwise the joined names are set as the attribute.
    void appendClassNames(const std::vector<stringT>& names);
    // The class names were changed in place: the index beside them is dropped.
    void classNamesChanged();
    // Matches the rules of this element and of the elements below it again, and marks all their styles; a box
    // outside any tree drops its rules until it is inserted.
    void refreshClassStyle();
    // The frame this element's tree is shown in (its top holds the scope), or null: the page's own tree, or one
    // that no iframe shows. Cheap while no frame is shown in any view.
    H5FrameScope* frameScope() const;
    // The sheet of the document's own rules for this element: its frame's, else the page's.
    const H5StyleSheet& ruleSheet(const H5Document& doc) const;
    // Makes this element the top of a frame's tree (scope) or of none (null).
    void setFrameScope(std::shared_ptr<H5FrameScope> scope);
    // Drops the rules of this element and of every element below it and matches them again with the built-in
    // sheet and ruleSheet (a frame's sheet set or changed).
    void rematchTree();
    // Whether the tree of this element hangs under a document of script's making (a frame's, a parsed one): its
    // style elements are not the page's. While a fragment is built for a context element, that context's tree.
    bool inMadeDocument() const;
    static constinit thread_local const H5Element* tFragmentContext;
    // Adds what a change of the name restyles by the document's sheets to reach.
    void noteStyleChange(H5RestyleReach& reach, H5StyleChange kind, const stringT& name) const;
    // Matches the rules again where reach says and marks the styles that changed.
    virtual void restyleReach(const H5RestyleReach&) {}
    // Has the rules that reach covers matched again before the next reader of rule styles (once however many
    // changes come first); nothing for 0.
    void queueRuleMatch(const H5RestyleReach& reach);
    // Matches the class rules of every element with appended class names again. Called by the readers of rule
    // styles and matched rules and by the frame.
    static void flushClassStyles() {
        if (sClassStylesPending && !sRestyleDepth)
            flushPendingClassStyles();
    }
    // Held by a pass that matches rules again: the changes still waiting are matched first, and those queued while
    // it runs wait for the next reader after it (a nested pass would free the boxes and blocks the outer one holds).
    struct RestylePass {
        RestylePass() {
            flushClassStyles();
            ++sRestyleDepth;
        }
        ~RestylePass() { --sRestyleDepth; }
        RestylePass(const RestylePass&) = delete;
        RestylePass& operator=(const RestylePass&) = delete;
    };
    // Counts the flushes that matched class rules again on this thread (rule styles may have changed).
    static constinit thread_local uint32_t sClassStyleFlushes;

    // Mutation observers of this element: forwarded with it to the registered manager.
    void getRegisteredMutationObserversOfType(MutationObserverOptionsMap& out, unsigned char type) {
        hf_getMutationObserverMgr()->elementGetRegisteredMutationObserversOfType(this, out, type);
    }
    void registerMutationObserver(MutationObserver& observer, unsigned char options,
                                  const std::set<stringT>& attributeNames) {
        hf_getMutationObserverMgr()->elementRegisterMutationObserver(this, observer, options, attributeNames);
    }
    void unregisterMutationObserver(IMutationObserverRegistration* registration) {
        hf_getMutationObserverMgr()->elementUnregisterMutationObserver(this, registration);
    }
    void registerTransientMutationObserver(IMutationObserverRegistration* registration) {
        hf_getMutationObserverMgr()->elementRegisterTransientMutationObserver(this, registration);
    }
    void unregisterTransientMutationObserver(IMutationObserverRegistration* registration) {
        hf_getMutationObserverMgr()->elementUnregisterTransientMutationObserver(this, registration);
    }
    void notifyMutationObserversNodeWillDetach() {
        hf_getMutationObserverMgr()->elementNotifyMutationObserversNodeWillDetach(this);
    }

    // Focus through the document.
    void focus();
    void blur();

    // The page's path is shared by the elements that name it one after the other (a page's elements all do).
    void setSourceInfo(const stringT& path, int line);

    // Fire functions: the handlers of this element, then, when climbing and not stopped, the parent's.
    bool fireonunload(const ObjectPtr<ElementEvent>& event, bool climb) { return fireon("onunload", event, climb); }
    bool fireonfocusin(const ObjectPtr<ElementEvent>& event, bool climb) { return fireon("onfocusin", event, climb); }
    bool fireonfocusout(const ObjectPtr<ElementEvent>& event, bool climb) { return fireon("onfocusout", event, climb); }

    // The flag word.
    uint32_t getFlags() const { return mFlags; }
    bool hasFlag(uint32_t bit) const { return (mFlags & bit) != 0; }
    void setFlag(uint32_t bit, bool on) {
        if (!on && (bit & kFlagNeedUpdate))
            clearedUpdateMark();
        if (!on && (mFlags & bit & kStyleMarkBits))
            clearedStyleMark();
        mFlags = on ? (mFlags | bit) : (mFlags & ~bit);
    }
    bool isDirty(uint32_t flag) const { return (mFlags & ((flag << kDirtyShift) & kDirtyMask)) != 0; }
    void clearDirty(uint32_t flag) {
        const uint32_t bits = (flag << kDirtyShift) & kDirtyMask;
        if (mFlags & bits & kStyleMarkBits)
            clearedStyleMark();
        mFlags &= ~bits;
    }
    // Sets dirty style bits (layout and render styles) here and on every ancestor, and the needs-update bit. The
    // walk up ends at an ancestor that a walk with both bits marked since the last time either bit was cleared
    // anywhere: its ancestors carry both already.
    void markStylesUp(uint32_t flag);
    // Elements visited by markStylesUp since the start (for tests).
    static uint64_t styleMarkSteps() { return sStyleMarkSteps; }
    int getInitStage() const;
    void setInitStage(int stage);
    void setPointerEvents(pointer_events value) {
        mFlags = (mFlags & ~kPointerEventsMask) | ((uint32_t(value) << kPointerEventsShift) & kPointerEventsMask);
    }

    // The declarations of the matched rules: elements whose rules give the same declarations share one block.
    const H5Style& readRuleStyle() {
        flushClassStyles();
        return *mRuleStyle;
    }
    // The same block for a change: a shared block is copied first, so the change is this element's alone.
    H5Style& getRuleStyle() {
        flushClassStyles();
        return ownRuleStyle();
    }
    // The inline declarations, made on first use (most elements have none).
    H5Style& getInlineStyle() {
        if (!mInlineStyle)
            mInlineStyle = new H5Style();
        return *mInlineStyle;
    }
    bool hasInlineStyle() const { return mInlineStyle != nullptr; }
    // The declarations the element derives from its own attributes (an image's width, an anchor's cursor), kept
    // apart from the inline text, which replaces only its own; null for the elements that make none.
    virtual const H5Style* attributeStyle() const { return nullptr; }
    std::vector<ObjectPtr<UsedSelector>>& getMatchedRules() {
        flushClassStyles();
        return mMatchedRules;
    }

protected:
    // The rule block of this element alone: a shared block is copied first.
    H5Style& ownRuleStyle() {
        if (mRuleStyle->refCount() > 1)
            mRuleStyle = new H5Style(*mRuleStyle);
        return *mRuleStyle;
    }
    // Empties the rule block (its marks stay), without copying a shared one.
    void clearRuleStyle();
    // Starts a rebuild of the rule block (see H5Style::beginRebuild); a shared block is left to its other holders
    // and the rebuild starts from an empty one with its marks.
    void beginRuleRebuild() {
        if (mRuleStyle->refCount() > 1)
            clearRuleStyle();
        ownRuleStyle().beginRebuild();
    }
    // Takes an equal block of the thread's shared blocks in place of this element's own.
    void shareRuleStyle() { mRuleStyle = H5Style::share(mRuleStyle); }
    // On a web page the attributes' declarations rank below the page's own rules: those are merged in again over
    // them (see combineOwnStyles).
    virtual void reapplyPageRules() {}
    // Merges the attribute-made and then the inline declarations into the rule block.
    void combineOwnStyles() {
        if (const H5Style* made = attributeStyle()) {
            ownRuleStyle().combine(*made);
            reapplyPageRules();
        }
        if (mInlineStyle)
            ownRuleStyle().combine(*mInlineStyle);
    }

    // Calls the handlers of key here, and while climbing and not stopped, on each live ancestor in turn.
    bool fireon(const char* key, const ObjectPtr<ElementEvent>& event, bool climb);
    // Default handler body: a fresh event of type on this element only.
    void fireOwn(const char* type);

    // The tag name as lower-cased text (see assignTagName).
    void assignTagName(const char* name);
    static const stringT& emptyText();

    // First: in the padding the base leaves.
    int32_t mSourceLine = 0;
    // See getLayout: only the constructor, makeLayout and the destructor touch it.
    mutable H5CssLayout* mLayout = nullptr;
    // Made with a layout node (see getLayout).
    bool mWantsLayout = false;
    // Placed by the inline formatting context of a block above it (standards mode): the layout node is not in the
    // kit's tree and the layout walk keeps the rectangle the block gave.
    bool mFlowPlaced = false;
    // mTagName is this element's own text rather than one of the known tag names.
    bool mOwnsTagName = false;
    std::shared_ptr<const stringT> mSourcePath;
    // A known tag name's shared text (they live to the process's end), or a text of this element's own.
    const stringT* mTagName;
    ObjectID mParent = 0;
    ObjectID mDocument = 0;
    // The budget of the view whose document made this node (null without a window): it holds kNodeBytes of it.
    ViewMemory* mMemory = nullptr;
    AttributeMap mAttributes;
    H5ClassList mClassNames;
    ObjectPtr<H5Style> mRuleStyle;
    ObjectPtr<H5Style> mInlineStyle;
    std::vector<ObjectPtr<UsedSelector>> mMatchedRules;
    uint32_t mFlags = kFlagNeedUpdate;

    // Calls of needUpdate since the start: a read of layout that saw the count knows whether anything changed.
    static uint64_t getChangeCount() { return sChangeCount; }
    // Frame scopes alive in every view (frameScope looks only while some are).
    static std::atomic<int> sFrameScopes;
    // Every clear of a needs-update bit ends the trust in the marks made before it.
    static void clearedUpdateMark() { ++sMarkEpoch; }
    // The same for the style bits that markStylesUp sets.
    static constexpr uint32_t kStyleMarkBits = (element_dirty_layout_styles | element_dirty_render_styles)
                                               << kDirtyShift;
    static void clearedStyleMark() { ++sStyleMarkEpoch; }
    bool styleMarksTrusted() const {
        return (mFlags & kStyleMarkBits) == kStyleMarkBits && mStyleMarkEpoch == sStyleMarkEpoch;
    }
    // Walks of needStep that set a mark, since the start: a step that sees the count move looks at its children's
    // marks again.
    static constinit thread_local uint64_t sStepWalks;
    // A link to a parent was made or dropped (or a document's root changed): the cached answers of shouldInit that
    // it may change are dropped (an insertion can only turn "no" into "yes", a removal "yes" into "no").
    static void treeChanged(bool inserted, bool removed) {
        hf_domChanged();
        ++sTreeEpoch;
        if (inserted)
            sLastInsertion = sTreeEpoch;
        if (removed)
            sLastRemoval = sTreeEpoch;
    }

private:
    H5CssLayout* makeLayout() const;
    struct ClassIndex;
    static void flushPendingClassStyles();
    // The class names replaced those of the previous attribute text: restyles what the rules on the names that came
    // or went reach.
    void classNamesReplaced(const stringT& previous);
    // Elements with appended class names whose rules are not matched yet. These counters and epochs are per
    // thread: a view's elements live on its thread, and views on other threads must not share them.
    static constinit thread_local size_t sClassStylesPending;
    // Passes of RestylePass running on this thread.
    static constinit thread_local uint32_t sRestyleDepth;

    static constinit thread_local uint32_t sMarkEpoch;
    static constinit thread_local uint64_t sChangeCount;
    static constinit thread_local uint32_t sStyleMarkEpoch;
    static constinit thread_local uint64_t sStyleMarkSteps;

    static constinit thread_local uint32_t sTreeEpoch;
    static constinit thread_local uint32_t sLastInsertion;
    static constinit thread_local uint32_t sLastRemoval;
    // Whether kFlagUnderRoot still answers shouldInit.
    bool underRootKnown() const {
        return mRootEpoch != 0 && mRootEpoch >= ((mFlags & kFlagUnderRoot) ? sLastRemoval : sLastInsertion);
    }

    // The local matrix and the inverse of the global one, made when first asked for (hit tests invert the global
    // matrix in place) and kept up to date by validateMatrix from then on.
    struct MatrixRecord {
        matrix local;
        matrix globalInverse;
    };
    MatrixRecord& matrixRecord();
    // A view point into this element's own coordinates (the inverse of the global matrix, not stored).
    point toLocal(float x, float y) const;

    // The epoch of the last walk up that marked this element (see needUpdate).
    uint32_t mMarkEpoch = 0;
    // The tree epoch at which kFlagUnderRoot was worked out (0: never).
    uint32_t mRootEpoch = 0;
    // The epoch of the last walk up that set both style bits here (see markStylesUp).
    uint32_t mStyleMarkEpoch = 0;

    // What few elements have, made on first use: the id, the text of a node other than a text or comment node
    // (a script's source, a style sheet's text), the point of the last hit test, the geometry of an element laid
    // out without a layout node, the index of a long class list and the matrices hit tests use.
    struct RareRecord {
        RareRecord();
        ~RareRecord();
        stringT id;
        stringT text;
        float hitX = 0.0f;
        float hitY = 0.0f;
        // The bytes of markup charged to the view's budget (holdMarkupBytes).
        uint64_t markupBytes = 0;
        // The geometry of an element without a layout node (moved into the node's wrapper when one is made).
        std::unique_ptr<H5ElementGeometry> geometry;
        // Beside a long class list (see hasClassName).
        std::unique_ptr<ClassIndex> classIndex;
        // The local matrix and the global one's inverse, once asked for (see matrixRecord).
        std::unique_ptr<MatrixRecord> matrices;
        // Set on the document node at the top of a tree an iframe shows.
        std::shared_ptr<H5FrameScope> frame;
    };
    // Drops the index beside the class names.
    void dropClassIndex();
    // The geometry to write: made where geometry() reads it.
    H5ElementGeometry& ownGeometry();
    static const H5ElementGeometry& noGeometry();
    RareRecord& rareRecord() {
        if (!mRare)
            mRare = std::make_unique<RareRecord>();
        return *mRare;
    }
    // The id is changed only through here (the document's id index follows it).
    void setIdText(const stringT& id);
    std::unique_ptr<RareRecord> mRare;
};

// The argument of every paint: the culling area in view coordinates, the pass (1: the tree, where fixed boxes only
// register themselves; any other value: the fixed boxes), whether children are painted without culling, and the
// visibility a child whose own visibility is inherit takes.
struct H5Element::ElementPaintArg {
    position area;
    int32_t pass = 1;
    bool paintAll = false;
    int32_t inheritedVisibility = visibility_visible;
};

inline visibility H5Element::getVisibilityFast(ElementPaintArg* arg) const {
    return arg ? visibility(arg->inheritedVisibility) : visibility_inherit;
}

} // namespace tovri
