#pragma once
// The inline formatting context of one block: items in document order in, line boxes and fragments out.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tovri {
namespace flow {

// Vertical metrics of an inline box or a text run: ascent and descent above and below the baseline (both
// positive) and the line height it asks for.
struct InlineMetrics {
    float ascent = 0.0f;
    float descent = 0.0f;
    float lineHeight = 0.0f;
};

// The advance of one code point in a font, in pixels.
class TextMeasurer {
public:
    virtual ~TextMeasurer() = default;
    virtual float advance(const void* font, uint32_t codePoint) = 0;
    // Shapes length bytes of UTF-8 text in the font (right to left when rtl): out gets one entry per byte, the
    // advance of the cluster that starts at that byte (0 at the others). False when the text is not shaped: its
    // code points' advances hold.
    virtual bool shape(const void* font, const char* text, size_t length, bool rtl, std::vector<float>& out) {
        (void)font, (void)text, (void)length, (void)rtl, (void)out;
        return false;
    }
    // When the font lacks codePoint and another face draws it: that face's ascent, descent and normal line height
    // at the font's size.
    virtual bool fallback(const void* font, uint32_t codePoint, InlineMetrics& out) {
        (void)font, (void)codePoint, (void)out;
        return false;
    }
};

// Whether text needs shaping to draw right: joining scripts, combining marks, Indic and South-East Asian scripts,
// joiners and variation selectors, right-to-left scripts.
bool needsShaping(const char* text, size_t length);

// How an inline box takes part in the bidi algorithm (unicode-bidi with its direction).
enum class BidiControl : uint8_t {
    kNone,
    kIsolateLtr,
    kIsolateRtl,
    kIsolateAuto, // the direction of its first strong character
    kEmbedLtr,
    kEmbedRtl,
    kOverrideLtr, // every character left to right
    kOverrideRtl,
    kIsolateOverrideLtr,
    kIsolateOverrideRtl,
};

enum class VerticalAlign : uint8_t { kBaseline, kSub, kSuper, kTop, kBottom, kMiddle, kTextTop, kTextBottom, kLength };

// How a word wider than its line breaks: not (it overflows), between its letters when nothing else on the line can
// (kBreakWord), and the same with each letter counted as a min-content piece (kAnywhere).
enum class OverflowWrap : uint8_t { kNormal, kBreakWord, kAnywhere };
// Extra rules on the breaks between letters: any two letters or digits may break (kBreakAll); ideographs and
// syllables do not break between themselves (kKeepAll).
enum class WordBreak : uint8_t { kNormal, kBreakAll, kKeepAll };

struct InlineItem {
    enum Kind : uint8_t {
        kText,  // a run of drawn text (white space already collapsed)
        kOpen,  // an inline box starts: its start edge (margin, border, padding) takes room
        kClose, // the box of the matching kOpen ends
        kAtom,  // an inline-block or a replaced element: one unbreakable box on the baseline
        kBreak, // a forced line break (<br>)
    };
    Kind kind = kText;
    bool wraps = true;        // white-space lets lines break inside this text
    bool hangSpaces = true;   // spaces at a line's end hang (collapsible white space); false keeps them (pre-wrap)
    bool keepLineFeeds = false; // a line feed in the text forces a break (pre, pre-wrap, pre-line)
    // kText of `line-height: normal`: a line holding a code point drawn by a fallback face is as tall as that
    // face's ascent, descent and line gap need too.
    bool normalLineHeight = false;
    OverflowWrap overflowWrap = OverflowWrap::kNormal;
    WordBreak wordBreak = WordBreak::kNormal;
    VerticalAlign valign = VerticalAlign::kBaseline;
    BidiControl bidi = BidiControl::kNone; // kOpen and kClose
    // kOpen and kClose: the box runs right to left, its start edge (kOpen's) is its right one and its end edge
    // (kClose's) its left one.
    bool rtl = false;
    float valignLength = 0.0f; // the raise of kLength
    void* owner = nullptr;     // the caller's object (text node, inline box, atom)
    const void* font = nullptr;
    const char* text = nullptr; // UTF-8, of kText
    size_t length = 0;
    float letterSpacing = 0.0f; // kText: added after every code point
    float wordSpacing = 0.0f;   // kText: added to every space
    float edge = 0.0f;     // kOpen: its start edge; kClose: its end edge
    float width = 0.0f;    // kAtom: its margin box
    float height = 0.0f;   // kAtom: its margin box
    float baseline = 0.0f; // kAtom: from its margin box top to its baseline
    InlineMetrics metrics; // kText, kOpen and kClose: their box's font and line height
};

enum class TextAlign : uint8_t { kLeft, kRight, kCenter, kJustify, kStart, kEnd };

// A float beside the lines: a line that overlaps [top, bottom) starts `left` px after the content's left edge and
// ends `right` px before its right edge.
struct Exclusion {
    float top = 0.0f, bottom = 0.0f;
    float left = 0.0f, right = 0.0f;
    bool operator==(const Exclusion&) const = default;
};

struct InlineParams {
    float textIndent = 0.0f;
    TextAlign align = TextAlign::kLeft;
    // text-align-last: the alignment of the last line and of those a forced break ends (unset: align, start for
    // justify).
    bool alignLastSet = false;
    TextAlign alignLast = TextAlign::kStart;
    InlineMetrics strut; // the block's own font and line height: every line is at least this tall
    bool rtl = false;           // the block's direction is right to left
    bool autoDirection = false; // the direction is the one of the text's first strong character (rtl otherwise)
    // Floats beside the content, in its coordinates (a width without limit sees none). A line whose first piece
    // does not fit beside them moves down below the first of them that ends.
    const std::vector<Exclusion>* exclusions = nullptr;
    // Above 0: a line wider than its room ends in an ellipsis this wide, its text cut before it.
    float ellipsis = 0.0f;
};

// A piece of one item on one line. x and y are of its box's top left in the block's content box; for text the
// box is the run's content area (ascent to descent), for an inline box it is its content area too (its edges lie
// outside), for an atom its margin box.
struct Fragment {
    uint32_t item = 0;
    uint32_t line = 0;
    uint32_t begin = 0, end = 0; // kText: byte range in the item's text
    float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
    float baseline = 0.0f; // from y
    bool first = true, last = true; // kOpen fragments: whether the box starts / ends on this line
    uint8_t level = 0;              // kText and kAtom: the bidi level (odd: the text runs right to left)
    float spaceExtra = 0.0f;        // kText: what justification adds to each of its spaces
    // kText on a line that ends in an ellipsis: the bytes drawn end at shownEnd, shownWidth wide; the ellipsis
    // (ellipsis wide) follows them when it is above 0.
    bool cut = false;
    uint32_t shownEnd = 0;
    float shownWidth = 0.0f;
    float ellipsis = 0.0f;
    bool hidden = false; // kAtom: past the cut of an ellipsis line, not drawn
};

struct LineBox {
    float top = 0.0f;
    float height = 0.0f;
    float baseline = 0.0f; // from the block's content top
    float left = 0.0f;     // where the line's content starts after alignment
    float width = 0.0f;    // the content's width, without hanging spaces
    float start = 0.0f, end = 0.0f; // the room the floats leave it, from the content's left edge
};

struct InlineResult {
    std::vector<LineBox> lines;
    std::vector<Fragment> fragments; // text, atoms and inline boxes (kOpen item), by line
    float width = 0.0f;              // the widest line
    float height = 0.0f;
    float minContent = 0.0f;         // the widest unbreakable piece
    float maxContent = 0.0f;         // the widest line when only forced breaks end lines
    bool wrapped = false;            // a line ended where its next piece did not fit (not at a forced break)
    bool rtl = false;                // the paragraph's resolved direction is right to left
};

// Lays items out in lines at most availableWidth wide (infinite for the widest lines); out is cleared first.
void layoutInline(const std::vector<InlineItem>& items, const InlineParams& params, float availableWidth,
                  TextMeasurer& measurer, InlineResult& out);

} // namespace flow
} // namespace tovri
