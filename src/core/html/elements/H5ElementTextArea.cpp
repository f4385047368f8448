// The text area's data: line blocks, wrapping at the content width, code-point string helpers, the value string
// and the mapping between points and text positions.
#include "core/html/elements/H5ElementTextArea.h"

#include "core/html/dom/H5Document.h"
#include "core/html/window/H5Window.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace tovri {

namespace {

// Code points of well-formed UTF-8, counted without decoding.
int cpLength(const stringT& text) {
    return int(bxutil::utf8Length(text.c_str(), text.size()));
}

// Flag-word bits the text area clears and the one it sets at construction.
constexpr uint32_t kClearedFlagBits = (0x1Fu << 10) | (0x7u << 18);
constexpr uint32_t kTextAreaFlagBit = 0x800u;

} // namespace

H5ElementTextArea::H5ElementTextArea(H5Document* document) : H5ElementTag(document, true, true) {
    // The clearing has to come first: 0x800 is bit 11, which lies within the cleared bits 10 to
    // 14.
    setFlag(kClearedFlagBits, false);
    setFlag(kTextAreaFlagBit, true);
    createBlock(stringT(), -1);
    // A web page's text area is as large as its rows and columns.
    if (document && document->isStandardsMode())
        needMeasure();
}

size H5ElementTextArea::onMeasure(float, H5CssLayout::measure_mode, float, H5CssLayout::measure_mode) {
    // `cols` characters of the monospace advance browsers assume and room for a scroll bar, by `rows` lines.
    auto count = [this](const char* name, int fallback) {
        // Only a positive leading number counts: "30" gives 30, while "0", "-5" and "abc" give the
        // fallback, and 200000 is cut to 100000.
        const char* text = getAttr(name, nullptr);
        if (!text)
            return fallback;
        char* end = nullptr;
        const long n = strtol(text, &end, 10);
        return end != text && n > 0 ? int(std::min<long>(n, 100000)) : fallback;
    };
    const FontItem* font = getFont();
    const float em = float(getFontSize());
    // Without a font a line is one em high; a negative lineAscent selects the height from the
    // font's metrics instead.
    const float line = !font                    ? em
                       : font->lineAscent >= 0.0f ? font->lineAscent + font->lineDescent
                                                  : float(font->metrics.height);
    // At a font size of 16 a column is round(9.6) = 10 wide, so the default 20 columns give 20 ×
    // 10 + 16 = 216.
    return size{float(count("cols", 20)) * std::round(em * 0.6f) + 16.0f, float(count("rows", 2)) * line};
}

H5ElementTextArea::~H5ElementTextArea() {
    // No host text reaches an element that has ended.
    if (H5Window* w = window())
        w->forgetInputMethod(this);
}

H5Window* H5ElementTextArea::window() const {
    ObjectPtr<H5Document> doc = getDocument();
    return doc ? doc->getWindow() : nullptr;
}

float H5ElementTextArea::contentWidth() const {
    return getContentRectangle().width;
}

float H5ElementTextArea::lineHeight() const {
    // pointOf() and getLatestCursorPos() both use this height; they must agree for rows and y
    // values to convert in both directions.
    return float(getFont()->metrics.height);
}

float H5ElementTextArea::scrollOffsetY() const {
    return scrollPart() ? scrollPart()->scrollY() : 0.0f;
}

// ---- measuring ----

float H5ElementTextArea::charAdvance(unsigned codePoint) {
    H5Window* w = window();
    const FontItem* font = getFont();
    if (!w || !font || !font->font)
        return 0.0f;
    // Named before the lookup, because widths measured with one font do not hold for another.
    mCharWidths.useFont(font->font);
    return mCharWidths.get(codePoint, [w, font](unsigned cp) {
        stringT one;
        // A code point that cannot be written as UTF-8 counts as zero wide.
        if (!bxutil::appendUtf8(one, cp))
            return 0.0f;
        return w->textWidth(one.c_str(), font->font);
    });
}

// Adds the same single advances that wrapBreaks() adds, so a cursor's x agrees with the places
// where rows are cut.
float H5ElementTextArea::calculateTextWidth(const bxutil::UString& text) {
    float width = 0.0f;
    for (unsigned cp : text)
        width += charAdvance(cp);
    return width;
}

float H5ElementTextArea::getTextWidth(const stringT& text, int start, int count) {
    bxutil::Utf8ToUtf32 cps(text.c_str());
    // A start of -1 measures the whole text whatever count says. Otherwise start and count are
    // code points, and another negative start or a count below 1 gives 0.
    if (start == -1)
        return calculateTextWidth(cps.str());
    if (start < 0 || count <= 0)
        return 0.0f;
    return calculateTextWidth(cps.str().substr(size_t(start), size_t(count)));
}

int H5ElementTextArea::getPosByStr(const stringT& text) {
    // Made well formed first, because cpLength() counts without decoding. The result is in code
    // points, not bytes: "é1" takes three bytes and gives 2.
    return cpLength(bxutil::validUtf8(text));
}

stringT H5ElementTextArea::getLineSubStrByPos(const stringT& text, int pos, bool after) {
    bxutil::Utf8ToUtf32 cps(text.c_str());
    // The two answers for one pos join up to the whole text: for "héllo" and 2 they are "hé" and
    // "llo". A negative pos counts as 0.
    const size_t p = pos < 0 ? 0 : size_t(pos);
    if (after)
        return bxutil::Utf32ToUtf8(cps.str().substr(p)).str();
    return bxutil::Utf32ToUtf8(cps.str().substr(0, p)).str();
}

// The range is in code points and leaves out end: 1 to 3 of "abcd" gives "bc".
stringT H5ElementTextArea::getLineSubStrByRange(const stringT& text, int start, int end) {
    if (start < 0)
        start = 0;
    if (end <= start)
        return stringT();
    bxutil::Utf8ToUtf32 cps(text.c_str());
    return bxutil::Utf32ToUtf8(cps.str().substr(size_t(start), size_t(end - start))).str();
}

// ---- wrapping ----

// A row closes only when the next code point would make it wider than the content width; measuring every
// candidate from its start equals this running sum of single advances (no kerning enters a width).
void H5ElementTextArea::wrapBreaks(const bxutil::UString& text, std::vector<uint32_t>& breaks) {
    breaks.clear();
    const float limit = contentWidth();
    const size_t n = text.length();
    mAdvances.resize(n);
    H5Window* w = window();
    const FontItem* font = getFont();
    if (!w || !font || !font->font) {
        // With nothing to measure by, every advance is zero, so a limit of zero or more makes no
        // break and the text stays in one row.
        std::fill(mAdvances.begin(), mAdvances.end(), 0.0f);
    } else {
        mCharWidths.useFont(font->font);
        auto measure = [w, font](unsigned cp) {
            stringT one;
            if (!bxutil::appendUtf8(one, cp))
                return 0.0f;
            return w->textWidth(one.c_str(), font->font);
        };
        for (size_t i = 0; i < n; ++i)
            mAdvances[i] = mCharWidths.get(text[i], measure);
    }
    float width = 0.0f;
    for (size_t x = 0; x < n; ++x) {
        width += mAdvances[x];
        // Each break is the index of the code point that opens the next row. Six characters of 10
        // with a limit of 25 reach 30 at index 2 and again at index 4, so the rows hold two each.
        // A first character wider than the limit breaks at 0, which leaves an empty row before it.
        if (width > limit) {
            breaks.push_back(uint32_t(x));
            width = mAdvances[x];
        }
    }
}

int H5ElementTextArea::getLastLineEndPosByStr(const stringT& text) {
    bxutil::Utf8ToUtf32 cps(text.c_str());
    if (cps.length() == 0)
        return 0;
    wrapBreaks(cps.str(), mBreaks);
    // The last break opens the last row: five characters with breaks at 2 and 4 leave 5 - 4 = 1
    // code point in it. mBreaks is a shared buffer that the next wrapping overwrites.
    const size_t start = mBreaks.empty() ? 0 : mBreaks.back();
    return int(cps.length() - start);
}

// Makes the rows and rowCount of one block again from its text. The firstRow of the blocks after
// it is not touched here; when the count changes, renumberFrom() brings those up to date.
void H5ElementTextArea::updateBlockInfo(int index, const LineChangeCallback& onChange) {
    if (index < 0 || size_t(index) >= mBlocks.size())
        return;
    markValueFrom(size_t(index));
    Block& block = *mBlocks[size_t(index)];
    const float limit = contentWidth();
    // Rows are made from the left: a row whose bytes and the next row's bytes are the same in the new text
    // keeps its break. So only the rows from the last such row on are made again (typing at the end of a long
    // line re-wraps its last row).
    size_t keep = 0, keptBytes = 0;
    // Old rows can be reused only if they were cut for the same width.
    if (block.wrapWidth == limit && !block.text.empty()) {
        size_t matched = 0, bytes = 0;
        for (const stringT& row : block.rows) {
            // An empty row (a character wider than the box follows) says nothing of the next character.
            if (row.empty() || bytes + row.size() > block.text.size() ||
                memcmp(block.text.c_str() + bytes, row.c_str(), row.size()) != 0)
                break;
            bytes += row.size();
            ++matched;
        }
        if (matched >= 2) {
            // The last matching row is made again, because the text after it may have changed and
            // more may now fit. With rows "ab", "cd", "e" and the new text "abcdef" all three
            // match, two are kept, and wrapping starts again at "ef".
            keep = matched - 1;
            for (size_t r = 0; r < keep; ++r)
                keptBytes += block.rows[r].size();
        }
    }
    block.rows.resize(keep);
    block.wrapWidth = limit;
    if (block.text.empty()) {
        // An empty line still has one empty row, which gives the cursor a place to stand.
        block.rows.emplace_back();
        block.rowCount = 1;
        return;
    }
    // Kept rows hold whole code points, so the tail starts on a character boundary and can be
    // decoded on its own. The breaks found below are counted from the start of this tail, not of
    // the block.
    bxutil::Utf8ToUtf32 cps(block.text.c_str() + keptBytes);
    wrapBreaks(cps.str(), mBreaks);
    size_t start = 0;
    for (uint32_t cut : mBreaks) {
        block.rows.push_back(bxutil::Utf32ToUtf8(cps.str().substr(start, cut - start)).str());
        start = cut;
    }
    // What follows the last break. It is not empty, since a break always has the code point that
    // caused it behind it.
    block.rows.push_back(bxutil::Utf32ToUtf8(cps.str().substr(start)).str());
    const int32_t oldRows = block.rowCount;
    const int32_t newRows = int32_t(block.rows.size());
    // The callback runs after the rows are replaced but before rowCount is, so during the call the
    // block still holds the old count.
    if (onChange)
        onChange(newRows < oldRows ? Shrunk : (newRows > oldRows ? Grown : Unchanged));
    block.rowCount = newRows;
}

// The reverse of updateBlockInfo(): after rows were edited, the block's text is joined from them.
// The row breaks stay as they are until the block is wrapped again.
void H5ElementTextArea::updateBlockContentByLine(int index) {
    if (index < 0 || size_t(index) >= mBlocks.size())
        return;
    markValueFrom(size_t(index));
    Block& block = *mBlocks[size_t(index)];
    block.text.clear();
    for (const stringT& row : block.rows)
        block.text.append(row);
}

void H5ElementTextArea::createBlock(const stringT& text, int index) {
    // Outside text may be malformed or hold line breaks: a block holds well-formed UTF-8 of one line.
    stringT line = bxutil::validUtf8(text);
    for (char& c : line)
        if (c == '\n')
            c = ' ';
    ObjectPtr<Block> block(new Block(line, 1));
    const size_t count = mBlocks.size();
    // A negative index, or one past the end, appends.
    const size_t at = (index < 0 || size_t(index) > count) ? count : size_t(index);
    int32_t first = 0;
    for (size_t i = 0; i < at; ++i)
        first += mBlocks[i]->rowCount;
    // The new block starts as one row, so the later ones move down by one: inserted at 1 after a
    // block of 2 rows, it gets firstRow 2, and the block that had 2 gets 3.
    block->firstRow = first;
    for (size_t i = at; i < count; ++i)
        mBlocks[i]->firstRow += 1;
    mBlocks.insert(mBlocks.begin() + std::ptrdiff_t(at), block);
    markValueFrom(at);
    // The block wrapped here is the one at the cursor's line, which need not be the new one.
    updateBlockInfo(mCursor.line);
}

void H5ElementTextArea::deleteBlock(int index) {
    if (index < 0 || size_t(index) >= mBlocks.size())
        return;
    mBlocks.erase(mBlocks.begin() + index);
    // After the last block is erased, index equals the new count, and updateValue() then only
    // shortens the joined string.
    markValueFrom(size_t(index));
    for (size_t i = size_t(index); i < mBlocks.size(); ++i)
        mBlocks[i]->firstRow -= 1;
}

// Sets firstRow from the row counts: blocks of 2, 3 and 1 rows get 0, 2 and 5. The block before
// index is the starting point, so its own numbers must already be right.
void H5ElementTextArea::renumberFrom(int index) {
    if (index < 0)
        index = 0;
    int32_t first = 0;
    if (index > 0 && size_t(index) <= mBlocks.size()) {
        const Block& before = *mBlocks[size_t(index) - 1];
        first = before.firstRow + before.rowCount;
    }
    for (size_t i = size_t(index); i < mBlocks.size(); ++i) {
        mBlocks[i]->firstRow = first;
        first += mBlocks[i]->rowCount;
    }
}

int H5ElementTextArea::totalRows() const {
    if (mBlocks.empty())
        return 0;
    // Read from the last block alone, so it is right only while the firstRow values are up to
    // date.
    const Block& last = *mBlocks.back();
    return last.firstRow + last.rowCount;
}

// ---- positions ----

int H5ElementTextArea::offsetOf(const Position& pos) const {
    // pos.line must name a block. The result is in code points from the start of the line: with
    // rows "abc" and "de", row 1 and column 1 give 3 + 1 = 4.
    const Block& block = *mBlocks[size_t(pos.line)];
    int offset = 0;
    for (int r = 0; r < pos.row && size_t(r) < block.rows.size(); ++r)
        offset += cpLength(block.rows[size_t(r)]);
    return offset + pos.column;
}

size_t H5ElementTextArea::byteOffsetOf(const Position& pos) const {
    const Block& block = *mBlocks[size_t(pos.line)];
    size_t bytes = 0;
    for (int r = 0; r < pos.row && size_t(r) < block.rows.size(); ++r)
        bytes += block.rows[size_t(r)].size();
    if (size_t(pos.row) < block.rows.size()) {
        const stringT& row = block.rows[size_t(pos.row)];
        const unsigned char* p = reinterpret_cast<const unsigned char*>(row.c_str());
        size_t i = 0;
        for (int c = 0; c < pos.column && i < row.size(); ++c) {
            ++i;
            // Bytes of the form 10xxxxxx continue a UTF-8 character, so one column steps over all
            // the bytes of one code point.
            while (i < row.size() && (p[i] & 0xC0) == 0x80)
                ++i;
        }
        bytes += i;
    }
    // The sum comes from the rows, which are stored apart from the text, so it is kept within the
    // text's size.
    return std::min(bytes, size_t(block.text.size()));
}

H5ElementTextArea::Position H5ElementTextArea::positionAt(int line, int offset) const {
    Position pos;
    pos.line = line;
    const Block& block = *mBlocks[size_t(line)];
    int start = 0;
    for (size_t r = 0; r < block.rows.size(); ++r) {
        const int len = cpLength(block.rows[r]);
        pos.row = int32_t(r);
        // The first row whose end reaches the offset; an offset 0 stays in row 0.
        if (offset <= start + len && (offset > start || r == 0 || len == 0)) {
            // With rows "abc" and "de", offset 3 gives row 0, column 3, and offset 4 gives row 1,
            // column 1. A position at the start of a later row therefore comes back from
            // offsetOf() as the end of the row above.
            pos.column = offset - start < 0 ? 0 : offset - start;
            return pos;
        }
        start += len;
    }
    // An offset beyond the text ends up at the end of the line.
    return endOf(line);
}

H5ElementTextArea::Position H5ElementTextArea::endOf(int line) const {
    Position pos;
    pos.line = line;
    const Block& block = *mBlocks[size_t(line)];
    pos.row = block.rows.empty() ? 0 : int32_t(block.rows.size()) - 1;
    pos.column = block.rows.empty() ? 0 : int32_t(cpLength(block.rows.back()));
    return pos;
}

// Checks line, row and column in that order, since each bound depends on the one before. A line
// past the last goes to the end of the text and a row past the last to the end of its line; the
// column given is not kept in these cases.
H5ElementTextArea::Position H5ElementTextArea::clampPosition(const Position& in) const {
    Position pos = in;
    if (mBlocks.empty())
        return Position();
    if (pos.line < 0)
        pos.line = 0;
    if (size_t(pos.line) >= mBlocks.size())
        return endOf(int(mBlocks.size()) - 1);
    const Block& block = *mBlocks[size_t(pos.line)];
    if (block.rows.empty())
        return Position{pos.line, 0, 0};
    if (pos.row < 0)
        pos.row = 0;
    if (size_t(pos.row) >= block.rows.size())
        return endOf(pos.line);
    const int len = cpLength(block.rows[size_t(pos.row)]);
    if (pos.column < 0)
        pos.column = 0;
    if (pos.column > len)
        pos.column = len;
    return pos;
}

point H5ElementTextArea::pointOf(const Position& pos) {
    const Position p = clampPosition(pos);
    const Block& block = *mBlocks[size_t(p.line)];
    const edges pads = getPaddings();
    point out;
    out.x = pads.left + (block.rows.empty() ? 0.0f : getTextWidth(block.rows[size_t(p.row)], 0, p.column));
    // The + 1 makes y the bottom edge of the row. With a top padding of 4, rows of 20, firstRow 2,
    // row 1 and a scroll offset of 10 it is 4 + 4 × 20 - 10 = 74.
    out.y = pads.top + float(block.firstRow + p.row + 1) * lineHeight() - scrollOffsetY();
    return out;
}

void H5ElementTextArea::getLatestCursorPos(const point& p, Position& pos) {
    // The pointer is stored even when the rows cannot be used yet; pos then stays as the caller
    // gave it.
    mPointer = p;
    if (mTextDirty || mBlocks.empty())
        return;
    const position content = getContentRectangle();
    const float lh = lineHeight();
    const float ty = p.y - content.y + scrollOffsetY();
    const Block& last = *mBlocks.back();
    // Below the last row the position is the end of the text. This also ensures that the search
    // below has a block to find.
    if (ty >= float(last.firstRow + last.rowCount) * lh) {
        pos = endOf(int(mBlocks.size()) - 1);
        return;
    }
    // Blocks are in row order: the first whose bottom lies below ty (binary search over firstRow).
    size_t lo = 0, hi = mBlocks.size() - 1;
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        const Block& b = *mBlocks[mid];
        if (float(b.firstRow + b.rowCount) * lh > ty)
            hi = mid;
        else
            lo = mid + 1;
    }
    const Block& block = *mBlocks[lo];
    int row = 0;
    // With rows of 20, ty 50 and blocks starting at rows 0, 2 and 5, the search gives block 1,
    // whose first row ends at 60, so row stays 0. A ty above the text gives block 0, row 0.
    while (row + 1 < block.rowCount && !(float(block.firstRow + row + 1) * lh > ty))
        ++row;
    pos.line = int32_t(lo);
    pos.row = row;
    if (p.x < content.x) {
        pos.column = 0;
        return;
    }
    bxutil::Utf8ToUtf32 cps(block.rows.empty() ? "" : block.rows[size_t(row)].c_str());
    const size_t n = cps.length();
    float before = 0.0f;
    for (size_t e = 0; e < n; ++e) {
        const float advance = charAdvance(cps.str()[e]);
        if (content.x + before + advance > p.x) {
            // The nearer edge of the character wins: for one that spans 20 to 30, an x of 24 puts
            // the cursor before it and 26 after it.
            pos.column = p.x > content.x + before + advance * 0.5f ? int32_t(e) + 1 : int32_t(e);
            return;
        }
        before += advance;
    }
    pos.column = int32_t(n);
}

// ---- value ----

// Blocks before the first one changed since the last join keep their bytes: typing into the last line copies
// only that line.
void H5ElementTextArea::updateValue() {
    // Bounded by the blocks joined last time and by those present now. If the last of three blocks
    // was removed, from is 2 and the kept bytes end just before the old third block's separator,
    // so nothing is copied.
    size_t from = std::min(mValueFrom, std::min(mValueOffsets.size(), mBlocks.size()));
    // The bytes before the separator of block from; blocks added after the last one joined follow the string.
    size_t keep = from == 0 ? 0 : (from < mValueOffsets.size() ? mValueOffsets[from] - 1 : mValue.size());
    // If the string is shorter than the stored offsets say, they cannot be used, and everything is
    // joined from the first block.
    if (keep > mValue.size()) {
        from = 0;
        keep = 0;
    }
    // Each block from here on brings one separator, except block 0: three blocks joined from the
    // start need 0 + 3 - 1 = 2.
    size_t total = keep + (mBlocks.size() - from) - (from == 0 && !mBlocks.empty() ? 1 : 0);
    for (size_t i = from; i < mBlocks.size(); ++i)
        total += mBlocks[i]->text.size();
    mValue.resize(total);
    mValueOffsets.resize(mBlocks.size());
    char* out = mValue.data() + keep;
    for (size_t i = from; i < mBlocks.size(); ++i) {
        if (i)
            *out++ = '\n';
        // The offset points past the separator, which is why the offset minus 1 is where the kept
        // bytes end on the next join.
        mValueOffsets[i] = uint32_t(out - mValue.data());
        const stringT& t = mBlocks[i]->text;
        memcpy(out, t.data(), t.size());
        out += t.size();
    }
    // Set before the two calls below: if they lead to another edit, the mark it lowers must not be
    // overwritten afterwards.
    mValueFrom = mBlocks.size();
    onValueInput();
    fireCursorEvent();
}

size_t H5ElementTextArea::blockAtRow(int row) const {
    // Finds the first block that ends after row: with blocks starting at rows 0, 2 and 5, row 4
    // gives block 1. A row past the end gives the last block. Without blocks the result is 0,
    // which names no block.
    size_t lo = 0, hi = mBlocks.empty() ? 0 : mBlocks.size() - 1;
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (mBlocks[mid]->firstRow + mBlocks[mid]->rowCount > row)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

} // namespace tovri
