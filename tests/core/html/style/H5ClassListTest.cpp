/*
 * Checks a class attribute's parsed name list against a process-wide table of interned names. Text
 * goes in through assign, replace or push_back, and the tests read it back as names, bit summaries
 * and table counts. Since the table outlives each list, the count checks compare with a count
 * taken at the start, and the lists must be gone before the final comparison.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/html/style/H5ClassList.h"

using namespace tovri;

namespace {

// Joins with a bar, not a space, so a quoted stretch stays distinct from a split: x"p q"y and z
// give x"p q"y|z.
std::string names(const H5ClassList& list) {
    std::string out;
    for (const stringT& n : list)
        out += std::string(out.empty() ? "" : "|") + n.c_str();
    return out;
}

TEST(H5ClassList, SplitsAtEveryAsciiWhitespaceAndKeepsQuotedStretches) {
    struct Case {
        const char* text;
        const char* names;
    };
    const Case kCases[] = {
        {"", ""},
        {"   ", ""},
        {"a", "a"},
        {" a  b ", "a|b"},
        {"a\tb\nc\fd\re", "a|b|c|d|e"},
        {"A a", "A|a"},
        {"a a", "a|a"},
        {"x\"p q\"y z", "x\"p q\"y|z"},
        {"x \"open", "x|\"open"},
        {"\v", "\v"}, // not a class separator
    };
    for (const Case& c : kCases) {
        H5ClassList list;
        list.assign(c.text);
        EXPECT_EQ(names(list), c.names) << c.text;
    }
}

TEST(H5ClassList, NamesAreSharedAndGivenBackWithTheirLastHolder) {
    const size_t before = H5ClassName::liveCount();
    {
        H5ClassList one, two;
        one.assign("shared-k only-one");
        two.assign("shared-k");
        EXPECT_EQ(one.name(0), two.name(0));
        EXPECT_EQ(H5ClassName::find("shared-k"), one.name(0));
        // Three names were assigned but shared-k is interned once, so the count grows by two.
        EXPECT_EQ(H5ClassName::liveCount(), before + 2);
        H5ClassList copy(one);
        EXPECT_EQ(names(copy), "shared-k|only-one");
        // From here the copies alone keep the names alive: first copy, then two after the
        // assignment.
        one.clear();
        two = copy;
        copy.clear();
        EXPECT_EQ(names(two), "shared-k|only-one");
        EXPECT_TRUE(two.contains(H5ClassName::find("only-one")));
    }
    EXPECT_EQ(H5ClassName::liveCount(), before);
    EXPECT_EQ(H5ClassName::find("shared-k"), nullptr);
}

TEST(H5ClassList, EditsKeepOrderAndTheSummary) {
    H5ClassList list;
    list.assign("a b c");
    const H5ClassName* b = H5ClassName::find("b");
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(list.contains(b));
    // This drops the last holder of b, so the pointer must not be used afterwards; the next lookup
    // goes by text.
    list.erase(1);
    EXPECT_EQ(names(list), "a|c");
    EXPECT_FALSE(list.contains("b"));
    list.replace(0, "d");
    EXPECT_EQ(names(list), "d|c");
    EXPECT_EQ(list.indexOf("c"), 1);
    list.erase(0);
    EXPECT_EQ(names(list), "c");
    // Equality also proves that no bits of erased or replaced names linger in the summary.
    EXPECT_EQ(list.bits(), H5ClassName::bitOf("c"));
    EXPECT_EQ(list.name(0)->bit(), H5ClassName::bitOf("c"));
    // Replacing with empty text removes the entry.
    list.replace(0, "");
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.bits(), 0u);
    for (int i = 0; i < 100; ++i)
        list.push_back(("n" + std::to_string(i)).c_str());
    EXPECT_EQ(list.size(), 100u);
    EXPECT_STREQ(list.back().c_str(), "n99");
    EXPECT_EQ(list.indexOf("n57"), 57);
    std::string spaced = names(list);
    for (char& ch : spaced)
        if (ch == '|')
            ch = ' ';
    EXPECT_EQ(std::string(list.joined().c_str()), spaced);
}

// Views on several threads intern the same names at once.
TEST(H5ClassList, ThreadsShareTheTable) {
    const size_t before = H5ClassName::liveCount();
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t, &wrong] {
            for (int round = 0; round < 2000; ++round) {
                H5ClassList list;
                // The row, cell and c0 to c6 names collide across threads, while the t name
                // differs per thread. Each round releases its names again, so creation and removal
                // overlap.
                list.assign("row cell c" + std::to_string(round % 7) + " t" + std::to_string(t));
                H5ClassList copy(list);
                copy.erase(0);
                if (!list.contains(H5ClassName::find("row")) || copy.size() != 3)
                    ++wrong;
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(H5ClassName::liveCount(), before);
}

} // namespace
