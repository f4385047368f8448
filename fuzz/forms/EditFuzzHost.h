#pragma once
// Host pieces of the editing fuzz harnesses (input and text area): a drawing interface that measures 8 px per code
// point, as the tests' host does, a host window whose clipboard keeps what it is given, and the reader of the
// edit bytes.

#include "common/private/UString.h"
#include "common/private/stringT.h"
#include "core/html/window/H5Window.h"

#include <cstddef>
#include <cstdint>

namespace tovri::fuzz {

struct FixedAdvanceDraw : IHostDraw {
    float textWidth(const char* utf8, unsigned int*) override {
        float w = 0.0f;
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8 ? utf8 : ""); *p; ++p)
            w += (*p & 0xC0) != 0x80 ? 8.0f : 0.0f;
        return w;
    }
};

struct ClipboardHost : IHostWindow {
    stringT clip;
    bool onActivateInput(EKeyboardType, const char*, const char*) override { return true; }
    bool onDeativateInput() override { return true; }
    const char* getClipboardText() override { return clip.c_str(); }
    void setClipboardText(const char* text) override { clip = text ? text : ""; }
};

// The edit list of one input: single bytes, and texts given as a length byte followed by that many raw bytes (cut
// short at the end of the input). Past the end every read gives 0 or an empty text.
struct EditBytes {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;

    bool more() const { return pos < size; }
    uint8_t byte() { return pos < size ? data[pos++] : uint8_t(0); }
    stringT text() {
        const size_t len = byte();
        const size_t take = len < size - pos ? len : size - pos;
        stringT t(reinterpret_cast<const char*>(data + pos), unsigned(take));
        pos += take;
        return t;
    }
};

} // namespace tovri::fuzz
