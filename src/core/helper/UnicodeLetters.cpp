/*
 * Tests single code points for two letter classes: casing is asked of the Unicode library, while
 * Arabic is looked up in a range list built on the first call and kept.
 */
#include "core/helper/UnicodeLetters.h"

#include "core/helper/RegExpEngine.h"

#include <cstdlib>

extern "C" {
#include "cutils.h"
#include "libunicode.h"
}

namespace bxutil {

namespace {

// The ranges of the script Arabic as [lo, hi) pairs, built once.
struct ArabicRanges {
    CharRange cr;
    ArabicRanges() {
        cr_init(&cr, nullptr, tw_lre_realloc);
        // After a failed lookup the list is remade empty, so isArabicLetter() answers false for
        // each code point.
        if (unicode_script(&cr, "Arabic", 0) != 0) {
            cr_free(&cr);
            cr_init(&cr, nullptr, tw_lre_realloc);
        }
    }
    ~ArabicRanges() { cr_free(&cr); }
};

} // namespace

bool isLatinNationalLetter(unsigned codePoint) {
    return lre_is_cased(codePoint) != 0;
}

bool isArabicLetter(unsigned codePoint) {
    static const ArabicRanges acr;
    const CharRange& cr = acr.cr;
    for (int i = 0; i + 1 < cr.len; i += 2) {
        if (codePoint >= cr.points[i] && codePoint < cr.points[i + 1]) {
            return true;
        }
    }
    return false;
}

} // namespace bxutil
