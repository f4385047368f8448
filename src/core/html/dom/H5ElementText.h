#pragma once
// The text node: a run of text, kept as written, that takes its styles from its parent box, measures itself as one
// unbroken run (lines of its own under white-space: pre, pre-wrap and pre-line) and paints it with the parent's font,
// colour, shadow and decoration; and the line-break node. View thread only.

#include <vector>

#include "IHostDraw.h"
#include "common/private/UString.h"
#include "core/html/css/FontItem.h"
#include "core/html/dom/H5Element.h"

namespace tovri {

class H5Window;

class H5ElementText : public H5Element {
    TW_SCRIPT_CLASS(H5ElementText, "H5ElementText")
public:
    static InstanceCounter sCounter;
    // The glyph-advance cache is emptied whole once it holds more than this many entries.
    static constexpr size_t kGlyphCacheLimit = 2000;

    H5ElementText(const char* text, H5Document* document);
    ~H5ElementText() override;

    uint32_t getType() const override { return kTypeText | kTypeNode; }
    int getNodeType() const override { return 3; }
    // None for white space that collapses away (text of white space only outside the pre modes).
    display getDisplay() const override { return mCollapsedAway ? display_none : display_flex; }
    // The parent's answer; hidden without a live parent.
    visibility getVisibility(bool own) const override;
    // The parent's answer; normal without a live parent.
    white_space getWhiteSpace() const override;
    const char* getStyleProperty(const char* name, bool inherit, const char* defaultValue) override;
    const stringT& getText() const override { return mText; }
    void setText(const stringT& text) override;
    // Empty text or only white space.
    bool isWhiteSpace() override;
    void getContentSize(size& out) override { out = mContentSize; }
    size onMeasure(float width, H5CssLayout::measure_mode widthMode, float height,
                   H5CssLayout::measure_mode heightMode) override;
    float onGetBaseline(float width, float height) override;
    void parseLayoutStyles(bool force) override;
    bool paint(ElementPaintArg* arg) override;

    // The parent box's font; null without a live box parent.
    const FontItem* getFont() const override;
    // The drawn form of text under a white-space mode: with normal, nowrap and pre-line every run of white space
    // is one space (pre-line keeps line feeds, without the spaces around them); with pre and pre-wrap a tab moves to
    // the next multiple of eight columns. dropLeading and dropTrailing take a space off the ends (the text starts a
    // line or follows a space; it ends its box).
    static stringT collapseWhiteSpace(const stringT& text, white_space mode, bool dropLeading, bool dropTrailing);
    bool isMeasureDirty() const { return mMeasureDirty; }
    // Counts the changes of the text: what was measured from it is stale when the count moved.
    uint32_t getTextVersion() const { return mTextVersion; }
    // Index in "none;capitalize;uppercase;lowercase" of the parent's text-transform.
    int getTextTransform() const { return mTextTransform; }
    // What is measured and painted: the text with its white space collapsed as the parent's white-space says and
    // the parent's text-transform applied.
    const stringT& getPaintText() const { return mDisplayText; }

    // Draws one run of text with the style of parent (a box): its shadow, the text, then its decoration lines.
    static void paintText(ElementPaintArg* arg, H5Element* parent, unsigned int id, const char* text, const matrix& m,
                          const size& box, float trailing, const std::vector<ShapedGlyph>* glyphs = nullptr);
    // Whether the view's drawing interface shapes text, and a run shaped through it (false, out empty, when not).
    static bool canShape(H5Window* window);
    static bool shapeText(H5Window* window, const FontItem* font, const char* text, size_t length, bool rtl,
                          std::vector<ShapedGlyph>& out);
    // The ascent, descent and line gap of the face codePoint falls back to in the font (false: the font has it).
    static bool fallbackMetrics(H5Window* window, const FontItem* font, uint32_t codePoint, float out[3]);
    // The advance and the line height of one code point in a font; writes the font's descent. A null font
    // gives (0, 0) and leaves descent alone; a null window measures every code point 1 wide.
    static size charSize(H5Window* window, unsigned int codePoint, const FontItem* font, short& descent);
    // The width of a run with letterSpacing between its code points, and its tallest line height.
    static size stringSize(H5Window* window, const bxutil::UString& text, const FontItem* font, short letterSpacing);

    // A piece of the text on one line of an inline formatting context: bytes of the drawn text and where they go
    // in the node's own box.
    struct FlowPiece {
        uint32_t begin = 0, end = 0;
        uint32_t line = 0; // of its block's lines
        position rect;
        std::vector<ShapedGlyph> glyphs; // shaped text: drawn instead of the code points
        float letterSpacing = 0.0f; // after every code point
        float spaceExtra = 0.0f;    // added to every space (word-spacing, justification)
        // On a line that ends in an ellipsis: the bytes drawn end at shownEnd, shownWidth wide, and an ellipsis
        // this wide follows them (0: none).
        bool cut = false;
        uint32_t shownEnd = 0;
        float shownWidth = 0.0f;
        float ellipsis = 0.0f;
        bool rtl = false; // shaped right to left
    };
    // Shaped pieces: letter-spacing, the extra of each space and the ellipsis cut put into the glyphs (once, when
    // the piece is placed); text is the piece's bytes. A right-to-left piece keeps all its glyphs.
    static void fitGlyphs(FlowPiece& piece, const char* text);
    std::vector<FlowPiece>& flowPieces() { return mFlowPieces; }
    const std::vector<FlowPiece>& flowPieces() const { return mFlowPieces; }

private:
    void calcSize();
    std::vector<FlowPiece> mFlowPieces;
    // Recomputes the drawn text from the text, the parent's white-space and text-transform and the neighbours.
    void updateDisplayText();

    stringT mText;
    stringT mDisplayText;
    size mContentSize;
    bool mMeasureDirty = true;
    int32_t mTextTransform = 0;
    bool mCollapsedAway = false;
    uint32_t mTextVersion = 0;
};

// The node of a "br" tag: a layout node, and an element that selectors match (by its name, class, id and
// attributes, and its place among its parent's elements; no pseudo-class matches it).
class H5ElementBR : public H5Element {
public:
    explicit H5ElementBR(H5Document* document) : H5Element(document, true) {}
    uint32_t getType() const override { return kTypeLineBreak | kTypeNode; }
    int32_t select(const H5CssSelector& selector, bool dynamic) override;
    int32_t select(const CssElementSelector& compound, bool dynamic) override;
};

} // namespace tovri
