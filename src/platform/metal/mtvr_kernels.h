// The CPU device's kernel choice and its glyph mask count, for tests.
#pragma once

#include "tvr/tvr.h"

// With on = 0 glyph masks are blended by the 128-bit kernel even where the processor has AVX2; on = 1 goes
// back to the processor's choice. Returns whether the wider kernel was in use before. Not while drawing.
int mtvrUseWideGlyphBlend(int on);

// Glyph masks the device has resampled from an atlas since it was made (0 for a null context).
long mtvrGlyphMasksMade(TVRcontext* ctx);
