#pragma once
// Structure checks of the OpenType tables that stb_truetype walks without bounds (GPOS kerning, CFF
// outlines). Each takes the table's bytes as the table directory gives them and says whether every
// offset and count that stb_truetype follows stays within them.

#include <stdint.h>

enum {
    FST_GPOS_INVALID = 0,  // a reader would leave the table: not to be read
    FST_GPOS_NO_PAIRS = 1, // sound, but no pair adjustment stb_truetype can use (kern table instead)
    FST_GPOS_PAIRS = 2,    // sound, with pair adjustments of x advances
};

// FST_GPOS_INVALID, FST_GPOS_NO_PAIRS or FST_GPOS_PAIRS.
int fst__checkGpos(const unsigned char* table, uint32_t length);

// 1 when the CFF table (version 1, Type 2 charstrings, at most one font used) is sound for a face of
// numGlyphs glyphs: header, Name/Top DICT/String/Global Subr INDEXes, the Top DICT, CharStrings with a
// charstring for every glyph, Private DICT and local Subrs, and for CID fonts FDArray and FDSelect.
int fst__checkCff(const unsigned char* table, uint32_t length, int numGlyphs);
