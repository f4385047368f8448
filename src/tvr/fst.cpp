// Glyph stash: faces, glyph cache, skyline atlas, quads, UTF-8 iteration and measuring.
// This file also holds the one stb_truetype implementation of the engine; its allocator draws from
// the stash's scratch buffer (userdata = the stash) or from the heap (userdata = null).
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <utility>

extern "C" {
// Declared ahead of the stb_truetype include, because the macros below expand to these calls
// inside its implementation, long before the definitions further down.
void* fst__tmpalloc(size_t size, void* up);
void fst__tmpfree(void* ptr, void* up);
}

// stb_truetype passes the userdata field of the font being read as `u`, so fstAddFontMem chooses
// the scratch buffer for a face simply by storing the stash there.
#define STBTT_malloc(x, u) fst__tmpalloc(x, u)
#define STBTT_free(x, u) fst__tmpfree(x, u)
#define STB_TRUETYPE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#include <stb_truetype.h>
#pragma GCC diagnostic pop
#undef STB_TRUETYPE_IMPLEMENTATION

#include "tvr/fst.h"
#include "tvr/fst_tables.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang reports the sanitizer through __has_feature and GCC through __SANITIZE_ADDRESS__. The
// tests are nested because a compiler without __has_feature could not parse the call on the same
// line.
#define FST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(FST_ASAN)
#define FST_ASAN 1
#endif
#ifdef FST_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace {

// Scratch memory is handed out in pieces and released as a whole. Under the address sanitizer the unused
// part and a gap after each piece stay poisoned, so a read past a piece is caught as on the heap.
void resetScratch(FSTcontext* stash) {
    // Every piece handed out earlier becomes invalid at this point, so a reset belongs between
    // glyph operations and not inside one that still holds scratch memory.
    stash->nscratch = 0;
#ifdef FST_ASAN
    if (stash->scratch != nullptr)
        ASAN_POISON_MEMORY_REGION(stash->scratch, FST_SCRATCH_BUF_SIZE);
#endif
}

int fstMini(int a, int b) {
    return a < b ? a : b;
}
int fstMaxi(int a, int b) {
    return a > b ? a : b;
}

// Saturates instead of casting directly, since converting a float outside the range of short is
// undefined. The comparisons are negated so that NaN fails the first one and comes out as -32768.
// Fractions are cut toward zero: 72.6 gives 72.
short toShort(float v) {
    if (!(v > -32768.0f))
        return -32768;
    if (!(v < 32767.0f))
        return 32767;
    return (short)v;
}

// UTF-8 decoding state machine: 0 accepts, 12 rejects (and stays rejected); other values wait for
// continuation bytes. Overlong forms, surrogates and code points above U+10FFFF are rejected.
enum {
    kUtf8Accept = 0,
    kUtf8Reject = 12,
    kNeed1 = 24,
    kNeed2 = 36,
    kNeed3 = 48,
    // These four lead bytes get states of their own because the byte after them has a narrower
    // range than the usual 80..BF; after that byte they join the ordinary counting states.
    kE0 = 60,
    kED = 72,
    kF0 = 84,
    kF4 = 96
};

// Feeds one byte and returns the new state; *codep holds a finished code point only when the
// result is 0. Example: E2 stores 2 and waits for two bytes, 82 makes it 2*64+2 = 130, and AC
// makes it 130*64+44 = 8364, which is U+20AC, and accepts.
unsigned int decutf8(unsigned int* state, unsigned int* codep, unsigned int byte) {
    unsigned int s = *state;
    // Rejection is sticky: callers that skip while the result is non-zero get nothing more from
    // the string after the first malformed byte.
    if (s == kUtf8Reject)
        return s;
    if (s == kUtf8Accept) {
        if (byte < 0x80) {
            *codep = byte;
            s = kUtf8Accept;
        } else if (byte >= 0xC2 && byte <= 0xDF) {
            *codep = byte & 0x1F;
            // The range starts at C2 because C0 and C1 could only encode values below 0x80, which
            // already have a one-byte form.
            s = kNeed1;
        } else if (byte == 0xE0) {
            *codep = byte & 0x0F;
            s = kE0;
        } else if (byte == 0xED) {
            *codep = byte & 0x0F;
            s = kED;
        } else if (byte >= 0xE1 && byte <= 0xEF) {
            *codep = byte & 0x0F;
            s = kNeed2;
        } else if (byte == 0xF0) {
            *codep = byte & 0x07;
            s = kF0;
        } else if (byte >= 0xF1 && byte <= 0xF3) {
            *codep = byte & 0x07;
            s = kNeed3;
        } else if (byte == 0xF4) {
            *codep = byte & 0x07;
            s = kF4;
        } else {
            // Reached by a continuation byte with no lead (80..BF), by C0 and C1, and by F5 and
            // above.
            s = kUtf8Reject;
        }
        *state = s;
        return s;
    }
    unsigned int lo = 0x80, hi = 0xBF, next = kUtf8Accept;
    switch (s) {
    case kNeed1:
        next = kUtf8Accept;
        break;
    case kNeed2:
        next = kNeed1;
        break;
    case kNeed3:
        next = kNeed2;
        break;
    case kE0:
        // E0 9F BF would decode to 0x7FF, which fits in two bytes, so the second byte has to be at
        // least A0.
        lo = 0xA0;
        next = kNeed1;
        break;
    case kED:
        // ED A0 80 would decode to 0xD800, the first surrogate, so the second byte stops at 9F.
        hi = 0x9F;
        next = kNeed1;
        break;
    case kF0:
        // F0 8F BF BF would decode to 0xFFFF, which fits in three bytes, so the second byte starts
        // at 90.
        lo = 0x90;
        next = kNeed2;
        break;
    case kF4:
        // F4 90 80 80 would decode to 0x110000, one past the last code point, so the second byte
        // stops at 8F.
        hi = 0x8F;
        next = kNeed2;
        break;
    default:
        next = kUtf8Reject;
    }
    // The partly built value stays in *codep on rejection, so it means nothing unless the state is
    // 0.
    if (byte < lo || byte > hi) {
        *state = kUtf8Reject;
        return kUtf8Reject;
    }
    *codep = (*codep << 6) | (byte & 0x3F);
    *state = next;
    return next;
}

// Mixes the high bits into the low ones, because fst__getGlyph keeps only the low bits as its
// bucket number. Neighbouring code points would otherwise share long runs of buckets.
unsigned int hashint(unsigned int a) {
    a += ~(a << 15);
    a ^= (a >> 10);
    a += (a << 3);
    a ^= (a >> 6);
    a += ~(a << 11);
    a ^= (a >> 16);
    return a;
}

// Big-endian readers over checked ranges.
uint16_t rd16(const unsigned char* p) {
    // None of these readers checks a bound; the caller must already know that the two or four
    // bytes lie inside the data.
    return (uint16_t)((p[0] << 8) | p[1]);
}
int16_t rds16(const unsigned char* p) {
    // Reinterprets the same 16 bits as two's complement: FF FE reads as -2.
    return (int16_t)rd16(p);
}
uint32_t rd32(const unsigned char* p) {
    // The casts come before the shifts, because a byte promoted to int and shifted by 24 could run
    // into the sign bit.
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | (uint32_t)p[3];
}

// `offset` counts from the start of the whole file, also for a face inside a collection. A table
// that is not found keeps length 0, so the minimum-length tests refuse it without looking at
// `present`.
struct Table {
    uint32_t offset = 0;
    uint32_t length = 0;
    bool present = false;
};

struct FontTables {
    Table head, hhea, hmtx, maxp, cmap, loca, glyf, kern, cff;
};

// Walks the 16-byte directory records after the 12-byte header and takes the first one with the
// tag; record 2, for example, starts at offset + 44. It checks no bounds itself, so the directory
// must have been proved to fit first, as fst__checkFontData does before its first call.
bool findTable(const unsigned char* data, int dataSize, int offset, const char* tag, Table* out) {
    int numTables = rd16(data + offset + 4);
    for (int i = 0; i < numTables; i++) {
        const unsigned char* rec = data + offset + 12 + 16 * i;
        if (memcmp(rec, tag, 4) == 0) {
            out->offset = rd32(rec + 8);
            out->length = rd32(rec + 12);
            out->present = true;
            return true;
        }
    }
    (void)dataSize;
    return false;
}

// `sub` and `end` are positions in the file, kept in 64 bits so that adding 32-bit offsets from
// the font cannot wrap around. The result says whether lookups in this subtable stay below `end`.
bool checkCmapSubtable(const unsigned char* data, uint64_t sub, uint64_t end) {
    if (sub + 2 > end)
        return false;
    int format = rd16(data + sub);
    switch (format) {
    case 0: {
        if (sub + 6 > end)
            return false;
        uint64_t bytes = rd16(data + sub + 2);
        // The stored length includes the 6 header bytes, so a value below 6 leaves no glyph bytes
        // to read.
        return bytes < 6 || sub + bytes <= end;
    }
    case 6: {
        if (sub + 10 > end)
            return false;
        uint64_t count = rd16(data + sub + 8);
        // A 10-byte header is followed by one 16-bit glyph id per character: 100 entries need 210
        // bytes.
        return sub + 10 + 2 * count <= end;
    }
    case 4: {
        if (sub + 14 > end)
            return false;
        // The format stores these three fields as byte counts, twice the number of entries; the
        // shift turns them into entry counts.
        uint64_t segcount = rd16(data + sub + 6) >> 1;
        uint64_t searchRange = rd16(data + sub + 8) >> 1;
        uint64_t rangeShift = rd16(data + sub + 12) >> 1;
        if (segcount == 0)
            return false;
        // The binary search first jumps by rangeShift and then moves in steps derived from
        // searchRange, so their sum must not pass the last segment. With 39 segments the usual
        // values are 32 and 7, which add up to exactly 39.
        if (rangeShift + searchRange > segcount)
            return false;
        uint64_t arrays = sub + 14;
        // Four parallel 16-bit arrays plus 2 bytes of padding after the first one: 39 segments
        // take 314 bytes.
        if (arrays + 8 * segcount + 2 > end)
            return false;
        // Glyph ids read through idRangeOffset must stay inside the table.
        for (uint64_t i = 0; i < segcount; i++) {
            uint64_t endCode = rd16(data + arrays + 2 * i);
            uint64_t startCode = rd16(data + arrays + 2 * segcount + 2 + 2 * i);
            uint64_t rangeOffsetPos = arrays + 6 * segcount + 2 + 2 * i;
            uint64_t rangeOffset = rd16(data + rangeOffsetPos);
            // A zero offset means the glyph id is computed from the character code with no further
            // read, and a segment that ends before it starts matches no character.
            if (rangeOffset == 0 || endCode < startCode)
                continue;
            // The offset counts from its own position in the file. With rangeOffset 4 and
            // characters 65 to 67, the last id occupies the bytes at 8 and 9 from that position,
            // so `last` is position + 10.
            uint64_t last = rangeOffsetPos + rangeOffset + (endCode - startCode) * 2 + 2;
            if (last > end)
                return false;
        }
        return true;
    }
    case 12:
    case 13: {
        if (sub + 16 > end)
            return false;
        // A group takes 12 bytes. Even the largest 32-bit group count stays far from overflow in
        // this 64-bit product.
        uint64_t ngroups = rd32(data + sub + 12);
        return sub + 16 + 12 * ngroups <= end;
    }
    default:
        // An unknown format does not condemn the font here; fst__checkFontData refuses it only if
        // it is the subtable chosen for lookups.
        return true;
    }
}

// Component lists of composite glyphs with their transforms, for the cycle, depth and range checks.
struct CompositeGraph {
    // The components of glyph g are comps[start[g]] up to, but not including, comps[start[g + 1]].
    // This works because glyphs are scanned in order and one closing entry follows the last glyph.
    int* start = nullptr; // numGlyphs + 1 entries into comps
    int* comps = nullptr;
    float* mats = nullptr;  // six values per component, as stb_truetype applies them
    float* bound = nullptr; // per glyph: largest coordinate magnitude its outline can reach
    int ncomps = 0;
    int ccomps = 0;
    // Frees on every return path of fst__checkFontData. The struct owns raw pointers, so pass it
    // by reference or pointer; a copy would free them twice.
    ~CompositeGraph() {
        free(start);
        free(comps);
        free(mats);
        free(bound);
    }
    // Appends one component to the glyph being scanned. It returns false only when memory runs
    // out, and the caller then refuses the font.
    bool add(int g, const float* m) {
        if (ncomps + 1 > ccomps) {
            int c = ccomps ? ccomps * 2 : 64;
            int* n = (int*)realloc(comps, sizeof(int) * c);
            if (!n)
                return false;
            comps = n;
            float* nm = (float*)realloc(mats, sizeof(float) * 6 * c);
            if (!nm)
                return false;
            mats = nm;
            // Recorded only after both arrays have grown. If the second realloc fails, the old
            // capacity still holds for both, and the destructor frees whichever blocks exist.
            ccomps = c;
        }
        memcpy(mats + 6 * ncomps, m, sizeof(float) * 6);
        comps[ncomps++] = g;
        return true;
    }
};

// Coordinates of a component placed by stb_truetype (x' = m·(a·x + c·y + e), y' = n·(b·x + d·y + f)) for
// outline coordinates up to b in magnitude.
float placedBound(const float* t, float b) {
    // m and n are the lengths of the two matrix rows, and they multiply a result the matrix has
    // already scaled. A plain scale of 2 with b = 100 therefore gives 2 * (2 * 100) = 400, not
    // 200.
    float m = sqrtf(t[0] * t[0] + t[1] * t[1]), n = sqrtf(t[2] * t[2] + t[3] * t[3]);
    // Absolute values are summed because the signs of the coordinates are unknown; this is the
    // worst case. With no scaling, an x shift of 100 and b = 500 it gives 600.
    float bx = m * ((fabsf(t[0]) + fabsf(t[2])) * b + fabsf(t[4]));
    float by = n * ((fabsf(t[1]) + fabsf(t[3])) * b + fabsf(t[5]));
    return bx > by ? bx : by;
}

// Checks one glyph record in the byte range g1..g2 and requires g1 < g2, since the difference is
// unsigned. A simple glyph gets its real coordinate bound here; a composite leaves 0 and adds its
// components to the graph, and checkComposites raises the bound later.
bool checkGlyph(const unsigned char* data, uint64_t g1, uint64_t g2, CompositeGraph* graph, float* bound) {
    *bound = 0;
    // The fixed header is 10 bytes: the contour count and the four values of the bounding box.
    if (g2 - g1 < 10)
        return false;
    int numberOfContours = rds16(data + g1);
    if (numberOfContours > 0) {
        uint64_t p = g1 + 10;
        if (p + 2 * (uint64_t)numberOfContours + 2 > g2)
            return false;
        // The last contour's end point is the highest point index, so the point count is one more:
        // end points 3 and 7 mean 8 points. The length of the hinting instructions follows, and
        // they are skipped.
        uint64_t n = (uint64_t)rd16(data + p + 2 * numberOfContours - 2) + 1;
        uint64_t ins = rd16(data + p + 2 * numberOfContours);
        p += 2 * numberOfContours + 2 + ins;
        if (p > g2)
            return false;
        uint64_t flagsStart = p;
        // Flags with repeat counts, then the coordinate bytes they ask for.
        uint64_t xbytes = 0, ybytes = 0;
        uint64_t i = 0;
        while (i < n) {
            if (p + 1 > g2)
                return false;
            unsigned flags = data[p++];
            uint64_t repeat = 1;
            // Bit 8 says that a count byte follows and that the flag applies to that many further
            // points: a count of 3 covers 4 points.
            if (flags & 8) {
                if (p + 1 > g2)
                    return false;
                repeat += data[p++];
            }
            // A repeat may run past the last point. The surplus is dropped so that it asks for no
            // coordinate bytes.
            if (repeat > n - i)
                repeat = n - i;
            // One byte if the short bit is set; otherwise none if the coordinate equals the
            // previous one, or two for a full 16-bit difference.
            uint64_t xb = (flags & 2) ? 1 : ((flags & 16) ? 0 : 2);
            uint64_t yb = (flags & 4) ? 1 : ((flags & 32) ? 0 : 2);
            xbytes += xb * repeat;
            ybytes += yb * repeat;
            i += repeat;
        }
        // This one test covers the whole x run and the y run behind it, which is why the second
        // pass below reads coordinates without checking each of them.
        if (p + xbytes + ybytes > g2)
            return false;
        // The coordinates themselves, as stb_truetype accumulates and keeps them (16-bit values).
        int maxAbs = 0;
        // Goes through the flags again once per axis, since the y bytes start only after all the x
        // bytes. Flag reads need no tests here: the first pass has already walked the same bytes.
        for (int axis = 0; axis < 2; axis++) {
            unsigned shortBit = axis == 0 ? 2 : 4, sameBit = axis == 0 ? 16 : 32;
            uint64_t fp = flagsStart, cp = p + (axis == 0 ? 0 : xbytes);
            int64_t v = 0;
            // The loop header has no step because the inner loop advances k, once for each point
            // the flag covers.
            for (uint64_t k = 0; k < n;) {
                unsigned flags = data[fp++];
                uint64_t repeat = 1;
                if (flags & 8)
                    repeat += data[fp++];
                for (uint64_t r = 0; r < repeat && k < n; r++, k++) {
                    if (flags & shortBit) {
                        int d = data[cp++];
                        // For one-byte differences the second bit holds the sign rather than "same
                        // as before": set means plus, clear means minus.
                        v += (flags & sameBit) ? d : -d;
                    } else if (!(flags & sameBit)) {
                        v += rds16(data + cp);
                        cp += 2;
                    }
                    // Wraps the running sum to 16 bits as the outline storage does. A sum of 32768
                    // is stored as -32768 and counts with magnitude 32768; `stored` is an int, so
                    // negating it cannot overflow.
                    int stored = (int16_t)(uint16_t)(uint32_t)v;
                    if (stored < 0)
                        stored = -stored;
                    if (stored > maxAbs)
                        maxAbs = stored;
                }
            }
        }
        *bound = (float)maxAbs;
        return true;
    }
    if (numberOfContours < 0) {
        uint64_t p = g1 + 10;
        // Each round consumes at least 6 bytes and is checked against g2, so the loop ends even if
        // the "more components" flag is set every time.
        for (;;) {
            if (p + 4 > g2)
                return false;
            unsigned flags = rd16(data + p);
            int gidx = rd16(data + p + 2);
            p += 4;
            // Components placed by matching points are not supported by stb_truetype.
            if (!(flags & 2))
                return false;
            // Starts as the identity with no shift: t[0] to t[3] are the matrix and t[4], t[5] the
            // offset. The branches below replace only what the component's flags say is present.
            float t[6] = {1, 0, 0, 1, 0, 0};
            if (flags & 1) {
                if (p + 4 > g2)
                    return false;
                t[4] = rds16(data + p);
                t[5] = rds16(data + p + 2);
                p += 4;
            } else {
                if (p + 2 > g2)
                    return false;
                // Short offsets are signed bytes; without the cast an offset of -1 would read as
                // 255.
                t[4] = (signed char)data[p];
                t[5] = (signed char)data[p + 1];
                p += 2;
            }
            if (flags & 8) {
                if (p + 2 > g2)
                    return false;
                // Scale values are fixed point with 14 fraction bits: 16384 is 1.0 and 8192 is
                // 0.5. A single value serves both axes here.
                t[0] = t[3] = rds16(data + p) / 16384.0f;
                p += 2;
            } else if (flags & 0x40) {
                if (p + 4 > g2)
                    return false;
                t[0] = rds16(data + p) / 16384.0f;
                t[3] = rds16(data + p + 2) / 16384.0f;
                p += 4;
            } else if (flags & 0x80) {
                if (p + 8 > g2)
                    return false;
                for (int k = 0; k < 4; k++)
                    t[k] = rds16(data + p + 2 * k) / 16384.0f;
                p += 8;
            }
            // The component's glyph number is not checked against the glyph count here;
            // checkComposites leaves out numbers beyond it.
            if (!graph->add(gidx, t))
                return false;
            // Bit 0x20 announces another component record after this one.
            if (!(flags & 0x20))
                break;
        }
    }
    // A glyph with zero contours also gets here; it adds no components and keeps a bound of 0.
    return true;
}

// Composite glyphs must not refer to themselves, directly or through others, nor nest too deep, and
// every placed component must stay inside the 16-bit range stb_truetype converts it to.
bool checkComposites(const CompositeGraph& graph, int numGlyphs) {
    unsigned char* depth = (unsigned char*)calloc(numGlyphs, 1); // 0 unknown, 255 in progress, else depth
    // Room for 34 (glyph, next component) pairs. The walk refuses to go beyond stack index 32, so
    // 33 pairs are the most it uses.
    int* stack = (int*)malloc(sizeof(int) * 2 * 34);
    if (!depth || !stack) {
        free(depth);
        free(stack);
        return false;
    }
    bool ok = true;
    for (int root = 0; root < numGlyphs && ok; root++) {
        // A glyph finished under an earlier root keeps its result, so each one is expanded once
        // however many composites share it.
        if (depth[root] != 0)
            continue;
        // Iterative depth-first walk: (glyph, next component index).
        int sp = 0;
        stack[0] = root;
        stack[1] = graph.start[root];
        depth[root] = 255;
        while (sp >= 0 && ok) {
            int g = stack[sp * 2];
            int ci = stack[sp * 2 + 1];
            if (ci < graph.start[g + 1]) {
                // The position is advanced before descending, so that on return the walk goes on
                // with the next component instead of repeating this one.
                stack[sp * 2 + 1] = ci + 1;
                int c = graph.comps[ci];
                // Numbers beyond the glyph count are left out here and in the summary loop below;
                // they would index past the end of `depth`, `bound` and `start`.
                if (c >= numGlyphs)
                    continue;
                // A component still marked in progress is an ancestor on the current path, so the
                // glyphs form a cycle: A uses B and B uses A.
                if (depth[c] == 255) {
                    ok = false;
                } else if (depth[c] == 0) {
                    // Limits the length of the path being walked. The test on d further down is
                    // needed as well, for chains that run through glyphs finished earlier.
                    if (sp + 1 >= 33) {
                        ok = false;
                    } else {
                        sp++;
                        stack[sp * 2] = c;
                        stack[sp * 2 + 1] = graph.start[c];
                        depth[c] = 255;
                    }
                }
            } else {
                // All the components are finished by now, so their depth and bound are final and
                // this glyph's can be derived from them. A glyph without components has depth 1.
                int d = 1;
                for (int k = graph.start[g]; k < graph.start[g + 1]; k++) {
                    int c = graph.comps[k];
                    if (c >= numGlyphs)
                        continue;
                    d = fstMaxi(d, depth[c] + 1);
                    float b = placedBound(graph.mats + 6 * k, graph.bound[c]);
                    // Written as a negated comparison so that a NaN from the transform fails too.
                    // A component with bound 500 shifted by 100 raises this glyph's bound to at
                    // least 600.
                    if (!(b <= 32767.0f))
                        ok = false;
                    else if (b > graph.bound[g])
                        graph.bound[g] = b;
                }
                // Catches what the stack limit cannot see: a root whose component was already
                // finished at depth 32 gets 33, although the stack holds only the root.
                if (d > 32)
                    ok = false;
                depth[g] = (unsigned char)d;
                sp--;
            }
        }
    }
    free(depth);
    free(stack);
    return ok;
}

} // namespace

// Smooths each row horizontally, in place, with a running average going right and then left, so
// the smear is even on both sides. z carries the pixel value with 7 fraction bits and alpha is a
// fraction of 65536. With alpha 32768, a 255 after zeros gives 127 and the 0 behind it 63. w must
// be at least 1.
extern "C" void fst__blurCols(unsigned char* dst, int w, int h, int dstStride, int alpha) {
    for (int y = 0; y < h; y++) {
        int z = 0;
        for (int x = 1; x < w; x++) {
            z += (alpha * (((int)(dst[x]) << 7) - z)) >> 16;
            dst[x] = (unsigned char)(z >> 7);
        }
        // The far edge is cleared before the return pass, which starts from z = 0 at that same
        // pixel. Both edge columns end up empty, so the blurred glyph keeps a blank border.
        dst[w - 1] = 0;
        z = 0;
        for (int x = w - 2; x >= 0; x--) {
            z += (alpha * (((int)(dst[x]) << 7) - z)) >> 16;
            dst[x] = (unsigned char)(z >> 7);
        }
        dst[0] = 0;
        dst += dstStride;
    }
}

// The same filter as fst__blurCols, applied down each column. Here y is a byte offset that moves
// by the stride rather than a row number, so (h - 1) * dstStride is the last row.
extern "C" void fst__blurRows(unsigned char* dst, int w, int h, int dstStride, int alpha) {
    for (int x = 0; x < w; x++) {
        int z = 0;
        for (int y = dstStride; y < h * dstStride; y += dstStride) {
            z += (alpha * (((int)(dst[y]) << 7) - z)) >> 16;
            dst[y] = (unsigned char)(z >> 7);
        }
        dst[(h - 1) * dstStride] = 0;
        z = 0;
        for (int y = (h - 2) * dstStride; y >= 0; y -= dstStride) {
            z += (alpha * (((int)(dst[y]) << 7) - z)) >> 16;
            dst[y] = (unsigned char)(z >> 7);
        }
        dst[0] = 0;
        dst++;
    }
}

namespace {

void blur(unsigned char* dst, int w, int h, int dstStride, int blurAmount) {
    // With fewer than 2 pixels in a direction there is nothing between the cleared edges to
    // smooth.
    if (blurAmount < 1 || w < 2 || h < 2)
        return;
    float sigma = (float)blurAmount * 0.57735f;
    // alpha is the share of each new pixel that enters the running average, so a smaller value
    // smears further: blur 1 gives about 0.77 of 65536 and blur 20 about 0.17.
    int alpha = (int)((1 << 16) * (1.0f - expf(-2.3f / (sigma + 1.0f))));
    // Running both directions twice brings the result closer to a bell curve than the sharp peak a
    // single round leaves.
    fst__blurRows(dst, w, h, dstStride, alpha);
    fst__blurCols(dst, w, h, dstStride, alpha);
    fst__blurRows(dst, w, h, dstStride, alpha);
    fst__blurCols(dst, w, h, dstStride, alpha);
}

// The free area is described by a skyline: segments ordered by x that together span the atlas
// width, each with the height already used below it. It starts as one segment at height 0. Segment
// fields are shorts, so both sides must stay within 32767.
FSTatlas* allocAtlas(int w, int h, int nnodes) {
    FSTatlas* atlas = (FSTatlas*)malloc(sizeof(FSTatlas));
    if (atlas == nullptr)
        return nullptr;
    memset(atlas, 0, sizeof(FSTatlas));
    atlas->width = w;
    atlas->height = h;
    atlas->nodes = (FSTatlasNode*)malloc(sizeof(FSTatlasNode) * nnodes);
    if (atlas->nodes == nullptr) {
        free(atlas);
        return nullptr;
    }
    memset(atlas->nodes, 0, sizeof(FSTatlasNode) * nnodes);
    atlas->nnodes = 0;
    atlas->cnodes = nnodes;
    atlas->nodes[0].x = 0;
    atlas->nodes[0].y = 0;
    atlas->nodes[0].width = (short)w;
    atlas->nnodes++;
    return atlas;
}

// Accepts null because fstDeleteInternal also runs on a stash whose creation stopped before the
// atlas existed.
void deleteAtlas(FSTatlas* atlas) {
    if (atlas == nullptr)
        return;
    free(atlas->nodes);
    free(atlas);
}

// Opens a gap at idx by moving the later segments up, from the back so that none is overwritten.
// Returns 0 when memory runs out; the skyline is then unchanged.
int atlasInsertNode(FSTatlas* atlas, int idx, int x, int y, int w) {
    if (atlas->nnodes + 1 > atlas->cnodes) {
        int c = atlas->cnodes == 0 ? 8 : atlas->cnodes * 2;
        // Kept in a local first: if realloc fails, the old array is still valid and still owned by
        // the atlas.
        FSTatlasNode* nodes = (FSTatlasNode*)realloc(atlas->nodes, sizeof(FSTatlasNode) * c);
        if (nodes == nullptr)
            return 0;
        atlas->nodes = nodes;
        atlas->cnodes = c;
    }
    for (int i = atlas->nnodes; i > idx; i--)
        atlas->nodes[i] = atlas->nodes[i - 1];
    atlas->nodes[idx].x = (short)x;
    atlas->nodes[idx].y = (short)y;
    atlas->nodes[idx].width = (short)w;
    atlas->nnodes++;
    return 1;
}

void atlasRemoveNode(FSTatlas* atlas, int idx) {
    if (atlas->nnodes == 0)
        return;
    for (int i = idx; i < atlas->nnodes - 1; i++)
        atlas->nodes[i] = atlas->nodes[i + 1];
    atlas->nnodes--;
}

// Reuses the node array at whatever size it has grown to, so a reset allocates nothing and cannot
// fail.
void atlasReset(FSTatlas* atlas, int w, int h) {
    atlas->width = w;
    atlas->height = h;
    atlas->nnodes = 0;
    atlas->nodes[0].x = 0;
    atlas->nodes[0].y = 0;
    atlas->nodes[0].width = (short)w;
    atlas->nnodes++;
}

// Raises the skyline where a w by h rectangle was placed at (x, y). On an empty atlas 512 wide, a
// 50 by 20 rectangle at (0, 0) inserts the segment x 0, y 20, width 50, and the old one shrinks to
// x 50, y 0, width 462.
int atlasAddSkylineLevel(FSTatlas* atlas, int idx, int x, int y, int w, int h) {
    if (atlasInsertNode(atlas, idx, x, y + h, w) == 0)
        return 0;
    for (int i = idx + 1; i < atlas->nnodes; i++) {
        // The new segment covers the start of its right-hand neighbours. Each is moved right by
        // the overlap, and removed if nothing of it remains.
        if (atlas->nodes[i].x < atlas->nodes[i - 1].x + atlas->nodes[i - 1].width) {
            int shrink = atlas->nodes[i - 1].x + atlas->nodes[i - 1].width - atlas->nodes[i].x;
            atlas->nodes[i].x = (short)(atlas->nodes[i].x + shrink);
            atlas->nodes[i].width = (short)(atlas->nodes[i].width - shrink);
            if (atlas->nodes[i].width <= 0) {
                atlasRemoveNode(atlas, i);
                // Removal moves the next segment into slot i, so the index steps back to look at
                // that slot again.
                i--;
            } else {
                // Segments are ordered by x, so once one keeps some width, none behind it can
                // overlap.
                break;
            }
        } else {
            break;
        }
    }
    // Joins neighbours of equal height. This keeps the list short and lets a later rectangle see
    // one wide segment instead of two narrow ones.
    for (int i = 0; i < atlas->nnodes - 1; i++) {
        if (atlas->nodes[i].y == atlas->nodes[i + 1].y) {
            atlas->nodes[i].width = (short)(atlas->nodes[i].width + atlas->nodes[i + 1].width);
            atlasRemoveNode(atlas, i + 1);
            i--;
        }
    }
    return 1;
}

// Returns the height at which a w by h rectangle rests if its left edge is at segment i, or -1 if
// it does not fit. It rests on the highest segment it spans: with segments (height 20, width 50)
// and (height 0, width 462), a width of 60 gives 20 from the first and 0 from the second.
int atlasRectFits(FSTatlas* atlas, int i, int w, int h) {
    int x = atlas->nodes[i].x;
    int y = atlas->nodes[i].y;
    if (x + w > atlas->width)
        return -1;
    int spaceLeft = w;
    while (spaceLeft > 0) {
        if (i == atlas->nnodes)
            return -1;
        y = fstMaxi(y, atlas->nodes[i].y);
        if (y + h > atlas->height)
            return -1;
        spaceLeft -= atlas->nodes[i].width;
        ++i;
    }
    return y;
}

// Reserves a block of full-coverage pixels. It is called right after the atlas is created or
// reset, so on a non-empty atlas the block is the first entry and lands at (0, 0). Without room
// for it, the function simply returns.
void addWhiteRect(FSTcontext* stash, int w, int h) {
    int gx, gy;
    if (fst__atlasAddRect(stash->atlas, w, h, &gx, &gy) == 0)
        return;
    unsigned char* dst = &stash->texData[gx + gy * stash->params.width];
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++)
            dst[x] = 0xff;
        dst += stash->params.width;
    }
    // The dirty rectangle is half-open, with right and bottom excluded, and grows by min and max.
    // That is why its empty state is (width, height, 0, 0): the first change replaces all four
    // values.
    stash->dirtyRect[0] = fstMini(stash->dirtyRect[0], gx);
    stash->dirtyRect[1] = fstMini(stash->dirtyRect[1], gy);
    stash->dirtyRect[2] = fstMaxi(stash->dirtyRect[2], gx + w);
    stash->dirtyRect[3] = fstMaxi(stash->dirtyRect[3], gy + h);
}

void freeFont(FSTfont* font) {
    if (font == nullptr)
        return;
    free(font->glyphs);
    // Font bytes are freed only if the font took them over; otherwise they remain the caller's and
    // must outlive the font.
    if (font->freeData && font->data)
        free(font->data);
    free(font);
}

// Forgets the direct glyph tables (whenever the face's glyph records are dropped).
void resetDirect(FSTfont* font) {
    // The tables hold indices into font->glyphs rather than pointers, because that array can move
    // when it grows. -1 means not noted yet.
    for (auto& d : font->direct) {
        d.size = 0; // no lookup asks for a size below 2
        d.blur = 0;
        for (int& g : d.glyph)
            g = -1;
    }
    font->directNext = 0;
}

// Notes record `index` of a code point below FST_DIRECT_GLYPHS at isize and iblur.
void rememberDirect(FSTfont* font, unsigned int codepoint, short isize, short iblur, int index) {
    // A size and blur pair must occupy one slot at most, so an existing match is reused before a
    // slot is taken over. directGlyph relies on this when it stops at the first matching pair.
    for (auto& d : font->direct) {
        if (d.size == isize && d.blur == iblur) {
            d.glyph[codepoint] = index;
            return;
        }
    }
    // The two slots are replaced in turn: after sizes 120 and 160, a use of 200 throws out the
    // table for 120. The evicted glyphs are still found through the hash chains.
    auto& d = font->direct[font->directNext];
    font->directNext ^= 1;
    d.size = isize;
    d.blur = iblur;
    for (int& g : d.glyph)
        g = -1;
    d.glyph[codepoint] = index;
}

// Needs at least one state on the stack. fstCreateInternal pushes the first and fstPopState
// refuses to remove the last.
FSTstate* getState(FSTcontext* stash) {
    return &stash->states[stash->nstates - 1];
}

// The font the state selects, null when the index is out of range or the font has no data.
FSTfont* stateFont(FSTcontext* stash, const FSTstate* state) {
    if (state->font < 0 || state->font >= stash->nfonts)
        return nullptr;
    FSTfont* font = stash->fonts[state->font];
    return font->data != nullptr ? font : nullptr;
}

// Growing may move the array, so FSTglyph pointers obtained before this call must not be used
// after it. The new record comes back uninitialised, and fst__getGlyph fills it in.
FSTglyph* allocGlyph(FSTfont* font) {
    if (font->nglyphs + 1 > font->cglyphs) {
        int c = font->cglyphs == 0 ? 8 : font->cglyphs * 2;
        FSTglyph* glyphs = (FSTglyph*)realloc(font->glyphs, sizeof(FSTglyph) * c);
        if (glyphs == nullptr)
            return nullptr;
        font->glyphs = glyphs;
        font->cglyphs = c;
    }
    font->nglyphs++;
    return &font->glyphs[font->nglyphs - 1];
}

// Index 0 is the font's missing-glyph shape and serves as "not found". Character maps may name
// glyphs that do not exist; those also become 0, since the metrics table was only checked up to
// numGlyphs.
int glyphIndexOf(FSTfont* font, unsigned int codepoint) {
    int g = stbtt_FindGlyphIndex(&font->font, (int)codepoint);
    if (g < 0 || g >= font->numGlyphs)
        g = 0;
    return g;
}

void glyphHMetrics(FSTfont* font, int g, int* advance, int* lsb) {
    // The table holds numberOfHMetrics pairs of advance and bearing, then bare bearings for glyphs
    // that share the last advance. With 3 pairs, glyph 5 takes the advance of pair 2 and its
    // bearing at byte 12 + 2 * 2 = 16. At least one pair must exist, which fst__checkFontData
    // ensures.
    const unsigned char* hmtx = font->data + font->hmtx;
    int nhm = font->numberOfHMetrics;
    if (g < nhm) {
        *advance = rds16(hmtx + 4 * g);
        *lsb = rds16(hmtx + 4 * g + 2);
    } else {
        *advance = rds16(hmtx + 4 * (nhm - 1));
        *lsb = rds16(hmtx + 4 * nhm + 2 * (g - nhm));
    }
}

// Top wins over middle, middle over baseline, and baseline over bottom.
float vertAlign(FSTcontext* stash, FSTfont* font, int align, short isize) {
    // ascender and descender are fractions of the line height and isize is in tenths of a pixel.
    // With 0.8, -0.2 and isize 200 the shift is 16 for top, 6 for middle and -4 for bottom.
    float off = 0.0f;
    if (align & FST_ALIGN_TOP)
        off = font->ascender * (float)isize / 10.0f;
    else if (align & FST_ALIGN_MIDDLE)
        off = (font->ascender + font->descender) / 2.0f * (float)isize / 10.0f;
    else if ((align & FST_ALIGN_BOTTOM) && !(align & FST_ALIGN_BASELINE))
        off = font->descender * (float)isize / 10.0f;
    // The offsets are worked out for y growing downward, so they change sign when the origin is at
    // the bottom.
    return (stash->params.flags & FST_ZERO_TOPLEFT) ? off : -off;
}

} // namespace

extern "C" {

// Takes the next piece of the scratch buffer by moving nscratch forward. On a full buffer it
// reports FST_SCRATCH_FULL with the total that would have been needed and returns null.
void* fst__tmpalloc(size_t size, void* up) {
    if (up == nullptr)
        return malloc(size);
    FSTcontext* stash = (FSTcontext*)up;
    [[maybe_unused]] size_t requested = size;
    // Rounds up to a multiple of 16 so that the next piece stays aligned: 20 bytes take 32.
    size = (size + 0xf) & ~(size_t)0xf;
    // The size alone is tested first, so that the cast to int in the second test only sees values
    // that fit.
    if (size > (size_t)FST_SCRATCH_BUF_SIZE || stash->nscratch + (int)size > FST_SCRATCH_BUF_SIZE) {
        if (stash->handleError)
            stash->handleError(stash->errorUptr, FST_SCRATCH_FULL, stash->nscratch + (int)size);
        return nullptr;
    }
    unsigned char* ptr = stash->scratch + stash->nscratch;
#ifdef FST_ASAN
    // Only the bytes asked for are opened, not the rounded size, so an overrun of a single byte
    // can be reported.
    ASAN_UNPOISON_MEMORY_REGION(ptr, requested);
    // keep a poisoned gap before the next piece
    size = size + 16 <= (size_t)(FST_SCRATCH_BUF_SIZE - stash->nscratch) ? size + 16 : size;
#endif
    stash->nscratch += (int)size;
    return ptr;
}

void fst__tmpfree(void* ptr, void* up) {
    if (up == nullptr)
        free(ptr);
    // Scratch memory is released as a whole before each glyph.
}

// Sizes are kept in tenths of a pixel, cut rather than rounded: 12.0 becomes 120 and 12.34 becomes
// 123. NaN gives 0, which fst__getGlyph refuses as too small, and large sizes stop at 32767.
short fst__isize(float size) {
    float v = size * 10.0f;
    if (!(v > -32768.0f))
        return v != v ? 0 : -32768;
    if (!(v < 32767.0f))
        return 32767;
    return (short)v;
}

// Proves that the offsets and counts this code and stb_truetype go by stay inside the file,
// because the later reads have no bounds tests of their own. Order matters: the directory first,
// then each table's length, then the contents that rely on both. Returns 1 if the face can be
// used.
int fst__checkFontData(const unsigned char* data, int dataSize, int offset) {
    if (data == nullptr || dataSize < 12 || offset < 0 || (int64_t)offset + 12 > dataSize)
        return 0;
    uint64_t size = (uint64_t)dataSize;
    int numTables = rd16(data + offset + 4);
    // findTable walks all numTables records without testing bounds, so the whole directory must
    // fit before it is called.
    if ((uint64_t)offset + 12 + 16 * (uint64_t)numTables > size)
        return 0;
    for (int i = 0; i < numTables; i++) {
        const unsigned char* rec = data + offset + 12 + 16 * i;
        uint64_t toff = rd32(rec + 8), tlen = rd32(rec + 12);
        // Applies to every table in the directory, also those not read here, so any table found
        // later by tag lies within the file.
        if (toff + tlen > size)
            return 0;
    }
    FontTables t;
    findTable(data, dataSize, offset, "head", &t.head);
    findTable(data, dataSize, offset, "hhea", &t.hhea);
    findTable(data, dataSize, offset, "hmtx", &t.hmtx);
    findTable(data, dataSize, offset, "maxp", &t.maxp);
    findTable(data, dataSize, offset, "cmap", &t.cmap);
    findTable(data, dataSize, offset, "loca", &t.loca);
    findTable(data, dataSize, offset, "glyf", &t.glyf);
    findTable(data, dataSize, offset, "CFF ", &t.cff);
    // glyf outlines need loca; without glyf, stb_truetype takes the CFF table (CFF2 is not read).
    if (t.glyf.present ? !t.loca.present : !t.cff.present)
        return 0;
    // The minimum lengths cover the fields read further down: units per em at byte 18 and the loca
    // format at 50 of head, the metric count at 34 of hhea, the glyph count at 4 of maxp.
    if (!t.head.present || t.head.length < 54)
        return 0;
    if (!t.hhea.present || t.hhea.length < 36)
        return 0;
    if (!t.maxp.present || t.maxp.length < 6)
        return 0;
    if (!t.cmap.present || t.cmap.length < 4)
        return 0;
    if (!t.hmtx.present)
        return 0;
    uint64_t numGlyphs = rd16(data + t.maxp.offset + 4);
    uint64_t nhm = rd16(data + t.hhea.offset + 34);
    if (numGlyphs == 0 || nhm == 0)
        return 0;
    // Four bytes per full pair and two per remaining bearing: 100 glyphs with 3 pairs need 12 +
    // 194 = 206 bytes. This is the layout glyphHMetrics reads.
    uint64_t hmtxNeed = 4 * nhm + (numGlyphs > nhm ? 2 * (numGlyphs - nhm) : 0);
    if (t.hmtx.length < hmtxNeed)
        return 0;
    // Units per em is a divisor later, for example in fstTextBounds, so zero is refused.
    if (rd16(data + t.head.offset + 18) == 0)
        return 0;
    int ascent = rds16(data + t.hhea.offset + 4), descent = rds16(data + t.hhea.offset + 6);
    // The difference becomes font->fh, the divisor behind every scale, so it has to be positive.
    if (ascent - descent <= 0)
        return 0;

    // cmap: every encoding record and the subtable it names.
    uint64_t cmapEnd = (uint64_t)t.cmap.offset + t.cmap.length;
    uint64_t nrec = rd16(data + t.cmap.offset + 2);
    if ((uint64_t)t.cmap.offset + 4 + 8 * nrec > cmapEnd)
        return 0;
    uint64_t selected = 0; // the subtable stb_truetype will use: the last Unicode one
    for (uint64_t i = 0; i < nrec; i++) {
        const unsigned char* rec = data + t.cmap.offset + 4 + 8 * i;
        uint64_t sub = (uint64_t)t.cmap.offset + rd32(rec + 4);
        if (!checkCmapSubtable(data, sub, cmapEnd))
            return 0;
        int platform = rd16(rec), encoding = rd16(rec + 2);
        // Platform 0 is Unicode in any encoding; platform 3 counts only with encoding 1 or 10.
        // Later records overwrite earlier ones, so the last match is kept.
        if (platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10)))
            selected = sub;
    }
    if (selected == 0)
        return 0;
    // checkCmapSubtable lets formats it does not know pass without looking inside them, so the
    // chosen subtable must be one of those it really checked.
    switch (rd16(data + selected)) {
    case 0:
    case 4:
    case 6:
    case 12:
    case 13:
        break;
    default:
        return 0;
    }

    // A font with CFF outlines has no loca or glyf table to walk; its outline data has a check of
    // its own, and that result decides.
    if (!t.glyf.present)
        return fst__checkCff(data + t.cff.offset, t.cff.length, (int)numGlyphs);

    // loca and every glyph it points at.
    int longLoca = rd16(data + t.head.offset + 50) != 0;
    // One entry more than there are glyphs, because a glyph ends where the next begins: 100 glyphs
    // in the short format need 202 bytes.
    uint64_t locaNeed = (numGlyphs + 1) * (longLoca ? 4 : 2);
    if (t.loca.length < locaNeed)
        return 0;
    CompositeGraph graph;
    graph.start = (int*)malloc(sizeof(int) * (numGlyphs + 1));
    graph.bound = (float*)calloc(numGlyphs, sizeof(float));
    if (graph.start == nullptr || graph.bound == nullptr)
        return 0;
    const unsigned char* loca = data + t.loca.offset;
    for (uint64_t g = 0; g < numGlyphs; g++) {
        // Set before the glyph is examined, also for empty ones, so a glyph without components
        // gets the same start as its successor and thus an empty range.
        graph.start[g] = graph.ncomps;
        uint64_t g1, g2;
        if (longLoca) {
            g1 = rd32(loca + 4 * g);
            g2 = rd32(loca + 4 * g + 4);
        } else {
            // The short format stores offsets divided by two: 50 means byte 100.
            g1 = (uint64_t)rd16(loca + 2 * g) * 2;
            g2 = (uint64_t)rd16(loca + 2 * g + 2) * 2;
        }
        // Equal offsets mean a glyph with no outline, such as a space; its bound stays at the 0
        // from calloc.
        if (g1 == g2)
            continue;
        if (g2 < g1 || g2 > t.glyf.length)
            return 0;
        if (!checkGlyph(data, t.glyf.offset + g1, t.glyf.offset + g2, &graph, &graph.bound[g]))
            return 0;
    }
    // The closing entry: without it the component range of the last glyph would have no end.
    graph.start[numGlyphs] = graph.ncomps;
    if (graph.ncomps > 0 && !checkComposites(graph, (int)numGlyphs))
        return 0;
    return 1;
}

// Builds the stash in steps, and a failure jumps to one cleanup path. Zeroing the struct first
// makes this work, since fstDeleteInternal can then tell what exists from null pointers and zero
// counts.
FSTcontext* fstCreateInternal(const FSTparams* params) {
    FSTcontext* stash = (FSTcontext*)malloc(sizeof(FSTcontext));
    if (stash == nullptr)
        return nullptr;
    memset(stash, 0, sizeof(FSTcontext));
    stash->params = *params;

    stash->scratch = (unsigned char*)malloc(FST_SCRATCH_BUF_SIZE);
    if (stash->scratch == nullptr)
        goto error;
    resetScratch(stash);

    if (stash->params.renderCreate != nullptr) {
        // Returning 0 from this callback cancels creation. The cleanup path still calls
        // renderDelete, so that callback must cope with a renderCreate that did not succeed.
        if (stash->params.renderCreate(stash->params.userPtr, stash->params.width, stash->params.height) == 0)
            goto error;
    }

    stash->atlas = allocAtlas(stash->params.width, stash->params.height, FST_INIT_ATLAS_NODES);
    if (stash->atlas == nullptr)
        goto error;

    stash->fonts = (FSTfont**)malloc(sizeof(FSTfont*) * FST_INIT_FONTS);
    if (stash->fonts == nullptr)
        goto error;
    memset(stash->fonts, 0, sizeof(FSTfont*) * FST_INIT_FONTS);
    stash->cfonts = FST_INIT_FONTS;
    stash->nfonts = 0;

    stash->itw = 1.0f / stash->params.width;
    stash->ith = 1.0f / stash->params.height;
    stash->texData = (unsigned char*)malloc(stash->params.width * stash->params.height);
    if (stash->texData == nullptr)
        goto error;
    memset(stash->texData, 0, stash->params.width * stash->params.height);

    stash->dirtyRect[0] = stash->params.width;
    stash->dirtyRect[1] = stash->params.height;
    stash->dirtyRect[2] = 0;
    stash->dirtyRect[3] = 0;

    // Needs the atlas, the bitmap and an empty dirty rectangle, so it comes after all three.
    addWhiteRect(stash, 2, 2);
    // The push makes the first state slot exist; the clear then fills it, since getState needs a
    // non-empty stack.
    fstPushState(stash);
    fstClearState(stash);
    return stash;

error:
    fstDeleteInternal(stash);
    return nullptr;
}

void fstDeleteInternal(FSTcontext* stash) {
    if (stash == nullptr)
        return;
    if (stash->params.renderDelete)
        stash->params.renderDelete(stash->params.userPtr);
    for (int i = 0; i < stash->nfonts; ++i)
        freeFont(stash->fonts[i]);
    deleteAtlas(stash->atlas);
    free(stash->fonts);
    free(stash->texData);
#ifdef FST_ASAN
    // The poisoning was set by hand and would outlive the block, so it is lifted before the memory
    // goes back to the heap.
    if (stash->scratch != nullptr)
        ASAN_UNPOISON_MEMORY_REGION(stash->scratch, FST_SCRATCH_BUF_SIZE);
#endif
    free(stash->scratch);
    free(stash);
}

// The callback also gives the owner a chance to act: after FST_ATLAS_FULL, fst__getGlyph tries
// once more, so a handler may call fstResetAtlas with a larger size.
void fstSetErrorCallback(FSTcontext* stash, void (*callback)(void* uptr, int error, int val), void* uptr) {
    if (stash == nullptr)
        return;
    stash->handleError = callback;
    stash->errorUptr = uptr;
}

// The callback is asked for a font that has a code point neither the base font nor its fallbacks
// contain. It returns the index of such a font, or a negative value, and may add fonts before it
// returns.
void fstSetMissingGlyphCallback(FSTcontext* stash, int (*callback)(void* uptr, int font, unsigned int codepoint),
                                void* uptr) {
    if (stash == nullptr)
        return;
    stash->missingGlyph = callback;
    stash->missingUptr = uptr;
}

void fstPushState(FSTcontext* stash) {
    // A refused push leaves the stack as it was, so a caller that pops regardless removes the
    // state below.
    if (stash->nstates >= FST_MAX_STATES) {
        if (stash->handleError)
            stash->handleError(stash->errorUptr, FST_STATES_OVERFLOW, 0);
        return;
    }
    // The new state starts as a copy of the one on top, so settings carry over until changed. Only
    // the first push, during creation, has nothing to copy.
    if (stash->nstates > 0)
        memcpy(&stash->states[stash->nstates], &stash->states[stash->nstates - 1], sizeof(FSTstate));
    stash->nstates++;
}

void fstPopState(FSTcontext* stash) {
    // The bottom state is never removed, because getState has no test for an empty stack.
    if (stash->nstates <= 1) {
        if (stash->handleError)
            stash->handleError(stash->errorUptr, FST_STATES_UNDERFLOW, 0);
        return;
    }
    stash->nstates--;
}

void fstClearState(FSTcontext* stash) {
    FSTstate* state = getState(stash);
    state->size = 12.0f;
    state->color = 0xffffffff;
    state->font = 0;
    state->blur = 0;
    state->spacing = 0;
    state->align = FST_ALIGN_LEFT | FST_ALIGN_BASELINE;
}

// The setters store the value as given. Size and blur are limited to their ranges when text is
// measured or drawn, and a font index is checked there too.
void fstSetSize(FSTcontext* stash, float size) {
    getState(stash)->size = size;
}
void fstSetColor(FSTcontext* stash, unsigned int color) {
    getState(stash)->color = color;
}
void fstSetSpacing(FSTcontext* stash, float spacing) {
    getState(stash)->spacing = spacing;
}
void fstSetBlur(FSTcontext* stash, float blur) {
    getState(stash)->blur = blur;
}
void fstSetAlign(FSTcontext* stash, int align) {
    getState(stash)->align = align;
}
void fstSetFont(FSTcontext* stash, int font) {
    getState(stash)->font = font;
}

int fstAddFont(FSTcontext* stash, const char* name, const char* path, int fontIndex) {
    if (path == nullptr)
        return FST_INVALID;
    FILE* fp = fopen(path, "rb");
    if (fp == nullptr)
        return FST_INVALID;
    // Declared before the first goto, since C++ does not allow a jump past an initialisation.
    unsigned char* data = nullptr;
    long dataSize = 0;
    if (fseek(fp, 0, SEEK_END) != 0)
        goto error;
    dataSize = ftell(fp);
    // The size is passed on as an int, so larger files are refused here; an empty file is refused
    // too.
    if (dataSize <= 0 || dataSize > 0x7fffffffL)
        goto error;
    if (fseek(fp, 0, SEEK_SET) != 0)
        goto error;
    data = (unsigned char*)malloc(dataSize);
    if (data == nullptr)
        goto error;
    if (fread(data, 1, dataSize, fp) != (size_t)dataSize)
        goto error;
    fclose(fp);
    // The buffer changes hands with this call: freeData is 1, so fstAddFontMem frees it on failure
    // as well and nothing is left to release here.
    return fstAddFontMem(stash, name, data, (int)dataSize, 1, fontIndex);

error:
    free(data);
    fclose(fp);
    return FST_INVALID;
}

// Adds a face from memory and returns its index or FST_INVALID. With freeData set, the function
// owns `data` from the start and frees it on each failure path. Without it, the bytes are read in
// place, so they must stay valid as long as the font.
int fstAddFontMem(FSTcontext* stash, const char* name, unsigned char* data, int dataSize, int freeData, int fontIndex) {
    if (stash->nfonts + 1 > stash->cfonts) {
        int c = stash->cfonts == 0 ? 8 : stash->cfonts * 2;
        FSTfont** fonts = (FSTfont**)realloc(stash->fonts, sizeof(FSTfont*) * c);
        if (fonts == nullptr) {
            if (freeData)
                free(data);
            return FST_INVALID;
        }
        stash->fonts = fonts;
        stash->cfonts = c;
    }
    FSTfont* font = (FSTfont*)malloc(sizeof(FSTfont));
    if (font == nullptr) {
        if (freeData)
            free(data);
        return FST_INVALID;
    }
    memset(font, 0, sizeof(FSTfont));
    font->glyphs = (FSTglyph*)malloc(sizeof(FSTglyph) * FST_INIT_GLYPHS);
    if (font->glyphs == nullptr) {
        free(font);
        if (freeData)
            free(data);
        return FST_INVALID;
    }
    font->cglyphs = FST_INIT_GLYPHS;
    font->nglyphs = 0;
    // The slot is taken before the data is checked, and given back at the end if the face is
    // refused.
    int idx = stash->nfonts++;
    stash->fonts[idx] = font;

    if (name != nullptr) {
        // Longer names are cut to leave room for the terminator, so fstGetFontByName does not find
        // them by the full name.
        size_t n = strnlen(name, sizeof(font->name) - 1);
        memcpy(font->name, name, n);
        font->name[n] = '\0';
    }
    for (int i = 0; i < FST_HASH_LUT_SIZE; ++i)
        font->lut[i] = -1;
    resetDirect(font);
    font->data = data;
    font->dataSize = dataSize;
    font->freeData = (unsigned char)freeData;
    resetScratch(stash);

    // Collection header and table directory are checked before stb_truetype reads them.
    int offset = -1;
    if (data != nullptr && dataSize >= 12 && fontIndex >= 0) {
        if (memcmp(data, "ttcf", 4) == 0) {
            uint64_t n = rd32(data + 8);
            // The offset of face i sits at byte 12 + 4 * i of the collection header, so face 2
            // needs 24 bytes to exist before it is read.
            if ((uint64_t)fontIndex < n && 12 + 4 * (uint64_t)(fontIndex + 1) <= (uint64_t)dataSize)
                offset = stbtt_GetFontOffsetForIndex(data, fontIndex);
        } else {
            // In a plain font file only index 0 exists; stb_truetype answers any other with -1,
            // and the face is refused.
            offset = stbtt_GetFontOffsetForIndex(data, fontIndex);
        }
    }
    font->font.userdata = stash;
    // The order of the three tests matters: stbtt_InitFont follows offsets from the file and may
    // run only after fst__checkFontData has accepted them.
    if (offset >= 0 && fst__checkFontData(data, dataSize, offset) && stbtt_InitFont(&font->font, data, offset)) {
        font->font.userdata = stash;
        // stb_truetype kerns from GPOS when it has one, else from kern. A GPOS that fails the structure
        // check, or has no pair adjustments stb_truetype reads, leaves kerning to a checked kern table.
        if (font->font.gpos) {
            Table gpos;
            findTable(data, dataSize, offset, "GPOS", &gpos);
            // Zero in this field means "no such table" to stb_truetype, so clearing it switches
            // GPOS kerning off without touching the font data.
            if (fst__checkGpos(data + gpos.offset, gpos.length) != FST_GPOS_PAIRS)
                font->font.gpos = 0;
        }
        if (font->font.kern) {
            Table kern;
            findTable(data, dataSize, offset, "kern", &kern);
            uint64_t len = kern.length;
            const unsigned char* k = data + kern.offset;
            // The first subtable's pairs start at byte 18 and take 6 bytes each: 100 pairs need
            // 618. The pair count is only tested if the table has a subtable of the kind whose
            // pairs will be read.
            if (len < 18 || (rd16(k + 2) >= 1 && rd16(k + 8) == 1 && 18 + 6 * (uint64_t)rd16(k + 10) > len))
                font->font.kern = 0;
        }
        Table hhea, head, hmtx, maxp;
        findTable(data, dataSize, offset, "hhea", &hhea);
        findTable(data, dataSize, offset, "head", &head);
        findTable(data, dataSize, offset, "hmtx", &hmtx);
        findTable(data, dataSize, offset, "maxp", &maxp);
        int ascent = rds16(data + hhea.offset + 4);
        int descent = rds16(data + hhea.offset + 6);
        font->unitsPerEm = rd16(data + head.offset + 18);
        // Metrics are stored as fractions of the distance from ascent to descent. Ascent 1900 and
        // descent -500 give fh 2400, ascender about 0.79 and descender about -0.21, so a size of
        // 24 spans 24 pixels from top to bottom.
        font->fh = ascent - descent;
        font->ascender = (float)ascent / (float)font->fh;
        font->descender = (float)descent / (float)font->fh;
        font->lineh = 1.0f;
        font->hmtx = (int)hmtx.offset;
        font->numberOfHMetrics = rd16(data + hhea.offset + 34);
        font->numGlyphs = rd16(data + maxp.offset + 4);
        return idx;
    }

    // Undoes the registration: the font goes, along with its data if owned, and the slot is free
    // for the next face.
    freeFont(font);
    stash->fonts[idx] = nullptr;
    stash->nfonts--;
    return FST_INVALID;
}

// Tells which font would supply a code point, searching in the order fst__getGlyph uses: the font
// itself, its fallbacks, then the callback. It creates no glyph record.
int fstFaceFor(FSTcontext* stash, int font, unsigned int codepoint) {
    if (stash == nullptr || font < 0 || font >= stash->nfonts || stash->fonts[font]->data == nullptr)
        return FST_INVALID;
    FSTfont* f = stash->fonts[font];
    if (glyphIndexOf(f, codepoint) != 0)
        return font;
    for (int k = 0; k < f->nfallbacks; ++k) {
        const int fi = f->fallbacks[k];
        if (fi >= 0 && fi < stash->nfonts && stash->fonts[fi]->data != nullptr && glyphIndexOf(stash->fonts[fi], codepoint) != 0)
            return fi;
    }
    // Control characters are not worth asking the callback about, as they draw nothing.
    if (stash->missingGlyph == nullptr || codepoint < 0x20 || (codepoint >= 0x7F && codepoint < 0xA0))
        return FST_INVALID;
    const int fi = stash->missingGlyph(stash->missingUptr, font, codepoint);
    resetScratch(stash);
    // The answer is not taken on trust: the index must exist, differ from the base font and really
    // have the glyph.
    if (fi < 0 || fi >= stash->nfonts || fi == font || stash->fonts[fi]->data == nullptr ||
        glyphIndexOf(stash->fonts[fi], codepoint) == 0)
        return FST_INVALID;
    f = stash->fonts[font]; // the callback may have grown the font table
    // Remembering the font as a fallback spares the callback next time. The bit marks that entry
    // for scaling by em size: the third fallback sets bit 2. If the list is full, the font is
    // still returned but the callback will be asked again.
    if (fstAddFallbackFont(stash, font, fi))
        f->fallbackEm |= 1u << (f->nfallbacks - 1);
    return fi;
}

int fstGetFontByName(FSTcontext* stash, const char* name) {
    if (name == nullptr)
        return FST_INVALID;
    for (int i = 0; i < stash->nfonts; i++) {
        if (strcmp(stash->fonts[i]->name, name) == 0)
            return i;
    }
    return FST_INVALID;
}

// Fallbacks are tried in the order they were added. Glyph records that already exist are not
// dropped, so a code point cached earlier keeps the glyph it got then.
int fstAddFallbackFont(FSTcontext* stash, int base, int fallback) {
    if (base < 0 || base >= stash->nfonts || fallback < 0 || fallback >= stash->nfonts)
        return 0;
    FSTfont* baseFont = stash->fonts[base];
    if (baseFont->nfallbacks < FST_MAX_FALLBACKS) {
        baseFont->fallbacks[baseFont->nfallbacks++] = fallback;
        return 1;
    }
    return 0;
}

void fstResetFallbackFont(FSTcontext* stash, int base) {
    if (base < 0 || base >= stash->nfonts)
        return;
    FSTfont* baseFont = stash->fonts[base];
    baseFont->nfallbacks = 0;
    baseFont->fallbackEm = 0;
    // Cached records may have come from the fallbacks just removed, so they are all forgotten.
    // Their rectangles stay occupied in the atlas until fstResetAtlas.
    baseFont->nglyphs = 0;
    for (int i = 0; i < FST_HASH_LUT_SIZE; i++)
        baseFont->lut[i] = -1;
    resetDirect(baseFont);
}

// Tries the rectangle at the left end of each segment and takes the place where its far edge ends
// up lowest, which keeps the skyline flat. Between equal heights the narrower segment wins,
// leaving wide ones for wide glyphs. On failure rx and ry are not written.
int fst__atlasAddRect(FSTatlas* atlas, int rw, int rh, int* rx, int* ry) {
    int besth = atlas->height, bestw = atlas->width, besti = -1;
    int bestx = -1, besty = -1;
    if (rw <= 0 || rh <= 0)
        return 0;
    for (int i = 0; i < atlas->nnodes; i++) {
        int y = atlasRectFits(atlas, i, rw, rh);
        if (y != -1) {
            if (y + rh < besth || (y + rh == besth && atlas->nodes[i].width < bestw)) {
                besti = i;
                bestw = atlas->nodes[i].width;
                besth = y + rh;
                bestx = atlas->nodes[i].x;
                besty = y;
            }
        }
    }
    if (besti == -1)
        return 0;
    if (atlasAddSkylineLevel(atlas, besti, bestx, besty, rw, rh) == 0)
        return 0;
    *rx = bestx;
    *ry = besty;
    return 1;
}

int fst__tt_buildGlyphBitmap(FSTfont* font, int glyph, float scaleX, float scaleY, int* advance, int* lsb, int* x0,
                             int* y0, int* x1, int* y1) {
    // advance and lsb come out in font units, while the box is in pixels of the given scale, which
    // the caller has already multiplied by the oversampling factor.
    glyphHMetrics(font, glyph, advance, lsb);
    stbtt_GetGlyphBitmapBoxSubpixel(&font->font, glyph, scaleX, scaleY, 0.5f, 0.5f, x0, y0, x1, y1);
    return 1;
}

} // extern "C"

namespace {

// The cached record of a code point below FST_DIRECT_GLYPHS from the direct tables (isize and iblur as
// fst__getGlyph takes them after its checks), or null when the chains must be walked.
inline FSTglyph* directGlyph(FSTfont* font, unsigned int codepoint, short isize, short iblur, int bitmapOption) {
    if (codepoint >= FST_DIRECT_GLYPHS)
        return nullptr;
    for (const auto& d : font->direct) {
        if (d.size != isize || d.blur != iblur)
            continue;
        // A matching pair without this glyph ends the search, because the other slot cannot hold
        // the same pair.
        if (d.glyph[codepoint] < 0)
            return nullptr;
        FSTglyph* g = &font->glyphs[d.glyph[codepoint]];
        // A record made only for measuring has negative positions. It serves when no bitmap is
        // needed; otherwise null sends the caller to fst__getGlyph, which draws it.
        return bitmapOption == FST_GLYPH_BITMAP_OPTIONAL || (g->x0 >= 0 && g->y0 >= 0) ? g : nullptr;
    }
    return nullptr;
}

} // namespace

extern "C" {

// Finds the record for a code point, size and blur, or makes it: choose the font, measure the
// outline, reserve atlas space, draw, blur. FST_GLYPH_BITMAP_OPTIONAL stops after measuring. The
// pointer is valid only until the font's glyph array grows or is reset, so use it before asking
// for another glyph.
FSTglyph* fst__getGlyph(FSTcontext* stash, FSTfont* font, unsigned int codepoint, short isize, short iblur,
                        int bitmapOption) {
    FSTglyph* glyph = nullptr;
    // Lets the caller tell a null caused by a full atlas from a null for other reasons.
    stash->atlasFull = 0;
    if (isize < 2)
        return nullptr;
    // Limited before the lookup, so that blur 25 and blur 20 share one record instead of drawing
    // the same bitmap twice.
    if (iblur > 20)
        iblur = 20;
    if (iblur < 0)
        iblur = 0;
    // Empty margin on each side: room for the blur to spread, plus 2 pixels so that filtering at
    // the edge of a quad does not pick up a neighbouring glyph.
    int pad = iblur + 2;
    if (FSTglyph* g = directGlyph(font, codepoint, isize, iblur, bitmapOption))
        return g;
    resetScratch(stash);

    // The mask works as a modulo only while the table size is a power of two.
    unsigned int h = hashint(codepoint) & (FST_HASH_LUT_SIZE - 1);
    int i = font->lut[h];
    while (i != -1) {
        FSTglyph* g = &font->glyphs[i];
        if (g->codepoint == codepoint && g->size == isize && g->blur == iblur) {
            glyph = g;
            if (bitmapOption == FST_GLYPH_BITMAP_OPTIONAL || (glyph->x0 >= 0 && glyph->y0 >= 0)) {
                if (codepoint < FST_DIRECT_GLYPHS)
                    rememberDirect(font, codepoint, isize, iblur, i);
                return glyph;
            }
            // The record exists but has no bitmap yet. `glyph` stays set, so the code below
            // completes this record rather than adding a second one with the same key.
            break;
        }
        i = g->next;
    }

    // A glyph index of the font itself (shaped text): no code point to look up, no fallback.
    const bool byIndex = (codepoint & FST_GLYPH_INDEX) != 0;
    int g = byIndex ? (int)(codepoint & ~FST_GLYPH_INDEX) : glyphIndexOf(font, codepoint);
    // Shaped text supplies the index directly, so it is limited here the way glyphIndexOf limits
    // looked-up ones.
    if (byIndex && g >= font->numGlyphs)
        g = 0;
    FSTfont* renderFont = font;
    bool emMatched = false;
    if (g == 0 && !byIndex) {
        for (int k = 0; k < font->nfallbacks; ++k) {
            int fi = font->fallbacks[k];
            if (fi < 0 || fi >= stash->nfonts)
                continue;
            FSTfont* fallbackFont = stash->fonts[fi];
            int fallbackIndex = glyphIndexOf(fallbackFont, codepoint);
            if (fallbackIndex != 0) {
                g = fallbackIndex;
                renderFont = fallbackFont;
                // The shift binds tighter than the `&`, so this reads bit k, the mark for the
                // fallback at position k.
                emMatched = (font->fallbackEm >> k & 1u) != 0;
                break;
            }
        }
    }
    // Control characters are never drawn, so no font is looked for them.
    if (g == 0 && !byIndex && stash->missingGlyph != nullptr && codepoint >= 0x20 && !(codepoint >= 0x7F && codepoint < 0xA0)) {
        // The callback takes a font index, but only the pointer is at hand, so the index is found
        // by searching the list.
        int base = FST_INVALID;
        for (int k = 0; k < stash->nfonts && base == FST_INVALID; ++k)
            if (stash->fonts[k] == font)
                base = k;
        const int fi = base == FST_INVALID ? FST_INVALID : stash->missingGlyph(stash->missingUptr, base, codepoint);
        if (fi >= 0 && fi < stash->nfonts && fi != base && stash->fonts[fi]->data != nullptr) {
            const int found = glyphIndexOf(stash->fonts[fi], codepoint);
            if (found != 0) {
                g = found;
                renderFont = stash->fonts[fi];
                emMatched = true;
                if (fstAddFallbackFont(stash, base, fi))
                    font->fallbackEm |= 1u << (font->nfallbacks - 1);
            }
        }
        // The callback may have added fonts and used the scratch buffer.
        resetScratch(stash);
    }
    float size = isize / 10.0f;
    // Normally the size spans ascent to descent of the font that draws.
    float scale = size / (float)renderFont->fh;
    // A fallback found by the callback is scaled so that its em matches the base font's em. At
    // size 24 with a base em of 1000 and fh 1200 the em is 20 pixels; for a 2048-unit fallback the
    // scale is 20 / 2048.
    if (emMatched && renderFont->unitsPerEm > 0 && font->unitsPerEm > 0)
        scale = size * (float)font->unitsPerEm / ((float)font->fh * (float)renderFont->unitsPerEm);
    // Zero or negative factors mean no oversampling, and the upper limit is the largest filter
    // width stb_truetype's prefilters are built for.
    int ox = stash->params.oversampleX, oy = stash->params.oversampleY;
    if (ox < 1)
        ox = 1;
    if (oy < 1)
        oy = 1;
    if (ox > STBTT_MAX_OVERSAMPLE)
        ox = STBTT_MAX_OVERSAMPLE;
    if (oy > STBTT_MAX_OVERSAMPLE)
        oy = STBTT_MAX_OVERSAMPLE;
    int advance = 0, lsb = 0, x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    fst__tt_buildGlyphBitmap(renderFont, g, scale * ox, scale * oy, &advance, &lsb, &x0, &y0, &x1, &y1);
    // An inverted box counts as empty, so the widths below cannot become negative.
    if (x1 < x0)
        x1 = x0;
    if (y1 < y0)
        y1 = y0;
    // The box filter after oversampling shifts the image by a fraction of a pixel, and this
    // corrects the offsets for it: factor 2 gives -0.25, factor 1 gives 0.
    float subx = (1.0f - ox) / (2.0f * ox);
    float suby = (1.0f - oy) / (2.0f * oy);
    // The margin is added on both sides, plus ox - 1 columns that the prefilter spreads into: a
    // box 10 wide with pad 2 and factor 2 takes 15. The sum is 64-bit because x1 - x0 could
    // overflow an int.
    int64_t gw64 = (int64_t)x1 - x0 + 2 * pad + ox - 1;
    int64_t gh64 = (int64_t)y1 - y0 + 2 * pad + oy - 1;

    int gx = -1, gy = -1;
    // The record keeps its corners in shorts, so the sides are capped to match.
    int gw = (int)(gw64 > 32767 ? 32767 : gw64), gh = (int)(gh64 > 32767 ? 32767 : gh64);
    if (bitmapOption == FST_GLYPH_BITMAP_REQUIRED) {
        int added = fst__atlasAddRect(stash->atlas, gw, gh, &gx, &gy);
        if (added == 0 && stash->handleError != nullptr) {
            stash->handleError(stash->errorUptr, FST_ATLAS_FULL, 0);
            // One more try, since the error callback may have enlarged or emptied the atlas.
            added = fst__atlasAddRect(stash->atlas, gw, gh, &gx, &gy);
        }
        if (added == 0) {
            stash->atlasFull = 1;
            return nullptr;
        }
    }

    if (glyph == nullptr) {
        glyph = allocGlyph(font);
        if (glyph == nullptr)
            return nullptr;
        glyph->codepoint = codepoint;
        glyph->size = isize;
        glyph->blur = iblur;
        // The new record goes to the head of its chain. Links are indices, so they stay valid when
        // the array moves.
        glyph->next = font->lut[h];
        font->lut[h] = font->nglyphs - 1;
    }
    if (codepoint < FST_DIRECT_GLYPHS)
        rememberDirect(font, codepoint, isize, iblur, (int)(glyph - font->glyphs));
    glyph->index = g;
    // Without an atlas place gx and gy are -1, which marks the record as measured only. x1 and y1
    // are still set from the size.
    glyph->x0 = (short)gx;
    glyph->y0 = (short)gy;
    glyph->x1 = (short)(glyph->x0 + gw);
    glyph->y1 = (short)(glyph->y0 + gh);
    // Advances are kept in tenths of a pixel: 7.26 pixels become 72.
    glyph->xadv = toShort(scale * advance * 10.0f);
    // The box was measured in oversampled pixels; dividing returns to screen pixels, and
    // subtracting pad moves the corner out to the edge of the margin.
    glyph->xoff = toShort((float)x0 / ox - pad + subx);
    glyph->yoff = toShort((float)y0 / oy - pad + suby);
    glyph->x1off = toShort((float)(x1 + ox - 1) / ox + pad + subx);
    glyph->y1off = toShort((float)(y1 + oy - 1) / oy + pad + suby);

    if (bitmapOption == FST_GLYPH_BITMAP_OPTIONAL)
        return glyph;

    // Read only now, because a callback that resized the atlas has also changed the row length and
    // the bitmap pointer.
    int stride = stash->params.width;
    unsigned char* dst = &stash->texData[(glyph->x0 + pad) + (glyph->y0 + pad) * stride];
    stbtt_MakeGlyphBitmapSubpixel(&renderFont->font, dst, x1 - x0, y1 - y0, stride, scale * ox, scale * oy, 0.5f, 0.5f,
                                  g);
    // Size without the margin but with the ox - 1 and oy - 1 extra pixels, because the prefilter
    // writes into those: 15 wide with pad 2 leaves 11.
    int fw = gw - 2 * pad, fh = gh - 2 * pad;
    if (ox > 1 && fw > 0 && fh > 0)
        stbtt__h_prefilter(dst, fw, fh, stride, ox);
    if (oy > 1 && fw > 0 && fh > 0)
        stbtt__v_prefilter(dst, fw, fh, stride, oy);

    dst = &stash->texData[glyph->x0 + glyph->y0 * stride];
    // Clears the outermost ring of the rectangle, so that leftovers or neighbours cannot bleed in
    // when the texture is sampled with filtering.
    for (int y = 0; y < gh; y++) {
        dst[y * stride] = 0;
        dst[gw - 1 + y * stride] = 0;
    }
    for (int x = 0; x < gw; x++) {
        dst[x] = 0;
        dst[x + (gh - 1) * stride] = 0;
    }

    if (iblur > 0) {
        resetScratch(stash);
        blur(dst, gw, gh, stride, iblur);
    }

    // The rectangle joins the area that fstValidateTexture reports, so the new pixels reach the
    // texture at the next upload.
    stash->dirtyRect[0] = fstMini(stash->dirtyRect[0], glyph->x0);
    stash->dirtyRect[1] = fstMini(stash->dirtyRect[1], glyph->y0);
    stash->dirtyRect[2] = fstMaxi(stash->dirtyRect[2], glyph->x1);
    stash->dirtyRect[3] = fstMaxi(stash->dirtyRect[3], glyph->y1);
    return glyph;
}

// Kerning of a glyph pair in font units, through a small two-way cache in the font that avoids
// searching the kerning tables for every repeated pair.
static int fst__kernAdvance(FSTfont* font, int prev, int next) {
    // Larger indices do not fit the 16-bit halves of the key, so such pairs bypass the cache.
    if ((unsigned)prev > 0xFFFF || (unsigned)next > 0xFFFF)
        return stbtt_GetGlyphKernAdvance(&font->font, prev, next);
    // One is added because a zeroed cache entry has key 0, and the pair (0, 0) would otherwise
    // appear to be stored already.
    unsigned int key = ((unsigned int)prev << 16 | (unsigned int)next) + 1;
    // The multiplication spreads similar pairs, and the mask picks one of the two-entry sets; it
    // needs half the cache size to be a power of two.
    auto* set = &font->kernCache[2 * (((key * 0x9e3779b1u) >> 16) & (FST_KERN_CACHE_SIZE / 2 - 1))];
    if (set[0].key == key)
        return set[0].kern;
    if (set[1].key == key) {
        // The entry used last stays in front, so the other one is replaced when a new pair
        // arrives.
        std::swap(set[0], set[1]);
        return set[0].kern;
    }
    set[1] = set[0];
    set[0].kern = stbtt_GetGlyphKernAdvance(&font->font, prev, next);
    set[0].key = key;
    return set[0].kern;
}

// Turns tenths of a pixel into whole pixels: 72 gives 7 and 75 gives 8. Negative values are cut
// toward zero after adding 5, so -72 gives -6.
int fst__roundedAdvance(short xadv) {
    // Equal to (int)(xadv / 10.0f + 0.5f) for every 16-bit value, without the division.
    return (xadv + 5) / 10;
}

} // extern "C"

namespace {

// Places one glyph at the pen and moves the pen on. Kerning and spacing apply only between two
// glyphs, so nothing comes before the first one or after a gap marked by -1. The pen moves by
// whole pixels, which keeps letters equally sharp along the line.
inline __attribute__((always_inline)) void quadOf(FSTcontext* stash, FSTfont* font, int prevGlyphIndex,
                                                  const FSTglyph* glyph, float scale, float spacing, float* x,
                                                  float* y, FSTquad* q) {
    if (prevGlyphIndex != -1) {
        float adv = fst__kernAdvance(font, prevGlyphIndex, glyph->index) * scale;
        // The 0.5 makes the cast below round to the nearest pixel for positive steps. Sums that
        // are huge or NaN count as 0, because casting them to int is undefined.
        float step = adv + spacing + 0.5f;
        *x += step > -1e9f && step < 1e9f ? (int)step : 0;
    }
    // The quad is one pixel smaller than the rectangle on each side, and the texture coordinates
    // below shrink by the same pixel, so one blank pixel remains outside for filtering.
    q->x0 = floorf(*x + (short)(glyph->xoff + 1));
    q->x1 = *x + glyph->x1off - 1;
    if (stash->params.flags & FST_ZERO_TOPLEFT) {
        q->y0 = floorf(*y + (short)(glyph->yoff + 1));
        q->y1 = *y + glyph->y1off - 1;
    } else {
        // With the origin at the bottom the offsets are subtracted, so y0 is the upper edge and
        // larger than y1.
        q->y0 = floorf(*y - (short)(glyph->yoff + 1));
        q->y1 = *y - (glyph->y1off - 1);
    }
    q->s0 = (glyph->x0 + 1) * stash->itw;
    q->t0 = (glyph->y0 + 1) * stash->ith;
    q->s1 = (glyph->x1 - 1) * stash->itw;
    q->t1 = (glyph->y1 - 1) * stash->ith;
    *x += fst__roundedAdvance(glyph->xadv);
}

} // namespace

extern "C" {

void fst__getQuad(FSTcontext* stash, FSTfont* font, int prevGlyphIndex, FSTglyph* glyph, float scale, float spacing,
                  float* x, float* y, FSTquad* q) {
    quadOf(stash, font, prevGlyphIndex, glyph, scale, spacing, x, y, q);
}

int fstTextIterInit(FSTcontext* stash, FSTtextIter* iter, float x, float y, const char* str, const char* end,
                    int bitmapOption) {
    // Cleared before any check, so after a failed init next and end are both null and
    // fstTextIterNext returns 0 at once.
    memset(iter, 0, sizeof(*iter));
    if (stash == nullptr)
        return 0;
    FSTstate* state = getState(stash);
    if (state->font < 0 || state->font >= stash->nfonts)
        return 0;
    iter->font = stash->fonts[state->font];
    if (iter->font->data == nullptr)
        return 0;

    iter->isize = fst__isize(state->size);
    iter->iblur = toShort(state->blur);
    // Pixels per font unit, used for the kerning values.
    iter->scale = (iter->isize / 10.0f) / (float)iter->font->fh;

    if (end == nullptr)
        end = str + strlen(str);
    if (state->align & FST_ALIGN_LEFT) {
        // left: nothing
    } else if (state->align & FST_ALIGN_RIGHT) {
        // Alignment needs the width before the first glyph is placed, so the text is measured once
        // in advance; left-aligned text skips that pass.
        float width = fstTextBounds(stash, x, y, str, end, nullptr);
        x -= width;
    } else if (state->align & FST_ALIGN_CENTER) {
        float width = fstTextBounds(stash, x, y, str, end, nullptr);
        x -= width * 0.5f;
    }
    y += vertAlign(stash, iter->font, state->align, iter->isize);

    iter->x = iter->nextx = x;
    iter->y = iter->nexty = y;
    iter->spacing = state->spacing;
    iter->str = str;
    iter->next = str;
    iter->end = end;
    iter->codepoint = 0;
    // No previous glyph, so the first one gets neither kerning nor spacing.
    iter->prevGlyphIndex = -1;
    iter->bitmapOption = bitmapOption;
    return 1;
}

// Decodes up to the next complete code point, fills the quad for it and returns 1; 0 means the
// text is finished. iter->str and iter->next then enclose the bytes of that character.
int fstTextIterNext(FSTcontext* stash, FSTtextIter* iter, FSTquad* quad) {
    const char* str = iter->next;
    iter->str = iter->next;
    if (str == iter->end)
        return 0;
    for (; str != iter->end; str++) {
        if (decutf8(&iter->utf8state, &iter->codepoint, *(const unsigned char*)str))
            continue;
        str++;
        // x and y keep the pen position before this glyph, while nextx and nexty move past it.
        iter->x = iter->nextx;
        iter->y = iter->nexty;
        // A glyph of the direct tables inline; anything else through the full lookup.
        short iblur = iter->iblur > 20 ? 20 : (iter->iblur < 0 ? 0 : iter->iblur);
        // The size test is needed because an unused direct slot has size 0 and would otherwise
        // match a size of 0.
        FSTglyph* glyph = iter->isize >= 2 ? directGlyph(iter->font, iter->codepoint, iter->isize, iblur,
                                                         iter->bitmapOption)
                                           : nullptr;
        if (glyph != nullptr)
            stash->atlasFull = 0;
        else
            glyph = fst__getGlyph(stash, iter->font, iter->codepoint, iter->isize, iter->iblur, iter->bitmapOption);
        if (glyph != nullptr) {
            quadOf(stash, iter->font, iter->prevGlyphIndex, glyph, iter->scale, iter->spacing, &iter->nextx,
                   &iter->nexty, quad);
            iter->prevGlyphIndex = glyph->index;
            iter->hasBitmap = glyph->x0 >= 0 && glyph->y0 >= 0;
        } else {
            // A glyph that could not be had still counts as a step: the quad is all zeros, the pen
            // stays where it is, and the text goes on.
            memset(quad, 0, sizeof(*quad));
            iter->prevGlyphIndex = -1;
            iter->hasBitmap = 0;
        }
        iter->next = str;
        return 1;
    }
    // Bytes ran out without a complete code point (a malformed or cut sequence): no glyph comes out.
    iter->next = str;
    return 0;
}

// Measures without drawing and returns the pen advance, which can differ from the width of the box
// in `bounds`. `bounds` may be null; with no usable font the result is 0 and `bounds` is not
// written.
float fstTextBounds(FSTcontext* stash, float x, float y, const char* str, const char* end, float* bounds) {
    FSTstate* state = getState(stash);
    unsigned int codepoint = 0;
    unsigned int utf8state = 0;
    FSTquad q;
    int prevGlyphIndex = -1;
    FSTfont* font = stateFont(stash, state);
    if (font == nullptr)
        return 0;

    short isize = fst__isize(state->size);
    short iblur = toShort(state->blur);
    // Takes the size of the state as the em size here: size 12 with fh 1200 and 1000 units per em
    // is measured as 144 tenths.
    short isizeEm = toShort((float)isize * (float)font->fh / (float)font->unitsPerEm);
    float scale = (isizeEm / 10.0f) / (float)font->fh;

    y += vertAlign(stash, font, state->align, isizeEm);
    float minx = x, maxx = x;
    float miny = y, maxy = y;
    float startx = x;
    if (end == nullptr)
        end = str + strlen(str);

    for (; str != end; ++str) {
        if (decutf8(&utf8state, &codepoint, *(const unsigned char*)str))
            continue;
        // Asks for metrics only, so measuring takes no atlas space and cannot fail because the
        // atlas is full.
        FSTglyph* glyph = fst__getGlyph(stash, font, codepoint, isizeEm, iblur, FST_GLYPH_BITMAP_OPTIONAL);
        if (glyph != nullptr) {
            fst__getQuad(stash, font, prevGlyphIndex, glyph, scale, state->spacing, &x, &y, &q);
            if (q.x0 < minx)
                minx = q.x0;
            if (q.x1 > maxx)
                maxx = q.x1;
            // Which of y0 and y1 is smaller depends on the direction of the y axis, so the two
            // cases compare them the other way round.
            if (stash->params.flags & FST_ZERO_TOPLEFT) {
                if (q.y0 < miny)
                    miny = q.y0;
                if (q.y1 > maxy)
                    maxy = q.y1;
            } else {
                if (q.y1 < miny)
                    miny = q.y1;
                if (q.y0 > maxy)
                    maxy = q.y0;
            }
            prevGlyphIndex = glyph->index;
        } else {
            prevGlyphIndex = -1;
        }
    }
    // The text was laid out from x as if left-aligned, and the box is moved afterwards: an advance
    // of 80 shifts it by -80 for right and -40 for centred text.
    float advance = x - startx;
    if (state->align & FST_ALIGN_LEFT) {
        // left: nothing
    } else if (state->align & FST_ALIGN_RIGHT) {
        minx -= advance;
        maxx -= advance;
    } else if (state->align & FST_ALIGN_CENTER) {
        minx -= advance * 0.5f;
        maxx -= advance * 0.5f;
    }
    if (bounds) {
        bounds[0] = minx;
        bounds[1] = miny;
        bounds[2] = maxx;
        bounds[3] = maxy;
    }
    return advance;
}

void fstLineBounds(FSTcontext* stash, float y, float* miny, float* maxy) {
    FSTstate* state = getState(stash);
    FSTfont* font = stateFont(stash, state);
    // Without a usable font miny and maxy are left unwritten, so callers should give them a value
    // beforehand.
    if (font == nullptr)
        return;
    short isize = fst__isize(state->size);
    y += vertAlign(stash, font, state->align, isize);
    // With the origin at the top, baseline y = 100, ascender 0.8 and isize 200, the line runs from
    // 84 to 104.
    if (stash->params.flags & FST_ZERO_TOPLEFT) {
        *miny = y - font->ascender * (float)isize / 10.0f;
        *maxy = *miny + font->lineh * isize / 10.0f;
    } else {
        *maxy = y + font->descender * (float)isize / 10.0f;
        *miny = *maxy - font->lineh * isize / 10.0f;
    }
}

void fstVertMetrics(FSTcontext* stash, float* ascender, float* descender, float* lineh) {
    FSTstate* state = getState(stash);
    FSTfont* font = stateFont(stash, state);
    if (font == nullptr)
        return;
    short isize = fst__isize(state->size);
    // Each output is optional. The descender comes out negative for fonts that reach below the
    // baseline.
    if (ascender)
        *ascender = font->ascender * isize / 10.0f;
    if (descender)
        *descender = font->descender * isize / 10.0f;
    if (lineh)
        *lineh = font->lineh * isize / 10.0f;
}

const unsigned char* fstGetTextureData(FSTcontext* stash, int* width, int* height) {
    if (width != nullptr)
        *width = stash->params.width;
    if (height != nullptr)
        *height = stash->params.height;
    // One byte of coverage per pixel, rows `width` apart. The stash owns the memory, and
    // fstResetAtlas may move it, so do not keep the pointer across a reset.
    return stash->texData;
}

// Hands over the changed area once and then marks it clean, so a caller that gets 1 must upload
// the rectangle; the next call reports only later changes.
int fstValidateTexture(FSTcontext* stash, int* dirty) {
    if (stash->dirtyRect[0] < stash->dirtyRect[2] && stash->dirtyRect[1] < stash->dirtyRect[3]) {
        dirty[0] = stash->dirtyRect[0];
        dirty[1] = stash->dirtyRect[1];
        dirty[2] = stash->dirtyRect[2];
        dirty[3] = stash->dirtyRect[3];
        stash->dirtyRect[0] = stash->params.width;
        stash->dirtyRect[1] = stash->params.height;
        stash->dirtyRect[2] = 0;
        stash->dirtyRect[3] = 0;
        return 1;
    }
    return 0;
}

// Empties the atlas and gives it a new size. On success every cached glyph is gone, so FSTglyph
// pointers and texture coordinates obtained before must not be used.
int fstResetAtlas(FSTcontext* stash, int width, int height) {
    if (stash == nullptr)
        return 0;
    // Flush what is pending to the callbacks, if the owner gave any.
    if (stash->params.renderUpdate != nullptr) {
        // Pending pixels and vertices go out first, since the vertices carry texture coordinates
        // of the old layout.
        int dirty[4];
        if (fstValidateTexture(stash, dirty))
            stash->params.renderUpdate(stash->params.userPtr, dirty, stash->texData);
    }
    if (stash->nverts > 0 && stash->params.renderDraw != nullptr)
        stash->params.renderDraw(stash->params.userPtr, stash->verts, stash->tcoords, stash->colors, stash->nverts);
    stash->nverts = 0;
    if (stash->params.renderResize != nullptr) {
        if (stash->params.renderResize(stash->params.userPtr, width, height) == 0)
            return 0;
    }
    // Skyline segments and glyph corners are stored as shorts, hence the upper limit.
    if (width <= 0 || height <= 0 || width > 32767 || height > 32767)
        return 0;
    // The bitmap first: on failure the atlas keeps describing the bitmap it has.
    unsigned char* tex = (unsigned char*)realloc(stash->texData, (size_t)width * height);
    if (tex == nullptr)
        return 0;
    stash->texData = tex;
    atlasReset(stash->atlas, width, height);
    // realloc keeps the old bytes, which make no sense with a new row length, so the whole bitmap
    // is cleared.
    memset(stash->texData, 0, (size_t)width * height);
    stash->dirtyRect[0] = width;
    stash->dirtyRect[1] = height;
    stash->dirtyRect[2] = 0;
    stash->dirtyRect[3] = 0;
    for (int i = 0; i < stash->nfonts; i++) {
        FSTfont* font = stash->fonts[i];
        // The records point to places in the old bitmap. Hash heads and direct tables are emptied
        // with them, since they hold indices into the dropped records; fallbacks and cached
        // kerning do not depend on the atlas and stay.
        font->nglyphs = 0;
        for (int j = 0; j < FST_HASH_LUT_SIZE; j++)
            font->lut[j] = -1;
        resetDirect(font);
    }
    // Set before addWhiteRect, which uses params.width as the row length.
    stash->params.width = width;
    stash->params.height = height;
    stash->itw = 1.0f / stash->params.width;
    stash->ith = 1.0f / stash->params.height;
    addWhiteRect(stash, 2, 2);
    return 1;
}

} // extern "C"
