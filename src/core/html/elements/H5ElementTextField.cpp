/*
 * Lays out text, images and line breaks as wrapped lines and paints them. The descendants are
 * collected in order, their glyphs are measured once and kept until a source changes, and
 * runLayout() walks them either to size the lines or also to record an atom per character or
 * image. onMeasure() does the former; layout() then picks the final width. Changes clear
 * mAtomsValid, and ensureAtoms() places the atoms again when painting or hit testing needs them.
 * Painting joins atoms of one run into a string, reordering Arabic text, and draws it in one call.
 */
#include "core/html/elements/H5ElementTextField.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/helper/Container.h"
#include "core/helper/Profiler.h"
#include "core/helper/UnicodeLetters.h"
#include "core/html/css/H5CssText.h"
#include "core/html/dom/H5Document.h"
#include "core/html/dom/H5ElementText.h"
#include "core/html/media/H5ElementImage.h"
#include "core/html/style/PropertyParser.h"
#include "core/html/window/H5Window.h"
#include "yoga/Yoga.h"

namespace tovri {

namespace {

// The index of a word in these lists is cast straight to the matching enum, so the order of the
// words must stay that of the enum's values.
constexpr const char* kVerticalAlignList = "baseline;sub;super;top;text-top;middle;bottom;text-bottom";
constexpr const char* kTextAlignList = "left;right;center;justify";
constexpr const char* kWordBreakList = "break-all;break-word";
constexpr const char* kDirectionList = "ltr;rtl";

// Takes whole code points, for which the C library's isspace() is undefined once they exceed an
// unsigned char.
bool isAsciiSpace(unsigned c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isAsciiDigit(unsigned c) {
    return c >= '0' && c <= '9';
}

// A printable ASCII character that is no letter, digit or space.
bool isAsciiPunct(unsigned c) {
    // Setting bit 0x20 folds capitals onto small letters, so one range test covers both: 'Q'
    // (0x51) becomes 'q' (0x71), while '[' becomes '{' and stays punctuation.
    return c > 0x20 && c < 0x7F && !isAsciiDigit(c) && !((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
}

bool isArabic(unsigned c) {
    return c >= 0x600 && bxutil::isArabicLetter(c);
}

bool isNeutral(unsigned c) {
    // Characters that take their side from the text around them. The 0 that firstChar() gives for
    // an image is not neutral, so an image ends the look-ahead in paint().
    return c < 0x80 && (isAsciiPunct(c) || isAsciiDigit(c) || isAsciiSpace(c));
}

// The top bit of a glyph's code: the character belongs to a word (lines break around it only when it does not fit).
constexpr uint32_t kGlyphWord = 0x80000000u;
// Unicode ends at 0x10FFFF, so the top bit is free for the flag, and this mask gives the code
// point back.
constexpr uint32_t kGlyphCodeMask = 0x7FFFFFFFu;

// A number as the layout may use it: NaN and the infinities count as "no width" (never breaks a line).
bool finite(float v) {
    return std::isfinite(v);
}

// A value cut to an unsigned 16-bit integer, saturating (NaN gives 0).
uint16_t toU16(float v) {
    // The negated test catches NaN along with zero and negative values. The fraction is dropped:
    // 19.8 is kept as 19.
    if (!(v > 0.0f))
        return 0;
    return v >= 65535.0f ? uint16_t(65535) : uint16_t(v);
}

// The leading decimal integer of a style text with an optional sign, wrapping to 16 bits; 0 without digits.
int16_t leadingInt16(const char* text) {
    if (!text)
        return 0;
    while (*text == ' ' || *text == '\t')
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    // Unsigned arithmetic makes overflow wrap in a defined way. "-3px" reads 3 and gives -3, "1.5"
    // gives 1, and "70000" wraps to 4464.
    uint32_t v = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        v = v * 10u + uint32_t(*text - '0');
    if (negative)
        v = 0u - v;
    return int16_t(uint16_t(v & 0xFFFFu));
}

// The first code point of an atom's text; 0 for an image.
unsigned firstChar(const H5ElementTextField::Atom& a) {
    return bxutil::Utf8Reader(a.text).getChar();
}

// Keeps the linear part of m and moves its origin to where m takes (x, y), so the offset is scaled
// and rotated along with the element.
matrix translated(const matrix& m, float x, float y) {
    matrix out = m;
    const point p = m.apply(x, y);
    out.tx = p.x;
    out.ty = p.y;
    return out;
}

bool drawable(const matrix& m) {
    return finite(m.a) && finite(m.b) && finite(m.c) && finite(m.d) && finite(m.tx) && finite(m.ty);
}

// A content-box inset length: 0 for a keyword, a percentage of reference, else the number.
float insetLength(const H5CssLength& l, float reference) {
    if (l.isKeyword())
        return 0.0f;
    if (l.unit() == H5CssLength::kUnitPercent)
        return l.value() * reference / 100.0f;
    return l.value();
}

} // namespace

// The working values of one layout pass.
struct H5ElementTextField::LayoutState {
    float width = 0.0f; // W; not finite: lines never break
    bool breaks = true;
    float x = 0.0f;
    // Keeps growing past the line clamp, unlike total, so atoms on clamped lines still get a
    // position below the visible ones.
    float lineTop = 0.0f;
    float lineWidth = 0.0f;
    float lineHeight = 0.0f;
    float maxWidth = 0.0f;
    float total = 0.0f;
    // Counted from 1, which is why verticalOffset() subtracts 1 to index the line heights.
    uint32_t line = 1;
    // Atoms painted as one string share this number. It wraps from 255 to 0; paintAtom() looks for
    // a difference from the run before, not for an order.
    uint8_t run = 1;
    bool atoms = true;        // place atoms and keep the lines, or only count the lines
    bool spacingRuns = false; // letter spacing the drawing interface cannot apply: one run per character
    H5Window* window = nullptr;

    // Strict, so what ends exactly at the width stays on the line: at x 90 an advance of 10 fits a
    // width of 100.
    bool overflows(float right) const { return breaks && right > width; }
};

H5ElementTextField::H5ElementTextField(H5Document* document) : H5ElementDiv(document) {
    setTagName("text");
    mCssLineHeight = H5CssLength::kZero;
    needMeasure();
    if (document) {
        // The handler captures the object's id and not its pointer. The lookup finds nothing once
        // the element is gone, so a late resize does no harm.
        const ObjectID self = getObjectID();
        mResizeHandle = document->sigOnResize.add([self]() {
            auto* e = static_cast<H5ElementTextField*>(ThreadSafeObjectLifeSet::get(self));
            if (e)
                e->layoutDirty();
        });
    }
    if (Container* c = Container::peek())
        mDrawHandle = c->mHandleAlloc.alloc();
}

H5ElementTextField::~H5ElementTextField() {
    // A negative handle means that no document was given and nothing was connected. The document
    // and the container may both be gone before the element, so each is checked before its handle
    // is returned.
    if (mResizeHandle >= 0)
        if (ObjectPtr<H5Document> doc = getDocument())
            doc->sigOnResize.remove(mResizeHandle);
    if (mDrawHandle != HandleAlloc16::kInvalid)
        if (Container* c = Container::peek())
            c->mHandleAlloc.free(mDrawHandle);
}

// Marking the layout node dirty makes the layout kit measure again; needUpdate() asks for the
// frame in which that happens.
void H5ElementTextField::layoutDirty() {
    if (getLayout())
        getLayout()->markDirty();
    needUpdate(true);
}

void H5ElementTextField::onLayoutDirty() {
    // A box of set width and height is not measured again: its atoms are placed again where they are read.
    mAtomsValid = false;
    H5ElementDiv::onLayoutDirty();
}

// ---- tree changes ----

int H5ElementTextField::appendChild(H5Element* child) {
    // Calls the H5ElementTag version directly, past H5ElementDiv, and asks for a new layout just
    // when the tree really changed. removeChild() and insertBefore() follow the same pattern.
    const int done = H5ElementTag::appendChild(child);
    if (done)
        layoutDirty();
    return done;
}

int H5ElementTextField::removeChild(H5Element* child) {
    const int done = H5ElementTag::removeChild(child);
    if (done)
        layoutDirty();
    return done;
}

bool H5ElementTextField::insertBefore(H5Element* child, H5Element* reference) {
    const bool done = H5ElementTag::insertBefore(child, reference);
    if (done)
        layoutDirty();
    return done;
}

void H5ElementTextField::childrenCleared() {
    layoutDirty();
}

void H5ElementTextField::setText(const stringT& text) {
    H5ElementTag::setText(text);
    if (getLayout())
        getLayout()->markDirty();
    mAtoms.clear();
    mLineHeights.clear();
    mAtomsValid = false;
    // Without a width ensureAtoms() returns early, so no atoms are placed from the old layout
    // before a new one sets a width.
    mHasLaidOutWidth = false;
    needUpdate(true);
}

// ---- styles ----

void H5ElementTextField::parseLayoutStyles(bool force) {
    // The old values are kept because the base pass and the parsing below overwrite them, and the
    // end of the method has to tell what changed.
    const int16_t clamp0 = mLineClamp, spacing0 = mLetterSpacing;
    const bool lineKeyword0 = mCssLineHeight.isKeyword();
    const float line0 = mCssLineHeight.value();
    const word_break break0 = mWordBreak;
    const text_align align0 = mTextAlign;
    H5ElementTag::parseLayoutStyles(force);
    const char* clamp = getStyleProperty("line-clamp", false, nullptr);
    if (!clamp)
        clamp = getStyleProperty("-webkit-line-clamp", false, nullptr);
    mLineClamp = leadingInt16(clamp);
    PropertyParser parser(this);
    static const stringT kNormal("normal");
    parser.parse(mCssLineHeight, PropertyName("line-height"), false, H5CssLength::kZero, kNormal);
    mLetterSpacing = leadingInt16(getStyleProperty("letter-spacing", false, nullptr));
    // Gives the word's index in its list: "center" is the third word of the text-align list and
    // gives 2. A missing style, the default word and an unknown word all give the fallback.
    auto keyword = [this](const char* name, const char* def, const char* list, int fallback) {
        const char* text = getStyleProperty(name, false, nullptr);
        if (!text || std::strcmp(text, def) == 0)
            return fallback;
        const int i = csstext::valueIndex(text, list, -1, ';');
        return i < 0 ? fallback : i;
    };
    mVerticalAlign = vertical_align(keyword("vertical-align", "top", kVerticalAlignList, vertical_align_top));
    mTextAlign = text_align(keyword("text-align", "left", kTextAlignList, text_align_left));
    mWordBreak = word_break(keyword("word-break", "break-all", kWordBreakList, word_break_break_all));
    mDirection = text_direction(keyword("direction", "ltr", kDirectionList, text_direction_ltr));
    // Zero means not measured; the next paint() measures the dots again with the font then in
    // force.
    mEllipsisWidth = 0;
    // The children's fonts were parsed in the pass above. A change of what the lines are made of measures again:
    // the node is not dirtied by values the layout kit does not hold.
    const bool lineChanged =
        lineKeyword0 != mCssLineHeight.isKeyword() || (!lineKeyword0 && !(line0 == mCssLineHeight.value()));
    // These values change where lines break or how tall they are, so the box has to be measured
    // again. Vertical alignment and direction are left out because they are read while painting.
    const bool measured =
        clamp0 != mLineClamp || spacing0 != mLetterSpacing || lineChanged || break0 != mWordBreak || sourcesChanged();
    // A new text alignment moves atoms within their lines but leaves the size alone, so placing
    // them again is enough.
    if (measured || align0 != mTextAlign)
        mAtomsValid = false;
    if (measured && getLayout())
        layoutDirty();
}

bool H5ElementTextField::sourcesChanged() {
    // Nothing has been measured yet, so there is nothing that could be out of date.
    if (mSources.empty())
        return false;
    mCollected.clear();
    collectChild(this, mCollected);
    if (mCollected.size() != mSources.size())
        return true;
    for (size_t i = 0; i < mCollected.size(); ++i)
        if (!(sourceOf(mCollected[i]) == mSources[i]))
            return true;
    return false;
}

// ---- collecting and line layout ----

void H5ElementTextField::collectChild(H5Element* element, std::vector<H5Element*>& out) {
    // Depth first without recursion: a deep chain of boxes must not exhaust the stack.
    std::vector<std::pair<H5ElementTag*, size_t>> stack;
    // Text, images and line breaks go to the output, a box is pushed so that its children come
    // next, and other types are skipped. Because a child box is finished before its parent goes
    // on, the output is in document order.
    auto visit = [&out, &stack](H5Element* e) {
        const uint32_t type = e->getType();
        if (type & kTypeText) {
            e->setFlag(kFlagTextCollected, true);
            out.push_back(e);
        } else if (type & (kTypeImage | kTypeLineBreak)) {
            out.push_back(e);
        } else if (type & kTypeBox) {
            stack.emplace_back(static_cast<H5ElementTag*>(e), 0);
        }
    };
    if (element)
        visit(element);
    while (!stack.empty()) {
        H5ElementTag* box = stack.back().first;
        // The index is advanced before the child is visited, since visiting may push to the stack
        // and move its entries in memory.
        const size_t next = stack.back().second++;
        ElementList& children = box->children();
        if (next >= children.size()) {
            stack.pop_back();
            continue;
        }
        if (H5Element* child = children[next].get())
            visit(child);
    }
}

// The tallest content sets the height unless a CSS number asks for more: content of 16 with a line
// height of 24 gives 24, with 10 it stays 16.
float H5ElementTextField::lineHeightOf(float current) const {
    const float h = current > 0.0f ? current : 0.0f;
    if (mCssLineHeight.isKeyword())
        return h;
    const float css = mCssLineHeight.value();
    return finite(css) && css > h ? css : h;
}

// Closes the current line and opens the next. Callers use it before they place what did not fit,
// so the index stored in mLineStarts is that of the next line's first atom.
void H5ElementTextField::newLine(LayoutState& s) {
    s.x = 0.0f;
    const float h = lineHeightOf(s.lineHeight);
    s.lineTop += h;
    if (s.atoms) {
        mLineHeights.push_back(toU16(h));
        mLineWidths.push_back(s.lineWidth);
        mLineStarts.push_back(uint32_t(mAtoms.size()));
    }
    // Lines past the clamp add nothing to the reported height: with a clamp of 2, the third line
    // is placed but not counted. Zero means no clamp.
    if (mLineClamp == 0 || int64_t(s.line) <= mLineClamp)
        s.total += h;
    s.lineHeight = 0.0f;
    s.lineWidth = 0.0f;
    ++s.line;
    // A new run per line keeps a painted string from spanning two lines.
    ++s.run;
}

void H5ElementTextField::placeChar(LayoutState& s, ObjectID node, unsigned c, float advance, float height,
                                   int16_t descent) {
    // The test uses the bare advance, so the letter spacing after a line's last character does not
    // push that character down.
    if (s.overflows(s.x + advance)) {
        // Once a line has wrapped, the text claims the full width it was offered.
        s.maxWidth = s.width;
        newLine(s);
    }
    if (s.atoms) {
        Atom a;
        stringT bytes;
        // A code point that cannot be encoded is stored as U+FFFD, so the atom still has text to
        // match its width. Four bytes is the longest UTF-8 sequence.
        if (!bxutil::appendUtf8(bytes, c))
            bxutil::appendUtf8(bytes, 0xFFFD);
        std::memcpy(a.text, bytes.c_str(), std::min<size_t>(bytes.size(), 4));
        a.element = node;
        a.x = s.x;
        a.y = s.lineTop;
        a.descent = descent;
        a.line = s.line > 0xFFFFu ? uint16_t(0xFFFF) : uint16_t(s.line);
        a.width = advance;
        a.height = height;
        a.run = s.run;
        mAtoms.push_back(a);
    }
    // The letter spacing follows the character and may be negative, which pulls the next one
    // closer.
    const float step = advance + float(mLetterSpacing);
    s.x += step;
    s.lineWidth += step;
    if (s.lineWidth > s.maxWidth)
        s.maxWidth = s.lineWidth;
    if (height > s.lineHeight)
        s.lineHeight = height;
    // When the drawing interface cannot space letters, each character becomes its own run and is
    // drawn at its own x.
    if (s.spacingRuns)
        ++s.run;
}

// Places the glyphs from begin up to but not including end as one word. At x 70 in a width of 100,
// three advances of 10 with a spacing of 2 measure 34. With break-word the whole word moves down;
// otherwise the first two characters stay, at 70 and 82, and the third, which would end at 104,
// wraps.
void H5ElementTextField::placeWord(LayoutState& s, const Source& src, uint32_t begin, uint32_t end) {
    if (begin >= end)
        return;
    const size_t n = end - begin;
    // The word's width as stringSize gives it, from the advances measured once.
    float wordWidth = 0.0f;
    for (uint32_t i = begin; i < end; ++i)
        wordWidth += mGlyphs[i].advance;
    if (n > 1)
        wordWidth += float(mLetterSpacing) * float(n - 1);
    // A word that does not fit moves down whole with break-word when the width can hold it; otherwise it breaks
    // wherever a character does not fit.
    if (s.breaks && !(s.width > s.x + wordWidth) && s.width > wordWidth && mWordBreak == word_break_break_word)
        newLine(s);
    const float height = float(src.height);
    for (uint32_t i = begin; i < end; ++i)
        placeChar(s, src.id, mGlyphs[i].code & kGlyphCodeMask, mGlyphs[i].advance, height, src.descent);
}

// Decides whether measured glyphs can be kept. The text itself is not compared: its version number
// stands for it, so a change of text has to change that number.
bool H5ElementTextField::Source::operator==(const Source& o) const {
    return id == o.id && type == o.type && textVersion == o.textVersion && font == o.font && fontSize == o.fontSize &&
           fontWeight == o.fontWeight && fontStyle == o.fontStyle && height == o.height && descent == o.descent;
}

H5ElementTextField::Source H5ElementTextField::sourceOf(H5Element* e) {
    Source out;
    out.id = e->getObjectID();
    out.type = e->getType() & (kTypeText | kTypeLineBreak | kTypeImage);
    // Images and breaks carry just an id and a type. An image's size is read anew in each
    // runLayout(), so it needs no comparison here.
    if (!(out.type & kTypeText))
        return out;
    out.textVersion = static_cast<H5ElementText*>(e)->getTextVersion();
    if (const FontItem* font = e->getFont()) {
        out.font = font->font;
        out.fontSize = font->size;
        out.fontWeight = font->weight;
        out.fontStyle = int(font->style);
        out.height = font->metrics.height;
        out.descent = font->metrics.descent;
    }
    return out;
}

void H5ElementTextField::updateGlyphs(H5Window* window) {
    // mSources runs parallel to mCollected, entry by entry. If every entry is equal, the glyphs
    // from the last time are used again and no character is measured.
    bool same = mSources.size() == mCollected.size();
    for (size_t i = 0; same && i < mCollected.size(); ++i) {
        const Source now = sourceOf(mCollected[i]);
        same = now == mSources[i];
    }
    if (same)
        return;
    ++mGlyphMeasureCount;
    mAtomsValid = false;
    mSources.clear();
    mGlyphs.clear();
    for (H5Element* e : mCollected) {
        Source src = sourceOf(e);
        if (src.type & kTypeText) {
            const FontItem* font = e->getFont();
            bxutil::Utf8Reader reader(static_cast<H5ElementText*>(e)->getPaintText().c_str());
            for (unsigned c = reader.getChar(); c != 0; c = reader.getChar()) {
                // Tabs and newlines get no glyph at all; lines are broken by width or by line
                // break elements.
                if (c == '\t' || c == '\n')
                    continue;
                // Surrogates and values past the Unicode range come from malformed text.
                if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
                    c = 0xFFFD;
                int16_t descent = 0;
                const size m = H5ElementText::charSize(window, c, font, descent);
                // Latin letters, ASCII digits and punctuation, and Arabic letters stick together
                // as words. Everything else, such as spaces and ideographs, stands alone, so a
                // line may break at each one. Subtracting 'a' as unsigned makes codes below it
                // huge, so one comparison covers both ends of the range.
                const bool word = !(c < 0x80 && isAsciiSpace(c)) &&
                                  ((c < 0x80 && (isAsciiPunct(c) || isAsciiDigit(c) || (c | 0x20) - 'a' < 26u)) ||
                                   bxutil::isLatinNationalLetter(c) || isArabic(c));
                mGlyphs.push_back(Glyph{c | (word ? kGlyphWord : 0u), m.width});
            }
        }
        // One past this source's last glyph. Its first glyph is where the previous source ended,
        // so an image or a break just repeats the end before it.
        src.glyphEnd = uint32_t(mGlyphs.size());
        mSources.push_back(src);
    }
}

// Walks the collected elements and returns the size of their lines. With atoms set it also
// rebuilds the atoms and line tables; without it those keep their old content, which is why
// onMeasure() marks them invalid afterwards.
size H5ElementTextField::runLayout(float width, bool atoms) {
    TW_PROFILE_SCOPE(__FUNCTION__, "layoutChildrenForEach");
    mCollected.clear();
    collectChild(this, mCollected);
    if (atoms) {
        mLineHeights.clear();
        mAtoms.clear();
        mLineStarts.clear();
        mLineWidths.clear();
        mLineStarts.push_back(0);
    }

    LayoutState s;
    s.width = width;
    s.breaks = finite(width);
    s.atoms = atoms;
    ObjectPtr<H5Document> doc = getDocument();
    s.window = doc ? doc->getWindow() : nullptr;
    // Assumed capable when there is no window or drawing interface to ask.
    bool spacingCapable = true;
    if (IHostDraw* draw = s.window ? s.window->getHostDraw() : nullptr) {
        Capability cap;
        draw->queryCapability(&cap);
        spacingCapable = cap.reserved != 0;
    }
    s.spacingRuns = mLetterSpacing != 0 && !spacingCapable;
    // Has to come after collecting and before the loop, which pairs mSources[k] with mCollected[k]
    // and reads glyphs up to each glyphEnd.
    updateGlyphs(s.window);

    uint32_t glyph = 0;
    for (size_t k = 0; k < mCollected.size(); ++k) {
        const Source& src = mSources[k];
        if (src.type & kTypeText) {
            // Start of the word not yet placed. For "ab c" the space places glyphs 0 to 1 as a
            // word, then itself, and moves this to 3; the call after the loop places the "c".
            uint32_t word = glyph;
            const float height = float(src.height);
            for (; glyph < src.glyphEnd; ++glyph) {
                const Glyph& g = mGlyphs[glyph];
                if (g.code & kGlyphWord)
                    continue;
                placeWord(s, src, word, glyph);
                placeChar(s, src.id, g.code, g.advance, height, src.descent);
                word = glyph + 1;
            }
            placeWord(s, src, word, glyph);
            // Each text node gets its own run, since its font and parent style may differ from
            // those of its neighbour.
            ++s.run;
        } else if (src.type & kTypeLineBreak) {
            newLine(s);
        } else if (src.type & kTypeImage) {
            auto* image = static_cast<H5ElementImage*>(mCollected[k]);
            float w = image->getAspectRatioWidth(), h = image->getAspectRatioHeight();
            // An image with an unusable size takes no room but still gets an atom, so paintAtom()
            // can notice when its size becomes known.
            if (!finite(w) || w < 0.0f)
                w = 0.0f;
            if (!finite(h) || h < 0.0f)
                h = 0.0f;
            if (s.overflows(s.x + w)) {
                s.maxWidth = s.width;
                newLine(s);
            }
            if (atoms) {
                Atom a;
                a.element = src.id;
                a.x = s.x;
                a.y = s.lineTop;
                a.line = s.line > 0xFFFFu ? uint16_t(0xFFFF) : uint16_t(s.line);
                a.width = w;
                a.height = h;
                a.run = s.run;
                mAtoms.push_back(a);
            }
            const float step = w + float(mLetterSpacing);
            s.x += step;
            s.lineWidth += step;
            if (s.lineWidth > s.maxWidth)
                s.maxWidth = s.lineWidth;
            if (h > s.lineHeight)
                s.lineHeight = h;
        }
    }

    // The last line; a final line break leaves an empty line that does not count.
    const float h = lineHeightOf(s.lineHeight);
    if ((mLineClamp == 0 || int64_t(s.line) <= mLineClamp) && !mCollected.empty() &&
        !(mCollected.back()->getType() & kTypeLineBreak))
        s.total += h;
    // newLine() stored a height and a width for each line it closed and a start for the one it
    // opened. Closing the last line here makes the three tables equally long, as the alignment
    // below needs.
    if (atoms) {
        mLineHeights.push_back(toU16(h));
        mLineWidths.push_back(s.lineWidth);
    }

    // Alignment against the given width when the element has a CSS width, else against the widest line.
    if (atoms && (mTextAlign == text_align_right || mTextAlign == text_align_center)) {
        const float reference = styles().width.isSet() && finite(width) ? width : s.maxWidth;
        const size_t lines = mLineStarts.size();
        for (size_t i = 0; i < lines; ++i) {
            // In a width of 200, a line of 120 moves by 80 when aligned right and by 40 when
            // centred. Lines wider than the reference, and offsets too small to matter, are left
            // where they are.
            float offset = reference - mLineWidths[i];
            if (mTextAlign == text_align_center)
                offset *= 0.5f;
            if (!(offset >= 0.001f) || !finite(offset))
                continue;
            const size_t end = i + 1 < lines ? mLineStarts[i + 1] : mAtoms.size();
            for (size_t k = mLineStarts[i]; k < end; ++k)
                mAtoms[k].x += offset;
        }
    }
    // The layout kit gets a finite size that is not negative, whatever the fonts or styles
    // delivered.
    float outWidth = s.maxWidth, outHeight = s.total;
    if (!finite(outWidth) || outWidth < 0.0f)
        outWidth = 0.0f;
    if (!finite(outHeight) || outHeight < 0.0f)
        outHeight = 0.0f;
    return size{outWidth, outHeight};
}

// Places the atoms at once and records the width, so that a following ensureAtoms() has nothing
// left to do.
size H5ElementTextField::layoutChildrenForEach(float width, float) {
    needUpdate(true);
    const size out = runLayout(width, true);
    mLaidOutWidth = width;
    mHasLaidOutWidth = true;
    mAtomsValid = true;
    return out;
}

void H5ElementTextField::ensureAtoms() {
    // Placed where they are read (painting, hit testing): the frame that laid the box out already asked to update.
    if (mAtomsValid || !mHasLaidOutWidth)
        return;
    runLayout(mLaidOutWidth, true);
    mAtomsValid = true;
}

size H5ElementTextField::onMeasure(float width, H5CssLayout::measure_mode, float height, H5CssLayout::measure_mode) {
    TW_PROFILE_SCOPE(__FUNCTION__, "H5ElementTextField::onMeasure");
    // Lines only: the atoms are placed once the layout has picked the width, when they are first needed.
    (void)height;
    needUpdate(true);
    const size result = runLayout(width, false);
    mAtomsValid = false;
    // The kit may lay out with the answer of an earlier call at another width: remember the recent ones.
    Measured& m = mMeasured[mMeasuredCount++ % kMeasuredKept];
    // The slot is the running count modulo kMeasuredKept, so a new measure overwrites the oldest
    // one kept.
    m.width = width;
    m.result = result;
    return result;
}

void H5ElementTextField::layout(float dt) {
    H5ElementDiv::layout(dt);
    if (!getLayout() || !getLayout()->getNode())
        return;
    YGNodeRef node = getLayout()->getNode();
    const float inner = YGNodeLayoutGetWidth(node) - YGNodeLayoutGetPadding(node, YGEdgeLeft) -
                        YGNodeLayoutGetPadding(node, YGEdgeRight) - YGNodeLayoutGetBorder(node, YGEdgeLeft) -
                        YGNodeLayoutGetBorder(node, YGEdgeRight);
    if (mMeasuredCount == 0) {
        // A box whose width and height are both set is never measured: its lines follow the width it has.
        const float width = std::isfinite(inner) && inner >= 0.0f ? inner : 0.0f;
        // An unchanged width keeps the atoms as they are; otherwise each layout pass would place
        // them again.
        if (mHasLaidOutWidth && mLaidOutWidth == width)
            return;
        mLaidOutWidth = width;
        mHasLaidOutWidth = true;
        mAtomsValid = false;
        needUpdate(true);
        return;
    }
    // Box sizes are rounded to whole pixels.
    auto near = [](float a, float b) { return std::fabs(a - b) <= 1.0f || (std::isnan(a) && std::isnan(b)); };
    // A measure without a width limit may carry NaN, which is unequal to itself, so two NaN widths
    // have to be matched explicitly.
    auto same = [](float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    // The width of the measure whose size the box took, the latest first; else (the kit answered from a measure
    // older than those kept) the width the box has.
    const uint32_t n = std::min<uint32_t>(mMeasuredCount, kMeasuredKept);
    float width = std::isfinite(inner) && inner >= 0.0f ? inner : mMeasured[(mMeasuredCount - 1) % kMeasuredKept].width;
    for (uint32_t i = 0; i < n; ++i) {
        const Measured& m = mMeasured[(mMeasuredCount - 1 - i) % kMeasuredKept];
        // Compares both the offered and the resulting width. If a measure at 300 returned 142.4
        // and the box was rounded to 142, the text is laid out at 300 again; at 142 the last word
        // or character could wrap onto a line the height has no room for.
        if (near(m.width, inner) || near(m.result.width, inner)) {
            width = m.width;
            break;
        }
    }
    if (mHasLaidOutWidth && same(width, mLaidOutWidth))
        return;
    mLaidOutWidth = width;
    mHasLaidOutWidth = true;
    mAtomsValid = false;
    needUpdate(true);
}

int H5ElementTextField::calcHeight() {
    const edges paddings = getPaddings(), borders = getBorders(), margins = getMargins();
    // The content width: text laid out wider than its box would not be what the box paints.
    float inner = width() - paddings.left - paddings.right - borders.left - borders.right;
    if (!finite(inner) || inner < 0.0f)
        inner = 0.0f;
    const size s = layoutChildrenForEach(inner, 0.0f);
    const double h =
        double(s.height) + paddings.top + paddings.bottom + borders.top + borders.bottom + margins.top + margins.bottom;
    // The negated test is also true for NaN, which gives 0. The limits are checked on the double
    // because converting a value out of range to int is undefined.
    if (!(h > -2147483648.0))
        return h < 0.0 ? INT32_MIN : 0;
    return h >= 2147483647.0 ? INT32_MAX : int(h);
}

// ---- painting ----

H5Element* H5ElementTextField::resolve(ObjectID id) {
    if (!id)
        return nullptr;
    // Remembers the last lookup, as neighbouring atoms mostly share a node; a failed lookup is
    // remembered too. paint() clears the pair before and after its work, so the pointer is not
    // used beyond one pass.
    if (id != mResolvedId) {
        mResolvedId = id;
        mResolved = static_cast<H5Element*>(ThreadSafeObjectLifeSet::get(id));
    }
    return mResolved;
}

float H5ElementTextField::verticalOffset(const Atom& a) const {
    // An atom without a stored line height gets no shift. In a line of 24, an atom 16 high with a
    // descent of 3 moves by 8 for bottom, 4 for middle and 5 for baseline; the remaining keywords
    // leave it at the top.
    if (a.line == 0 || a.line > mLineHeights.size())
        return 0.0f;
    const float h = float(mLineHeights[a.line - 1]);
    switch (mVerticalAlign) {
    case vertical_align_bottom:
        return h - a.height;
    case vertical_align_middle:
        return (h - a.height) * 0.5f;
    case vertical_align_baseline:
        return h - a.height - float(a.descent);
    default:
        return 0.0f;
    }
}

void H5ElementTextField::flushPending() {
    // An Arabic segment is its front part, then the rest read backwards.
    const size_t before = mSegmentText.size();
    if (mInArabic) {
        mSegmentText += mPendingFront;
        // In Arabic mode mPending holds its bytes backwards, so appending to it puts text in front
        // once it is read in reverse. Letters A, B and C in that order come out as CBA, with the
        // bytes of each letter in their proper order.
        mSegmentText.append(mPending.rbegin(), mPending.rend());
    } else {
        mSegmentText += mPending;
    }
    // An empty flush adds no segment, so mSegmentEnds holds no empty entries from here.
    if (mSegmentText.size() != before)
        mSegmentEnds.push_back(uint32_t(mSegmentText.size()));
    mPending.clear();
    mPendingFront.clear();
    mInArabic = false;
}

// Joins the finished segments and the pending text. Left to right they follow in order; right to
// left, and just when the run has Arabic, the order is turned round: segments S1 and S2 with
// pending P give S1 S2 P or P S2 S1. The pending text is read but not cleared; flushing or
// resetRun() does that.
void H5ElementTextField::assembleRunText() {
    mRunText.clear();
    const bool reversed = mDirection == text_direction_rtl && mRunHasArabic;
    if (!reversed)
        mRunText = mSegmentText;
    if (mInArabic) {
        mRunText += mPendingFront;
        mRunText.append(mPending.rbegin(), mPending.rend());
    } else {
        mRunText += mPending;
    }
    if (reversed)
        for (size_t i = mSegmentEnds.size(); i-- > 0;) {
            const uint32_t begin = i == 0 ? 0 : mSegmentEnds[i - 1];
            mRunText.append(mSegmentText, begin, mSegmentEnds[i] - begin);
        }
}

// Clears the text and width of a run but not mRunAtom, which the callers move on themselves.
void H5ElementTextField::resetRun() {
    mRunWidth = 0.0f;
    mRunText.clear();
    mPending.clear();
    mPendingFront.clear();
    mSegmentText.clear();
    mSegmentEnds.clear();
    mInArabic = false;
    mRunHasArabic = false;
    mInsertPos = 0;
}

// Draws the assembled run at the place of its first atom, mRunAtom; the other atoms count just
// through the text and width gathered since.
void H5ElementTextField::paintText(ElementPaintArg* arg, H5Element*, unsigned int id, float x, float y, float height) {
    const Atom* r = mRunAtom;
    if (r) {
        y += verticalOffset(*r);
        if (mDirection == text_direction_rtl)
            x -= mRunWidth;
        if (r->element) {
            x += r->x;
            y += r->y;
            if (H5Element* node = resolve(r->element)) {
                const matrix m = translated(getGlobalMatrix(), x, y);
                // The style comes from the text node's parent box, as the text node itself is not
                // what is styled.
                H5Element* style = static_cast<H5Element*>(ThreadSafeObjectLifeSet::get(node->getParentID()));
                if (style && (style->getType() & kTypeBox) && drawable(m) && finite(mRunWidth) && finite(height))
                    H5ElementText::paintText(arg, style, id, mRunText.c_str(), m, size{mRunWidth, height},
                                             float(mLetterSpacing));
            }
        }
    }
    // Done even when nothing was drawn, so that text of a run whose node is gone does not leak
    // into the next.
    resetRun();
}

void H5ElementTextField::paintAtom(ElementPaintArg* arg, float x, float y, const Atom& a, const Atom* next, bool flag) {
    H5Element* e = resolve(a.element);
    if (!e)
        return;
    if (e->getType() & kTypeImage) {
        auto* image = static_cast<H5ElementImage*>(e);
        y += verticalOffset(a);
        const float w = image->getAspectRatioWidth(), h = image->getAspectRatioHeight();
        const float eps = 1.1920929e-07f;
        // The image changed size after the atoms were placed. A new layout is requested, and this
        // frame still paints it at the size its atom reserved.
        if (std::fabs(w - a.width) >= eps || std::fabs(h - a.height) >= eps) {
            if (H5CssLayout* layout = image->getLayout())
                layout->markDirty();
            image->needUpdate(true);
            layoutDirty();
        }
        // Right to left, the image is mirrored from the content's right edge like the ellipsis.
        const float left = mDirection == text_direction_rtl ? x - a.x - a.width : x + a.x;
        const matrix m = translated(getGlobalMatrix(), left, y + a.y);
        if (drawable(m))
            image->paintImage(arg, position{0.0f, 0.0f, a.width, a.height}, m);
        return;
    }
    if (!(e->getType() & kTypeText))
        return;
    // The first atom of another run closes the one before: it is assembled and drawn before this
    // atom's text is added.
    if (mRunAtom && mRunAtom->run != a.run) {
        assembleRunText();
        paintText(arg, e, runDrawId(a.run), x, y, mRunAtom->height);
        mRunAtom = &a;
    }
    if (!mRunAtom) {
        // Points into mAtoms, so that vector must not be rebuilt before paint() sets this back to
        // null.
        mRunAtom = &a;
        mRunWidth = 0.0f;
    }
    const unsigned c = firstChar(a);
    const bool arabic = isArabic(c);
    const unsigned c1 = next ? firstChar(*next) : 0;
    const bool nextArabic = isArabic(c1);
    const char* t = a.text;
    if (!mInArabic) {
        // The first Arabic letter closes the text before it and opens a reversed segment.
        if (arabic) {
            flushPending();
            mPending.assign(t);
            std::reverse(mPending.begin(), mPending.end());
            mInArabic = true;
            mRunHasArabic = true;
        } else if (c < 0x80 && isAsciiSpace(c)) {
            // A space before Arabic becomes a segment of its own, so that it still lies between
            // its neighbours when assembleRunText() turns the order round.
            if (nextArabic) {
                flushPending();
                mSegmentText += t;
                mSegmentEnds.push_back(uint32_t(mSegmentText.size()));
            } else {
                mPending += t;
            }
        } else if (c < 0x80 && isAsciiPunct(c)) {
            flushPending();
            mSegmentText += t;
            mSegmentEnds.push_back(uint32_t(mSegmentText.size()));
        } else {
            mPending += t;
        }
    } else {
        auto putInFront = [this, t]() {
            // The text before the front part: the front part, then the new text, join the reversed rest.
            std::string front(t);
            // The digits held in front are moved behind the reversed text first, then the new
            // letter. After A, 1 and 2 the text reads 12A; a following B makes it B12A, with the
            // number still in reading order.
            mPending.append(mPendingFront.rbegin(), mPendingFront.rend());
            mPending.append(front.rbegin(), front.rend());
            mPendingFront.clear();
            mInsertPos = 0;
        };
        if (arabic) {
            putInFront();
        } else if (c < 0x80 && isAsciiSpace(c)) {
            // A space stays inside the Arabic segment when Arabic, a digit or punctuation follows,
            // or when the flag from paint() says the Arabic goes on. Otherwise it ends the segment
            // and stands alone.
            if (nextArabic || flag || isAsciiDigit(c1) || (c1 < 0x80 && isAsciiPunct(c1))) {
                putInFront();
            } else {
                flushPending();
                mSegmentText += t;
                mSegmentEnds.push_back(uint32_t(mSegmentText.size()));
            }
            mInsertPos = 0;
        } else if (isAsciiDigit(c) || (c < 0x80 && isAsciiPunct(c))) {
            // Digits and punctuation within Arabic keep their own left-to-right order in the front
            // part until the next letter or space decides where they go.
            mPendingFront += t;
            mInsertPos = mPendingFront.size();
        } else {
            flushPending();
            mPending.assign(t);
            mInsertPos = 0;
        }
    }
    // Built from the same advances and spacing as the layout, so the run's width matches the room
    // its atoms take.
    mRunWidth += a.width + float(mLetterSpacing);
}

bool H5ElementTextField::paint(ElementPaintArg* arg) {
    if (!arg)
        return false;
    if (hasFlag(kFlagHidden) || getDisplay() == display_none ||
        getVisibilityFast(visibility(arg->inheritedVisibility)) != visibility_visible || !getLayout() ||
        (getLayoutRectangle().width == 0.0f && getLayoutRectangle().height == 0.0f && getOverflow() == overflow_hidden))
        return false;
    ObjectPtr<H5Document> doc = getDocument();
    H5Window* window = doc ? doc->getWindow() : nullptr;
    if (!doc || !window)
        return false;
    // In pass 1 a fixed element is just handed to the document and not painted here.
    if (arg->pass == 1 && isPositionFixed()) {
        doc->addFixedElement(this);
        return true;
    }
    const FontItem* font = getFont();
    // Measured once and kept until parseLayoutStyles() sets it back to 0.
    if (mEllipsisWidth == 0 && font) {
        int16_t descent = 0;
        const float dot = H5ElementText::charSize(window, '.', font, descent).width * 3.0f;
        mEllipsisWidth = int16_t(std::clamp(dot, -32768.0f, 32767.0f));
    }
    parseRenderStyles(false);

    const matrix& global = getGlobalMatrix();
    const position local = getLocalRectangle();
    drawBackground();
    const unsigned int id = unsigned(getObjectID());
    bool clip = false, group = false;
    // Either a clip or a group is opened, never both, and the matching one is closed at the end,
    // so the code in between must not return early.
    if (!mChildren.empty()) {
        if (isClipCondition()) {
            ClipRegion region;
            region.set(getClipMatrix(), getClipRectangle());
            window->pushClip(id, region);
            clip = true;
        } else {
            window->pushGroup(id, global, size{local.width, local.height});
            group = true;
        }
    }

    // The content box.
    const float w = width(), h = height();
    const H5CssBorders* borders = styles().borders;
    const float left = insetLength(styles().paddings.left, w) + (borders ? insetLength(borders->sides[0].width, w) : 0);
    const float top = insetLength(styles().paddings.top, h) + (borders ? insetLength(borders->sides[1].width, h) : 0);
    const float right =
        insetLength(styles().paddings.right, w) + (borders ? insetLength(borders->sides[2].width, w) : 0);
    // Right to left, the origin is the content's right edge: a width of 300 with a right inset of
    // 10 gives 290.
    const float x0 = mDirection == text_direction_rtl ? w - right : left;
    const float y0 = top;
    const float contentWidth = w - (left + right);

    mRunText.clear();
    resetRun();
    mRunAtom = nullptr;
    // Elements may have been destroyed since the last paint, so a pointer remembered from then
    // must not be used.
    mResolvedId = 0;
    mResolved = nullptr;

    ensureAtoms();
    if (!mAtoms.empty()) {
        WebColor ellipsisColor = getColor();
        ellipsisColor.a = uint8_t(std::clamp(int(float(ellipsisColor.a) * float(getOpacity())), 0, 255));
        // Text that fits on one line is never shortened, even with a clamp of 1.
        const bool singleLine = mAtoms.back().line == 1;
        bool flag = false;
        size_t nextOther = 0; // the first atom after the current one whose first character is not neutral
        const size_t count = mAtoms.size();
        for (size_t i = 0; i < count; ++i) {
            const Atom& a = mAtoms[i];
            const Atom* n = i + 1 < count ? &mAtoms[i + 1] : nullptr;
            if (mLineClamp != 0 && int(a.line) > mLineClamp)
                continue;
            const bool endsLine = n && n->line != a.line;
            // Atoms are stored line by line from the top, so the first one below the box or the
            // painted area ends the loop. The negated tests also stop at a NaN position.
            if (!(a.y <= getLayoutRectangle().height) || !(a.y + global.ty <= arg->area.height))
                break;
            // Where three dots would end if they followed this atom. In a content width of 100
            // with dots 12 wide, an atom ending at 85 gives 97 and leaves room; one ending at 92
            // gives 104 and is replaced by the dots.
            const float ellipsisEnd = float(mEllipsisWidth) + a.x + a.width;
            if (n) {
                // The look-ahead runs again just when the loop has caught up with its last result,
                // so a long stretch of digits or spaces is scanned once and not once per atom.
                if (nextOther <= i)
                    for (nextOther = i + 1; nextOther < count && isNeutral(firstChar(mAtoms[nextOther]));)
                        ++nextOther;
                // Tells paintAtom() whether Arabic goes on past neutral characters. It is true
                // when just neutral ones remain; after a neutral stretch the next other character
                // decides; with no stretch between, it stays true just while Arabic follows.
                if (nextOther == count)
                    flag = true;
                else if (nextOther > i + 1)
                    flag = isArabic(firstChar(mAtoms[nextOther]));
                else
                    flag = flag && isArabic(firstChar(mAtoms[nextOther]));
            }
            if (mLineClamp != 0 && !singleLine && int(a.line) == mLineClamp &&
                (endsLine || ellipsisEnd >= contentWidth)) {
                float ex = x0 + a.x;
                // At the end of the last permitted line the atom is painted if the dots still fit
                // behind it; otherwise the dots take its place.
                if (ellipsisEnd < contentWidth) {
                    paintAtom(arg, x0, y0, a, n, flag);
                    ex = x0 + a.x + a.width;
                }
                float ew = a.width;
                if (mDirection == text_direction_rtl) {
                    H5Element* node = resolve(a.element);
                    if (node && (node->getType() & kTypeText)) {
                        static const unsigned kDots[] = {'.', '.', '.'};
                        ew = H5ElementText::stringSize(window, bxutil::UString(kDots, 3), node->getFont(),
                                                       mLetterSpacing)
                                 .width;
                    }
                    // Measured from the right edge, the dots need their own width to find their
                    // left side, which is why it was worked out above for text.
                    ex = x0 - a.x - ew;
                }
                const matrix m = translated(global, ex, a.y);
                if (font && drawable(m) && finite(ew))
                    window->drawText(id, font->font, "...", m, ellipsisColor, 0.0f,
                                     position{0.0f, y0 + verticalOffset(a), ew, a.height}, float(mLetterSpacing));
                // Nothing after the dots is painted; the text gathered before them is still drawn
                // below.
                break;
            }
            paintAtom(arg, x0, y0, a, n, flag);
        }
        // The last run has no following atom to close it, so it is finished here. The text is
        // assembled before the segments are cleared, and with images alone there is no run and
        // nothing to draw.
        flushPending();
        assembleRunText();
        mSegmentText.clear();
        mSegmentEnds.clear();
        mPending.clear();
        mPendingFront.clear();
        mInArabic = false;
        mInsertPos = 0;
        mRunHasArabic = false;
        if (!mRunText.empty() && mRunAtom) {
            H5Element* node = resolve(mRunAtom->element);
            if (node && (node->getType() & kTypeText))
                paintText(arg, node, runDrawId(0), x0, y0, mRunAtom->height);
        }
    }
    mRunAtom = nullptr;
    mResolvedId = 0;
    mResolved = nullptr;

    if (clip)
        window->popClip();
    else if (group)
        window->popGroup();
    return true;
}

// ---- hit testing ----

H5Element* H5ElementTextField::getChildByPoint(int x, int y, int) {
    const matrix& m = getGlobalMatrix();
    const float px = float(x), py = float(y);
    // A hit test can come before any paint has placed the atoms for the current width.
    ensureAtoms();
    for (const Atom& a : mAtoms) {
        if (a.width == 0.0f && a.height == 0.0f)
            continue;
        const float left = m.tx + a.x, top = m.ty + a.y;
        // The edges are inclusive on all sides, so on a shared edge the earlier atom wins.
        if (!(px >= left && px <= left + a.width && py >= top && py <= top + a.height) || !a.element)
            continue;
        auto* e = static_cast<H5Element*>(ThreadSafeObjectLifeSet::get(a.element));
        if (!e)
            continue;
        // A hit on text answers with the text node's parent, the element that carries its style;
        // an image answers with itself.
        if (e->getType() & kTypeText)
            return static_cast<H5Element*>(ThreadSafeObjectLifeSet::get(e->getParentID()));
        return e;
    }
    return nullptr;
}

} // namespace tovri
