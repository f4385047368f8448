#pragma once
// The element of the tag "input": one line of editable text with a caret, a selection, the host's input method,
// keys, the pointer and the clipboard; it fires "input", "change" and the state event "onstatechange". Text is
// kept as well-formed UTF-8 and edited by code point. View thread only.

#include <cstdint>
#include <vector>

#include "common/private/UString.h"
#include "common/private/stringT.h"
#include "core/html/dom/H5ElementTag.h"
#include "core/html/elements/CharWidthCache.h"
#include "core/html/window/IInputMethod.h"

namespace tovri {

class H5Window;

class H5ElementInput : public H5ElementTag, public IInputMethod {
    TW_SCRIPT_CLASS(H5ElementInput, "H5ElementInput")
public:
    const H5Style* attributeStyle() const override { return mAttributeStyle.get(); }
    static constexpr uint32_t kEndMarker = 0xFFFFFFFFu; // the caret at the end, resolved at the next rebuild
    static constexpr uint32_t kNoAnchor = 0xFFFFFFFEu;  // no selection

    explicit H5ElementInput(H5Document* document);
    ~H5ElementInput() override;

    uint32_t getType() const override { return kTypeInput | kTypeBox | kTypeNode; }
    void init() override;

    // ---- IInputMethod ----
    void onTextInsert(const stringT& text, bool replaceAll) override;
    void onTextCommitted(const stringT& text) override;
    EKeyboardType getKeyboardType() override { return mPassword ? EKeyboardType_Password : EKeyboardType_Default; }
    const stringT& getTextInput() override { return mValue; }
    stringT getHinttext() override { return mPlaceholder; }

    // ---- value and editing ----
    void setValue(const stringT& text);
    stringT getValue() const { return mValue; }
    stringT getPlaceholder() const { return mPlaceholder; }
    void setPlaceholder(const stringT& text);
    // Value, caret and anchor at once; an anchor other than kNoAnchor fires "selected".
    void updateTextStatus(const stringT& text, uint32_t caret, uint32_t anchor);
    void deleteSelection();
    // The selected characters as UTF-8.
    stringT getSelection() const;
    void rebuildTextStatus();
    void copy();
    void paste();
    void cut();
    // Caret and selection ends placed by a local x.
    void updateCursorPosition(float x);
    void updateSelectionHead(float x);
    void updateSelectionTail(float x);
    void setTriggerChange(bool on) override { mTriggerChange = on; }
    void onChange();
    void fireClickEvent();
    void fireSelectedEvent();
    bool fireonstatechange(const ObjectPtr<InputStateEvent>& event);
    bool fireonchange(const ObjectPtr<InputEvent>& event);
    bool fireoninput(const ObjectPtr<InputEvent>& event);
    bool hasSelection() const { return mAnchor != kNoAnchor; }

    // ---- checkbox ----
    // The checkedness: the "checked" attribute until a click or a script sets it, as in browsers.
    bool isChecked() const;
    void setChecked(bool on);
    // A script's write: turning a radio on turns the others of its group off.
    void setCheckedByScript(bool on);
    // The form states that selectors match (":checked", ":disabled", ":enabled", ":required", ":optional",
    // ":placeholder-shown", ":invalid", ":valid"), set from the attributes, the checkedness and the value; a change
    // restyles what the page's rules on it reach.
    void updateFormStates();
    // "type" as browsers reflect it: a known type in lower case, else "text" (missing or unknown).
    stringT getInputType() const;
    void setInputType(const stringT& type) { setAttr("type", type.c_str()); }
    bool isCheckbox() const;
    bool isRadio() const;
    // A click on a checkbox flips it before the click's listeners run, on a radio turns it on and the others of
    // its group (same name, same tree) off; when a listener cancelled the click they are put back, else a
    // connected control fires "input" and "change" (not a radio that was on already).
    bool hasActivationBehavior() override { return isCheckbox() || isRadio(); }
    void legacyPreActivation() override;
    void activationBehavior() override;
    void legacyCanceledActivation() override;

    // ---- element operations ----
    bool shouldScrollOnDrag() override { return false; }
    bool onKey(KeyboardEvent& event) override;
    void onFocus() override;
    void onBlur() override;
    bool onLbuttonDown() override;
    bool onDragStart(int x, int y, WeakPtr<H5Element> target) override;
    bool onDrag(int x, int y, bool end, WeakPtr<H5Element> target) override;
    bool onDragEnd(int x, int y, WeakPtr<H5Element> target) override;
    bool onClick(WeakPtr<H5Element> target, int x, int y) override;
    bool update(float dt) override;

    // ---- attributes, styles, layout and painting ----
    void parseAttributes() override;
    void doSetAttribute(const NameString& name, const stringT& value) override;
    void parseFileAttributes();
    // The filter pieces of an accept text, each after a ",".
    static stringT handleFilterType(const stringT& accept);
    void clearFilterType();
    void parseLayoutStyles(bool force) override;
    size onMeasure(float width, H5CssLayout::measure_mode widthMode, float height,
                   H5CssLayout::measure_mode heightMode) override;
    // The label a submit, reset or button input shows without a value ("" for a button); nullptr for other types.
    const char* buttonLabel() const;
    // A web page's input without a declared width: as wide as browsers make its type.
    float webContentWidth();
    float exactFontSize();
    void layout(float dt) override;
    bool layoutsEachFrame() override { return true; }
    // The local x where a text of that size starts.
    float calcRenderOffset(size text);
    float calcRenderOffset(float width, float height) { return calcRenderOffset(size{width, height}); }
    void getLayoutSize(size& out) override;
    const float* getLayoutBounding() override { return mLayoutBounding; }
    void updateScrollInfo() override;
    position getClipRectangle() override;
    bool paint(ElementPaintArg* arg) override;
    void paintCheckMark(H5Window& w, unsigned int id);
    bool ownBaseline(float borderHeight, float& out) override;

    // ---- state (read by tests and the script class) ----
    uint32_t getCaret() const { return mCaret; }
    uint32_t getAnchor() const { return mAnchor; }
    float getCaretX() const { return mCaretX; }
    float getAnchorX() const { return mAnchorX; }
    float getRenderOffset() const { return mRenderOffset; }
    float getTextWidth() const { return mTextWidth; }
    float getFontHeight() const { return mFontHeight; }
    const bxutil::UString& getChars() const { return mChars; }
    const std::vector<int32_t>& getCharPositions() const { return mCharPositions; }
    bool isPassword() const { return mPassword; }
    int getFileType() const { return mFileType; }
    const stringT& getFilterText() const { return mFilterText; }
    int getTextAlign() const { return mTextAlign; }
    int getBlurDisplay() const { return mBlurDisplay; }
    bool isCaretVisible() const { return mCaretVisible; }
    bool isTextDirty() const { return mTextDirty; }
    bool getTriggerChange() const { return mTriggerChange; }
    const WebColor& getCaretColor() const { return mCaretColor; }
    const WebColor& getSelectionColor() const { return mSelectionColor; }
    const WebColor& getPlaceholderColor() const { return mPlaceholderColor; }

private:
    bool mChecked = false;
    bool mCheckedDirty = false;
    // What the last pre-activation did: 0 nothing, 1 flipped a checkbox, 2 turned a radio on.
    uint8_t mActivated = 0;
    // A radio's state before the click's activation and the radio of its group it turned off.
    bool mRadioWasChecked = false;
    WeakPtr<H5Element> mRadioPrevious;
    std::vector<ObjectPtr<H5ElementInput>> radioGroup();
    H5Window* window() const;
    IHostWindow* hostWindow() const;
    bool isFocused() const;
    // mValue and mChars from well-formed text; every width is measured again at the next rebuild.
    void assignValue(stringT text);
    // Characters [from, to) replaced by well-formed text: only the new characters and the one after them are
    // measured at the next rebuild, and the positions are summed again from `from` on.
    void replaceRange(uint32_t from, uint32_t to, const stringT& text);
    // The width that character i adds to the text before it (its advance with the kerning against the one
    // before), measured through the cache of single widths.
    float measureAdvance(size_t i);
    float singleWidth(unsigned codePoint);
    // Host text for one line: well-formed, without CR and LF.
    static stringT oneLine(const stringT& text);
    // Left and right edge of character i (stale until the next rebuild after an edit).
    float charLeft(size_t i) const;
    float charRight(size_t i) const;
    size_t charCount() const { return mChars.length(); }
    // The caret as an index into the characters (the end marker and anything past the end is the end).
    uint32_t caretIndex() const;
    uint32_t anchorIndex() const;
    // UTF-8 of the characters [from, to).
    stringT slice(size_t from, size_t to) const;
    // The character index at a local x (the hit rule).
    uint32_t indexAt(float x) const;
    float measure(const char* text) const;
    // Width of the first count characters of the value + mRenderOffset, truncated.
    int statePosition(uint32_t count) const;
    void fireState(const char* state, int start, int end);
    void fireInput();
    void keepCaretInView();
    void readPseudoColors();
    // The text's matrix: the global matrix followed by a translation.
    matrix translated(float x, float y);

    stringT mValue;
    stringT mPlaceholder;
    bxutil::UString mChars;
    std::vector<int32_t> mCharPositions;
    // Per character: its advance (NaN: to be measured) and the float right edge the positions truncate.
    std::vector<float> mAdvances;
    std::vector<float> mRightEdges;
    // Positions from this index on are summed again at the next rebuild.
    size_t mPositionsFrom = 0;
    // The font and "*" width the advances were measured with, and the single widths measured in it.
    unsigned int* mMeasuredFont = nullptr;
    float mStarWidth = 0.0f;
    CharWidthCache mSingleWidths;
    // The value when the element took the focus: "change" at blur only when it differs.
    stringT mFocusValue;
    uint32_t mCaret = 0;
    uint32_t mAnchor = kNoAnchor;
    float mCaretX = 0.0f;
    float mAnchorX = 0.0f;
    float mRenderOffset = 0.0f;
    float mTextWidth = 0.0f;
    float mFontHeight = 0.0f;
    // The line height the layout node measured with (see onMeasure).
    float mMeasuredLine = 0.0f;
    float mPlaceholderWidth = 0.0f;
    float mPlaceholderHeight = 0.0f;
    float mLayoutBounding[4] = {0.0f, 0.0f, 0.0f, 0.0f}; // x 0, y 0, text width, font height
    bool mTextDirty = true;
    // Set once a script or an edit gave the value; until then it follows the "value" attribute.
    bool mValueDirty = false;
    // Text rebuilt outside the frame's layout (an edit rebuilds at once): the next update reports it.
    bool mRebuiltSinceLayout = false;
    bool mTriggerChange = false;
    bool mPassword = false;
    int32_t mFileType = 0;
    stringT mFilterText;
    WebColor mCaretColor = WebColor::kBlack;
    WebColor mSelectionColor = WebColor::kBlack;
    WebColor mPlaceholderColor = WebColor::kBlack;
    int32_t mTextAlign = 0;
    int32_t mBlurDisplay = 0;
    float mBlinkTime = 0.0f;
    bool mCaretVisible = false;
    double mLastDownTime = 0.0;
    bool mDragging = false;
    point mDragStart;
    point mDragPos;
    bool mBlurScrollPending = false;
    // The window that took this element as its input method, told when the element ends.
    WeakPtr<H5Window> mInputWindow;
    AttributeStyleBlock mAttributeStyle;
};

} // namespace tovri
