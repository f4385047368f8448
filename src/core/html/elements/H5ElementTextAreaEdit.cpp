// The text area's editing: the input method, insertion, deletion, the keys, the clipboard, the value events and
// the attributes and pseudo styles it reads.
#include "core/html/elements/H5ElementTextArea.h"

#include "core/html/dom/H5Document.h"
#include "core/html/window/H5Window.h"
#include "IHostWindow.h"

namespace tovri {

namespace {

// Columns and offsets in this class count code points while blocks hold UTF-8 bytes, so text is
// widened here before it is cut by an offset.
bxutil::UString codePoints(const stringT& text) {
    return bxutil::Utf8ToUtf32(text.c_str()).str();
}

stringT utf8(const bxutil::UString& cps, size_t pos, size_t len = bxutil::UString::npos) {
    return bxutil::Utf32ToUtf8(cps.substr(pos, len)).str();
}

} // namespace

// Yields at least one piece: empty text gives one empty piece, and "a\n\nb" gives "a", "" and "b".
// Scanning bytes is enough because in UTF-8 the byte of "\n" does not occur inside a longer
// sequence.
void H5ElementTextArea::splitLines(const stringT& text, std::vector<stringT>& out) {
    out.clear();
    const char* s = text.c_str();
    const char* end = s + text.size();
    const char* start = s;
    for (const char* p = s; p < end; ++p) {
        if (*p == '\n') {
            out.emplace_back(start, unsigned(p - start));
            start = p + 1;
        }
    }
    out.emplace_back(start, unsigned(end - start));
}

// Since splitLines yields at least one piece, mBlocks is not empty afterwards and callers may ask
// for the end of the last block. No event is raised and mValue is not touched; that is left to the
// caller.
void H5ElementTextArea::replaceLines(const stringT& text) {
    std::vector<stringT> pieces;
    splitLines(bxutil::validUtf8(text), pieces);
    mBlocks.clear();
    mBlocks.reserve(pieces.size());
    for (const stringT& piece : pieces) {
        // The block goes into mBlocks before it is wrapped because updateBlockInfo finds it by
        // index.
        mBlocks.emplace_back(new Block(piece, 1));
        updateBlockInfo(int(mBlocks.size()) - 1);
    }
    renumberFrom(0);
    // The old caret and selection ends may name lines or rows that are gone, so they are clamped
    // only now, when the new rows exist.
    mCursor = clampPosition(mCursor);
    mSelectionStart = clampPosition(mSelectionStart);
    mSelectionEnd = clampPosition(mSelectionEnd);
    mSelecting = 0;
    mLineSelected = false;
}

// ---- input method ----

void H5ElementTextArea::onTextInsert(const stringT& text, bool replaceAll) {
    // Replacing everything puts the caret at the end of the last line; inserting lets
    // insertBlocksByText place it and replace a selection in force.
    if (replaceAll) {
        replaceLines(text);
        mCursor = endOf(int(mBlocks.size()) - 1);
    } else {
        insertBlocksByText(text);
    }
    mTextDirty = true;
    updateValue();
    mBlinkTime = 0.0f;
    mSelecting = 0;
    // Read after updateValue, which raises the caret event, so that pointer and scrolling go by
    // the caret's place after the edit.
    mPointer = mCursorPoint;
    scrollToFollow(mCursorPoint.y);
}

void H5ElementTextArea::onTextCommitted(const stringT& text) {
    replaceLines(text);
    // The caret follows the text entered, as the input's does.
    mCursor = endOf(int(mBlocks.size()) - 1);
    // Both ends collapse onto the caret, so no end keeps a place from the text that was replaced.
    mSelectionStart = mCursor;
    mSelectionEnd = mCursor;
    mTextDirty = true;
    updateValue();
    mPointer = mCursorPoint;
    scrollToFollow(mCursorPoint.y);
}

// ---- insertion ----

void H5ElementTextArea::insertBlocksByText(const stringT& text) {
    // Empty text returns before the selection is looked at, so inserting nothing does not delete
    // what is selected.
    if (text.empty())
        return;
    if (hasSelection())
        deleteSelection();
    std::vector<stringT> pieces;
    splitLines(bxutil::validUtf8(text), pieces);
    // Read after deleteSelection, which moves the caret and may remove blocks. From here on line,
    // offset and at all describe the text before the insertion.
    mCursor = clampPosition(mCursor);
    const int line = mCursor.line;
    Block& block = *mBlocks[size_t(line)];
    // The same place in two units: offset counts code points and later places the caret, at counts
    // bytes and cuts the UTF-8 text. After "é" they are 1 and 2.
    const size_t offset = size_t(offsetOf(mCursor));
    const size_t at = byteOffsetOf(mCursor);
    // The caret lands after the last piece: in the caret's line for one piece, else in the last new line.
    const size_t lastLength = bxutil::utf8Length(pieces.back().c_str(), pieces.back().size());
    // Without a "\n" the number of blocks stays the same. Inserting "xy" at offset 2 of "abcd"
    // gives "abxycd" with the caret at offset 2 + 2 = 4.
    if (pieces.size() == 1) {
        if (at == block.text.size()) {
            block.text.append(pieces[0]);
        } else {
            stringT text(block.text.c_str(), unsigned(at));
            text.append(pieces[0]);
            text.append(block.text.c_str() + at, unsigned(block.text.size() - at));
            block.text = static_cast<stringT&&>(text);
        }
        updateBlockInfo(line);
        renumberFrom(line);
        // The caret is found again from its offset, since the longer text may wrap differently and
        // the old row and column could name another place.
        mCursor = positionAt(line, int(offset + lastLength));
        mSelecting = 0;
        return;
    }
    // With "\n" in the text, the caret's line keeps its head plus the first piece and the last
    // piece takes over the tail. Inserting "x\ny\nz" at offset 2 of "abcd" gives "abx", "y" and
    // "zcd", with the caret two lines down at offset 1, before "cd".
    stringT head(block.text.c_str(), unsigned(at));
    // The tail is copied out before block.text is overwritten below; taken later, it would be
    // lost.
    const stringT tail(block.text.c_str() + at, unsigned(block.text.size() - at));
    head.append(pieces[0]);
    block.text = head;
    updateBlockInfo(line);
    // The new lines go in as one range: each is wrapped, then the rows are numbered once.
    std::vector<ObjectPtr<Block>> made;
    made.reserve(pieces.size() - 1);
    for (size_t i = 1; i < pieces.size(); ++i) {
        stringT t = pieces[i];
        if (i + 1 == pieces.size())
            t.append(tail);
        made.emplace_back(new Block(t, 1));
    }
    mBlocks.insert(mBlocks.begin() + line + 1, made.begin(), made.end());
    for (size_t i = 0; i < made.size(); ++i)
        updateBlockInfo(line + 1 + int(i));
    renumberFrom(line);
    // lastLength was measured on the bare last piece, so the caret stands before the tail joined
    // to it.
    mCursor = positionAt(line + int(made.size()), int(lastLength));
    mSelecting = 0;
}

// ---- deletion ----

void H5ElementTextArea::orderedSelection(Position& start, Position& end) const {
    start = mSelectionStart;
    end = mSelectionEnd;
    auto before = [](const Position& a, const Position& b) {
        if (a.line != b.line)
            return a.line < b.line;
        if (a.row != b.row)
            return a.row < b.row;
        return a.column < b.column;
    };
    if (before(end, start))
        std::swap(start, end);
}

// A selection counts only while it is in force and its ends differ; the ends alone may be left
// over from an earlier one.
bool H5ElementTextArea::hasSelection() const {
    return mSelecting == 1 && mSelectionStart != mSelectionEnd;
}

// Equal ends are accepted: the selection is then in force but hasSelection still says no. The
// caret is not moved.
void H5ElementTextArea::setSelection(const Position& start, const Position& end) {
    mSelectionStart = clampPosition(start);
    mSelectionEnd = clampPosition(end);
    mSelecting = 1;
}

// Joins the text before the start to the text after the end in the start's block. It neither
// rebuilds mValue nor raises an event, so callers follow it with updateValue. It does not ask
// hasSelection itself; callers do so first.
void H5ElementTextArea::deleteSelection() {
    Position start, end;
    orderedSelection(start, end);
    start = clampPosition(start);
    end = clampPosition(end);
    // Both offsets are taken while the rows still match the text; after the change below the same
    // row and column could mean another place.
    const int startOffset = offsetOf(start);
    const int endOffset = offsetOf(end);
    Block& first = *mBlocks[size_t(start.line)];
    const bxutil::UString firstCps = codePoints(first.text);
    stringT text = utf8(firstCps, 0, size_t(startOffset));
    if (start.line == end.line) {
        const stringT rest = utf8(firstCps, size_t(endOffset));
        text.append(rest);
    } else {
        // With "abcd", "ef" and "ghij" selected from offset 2 of the first to offset 1 of the
        // last, "ab" and "hij" make "abhij" and the two later blocks are erased. The rest must be
        // read before the erase.
        const stringT rest = utf8(codePoints(mBlocks[size_t(end.line)]->text), size_t(endOffset));
        text.append(rest);
        mBlocks.erase(mBlocks.begin() + start.line + 1, mBlocks.begin() + end.line + 1);
    }
    first.text = text;
    updateBlockInfo(start.line);
    renumberFrom(start.line);
    // The start keeps its row and column: rows before it wrap as they did.
    mCursor = clampPosition(start);
    if (offsetOf(mCursor) != startOffset)
        mCursor = positionAt(start.line, startOffset);
    // A whole line selected by a double click goes with its text; the first line stays, empty.
    if (mLineSelected && mCursor.line > 0 && mBlocks[size_t(mCursor.line)]->text.empty()) {
        const int gone = mCursor.line;
        deleteBlock(gone);
        renumberFrom(gone - 1);
        mCursor = endOf(gone - 1);
    }
    mLineSelected = false;
    mSelecting = 0;
    mTextDirty = true;
}

// Deletes the code point before the caret, or at the start of a line joins that line to the one
// above. At the very start of the text nothing changes. Callers handle a selection first, as this
// drops it without deleting its text.
void H5ElementTextArea::singleDelete() {
    // An empty selection in force ends with any change of the text (its ends would name old places).
    mSelecting = 0;
    // The caret is used unclamped here, so it must already name an existing line and row.
    const Position at = mCursor;
    if (at.row == 0 && at.column == 0) {
        if (at.line == 0)
            return;
        const int prev = at.line - 1;
        // The join point is the end of the upper line before the text is appended; asked for
        // afterwards, endOf would give the end of the joined line.
        const Position join = endOf(prev);
        const int joinOffset = offsetOf(join);
        Block& target = *mBlocks[size_t(prev)];
        const stringT& moved = mBlocks[size_t(at.line)]->text;
        // moved refers to text inside the lower block, so that block may be erased only after the
        // append.
        target.text.append(moved);
        updateBlockInfo(prev);
        mBlocks.erase(mBlocks.begin() + at.line);
        renumberFrom(prev);
        mCursor = clampPosition(join);
        if (offsetOf(mCursor) != joinOffset)
            mCursor = positionAt(prev, joinOffset);
        return;
    }
    Block& block = *mBlocks[size_t(at.line)];
    const int offset = offsetOf(at);
    // Where the removed code point was, in the row form the caret keeps.
    Position next = at;
    // Take rows "abcd" and "ef". With the caret after "e" (row 1, column 1), deleting "e" leaves
    // it at the end of row 0, column 4. At row 1, column 0 the code point deleted is "d", and the
    // caret goes to row 0, column 3.
    if (at.row == 0 || at.column >= 2) {
        next.column = at.column - 1;
    } else {
        const int before = int(codePoints(block.rows[size_t(at.row) - 1]).length());
        next.row = at.row - 1;
        next.column = at.column == 1 ? before : before - 1;
    }
    bxutil::UString cps = codePoints(block.text);
    stringT text = utf8(cps, 0, size_t(offset - 1));
    const stringT rest = utf8(cps, size_t(offset));
    text.append(rest);
    block.text = text;
    updateBlockInfo(at.line);
    renumberFrom(at.line);
    // The guess in next holds only if the rows still break where they did; the offset check
    // catches a changed wrap and places the caret by offset instead.
    mCursor = clampPosition(next);
    if (offsetOf(mCursor) != offset - 1)
        mCursor = positionAt(at.line, offset - 1);
}

// Deletes the code point after the caret, which itself stays at the same offset. At the end of a
// line the next line is joined on, and at the end of the text nothing changes.
void H5ElementTextArea::reverseDelete() {
    mSelecting = 0;
    const Position at = mCursor;
    Block& block = *mBlocks[size_t(at.line)];
    const int rowLength = int(codePoints(block.rows[size_t(at.row)]).length());
    const bool lastRow = size_t(at.row) + 1 >= block.rows.size();
    // Only the end of the last row is the end of the line. At the end of an earlier row the code
    // point to delete is the first one of the next row, which the offset path below handles.
    if (at.column >= rowLength && lastRow) {
        if (size_t(at.line) + 1 >= mBlocks.size())
            return;
        const stringT& moved = mBlocks[size_t(at.line) + 1]->text;
        block.text.append(moved);
        mBlocks.erase(mBlocks.begin() + at.line + 1);
        updateBlockInfo(at.line);
        renumberFrom(at.line);
        mCursor = clampPosition(at);
        return;
    }
    const int offset = offsetOf(at);
    bxutil::UString cps = codePoints(block.text);
    stringT text = utf8(cps, 0, size_t(offset));
    const stringT rest = utf8(cps, size_t(offset) + 1);
    text.append(rest);
    block.text = text;
    const int line = at.line;
    // Read before the re-wrap, since the callback needs the old count. Going from 3 rows to 2,
    // lost is 1 and each later block's firstRow moves up by 1.
    const int oldRows = block.rowCount;
    updateBlockInfo(line, [this, line, oldRows](LineChangeType change) {
        if (change != Shrunk)
            return;
        const int lost = oldRows - int(mBlocks[size_t(line)]->rows.size());
        for (size_t i = size_t(line) + 1; i < mBlocks.size(); ++i)
            mBlocks[i]->firstRow -= lost;
    });
    // Widths that are not fixed could also grow a row: the numbers are made whole again either way.
    renumberFrom(line);
    mCursor = clampPosition(at);
    if (offsetOf(mCursor) != offset)
        mCursor = positionAt(at.line, offset);
}

// Lines are joined with "\n", while the breaks between wrapped rows add nothing. From offset 2 of
// "abcd" to offset 1 of "ef" the result is "cd\ne".
stringT H5ElementTextArea::getSelection() {
    if (!hasSelection())
        return stringT();
    Position start, end;
    orderedSelection(start, end);
    start = clampPosition(start);
    end = clampPosition(end);
    const int startOffset = offsetOf(start);
    const int endOffset = offsetOf(end);
    if (start.line == end.line)
        return utf8(codePoints(mBlocks[size_t(start.line)]->text), size_t(startOffset),
                    size_t(endOffset > startOffset ? endOffset - startOffset : 0));
    stringT out = utf8(codePoints(mBlocks[size_t(start.line)]->text), size_t(startOffset));
    for (int line = start.line + 1; line < end.line; ++line) {
        out.append("\n");
        const stringT& t = mBlocks[size_t(line)]->text;
        out.append(t);
    }
    out.append("\n");
    const stringT last = utf8(codePoints(mBlocks[size_t(end.line)]->text), 0, size_t(endOffset));
    out.append(last);
    return out;
}

// ---- clipboard ----

void H5ElementTextArea::copy() {
    H5Window* w = window();
    IHostWindow* host = w ? w->getHostWindow() : nullptr;
    if (!host || !hasSelection())
        return;
    host->setClipboardText(getSelection().c_str());
}

void H5ElementTextArea::cut() {
    H5Window* w = window();
    IHostWindow* host = w ? w->getHostWindow() : nullptr;
    if (!host || !hasSelection())
        return;
    // The text must reach the clipboard before deleteSelection, which removes it and ends the
    // selection. Without a host the function has already returned and the text stays.
    host->setClipboardText(getSelection().c_str());
    deleteSelection();
    mTextDirty = true;
    updateValue();
    mPointer = mCursorPoint;
    scrollToFollow(mCursorPoint.y);
}

void H5ElementTextArea::paste() {
    H5Window* w = window();
    IHostWindow* host = w ? w->getHostWindow() : nullptr;
    if (!host)
        return;
    // A null clipboard becomes an empty string, for which insertBlocksByText changes nothing.
    // Otherwise the pasted text replaces a selection in force.
    const char* clip = host->getClipboardText();
    insertBlocksByText(stringT(clip ? clip : ""));
    mTextDirty = true;
    updateValue();
    mBlinkTime = 0.0f;
    mPointer = mCursorPoint;
    scrollToFollow(mCursorPoint.y);
}

// ---- keys ----

void H5ElementTextArea::splitLineAtCursor() {
    mSelecting = 0;
    const int line = mCursor.line;
    const Position end = endOf(line);
    // An empty line also comes here, as its start is its end: the new empty block goes below and
    // the caret moves into it.
    if (mCursor == end || offsetOf(mCursor) == offsetOf(end)) {
        mBlocks.emplace(mBlocks.begin() + line + 1, new Block(stringT(), 1));
        updateBlockInfo(line + 1);
        renumberFrom(line);
        mCursor = Position{line + 1, 0, 0};
        return;
    }
    if (mCursor.row == 0 && mCursor.column == 0) {
        // At the start of a line the empty block goes in above, so the existing block keeps its
        // text and rows. The caret moves down with it, and only its line number changes.
        mBlocks.emplace(mBlocks.begin() + line, new Block(stringT(), 1));
        updateBlockInfo(line);
        renumberFrom(line);
        mCursor.line = line + 1;
        return;
    }
    Block& block = *mBlocks[size_t(line)];
    const bxutil::UString cps = codePoints(block.text);
    const size_t offset = size_t(offsetOf(mCursor));
    // The tail is taken before block.text is cut to the head. Splitting "abcd" at offset 1 leaves
    // "a" and makes a new block "bcd", with the caret at its start.
    const stringT tail = utf8(cps, offset);
    block.text = utf8(cps, 0, offset);
    updateBlockInfo(line);
    mBlocks.emplace(mBlocks.begin() + line + 1, new Block(tail, 1));
    updateBlockInfo(line + 1);
    renumberFrom(line);
    mCursor = Position{line + 1, 0, 0};
}

void H5ElementTextArea::moveCursor(int key) {
    Position c = clampPosition(mCursor);
    if (hasSelection()) {
        // A selection collapses: Left and Up from its start, Right and Down from its end; Left and Right stop
        // there.
        Position start, end;
        orderedSelection(start, end);
        mSelecting = 0;
        mLineSelected = false;
        // Up and Down do not stop at the collapsed end but go on to move one row from it.
        c = clampPosition(key == 37 || key == 38 ? start : end);
        if (key == 37 || key == 39) {
            mCursor = c;
            fireCursorEvent();
            mPointer = mCursorPoint;
            scrollToFollow(mCursorPoint.y);
            return;
        }
    }
    const Block& block = *mBlocks[size_t(c.line)];
    const int lastRow = int(block.rows.size()) - 1;
    auto rowLength = [this](int line, int row) {
        return int(codePoints(mBlocks[size_t(line)]->rows[size_t(row)]).length());
    };
    const int length = rowLength(c.line, c.row);
    const bool lastLine = size_t(c.line) + 1 >= mBlocks.size();
    switch (key) {
    case 37: // Left
        // The start of a row and the end of the row above are the same place, so Left steps to one
        // before that end: with rows "abcd" and "ef", row 1 column 0 goes to row 0 column 3.
        // Between lines there is a "\n" to cross, so there the caret stops at the end of the line
        // above.
        if (c.column > 0) {
            c.column -= 1;
        } else if (c.row > 0) {
            c.row -= 1;
            c.column = std::max(rowLength(c.line, c.row) - 1, 0);
        } else if (c.line > 0) {
            c = endOf(c.line - 1);
        }
        break;
    case 39: // Right
        if (c.row < lastRow) {
            // In a row that wraps on, the caret skips the row's end and goes to the start of the
            // next row, the same offset: in "abcd" column 3 leads to row 1, column 0. Only a
            // line's last row lets it stand at its end.
            if (c.column + 1 < length) {
                c.column += 1;
            } else {
                c.row += 1;
                c.column = 0;
            }
        } else if (c.column < length) {
            c.column += 1;
        } else if (!lastLine) {
            c = Position{c.line + 1, 0, 0};
        }
        break;
    case 38: // Up
        // The column is cut to the length of the row reached, so column 7 becomes 3 on a row of
        // three code points. The wider column is not remembered for the next move.
        if (c.row > 0) {
            c.row -= 1;
            c.column = std::min(c.column, rowLength(c.line, c.row));
        } else if (c.line > 0) {
            const Position end = endOf(c.line - 1);
            c = Position{end.line, end.row, std::min(c.column, end.column)};
        }
        break;
    case 40: // Down
        if (c.row < lastRow) {
            c.row += 1;
            c.column = std::min(c.column, rowLength(c.line, c.row));
        } else if (!lastLine) {
            c = Position{c.line + 1, 0, std::min(c.column, rowLength(c.line + 1, 0))};
        }
        break;
    default:
        break;
    }
    mCursor = c;
    // The event is raised even when the caret could not move, for example with Left at the start
    // of the text.
    fireCursorEvent();
    mPointer = mCursorPoint;
    scrollToFollow(mCursorPoint.y);
}

bool H5ElementTextArea::onKey(KeyboardEvent& event) {
    // Other key events are refused, while each keydown returns true, even for a key with no action
    // here.
    if (event.getType() != "keydown")
        return false;
    // Updating the value and moving the caret raise events whose handlers may release the element;
    // this reference keeps it alive until the key is done.
    ObjectPtr<H5ElementTextArea> hold(this);
    const bool ctrl = event.ctrlKey();
    switch (event.getKey()) {
    case 8: // Backspace
        if (hasSelection())
            deleteSelection();
        else
            singleDelete();
        mTextDirty = true;
        updateValue();
        break;
    case 13: // Enter
        if (hasSelection())
            deleteSelection();
        splitLineAtCursor();
        mTextDirty = true;
        updateValue();
        // The new row comes into view now, not at the next key.
        mPointer = mCursorPoint;
        scrollToFollow(mCursorPoint.y);
        break;
    case 37:
    case 38:
    case 39:
    case 40:
        moveCursor(event.getKey());
        break;
    case 46: // Delete
        if (hasSelection())
            deleteSelection();
        else
            reverseDelete();
        mTextDirty = true;
        updateValue();
        break;
    // Selects from the start of the text to the end of the last line; the caret stays where it
    // was.
    case 65: // A
        if (ctrl && !mValue.empty())
            setSelection(Position(), endOf(int(mBlocks.size()) - 1));
        break;
    case 67: // C
        if (ctrl)
            copy();
        break;
    case 86: // V
        if (ctrl)
            paste();
        break;
    case 88: // X
        if (ctrl)
            cut();
        break;
    default:
        break;
    }
    return true;
}

// ---- events ----

// "input" and "change" bubble, as in browsers.
void H5ElementTextArea::onValueInput() {
    ObjectPtr<InputEvent> e(new InputEvent(this, mValue.c_str(), "input"));
    dispatchPath(e.get());
}

void H5ElementTextArea::onValueChange() {
    ObjectPtr<InputEvent> e(new InputEvent(this, mValue.c_str(), "change"));
    dispatchPath(e.get());
}

void H5ElementTextArea::resumeEditing() {
    if (H5Window* w = window())
        w->activateInput(this);
    mBlinkTime = 0.0f;
}

void H5ElementTextArea::onFocus() {
    // Taken before the base class handles the focus, so an edit made from there on already counts
    // as a change.
    mFocusValue = mValue;
    resumeEditing();
    H5ElementTag::onFocus();
}

void H5ElementTextArea::onBlur() {
    ObjectPtr<H5ElementTextArea> hold(this);
    if (H5Window* w = window())
        w->deactivateInput(this);
    // Only the values at focus and at blur are compared: "abc" edited to "abcd" and back raises no
    // "change", while a value set through setValue in between does if it differs.
    if (mValue != mFocusValue)
        onValueChange();
    H5ElementTag::onBlur();
}

// ---- value, placeholder, attributes ----

void H5ElementTextArea::setValue(const stringT& text) {
    replaceLines(text);
    mCursor = endOf(int(mBlocks.size()) - 1);
    mValue = bxutil::validUtf8(text);
    // mValue was set directly and not built from the blocks, so none of it is counted as matching
    // them and the next update starts at the first block.
    mValueFrom = 0;
    mTextDirty = true;
}

void H5ElementTextArea::setPlaceholder(const stringT& text) {
    // Only the attribute is written here; mPlaceholder is filled from it where attributes are
    // read.
    setAttr("placeholder", text.c_str());
}

void H5ElementTextArea::readPseudoColors() {
    // The defaults are set first, so they stand when there is no document, no such pseudo style or
    // no such property in it.
    mSelectionColor = WebColor(0, 0, 255, 100);
    mPlaceholderColor = WebColor::kGray;
    ObjectPtr<H5Document> doc = getDocument();
    if (!doc)
        return;
    if (ObjectPtr<H5Style> selection = doc->getPseudoStyle("selection"))
        if (const char* text = selection->getValue(NameString("background-color")))
            mSelectionColor = webColorFromString(text);
    if (ObjectPtr<H5Style> placeholder =
            doc->getPseudoStyle("-moz-placeholder;-webkit-input-placeholder;-ms-input-placeholder"))
        if (const char* text = placeholder->getValue(NameString("color")))
            mPlaceholderColor = webColorFromString(text);
}

void H5ElementTextArea::parseAttributes() {
    H5ElementTag::parseAttributes();
    mDraggable = true;
    // The attribute takes precedence over the text between the tags. That text is used only while
    // the value is empty, so parsing again does not put it over an edited value.
    if (const char* value = getAttr("value", nullptr)) {
        setValue(stringT(value));
    } else if (mValue.empty()) {
        // Without the attribute, the text written between the tags is the initial text.
        stringT text;
        for (const ObjectPtr<H5Element>& child : mChildren)
            if (child && (child->getType() & kTypeText))
                text.append(child->getText());
        if (!text.empty())
            setValue(text);
    }
    mPlaceholder = bxutil::validUtf8(stringT(getAttr("placeholder", "")));
    mTextDirty = true;
    readPseudoColors();
}

// Besides value and placeholder, rows and cols matter because they ask for a new layout. The
// pseudo colors are read again whichever attribute was set.
void H5ElementTextArea::doSetAttribute(const NameString& name, const stringT& value) {
    H5ElementTag::doSetAttribute(name, value);
    mDraggable = true;
    // Only the attribute set is read again: another attribute leaves the edited value alone.
    if (name == NameString("value"))
        setValue(value);
    else if (name == NameString("placeholder"))
        mPlaceholder = bxutil::validUtf8(value);
    else if (name == NameString("rows") || name == NameString("cols"))
        if (H5CssLayout* layout = getLayout())
            layout->markDirtyAndPropogate();
    mTextDirty = true;
    readPseudoColors();
}

} // namespace tovri
