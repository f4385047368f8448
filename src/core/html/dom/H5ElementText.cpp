/*
 * Turns the source characters of a text node into the string that is shown, measures that string
 * for layout and paints it, and matches CSS selectors against line-break elements. Setting text or
 * parsing styles rebuilds the shown string first, then marks the layout node dirty, since size and
 * line pieces depend on it. White space mode, visibility and font come from the parent, which is
 * looked up again by id. Painting takes one of three paths: pieces placed by an inline root, a
 * single run, or one run per kept line feed. The three end in the same routine for shadows, glyphs
 * and decoration lines.
 */
#include "core/html/dom/H5ElementText.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/private/ViewMemory.h"
#include "core/helper/Profiler.h"
#include "core/html/css/H5CssText.h"
#include "core/html/dom/H5Document.h"
#include "core/html/dom/H5ElementTag.h"
#include "core/html/dom/IMutationObserverMgr.h"
#include "core/html/style/H5CssSelector.h"
#include "core/html/window/H5Window.h"

namespace tovri {

InstanceCounter H5ElementText::sCounter;

namespace {

bool isTrimSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// The type bit is what makes the static cast valid; a null element or one that is not a box gives
// null, so callers need just one test.
H5ElementTag* boxOf(H5Element* e) {
    return e && (e->getType() & H5Element::kTypeBox) ? static_cast<H5ElementTag*>(e) : nullptr;
}

// U+00A0 at i (UTF-8 C2 A0).
bool isNoBreakSpace(const char* s, size_t i, size_t n) {
    return i + 1 < n && s[i] == '\xC2' && s[i + 1] == '\xA0';
}

char upper(char c) {
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// The ASCII case mapping of a text-transform index ("none;capitalize;uppercase;lowercase"); other bytes stay.
stringT transformed(const stringT& text, int transform) {
    // Works on a copy and swaps bytes one for one, so the length does not change and byte offsets
    // into the text stay valid.
    stringT out = text;
    char* s = out.empty() ? nullptr : &out[0];
    bool wordStart = true;
    for (size_t i = 0; i < out.size(); ++i) {
        const char c = s[i];
        if (transform == 2)
            s[i] = upper(c);
        else if (transform == 3)
            s[i] = lower(c);
        else if (transform == 1 && wordStart)
            s[i] = upper(c);
        // Tests the source byte, and only white space starts a word: with capitalize "it's (ok)
        // now" becomes "It's (ok) Now", as the bracket uses up the word start.
        wordStart = isTrimSpace(c);
    }
    return out;
}

} // namespace

H5ElementText::H5ElementText(const char* text, H5Document* document) : H5Element(document, true) {
    sCounter.live.fetch_add(1, std::memory_order_relaxed);
    sCounter.created.fetch_add(1, std::memory_order_relaxed);
    if (text)
        mText = stringT(text);
    // The text's bytes count beside the node's fixed size, as long as it holds them.
    if (ViewMemory* memory = viewMemory())
        memory->charge(mText.size());
    // The order matters from here: the shown string is built from mText, so the text must be in
    // place before it, and the node asks for measuring last.
    setTagName("text");
    updateDisplayText();
    mMeasureDirty = true;
    needMeasure();
}

H5ElementText::~H5ElementText() {
    sCounter.live.fetch_sub(1, std::memory_order_relaxed);
    // Gives back the current size, not the first one; setText keeps the charge equal to
    // mText.size(), so the account balances.
    if (ViewMemory* memory = viewMemory())
        memory->give(mText.size());
}

// Empty text counts as white space too, while U+00A0 does not, since neither of its bytes is in
// the trim set.
bool H5ElementText::isWhiteSpace() {
    for (size_t i = 0; i < mText.size(); ++i)
        if (!isTrimSpace(mText[i]))
            return false;
    return true;
}

// The pre and pre-wrap modes keep spaces and line feeds and expand tabs; the other modes fold a
// run of white space into at most one space. The two drop flags matter only in the folding branch
// and say whether a space at that end of the text disappears.
stringT H5ElementText::collapseWhiteSpace(const stringT& text, white_space mode, bool dropLeading, bool dropTrailing) {
    std::string out;
    out.reserve(text.size());
    const char* s = text.c_str();
    if (mode == white_space_pre || mode == white_space_pre_wrap) {
        // Counts code points since the last line feed, because tab stops are measured from the
        // start of the line.
        size_t column = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            const char c = s[i];
            // Carriage returns vanish, so "\r\n" leaves a single line feed.
            if (c == '\r')
                continue;
            if (isNoBreakSpace(s, i, text.size())) {
                out.push_back(' ');
                ++i;
                ++column;
                continue;
            }
            if (c == '\t') {
                // Fills up to the next multiple of 8: after "ab" the column is 2 and the tab
                // becomes 6 spaces; at column 8 it becomes a full 8.
                const size_t n = 8 - column % 8;
                out.append(n, ' ');
                column += n;
                continue;
            }
            out.push_back(c);
            // A line feed restarts the tab stops. UTF-8 continuation bytes (10xxxxxx) are copied
            // but not counted, so a two-byte letter takes one column.
            if (c == '\n')
                column = 0;
            else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
                ++column;
        }
        return stringT(out.data(), unsigned(out.size()));
    }
    const bool keepLines = mode == white_space_pre_line;
    // A pending space: white space is only noted here and written when a later character shows
    // that it is needed. This is how a run folds into one space and how the ends can be dropped.
    bool space = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = s[i];
        if (c == '\n' && keepLines) {
            out.push_back('\n');
            // Forgets the pending space, so blanks before a kept line feed go; the test on
            // out.back() below removes those after it. In pre-line mode "a  \n b" becomes "a\nb".
            space = false;
            continue;
        }
        if (isTrimSpace(c)) {
            space = true;
            continue;
        }
        // With nothing written yet the space is a leading one and dropLeading decides. With both
        // flags set, "  a \n b " becomes "a b" in normal mode.
        if (space && (out.empty() ? !dropLeading : out.back() != '\n'))
            out.push_back(' ');
        space = false;
        if (isNoBreakSpace(s, i, text.size())) {
            // Drawn as a space; it does not collapse.
            out.push_back(' ');
            ++i;
            continue;
        }
        out.push_back(c);
    }
    // Text of white space alone reaches this point with an empty result and keeps one space only
    // if neither end is dropped.
    if (space && (out.empty() ? !dropLeading && !dropTrailing : !dropTrailing && out.back() != '\n'))
        out.push_back(' ');
    return stringT(out.data(), unsigned(out.size()));
}

// Rebuilds the shown string from mText, the parent's white-space mode, the neighbours and the text
// transform. The result depends on the siblings as well as on this node, so a change beside it can
// change what it shows. Without a live parent, normal mode applies and both ends are trimmed.
void H5ElementText::updateDisplayText() {
    H5Element* parent = static_cast<H5Element*>(ThreadSafeObjectLifeSet::get(mParent));
    white_space mode = white_space_normal;
    bool dropLeading = true, dropTrailing = true;
    if (parent) {
        mode = parent->getWhiteSpace();
        const int count = parent->getChildrenCount();
        for (int i = 0; i < count; ++i) {
            ObjectPtr<H5Element> child = parent->getChild(i);
            if (child.get() != this)
                continue;
            // A space after a space, or at the start of the box or a line, is not drawn; nor one at the end.
            ObjectPtr<H5Element> prev = i > 0 ? parent->getChild(i - 1) : nullptr;
            ObjectPtr<H5Element> next = i + 1 < count ? parent->getChild(i + 1) : nullptr;
            if (prev && (prev->getType() & kTypeText)) {
                const stringT& t = prev->getText();
                // For the neighbours "a " and " b" the first keeps its trailing space, as a
                // sibling follows, and the second drops its leading one, so a single space is
                // drawn between them.
                dropLeading = t.empty() || isTrimSpace(t[t.size() - 1]);
            } else {
                // After another kind of element the leading space stays; only the start of the
                // parent or a line break removes it.
                dropLeading = !prev || (prev->getType() & kTypeLineBreak);
            }
            dropTrailing = !next || (next->getType() & kTypeLineBreak);
            break;
        }
        // In standards mode the lines collapse spaces across element edges (and drop them at a line's ends): a
        // space at an edge of an inline element stays for them.
        if (!(parent->getType() & kTypeTextField))
            if (const H5Document* doc = static_cast<H5Document*>(ThreadSafeObjectLifeSet::get(mDocument));
                doc && doc->isStandardsMode())
                dropLeading = dropTrailing = false;
    }
    // Text of white space only takes no place in a flex layout, as in browsers.
    const bool away = mode != white_space_pre && mode != white_space_pre_wrap && isWhiteSpace();
    // The flag changes only together with the layout node. Without a node it keeps its old value,
    // so the difference is still noticed by a later call once a node exists.
    if (away != mCollapsedAway && getLayout()) {
        mCollapsedAway = away;
        getLayout()->setDisplayNone(away);
    }
    // Collapsing comes before the case mapping; capitalize then sees the spaces that are really
    // shown as word boundaries.
    stringT shown = collapseWhiteSpace(mText, mode, dropLeading, dropTrailing);
    if (mTextTransform != 0)
        shown = transformed(shown, mTextTransform);
    // An unchanged result ends here, which spares the inline root from making its lines again.
    if (shown == mDisplayText)
        return;
    mDisplayText = shown;
    // Lines made of the old characters are made again.
    if (H5ElementTag* root = mFlowPlaced ? H5ElementTag::flowRootOf(this) : nullptr)
        root->invalidateFlow();
}

void H5ElementText::setText(const stringT& text) {
    // Must run before the assignment, as the record takes the old text.
    hf_getMutationObserverMgr()->recordCharacterDataMutation(this, mText);
    if (ViewMemory* memory = viewMemory()) {
        // Give back the old size while mText still holds it; after the assignment the old length
        // would be lost and the account would drift.
        memory->give(mText.size());
        memory->charge(text.size());
    }
    mText = text;
    ++mTextVersion;
    updateDisplayText();
    // A text field lays its text children out itself: its own node must measure again too.
    H5Element* field = nullptr;
    // Climbs by id to the nearest enclosing text field, which may be several levels up; a dead id
    // ends the walk with null.
    for (H5Element* e = static_cast<H5Element*>(ThreadSafeObjectLifeSet::get(mParent)); e;
         e = static_cast<H5Element*>(ThreadSafeObjectLifeSet::get(e->getParentID()))) {
        if (e->getType() & kTypeTextField) {
            field = e;
            break;
        }
    }
    // updateDisplayText does not touch this flag, so without it onMeasure would return the size of
    // the old text.
    mMeasureDirty = true;
    // Placed by an inline root: its lines are made again.
    if (H5ElementTag* root = mFlowPlaced ? H5ElementTag::flowRootOf(this) : nullptr)
        root->invalidateFlow();
    if (getLayout())
        getLayout()->markDirty();
    if (field && field->getLayout())
        field->getLayout()->markDirty();
    else if (getLayout())
        getLayout()->markDirty();
    needUpdate(true);
}

visibility H5ElementText::getVisibility(bool own) const {
    ObjectPtr<H5Element> parent = getParent();
    // Text has no visibility of its own; once detached it counts as hidden.
    return parent ? parent->getVisibility(own) : visibility_hidden;
}

white_space H5ElementText::getWhiteSpace() const {
    ObjectPtr<H5Element> parent = getParent();
    return parent ? parent->getWhiteSpace() : white_space_normal;
}

const char* H5ElementText::getStyleProperty(const char* name, bool inherit, const char* defaultValue) {
    // A text node declares no styles, so a lookup without inheritance can only give the default;
    // otherwise the search starts at the parent.
    if (!inherit)
        return defaultValue;
    ObjectPtr<H5Element> parent = getParent();
    return parent ? parent->getStyleProperty(name, true, defaultValue) : defaultValue;
}

const FontItem* H5ElementText::getFont() const {
    // Only a parent that is a box supplies a font. A detached text, or one under another kind of
    // node, gets null, which the measuring code handles.
    H5ElementTag* box = boxOf(static_cast<H5Element*>(ThreadSafeObjectLifeSet::get(mParent)));
    return box ? box->getFont() : nullptr;
}

// ---- measuring ----

size H5ElementText::charSize(H5Window* window, unsigned int codePoint, const FontItem* font, short& descent) {
    // On this return descent is left untouched, so callers set it to a start value first.
    if (!font || font->size <= 0)
        return size();
    float advance = 1.0f;
    if (window) {
        // Advances are kept per window under code point and font together, as the same character
        // has another width in another font. Without a window the advance stays 1.
        H5Window::GlyphAdvanceCache& cache = window->getGlyphAdvanceCache();
        const bxutil::FontCodeShape key{codePoint, font->font};
        auto it = cache.find(key);
        if (it != cache.end()) {
            advance = it->second;
        } else {
            advance = window->charWidth(codePoint, font->font);
            // The whole cache is emptied when it has grown past the limit, before the new entry
            // goes in; the iterator found above is not used after this.
            if (cache.size() > kGlyphCacheLimit)
                cache.clear();
            cache.emplace(key, advance);
        }
    }
    descent = font->metrics.descent;
    return size{advance, float(font->metrics.height)};
}

size H5ElementText::stringSize(H5Window* window, const bxutil::UString& text, const FontItem* font,
                               short letterSpacing) {
    size out;
    size_t n = 0;
    short descent = 0;
    for (const unsigned* p = text.c_str(); *p != 0; ++p, ++n) {
        const size s = charSize(window, *p, font, descent);
        out.width += s.width;
        if (s.height > out.height)
            out.height = s.height;
    }
    // Letter spacing goes between characters, not after the last: 5 characters with a spacing of 2
    // gain 8.
    if (n > 1)
        out.width += float(letterSpacing) * float(n - 1);
    return out;
}

void H5ElementText::calcSize() {
    const stringT& shown = getPaintText();
    // Empty text or a lone space takes no room. This return leaves mMeasureDirty as it was.
    if (shown.empty() || (shown.size() == 1 && shown[0] == ' ')) {
        mContentSize = size();
        return;
    }
    const FontItem* font = getFont();
    if (!font) {
        // Not under a box: nothing to measure with.
        mContentSize = size();
        return;
    }
    if (font->font && font->size != 0) {
        ObjectPtr<H5Document> doc = getDocument();
        H5Window* window = doc ? doc->getWindow() : nullptr;
        // Read in place: a long text is not copied as code points. A line feed (kept by the pre modes) starts a line.
        bxutil::Utf8Reader codes(shown.c_str());
        // The width is that of the longest line. With advances of 10 and a font height of 20,
        // "ab\nabc" measures 30 by 40; a final line feed also counts as a line.
        float width = 0.0f, line = 0.0f;
        unsigned lines = 1;
        short descent = 0;
        for (unsigned c = codes.getChar(); c != 0; c = codes.getChar()) {
            if (c == '\n') {
                ++lines;
                line = 0.0f;
                continue;
            }
            line += charSize(window, c, font, descent).width;
            if (line > width)
                width = line;
        }
        mContentSize = size{width, float(font->metrics.height) * float(lines)};
        // Cleared only here, after measuring with a real font; the other ways out do not mark the
        // size as final.
        mMeasureDirty = false;
        return;
    }
    // No usable font yet: a square per byte, measured again next time.
    mContentSize = size{float(font->size) * float(shown.size()), float(font->size)};
}

// The offered width and height are not used: the text reports its unwrapped size, broken only at
// kept line feeds.
size H5ElementText::onMeasure(float, H5CssLayout::measure_mode, float, H5CssLayout::measure_mode) {
    if (mMeasureDirty)
        calcSize();
    return mContentSize;
}

float H5ElementText::onGetBaseline(float, float) {
    const FontItem* font = getFont();
    return font && font->font && font->size != 0 ? float(font->metrics.ascent) : 0.0f;
}

// The steps depend on each other: the transform must be known before the shown string is rebuilt,
// and that string must exist before it is measured, since capitals and small letters differ in
// width.
void H5ElementText::parseLayoutStyles(bool force) {
    TW_PROFILE_SCOPE(__FUNCTION__, "parseLayoutStyles");
    // The parent box's computed value: a read of the declarations would walk up to the box that declares it.
    H5Element* parent = static_cast<H5Element*>(ThreadSafeObjectLifeSet::get(getParentID()));
    if (parent && (parent->getType() & kTypeBox)) {
        mTextTransform = static_cast<H5ElementTag*>(parent)->getTextTransform();
    } else {
        const char* text = getStyleProperty("text-transform", true, "none");
        // The list order fixes the numbers: transformed() tests 1, 2 and 3 for capitalize,
        // uppercase and lowercase, so both must change together.
        mTextTransform = csstext::valueIndex(text ? text : "", "none;capitalize;uppercase;lowercase", 0, ';');
    }
    updateDisplayText();
    calcSize();
    if (getLayout())
        getLayout()->markDirty();
    if (ObjectPtr<H5Document> doc = getDocument(); doc && doc->isStandardsMode())
        doc->markFlowDirty();
    H5Element::parseLayoutStyles(force);
}

// ---- painting ----

bool H5ElementText::paint(ElementPaintArg* arg) {
    ObjectPtr<H5Element> parent = getParent();
    if (!parent)
        return false;
    const matrix& m = getGlobalMatrix();
    const position r = getLocalRectangle();
    const unsigned int id = unsigned(getObjectID());
    ObjectPtr<H5Document> doc = getDocument();
    H5Window* window = doc ? doc->getWindow() : nullptr;
    // From the push to the pop at the end there is no return from this function. An early return
    // added in between would have to pop the clip too, or it would stay in force for what is
    // painted next.
    const bool clip = window && isClipCondition();
    if (clip) {
        ClipRegion region;
        region.set(getClipMatrix(), getClipRectangle());
        window->pushClip(id, region);
    }
    const stringT& shown = getPaintText();
    const char* lineFeed = strchr(shown.c_str(), '\n');
    if (mFlowPlaced) {
        // One run per line fragment, where the lines put it.
        std::string run;
        // The pieces hold the rounded ascent above the baseline; the renderer puts the baseline at its own ascent.
        const FontItem* font = getFont();
        // Moves the run by the difference of the two ascents: with a lineAscent of 15 and a
        // metrics ascent of 14 it is drawn 1 lower. A negative lineAscent means no shift.
        const float lift = font && font->lineAscent >= 0.0f ? font->lineAscent - float(font->metrics.ascent) : 0.0f;
        for (const FlowPiece& piece : mFlowPieces) {
            // Pieces are byte ranges of the shown string. A range that reaches past its end is
            // skipped, so a piece made for a longer text is not read out of bounds.
            if (piece.end > shown.size() || piece.begin >= piece.end)
                continue;
            if (!piece.glyphs.empty()) {
                // Shaped text: the shaper's glyphs, as one run.
                run.assign(shown.c_str() + piece.begin, piece.end - piece.begin);
                matrix pm = m;
                // Only the translation is replaced, with the piece's origin sent through the full
                // matrix, so under rotation or scaling the pieces still line up.
                const point at = m.apply(piece.rect.x, piece.rect.y + lift);
                pm.tx = at.x;
                pm.ty = at.y;
                paintText(arg, parent.get(), id, run.c_str(), pm, size{piece.rect.width, piece.rect.height}, 0.0f,
                          &piece.glyphs);
                // The shaped glyphs do not include the ellipsis, so it is a plain text run of its
                // own right after the shown width. Right-to-left pieces get none here, and
                // fitGlyphs does not cut them either.
                if (piece.cut && piece.ellipsis > 0.0f && !piece.rtl) {
                    const point e = m.apply(piece.rect.x + piece.shownWidth, piece.rect.y + lift);
                    pm.tx = e.x;
                    pm.ty = e.y;
                    paintText(arg, parent.get(), id, "\xE2\x80\xA6", pm, size{piece.ellipsis, piece.rect.height}, 0.0f);
                }
                continue;
            }
            const uint32_t end = piece.cut ? std::min(piece.shownEnd, piece.end) : piece.end;
            const float width = piece.cut ? piece.shownWidth + piece.ellipsis : piece.rect.width;
            auto draw = [&](uint32_t from, uint32_t to, float x, float w, bool ellipsis) {
                run.assign(shown.c_str() + from, to - from);
                if (ellipsis)
                    run += "\xE2\x80\xA6";
                // Checked after the ellipsis is added, so a piece cut down to nothing still draws
                // its ellipsis.
                if (run.empty())
                    return;
                matrix pm = m;
                const point at = m.apply(piece.rect.x + x, piece.rect.y + lift);
                pm.tx = at.x;
                pm.ty = at.y;
                paintText(arg, parent.get(), id, run.c_str(), pm, size{w, piece.rect.height}, piece.letterSpacing);
            };
            if (piece.spaceExtra == 0.0f) {
                draw(piece.begin, end, 0.0f, width, piece.ellipsis > 0.0f);
                continue;
            }
            // Spaces wider than their glyphs: one run per word with the space after it, each where the spaces
            // before it put it.
            float x = 0.0f, from = 0.0f;
            uint32_t start = piece.begin;
            short descent = 0;
            for (uint32_t at = piece.begin; at < end;) {
                const unsigned char lead = static_cast<unsigned char>(shown[at]);
                // The lead byte gives the length of the UTF-8 sequence; a stray continuation byte
                // counts as one. The next line caps it at the end of the piece, so a cut sequence
                // is not read past it.
                const uint32_t bytes = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
                const uint32_t next = std::min(end, at + bytes);
                // The shifted mask keeps the payload bits of the lead byte. For C3 A9 it is 1F,
                // leaving 3; the loop then adds the low six bits of A9, which gives E9.
                unsigned c = bytes == 1 ? lead : lead & (0x7Fu >> bytes);
                for (uint32_t k = at + 1; k < next; ++k)
                    c = (c << 6) | (static_cast<unsigned char>(shown[k]) & 0x3Fu);
                if (c == '\n' || c == '\t')
                    c = ' ';
                x += charSize(window, c, font, descent).width + piece.letterSpacing;
                if (c == ' ') {
                    x += piece.spaceExtra;
                    // With advances of 10 and 5 extra per space, "a b c" is drawn as "a " at 0, "b
                    // " at 25 and "c" at 50.
                    draw(start, next, from, x - from, false);
                    start = next;
                    from = x;
                }
                at = next;
            }
            // The last word takes the rest of the piece's width. If the text ended in a space the
            // run is empty and nothing is drawn, unless an ellipsis is due.
            draw(start, end, from, width - from, piece.ellipsis > 0.0f);
        }
    } else if (!lineFeed) {
        paintText(arg, parent.get(), id, shown.c_str(), m, size{r.width, r.height}, 0.0f);
    } else {
        // Kept line feeds: one run per line, each a line height below the one before.
        const FontItem* font = getFont();
        const float lineHeight = font && font->metrics.height > 0 ? float(font->metrics.height) : r.height;
        std::string line;
        float y = 0.0f;
        for (const char* p = shown.c_str();; ++p) {
            // The terminating zero ends a line just as a line feed does, so the last line is drawn
            // before the loop stops.
            if (*p != '\n' && *p != 0) {
                line.push_back(*p);
                continue;
            }
            if (!line.empty()) {
                matrix lm = m;
                const point at = m.apply(0.0f, y);
                lm.tx = at.x;
                lm.ty = at.y;
                paintText(arg, parent.get(), id, line.c_str(), lm, size{r.width, lineHeight}, 0.0f);
            }
            if (*p == 0)
                break;
            line.clear();
            // Empty lines draw nothing but still move down: with a line height of 20, "a\n\nb"
            // puts b at 40.
            y += lineHeight;
        }
    }
    if (clip)
        window->popClip();
    return false;
}

// Cuts the shaped glyphs to the visible part and builds the spacing into their advances. Clusters
// are byte offsets from the piece's start, so text must point at the piece's first byte. Run it
// once per shaping: the advances are changed in place, and a second call would add the spacing
// again.
void H5ElementText::fitGlyphs(FlowPiece& piece, const char* text) {
    std::vector<ShapedGlyph>& g = piece.glyphs;
    const uint32_t length = piece.end - piece.begin;
    if (piece.cut && !piece.rtl) {
        // An unsigned difference: shownEnd must not lie before begin, or it would wrap to a huge
        // value and nothing would be cut.
        const uint32_t shown = piece.shownEnd - piece.begin;
        g.erase(std::remove_if(g.begin(), g.end(), [&](const ShapedGlyph& q) { return q.cluster >= shown; }), g.end());
    }
    if (piece.letterSpacing == 0.0f && piece.spaceExtra == 0.0f)
        return;
    // The bytes of each cluster run to the next cluster's start: what follows the cluster is added after the last
    // of its glyphs, as the lines measured it (letter-spacing once per cluster, the extra per space).
    static thread_local std::vector<uint32_t> tStarts;
    std::vector<uint32_t>& starts = tStarts;
    starts.clear();
    for (const ShapedGlyph& q : g)
        if (q.cluster < length)
            starts.push_back(q.cluster);
    // Glyphs of right-to-left text can come with falling clusters, and several glyphs can share
    // one, so the starts are sorted and made unique for the search below.
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    for (size_t i = 0; i < g.size(); ++i) {
        // Glyphs of the same cluster stand next to each other; all but the last are passed over,
        // so a cluster gets its spacing once.
        if (g[i].cluster >= length || (i + 1 < g.size() && g[i + 1].cluster == g[i].cluster))
            continue;
        // With starts 0, 1 and 4 and a length of 6, cluster 1 covers bytes 1 to 3 and cluster 4
        // runs to 6. A space glyph with letter spacing 1 and 3 extra per space grows by 4.
        const auto next = std::upper_bound(starts.begin(), starts.end(), g[i].cluster);
        const uint32_t end = next == starts.end() ? length : *next;
        float extra = piece.letterSpacing;
        for (uint32_t b = g[i].cluster; b < end; ++b)
            if (text[b] == ' ' || text[b] == '\t' || text[b] == '\n')
                extra += piece.spaceExtra;
        g[i].advance += extra;
    }
}

bool H5ElementText::canShape(H5Window* window) {
    return window && window->shapes();
}

bool H5ElementText::fallbackMetrics(H5Window* window, const FontItem* font, uint32_t codePoint, float out[3]) {
    return window && font && font->font && window->fallbackMetrics(font->font, codePoint, out);
}

bool H5ElementText::shapeText(H5Window* window, const FontItem* font, const char* text, size_t length, bool rtl,
                              std::vector<ShapedGlyph>& out) {
    // Cleared before the checks, so a missing window or font does not leave the glyphs of an
    // earlier call behind.
    out.clear();
    return window && font && font->font && window->shapeText(font->font, text, length, rtl, out);
}

// Draws from back to front: shadows, then the text, then underline and line-through. If glyphs are
// given they are drawn in place of the string, and their advances already hold any spacing, so
// trailing is used only for plain text.
void H5ElementText::paintText(ElementPaintArg*, H5Element* parent, unsigned int id, const char* text, const matrix& m,
                              const size& box, float trailing, const std::vector<ShapedGlyph>* glyphs) {
    H5ElementTag* tag = boxOf(parent);
    if (!tag || !text)
        return;
    ObjectPtr<H5Document> doc = tag->getDocument();
    H5Window* window = doc ? doc->getWindow() : nullptr;
    if (!window)
        return;
    const FontItem& font = *tag->getFont();
    // Text of font size 0 draws nothing.
    if (font.size <= 0)
        return;
    const H5CSSStyles& styles = tag->getStyles();
    color c = styles.color;
    // Opacity scales the alpha and the fraction is cut off: 255 at 0.5 gives 127. It has to lie
    // between 0 and 1 for the result to fit a byte.
    c.a = uint8_t(int(float(c.a) * float(styles.opacity)));
    const position rect{0.0f, 0.0f, box.width, box.height};

    // Several shadows: the last written drawn first, under the text.
    const std::vector<H5CssShadow>& layers = tag->textShadows();
    for (size_t i = layers.size(); i-- > 0;) {
        const H5CssShadow& layer = layers[i];
        matrix sm = m;
        // The offset goes through the matrix, so a shadow turns and scales with its text.
        const point at = m.apply(layer.x.value(), layer.y.value());
        sm.tx = at.x;
        sm.ty = at.y;
        color sc = layer.color;
        sc.a = uint8_t(int(float(sc.a) * float(styles.opacity)));
        if (glyphs)
            window->drawGlyphs(id, font.font, sm, *glyphs, 0.0f, 0.0f, sc, layer.blur.value());
        else
            window->drawText(id, font.font, text, sm, sc, layer.blur.value(), rect, trailing);
    }
    const TextShadow shadow = styles.textShadow;
    // The single shadow is used only when there is no list of layers; otherwise both would be
    // drawn.
    if (layers.empty() && shadow.isValid()) {
        matrix sm = m;
        const point at = m.apply(float(shadow.x), float(shadow.y));
        sm.tx = at.x;
        sm.ty = at.y;
        if (glyphs)
            window->drawGlyphs(id, font.font, sm, *glyphs, 0.0f, 0.0f, shadow.color, shadow.blur);
        else
            window->drawText(id, font.font, text, sm, shadow.color, shadow.blur, rect, trailing);
    }
    if (glyphs)
        window->drawGlyphs(id, font.font, m, *glyphs, 0.0f, 0.0f, c, 0.0f);
    else
        window->drawText(id, font.font, text, m, c, 0.0f, rect, trailing);

    const unsigned lines = font.decoration & (FontItem::kUnderline | FontItem::kLineThrough);
    if (lines == 0)
        return;
    // Normal text of size 16 gets 2; size 48 gets 48 / 24 + 2 = 4, and one more for a weight above
    // 400.
    int thickness = (font.size < 48 ? 2 : font.size / 24 + 2) + (font.weight > 400 ? 1 : 0);
    if (thickness < 2)
        thickness = 2;
    const int16_t height = font.metrics.height;
    if (lines & FontItem::kUnderline) {
        // The sign of the descent is dropped, so either convention works. With height 20 and
        // descent -6 the underline lies at 20 - 6 / 3 = 18.
        const int16_t descent = int16_t(std::abs(int(font.metrics.descent)));
        const float y = float(height - descent / 3);
        window->drawLine(id, m, point{0.0f, y}, point{box.width, y}, c, thickness, BorderStyle_solid);
    }
    if (lines & FontItem::kLineThrough) {
        // Slightly below the middle: a height of 20 gives 13.
        const float y = float(height / 2 + 3);
        window->drawLine(id, m, point{0.0f, y}, point{box.width, y}, c, thickness, BorderStyle_solid);
    }
}

// ---- line breaks and selectors ----

namespace {

H5Element* liveParentOf(const H5Element* e) {
    return static_cast<H5Element*>(ThreadSafeObjectLifeSet::get(e->getParentID()));
}

} // namespace

// Tests one compound without its relations. An empty tag or "*" fits; other names must agree in
// length and in each byte, so case counts. Every attribute entry must match, and one with a
// pseudo-class or pseudo-element rejects the element.
int32_t H5ElementBR::select(const CssElementSelector& compound, bool) {
    const stringT& tag = compound.tag;
    if (!tag.empty() && !(tag.size() == 1 && tag[0] == '*')) {
        const stringT& own = getTagName();
        if (tag.size() != own.size() || std::memcmp(tag.c_str(), own.c_str(), tag.size()) != 0)
            return 0;
    }
    for (const CssAttributeSelector& entry : compound.attributes)
        if (entry.op == CssAttributeSelector::kPseudoClass || entry.op == CssAttributeSelector::kPseudoElement ||
            !H5ElementTag::matchesAttributeEntry(*this, entry))
            return 0;
    return H5ElementTag::kMatched;
}

// Matches from right to left: this element against the last compound first, then the rest of the
// chain through select() on an ancestor or sibling, which checks its own left part in turn.
int32_t H5ElementBR::select(const H5CssSelector& selector, bool dynamic) {
    if (!select(selector.element, dynamic))
        return 0;
    const H5CssSelector* left = selector.left.get();
    if (!left)
        return H5ElementTag::kMatched;
    H5Element* parent = liveParentOf(this);
    if (!parent)
        return 0;
    const auto matched = [&](H5Element* e) { return e->select(*left, dynamic) > 0; };
    switch (selector.relation) {
    case H5CssSelector::kDescendant:
        // Goes on upward after a failed ancestor. For "ul > li br" a near li that is not a child
        // of a ul fails, but one further out can still match.
        for (H5Element* p = parent; p; p = liveParentOf(p))
            if ((p->getType() & kTypeBox) && matched(p))
                return H5ElementTag::kMatched;
        return 0;
    case H5CssSelector::kChild:
        return (parent->getType() & kTypeBox) && matched(parent) ? H5ElementTag::kMatched : 0;
    default: {
        // The element siblings before this one, nearest first (generated boxes are none).
        int at = parent->getChildrenCount();
        // Finds this element's own index from the end. If it is not among the children, at ends at
        // -1, the loop below does not run and the result is no match.
        while (at-- > 0 && parent->getChild(at).get() != this) {
        }
        for (int i = at - 1; i >= 0; --i) {
            ObjectPtr<H5Element> s = parent->getChild(i);
            // Text nodes and generated boxes are passed over, so "img + br" matches even with text
            // between the two.
            if (!s || s->isPseudo() || !(s->getType() & (kTypeBox | kTypeLineBreak)))
                continue;
            if (matched(s.get()))
                return H5ElementTag::kMatched;
            // The adjacent relation looks at the nearest element sibling alone; the general one
            // keeps going back to the first child.
            if (selector.relation == H5CssSelector::kAdjacentSibling)
                return 0;
        }
        return 0;
    }
    }
}

} // namespace tovri
