/*
 * Checks the table that gives each distinct text a small numeric id, with 0 for the empty text and
 * for names the table refuses. Equal texts must get equal ids whichever object or thread asks, and
 * find must answer without adding a name. The table is shared by the whole process and the tests
 * take nothing out of it, so they compare counts read before and after instead of fixed totals.
 * Cases that need an untouched table, or that fill it, run in a child process and report by exit
 * code.
 */
#include "../../support/LogCapture.h"
#include "core/helper/Log.h"
#include "core/helper/NameString.h"
#include "core/helper/ThreadData.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace tovri;

namespace {

// Globals made during static initialisation, before the table starts.
NameString gEarlyA("tw-test-early-a");
NameString gEarlyB("tw-test-early-b");
// This has the same text as gEarlyA but is another object: init must give both the same id.
NameString gEarlyA2("tw-test-early-a");

struct StartTable {
    // Names made before init keep id 0 until it runs, so each test calls it first. A repeated call
    // changes nothing, which lets the tests run in any order.
    StartTable() { NameString::init(); }
};

// Exit code 3 means init had already run, so the check could prove nothing; 1 means a check failed
// and 0 that all of them held.
[[noreturn]] void globalsChild() {
    if (NameString::isInited())
        std::exit(3);
    bool before = gEarlyA.getId() == 0 && gEarlyB.getId() == 0;
    uint32_t countBefore = NameString::count();
    NameString::init();
    // Other units' global names (the document's, linked in through the window) are interned by the same call.
    const uint32_t countAfter = NameString::count();
    // The three globals hold two distinct texts, so the count grows by at least 2; names from
    // other units may add more.
    bool after = gEarlyA.getId() != 0 && gEarlyB.getId() != 0 && gEarlyB.getId() != gEarlyA.getId() &&
                 gEarlyA2.getId() == gEarlyA.getId() && std::string(gEarlyB.getString().c_str()) == "tw-test-early-b" &&
                 countAfter >= countBefore + 2;
    uint16_t id = gEarlyA.getId();
    NameString::init(); // second call: nothing
    bool again = gEarlyA.getId() == id && NameString::count() == countAfter;
    std::exit(before && after && again ? 0 : 1);
}

TEST(NameString, GlobalsGetTheirIdsAtInit) {
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // a fresh process where init has not run
    EXPECT_EXIT(globalsChild(), ::testing::ExitedWithCode(0), "");
}

TEST(NameString, SameTextSameIdCaseMatters) {
    StartTable start;
    NameString a("color");
    NameString b(stringT("color"));
    NameString c("Color");
    EXPECT_NE(a.getId(), 0);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_STREQ(a.getString().c_str(), "color");
    EXPECT_STREQ(c.getString().c_str(), "Color");
    // Both hash functions give the id itself, so equal names always hash alike.
    EXPECT_EQ(std::hash<NameString>()(a), a.getId());
    EXPECT_EQ(hash(a), a.getId());
}

TEST(NameString, EmptyTextIsIdZeroAndNotCounted) {
    StartTable start;
    uint32_t before = NameString::count();
    NameString e("");
    NameString n(static_cast<const char*>(nullptr));
    NameString d;
    EXPECT_EQ(e.getId(), 0);
    EXPECT_EQ(n.getId(), 0);
    EXPECT_EQ(d.getId(), 0);
    EXPECT_TRUE(d.getString().empty());
    EXPECT_EQ(NameString::count(), before);
    // This starts from a text that is not empty, so that set must bring the id back to 0. It comes
    // after the count check because it may add a name to the table.
    NameString x("tw-test-reset");
    x.set(stringT());
    EXPECT_EQ(x.getId(), 0);
}

TEST(NameString, FindAnswersInternedNamesAndAddsNone) {
    StartTable start;
    // The name is interned before the count is read, so any later growth must come from find.
    const NameString interned("tw-test-find-me");
    const uint32_t before = NameString::count();
    EXPECT_EQ(NameString::find("tw-test-find-me"), interned);
    EXPECT_EQ(NameString::find("tw-test-never-interned").getId(), 0);
    EXPECT_EQ(NameString::find("").getId(), 0);
    EXPECT_EQ(NameString::count(), before);
    // Asking a second time shows that the first failed lookup left no entry behind.
    EXPECT_EQ(NameString::find("tw-test-never-interned").getId(), 0);
}

TEST(NameString, ThreadsInterningTheSameTextsAgree) {
    StartTable start;
    // The outer vector has its full size before the threads start and each thread appends to its
    // own inner one, so the results need no lock.
    std::vector<std::vector<uint16_t>> ids(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&ids, t] {
            for (int i = 0; i < 50; ++i)
                ids[t].push_back(NameString(stringT::format("tw-mt-%d", i)).getId());
        });
    for (auto& th : threads)
        th.join();
    std::set<uint16_t> distinct(ids[0].begin(), ids[0].end());
    EXPECT_EQ(distinct.size(), 50u);
    // All threads intern the texts in the same order, so the lists can be compared place by place.
    for (int t = 1; t < 4; ++t)
        EXPECT_EQ(ids[t], ids[0]);
    EXPECT_STREQ(NameString("tw-mt-7").getString().c_str(), "tw-mt-7");
}

TEST(NameString, ThreadsInterningAndLookingUpTextsOfEveryLengthAgree) {
    // Short texts compare as words, long ones byte by byte: while one thread publishes a name, the others look
    // it up without the lock.
    StartTable start;
    // The texts run from 10 characters (tw-len-1-b) to 50 (40 letters after tw-len-40-). The
    // number inside keeps them distinct even where the letter repeats after 26.
    std::vector<std::string> texts;
    for (size_t n = 1; n <= 40; ++n)
        texts.push_back(std::string("tw-len-") + std::to_string(n) + "-" + std::string(n, char('a' + n % 26)));
    std::vector<std::vector<uint16_t>> ids(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&ids, &texts, t] {
            for (int pass = 0; pass < 2; ++pass)
                for (size_t i = 0; i < texts.size(); ++i) {
                    // Thread t starts 7 * t texts further on, at 0, 7, 14 and 21, so the threads
                    // tend to be busy with different names at the same moment.
                    const std::string& text = texts[(i + size_t(t) * 7) % texts.size()];
                    const uint16_t id = NameString(text.c_str()).getId();
                    // Ids are kept from the second pass, when this thread has already asked for
                    // each text once and must find the entry that was published.
                    if (pass == 1)
                        ids[t].push_back(id);
                }
        });
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < 4; ++t) {
        ASSERT_EQ(ids[t].size(), texts.size());
        for (size_t i = 0; i < texts.size(); ++i) {
            // The same shift as in the threads leads from place i back to its text: for t = 1,
            // place 0 holds the id of texts[7].
            const std::string& text = texts[(i + size_t(t) * 7) % texts.size()];
            EXPECT_EQ(ids[t][i], NameString(text.c_str()).getId()) << text;
            EXPECT_STREQ(NameString(text.c_str()).getString().c_str(), text.c_str());
        }
    }
}

stringT lastTextOf() {
    // This is the last text that still fits: tableFullChild gives name-i the id i + 1, so this one
    // gets kMaxNames.
    return stringT::format("name-%u", NameString::kMaxNames - 1);
}

[[noreturn]] void tableFullChild() {
    NameString::init();
    logcapture::LogCapture sink;
    log::regLogImplement(&sink);
    // The globals of this program are already in the table, so filling starts at the current
    // count. With 5 names held, name-5 must get id 6, which is the i + 1 checked in the loop.
    uint32_t start = NameString::count();
    bool ok = true;
    for (uint32_t i = start; i < NameString::kMaxNames; ++i) {
        NameString n(stringT::format("name-%u", i));
        ok = ok && n.getId() == i + 1;
    }
    NameString more("one-too-many");
    NameString more2("two-too-many");
    // The table stays full: one line tells it, however many names are refused.
    ok = ok && more.getId() == 0 && more2.getId() == 0 && sink.lines.size() == 1 && sink.lines.back().level == LL_Error;
    ok = ok && NameString::find("one-too-many").getId() == 0 &&
         NameString::find(lastTextOf()).getId() == NameString::kMaxNames;
    stringT lastText = stringT::format("name-%u", NameString::kMaxNames - 1);
    // A full table refuses new texts but must still find the old ones, here the very last that
    // went in.
    NameString again(lastText);
    ok = ok && again.getId() == NameString::kMaxNames && again.getString() == lastText;
    ok = ok && NameString::count() == NameString::kMaxNames;
    log::regLogImplement(nullptr);
    std::exit(ok ? 0 : 1);
}

TEST(NameString, TableFullAnswersZeroAndKeepsTheFirstNames) {
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // fills the process-wide table
    EXPECT_EXIT(tableFullChild(), ::testing::ExitedWithCode(0), "");
}

} // namespace

// Texts of every length up to 40 that differ from each other in a single byte, at every position: each
// gets its own id, and interning any of them again finds that id.
TEST(NameString, TextsDifferingInOneByteAtAnyPositionKeepTheirIds) {
    StartTable start;
    std::vector<std::pair<stringT, uint16_t>> seen;
    std::set<uint16_t> ids;
    for (unsigned len = 1; len <= 40; len += 3) {
        std::string base(len, 'q');
        base[0] = 'L';
        for (unsigned pos = 0; pos < len; ++pos) {
            std::string t = base;
            // For len 4 the base Lqqq gives 0qqq, L1qq, Lq2q and Lqq3. The digit repeats after ten
            // places, but its position keeps the texts apart.
            t[pos] = static_cast<char>('0' + pos % 10);
            stringT text(t.c_str(), len);
            NameString n(text);
            ASSERT_NE(n.getId(), 0) << t;
            seen.emplace_back(text, n.getId());
            ids.insert(n.getId());
        }
    }
    std::set<std::string> distinctTexts;
    for (auto& s : seen)
        distinctTexts.insert(std::string(s.first.c_str(), s.first.size()));
    // Equal counts mean that no two distinct texts share an id. Comparing with a set of the texts
    // avoids a fixed number that would change with the loop bounds.
    EXPECT_EQ(ids.size(), distinctTexts.size());
    // The second look comes after all texts are in, so a lookup that stopped at a near match would
    // return the wrong id here.
    for (auto& s : seen) {
        EXPECT_EQ(NameString(s.first).getId(), s.second) << s.first.c_str();
        EXPECT_TRUE(NameString(s.first).getString() == s.first);
    }
    // A prefix is another name.
    EXPECT_NE(NameString("Lqqqq").getId(), NameString("Lqqq").getId());
}
