/*
 * Pins down the string class by its text, size, capacity and whether its bytes moved, then the
 * split, replace, path and format operations built on it. The growth cases keep a std::string and
 * a computed capacity beside the string and compare after the appends. SteeredAlloc replaces the
 * allocator so that growth in place, by a move or not at all can be forced and counted; its state
 * is static, so a case calls reset before relying on it. Formatting is checked against literals
 * and against libcFormat. A few cases at the end cover the container and memory helpers the
 * strings are used with.
 */
#include "common/private/Memory.h"
#include "common/private/stringT.h"
#include "tinystl/unordered_map.h"
#include "tinystl/vector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using Pieces = std::vector<std::string>;

// Copies by size and not up to the first zero, so a piece with a zero byte inside would not
// compare equal to a shorter one.
Pieces toStd(const std::vector<stringT>& v) {
    Pieces out;
    for (const stringT& s : v)
        out.emplace_back(s.c_str(), s.size());
    return out;
}

// Declared here because the append cases use it well before its definition beside libcFormat.
std::string str(const stringT& s);

// Seven bytes and their terminating zero fill the eight inline bytes. A constructed heap string
// gets a capacity equal to its length, 8 here, with no spare room, unlike one that grew by
// appending.
TEST(StringT, SevenBytesInlineEightBytesOnExactHeapBlock) {
    stringT seven("1234567");
    EXPECT_TRUE(seven.isInline());
    EXPECT_EQ(seven.capacity(), 8u);
    stringT eight("12345678");
    EXPECT_FALSE(eight.isInline());
    EXPECT_EQ(eight.capacity(), 8u);
    EXPECT_STREQ(eight.c_str(), "12345678");
    stringT empty;
    EXPECT_TRUE(empty.isInline());
    EXPECT_EQ(empty.size(), 0u);
    EXPECT_EQ(empty.c_str()[0], 0);
    stringT fromNull(static_cast<const char*>(nullptr));
    EXPECT_TRUE(fromNull.empty());
}

// Appending leaves the inline form one byte sooner than construction does. The seventh byte gives
// 6 + 1 + 1 = 8, which reaches the capacity, so the text moves to (3 * 7 + 3) / 2 = 12, while a
// string constructed from seven bytes stays inline.
TEST(StringT, AppendGrowsByHalfAgain) {
    stringT s;
    for (int i = 0; i < 6; ++i)
        s.append("x", 1);
    EXPECT_TRUE(s.isInline());
    s.append("x", 1);
    EXPECT_FALSE(s.isInline());
    EXPECT_EQ(s.capacity(), 12u);
    for (int i = 0; i < 5; ++i)
        s.append("y", 1); // at size 10: 10 + 1 + 1 >= 12 grows to 18
    EXPECT_EQ(s.size(), 12u);
    EXPECT_EQ(s.capacity(), 18u);
    EXPECT_STREQ(s.c_str(), "xxxxxxxyyyyy");
}

// A copy takes its capacity from the length of the text and not from the source: 20 appends of two
// bytes leave 40 bytes, and the copy has exactly 40 whatever room the source had grown to.
TEST(StringT, CopiesFollowTheAssignRule) {
    stringT built;
    for (int i = 0; i < 20; ++i)
        built.append("ab", 0);
    stringT copy(built);
    EXPECT_EQ(copy.capacity(), 40u);
    EXPECT_EQ(copy, built);
    stringT small("abc");
    stringT smallCopy = small;
    EXPECT_TRUE(smallCopy.isInline());
    smallCopy = built;
    EXPECT_EQ(smallCopy.size(), 40u);
    // Assignment must not release or overwrite its own text before reading it.
    smallCopy = smallCopy; // self-assignment
    EXPECT_EQ(smallCopy.size(), 40u);
}

// A length of 0 means different things by operation. In append, and for a view in a concatenation,
// it means the text is measured up to its zero, so "x" + ("zw", 0) gives "xzw". The stringT
// constructor takes it literally and gives an empty string. A null pointer adds nothing, whatever
// length comes with it.
TEST(StringT, ZeroLengthMeansUpToTheZero) {
    stringT s("ab");
    s.append("cd", 0);
    s.append(nullptr, 3);
    EXPECT_STREQ(s.c_str(), "abcd");
    EXPECT_TRUE(stringT("abc", 0u).empty());
    stringT withZero("a\0b", 3);
    EXPECT_EQ(withZero.size(), 3u);
    stringview a("xy", 1);
    stringview b("zw", 0);
    EXPECT_STREQ((a + b).c_str(), "xzw");
    EXPECT_STREQ((a + stringview(nullptr, 0)).c_str(), "x");
    EXPECT_STREQ((a + stringT("!")).c_str(), "x!");
    stringview toZero("abc", stringT::kViewToZero);
    EXPECT_STREQ((toZero + stringview("de", stringT::kViewToZero)).c_str(), "abcde");
    EXPECT_STREQ(("pre" + stringT("fix")).c_str(), "prefix");
    EXPECT_STREQ((static_cast<const char*>(nullptr) + stringT("fix")).c_str(), "fix");
    EXPECT_STREQ((stringT("a") + 'b').c_str(), "ab");
}

// Appending in chunks of each size: after every append the text, the capacity and whether the text moved follow
// the append rule (s + n + 1 >= capacity moves to capacity (3 (s + n) + 3) / 2).
TEST(StringT, AppendCapacitiesFollowTheRule) {
    struct Case {
        size_t chunk;
        int appends;
    };
    const Case kCases[] = {{1, 200}, {2, 100}, {5, 60}, {6, 64}, {7, 40}, {8, 30}, {13, 30}, {100, 20}, {4096, 6}};
    for (const Case& c : kCases) {
        stringT s;
        std::string expected;
        // The expected capacity is carried along by the rule alone, starting from the 8 inline
        // bytes, so one wrong step shows at that append and at later ones.
        size_t capacity = 8;
        for (int i = 0; i < c.appends; ++i) {
            std::string chunk(c.chunk, static_cast<char>('a' + i % 26));
            const char* before = s.c_str();
            s.append(chunk.data(), static_cast<unsigned>(chunk.size()));
            size_t total = expected.size() + chunk.size();
            bool moves = total + 1 >= capacity;
            if (moves)
                capacity = (3 * total + 3) / 2;
            expected += chunk;
            ASSERT_EQ(str(s), expected) << c.chunk << " #" << i;
            ASSERT_EQ(s.capacity(), capacity) << c.chunk << " #" << i;
            ASSERT_EQ(s.c_str()[s.size()], 0);
            // The address is compared only when no move is due. The opposite is not asserted,
            // because a reallocation may grow a block where it stands.
            if (!moves) {
                ASSERT_EQ(s.c_str(), before) << c.chunk << " #" << i;
            }
        }
    }
    // Six bytes at a time: the moves land on these capacities.
    stringT s;
    // Records a capacity when it differs from the last one. The first append ends at 6 bytes and
    // stays at 8; the second makes 12 and moves to (36 + 3) / 2 = 19; the third makes 18, where 18
    // + 1 reaches 19, and moves to 28.
    std::vector<uint32_t> capacities;
    for (int i = 0; i < 64; ++i) {
        s.append("abcdef", 6);
        if (capacities.empty() || capacities.back() != s.capacity())
            capacities.push_back(s.capacity());
    }
    EXPECT_EQ(capacities, (std::vector<uint32_t>{8, 19, 28, 46, 73, 109, 163, 244, 370, 559}));
}

// The move happens when size + 1 reaches the capacity, not one byte earlier or later.
TEST(StringT, AppendAtTheCapacityBoundary) {
    struct Case {
        size_t reserved; // 0: inline (capacity 8); else reserve(reserved) gives capacity reserved + 2
        size_t start;    // bytes appended first
        size_t n;        // then these
        bool moves;      // on the second append
        uint32_t capacity;
    };
    // With capacity 20, a total of 18 gives 18 + 1 = 19 and stays, while 19 gives 20 and moves to
    // (57 + 3) / 2 = 30. How the total is split between the two appends makes no difference.
    // Inline, the same edge lies between 6 and 7 bytes.
    const Case kCases[] = {
        {18, 18, 0, false, 20}, {18, 17, 1, false, 20}, {18, 18, 1, true, 30},  {18, 10, 8, false, 20},
        {18, 10, 9, true, 30},  {18, 0, 18, false, 20}, {18, 0, 19, true, 30},  {18, 17, 2, true, 30},
        {18, 18, 100, true, 178}, {0, 3, 3, false, 8},  {0, 3, 4, true, 12},    {0, 0, 6, false, 8},
        {0, 0, 7, true, 12},    {0, 5, 1, false, 8},    {0, 6, 1, true, 12},
    };
    for (const Case& c : kCases) {
        stringT s;
        if (c.reserved)
            s.reserve(c.reserved);
        std::string first(c.start, 'x'), more(c.n, 'y');
        if (c.start)
            s.append(first.data(), static_cast<unsigned>(c.start));
        const char* before = s.c_str();
        if (c.n)
            s.append(more.data(), static_cast<unsigned>(c.n));
        // Comparing addresses works both ways here: these blocks are small enough to be copied to
        // a new block while the old one still exists, so a move always changes the address.
        EXPECT_EQ(s.c_str() != before, c.moves) << c.start << " + " << c.n;
        EXPECT_EQ(s.capacity(), c.capacity) << c.start << " + " << c.n;
        EXPECT_EQ(str(s), first + more);
    }
}

// Appending a part of the string itself, with and without a move (the source must survive the move).
TEST(StringT, AppendOfItsOwnBytes) {
    struct Case {
        const char* text;
        size_t offset;
        size_t n; // 0: up to the terminating zero
        const char* expected;
    };
    const Case kCases[] = {
        {"abcdef", 0, 6, "abcdefabcdef"},         // inline, moves
        {"abc", 0, 3, "abcabc"},                  // inline, stays
        {"abc", 1, 0, "abcbc"},                   // up to the zero
        {"abcdefghijklmnop", 4, 4, "abcdefghijklmnopefgh"},
        {"abcdefghijklmnop", 0, 16, "abcdefghijklmnopabcdefghijklmnop"},
        {"abcdefghijklmnop", 15, 1, "abcdefghijklmnopp"},
        {"abcdefghijklmnop", 16, 0, "abcdefghijklmnop"}, // the terminating zero itself: nothing
    };
    for (const Case& c : kCases) {
        stringT s(c.text);
        // The source pointer is taken before the append, so it points into storage that the append
        // may give up. The bytes have to be copied from the old block before it goes, or read from
        // the new one.
        s.append(s.c_str() + c.offset, static_cast<unsigned>(c.n));
        EXPECT_STREQ(s.c_str(), c.expected) << c.text << " @" << c.offset;
        stringT grown(c.text);
        // The longest result is 32 bytes, well within the reserved 64, so the same appends also
        // run where source and destination share one block that stays put.
        grown.reserve(64); // room: no move
        const char* before = grown.c_str();
        grown.append(grown.c_str() + c.offset, static_cast<unsigned>(c.n));
        EXPECT_STREQ(grown.c_str(), c.expected);
        EXPECT_EQ(grown.c_str(), before);
    }
    // Doubling itself repeatedly, each time through a move.
    stringT s("ab");
    std::string expected("ab");
    for (int i = 0; i < 12; ++i) {
        // The source is as long as the whole text, and twelve doublings of two bytes reach 8192,
        // so the moves happen both below and above the size where growth turns to reallocation.
        s += s;
        expected += expected;
    }
    EXPECT_EQ(str(s), expected);
    stringT c("xyz");
    // The text is 3 + i bytes long when position i is read, so the index stays inside it and the
    // appended bytes repeat the pattern "xyz".
    for (int i = 0; i < 20; ++i)
        c += c[i];
    EXPECT_EQ(str(c), "xyzxyzxyzxyzxyzxyzxyzxy");
}

TEST(StringT, EmptyAppendsChangeNothing) {
    stringT inlineText("abc");
    // Twelve bytes at capacity 12 have no spare room. The append rule applied to zero new bytes
    // would still ask for a move, since 12 + 0 + 1 >= 12, so an empty append has to return before
    // the rule is looked at.
    stringT heapText("abcdefghijkl");
    for (stringT* s : {&inlineText, &heapText}) {
        std::string before = str(*s);
        uint32_t capacity = s->capacity();
        const char* data = s->c_str();
        s->append("", 0);
        s->append(nullptr, 4);
        s->append(stringT());
        *s += "";
        EXPECT_EQ(str(*s), before);
        EXPECT_EQ(s->capacity(), capacity);
        EXPECT_EQ(s->c_str(), data);
        EXPECT_EQ(s->c_str()[s->size()], 0);
    }
}

TEST(StringT, VeryLongAppends) {
    std::string big(3 << 20, 0);
    // The letters change from byte to byte, so a block copied to the wrong offset or cut short
    // does not pass for the right one.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>('a' + i * 7 % 26);
    stringT s("head");
    s.append(big.data(), static_cast<unsigned>(big.size()));
    EXPECT_EQ(s.size(), big.size() + 4);
    EXPECT_EQ(s.capacity(), (3 * (big.size() + 4) + 3) / 2);
    EXPECT_EQ(str(s), "head" + big);
    s.append(s.c_str(), s.size()); // itself, through a move
    EXPECT_EQ(str(s), "head" + big + "head" + big);
    // A size past the 32-bit fields is refused whole, before any byte is read.
    stringT small("keep");
    // The source is one byte and its zero, so the size must be turned down before copying starts.
    // Four bytes of text plus this count no longer fit in 32 bits.
    small.appendBytes("x", size_t(0xFFFFFFFF));
    EXPECT_EQ(str(small), "keep");
    EXPECT_EQ(small.capacity(), 8u);
    // The low 32 bits of 1 << 33 are all zero. A size narrowed before it is checked would look
    // like 0, and the resize below would then empty the text instead of being refused.
    small.reserve(size_t(1) << 33);
    EXPECT_EQ(small.capacity(), 8u);
    small.resize(size_t(1) << 33, 'q');
    EXPECT_EQ(str(small), "keep");
}

// Reserved room holds appends up to the reserved size without a move (join reserves its total).
TEST(StringT, ReservedRoomTakesAppendsWithoutMoving) {
    // The sizes lie on both sides of the inline limit: 6 still fits the eight inline bytes under
    // the append rule, 7 does not.
    const size_t kSizes[] = {0, 5, 6, 7, 8, 20, 384, 1000};
    for (size_t n : kSizes) {
        stringT s;
        s.reserve(n);
        // The address is taken after reserve, which may itself move the text; from here on it must
        // not change.
        const char* data = s.c_str();
        EXPECT_EQ(s.size(), 0u);
        EXPECT_EQ(s.c_str()[0], 0);
        for (size_t i = 0; i < n; ++i)
            s += static_cast<char>('0' + i % 10);
        EXPECT_EQ(s.c_str(), data) << n;
        EXPECT_EQ(s.size(), n);
    }
    stringT text("abcdefghij");
    text.reserve(4); // never shrinks
    EXPECT_STREQ(text.c_str(), "abcdefghij");
    EXPECT_EQ(text.capacity(), 10u);
    text.resize(3);
    EXPECT_STREQ(text.c_str(), "abc");
    // Twelve bytes do not fit the capacity of 10, so this resize has to grow the block, keep "abc"
    // and fill the rest with dots.
    text.resize(12, '.');
    EXPECT_STREQ(text.c_str(), "abc.........");
    std::vector<stringT> items{"alpha", "beta", "gamma"};
    stringT joined = stringT::join(items, "--");
    EXPECT_STREQ(joined.c_str(), "alpha--beta--gamma");
    // The total is 5 + 4 + 5 letters plus two separators of two bytes, 18, and reserve adds 2 to
    // that. A move along the way would have left another capacity.
    EXPECT_EQ(joined.capacity(), 18u + 2); // reserved once, never moved
}

// Six bytes sit inline and the total of 12 needs a heap block, so the source is the inline text
// that is being replaced.
TEST(StringT, AppendOfItsOwnBytesSurvivesGrowth) {
    stringT s("abcdef");
    s.append(s.c_str(), s.size());
    EXPECT_STREQ(s.c_str(), "abcdefabcdef");
}

// An allocator policy the tests steer: reallocation in place (blocks are allocated with room to spare), by a move
// (the old block filled with junk before it is freed, so a read from it shows) or failing; allocation can fail
// too. It counts its calls.
struct SteeredAlloc {
    enum Realloc { InPlace, Moves, Fails };
    static inline Realloc realloc = Moves;
    static inline bool failAllocate = false;
    static inline int allocations = 0, reallocations = 0, frees = 0;
    // Maps each live block to its real size. An entry goes when its block is freed or moved away,
    // so an empty map means that nothing is left allocated, and room.at throws for a pointer that
    // is not a live block.
    static inline std::map<void*, size_t> room;

    // Leaves room alone on purpose: a string may still own a block when the mode changes, and its
    // entry is needed when that block is freed.
    static void reset(Realloc mode) {
        realloc = mode;
        failAllocate = false;
        allocations = reallocations = frees = 0;
    }
    static void* static_allocate(size_t bytes) {
        if (failAllocate)
            return nullptr;
        ++allocations;
        // Twice the size asked for gives a block room to grow by half in place. A block made by
        // static_reallocate gets exactly its size, so a further growth of it has to move.
        size_t real = bytes * 2;
        void* p = malloc(real);
        room[p] = real;
        return p;
    }
    static void static_deallocate(void* p, size_t bytes) {
        ++frees;
        // The string must pass back a size that the block really had.
        EXPECT_LE(bytes, room.at(p));
        room.erase(p);
        free(p);
    }
    static void* static_reallocate(void* p, size_t oldBytes, size_t bytes) {
        ++reallocations;
        EXPECT_LE(oldBytes, room.at(p));
        // Like the C function, a failed reallocation leaves the old block and its entry valid, so
        // the string can go on using it.
        if (realloc == Fails)
            return nullptr;
        if (realloc == InPlace && bytes <= room.at(p))
            return p;
        void* q = malloc(bytes);
        room[q] = bytes;
        memcpy(q, p, std::min(oldBytes, bytes));
        // Overwrites the whole old block, spare room included, after the copy, so that a late read
        // from it gives junk instead of the right text by luck.
        memset(p, 0xEE, room.at(p));
        room.erase(p);
        free(p);
        return q;
    }
};
using SteeredString = tinystl::stringT<SteeredAlloc>;

std::string str(const SteeredString& s) {
    return std::string(s.c_str(), s.size());
}

// Blocks up to 1 KiB move by allocate, copy and free; past it they grow by reallocation, in place or moved.
// Either way the text, its zero and the capacities follow the append rule.
TEST(StringT, GrowthPastOneKiBReallocates) {
    for (SteeredAlloc::Realloc mode : {SteeredAlloc::InPlace, SteeredAlloc::Moves}) {
        SteeredAlloc::reset(mode);
        int allocations = 0, reallocations = 0, frees = 0, inPlace = 0;
        {
            SteeredString s;
            std::string expected;
            size_t capacity = 8;
            // The appends total 4440 bytes. Capacities run 57, 112, 168, 279, 445, 667, 1000 and
            // then 1500, 2277, 3442, 5163, so four growths go past 1 KiB.
            for (int i = 0; i < 120; ++i) {
                std::string chunk(37, static_cast<char>('a' + i % 26));
                const char* before = s.c_str();
                s.append(chunk.data(), static_cast<unsigned>(chunk.size()));
                expected += chunk;
                if (expected.size() + 1 >= capacity) {
                    bool wasInline = capacity == 8;
                    capacity = (3 * expected.size() + 3) / 2;
                    if (wasInline) {
                        // Leaving the inline form allocates without a free, as there is no old
                        // block.
                        ++allocations;
                    } else if (capacity + 1 > 1024) {
                        // The new size decides, and a block takes capacity + 1 bytes. The growth
                        // from 1000 to 1500 is therefore the first reallocation, although the old
                        // block is still under 1 KiB. Its spare room of 2 * 1001 bytes holds the
                        // 1501 needed, so the InPlace mode keeps the address.
                        ++reallocations;
                        inPlace += s.c_str() == before;
                    } else {
                        ++allocations;
                        ++frees;
                    }
                }
                ASSERT_EQ(str(s), expected) << mode << " #" << i;
                ASSERT_EQ(s.capacity(), capacity) << mode << " #" << i;
                ASSERT_EQ(s.c_str()[s.size()], 0);
            }
            EXPECT_EQ(SteeredAlloc::allocations, allocations);
            EXPECT_EQ(SteeredAlloc::reallocations, reallocations);
            EXPECT_EQ(SteeredAlloc::frees, frees);
            EXPECT_GT(reallocations, 3);
            if (mode == SteeredAlloc::InPlace)
                EXPECT_GT(inPlace, 0); // the first growth past 1 KiB fits the spare room
            else
                EXPECT_EQ(inPlace, 0);
        }
        // Leaving the scope destroys the string, which frees its last block: one more than was
        // counted during the appends.
        EXPECT_EQ(SteeredAlloc::frees, frees + 1);
        EXPECT_TRUE(SteeredAlloc::room.empty());
    }
}

// A part of the string appended to itself while its block grows: the bytes are read where the text went, not
// from the old block (which the moving reallocation fills with junk).
TEST(StringT, AppendOfItsOwnBytesDuringAReallocation) {
    struct Case {
        size_t offset;
        size_t n;
    };
    // In the InPlace mode these cases take both ways. The block of 1052 bytes has room for 2104;
    // adding 50 or 1 bytes fits there, while adding 400 needs 2176 and adding 700 needs 2626, so
    // those move after all.
    const Case kCases[] = {{0, 700}, {650, 50}, {699, 1}, {0, 400}, {300, 400}};
    for (SteeredAlloc::Realloc mode : {SteeredAlloc::InPlace, SteeredAlloc::Moves}) {
        for (const Case& c : kCases) {
            SteeredAlloc::reset(mode);
            std::string base;
            for (size_t i = 0; i < 700; ++i)
                base += static_cast<char>('A' + i * 7 % 26);
            SteeredString s;
            s.append(base.data(), 700); // capacity 1051: a block past 1 KiB, the next move reallocates
            ASSERT_EQ(s.capacity(), 1051u);
            // 1049 + 1 is still below 1051, so this append stays. One byte more makes 1050 + 1
            // reach the capacity, which is why even the case of a single byte reallocates.
            s.append(base.data(), 349); // size 1049: the next append moves
            std::string expected = base + base.substr(0, 349);
            int reallocations = SteeredAlloc::reallocations;
            s.append(s.c_str() + c.offset, static_cast<unsigned>(c.n));
            expected += expected.substr(c.offset, c.n);
            EXPECT_EQ(SteeredAlloc::reallocations, reallocations + 1);
            EXPECT_EQ(str(s), expected) << mode << " @" << c.offset << " +" << c.n;
            EXPECT_EQ(s.capacity(), (3 * expected.size() + 3) / 2);
        }
        // The whole text onto itself, through several reallocations.
        SteeredAlloc::reset(mode);
        // Nine doublings of ten bytes end at 5120, so the text goes from inline through copied
        // blocks to reallocated ones with itself as the source each time.
        SteeredString s("0123456789");
        std::string expected("0123456789");
        for (int i = 0; i < 9; ++i) {
            s += s;
            expected += expected;
        }
        EXPECT_EQ(str(s), expected);
        EXPECT_GT(SteeredAlloc::reallocations, 0);
    }
}

// A failed allocation or reallocation refuses the append, reserve or resize and leaves the string as it was (no
// block lost: the leak check of the sanitizer build sees it); a size past the 32-bit fields is refused before
// the allocator is asked.
TEST(StringT, RefusedGrowthLeavesTheStringAsItWas) {
    struct Case {
        size_t start; // bytes appended first (by chunks of 37)
        bool failAllocate;
        bool failRealloc;
        size_t n; // then this many bytes
    };
    // Below 1 KiB growth asks for a new block and above it for a reallocation, so each row makes
    // the call fail that its growth will use. The starting lengths leave too little room for the
    // bytes that follow, or the refusal would never be reached.
    const Case kCases[] = {
        {5, true, false, 10},     // inline to heap
        {100, true, false, 100},  // heap to heap under 1 KiB
        {900, false, true, 500},  // past 1 KiB
        {900, false, true, 4096}, // past 1 KiB, far
    };
    for (const Case& c : kCases) {
        SteeredAlloc::reset(SteeredAlloc::Moves);
        SteeredString s;
        std::string expected;
        // The last chunk is cut to what is missing, so the length ends exactly at start: 100 is
        // built as 37 + 37 + 26.
        while (expected.size() < c.start) {
            std::string chunk(std::min<size_t>(37, c.start - expected.size()), static_cast<char>('a' + expected.size() % 26));
            s.append(chunk.data(), static_cast<unsigned>(chunk.size()));
            expected += chunk;
        }
        const char* data = s.c_str();
        uint32_t capacity = s.capacity();
        SteeredAlloc::failAllocate = c.failAllocate;
        SteeredAlloc::realloc = c.failRealloc ? SteeredAlloc::Fails : SteeredAlloc::Moves;
        std::string more(c.n, 'z');
        s.append(more.data(), static_cast<unsigned>(more.size()));
        s.append(s.c_str(), s.size()); // itself
        // Reserve and resize ask for the same total as the refused append, so they need the same
        // growth and must leave text, address and capacity alone too.
        s.reserve(c.start + c.n);
        s.resize(c.start + c.n, 'q');
        EXPECT_EQ(str(s), expected) << c.start << " + " << c.n;
        EXPECT_EQ(s.c_str(), data);
        EXPECT_EQ(s.capacity(), capacity);
        EXPECT_EQ(s.c_str()[s.size()], 0);
        // The allocator works again: so does the string.
        SteeredAlloc::reset(SteeredAlloc::Moves);
        s.append(more.data(), static_cast<unsigned>(more.size()));
        EXPECT_EQ(str(s), expected + more);
    }
    SteeredAlloc::reset(SteeredAlloc::Moves);
    SteeredString s("keep");
    // Through a pointer the compiler cannot see the size of (the bytes are never read: the append is refused).
    const char* volatile one = "x";
    s.appendBytes(one, size_t(0xFFFFFFFF));
    s.reserve(size_t(1) << 33);
    s.resize(size_t(1) << 33, 'q');
    EXPECT_EQ(str(s), "keep");
    // The text "keep" fits inline and the counters were just reset, so zero calls shows that the
    // sizes were refused before the allocator was reached.
    EXPECT_EQ(SteeredAlloc::allocations + SteeredAlloc::reallocations, 0);
}

TEST(StringT, SplitKeepsEmptyPieces) {
    struct Case {
        const char* text;
        const char* separators;
        bool trim;
        Pieces expected;
    };
    // Each character of the separator text separates by itself, so ",;" splits at either one. A
    // separator at the end leaves an empty last piece, and an empty text gives one empty piece,
    // not none. Trimming applies to each piece after the split.
    const Case kCases[] = {
        {"a,b,,c", ",", false, {"a", "b", "", "c"}},
        {"a,", ",", false, {"a", ""}},
        {"", ",", false, {""}},
        {" a ; b ", ";", true, {"a", "b"}},
        {" a ; b ", ";", false, {" a ", " b "}},
        {"a;b,c", ",;", false, {"a", "b", "c"}},
        {"\t x\r\n", ";", true, {"x"}},
    };
    for (const Case& c : kCases) {
        std::vector<stringT> out;
        stringT(c.text).split(c.separators, out, c.trim);
        EXPECT_EQ(toStd(out), c.expected) << c.text;
    }
    // Split adds to the vector it is given and does not clear it, so a caller that reuses one must
    // empty it first.
    std::vector<stringT> appended{stringT("keep")};
    stringT("x").split(",", appended);
    EXPECT_EQ(appended.size(), 2u);
}

TEST(StringT, ReplaceFirstAndAll) {
    struct Case {
        const char* text;
        const char* from;
        const char* to;
        const char* all;
        const char* first;
    };
    // Matches are taken from left to right without overlap: "aaaa" holds "aa" at 0 and at 2,
    // giving "bb", and replacing the first alone gives "baa". The rows also cover replacements
    // shorter than, as long as and longer than what they replace.
    const Case kCases[] = {
        {"aaaa", "aa", "b", "bb", "baa"},          {"abc", "x", "y", "abc", "abc"},
        {"a.b.c", ".", "::", "a::b::c", "a::b.c"}, {"xx", "xx", "", "", ""},
        {"hello", "lo", "p!", "help!", "help!"},
    };
    for (const Case& c : kCases) {
        EXPECT_STREQ(stringT(c.text).replaceAll(c.from, c.to).c_str(), c.all) << c.text;
        EXPECT_STREQ(stringT(c.text).replace(c.from, c.to).c_str(), c.first) << c.text;
    }
    // A view with the "to the zero" size is measured first.
    stringview from("aa", stringT::kViewToZero);
    EXPECT_STREQ(stringT("aaa").replaceAll(from, "b").c_str(), "ba");
}

TEST(StringT, TrimSelfOnlyTheFourBlanks) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // Space, tab, carriage return and line feed go from both ends, while blanks between letters
    // stay. A vertical tab is kept, although isspace would count it.
    const Case kCases[] = {
        {"  a b \t\r\n", "a b"}, {" \t\n\r ", ""}, {"", ""}, {"\va\v", "\va\v"}, {"x", "x"},
    };
    for (const Case& c : kCases) {
        stringT s(c.text);
        s.trimSelf();
        EXPECT_STREQ(s.c_str(), c.expected) << c.text;
    }
}

// This is a test of the characters, not of the number: an empty text, a lone minus and "1-2" pass.
// A caller that converts the text must not take true as proof that it holds a valid integer.
TEST(StringT, IsIntegerAcceptsDigitsAndMinus) {
    struct Case {
        const char* text;
        bool expected;
    };
    const Case kCases[] = {{"", true},   {"123", true},  {"-", true},    {"1-2", true},
                           {"--", true}, {"12a", false}, {"1.5", false}, {" 1", false}};
    for (const Case& c : kCases)
        EXPECT_EQ(stringT(c.text).isInteger(), c.expected) << c.text;
}

TEST(StringT, EraseByPositionAndByPointer) {
    struct Case {
        int pos;
        int count;
        const char* expected;
    };
    // A count of -1 erases to the end and a count past the end is clipped. A position that is
    // negative, equal to the size or beyond it erases nothing.
    const Case kCases[] = {
        {2, -1, "ab"},  {7, 1, "abcdef"}, {-1, 1, "abcdef"}, {6, 3, "abcdef"},
        {1, 2, "adef"}, {4, 100, "abcd"}, {0, 0, "abcdef"},
    };
    for (const Case& c : kCases) {
        stringT s("abcdef");
        s.erase(c.pos, c.count);
        EXPECT_STREQ(s.c_str(), c.expected) << c.pos << "," << c.count;
    }
    stringT s("abcdef");
    // The end pointer is exclusive, so bytes 1 and 2 go and "adef" remains. Below, a null end
    // pointer erases a single byte, and a start outside the text, or at its terminating zero,
    // changes nothing.
    s.erase(s.c_str() + 1, s.c_str() + 3);
    EXPECT_STREQ(s.c_str(), "adef");
    s.erase(s.c_str(), nullptr);
    EXPECT_STREQ(s.c_str(), "def");
    const char* outside = "zzz";
    s.erase(outside, outside + 1);
    EXPECT_STREQ(s.c_str(), "def");
    s.erase(s.c_str() + s.size(), nullptr);
    EXPECT_STREQ(s.c_str(), "def");
}

// Positions and counts from outside: a count near the top of size_t must not wrap the bound test.
TEST(StringT, SubstrAndFindClipHugeCounts) {
    const size_t npos = stringT::npos;
    struct Case {
        size_t pos;
        size_t count;
        const char* expected;
    };
    // In the first row the count is 2 - 4 wrapped around. Adding the position 4 gives 2, which
    // looks like a valid end inside the six bytes, so the count has to be compared with what is
    // left after the position and not with the sum.
    const Case kCases[] = {
        {4, size_t(2) - 4, "ef"}, {0, npos, "abcdef"}, {2, npos - 1, "cdef"}, {1, 2, "bc"},
        {5, 1, "f"},              {5, 9, "f"},         {6, 1, ""},           {7, npos, ""},
        {npos, 1, ""},            {npos - 1, npos, ""}, {3, 0, ""},
    };
    const stringT s("abcdef");
    for (const Case& c : kCases) {
        stringT r = s.substr(c.pos, c.count);
        EXPECT_STREQ(r.c_str(), c.expected) << c.pos << "," << c.count;
        EXPECT_EQ(r.size(), strlen(c.expected));
    }
    EXPECT_EQ(s.find('a', npos), npos);
    EXPECT_EQ(s.find("ef", npos - 1), npos);
    EXPECT_EQ(s.find("ef", 4), 4u);
    // An empty text is found at the end position itself, which is a valid place to start
    // searching, unlike the positions near npos above.
    EXPECT_EQ(s.find("", 6), 6u);
    stringT e("abcdef");
    // 2 + 0x7FFFFFFF does not fit in an int, so the bound test must not add the two as ints.
    e.erase(2, 0x7FFFFFFF);
    EXPECT_STREQ(e.c_str(), "ab");
}

TEST(StringT, CaseConversions) {
    EXPECT_STREQ(stringT("MiXed-1").toUpperCase().c_str(), "MIXED-1");
    EXPECT_STREQ(stringT("MiXed-1").toLowerCase().c_str(), "mixed-1");
    EXPECT_STREQ(stringT("backgroundColor").convertToLowcaseWithSep().c_str(), "background-color");
    // Each capital becomes a hyphen and its small letter, the first one included, which gives the
    // leading hyphen.
    EXPECT_STREQ(stringT("WebkitBoxFlex").convertToLowcaseWithSep().c_str(), "-webkit-box-flex");
}

TEST(StringT, PathConcat) {
    struct Case {
        const char* base;
        const char* part;
        const char* expected;
    };
    // A leading "./" of the part is dropped and a slash goes between the two unless the base
    // already ends in a slash or backslash. An empty base gets the slash as well, so a relative
    // part turns into "/img.png".
    const Case kCases[] = {
        {"res", "./img.png", "res/img.png"},
        {"res/", "./img.png", "res/img.png"},
        {"", "./img.png", "/img.png"},
        {"res\\", "a", "res\\a"},
        {"res", "./", "res/"},
        {"a", "b/c", "a/b/c"},
    };
    for (const Case& c : kCases) {
        stringT s(c.base);
        s.pathConcat(stringT(c.part));
        EXPECT_STREQ(s.c_str(), c.expected) << c.base << " + " << c.part;
        EXPECT_STREQ((stringT(c.base) / stringview(c.part)).c_str(), c.expected);
    }
}

TEST(StringT, FormatHasNoLengthLimit) {
    EXPECT_STREQ(stringT::format("%d-%s-%.2f", 7, "x", 1.5).c_str(), "7-x-1.50");
    std::string big(10000, 'q');
    stringT s = stringT::format("<%s>", big.c_str());
    EXPECT_EQ(s.size(), 10002u);
    EXPECT_EQ(s[10001], '>');
    EXPECT_TRUE(stringT::format("%s", "").empty());
}

// The C library's answer for the same format and arguments.
std::string libcFormat(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The result has to be shorter than the buffer: vsnprintf returns the length the full text would
// have, and that length is used to copy from buf.
std::string libcFormat(const char* fmt, ...) {
    char buf[1024];
    va_list args;
    va_start(args, fmt);
    int n = vsnprintf(buf, sizeof(buf), fmt, args);
    va_end(args);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// Takes the size from the string, so text behind an embedded zero byte takes part in the
// comparisons.
std::string str(const stringT& s) {
    return std::string(s.c_str(), s.size());
}

TEST(StringT, FormatAnswersFlagsWidthsPrecisionsAndLengths) {
    struct Case {
        stringT got;
        const char* expected;
    };
    // Narrow lengths keep the low bits: 200 as a signed char is -56, and 70000 as a short is 70000
    // - 65536 = 4464. A zero with precision 0 prints no digit, just a sign if asked for. The
    // values 0.125 and 2.5 are exact ties and round to even, 0.12 and 2, while 9.9995 is stored
    // slightly below its decimal form and rounds down. A negative star width, as in the -3, aligns
    // left.
    const Case kCases[] = {
        {stringT::format("%5d|%-5d|%05d|%+d|% d|%.3d|%.0d|%+.0d", 42, 42, -42, 7, 7, 5, 0, 0),
         "   42|42   |-0042|+7| 7|005||+"},
        {stringT::format("%x|%X|%08x|%o|%u|%.4x", 255u, 255u, 0xBEEFu, 8u, 4294967295u, 10u),
         "ff|FF|0000beef|10|4294967295|000a"},
        {stringT::format("%hhd|%hd|%hhu|%ld|%lld|%zu|%jd", 200, 70000, 300, -5L, -9223372036854775807LL - 1,
                         static_cast<size_t>(18446744073709551615ull), static_cast<intmax_t>(-1)),
         "-56|4464|44|-5|-9223372036854775808|18446744073709551615|-1"},
        {stringT::format("[%*d][%-*d][%.*f][%*s]", 4, 1, 4, 2, 1, 2.25, -3, "ab"), "[   1][2   ][2.2][ab ]"},
        {stringT::format("%.2f|%.2f|%.0f|%.0f|%.3f|%f", 0.125, 0.375, 2.5, 3.5, 9.9995, 1.0 / 3),
         "0.12|0.38|2|4|9.999|0.333333"},
        {stringT::format("%+.2f|% .1f|%08.2f|%-8.1f|%.2f|%.1f", 1.5, 2.0, -3.14159, 2.5, -0.0, -0.04),
         "+1.50| 2.0|-0003.14|2.5     |-0.00|-0.0"},
        {stringT::format("%.3s|%-4s|%4s|%c|%-3c|%%|%5.1s", "abcdef", "x", "y", 'z', 'w', "long"),
         "abc|x   |   y|z|w  |%|    l"},
        {stringT::format("%.20f", 0.1), "0.10000000000000000555"},
        {stringT::format("%.1f", 1e15 + 0.5), "1000000000000000.5"},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(str(c.got), c.expected);
}

TEST(StringT, FormatLeavesOtherConversionsToTheCLibrary) {
    int x = 0;
    // The expected text comes from the C library at run time, since results such as the one for %p
    // differ between runs and platforms.
    EXPECT_EQ(str(stringT::format("%e|%g|%a", 1234.5, 0.0001, 1.0)), libcFormat("%e|%g|%a", 1234.5, 0.0001, 1.0));
    EXPECT_EQ(str(stringT::format("%p|%#x|%#o", static_cast<void*>(&x), 255u, 8u)),
              libcFormat("%p|%#x|%#o", static_cast<void*>(&x), 255u, 8u));
    EXPECT_EQ(str(stringT::format("%f|%F|%.2f|%Lf", HUGE_VAL, -HUGE_VAL, NAN, 1.5L)),
              libcFormat("%f|%F|%.2f|%Lf", HUGE_VAL, -HUGE_VAL, NAN, 1.5L));
    EXPECT_EQ(str(stringT::format("%f|%.45f", 1e300, 1e-10)), libcFormat("%f|%.45f", 1e300, 1e-10));
    // Numbered arguments are taken by their number and not in order, so the second one prints
    // first.
    EXPECT_EQ(str(stringT::format("%2$s %1$s", "b", "a")), "a b");
    // A null passed through a variable; the warnings are switched off around the call because the
    // compiler can still see it.
    const char* none = nullptr;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-overflow"
#pragma GCC diagnostic ignored "-Wformat"
    EXPECT_EQ(str(stringT::format("[%s][%.2s]", none, none)), libcFormat("[%s][%.2s]", none, none));
#pragma GCC diagnostic pop
}

// The capacity is the one a single append of the finished text gives: 7 bytes lead to (21 + 3) / 2
// = 12 and 13 bytes to (39 + 3) / 2 = 21, so formatting in pieces must not show in the capacity.
TEST(StringT, FormatResultFollowsTheAppendRuleAtTheInlineBoundary) {
    stringT six = stringT::format("%d", 123456);
    EXPECT_TRUE(six.isInline());
    EXPECT_EQ(str(six), "123456");
    stringT seven = stringT::format("%s%d", "abc", 1234);
    EXPECT_FALSE(seven.isInline());
    EXPECT_EQ(seven.capacity(), 12u);
    EXPECT_EQ(str(seven), "abc1234");
    stringT thirteen = stringT::format("%s:%d:%.2f", "width", 42, 1.5);
    EXPECT_EQ(str(thirteen), "width:42:1.50");
    EXPECT_EQ(thirteen.capacity(), 21u);
    // An embedded zero byte counts as the C library counts it.
    stringT zero = stringT::format("a%cb", 0);
    EXPECT_EQ(zero.size(), 3u);
    EXPECT_EQ(zero[1], 0);
    EXPECT_EQ(zero[2], 'b');
    const char* empty = "";
    EXPECT_TRUE(stringT::format(empty).empty());
    EXPECT_TRUE(stringT::format(nullptr).empty());
}

TEST(StringT, FormatLongResultsPastTheStackBuffer) {
    std::string wide = libcFormat("%300d|%-300.2f|", 5, 2.5);
    // Two fields padded to 300 and two bars make 602, which also shows that libcFormat did not cut
    // its own result.
    EXPECT_EQ(wide.size(), 602u);
    EXPECT_EQ(str(stringT::format("%300d|%-300.2f|", 5, 2.5)), wide);
    std::string long255(255, 'k'), long256(256, 'k');
    EXPECT_EQ(str(stringT::format("%s", long255.c_str())), long255);
    EXPECT_EQ(str(stringT::format("%s", long256.c_str())), long256);
}

// Generated formats (flags, widths, precisions, lengths and conversions mixed) answer as the C library does.
TEST(StringT, FormatMatchesTheCLibraryOnGeneratedFormats) {
    const char* const kFlags[] = {"", "-", "+", " ", "0", "-0", "+0", " 0", "+ "};
    const char* const kWidths[] = {"", "1", "7", "13", "*"};
    const char* const kPrecisions[] = {"", ".", ".0", ".1", ".2", ".6", ".13", ".*", ".22"};
    const char* const kConversions[] = {"d", "i", "u", "x", "X", "o", "c", "s", "f", "F", "hhd", "hd", "ld",
                                        "lld", "zu", "lx", "lf"};
    const char* const kTexts[] = {"", "word", "a longer piece of text"};
    // The seed is fixed and the generator below is a plain xorshift, so a run can be repeated. The
    // seed must not be zero, as the generator would then return nothing but zeros.
    uint64_t seed = 0x9E3779B97F4A7C15ull;
    auto next = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return seed;
    };
    int mismatches = 0;
    // Stops after five mismatches, so that one broken conversion does not flood the output.
    for (int i = 0; i < 40000 && mismatches < 5; ++i) {
        std::string conv = kConversions[next() % std::size(kConversions)];
        std::string f = std::string("<%") + kFlags[next() % std::size(kFlags)] + kWidths[next() % std::size(kWidths)] +
                        kPrecisions[next() % std::size(kPrecisions)] + conv + ">";
        size_t star = f.find('*');
        // The first star belongs to the width unless a dot stands before it. The format starts
        // with "<%", so there is a character before the star to look at.
        bool starWidth = star != std::string::npos && f[star - 1] != '.';
        bool starPrecision = f.find(".*") != std::string::npos;
        // Widths run from -20 to 20 and precisions from -5 to 24. A negative star width means left
        // alignment, and a negative star precision counts as none given.
        int width = static_cast<int>(next() % 41) - 20, precision = static_cast<int>(next() % 30) - 5;
        uint64_t bits = next();
        double d;
        // Three kinds of doubles: multiples of 1/256, which are exact in binary and so hit
        // rounding ties, large values with a fraction, and raw bit patterns, which can also be
        // infinities, NaN or denormals.
        switch (next() % 3) {
        case 0: d = static_cast<double>(static_cast<int64_t>(bits % 2000001) - 1000000) / 256.0; break;
        case 1: d = static_cast<double>(static_cast<int64_t>(bits)) / 1e3; break;
        default: memcpy(&d, &bits, sizeof(d)); break;
        }
        const char* text = kTexts[bits % std::size(kTexts)];
        // A generic lambda, so the value goes through the variable arguments with its own type.
        // The star arguments go before it, width first, which is the order in which printf reads
        // them.
        auto both = [&](auto value) {
            const char* fmt = f.c_str();
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
#pragma GCC diagnostic ignored "-Wformat"
            if (starWidth && starPrecision)
                return std::make_pair(str(stringT::format(fmt, width, precision, value)),
                                      libcFormat(fmt, width, precision, value));
            if (starWidth)
                return std::make_pair(str(stringT::format(fmt, width, value)), libcFormat(fmt, width, value));
            if (starPrecision)
                return std::make_pair(str(stringT::format(fmt, precision, value)), libcFormat(fmt, precision, value));
            return std::make_pair(str(stringT::format(fmt, value)), libcFormat(fmt, value));
#pragma GCC diagnostic pop
        };
        std::pair<std::string, std::string> r;
        // The argument has to match what the conversion reads: a text, a double, 64 bits for the
        // long and size lengths, and otherwise an int, which the h lengths then narrow.
        if (conv == "s")
            r = both(text);
        else if (conv == "f" || conv == "F" || conv == "lf")
            r = both(d);
        else if (conv == "lld" || conv == "zu" || conv == "ld" || conv == "lx")
            r = both(static_cast<long long>(bits));
        else
            r = both(static_cast<int>(bits));
        if (r.first != r.second) {
            ++mismatches;
            ADD_FAILURE() << f << " width " << width << " precision " << precision << ": " << r.first << " vs "
                          << r.second;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(StringT, JoinPutsSeparatorsBetween) {
    std::vector<stringT> none;
    EXPECT_TRUE(stringT::join(none, ",").empty());
    // An empty item still gets its separators, so the number of pieces can be recovered from the
    // joined text.
    std::vector<stringT> items{"a", "", "bc"};
    EXPECT_STREQ(stringT::join(items, ", ").c_str(), "a, , bc");
    tinystl::vector<stringT, Qallocator> one;
    one.push_back("solo");
    EXPECT_STREQ(stringT::join(one, "-").c_str(), "solo");
}

TEST(StringT, KeysCompareAsZeroTerminatedTexts) {
    tinystl::unordered_map<stringT, int, Qallocator> map;
    map.add(stringT("k"), 1);
    // To change the value of a key that is present, a caller has to go through find.
    map.add(stringT("k"), 2); // an existing key keeps its value
    EXPECT_EQ(map.find(stringT("k"))->second, 1);
    // Equality stops at the first zero byte although the sizes are 3 and 1, so keys that differ
    // only behind a zero count as the same key.
    EXPECT_TRUE(stringT("a\0b", 3) == stringT("a"));
    // The hash multiplies by 65599 and adds the next byte, starting from zero.
    EXPECT_EQ(tinystl::hash(stringT("ab")), static_cast<size_t>('a') * 65599 + 'b');
}

// Unlike std::remove_if, this stops at the first match and shrinks the vector itself. The order of
// the rest is kept: 1, 2, 3, 2 becomes 1, 3, 2. The result says whether something was removed.
TEST(ContainerKit, RemoveIfRemovesOnlyTheFirstMatch) {
    tinystl::vector<int, Qallocator> v;
    for (int x : {1, 2, 3, 2})
        v.push_back(x);
    EXPECT_TRUE(v.remove_if([](const int& x) { return x == 2; }));
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(v[1], 3);
    EXPECT_EQ(v[2], 2);
    tinystl::vector<int, Qallocator> empty;
    EXPECT_FALSE(empty.remove_if([](const int&) { return true; }));
}

TEST(Memory, StrNDupCopiesExactlyNBytes) {
    // The copy has to end in a zero of its own, since the source goes on with "def" where the
    // three bytes stop.
    char* p = tovri::memory::StrNDup("abcdef", 3);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p, "abc");
    tovri::memory::Free(p);
    char* d = tovri::memory::StrDup("xyz");
    EXPECT_STREQ(d, "xyz");
    // The block may move, so the returned pointer replaces the old one, and it is the one to free.
    d = static_cast<char*>(tovri::memory::Realloc(d, 100));
    EXPECT_STREQ(d, "xyz");
    tovri::memory::Free(d);
}

} // namespace
