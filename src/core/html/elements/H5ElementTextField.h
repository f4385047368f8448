#pragma once
// The element of the tag "text": the text nodes, images and line breaks of its subtree form one flow of inline
// content that it breaks into atoms (one per character or image) and lines by itself, measured through its layout
// node's measure callback; its descendants stay out of the flex tree. It paints the atoms in runs, with a small
// visual-order pass for Arabic text, and hit-tests them. View thread only.

#include <string>
#include <vector>

#include "common/private/UString.h"
#include "core/html/css/H5CssLength.h"
#include "core/html/elements/H5ElementDiv.h"

namespace tovri {

struct FontItem;
class H5Window;

// Indexes in "baseline;sub;super;top;text-top;middle;bottom;text-bottom".
enum vertical_align : int32_t {
    vertical_align_baseline = 0,
    vertical_align_sub,
    vertical_align_super,
    vertical_align_top,
    vertical_align_text_top,
    vertical_align_middle,
    vertical_align_bottom,
    vertical_align_text_bottom,
};
// Indexes in "left;right;center;justify".
enum text_align : int32_t {
    text_align_left = 0,
    text_align_right,
    text_align_center,
    text_align_justify,
};
// Indexes in "break-all;break-word".
enum word_break : int32_t {
    word_break_break_all = 0,
    word_break_break_word,
};
// Indexes in "ltr;rtl".
enum text_direction : int32_t {
    text_direction_ltr = 0,
    text_direction_rtl,
};

class H5ElementTextField : public H5ElementDiv {
    TW_SCRIPT_CLASS(H5ElementTextField, "H5ElementTextField")
public:
    // One placed character or image.
    struct Atom {
        char text[5] = {0, 0, 0, 0, 0}; // the character's UTF-8 bytes, zero-filled; empty for an image
        ObjectID element = 0;           // the text node, or the image
        float x = 0.0f;                 // left edge in the content box, alignment included
        float y = 0.0f;                 // top of the atom's line
        int16_t descent = 0;            // the font's descent; 0 for an image
        uint16_t line = 0;              // from 1
        float width = 0.0f;
        float height = 0.0f;
        uint8_t run = 0; // atoms of one run number are drawn as one text run
    };

    explicit H5ElementTextField(H5Document* document);
    ~H5ElementTextField() override;

    uint32_t getType() const override { return kTypeTextField | kTypeDiv | kTypeBox | kTypeNode; }
    void onLayoutDirty() override;
    size onMeasure(float width, H5CssLayout::measure_mode widthMode, float height,
                   H5CssLayout::measure_mode heightMode) override;
    bool paint(ElementPaintArg* arg) override;
    int appendChild(H5Element* child) override;
    int removeChild(H5Element* child) override;
    bool watchesChildRemovals() const override { return true; }
    bool insertBefore(H5Element* child, H5Element* reference) override;
    void childrenCleared() override;
    void parseLayoutStyles(bool force) override;
    void setText(const stringT& text) override;
    H5Element* getChildByPoint(int x, int y, int mode) override;
    void layout(float dt) override;
    // The descendants' layout nodes never join this element's node.
    void appendLayout(H5CssLayout*) override {}
    void insertLayout(H5CssLayout*, H5CssLayout*) override {}
    void removeLayout(H5CssLayout*) override {}
    void clearLayout() override {}

    // Lays the content out at width (the height is not used), atoms included; the widest line and the counted
    // height.
    size layoutChildrenForEach(float width, float height);
    // How often the code points of the content were measured (the content, a font or the children changed).
    uint32_t getGlyphMeasureCount() const { return mGlyphMeasureCount; }
    // How often the layout kit asked for a measurement.
    uint32_t getMeasureCount() const { return mMeasuredCount; }
    // Lays out at the current content width; the height with the top and bottom paddings, borders and margins,
    // cut to an integer.
    int calcHeight();
    // Appends the text nodes, images and line breaks under element, in document order.
    static void collectChild(H5Element* element, std::vector<H5Element*>& out);

    // The atoms and line heights at the width of the last layout, made on first use after it.
    const std::vector<Atom>& getAtoms() const {
        const_cast<H5ElementTextField*>(this)->ensureAtoms();
        return mAtoms;
    }
    const std::vector<uint16_t>& getLineHeights() const {
        const_cast<H5ElementTextField*>(this)->ensureAtoms();
        return mLineHeights;
    }
    int16_t getLineClamp() const { return mLineClamp; }
    int16_t getLetterSpacing() const { return mLetterSpacing; }
    int16_t getEllipsisWidth() const { return mEllipsisWidth; }
    const H5CssLength& getCssLineHeight() const { return mCssLineHeight; }
    vertical_align getVerticalAlign() const { return mVerticalAlign; }
    text_align getTextAlign() const { return mTextAlign; }
    word_break getWordBreak() const { return mWordBreak; }
    text_direction getDirection() const { return mDirection; }
    uint16_t getDrawHandle() const { return mDrawHandle; }

private:
    struct LayoutState;
    // What one collected child was measured from: a text node (its text's version and its font) or an image or
    // line break (measured at each layout).
    struct Source {
        ObjectID id = 0;
        uint32_t type = 0;
        uint32_t textVersion = 0;
        const unsigned int* font = nullptr;
        int fontSize = 0;
        int fontWeight = 0;
        int fontStyle = 0;
        int16_t height = 0;
        int16_t descent = 0;
        uint32_t glyphEnd = 0; // its glyphs end here in mGlyphs
        bool operator==(const Source& o) const;
    };
    // One code point with its advance; the top bit marks a character of a word (lines break around words).
    struct Glyph {
        uint32_t code = 0;
        float advance = 0.0f;
    };
    static Source sourceOf(H5Element* e);
    // Measures the code points of the collected children again when one of them changed.
    void updateGlyphs(H5Window* window);
    // Whether a child measured before is gone, new, or has another text or font now.
    bool sourcesChanged();
    // Breaks the content into lines at width; with atoms, also places the atoms and keeps the lines.
    size runLayout(float width, bool atoms);
    void ensureAtoms();
    void placeWord(LayoutState& s, const Source& src, uint32_t begin, uint32_t end);
    void placeChar(LayoutState& s, ObjectID node, unsigned c, float advance, float height, int16_t descent);
    void newLine(LayoutState& s);
    float lineHeightOf(float current) const;
    void layoutDirty();

    // Painting.
    void paintAtom(ElementPaintArg* arg, float x, float y, const Atom& a, const Atom* next, bool flag);
    void paintText(ElementPaintArg* arg, H5Element* node, unsigned int id, float x, float y, float height);
    float verticalOffset(const Atom& a) const;
    void flushPending();
    void assembleRunText();
    void resetRun();
    unsigned int runDrawId(uint8_t run) const { return unsigned(mDrawHandle) << 16 | run; }
    H5Element* resolve(ObjectID id);

    std::vector<uint16_t> mLineHeights;
    H5CssLength mCssLineHeight;
    int16_t mLineClamp = 0;
    int16_t mEllipsisWidth = 0;
    int16_t mLetterSpacing = 0;
    float mRunWidth = 0.0f;
    vertical_align mVerticalAlign = vertical_align_top;
    text_align mTextAlign = text_align_left;
    word_break mWordBreak = word_break_break_all;
    text_direction mDirection = text_direction_ltr;
    std::vector<Atom> mAtoms;
    // Paint state. An Arabic pending segment is kept as the digits and punctuation inserted at its front since
    // its last letter (mPendingFront, in order) before the rest, which mPending holds reversed: every step of
    // the visual-order pass appends.
    std::string mRunText;
    std::string mSegmentText;           // the finished segments, back to back
    std::vector<uint32_t> mSegmentEnds; // where each segment ends in mSegmentText
    std::string mPending;
    std::string mPendingFront;
    bool mInArabic = false;
    uint64_t mInsertPos = 0;
    bool mRunHasArabic = false;
    const Atom* mRunAtom = nullptr;
    int32_t mResizeHandle = -1;
    uint16_t mDrawHandle = 0xFFFF;

    // Layout scratch kept between layouts, the measured content, and the widths Yoga asked for with their answers.
    std::vector<H5Element*> mCollected;
    std::vector<Source> mSources;
    std::vector<Glyph> mGlyphs;
    uint32_t mGlyphMeasureCount = 0;
    std::vector<uint32_t> mLineStarts;
    std::vector<float> mLineWidths;
    struct Measured {
        float width = 0.0f; // the available width asked
        size result;
    };
    static constexpr uint32_t kMeasuredKept = 8; // as many as the layout kit keeps of a measured leaf
    Measured mMeasured[kMeasuredKept];
    uint32_t mMeasuredCount = 0;
    float mLaidOutWidth = 0.0f; // the width of the last layout: the atoms' width once made
    bool mHasLaidOutWidth = false;
    bool mAtomsValid = false;
    ObjectID mResolvedId = 0; // the last element resolve() found
    H5Element* mResolved = nullptr;
};

} // namespace tovri
