// The CPU device's kernel choice, for tests.
#pragma once

// With on = 0 glyph masks are blended by the 128-bit kernel even where the processor has AVX2; on = 1 goes
// back to the processor's choice. Returns whether the wider kernel was in use before. Not while drawing.
int mtvrUseWideGlyphBlend(int on);
