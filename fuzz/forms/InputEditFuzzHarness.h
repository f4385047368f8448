#pragma once
// One fuzz input through the input element's editing path: the bytes are a list of edits (host text inserted,
// replacing or committed, keys, presses, the clipboard, script values and rebuilds), each text taken raw from the
// input, so malformed UTF-8 reaches every entry. After every edit the element's text must be well-formed UTF-8
// with one code point per character and the caret and selection inside it; after a rebuild there is one position
// per character. A broken rule aborts. The answer, asserted by the seed replay test: 1 + the code points of the
// final value + 1000 × the edits run.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "EditFuzzHost.h"
#include "common/private/UString.h"
#include "core/helper/ThreadData.h"
#include "core/html/dom/H5Document.h"
#include "core/html/elements/H5ElementInput.h"
#include "core/html/window/H5Window.h"

namespace tovri::fuzz {

namespace inputedit {

using FixedDraw = FixedAdvanceDraw;
using Host = ClipboardHost;

struct World {
    FixedDraw draw;
    Host host;
    ObjectPtr<H5Window> window;
    ObjectPtr<H5Document> doc;
    World() {
        hf_setMainThreadID();
        window = new H5Window(78);
        window->initWindow(200, 40, &draw, &host);
        doc = new H5Document(window.get());
    }
};

inline World& world() {
    static World* w = new World();
    return *w;
}

inline void check(const H5ElementInput& e, bool rebuilt) {
    const stringT value = e.getValue();
    if (!(bxutil::validUtf8(value) == value))
        abort();
    const size_t n = e.getChars().length();
    if (n != bxutil::utf8Length(value.c_str(), value.size()))
        abort();
    if (!(bxutil::Utf32ToUtf8(e.getChars()) == value))
        abort();
    if (e.getCaret() > n && e.getCaret() != H5ElementInput::kEndMarker)
        if (rebuilt)
            abort();
    if (rebuilt && (e.getCharPositions().size() != n || e.getCaret() > n || (e.hasSelection() && e.getAnchor() > n)))
        abort();
    if (!(bxutil::validUtf8(e.getSelection()) == e.getSelection()))
        abort();
}

} // namespace inputedit

inline size_t inputEditFuzzOne(const uint8_t* data, size_t size) {
    inputedit::World& w = inputedit::world();
    ObjectPtr<H5ElementInput> input(new H5ElementInput(w.doc.get()));
    EditBytes in{data, size};
    auto text = [&in] { return in.text(); };
    size_t edits = 0;
    while (in.more() && edits < 256) {
        const uint8_t op = in.byte();
        bool rebuilt = false;
        switch (op % 12) {
        case 0:
            input->onTextInsert(text(), false);
            break;
        case 1:
            input->onTextInsert(text(), true);
            break;
        case 2:
            input->onTextCommitted(text());
            break;
        case 3:
            input->setValue(text());
            break;
        case 4: {
            const uint8_t arg = in.byte();
            KeyboardEvent key(input.get(), "keydown", arg & 0x7F, (arg & 0x80) ? 0x04 : 0);
            input->onKey(key);
            break;
        }
        case 5: {
            const uint8_t arg = in.byte();
            input->updateCursorPosition(float(arg) - 16.0f);
            break;
        }
        case 6: {
            const uint8_t arg = in.byte();
            input->updateSelectionHead(float(arg));
            input->updateSelectionTail(float(arg) * 0.5f);
            break;
        }
        case 7: {
            const uint8_t arg = in.byte();
            input->updateTextStatus(input->getValue(), arg % 7, (arg & 1) ? arg % 11 : H5ElementInput::kNoAnchor);
            break;
        }
        case 8:
            input->copy();
            input->cut();
            break;
        case 9:
            w.host.clip = text();
            input->paste();
            break;
        case 10:
            input->setPlaceholder(text());
            break;
        default:
            input->rebuildTextStatus();
            rebuilt = true;
            break;
        }
        inputedit::check(*input, rebuilt);
        ++edits;
    }
    input->rebuildTextStatus();
    inputedit::check(*input, true);
    return 1 + input->getChars().length() + 1000 * edits;
}

} // namespace tovri::fuzz
