#pragma once
// The element of the tag "textarea": multi-line text kept as one block per logical line, each block wrapped into
// visual rows at the content width; a caret and a selection named by (line, row, column) in code points; the
// host's input method, keys, the clipboard, the pointer, its own vertical scrolling and painting. View thread only.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "common/private/UString.h"
#include "core/html/dom/H5ElementTag.h"
#include "core/html/elements/CharWidthCache.h"
#include "core/html/window/H5WindowParts.h"
#include "core/html/window/IInputMethod.h"

namespace tovri {

class H5Window;

// What re-wrapping did to a block's row count.
enum LineChangeType : int32_t {
    Unchanged = 0,
    Grown = 1,
    Shrunk = 2,
};

class H5ElementTextArea : public H5ElementTag, public IInputMethod {
    TW_SCRIPT_CLASS(H5ElementTextArea, "H5ElementTextArea")
public:
    // One logical line (the text between two "\n") and the rows it wraps into.
    class Block : public ReferrenceObject {
    public:
        Block(const stringT& text, int rowCount) : rowCount(rowCount), text(text) {}
        int32_t firstRow = 0; // index of the first row over the whole element
        int32_t rowCount = 1;
        stringT text; // UTF-8, without "\n"
        std::vector<stringT> rows;
        float wrapWidth = std::nanf(""); // the content width the rows were made at
    };

    // A place in the text: block, row of the block, code points before it in the row. The end of row r and the
    // start of row r + 1 name the same place.
    struct Position {
        int32_t line = 0;
        int32_t row = 0;
        int32_t column = 0;
        bool operator==(const Position& o) const { return line == o.line && row == o.row && column == o.column; }
        bool operator!=(const Position& o) const { return !(*this == o); }
    };

    typedef std::function<void(LineChangeType)> LineChangeCallback;

    explicit H5ElementTextArea(H5Document* document);
    ~H5ElementTextArea() override;

    uint32_t getType() const override { return kTypeTextArea | kTypeBox | kTypeNode; }

    // ---- blocks, wrapping, text positions ----
    // Inserts a block (index -1: at the end) and wraps the block at the caret's line.
    void createBlock(const stringT& text, int index);
    // Re-wraps one block at the content width; onChange hears how its row count moved.
    void updateBlockInfo(int index, const LineChangeCallback& onChange = nullptr);
    // The block's text from its rows.
    void updateBlockContentByLine(int index);
    void deleteBlock(int index);
    float calculateTextWidth(const bxutil::UString& text);
    // count code points from start; start -1 measures the whole text.
    float getTextWidth(const stringT& text, int start, int count);
    int getPosByStr(const stringT& text);
    stringT getLineSubStrByPos(const stringT& text, int pos, bool after);
    stringT getLineSubStrByRange(const stringT& text, int start, int end);
    // The code points of the last row the text would wrap into at the current content width.
    int getLastLineEndPosByStr(const stringT& text);
    // mValue from the blocks, then "input" and the caret event.
    void updateValue();
    // A point in element coordinates to a text position (nothing while the text status is dirty).
    void getLatestCursorPos(const point& p, Position& pos);

    // ---- editing ----
    EKeyboardType getKeyboardType() override { return EKeyboardType(0); }
    const stringT& getTextInput() override { return mValue; }
    stringT getHinttext() override { return mPlaceholder; }
    // Composing text goes in at the caret; with replaceAll it is the whole new text.
    void onTextInsert(const stringT& text, bool replaceAll) override;
    // The host's final text replaces the lines; value, "input" and the caret event follow.
    void onTextCommitted(const stringT& text) override;
    void insertBlocksByText(const stringT& text);
    void singleDelete();
    void reverseDelete();
    void deleteSelection();
    stringT getSelection();
    void copy();
    void paste();
    void cut();
    bool onKey(KeyboardEvent& event) override;
    void onValueInput();
    void onValueChange();
    void parseAttributes() override;
    void doSetAttribute(const NameString& name, const stringT& value) override;
    stringT getPlaceholder() const { return mPlaceholder; }
    void setPlaceholder(const stringT& text);
    stringT getValue() const { return mValue; }
    // Stores the value text; the lines shown stay until the next edit.
    void setValue(const stringT& text);
    void onFocus() override;
    void onBlur() override;
    // The handler properties "onchange" and "oninput".
    void setonchangeDelegate(const script::ScriptVar& value) { setEventListener(stringT("onchange"), value); }
    const script::ScriptVar& getonchangeDelegate() { return getEventListener(stringT("onchange")); }
    void setoninputDelegate(const script::ScriptVar& value) { setEventListener(stringT("oninput"), value); }
    const script::ScriptVar& getoninputDelegate() { return getEventListener(stringT("oninput")); }
    void setonstatechangeDelegate(const script::ScriptVar& value) { setEventListener(stringT("onstatechange"), value); }
    const script::ScriptVar& getonstatechangeDelegate() { return getEventListener(stringT("onstatechange")); }

    // ---- caret, selection, pointer, scrolling, painting ----
    void fireCursorEvent();
    void fireSelectionEvent();
    bool fireonstatechange(const ObjectPtr<TextAreaStateEvent>& event, bool bubble);
    bool onClick(WeakPtr<H5Element> target, int x, int y) override;
    bool onLbuttonDown() override;
    bool onDragStart(int x, int y, WeakPtr<H5Element> target) override;
    bool onDrag(int x, int y, bool end, WeakPtr<H5Element> target) override;
    void updateCursorPosition(float x, float y);
    void updateSelectionHead(float x, float y);
    void updateSelectionTail(float x, float y);
    bool shouldScrollOnDrag() override { return false; }
    bool shoudDrawCursor();
    bool update(float dt) override;
    void parseLayoutStyles(bool inherited) override;
    void layout(float dt) override;
    bool layoutsEachFrame() override { return true; }
    size onMeasure(float width, H5CssLayout::measure_mode widthMode, float height,
                   H5CssLayout::measure_mode heightMode) override;
    void getLayoutSize(size& out) override;
    const float* getLayoutBounding() override { return mTextBounds; }
    void updateScrollInfo() override;
    position getClipRectangle() override;
    bool paint(ElementPaintArg* arg) override;
    void paintSelection();
    void paintCursor();
    point getCursorOffset();
    void init() override { H5ElementTag::init(); }

    // ---- state, for the script class and tests ----
    const std::vector<ObjectPtr<Block>>& getBlocks() const { return mBlocks; }
    const Position& cursorPosition() const { return mCursor; }
    const Position& getSelectionStart() const { return mSelectionStart; }
    const Position& getSelectionEnd() const { return mSelectionEnd; }
    void setCursor(const Position& pos) { mCursor = clampPosition(pos); }
    // Puts a selection in force between two positions.
    void setSelection(const Position& start, const Position& end);
    bool hasSelection() const;
    bool isSelecting() const { return mSelecting != 0; }
    bool isLineSelected() const { return mLineSelected; }
    bool isTextDirty() const { return mTextDirty; }
    bool isCursorVisible() const { return mCursorVisible; }
    const point& getCursorPoint() const { return mCursorPoint; }
    const point& getSelectionStartPoint() const { return mSelectionStartPoint; }
    const point& getSelectionEndPoint() const { return mSelectionEndPoint; }
    float getLineHeight() const { return mLineHeight; }
    float getTextHeight() const { return mTextHeight; }
    float getPlaceholderWidth() const { return mPlaceholderWidth; }
    const WebColor& getCaretColor() const { return mCaretColor; }
    const WebColor& getSelectionColor() const { return mSelectionColor; }
    const WebColor& getPlaceholderColor() const { return mPlaceholderColor; }
    // The rows over all blocks.
    int totalRows() const;
    // The point (element coordinates) of a position: the bottom edge of its row.
    point pointOf(const Position& pos);

private:
    H5Window* window() const;
    bool isFocused() const;
    float lineHeight() const;
    float contentWidth() const;
    float scrollOffsetY() const;
    // Width of one code point in the element's font (0 without a font).
    float charAdvance(unsigned codePoint);
    // Row breaks of a text at the content width: the code-point index where each row after the first starts.
    void wrapBreaks(const bxutil::UString& text, std::vector<uint32_t>& breaks);
    // The bytes before a position in its block's text.
    size_t byteOffsetOf(const Position& pos) const;
    // Code points before a position in its block, and back; the back map names a row end rather than the
    // next row's start.
    int offsetOf(const Position& pos) const;
    Position positionAt(int line, int offset) const;
    Position endOf(int line) const;
    Position clampPosition(const Position& pos) const;
    // The selection ends kept from an earlier text brought inside the current one (a point that cannot be mapped
    // yet leaves a position as it was).
    void clampSelection() {
        mSelectionStart = clampPosition(mSelectionStart);
        mSelectionEnd = clampPosition(mSelectionEnd);
    }
    // The earlier and the later selection end.
    void orderedSelection(Position& start, Position& end) const;
    // The first block whose rows reach past row (the last block when none does).
    size_t blockAtRow(int row) const;
    // The value string no longer holds the blocks from line on (a text changed or blocks came or went).
    void markValueFrom(size_t line) { mValueFrom = std::min(mValueFrom, line); }
    // firstRow of every block from index on.
    void renumberFrom(int index);
    // Splits text at "\n" (a trailing "\n" gives a last empty piece).
    static void splitLines(const stringT& text, std::vector<stringT>& out);
    // Replaces all lines by the pieces of text, keeping the caret inside the text.
    void replaceLines(const stringT& text);
    void splitLineAtCursor();
    // Caret keys: 37 to 40.
    void moveCursor(int key);
    // The caret-follow scroll rule for a y in element coordinates.
    void scrollToFollow(float y);
    // Every block wrapped again at the current content width, the caret and the selection kept at their places
    // in the text.
    void rewrapAll();
    // The input method on again and the blink restarted, as focus does, without a "focus" event.
    void resumeEditing();
    void readPseudoColors();
    void readAttributes();

    std::vector<ObjectPtr<Block>> mBlocks;
    WebColor mCaretColor = WebColor::kBlack;
    WebColor mSelectionColor = WebColor::kBlack;
    WebColor mPlaceholderColor = WebColor::kBlack;
    Position mCursor;
    Position mSelectionStart;
    Position mSelectionEnd;
    float mLayoutWidth = 0.0f;
    float mTextHeight = 0.0f;
    float mPlaceholderWidth = 0.0f;
    float mLineHeight = 0.0f;
    float mTextBounds[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    stringT mPlaceholder;
    stringT mValue;
    point mPointer;
    point mCursorPoint;
    point mSelectionStartPoint;
    point mSelectionEndPoint;
    float mDragStartY = 0.0f;
    float mDragStartScrollY = 0.0f;
    int32_t mSelecting = 0;
    bool mTextDirty = true;
    bool mLineSelected = false;
    bool mCursorVisible = false;
    float mBlinkTime = 0.0f;
    double mLastClickTime = 0.0;
    // The first block the value string does not hold as it is, and where each block's text starts in it.
    size_t mValueFrom = 0;
    std::vector<uint32_t> mValueOffsets;
    // Scratch of wrapping, kept to avoid allocating per edit.
    std::vector<uint32_t> mBreaks;
    std::vector<float> mAdvances;
    CharWidthCache mCharWidths;
    // The content width the blocks were last wrapped at as a whole (NaN: never).
    float mWrapWidth = std::nanf("");
    // The value when the element took the focus: "change" at blur only when it differs.
    stringT mFocusValue;
};

} // namespace tovri
