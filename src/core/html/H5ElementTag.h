#pragma once
// The box element: every element with a box. Its child list, pseudo-class state, selector matching, cascade and
// computed style. View thread only.

#include <cstdint>
#include <vector>

#include "core/html/FontItem.h"
#include "core/html/H5BackGround.h"
#include "core/html/H5CSSStyles.h"
#include "core/html/AnimationComponent.h"
#include "core/html/H5Element.h"

namespace tovri {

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
typedef uint8_t flex_direction;
typedef uint8_t justify_content;
typedef uint8_t align_type;
typedef uint8_t flex_wrap;

class H5ElementTag : public H5Element, public IH5StyledBox {
    TW_SCRIPT_CLASS(H5ElementTag, "H5ElementTag")
public:
    // Match flags of select().
    static constexpr int32_t kMatched = 0x01;
    static constexpr int32_t kAssumedPseudoClass = 0x02;
    static constexpr int32_t kPseudoBefore = 0x10;
    static constexpr int32_t kPseudoAfter = 0x20;

    explicit H5ElementTag(H5Document* document, const char* tagName = nullptr);
    ~H5ElementTag() override;

    uint32_t getType() const override { return kTypeBox | kTypeNode; }

    // ---- children ----
    int getChildrenCount() const override { return static_cast<int>(mChildren.size()); }
    ObjectPtr<H5Element> getChild(int index) const override;
    int insertChild(size_t index, H5Element* child) override;
    int appendChild(H5Element* child) override;
    int removeChild(H5Element* child) override;
    const std::vector<ObjectPtr<H5Element>>& children() const { return mChildren; }

    // ---- selector matching ----
    int32_t select(const H5CssSelector& selector, bool dynamic) override;
    int32_t select(const CssElementSelector& compound, bool dynamic) override;
    H5Element* findAncestor(const H5CssSelector& selector, bool dynamic, bool* assumed) override;
    H5Element* findAdjacentSibling(H5Element* child, const H5CssSelector& selector, bool dynamic,
                                   bool* assumed) override;
    H5Element* findSibling(H5Element* child, const H5CssSelector& selector, bool dynamic, bool* assumed) override;
    bool isOnlyChild(H5Element* child, bool ofType) override;
    bool isNthChild(H5Element* child, int a, int b, bool ofType) override;
    bool isNthLastChild(H5Element* child, int a, int b, bool ofType) override;
    bool isFirstChildInline(const H5Element* child) override;
    bool isLastChildInline(const H5Element* child) override;
    bool haveInlineChild() override;
    // "an+b", "odd", "even" or a number; a and b are 0 when nothing is readable.
    void parseNthChildParams(stringT text, int& a, int& b);

    // Pseudo-classes ("hover", "active", "focus", "link"): true when the list changed.
    bool setPseudoClass(const char* name, bool on) override;
    const std::vector<stringT>& getPseudoClasses() const { return mPseudoClasses; }
    // Re-tests the used selectors live; refreshes this element when one changed its outcome.
    bool findStylesChanges() override;

    // ---- cascade ----
    void applyStyleSheet(const H5StyleSheet& sheet) override;
    void refreshStyles() override;
    void removeBeforeAfter();
    // The "::before" ("::after") child, created when missing; null when it cannot be made.
    H5Element* getElementBefore();
    H5Element* getElementAfter();
    void addStyle(ObjectPtr<H5Style> style) override;
    std::vector<ObjectPtr<UsedSelector>>& getUsedSelectors() { return mMatchedRules; }

    // ---- computed style ----
    bool update(float dt) override;
    void parseLayoutStyles(bool force) override;
    void parseRenderStyles(bool force) override;
    void parseFont();
    bool isPositionFixed() override { return int(mStyles.position) == 2 && !(getType() & kTypeBody); }
    // Writes the computed layout values into the layout node; clears the layout-setup mark.
    virtual void setupYogaStyle();
    // Whether the element declares "transition-name" (the transition scope saves only such elements).
    bool hasTransitionMark() const { return mHasTransition; }

    // ---- animation and transition declarations ----
    // Makes the animation component on first need.
    void checkAnimationComponent();
    // Builds the animations from "animation-name" and its longhands; from and to are the records the clips start
    // from (the render-style pass gives the element's own for both).
    void parseAnimation(H5CSSStyles& from, H5CSSStyles& to);
    // Builds the transitions of "transition-name" from the record before a style change to the one after it.
    void parseTransition(const H5CSSStyles& before, const H5CSSStyles& after);
    void parseTransition(const IH5AnimatableStyle& before, const IH5AnimatableStyle& after);
    AnimationComponent* getAnimationComponent() const { return mAnimationComponent.get(); }
    bool allInlineChild();
    const char* getStyleProperty(const char* name, bool inherit, const char* fallback) override;
    const char* getStyleProperty(const NameString& name, bool inherit, const char* fallback) override;
    int getFontSize() const override { return mFontSize; }
    const FontItem& getFont() const { return mFont; }
    H5CSSStyles& getComputedStyles() { return mStyles; }
    const H5CSSStyles& getComputedStyles() const { return mStyles; }
    display getDisplay() const override { return display(mDisplay); }
    void setDisplay(uint8_t index) { mDisplay = index & 3; }
    // The visibility, "inherit" resolved through the ancestors (visible at the top).
    visibility getVisibility(bool) const override;
    float getOpacity() const override { return mStyles.opacity; }
    white_space getWhiteSpace() const override { return white_space(mWhiteSpace); }
    overflow getOverflow() const override { return overflow(mOverflow); }
    render_layer getRenderLayer() const { return render_layer(mRenderLayer); }
    pointer_events getPointerEvents() const {
        return pointer_events((getFlags() & kPointerEventsMask) >> kPointerEventsShift);
    }
    // The scrollbar colour, kept for the scroll controller.
    WebColor getScrollbarColor() const { return mScrollbarColor; }
    void setHasScroll(bool on) { mHasScroll = on; }
    // A computed value as the script's computed-style object gives it; empty for a name not answered.
    stringT getComputedValue(const stringT& name);
    // The inline declarations as "name:value;" pairs.
    stringT getComputedStyle();

    // ---- IH5StyledBox ----
    int cvtUnits(H5CssLength& length, int fontSize, int base) override;
    bool hasBorders() const override { return mStyles.borders != nullptr; }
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
    float itemGrow = 0.0f;
    float itemShrink = 0.0f;
    float aspectRatio = 0.0f;
    float flex = 0.0f;
    H5CssLength itemBasis;

protected:
    // Steps of the layout-style pass.
    void parseFlexStyles();
    void parseTransformStyles();
    void linkLayoutNode();

    // Gives a matched rule to this element or to its "::before"/"::after" child.
    void routeRule(UsedSelector& used, int32_t flags);
    // The rule's full cascade into a fresh block from the used list.
    void replayUsed();
    H5Element* makePseudoChild(bool after);
    // select() of a chain, with negative outcomes that tell a search to stop early.
    int32_t matchChain(const H5CssSelector& selector, bool dynamic);
    int32_t evalPseudoClass(const CssAttributeSelector& entry, H5ElementTag* parent);

    std::vector<ObjectPtr<H5Element>> mChildren;
    std::vector<stringT> mPseudoClasses;
    H5CSSStyles mStyles;
    int mFontSize = 16;
    FontItem mFont;
    WebColor mScrollbarColor = WebColor(0, 0, 0, 0x80);
    bool mHasScroll = false;
    bool mHasTransition = false;
    ObjectPtr<AnimationComponent> mAnimationComponent;
};

// The generated "::before" and "::after" children: they take the blocks of the rules that name them and never
// match a sheet themselves.
class H5ElementBeforeAfterBase : public H5ElementTag {
public:
    H5ElementBeforeAfterBase(H5Document* document, bool after);
    bool isPseudo() override { return true; }
    void applyStyleSheet(const H5StyleSheet&) override {}
    void addStyle(ObjectPtr<H5Style> style) override;
};

} // namespace tovri
