#pragma once
// The box element: every element with a box. Its child list, pseudo-class state, selector matching, cascade and
// computed style. View thread only.

#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/html/css/FontItem.h"
#include "core/html/css/H5CssShadow.h"
#include "core/html/dom/AnimationComponent.h"
#include "core/html/dom/H5Element.h"
#include "core/html/dom/H5Scroll.h"
#include "core/html/dom/H5TokenList.h"
#include "core/html/events/ElementEvent.h"
#include "core/html/style/H5BackGround.h"
#include "core/html/style/H5CSSStyles.h"

namespace tovri {

class H5PropertyValue;
namespace flow {
struct InlineParams;
}
class H5StyleSheet;

// Index in "auto;none;scrollbar".
enum overflow_style : uint8_t {
    overflow_style_auto = 0,
    overflow_style_none = 1,
    overflow_style_scrollbar = 2,
};
// Index in "none;composite".
enum render_layer : uint8_t {
    render_layer_none = 0,
    render_layer_composite = 1,
};
typedef uint8_t style_display;
// "column;column-reverse;row;row-reverse"
enum flex_direction : uint8_t {
    flex_direction_column = 0,
    flex_direction_column_reverse = 1,
    flex_direction_row = 2,
    flex_direction_row_reverse = 3,
};
typedef uint8_t justify_content;
typedef uint8_t align_type;
typedef uint8_t flex_wrap;

class H5ElementTag : public H5Element, public IH5StyledBox, public ScrollEvents {
    TW_SCRIPT_CLASS(H5ElementTag, "H5ElementTag")
public:
    // Match flags of select().
    static constexpr int32_t kMatched = 0x01;
    static constexpr int32_t kAssumedPseudoClass = 0x02;
    static constexpr int32_t kPseudoBefore = 0x10;
    static constexpr int32_t kPseudoAfter = 0x20;

    explicit H5ElementTag(H5Document* document, const char* tagName = nullptr);
    // withLayout asks for a layout node; the third argument is not used.
    H5ElementTag(H5Document* document, bool withLayout, bool);
    ~H5ElementTag() override;

    uint32_t getType() const override { return kTypeBox | kTypeNode; }

    typedef std::vector<ObjectPtr<H5Element>> ElementList;
    static InstanceCounter sCounter;

    // ---- children, layout nodes, bubbling, selection ----
    // A script's click(): a "click" from this box along its path, then the own actions.
    virtual bool click();
    virtual bool shouldScrollOnDrag();
    virtual ElementList& children() { return mChildren; }
    virtual void setSrc(const char*) {}
    virtual stringT getSrc() { return stringT(); }
    virtual void setStyle(const stringT& text);
    virtual stringT getStyle();
    // The box's own action for a key after its handlers ran and none prevented it (a field's editing); true
    // when the key was used.
    virtual bool onKey(KeyboardEvent&) { return false; }
    virtual float getItemGrow() const { return mStyles ? mStyles->itemGrow : 0.0f; }
    virtual float getItemShrink() const { return mStyles ? mStyles->itemShrink : 0.0f; }
    virtual const H5CssLength& getItemBasis() const {
        static const H5CssLength kNone;
        return mStyles ? mStyles->itemBasis : kNone;
    }
    float getAspectRatio() const { return mStyles ? mStyles->aspectRatio : 0.0f; }
    float getFlex() const { return mStyles ? mStyles->flex : 0.0f; }
    virtual void getLayoutSize(size& out);
    // Min x, min y, max x, max y of the children's layout boxes.
    virtual const float* getLayoutBounding() { return childrenBounds(); }
    virtual bool insertBefore(H5Element* child, H5Element* reference);
    virtual void updateScrollInfo();
    virtual ElementList& getChildrenForPaint() {
        return mRare && !mRare->paintOrder.empty() ? mRare->paintOrder : mChildren;
    }
    virtual void calcChildOffset(const ObjectPtr<H5Element>& child, position& out);
    virtual void appendLayout(H5CssLayout* child);
    virtual void insertLayout(H5CssLayout* reference, H5CssLayout* child);
    virtual void removeLayout(H5CssLayout* child);
    virtual void clearLayout();
    void onScroll(int x, int y) override;

    void setDirtyPassdown(uint32_t flag, bool propagate) override;
    // Marks the styles to parse again after a change of one declared property of this box: the whole subtree for
    // a property that children take from their parent, else this box and the descendants that declare "inherit"
    // through an unbroken chain from it; for a colour or an opacity, the render styles of the descendants that take
    // it from their parent. own: what to parse again of this box.
    void styleChanged(const NameString& property,
                      uint32_t own = element_dirty_layout_styles | element_dirty_render_styles);
    // Makes the style attribute's text the whole inline block (null: the attribute is gone, and so is the block)
    // and marks the boxes that a new, changed or dropped declaration reaches (see styleChanged); when the page has
    // rules on the attribute, the boxes they can reach are matched again.
    void setStyleAttribute(const stringT* text);
    // The rule block again from the rules the box matched, then its own declarations: a declaration gone from the
    // inline block leaves what the rules give.
    void rebuildRuleStyle();
    // When the page has rules on the style attribute, matches them again where a change of this box's attribute
    // reaches; false when it has none.
    bool refreshStyleAttributeRules();
    // A script wrote the inline block through the style object: the attribute's text becomes the block's (the
    // change reported to the mutation observers when report is true).
    void inlineStyleWritten(bool report = true);
    void styleAttributeRemoved() override { setStyleAttribute(nullptr); }
    void matrixDirty(bool deep) override;
    std::vector<ObjectPtr<H5Element>> selectAll(const stringT& selectorText) override;
    std::vector<ObjectPtr<H5Element>> selectAll(const H5CssSelector& selector) override;
    void selectAll(const H5CssSelector& selector, std::vector<ObjectPtr<H5Element>>& out) override;
    ObjectPtr<H5Element> selectOne(const stringT& selectorText) override;
    ObjectPtr<H5Element> selectOne(const H5CssSelector& selector) override;
    int insertChild(size_t index, H5Element* child) override;
    int appendChild(H5Element* child) override;
    int removeChild(H5Element* child) override;
    // Takes every child out, first to last, as removeChild one by one would, and answers them in order; the list is
    // emptied once (not shifted per child). Where observers listen, the children go one by one.
    std::vector<ObjectPtr<H5Element>> takeChildren();
    // A box whose removeChild keeps state of its own: takeChildren goes through it child by child.
    virtual bool watchesChildRemovals() const { return false; }
    // Empties this box and every box below it (not only the children), iteratively.
    void clearRecursive() override;
    // After clearRecursive emptied this box.
    virtual void childrenCleared() {}
    int getChildrenCount() const override { return static_cast<int>(mChildren.size()); }
    ObjectPtr<H5Element> getChild(int index) const override;
    int getSiblingIndex() const override;
    int lastChildIndex() const override { return mChildHint; }
    void noteChildIndex(int index) const override { mChildHint = index; }
    bool haveInlineChild() override;
    void init() override;

    ObjectPtr<H5Element> getFirstChild() const;
    ObjectPtr<H5Element> getLastChild() const;
    ObjectPtr<H5Element> getNextElementSibling() const;
    std::vector<ObjectPtr<H5Element>> getElementsByClassName(const char* name);
    std::vector<ObjectPtr<H5Element>> getElementsByTagName(const char* name);
    // Rebuilds the paint order: the children by z-index, document order among equals.
    void sortChildren();
    // Made on first use, then the same list.
    ObjectPtr<H5TokenList> getTokenList() const;

    // ---- selector matching ----
    int32_t select(const H5CssSelector& selector, bool dynamic) override;
    void reapplyPageRules() override;
    // While one lives, ":scope" matches scope alone on this thread (by default it is ":root").
    class ScopeGuard {
    public:
        explicit ScopeGuard(const H5Element* scope);
        ~ScopeGuard();
        ScopeGuard(const ScopeGuard&) = delete;
        ScopeGuard& operator=(const ScopeGuard&) = delete;

    private:
        const H5Element* mSaved;
    };
    int32_t select(const CssElementSelector& compound, bool dynamic) override;
    // Whether e has what one class, id or attribute entry of a compound asks (not a pseudo-class or -element).
    static bool matchesAttributeEntry(const H5Element& e, const CssAttributeSelector& entry);
    H5Element* findAncestor(const H5CssSelector& selector, bool dynamic, bool* assumed) override;
    H5Element* findAdjacentSibling(H5Element* child, const H5CssSelector& selector, bool dynamic,
                                   bool* assumed) override;
    H5Element* findSibling(H5Element* child, const H5CssSelector& selector, bool dynamic, bool* assumed) override;
    bool isOnlyChild(H5Element* child, bool ofType) override;
    bool isNthChild(H5Element* child, int a, int b, bool ofType) override;
    bool isNthLastChild(H5Element* child, int a, int b, bool ofType) override;
    bool isFirstChildInline(const H5Element* child) override;
    bool isLastChildInline(const H5Element* child) override;
    // "an+b", "odd", "even" or a number; a and b are 0 when nothing is readable.
    void parseNthChildParams(stringT text, int& a, int& b);

    // Pseudo-classes ("hover", "active", "focus", "link"): true when the list changed.
    bool setPseudoClass(const char* name, bool on) override;
    const std::vector<stringT>& getPseudoClasses() const;
    // Re-tests the used selectors live; refreshes this element when one changed its outcome.
    bool findStylesChanges() override;
    bool changePseudoClass(const char* name, bool on) override;
    // The boxes a change of a class, id or attribute reaches match their rules again, each alone, marked by the
    // declarations that changed: this box, the boxes below it that can match a rule reaching there, the later
    // siblings and the boxes below them.
    void restyleReach(const H5RestyleReach& reach) override;
    // Matches this box's rules again (not the boxes below it) and marks what the changed declarations reach
    // (see styleChanged). Without builtIn the built-in sheet's matches are kept as they are.
    void matchRulesAgain(bool builtIn = true);
    // matchRulesAgain on each box below this one that reach says can match (generated boxes and the head's subtree
    // left out).
    void matchBelowAgain(const H5RestyleReach& reach);
    // Matches the rules of sheet from index firstIndex on (the rules a sheet appended) on this box and every box
    // below it: a box that matches one takes it in its cascade place and marks what changed; the others are left.
    void matchAddedRules(const H5StyleSheet& sheet, int32_t firstIndex);

    // ---- cascade ----
    void applyStyleSheet(const H5StyleSheet& sheet) override;
    void refreshStyles() override;
    void removeBeforeAfter();
    // The "::before" ("::after") child, created when missing; null when it cannot be made.
    H5Element* getElementBefore();
    H5Element* getElementAfter();
    void addStyle(ObjectPtr<H5Style> style) override;
    std::vector<ObjectPtr<UsedSelector>>& getUsedSelectors() {
        flushClassStyles();
        return mMatchedRules;
    }

    // ---- per-frame update and painting ----
    bool update(float dt) override;
    bool hasPositionedChildren() override { return mPositioned; }
    bool hasVisibleChildren() override { return mHasVisibleChildren; }
    // The list of children changed: the next update counts their marks again.
    void childMarksChanged() { mChildMarksStale = true; }
    void getTransformMatrix(matrix& out) override;
    bool paint(ElementPaintArg* arg) override;
    virtual void paintChildren(ElementPaintArg* arg);
    bool isClipCondition() const override;
    position getClipRectangle() override;
    const matrix& getClipMatrix() override;
    void drawBackground() override;
    // The shadows, background and borders of a box w x h at M; open sides (a line fragment's broken ends) draw
    // no border and no rounded corners.
    void drawBackgroundBox(const matrix& M, float w, float h, bool openLeft, bool openRight);
    BackGround* ownBackgroundLayer();
    // The content box in the box's own coordinates: the layout box less paddings and border widths.
    position getContentRectangle() const;

    // ---- computed style ----
    void parseLayoutStyles(bool force) override;
    void parseRenderStyles(bool force) override;
    void parseFont();
    bool isPositionFixed() override { return int(styles().position) == 2 && !(getType() & kTypeBody); }
    // Writes the computed layout values into the layout node; clears the layout-setup mark.
    virtual void setupYogaStyle();
    // Whether the element declares "transition-name" (the transition scope saves only such elements).
    bool hasTransitionMark() const { return mHasTransition; }
    void setHasTransition(bool on) {
        if (on != mHasTransition)
            sTransitionBoxes.fetch_add(on ? 1 : -1, std::memory_order_relaxed);
        mHasTransition = on;
    }
    // Boxes of every view that declare a transition: with none, a restyle has no transition to save.
    static std::atomic<int64_t> sTransitionBoxes;

    // ---- animation and transition declarations ----
    // Makes the animation component on first need.
    void checkAnimationComponent();
    // The start values of the marked descendants that this element's style pass restyles (their own update, which
    // would save them, does not run for them then); the update starts their transitions after the pass.
    struct RestyledTransition {
        ObjectPtr<H5ElementTag> element;
        std::unique_ptr<H5CssAnimatableSnapshot> from;
    };
    using RestyledTransitions = std::vector<RestyledTransition>;
    void saveRestyledTransitions(RestyledTransitions& out);
    // Parts of update: the style pass of a marked box, and the layout of a fixed box.
    void restyleOnUpdate();
    void layoutFixedOnUpdate(H5Document* doc, float dt);
    // Builds the animations from "animation-name" and its longhands; from and to are the records the clips start
    // from (the render-style pass gives the element's own for both).
    void parseAnimation(H5CSSStyles& from, H5CSSStyles& to);
    // Builds the transitions of "transition-name" from the record before a style change to the one after it.
    void parseTransition(const H5CSSStyles& before, const H5CSSStyles& after);
    void parseTransition(const IH5AnimatableStyle& before, const IH5AnimatableStyle& after);
    AnimationComponent* getAnimationComponent() const { return animationPart().get(); }
    // Stops every animation and transition of this box and of the boxes below it (the subtree left its tree).
    void stopAnimationsDeep();
    // What removeChild does for the child at index before the list lets it go (but the observers' part).
    void detachChild(H5Element* child, size_t index);
    bool allInlineChild();
    const char* getStyleProperty(const char* name, bool inherit, const char* fallback) override;
    const char* getStyleProperty(const NameString& name, bool inherit, const char* fallback) override;
    // The declared value getStyleProperty gives the text of, with its parsed form; null when there is none.
    const H5PropertyValue* getStyleValue(const NameString& name, bool inherit);
    // Makes what the declarations that call var() give for this box from its custom properties and its parent's:
    // the text with each var() replaced, "unset" where a name has no value and no fallback (or a cycle), and the
    // longhands of a shorthand that calls it. The style passes run it before they read.
    void substituteVariables();
    // While one lives on this thread (a style pass of box), the inherited answers of getStyleValue are kept: a child
    // read after its parent stops at the parent's answer instead of walking up to the box that declares the value.
    class InheritedReads {
    public:
        explicit InheritedReads(const H5ElementTag* box);
        ~InheritedReads();
        InheritedReads(const InheritedReads&) = delete;
        InheritedReads& operator=(const InheritedReads&) = delete;
    };
    // Style passes run over boxes (a test counter: the passes that did not return at once).
    struct StylePassCounter {
        std::atomic<uint32_t> layout{0};
        std::atomic<uint32_t> render{0};
        // Layout-style passes after which the next layout walk enters every box.
        std::atomic<uint32_t> wholeWalks{0};
        // Boxes that matched a sheet's rules.
        std::atomic<uint32_t> matches{0};
        // Box updates, and the children whose marks an update read (see childMarksChanged).
        std::atomic<uint32_t> updates{0};
        std::atomic<uint32_t> childMarkReads{0};
    };
    // Per thread: a view counts only its own passes.
    static constinit thread_local StylePassCounter sStylePasses;
    int getFontSize() const override { return record().fontSize; }
    const FontItem* getFont() const override { return &record().font; }
    H5CSSStyles& getComputedStyles() { return styles(); }
    const H5CSSStyles& getComputedStyles() const { return styles(); }
    display getDisplay() const override { return display(mDisplay); }
    void setDisplay(uint8_t index) { mDisplay = index & 3; }
    // The visibility, "inherit" resolved through the ancestors (visible at the top).
    visibility getVisibility(bool) const override;
    float getOpacity() const override { return styles().opacity; }
    white_space getWhiteSpace() const override { return white_space(mWhiteSpace); }
    int getTextTransform() const { return int(mTextTransform); }
    overflow getOverflow() const override { return overflow(mOverflow); }
    render_layer getRenderLayer() const { return render_layer(mRenderLayer); }
    pointer_events getPointerEvents() const {
        return pointer_events((getFlags() & kPointerEventsMask) >> kPointerEventsShift);
    }
    // A computed value as the script's computed-style object gives it; empty for a name not answered.
    stringT getComputedValue(const stringT& name);
    // The inline declarations as "name:value;" pairs.
    stringT getComputedStyle();

    // ---- layout pass and geometry ----
    void layout(float dt) override;
    // A scroller steps its scrolling and a fixed box is laid out on its own.
    bool layoutsEachFrame() override { return scrollPart() || isPositionFixed(); }
    void calcLayout(float width, float height) override;
    void getContentSize(size& out) override;
    position getAbsPosition();
    // Lays the page out when it changed, then a new rectangle of the box in the view, transforms included.
    ObjectPtr<DomRect> getBoundingClientRect();
    position getClientRect();

    // ---- attributes and input handlers ----
    void parseAttributes() override;
    void doSetAttribute(const NameString& name, const stringT& value) override;
    void onLoad() override;
    // Transition and animation events go along the path up to the window.
    bool onTransitionstart(const char* property) override;
    bool onTransitionend(const char* property) override;
    bool onAnimationstart(const char* name) override;
    bool onAnimationend(const char* name) override;
    bool onAnimationiteration(const char* name) override;
    bool onMouseOver(int x, int y) override;
    bool onMouseOut(int x, int y) override;
    bool onMouseEnter(H5Element* previous, int x, int y) override;
    bool onMouseLeave(H5Element* next, int x, int y) override;
    bool onLbuttonDown() override;
    // The change mark of an input element (the window sets it when the host finishes its text); boxes have none.
    virtual void setTriggerChange(bool) {}
    bool onMouseScroll(int a, int b) override;
    bool onTouchStart(const ObjectPtr<TouchEvent>& event) override;
    bool onTouchMove(const ObjectPtr<TouchEvent>& event) override;
    bool onTouchEnd(const TouchPointerCtx& pointer, const ObjectPtr<TouchEvent>& event, bool tap) override;
    bool onTouchCancel(const ObjectPtr<TouchEvent>& event) override;
    const char* getCursor() override;
    H5Element* getElementByPoint(int x, int y) override;
    H5Element* getChildByPoint(int x, int y, int mode) override;
    // Steps this element's animations and transitions and hands a changed layout node its styles, then steps the
    // children marked kFlagNeedStep in tree order (unmarked subtrees have nothing to step).
    bool animate(double now) override;
    // Elements stepped by animate on this thread since its start (for tests).
    static uint64_t stepVisits();
    // The computed visibility, or the inherited one the paint pass carries.
    using H5Element::getVisibilityFast;
    visibility getVisibilityFast(visibility inherited) const;
    int getZindex() const override { return styles().zIndex; }
    bool positionDeclared() const { return mPositionDeclared; }
    void setZindex(int z) override;
    void applyAnimationResult() { setupYogaStyle(); }

    // Fire functions: the handlers here, then, climbing and not stopped, the parent's.
    bool fireonmouseenter(const ObjectPtr<ElementEvent>& e, bool climb) { return fireon("onmouseenter", e, climb); }
    bool fireonmouseleave(const ObjectPtr<ElementEvent>& e, bool climb) { return fireon("onmouseleave", e, climb); }
    bool fireonmouseover(const ObjectPtr<ElementEvent>& e, bool climb) { return fireon("onmouseover", e, climb); }
    bool fireonmouseout(const ObjectPtr<ElementEvent>& e, bool climb) { return fireon("onmouseout", e, climb); }
    bool fireonmousemove(const ObjectPtr<ElementEvent>& e, bool climb) { return fireon("onmousemove", e, climb); }
    bool fireonmousedown(const ObjectPtr<ElementEvent>& e, bool climb) { return fireon("onmousedown", e, climb); }
    bool fireonmouseup(const ObjectPtr<ElementEvent>& e, bool climb) { return fireon("onmouseup", e, climb); }
    bool fireondragstart(const ObjectPtr<ElementEvent>& e, bool climb) { return fireon("ondragstart", e, climb); }
    bool fireondragend(const ObjectPtr<ElementEvent>& e, bool climb) { return fireon("ondragend", e, climb); }
    bool fireondragenter(const ObjectPtr<ElementEvent>& e, bool climb) { return fireon("ondragenter", e, climb); }
    bool fireondragover(const ObjectPtr<ElementEvent>& e, bool climb) { return fireon("ondragover", e, climb); }
    bool fireondragleave(const ObjectPtr<ElementEvent>& e, bool climb) { return fireon("ondragleave", e, climb); }
    bool fireonkeydown(const ObjectPtr<ElementEvent>& e, bool climb) { return fireon("onkeydown", e, climb); }
    bool fireonkeypress(const ObjectPtr<ElementEvent>& e, bool climb) { return fireon("onkeypress", e, climb); }
    bool fireontouchstart(const ObjectPtr<ElementEvent>& e, bool climb) { return fireon("ontouchstart", e, climb); }
    bool fireontouchmove(const ObjectPtr<ElementEvent>& e, bool climb) { return fireon("ontouchmove", e, climb); }
    bool fireontouchend(const ObjectPtr<ElementEvent>& e, bool climb) { return fireon("ontouchend", e, climb); }
    bool fireontouchcancel(const ObjectPtr<ElementEvent>& e, bool climb) { return fireon("ontouchcancel", e, climb); }
    bool fireonscroll(const ObjectPtr<ElementEvent>& e, bool climb) { return fireon("onscroll", e, climb); }

    // ---- properties ----
    void setTagName(const char* name) override;
    stringT getInnerHtml();
    stringT getOuterHtml();
    // Replaces the children by the parsed fragment. Markup that does not parse changes nothing and answers false,
    // with the parser's message in error when given.
    bool setInnerHtml(const char* html, stringT* error = nullptr);
    // Replaces this element in its parent by the parsed fragment; without a parent nothing changes. False with the
    // message when the markup does not parse.
    bool setOuterHtml(const char* html, stringT* error = nullptr);
    // Inserts the parsed fragment at "beforebegin", "afterbegin", "beforeend" or "afterend". 0 when done, -1 when
    // the markup does not parse (error holds the message), -2 for an unknown position, -3 when the position needs
    // a parent and there is none, -4 when the nodes would pass the view's memory budget (also false from the two
    // setters above, error being kViewMemorySpent).
    int insertAdjacentHtml(const char* position, const char* html, stringT* error = nullptr);
    void getElementHtmlStr(H5Element* element, stringT& out, bool withTags);
    void setText(const stringT& text) override;
    // The script setter of "style": an object of declarations or a text. Always 0.
    int setStyleJS(script::CallStack& stack);
    void addStyleProperty(const NameString& name, const char* value);
    int getScrollTop() const;
    int getScrollLeft() const;
    void setScrollTop(int value);
    void setScrollLeft(int value);
    // The layout reads of scripts: each sees the layout of the latest change (see updateLayoutForRead).
    int getScrollHeight();
    int getScrollWidth();
    float getClientWidth();
    float getClientHeight();
    edges getPaddings() const override;
    edges getBorders() const override;
    edges getMargins() const override;
    const WebColor& getColor() const { return styles().color; }
    const TextShadow& getTextShadow() const { return styles().textShadow; }
    BackGround* getBackground(bool) override;

    // ---- state the layout pass and input read ----
    // Whether the computed style record was made (see styles()).
    bool hasStyleRecord() const { return mStyles != nullptr; }
    H5CSSStyles& getStyles() { return styles(); }
    const H5CSSStyles& getStyles() const { return styles(); }
    void setOverflow(overflow o) { mOverflow = o & 0x1F; }
    flex_direction getFlexDirection() const { return flex_direction(mFlexDirection); }
    void setFlexDirection(flex_direction d) { mFlexDirection = d & 7; }
    bool isDraggable() const { return mDraggable; }
    bool isNoClip() const { return mNoClip; }
    // The scroller; made for a box whose overflow is scroll (null drops it).
    H5Scroll* getScroll() const { return scrollPart().get(); }
    // The axes the scroll box may scroll on (H5Scroll::Axis bits).
    int32_t scrollAxesAllowed() const { return int32_t(mOverflowAxes); }
    // The shift a sticky box is painted and hit at, from its scroll box's offsets.
    point stickyShift() const { return mRare ? mRare->sticky : point{}; }
    void setScroll(const ObjectPtr<H5Scroll>& scroll);

    // ---- IH5StyledBox ----
    int cvtUnits(H5CssLength& length, int fontSize, int base) override;
    bool hasBorders() const override { return styles().borders != nullptr; }
    BorderRadiuses calcBorderRadii(int width, int height) const override;
    bool loadImage(const stringT& url, ObjectPtr<ImageHandler>& out) override;

    // Keyword and flex values that the layout-style pass writes beside the record.
    uint32_t mDisplay : 2;
    uint32_t mWhiteSpace : 4;
    uint32_t mOverflow : 5;
    uint32_t mOverflowStyle : 3;
    uint32_t mFlexDirection : 3;
    uint32_t mJustifyContent : 4;
    uint32_t mAlignItems : 4;
    uint32_t mAlignContent : 4;
    uint32_t mFlexWrap : 3;
    uint32_t mAlignSelf : 4;
    uint32_t mRenderLayer : 2;
    // Index in "none;capitalize;uppercase;lowercase", inherited: what the box's text nodes take.
    uint32_t mTextTransform : 2;
    // Declares a position other than static: painted and hit-tested above the siblings that declare none.
    uint32_t mPositionDeclared : 1;
    // The axes a scroll box scrolls on (H5Scroll::Axis bits): overflow-x and overflow-y in standards mode.
    uint32_t mOverflowAxes : 2 = 3;
    // Standards mode: position sticky, laid out in flow and shifted by its scroll box (see placeSticky).
    uint32_t mSticky : 1 = 0;
    // Standards mode: the display keyword (see FlowDisplay) and the box's part in normal flow (see FlowRole).
    uint8_t mFlowDisplay = 0;
    uint8_t mFlowRole = 0;
    bool mFlowInlineRoot = false; // holds inline content only: its node measures its lines
    // Standards mode, position: absolute or a float: its node is a root of its own, laid out when the walk reaches
    // it (an absolute box against its containing block, the padding box of the nearest positioned ancestor or the
    // view; a float against its parent's content box).
    bool mAbsoluteAlone = false;
    // In the room before mChildHint.
    bool mDraggable : 1 = false;
    bool mNoClip : 1 = false;
    bool mHasTransition : 1 = false;
    bool mLayoutStylesParsed : 1 = false; // the layout-style pass has run once
    bool mRenderStylesParsed : 1 = false; // the render-style pass has run once
    // Kept by update: this box or a descendant is absolute or fixed; a child is visible.
    bool mPositioned : 1 = false;
    bool mHasVisibleChildren : 1 = false;
    // See lastChildIndex (in the room before mFlow).
    mutable int32_t mChildHint = -1;
    // The declared row and column gaps in pixels or percent (no unit: normal).
    void readGaps(H5CssLength& row, H5CssLength& column);
    // Whether the box lays out its gaps: a flex box in standards mode, every box in the engine's own model.
    bool takesGaps() const;
    // box-shadow's layers, lengths in pixels, colours resolved (the first drawn on top).
    const std::vector<H5CssShadow>& shadows() const {
        static const std::vector<H5CssShadow> kNone;
        return mRare ? mRare->shadows : kNone;
    }
    // text-shadow's layers when there are several (one is the style's textShadow), as shadows() holds them.
    const std::vector<H5CssShadow>& textShadows() const {
        static const std::vector<H5CssShadow> kNone;
        return mRare ? mRare->textShadows : kNone;
    }

    // ---- normal flow (standards mode) ----
    enum FlowDisplay : uint8_t {
        kFlowInline,
        kFlowBlock,
        kFlowListItem,
        kFlowInlineBlock,
        kFlowFlex,
        kFlowInlineFlex,
        kFlowRoot,
        kFlowNone,
        kFlowContents,
    };
    enum FlowRole : uint8_t {
        kRoleBox,        // laid out by the flex kit (a block of blocks is a column that does not shrink)
        kRolePlaced,     // an inline box inside an inline root
        kRoleAtom,       // an inline-block inside an inline root: a kit layout of its own, placed as one piece
    };
    FlowDisplay getFlowDisplay() const { return FlowDisplay(mFlowDisplay); }
    FlowRole getFlowRole() const { return FlowRole(mFlowRole); }
    bool getFlowInlineRoot() const { return mFlowInlineRoot; }
    // An inline root whose node measures its lines: it holds no child nodes (the flow places its children).
    bool measuresLines() const;
    // A list item with an outside marker and no line inside: the border-box height its marker's line asks for
    // (browsers give the marker a line of its own); else NaN.
    float markerLineHeight();
    // Gives this box and the boxes below it their parts in normal flow and links or unlinks their layout nodes.
    void assignFlow();
    // The inline root's lines for a content width (infinite: the widest lines); what the kit's measure asks.
    size flowMeasure(float width, H5CssLayout::measure_mode widthMode);
    // The rectangles of the box's line fragments, in its own box (an inline box over several lines has several).
    const std::vector<position>* getFlowRects() const;
    // The client rectangles: one per line fragment of an inline box (of an inline box that draws nothing of its
    // own, one per piece of what it holds), else its bounding rectangle.
    std::vector<position> getClientRectList();
    // The pieces of this inline box's content on the view, each with its line.
    void collectCulledRects(std::vector<std::pair<uint32_t, position>>& out, int depth);
    // getClientRectList as rectangles for scripts.
    std::vector<ObjectPtr<DomRect>> getClientRects();
    size onMeasure(float width, H5CssLayout::measure_mode widthMode, float height,
                   H5CssLayout::measure_mode heightMode) override;
    float onGetBaseline(float width, float height) override;
    // The margins the kit takes for a block in block flow: collapsed with its neighbours', parent's and children's;
    // top stays as given for a box that is not in block flow.
    void collapsedMargins(float& top, float& bottom);
    // Writes the collapsed margins into the layout node (a box in block flow).
    void applyCollapsedMargins();
    // A box laid out alone (see mAbsoluteAlone): sized and placed.
    void layoutAbsolute(float dt);
    // Where its margin box would start in flow, in its parent's box.
    point absoluteStaticPosition();
    // A fixed box with auto offsets on an axis: where the flow would put it, in the view (set by the walk, kept
    // for the frames without one).
    void placeFixedStatic();
    bool isAbsoluteAlone() const { return mAbsoluteAlone; }
    // The room a block that clears floats moved down by in the last walk (0: none).
    float flowClearance() const;
    // Standards mode: the kit's values for CSS's box model (sizes of the content box unless box-sizing says the
    // border box; a block with an auto side margin placed by it).
    void applyStandardsBox(H5LayoutStyleValues& v);
    // Whether width, height and their limits size the content box (box-sizing is not border-box).
    bool sizesContentBox();
    // Whether a margin or a padding of the box is a percentage.
    bool hasPercentEdges() const;
    // Standards mode: what percentages of margins and paddings are of, the containing block's content width from
    // the last layout (0 before the first).
    float percentBase() const;
    // Standards mode: the flex shorthand's grow, shrink and basis, under the longhands the box declares.
    void applyFlexShorthand();
    // The inline content changed: the items are gathered again and the node measures again.
    void invalidateFlow();
    // The inline root whose lines place e, or null.
    static H5ElementTag* flowRootOf(H5Element* e);

protected:
    // The inline root's items, lines and the width they were laid out for.
    struct FlowState;
    std::unique_ptr<FlowState> mFlow;
    // Places the inline content of an inline root from its lines at the content width.
    // Places the inline content of a state (the box's own or one anonymous block's) from its lines; origin is the
    // content's top left in this box.
    // False when the lines and their place are those it placed the last time (nothing was placed again).
    bool placeFlow(FlowState& st, int begin, int end, float originX, float originY, float width);
    void relinkChild(H5Element* child);
    // On an inline root: takes the child's node from a former parent and leaves it to the flow (true).
    bool leavesChildToFlow(H5CssLayout* child);
    static void placeInline(H5ElementTag& root, H5Element* e);
    // The anonymous blocks of a block that holds blocks beside inline content, from its children's levels (of a
    // flex box, textOnly: the anonymous items of its runs of text).
    void assignFlowRuns(bool any, bool textOnly);
    // The kit's children in the order of the children, with each anonymous block at its run.
    void orderRunNodes();
    // The anonymous blocks' lines placed where the kit put their nodes.
    void placeFlowRuns();
    bool hasFlowRuns() const;
    // A list item's marker text from its list-style and number.
    void assignListMarker();
    // The baseline of the first line inside this box, from its border box top; false when it holds no line.
    bool firstLineBaseline(float& out, int depth);
    // A flex box's baseline: its first item's (an anonymous item's first line), from its border box top.
    bool flexFirstBaseline(float& out);
    // While the flow lays out an atom of a line on its own: the line's room, the base of the atom's percentages
    // (NaN otherwise).
    static float atomOwnerWidth();
    // The baseline a box that draws its own content (a form control) stands on in a line, from the top of its
    // border box of that height; false where its lines or its bottom margin edge give it.
    virtual bool ownBaseline(float /*borderHeight*/, float&) { return false; }
    // Where a list item's marker goes (its left edge and baseline in this box) and its width; false: none drawn.
    bool placeListMarker(float& x, float& baseline, float& width);
    // The marker as drawn, in visual order (rtl: the item's direction is right to left).
    std::string markerText(bool& rtl);
    void paintListMarker();
    // The child whose inline content opens the first line of this box, or -1.
    int firstInlineChild();
    static YGSize measureRun(YGNodeRef node, float width, YGMeasureMode widthMode, float height,
                             YGMeasureMode heightMode);
    // The items of children begin to end (inline content only).
    void collectFlowItems(FlowState& st, int begin, int end);
    void sizeFlowAtoms(FlowState& st, float width);
    void layoutFlow(FlowState& st, int begin, int end, float width);
    // The lines' parameters from this box's style (alignment, indent, strut) at a content width.
    flow::InlineParams flowParams(float width);
    // Standards mode: whether the box starts a block formatting context (the floats below it stay in it).
    bool startsFlowContext();
    // The floats beside a state's lines (the box's own or one anonymous block's, its content at ox, oy and width
    // wide in this box): those the walk placed so far in the formatting context and this box's own children's;
    // whether they changed (then the lines are laid out again).
    bool updateFlowExclusions(FlowState& st, float ox, float oy, float width);
    // A block in block flow that starts a formatting context: its side margins grown so that its border box stands
    // beside the floats of its parent's context that it meets, not over them.
    void avoidFloats();
    // Percentages of width, height and their limits under box-sizing: content-box, as pixels of the parent's
    // content box with the padding and border added (the kit sizes border boxes).
    void resolveContentBoxPercents();
    // A box with percentages in its margins or paddings: set up again when what they are of changed since.
    void resolvePercentEdges();
    // Whether its width is fit-content (a block as wide as its content, at most the room).
    bool fitsContent();
    // Whether percentages of its height are of a definite height: a set one (of the parent, or a percentage of a
    // definite one), a positioned parent held by both vertical insets, or the view's.
    bool definiteHeightBelow();
    // The narrowest border box its content allows (the widest word or atom of its lines, a set width unless
    // ownContent), from the last layout.
    float minContentWidth(int depth, bool ownContent = false);
    // The widest border box its content takes when only forced breaks end its lines, from the last layout.
    float maxContentWidth(int depth, bool ownContent = false);
    // Either of the two (most: max-content).
    float contentWidth(bool most, int depth, bool ownContent);
    // Standards mode: width, min-width and max-width of min-content or max-content, as pixels of the content.
    void resolveIntrinsicWidths();
    // Steps of the layout-style pass.
    void parseFlexStyles();
    // Marks the render styles of every box below this one to be read again.
    void markRenderStylesBelow();
    // Calls visit(child) for each child of this box, and for the children of each child box it answers true for,
    // and so on below. Over a stack of the thread's: a deep chain needs no call stack per level, and a visit may
    // start a walk of its own.
    template <class Visit> void walkBelow(Visit&& visit) {
        std::vector<H5ElementTag*>& pending = walkStack();
        const size_t base = pending.size();
        pending.push_back(this);
        while (pending.size() > base) {
            H5ElementTag* box = pending.back();
            pending.pop_back();
            for (const auto& child : box->mChildren)
                if (child && visit(*child) && (child->getType() & kTypeBox))
                    pending.push_back(static_cast<H5ElementTag*>(child.get()));
        }
    }
    static std::vector<H5ElementTag*>& walkStack();
    void parseTransformStyles();
    void linkLayoutNode();

    // Matches the sheet's rules on this box, and with deep on the boxes below it too (then its styles and theirs
    // are marked).
    void matchSheet(const H5StyleSheet& sheet, bool deep);
    // matchAddedRules on this box alone.
    void takeAddedRules(const H5StyleSheet& sheet, int32_t firstIndex);
    // Marks what the declarations that differ between before and the rule block reach.
    void markChangedDeclarations(const H5Style& before);
    // Whether the box's first or last child is a generated (::before/::after) box.
    bool hasGeneratedBoxes() const;
    // After the rules were matched again: the generated boxes' styles marked when there were or are such boxes, and
    // what the new rule block changed against before.
    void settleRematch(const ObjectPtr<H5Style>& before, bool hadGenerated);
    // findStylesChanges on every box below this one.
    void findStylesChangesBelow();
    // visit(H5ElementTag&) for each box after this one among its parent's children.
    template <class Visit> void forEachLaterSibling(Visit&& visit);
    // Gives a matched rule to this element or to its "::before"/"::after" child.
    void routeRule(UsedSelector& used, int32_t flags);
    // The rules a replay gave: how many, the last, whether one went to a generated child, and the block's marks
    // before.
    struct SingleRule {
        uint8_t marks = 0;
        uint32_t count = 0;
        bool generated = false;
        UsedSelector* used = nullptr;
        void note(UsedSelector& rule, int32_t flags) {
            ++count;
            used = &rule;
            generated = generated || (flags & (kPseudoAfter | kPseudoBefore)) != 0;
        }
    };
    // After a replay: the one rule's block when one rule alone gave the declarations, else a shared equal block.
    void takeRuleStyle(const SingleRule& single);
    // The rule's full cascade into a fresh block from the used list.
    // Entries [knownAt, knownAt + knownCount) were just matched: their flags are (*knownFlags)[flagsAt + ...].
    void replayUsed(size_t knownAt = 0, size_t knownCount = 0, const std::vector<int32_t>* knownFlags = nullptr,
                    size_t flagsAt = 0);
    // The same from the dynamic match of every entry just made (negative: the entry does not count).
    void replayDynamic(const std::vector<int32_t>& now);
    H5Element* makePseudoChild(bool after);
    // select() of a chain, with negative outcomes that tell a search to stop early.
    int32_t matchChain(const H5CssSelector& selector, bool dynamic);
    int32_t evalPseudoClass(const CssAttributeSelector& entry, H5ElementTag* parent);

    // The parent box whose computed value of a property that children take from their parent this box takes too: it
    // declares none (or "inherit"), and the parent's values of that pass are current. Null: read the texts. An
    // animated parent counts only when animated is true (its animated value is the one to take).
    const H5ElementTag* inheritingFrom(const NameString& name, uint32_t pass, bool animated = false);
    // Hands this box's opacity to the boxes below that take it from their parent (an animation step changed it).
    void handOnOpacity();
    // The box whose children the layout-style (0) and render-style (1) passes are going through on this thread.
    static constinit thread_local const H5ElementTag* sPassParent[2];

    // The computed style record, made on first use: a box outside any tree that nothing styles or reads has none.
    // The box owns it.
    H5CSSStyles& styles() const { return record(); }
    bool isScroll() const { return getOverflow() == overflow_scroll; }
    // The children's extent (see getLayoutBounding), worked out from their nodes when the last walk left it open.
    const float* childrenBounds();
    // True when child is this box's ancestor, so that holding it would make a cycle.
    bool makesCycle(H5Element* child);
    // Elements stepped by animate; per thread, as the views whose elements it counts.
    static constinit thread_local uint64_t sStepVisits;
    // Whether a hit test enters e: shown, laid out, not clipped away to nothing.
    static bool holdsTargets(H5Element* e);
    // Whether e itself can be the element under a point ("pointer-events" and visibility).
    static bool isTarget(H5Element* e);
    // The computed style record with the resolved font beside it (the font size the document's default until
    // the layout-style pass resolves it).
    struct StyleRecord : H5CSSStyles {
        explicit StyleRecord(H5ElementTag* owner) : H5CSSStyles(owner) {}
        FontItem font;
        int fontSize = 16;
        // The size keyword (xx-small .. xx-large) the font size comes from, declared or inherited; -1 for a length.
        int8_t fontSizeKeyword = 3;
        // The flex item's values and the aspect ratio, as parsed (see parseFlexStyles).
        float itemGrow = 0.0f;
        float itemShrink = 0.0f;
        float aspectRatio = 0.0f;
        float flex = 0.0f;
        H5CssLength itemBasis;
        // The children's extent after the last layout walk; NaN first when it is worked out on its next read.
        float childrenBounds[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    };
    StyleRecord& record() const { return mStyles ? *mStyles : makeStyles(); }
    StyleRecord& makeStyles() const;

    // What few boxes use, made on first use: the paint order (only after a child set a z-index), the objects
    // handed to scripts, the pseudo-class states ("hover", "focus", ...) that are on, the scroll state of a
    // scrolling box and the animation state of an animated one.
    struct RareData {
        ElementList paintOrder;
        ObjectPtr<H5TokenList> classList;
        std::vector<stringT> pseudoClasses;
        ObjectPtr<H5Scroll> scroll;
        ObjectPtr<AnimationComponent> animation;
        // What the declarations that call var() give for this box (see substituteVariables).
        ObjectPtr<H5Style> substituted;
        // A scroll box: the sticky boxes inside it (see placeSticky); a sticky box: its shift.
        std::vector<WeakPtr<H5Element>> stickies;
        WeakPtr<H5Element> stickyOwner;
        point sticky;
        std::vector<H5CssShadow> shadows;
        std::vector<H5CssShadow> textShadows;
        // The percentBase the box's percent margins and paddings were last set up with.
        float percentBase = NAN;
    };
    // Overflow in standards mode: the box's kind from both axes, mOverflowAxes set.
    int standardsOverflow();
    // A scroll box shifts its sticky boxes to its offsets (after its children were placed).
    void placeSticky();
    void shiftSticky(H5ElementTag& box);
    // The nearest box above that scrolls (its overflow scroll or auto), or null.
    H5ElementTag* scrollBoxAbove() const;
    // Paints the sticky boxes inside this scroll box, above its other content.
    void paintSticky(ElementPaintArg* arg);
    // Whether this scroll box paints (and hit-tests first) the sticky box, after its other content.
    bool stickyShown(const H5ElementTag& box) const;
    // The declaration of name the cascade gave this box: its var() substituted, when it calls any.
    const H5PropertyValue* declared(const NameString& name) const {
        if (mRare && mRare->substituted)
            if (const H5PropertyValue* v = mRare->substituted->find(name))
                return v;
        return mRuleStyle->find(name);
    }
    const ObjectPtr<H5Scroll>& scrollPart() const {
        static const ObjectPtr<H5Scroll> kNone;
        return mRare ? mRare->scroll : kNone;
    }
    const ObjectPtr<AnimationComponent>& animationPart() const {
        static const ObjectPtr<AnimationComponent> kNone;
        return mRare ? mRare->animation : kNone;
    }
    RareData& rare() const {
        if (!mRare)
            mRare = std::make_unique<RareData>();
        return *mRare;
    }
    bool hasPaintOrder() const { return mRare && !mRare->paintOrder.empty(); }

    std::vector<ObjectPtr<H5Element>> mChildren;
    mutable std::unique_ptr<RareData> mRare;
    // The computed style record: see styles().
    mutable std::unique_ptr<StyleRecord> mStyles;
    // Both passes have run since the box came into its tree: its styles have values a transition can start from.
    bool styledOnce() const { return mLayoutStylesParsed && mRenderStylesParsed; }
    // What the children give to the two above, counted again only when a child's part may have changed (see
    // update): an update of one child of a long list does not read all its siblings. The counted marks are what
    // the parent's last count saw of this box, and of this box's own visibility.
    bool mChildPositioned : 1 = false;
    bool mChildMarksStale : 1 = true;
    bool mCountedPositioned : 1 = false;
    bool mCountedVisible : 1 = false;
    bool mCountedOwnVisible : 1 = false;
};

// The chains from and to up to (not including) their nearest common ancestor, innermost first.
void diffElement(H5Element* from, H5Element* to, std::vector<H5Element*>& fromChain, std::vector<H5Element*>& toChain);

} // namespace tovri
