// Fuzz harness of the glyph stash on font bytes from outside: face set-up, glyph bitmaps, measuring.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "tvr/fst.h"
#include "FuzzStash.h"

// Loads the same bytes twice, as face index 0 and then 1, into one stash, then measures and
// iterates sample texts at three sizes. A face that is refused is skipped, and the other index
// still gets its turn.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The 16 MiB cap also keeps the later cast of the size to int in range.
    if (size > (1u << 24))
        return 0;
    FSTcontext* stash = makeFuzzStash(256);
    if (stash == nullptr)
        return 0;
    for (int index = 0; index < 2; index++) {
        // malloc(0) may return null, which would end the loop before an empty input reached
        // fstAddFontMem.
        unsigned char* copy = (unsigned char*)malloc(size ? size : 1);
        if (copy == nullptr)
            break;
        if (size)
            memcpy(copy, data, size);
        int font = fstAddFontMem(stash, "fuzz", copy, (int)size, 1, index);
        if (font < 0)
            continue;
        fstSetFont(stash, font);
        static const char* kTexts[] = {"ABC", "Hello, world", "\xe4\xb8\xad\xe6\x96\x87", "\x01\x7f\xc3\xa9"};
        for (float size : {8.0f, 31.5f, 120.0f}) {
            fstSetSize(stash, size);
            // Only the 120 px pass is blurred; 8 and 31.5 run with blur 0.
            fstSetBlur(stash, size > 100 ? 3.0f : 0.0f);
            for (const char* text : kTexts) {
                float bounds[4];
                fstTextBounds(stash, 0, 0, text, nullptr, bounds);
                FSTtextIter iter;
                FSTquad q;
                if (!fstTextIterInit(stash, &iter, 10, 10, text, nullptr, FST_GLYPH_BITMAP_REQUIRED))
                    continue;
                while (fstTextIterNext(stash, &iter, &q)) {
                }
            }
            float miny = 0, maxy = 0;
            fstLineBounds(stash, 0, &miny, &maxy);
        }
        // Gives the second face an empty atlas.
        fstResetAtlas(stash, 256, 256);
    }
    fstDeleteInternal(stash);
    return 0;
}
