#pragma once
// One fuzz input through the text area's editing path: the bytes are a list of edits (host text inserted, replacing
// or committed, script values, keys with and without control, caret and selection placement by point and by
// position, copy, cut and paste, deletions and layouts at a chosen width), each text taken raw from the input, so
// malformed UTF-8 and line breaks reach every entry. After every edit the blocks must hold well-formed UTF-8 without
// a line break, their rows must join into their text with the row numbers counted through, the value must be the
// lines joined by "\n", and the caret and the selection ends must name existing places. A broken rule aborts. The
// answer, asserted by the seed replay test: 1 + the rows of the final text + 1000 × the edits run.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "../forms/EditFuzzHost.h"
#include "common/private/UString.h"
#include "core/helper/ThreadData.h"
#include "core/html/dom/H5Document.h"
#include "core/html/elements/H5ElementTextArea.h"
#include "core/html/window/H5Window.h"

namespace tovri::fuzz {

namespace textareaedit {

// A broken rule: its line goes to standard error, then the run aborts.
[[noreturn]] inline void fail(int line) {
    fprintf(stderr, "text area rule broken at TextAreaEditFuzzHarness.h:%d\n", line);
    abort();
}

// 8 px per code point, with a font handle so that text is measured.
struct FixedDraw : FixedAdvanceDraw {
    unsigned int font = 1;
    unsigned int* createFont(const char*, int, int, unsigned int, font_style, FontMetrics* out) override {
        if (out)
            out->height = 16;
        return &font;
    }
};

using Host = ClipboardHost;

struct World {
    FixedDraw draw;
    Host host;
    ObjectPtr<H5Window> window;
    ObjectPtr<H5Document> doc;
    World() {
        hf_setMainThreadID();
        NameString::init();
        window = new H5Window(76);
        window->initWindow(200, 100, &draw, &host);
        doc = new H5Document(window.get());
    }
};

inline World& world() {
    static World* w = new World();
    return *w;
}

inline void checkPosition(const H5ElementTextArea& t, const H5ElementTextArea::Position& p) {
    const auto& blocks = t.getBlocks();
    if (p.line < 0 || size_t(p.line) >= blocks.size())
        fail(__LINE__);
    const auto& rows = blocks[size_t(p.line)]->rows;
    if (p.row < 0 || size_t(p.row) >= rows.size())
        fail(__LINE__);
    const size_t length = bxutil::utf8Length(rows[size_t(p.row)].c_str(), rows[size_t(p.row)].size());
    if (p.column < 0 || size_t(p.column) > length)
        fail(__LINE__);
}

inline void check(const H5ElementTextArea& t) {
    const auto& blocks = t.getBlocks();
    if (blocks.empty())
        fail(__LINE__);
    stringT joined;
    int first = 0;
    for (size_t i = 0; i < blocks.size(); ++i) {
        const H5ElementTextArea::Block& b = *blocks[i];
        if (b.firstRow != first || b.rowCount != int(b.rows.size()) || b.rows.empty())
            fail(__LINE__);
        stringT rows;
        for (const stringT& r : b.rows)
            rows.append(r);
        if (!(rows == b.text) || !(bxutil::validUtf8(b.text) == b.text))
            fail(__LINE__);
        for (const char* p = b.text.c_str(); *p; ++p)
            if (*p == '\n')
                fail(__LINE__);
        if (i)
            joined.append("\n");
        joined.append(b.text);
        first += b.rowCount;
    }
    if (!(joined == t.getValue()))
        fail(__LINE__);
    checkPosition(t, t.cursorPosition());
    if (t.isSelecting()) {
        checkPosition(t, t.getSelectionStart());
        checkPosition(t, t.getSelectionEnd());
    }
    if (!(bxutil::validUtf8(const_cast<H5ElementTextArea&>(t).getSelection()) ==
          const_cast<H5ElementTextArea&>(t).getSelection()))
        fail(__LINE__);
}

} // namespace textareaedit

inline size_t textAreaEditFuzzOne(const uint8_t* data, size_t size) {
    textareaedit::World& w = textareaedit::world();
    ObjectPtr<H5ElementTextArea> area(new H5ElementTextArea(w.doc.get()));
    EditBytes in{data, size};
    auto text = [&in] { return in.text(); };
    auto byte = [&in] { return in.byte(); };
    size_t edits = 0;
    static const int kKeys[] = {8, 13, 37, 38, 39, 40, 46, 65, 67, 86, 88, 35};
    while (in.more() && edits < 256) {
        const uint8_t op = in.byte();
        switch (op % 14) {
        case 0:
            area->onTextInsert(text(), false);
            break;
        case 1:
            area->onTextInsert(text(), true);
            break;
        case 2:
            area->onTextCommitted(text());
            break;
        case 3:
            area->setValue(text());
            break;
        case 4: {
            const uint8_t arg = byte();
            KeyboardEvent key(area.get(), "keydown", kKeys[(arg & 0x7F) % 12], (arg & 0x80) ? 0x04 : 0);
            area->onKey(key);
            break;
        }
        case 5: {
            const float x = float(byte()) - 16.0f, y = float(byte()) - 16.0f;
            area->updateCursorPosition(x, y);
            break;
        }
        case 6: {
            const float x = float(byte()), y = float(byte());
            area->updateSelectionHead(x, y);
            area->updateSelectionTail(y, x);
            break;
        }
        case 7: {
            const int line = byte(), row = byte(), column = byte();
            area->setCursor(H5ElementTextArea::Position{line % 8, row % 8, column % 16});
            break;
        }
        case 8: {
            const int a = byte(), b = byte();
            area->setSelection(H5ElementTextArea::Position{a % 4, b % 4, a % 9},
                               H5ElementTextArea::Position{b % 4, a % 4, b % 9});
            break;
        }
        case 9:
            area->copy();
            area->cut();
            break;
        case 10:
            w.host.clip = text();
            area->paste();
            break;
        case 11:
            area->setPlaceholder(text());
            break;
        case 12: {
            // A layout at a width from 0 to 63 px: later edits wrap at it and points map again.
            const uint8_t width = byte();
            area->setLayoutRectangle(position{0.0f, 0.0f, float(width % 64), 48.0f});
            area->layout(0.0f);
            break;
        }
        default:
            area->updateValue();
            break;
        }
        textareaedit::check(*area);
        ++edits;
    }
    return 1 + size_t(area->totalRows()) + 1000 * edits;
}

} // namespace tovri::fuzz
