#pragma once
// A drawing interface for benchmarks that only counts the calls a paint makes, with a font handle so that text is
// drawn.

#include "IHostDraw.h"

namespace benchpaint {

using namespace tovri;

// Counts the calls a paint makes; a font handle so that text is drawn.
struct CountingDraw : IHostDraw {
    unsigned int fontHandle = 1;
    long calls = 0;
    unsigned int* createFont(const char*, int, int, unsigned int, font_style, FontMetrics* out) override {
        if (out) {
            out->height = 18;
            out->ascent = 14;
            out->descent = -4;
        }
        return &fontHandle;
    }
    float charWidth(unsigned int c, unsigned int*) override { return 6.0f + float(c % 3); }
    void fillBackgroundRect(unsigned int, const matrix&, const position&, const color&,
                            const BorderRadiuses&) override {
        ++calls;
    }
    void drawBorderRect(unsigned int, const matrix&, const position&, unsigned int, BorderStyle, const color&,
                        unsigned int, BorderStyle, const color&, unsigned int, BorderStyle, const color&, unsigned int,
                        BorderStyle, const color&, const BorderRadiuses&) override {
        ++calls;
    }
    void drawContentText(unsigned int, unsigned int*, const matrix&, const char*, const color&, const position&, float,
                         float) override {
        ++calls;
    }
    void pushClip(unsigned int, const ClipRegion&) override { ++calls; }
    void popClip() override { ++calls; }
    void pushGroup(unsigned int, const matrix&, const size&) override { ++calls; }
    void popGroup() override { ++calls; }
};

} // namespace benchpaint
