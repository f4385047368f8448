// The text area's caret and selection events, the pointer and script placement, its own vertical scrolling, the
// text status that layout rebuilds, the caret blink and painting.
#include "core/html/elements/H5ElementTextArea.h"

#include <algorithm>
#include <cmath>

#include "common/private/BxUtil.h"
#include "core/helper/Profiler.h"
#include "core/html/dom/H5Document.h"
#include "core/html/style/H5BackGround.h"
#include "core/html/style/PropertyParser.h"
#include "core/html/window/H5Window.h"

namespace tovri {

namespace {

// A click closer than this to the previous one counts as the second of a pair. onClick() stores
// the time in both cases, so a third quick click selects the same text again instead of placing
// the caret.
constexpr double kDoubleClickSeconds = 0.3;

// m followed by a translation by (x, y).
matrix translated(const matrix& m, float x, float y) {
    // The offset goes through the linear part of m, so x and y are in the element's own units:
    // under a scale of 2, an x of 10 moves the origin by 20.
    matrix out = m;
    out.tx += m.a * x + m.c * y;
    out.ty += m.b * x + m.d * y;
    return out;
}

} // namespace

bool H5ElementTextArea::isFocused() const {
    ObjectPtr<H5Document> doc = getDocument();
    return doc && doc->getFocusedElement().get() == this;
}

// ---- events ----

bool H5ElementTextArea::fireonstatechange(const ObjectPtr<TextAreaStateEvent>& event, bool bubble) {
    return fireon("onstatechange", ObjectPtr<ElementEvent>(event.get()), bubble);
}

// Reports the caret's point as both ends of a "clicked" event. The point is taken before the
// handler runs and stored in mCursorPoint after it returns, where updateCursorPosition() picks it
// up. With no blocks there is no event and mCursorPoint keeps its old value.
void H5ElementTextArea::fireCursorEvent() {
    if (mBlocks.empty())
        return;
    // The handler may release the element; this reference keeps it alive for the member write
    // after the event.
    ObjectPtr<H5ElementTextArea> hold(this);
    const point p = pointOf(mCursor);
    ObjectPtr<TextAreaStateEvent> e(
        new TextAreaStateEvent(this, "clicked", int(p.x), int(p.y), int(p.x), int(p.y), "onstatechange"));
    fireonstatechange(e, false);
    mCursorPoint = p;
}

// Stays silent unless the element has the focus and mSelecting is 1, so callers that start a
// selection set that first. The two stored points are refreshed just when the event goes out, and
// updateSelectionHead() and updateSelectionTail() read them afterwards.
void H5ElementTextArea::fireSelectionEvent() {
    if (mBlocks.empty() || !isFocused() || mSelecting != 1)
        return;
    ObjectPtr<H5ElementTextArea> hold(this);
    mSelectionStartPoint = pointOf(mSelectionStart);
    mSelectionEndPoint = pointOf(mSelectionEnd);
    ObjectPtr<TextAreaStateEvent> e(new TextAreaStateEvent(this, "selected", int(mSelectionStartPoint.x),
                                                           int(mSelectionStartPoint.y), int(mSelectionEndPoint.x),
                                                           int(mSelectionEndPoint.y), "onstatechange"));
    fireonstatechange(e, false);
}

// ---- scrolling ----

void H5ElementTextArea::scrollToFollow(float y) {
    if (!scrollPart())
        return;
    // The text's extent as the edit left it, so that the new rows are in the scroll range already.
    if (mLineHeight > 0.0f) {
        mTextHeight = mLineHeight * float(totalRows());
        mTextBounds[3] = mTextHeight;
        updateScrollInfo();
    }
    const float top = getPaddings().top;
    // Scrolls so that y lands on the lower edge of the clip. With a scroll of 100, y at 260, a top
    // padding of 10 and a clip 200 high, the new scroll is 100 + 260 - 10 - 200 = 150.
    scrollPart()->scrollY(scrollPart()->scrollY() + y - 0.0f - top - getClipRectangle().height);
}

// ---- pointer ----

bool H5ElementTextArea::onLbuttonDown() {
    return H5ElementTag::onLbuttonDown();
}

bool H5ElementTextArea::onClick(WeakPtr<H5Element> target, int x, int y) {
    ObjectPtr<H5ElementTextArea> hold(this);
    // A script's click() names no target and places no caret.
    if (!target.isValid())
        return false;
    // The event's coordinates are global, while the caret search works in the element's own space,
    // so they go through the inverse matrix first.
    mPointer = getGlobalMatrixInverse().apply(float(x), float(y));
    getLatestCursorPos(mPointer, mCursor);
    const double now = bxutil::getTimeInSecond();
    ObjectPtr<H5Document> doc = getDocument();
    // A single click collapses the selection onto the caret and sets mSelecting to 0, which also
    // keeps fireSelectionEvent() quiet until a drag or a double click sets it again.
    if (now - mLastClickTime >= kDoubleClickSeconds) {
        mLineSelected = false;
        mSelectionStart = mCursor;
        mSelectionEnd = mCursor;
        mLastClickTime = now;
        mSelecting = 0;
        if (doc) {
            if (isFocused())
                resumeEditing();
            fireCursorEvent();
        }
    } else {
        // The second click selects the whole block under the caret, from its first row to its end,
        // even where wrapping spread it over several rows. mSelecting has to be 1 before
        // fireSelectionEvent() is called, or no event goes out.
        mLineSelected = true;
        mSelecting = 1;
        mSelectionStart = Position{mCursor.line, 0, 0};
        mSelectionEnd = endOf(mCursor.line);
        mLastClickTime = now;
        fireSelectionEvent();
    }
    // The text area's own "click", which goes on to the parent unless stopped.
    return true;
}

// Anchors the selection and the caret at the pressed point. The selection's end is left alone here
// and follows with the first onDrag(). The pointer's y and the scroll position are kept as well,
// for a drag on an element without focus.
bool H5ElementTextArea::onDragStart(int x, int y, WeakPtr<H5Element>) {
    ObjectPtr<H5ElementTextArea> hold(this);
    clampSelection();
    mSelecting = 1;
    mPointer = getGlobalMatrixInverse().apply(float(x), float(y));
    getLatestCursorPos(mPointer, mSelectionStart);
    mCursor = mSelectionStart;
    mDragStartY = float(y);
    if (scrollPart())
        mDragStartScrollY = scrollPart()->scrollY();
    return false;
}

// With the focus, a drag extends the selection from the anchor set by onDragStart(); without it,
// the same gesture pans the text.
bool H5ElementTextArea::onDrag(int x, int y, bool, WeakPtr<H5Element>) {
    ObjectPtr<H5ElementTextArea> hold(this);
    if (isFocused()) {
        clampSelection();
        mPointer = getGlobalMatrixInverse().apply(float(x), float(y));
        getLatestCursorPos(mPointer, mCursor);
        scrollToFollow(mPointer.y);
        mSelectionEnd = mCursor;
        fireSelectionEvent();
    } else if (scrollPart()) {
        // Worked out from the values at the start of the drag, so repeated events add up no error.
        // Starting at y 300 with a scroll of 50, a pointer at 260 gives 50 + 300 - 260 = 90.
        scrollPart()->scrollY(mDragStartScrollY + mDragStartY - float(y));
    }
    return false;
}

// ---- script placement ----

void H5ElementTextArea::updateCursorPosition(float x, float y) {
    // x and y are taken as the element's own coordinates here; the inverse matrix of the pointer
    // handlers is not applied.
    ObjectPtr<H5ElementTextArea> hold(this);
    mPointer = point{x, y};
    getLatestCursorPos(mPointer, mCursor);
    mSelectionStart = mCursor;
    mSelectionEnd = mCursor;
    mSelecting = 0;
    fireCursorEvent();
    // fireCursorEvent() has stored the caret's own point by now, so the scrolling follows the
    // caret and not the raw coordinates that were asked for.
    mPointer = mCursorPoint;
    scrollToFollow(mPointer.y);
}

// Moves the start of the selection and takes the caret along, leaving the other end where it was.
// mSelecting is not changed, so the event depends on a selection begun earlier. The event comes
// before mSelectionStartPoint is read because it is what refreshes that point.
void H5ElementTextArea::updateSelectionHead(float x, float y) {
    ObjectPtr<H5ElementTextArea> hold(this);
    clampSelection();
    mPointer = point{x, y};
    getLatestCursorPos(mPointer, mSelectionStart);
    fireSelectionEvent();
    mPointer = mSelectionStartPoint;
    mCursor = mSelectionStart;
    scrollToFollow(mPointer.y);
}

// The counterpart of updateSelectionHead() for the end of the selection, with the same order:
// place, fire, then follow the refreshed point.
void H5ElementTextArea::updateSelectionTail(float x, float y) {
    ObjectPtr<H5ElementTextArea> hold(this);
    clampSelection();
    mPointer = point{x, y};
    getLatestCursorPos(mPointer, mSelectionEnd);
    fireSelectionEvent();
    mPointer = mSelectionEndPoint;
    mCursor = mSelectionEnd;
    scrollToFollow(mPointer.y);
}

// ---- update, layout ----

bool H5ElementTextArea::shoudDrawCursor() {
    if (hasSelection() || !isFocused())
        return false;
    // Shown for the first half of each second: a blink time of 2.3 leaves 0.3 and draws the caret,
    // 2.7 leaves 0.7 and hides it.
    return std::fmod(mBlinkTime, 1.0f) < 0.5f;
}

bool H5ElementTextArea::update(float dt) {
    const bool changed = H5ElementTag::update(dt);
    mBlinkTime += dt;
    // Asks for another update on every pass, since the blink clock advances nowhere else.
    needUpdate(true);
    setDirty(0x10);
    const bool visible = shoudDrawCursor();
    const bool toggled = visible != mCursorVisible;
    // paint() reads this stored state and does not work out the blink again, so what is drawn
    // matches the change reported here.
    mCursorVisible = visible;
    // Text changed since the last layout is redrawn by this frame's layout.
    return changed || toggled || mTextDirty;
}

void H5ElementTextArea::parseLayoutStyles(bool inherited) {
    H5ElementTag::parseLayoutStyles(inherited);
    PropertyParser(this).parse(mCaretColor, "caret-color", false, WebColor::kBlack);
    // The line height and placeholder width kept by layout() may no longer fit the new styles, so
    // they are taken again.
    mTextDirty = true;
}

// A position names a row and a column, and both lose their meaning when the wrapping changes. The
// three positions are therefore turned into character offsets within their block, the blocks are
// wrapped again, and the offsets are turned back. With full rows of 10 characters, row 2 column 3
// is offset 23; in rows of 8 that becomes row 2 column 7.
void H5ElementTextArea::rewrapAll() {
    Position* ends[3] = {&mCursor, &mSelectionStart, &mSelectionEnd};
    int lines[3], offsets[3];
    for (int k = 0; k < 3; ++k) {
        const Position p = clampPosition(*ends[k]);
        lines[k] = p.line;
        offsets[k] = offsetOf(p);
    }
    for (size_t i = 0; i < mBlocks.size(); ++i)
        updateBlockInfo(int(i));
    // Any block may have gained or lost rows, so the firstRow numbers that painting uses are
    // rebuilt from the top.
    renumberFrom(0);
    for (int k = 0; k < 3; ++k)
        *ends[k] = positionAt(lines[k], offsets[k]);
    mTextDirty = true;
}

void H5ElementTextArea::layout(float dt) {
    H5ElementTag::layout(dt);
    // The text is wrapped at the width it is shown at: the first layout that knows the width, and each change.
    const float wrapWidth = contentWidth();
    // Written as a negated equality so that a NaN width counts as a change.
    if (!(wrapWidth == mWrapWidth)) {
        mWrapWidth = wrapWidth;
        rewrapAll();
    }
    if (!mTextDirty)
        return;
    mTextDirty = false;
    // The line height comes first because the text's height is derived from it: 12 rows of 20 give
    // 240. Painting and the caret's offset use the same stored value.
    mLineHeight = lineHeight();
    mPlaceholderWidth = calculateTextWidth(bxutil::Utf8ToUtf32(mPlaceholder.c_str()).str());
    mLayoutWidth = width();
    mTextHeight = mLineHeight * float(totalRows());
    mTextBounds[0] = 0.0f;
    mTextBounds[1] = 0.0f;
    mTextBounds[2] = mLayoutWidth;
    mTextBounds[3] = mTextHeight;
    // The base layout reported the extent before this rebuild: the scroll range follows the new one now.
    updateScrollInfo();
}

// Hands out the extent stored by the last layout() and measures nothing itself.
void H5ElementTextArea::getLayoutSize(size& out) {
    out.width = mLayoutWidth;
    out.height = mTextHeight;
}

void H5ElementTextArea::updateScrollInfo() {
    if (!scrollPart())
        return;
    scrollPart()->scrollMaxX(mLayoutWidth);
    scrollPart()->scrollMaxY(mTextHeight);
    // The scroll range covers the text, while the view is the content rectangle; the difference
    // between them is what can be scrolled.
    const position content = getContentRectangle();
    scrollPart()->viewSize(size{content.width, content.height});
}

position H5ElementTextArea::getClipRectangle() {
    position clip = H5ElementTag::getClipRectangle();
    // Takes the paddings off the base clip so that scrolled rows are cut at the content's edge and
    // do not run into the padding. A clip of 100 by 40 with paddings of 5 becomes 90 by 30, moved
    // by 5 each way.
    const edges pads = getPaddings();
    clip.x += pads.left;
    clip.y += pads.top;
    clip.width -= pads.left + pads.right;
    clip.height -= pads.top + pads.bottom;
    return clip;
}

// ---- painting ----

point H5ElementTextArea::getCursorOffset() {
    // A caret whose block or row does not exist gives the zero point, so no element is read out of
    // range.
    if (mBlocks.empty() || size_t(mCursor.line) >= mBlocks.size())
        return point{};
    const Block& block = *mBlocks[size_t(mCursor.line)];
    if (mCursor.row < 0 || size_t(mCursor.row) >= block.rows.size())
        return point{};
    point out;
    out.x = getTextWidth(block.rows[size_t(mCursor.row)], 0, mCursor.column);
    // Rows are counted over the whole text: a block starting at row 4 with the caret in its row 1,
    // a line height of 20 and a scroll of 30 gives 5 * 20 - 30 = 70.
    out.y = float(block.firstRow + mCursor.row) * mLineHeight - scrollOffsetY();
    return out;
}

void H5ElementTextArea::paintSelection() {
    if (!isFocused() || !hasSelection())
        return;
    H5Window* w = window();
    if (!w)
        return;
    Position start, end;
    orderedSelection(start, end);
    // The loops below index blocks and rows without checks, so both ends must be brought into the
    // text first.
    start = clampPosition(start);
    end = clampPosition(end);
    const position content = getContentRectangle();
    const matrix& global = getGlobalMatrix();
    const unsigned int id = getLowID();
    const float scroll = scrollOffsetY();
    for (int line = start.line; line <= end.line; ++line) {
        const Block& block = *mBlocks[size_t(line)];
        // One rectangle is drawn per wrapped row. The first row starts at the start column, the
        // last one stops at the end column, and rows between them are covered over their full
        // text.
        const int firstRow = line == start.line ? start.row : 0;
        const int lastRow = line == end.line ? end.row : int(block.rows.size()) - 1;
        for (int row = firstRow; row <= lastRow; ++row) {
            const stringT& text = block.rows[size_t(row)];
            const int length = getPosByStr(text);
            const int from = (line == start.line && row == start.row) ? start.column : 0;
            const int to = (line == end.line && row == end.row) ? end.column : length;
            BackGroundPaint paint;
            paint.mColor = mSelectionColor;
            paint.mBox = position{getTextWidth(text, 0, from), 0.0f, getTextWidth(text, from, to - from), mLineHeight};
            const float top = content.y + float(block.firstRow + row) * mLineHeight - scroll;
            w->drawBackground(id, translated(global, content.x, top), paint);
        }
    }
}

void H5ElementTextArea::paintCursor() {
    H5Window* w = window();
    if (!w)
        return;
    const position content = getContentRectangle();
    const point offset = getCursorOffset();
    w->drawLine(getLowID(), translated(getGlobalMatrix(), content.x + offset.x, content.y + offset.y), point{},
                point{0.0f, mLineHeight}, mCaretColor, 1, BorderStyle(4));
}

bool H5ElementTextArea::paint(ElementPaintArg*) {
    TW_PROFILE_SCOPE(__FUNCTION__, "paint");
    H5Window* w = window();
    if (!w)
        return false;
    drawBackground();
    const bool clip = isClipCondition();
    position clipRect;
    // Every path after this push has to reach the matching popClip() at the end, so no early
    // return belongs in between.
    if (clip) {
        clipRect = getClipRectangle();
        ClipRegion region;
        region.set(getClipMatrix(), clipRect);
        w->pushClip(getLowID(), region);
    }
    const unsigned int id = getLowID();
    const FontItem* font = getFont();
    const position content = getContentRectangle();
    const matrix& global = getGlobalMatrix();
    if (mValue.empty()) {
        if (font)
            w->drawText(id, font->font, mPlaceholder.c_str(), translated(global, content.x, content.y),
                        mPlaceholderColor, 0.0f, position{0.0f, 0.0f, mPlaceholderWidth, mLineHeight}, 0.0f);
    } else {
        paintSelection();
        const float scroll = scrollOffsetY();
        const float lh = mLineHeight;
        const position box{0.0f, 0.0f, width(), lh};
        // Rows wholly outside the clip cannot show; with no clip every row is drawn.
        int firstVisible = 0;
        // One past the last row index; with the inclusive test below this still means every row.
        int lastVisible = totalRows();
        // Held to the rows there are: a clip far taller than an int counts (a huge box) shows every row.
        const auto rowAt = [&](double at, int fallback) {
            // The comparison with itself fails for NaN alone, which then takes the fallback;
            // converting NaN to int would be undefined.
            return at == at ? int(std::clamp(at, -1.0, double(totalRows()) + 1.0)) : fallback;
        };
        if (clip && lh > 0.0f) {
            // With the clip at the content's top, a scroll of 50 and rows of 20, the first row is
            // floor(2.5) = 2. A clip 100 high ends at 150, so the last is ceil(7.5) = 8.
            firstVisible = rowAt(std::floor((double(clipRect.y) - content.y + scroll) / lh), 0);
            const double bottom = double(clipRect.y) + clipRect.height - content.y + scroll;
            lastVisible = rowAt(std::ceil(bottom / lh), lastVisible);
        }
        for (size_t i = blockAtRow(firstVisible); i < mBlocks.size(); ++i) {
            const ObjectPtr<Block>& block = mBlocks[i];
            if (block->firstRow > lastVisible)
                break;
            for (size_t r = 0; r < block->rows.size(); ++r) {
                const int k = block->firstRow + int(r);
                // The first block may begin above the clip and the last may run past it, so rows
                // are tested one by one as well.
                if (k < firstVisible || k > lastVisible)
                    continue;
                w->drawText(id, font ? font->font : nullptr, block->rows[r].c_str(),
                            translated(global, content.x, content.y - scroll + float(k) * lh), getColor(), 0.0f, box,
                            0.0f);
            }
        }
    }
    // Drawn after either branch, so the caret also shows over the placeholder, and before the clip
    // is popped, so it is cut like the text.
    if (mCursorVisible)
        paintCursor();
    if (clip)
        w->popClip();
    return false;
}

} // namespace tovri
