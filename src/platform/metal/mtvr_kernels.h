// The CPU device's kernel choice and the counts of its fast paths, for tests.
#pragma once

#include "tvr/tvr.h"

// With on = 0 glyph masks are blended by the 128-bit kernel even where the processor has AVX2; on = 1 goes
// back to the processor's choice. Returns whether the wider kernel was in use before. Not while drawing.
int mtvrUseWideGlyphBlend(int on);

// Glyph masks the device has resampled from an atlas since it was made (0 for a null context).
long mtvrGlyphMasksMade(TVRcontext* ctx);

// Fills drawn as pixel-aligned rectangles, without their edge fringe, since the device was made (0 for a null context).
long mtvrAlignedRectsDrawn(TVRcontext* ctx);

// Fills whose pixels inside a scissor without rotation were drawn as if unclipped (0 for a null context).
long mtvrOpenScissorFills(TVRcontext* ctx);

// Calls drawn to the screen target since the device was made (MTVR_DAMAGE leaves out those outside the rectangle
// it redraws; 0 for a null context).
long mtvrScreenCallsDrawn(TVRcontext* ctx);
