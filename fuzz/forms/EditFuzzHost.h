#pragma once
// Host pieces of the editing fuzz harnesses (input and text area): a drawing interface that measures 8 px per code
// point, as the tests' host does, and a host window whose clipboard keeps what it is given.

#include "common/private/UString.h"
#include "core/html/window/H5Window.h"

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

} // namespace tovri::fuzz
