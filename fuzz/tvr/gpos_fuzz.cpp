// Fuzz harness of the GPOS structure check and of stb_truetype's pair kerning behind it. The input is a
// GPOS table; a table the check passes is read for every pair of a spread of glyph ids.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <stb_truetype.h>

#include "tvr/fst_tables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    int check = fst__checkGpos(data, (uint32_t)size);
    if (check != FST_GPOS_PAIRS)
        return 0;
    // The table sits after four bytes (offset 0 means "no GPOS"), at the end of its own allocation so that
    // any read past it is caught.
    unsigned char* font = (unsigned char*)malloc(size + 4);
    if (font == nullptr)
        return 0;
    memset(font, 0, 4);
    memcpy(font + 4, data, size);
    stbtt_fontinfo info;
    memset(&info, 0, sizeof(info));
    info.data = font;
    info.gpos = 4;
    static const int kGlyphs[] = {0, 1, 2, 3, 4, 5, 7, 8, 16, 31, 36, 57, 58, 64, 100, 255, 256, 1000, 32767, 65535};
    long sum = 0;
    for (int g1 : kGlyphs)
        for (int g2 : kGlyphs)
            sum += stbtt_GetGlyphKernAdvance(&info, g1, g2);
    // Glyph ids named by the table's first bytes reach its coverage tables more often.
    for (size_t i = 0; i + 3 < size && i < 256; i += 4)
        sum += stbtt_GetGlyphKernAdvance(&info, (data[i] << 8) | data[i + 1], (data[i + 2] << 8) | data[i + 3]);
    free(font);
    return sum == 0x7fffffff ? 1 : 0;
}
