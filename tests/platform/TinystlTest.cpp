/*
 * Checks the small container library for the behaviour that sets it apart: maps and sets iterate
 * in insertion order, empty maps allocate nothing, and the vector's remove_if takes out one
 * element. Results are compared with standard containers, in one test over thousands of random
 * edits. A counting allocator with one shared static counter shows leaks, so the tests that use it
 * reset the counter, run the containers in an inner block and check for zero after their
 * destructors have run.
 */
#include "tinystl/unordered_map.h"
#include "tinystl/unordered_set.h"
#include "tinystl/vector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// Counts live blocks so that leaks and double frees show.
struct CountingAlloc {
    // Shared by all containers that use this allocator, and not atomic, so it suits
    // single-threaded tests.
    static inline int sLive = 0;
    static void* static_allocate(size_t bytes) {
        ++sLive;
        return ::malloc(bytes);
    }
    // Releasing a null pointer is allowed and not counted, since no allocation was counted for it.
    static void static_deallocate(void* ptr, size_t) {
        if (ptr != nullptr) {
            --sLive;
        }
        ::free(ptr);
    }
};

} // namespace

namespace keys {

// A string key of another namespace: hashed by the kit's string hash, compared with strcmp.
struct Text {
    std::string s;
    bool operator==(const Text& o) const { return strcmp(s.c_str(), o.s.c_str()) == 0; }
};
// Sits in the namespace of Text, where argument-dependent lookup finds it for an unqualified call.
inline size_t hash(const Text& t) {
    return tinystl::hash_string(t.s.data(), t.s.size());
}

} // namespace keys

TEST(TinystlHash, StringHashIsTimes65599PlusByte) {
    EXPECT_EQ(tinystl::hash_string("", 0), 0u);
    EXPECT_EQ(tinystl::hash_string("a", 1), 97u);
    // Each step multiplies the hash so far by 65599 and adds the next byte: 97 * 65599 + 98 =
    // 6363201.
    EXPECT_EQ(tinystl::hash_string("ab", 2), 97u * 65599u + 98u);
    // Read as a signed char this byte would be -1 and change the hash, so the result would depend
    // on the platform.
    const unsigned char high[] = {0xFF};
    EXPECT_EQ(tinystl::hash_string(reinterpret_cast<const char*>(high), 1), 255u) << "bytes are unsigned";
}

TEST(TinystlUnorderedMap, IteratesInInsertionOrderThroughGrowthAndErase) {
    tinystl::unordered_map<keys::Text, int> map;
    EXPECT_EQ(map.bucket_count(), 8u);
    std::vector<std::string> order;
    for (int i = 0; i < 100; ++i) {
        // 101 is prime, so the 100 keys are all different but come in a jumbled order: k0, k37,
        // k74, k10. Sorted order therefore cannot pass for insertion order.
        std::string key = "k" + std::to_string((i * 37) % 101);
        order.push_back(key);
        map.insert(tinystl::make_pair(keys::Text{key}, i));
    }
    EXPECT_EQ(map.size(), 100u);
    // The bucket count doubles from 8, and 128 is the first step that holds 100 entries at no more
    // than one per bucket.
    EXPECT_EQ(map.bucket_count(), 128u);
    // Lookups do not disturb the order; erasing takes out only the erased entry.
    for (int i = 0; i < 100; i += 3) {
        EXPECT_NE(map.find(keys::Text{order[i]}), map.end());
    }
    // Takes out 25 entries spread over the whole sequence, the very first among them, and leaves
    // 75 whose order must not change.
    for (int i = 0; i < 100; i += 4) {
        EXPECT_EQ(map.erase(keys::Text{order[i]}), 1u);
    }
    std::vector<std::string> expected;
    for (int i = 0; i < 100; ++i) {
        if (i % 4 != 0) {
            expected.push_back(order[i]);
        }
    }
    std::vector<std::string> seen;
    for (const auto& kv : map) {
        seen.push_back(kv.first.s);
    }
    EXPECT_EQ(seen, expected);
    // A copy iterates the same way.
    tinystl::unordered_map<keys::Text, int> copy(map);
    seen.clear();
    for (const auto& kv : copy) {
        seen.push_back(kv.first.s);
    }
    EXPECT_EQ(seen, expected);
}

TEST(TinystlUnorderedMap, InsertKeepsExistingValueAndAddToo) {
    tinystl::unordered_map<unsigned, int> map;
    EXPECT_TRUE(map.insert(tinystl::make_pair(1u, 10)).second);
    // A refused insertion still returns an iterator, which points to the entry already there and
    // its old value.
    auto again = map.insert(tinystl::make_pair(1u, 20));
    EXPECT_FALSE(again.second);
    EXPECT_EQ(again.first->second, 10);
    // add() follows the same rule as insert(): the value 10 stays, and only the new key 2 is
    // stored.
    map.add(1u, 30);
    map.add(2u, 40);
    EXPECT_EQ(map.find(1u)->second, 10);
    EXPECT_EQ(map.find(2u)->second, 40);
    map[3u] = 50;
    // The index operator gives access to the stored value, so unlike insert() it can change an
    // existing entry: 10 becomes 11.
    map[1u] += 1;
    EXPECT_EQ(map[1u], 11);
    EXPECT_EQ(map[3u], 50);
    EXPECT_EQ(map.size(), 3u);
    EXPECT_EQ(map.find(9u), map.end());
    EXPECT_FALSE(map.emplace(tinystl::make_pair(3u, 60)).second);
    EXPECT_TRUE(map.emplace(tinystl::make_pair(4u, 70)).second);
    EXPECT_EQ(map[3u], 50);
    EXPECT_EQ(map[4u], 70);
}

TEST(TinystlUnorderedMap, MatchesAReferenceMapUnderRandomEdits) {
    CountingAlloc::sLive = 0;
    {
        tinystl::unordered_map<int, int, CountingAlloc> map;
        std::map<int, int> reference;
        std::vector<int> order; // keys in insertion order
        std::mt19937 rng(7);
        for (int step = 0; step < 5000; ++step) {
            // Keys that are multiples of 8 collide in the first buckets.
            const int key = int(rng() % 64) * ((step & 1) ? 1 : 8);
            // Two of three outcomes insert, so the map tends to fill up while entries keep being
            // erased.
            switch (rng() % 3) {
            case 0:
            case 1:
                // The reference changes only when the insertion took place, so for a repeated key
                // it keeps the step of the first one, as the map must.
                if (map.insert(tinystl::make_pair(key, step)).second) {
                    ASSERT_EQ(reference.count(key), 0u);
                    reference[key] = step;
                    order.push_back(key);
                }
                break;
            default:
                // Both return the number of entries removed, 0 or 1, so erasing a missing key is
                // compared too.
                ASSERT_EQ(map.erase(key), reference.erase(key));
                // std::remove keeps the order of the other keys and changes nothing when the key
                // is absent. A key inserted again later goes to the end.
                order.erase(std::remove(order.begin(), order.end(), key), order.end());
                break;
            }
            ASSERT_EQ(map.size(), reference.size());
        }
        size_t i = 0;
        for (const auto& kv : map) {
            // Stops before reading past the list if the map yields more entries than it should;
            // the check after the loop catches too few.
            ASSERT_LT(i, order.size());
            EXPECT_EQ(kv.first, order[i++]);
            EXPECT_EQ(kv.second, reference[kv.first]);
        }
        EXPECT_EQ(i, order.size());
        map.clear();
        EXPECT_EQ(map.size(), 0u);
        // clear() also gives up the grown table and goes back to the starting count.
        EXPECT_EQ(map.bucket_count(), 8u);
        EXPECT_EQ(map.begin(), map.end());
    }
    EXPECT_EQ(CountingAlloc::sLive, 0);
}

// Empty maps (most of a document's attribute and declaration maps) allocate nothing, whether made, copied,
// moved, looked up in or cleared; the first insertion makes the buckets of the count asked for.
TEST(TinystlUnorderedMap, EmptyMapsAllocateNothing) {
    CountingAlloc::sLive = 0;
    {
        using Map = tinystl::unordered_map<int, int, CountingAlloc>;
        Map map;
        // A request for 100 is rounded up to the next power of two, 128, and is only remembered
        // until the first insertion.
        Map sized(100);
        Map copy(map);
        Map moved(std::move(sized));
        EXPECT_EQ(map.find(3), map.end());
        EXPECT_FALSE(moved.contains(3));
        EXPECT_EQ(map.erase(3), 0u);
        map.clear();
        EXPECT_EQ(CountingAlloc::sLive, 0);
        EXPECT_EQ(map.bucket_count(), 8u);
        EXPECT_EQ(moved.bucket_count(), 128u);
        moved[5] = 6;
        EXPECT_EQ(CountingAlloc::sLive, 2); // the buckets and the entry
        EXPECT_EQ(moved.bucket_count(), 128u);
        EXPECT_EQ(moved[5], 6);
        moved.clear();
        EXPECT_EQ(CountingAlloc::sLive, 0);
        // clear() forgets the requested count as well, so the map is back at the default.
        EXPECT_EQ(moved.bucket_count(), 8u);
        // The ninth entry no longer fits one per bucket into 8 buckets, so the table doubles to
        // 16.
        for (int i = 0; i < 9; ++i)
            copy[i] = i;
        EXPECT_EQ(copy.bucket_count(), 16u);
        Map second(copy);
        EXPECT_EQ(second.size(), 9u);
        EXPECT_EQ(second[8], 8);
    }
    EXPECT_EQ(CountingAlloc::sLive, 0);
}

TEST(TinystlUnorderedMap, EraseByIteratorWhileWalking) {
    tinystl::unordered_map<int, int> map;
    for (int i = 0; i < 20; ++i) {
        map[i] = i;
    }
    // The loop header has no increment because erase() returns the iterator to the next entry;
    // advancing an erased one would be invalid.
    for (auto it = map.begin(); it != map.end();) {
        it = (it->first % 2 == 0) ? map.erase(it) : ++it;
    }
    std::vector<int> left;
    for (const auto& kv : map) {
        left.push_back(kv.first);
    }
    EXPECT_EQ(left, (std::vector<int>{1, 3, 5, 7, 9, 11, 13, 15, 17, 19}));
}

TEST(TinystlUnorderedSet, InsertFindEraseInOrder) {
    tinystl::unordered_set<void*> set;
    // The addresses of the array elements serve as distinct keys; the values are never read.
    int slots[5];
    for (int& s : slots) {
        EXPECT_TRUE(set.insert(&s).second);
    }
    EXPECT_FALSE(set.insert(&slots[2]).second);
    EXPECT_EQ(set.size(), 5u);
    EXPECT_EQ(set.erase(&slots[1]), 1u);
    EXPECT_EQ(set.erase(&slots[1]), 0u);
    EXPECT_TRUE(set.contains(&slots[4]));
    EXPECT_FALSE(set.contains(&slots[1]));
    std::vector<void*> seen(set.begin(), set.end());
    EXPECT_EQ(seen, (std::vector<void*>{&slots[0], &slots[2], &slots[3], &slots[4]}));
}

TEST(TinystlVector, RemoveIfTakesOnlyTheFirstMatch) {
    // The first 4 goes and the second stays, unlike std::remove_if, which would drop both. The
    // return value says whether anything was removed.
    tinystl::vector<int> v{1, 4, 2, 4, 3};
    EXPECT_TRUE(v.remove_if([](const int& x) { return x == 4; }));
    EXPECT_EQ(std::vector<int>(v.begin(), v.end()), (std::vector<int>{1, 2, 4, 3}));
    EXPECT_FALSE(v.remove_if([](const int& x) { return x == 9; }));
    tinystl::vector<int> empty;
    EXPECT_FALSE(empty.remove_if([](const int&) { return true; }));
}

TEST(TinystlVector, EditsKeepElementsIntactAndFreeEverything) {
    CountingAlloc::sLive = 0;
    {
        tinystl::vector<std::string, CountingAlloc> v;
        for (int i = 0; i < 50; ++i) {
            // The text is too long for the usual short-string buffer, so each string owns heap
            // memory and a careless move or copy of its raw bytes would do damage. The counter
            // sees the vector's own blocks, not those of the strings.
            v.push_back("item-with-a-long-text-" + std::to_string(i));
        }
        // The argument refers to storage that growing replaces, so the value must be taken before
        // the old block is released.
        v.push_back(v[0]); // an element of the vector itself, while it grows
        EXPECT_EQ(v.back(), v[0]);
        // There are 51 elements before this. The insertion makes 52, and erasing the first two,
        // the original front and the new one, leaves 50 that begin with number 1.
        v.insert(v.begin() + 1, "inserted");
        EXPECT_EQ(v[1], "inserted");
        EXPECT_EQ(v[2], "item-with-a-long-text-1");
        v.erase(v.begin(), v.begin() + 2);
        EXPECT_EQ(v.front(), "item-with-a-long-text-1");
        EXPECT_EQ(v.size(), 50u);
        // Numbers 1, 2 and 3 remain, which is why the copy's last element ends in 3. The copy must
        // also survive the clearing of its source.
        v.resize(3);
        tinystl::vector<std::string, CountingAlloc> copy(v);
        v.clear();
        EXPECT_TRUE(v.empty());
        EXPECT_EQ(copy.size(), 3u);
        EXPECT_EQ(copy[2], "item-with-a-long-text-3");
        tinystl::vector<std::string, CountingAlloc> moved(std::move(copy));
        EXPECT_EQ(moved.size(), 3u);
        // Drops the spare room, so the capacity comes down to the three elements held.
        moved.shrink_to_fit();
        EXPECT_EQ(moved.capacity(), 3u);
    }
    EXPECT_EQ(CountingAlloc::sLive, 0);
}
