#include "common/private/CalcFormula.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

using namespace tovri::calcformula;

namespace {

// percent% + px
int sum(float percent, float px) {
    const Op ops[3] = {{kTerm, 1, 0, percent}, {kTerm, 0, 0, px}, {kAdd, 0, 2, 0.0f}};
    return intern(ops, 3);
}

template <class F> void onThread(F&& f) {
    std::thread t(std::forward<F>(f));
    t.join();
}

} // namespace

// Each thread (each view) has its own table: numbers are dense from 0 there, mean nothing elsewhere, and the table
// goes with its thread, so a thread that filled its table leaves the next one room.
TEST(CalcFormula, EachThreadHasItsOwnTableFreedWithIt) {
    int first = -2, again = -2, filledAt = -2, full = -2;
    float here = 0.0f;
    onThread([&] {
        first = sum(50.0f, -10.0f);
        again = sum(50.0f, -10.0f);
        here = resolve(float(first), 200.0f);
        // Fill the table: every formula new.
        int last = first;
        for (int i = 1; last >= 0 && i <= 70000; ++i)
            last = sum(1.0f, float(i)), filledAt = last >= 0 ? last : filledAt;
        full = last;
    });
    EXPECT_EQ(first, 0);
    EXPECT_EQ(again, first);
    EXPECT_FLOAT_EQ(here, 90.0f);
    EXPECT_EQ(filledAt, 65535);
    EXPECT_EQ(full, -1);

    float elsewhere = 0.0f;
    int fresh = -2;
    onThread([&] {
        // The first thread's formula 0 is not this thread's.
        elsewhere = resolve(0.0f, 200.0f);
        fresh = sum(10.0f, 5.0f);
    });
    EXPECT_TRUE(std::isnan(elsewhere));
    EXPECT_EQ(fresh, 0);
}

// Threads intern and resolve at once without a lock between them (run under the thread sanitizer too).
TEST(CalcFormula, ThreadsInternAndResolveAtOnce) {
    constexpr int kThreads = 6, kEach = 3000;
    std::vector<int> wrong(kThreads, -1);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &wrong] {
            int bad = 0;
            for (int i = 0; i < kEach; ++i) {
                const int id = sum(float(t), float(i));
                if (id != i || resolve(float(id), 100.0f) != float(t + i))
                    ++bad;
            }
            // Every number still means its own formula.
            for (int i = 0; i < kEach; ++i)
                if (resolve(float(i), 100.0f) != float(t + i))
                    ++bad;
            wrong[t] = bad;
        });
    for (std::thread& th : threads)
        th.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

// A turn starts a generation: new numbers are of it, the generation before still resolves, older ones are freed
// (NaN), and what the table holds stays bounded however many formulas a thread makes.
TEST(CalcFormula, TurnsFreeTheFormulasOfTwoGenerationsBefore) {
    onThread([] {
        EXPECT_FALSE(wantsTurn());
        const int a = sum(50.0f, 1.0f);
        EXPECT_TRUE(isCurrent(float(a)));
        turn();
        EXPECT_EQ(generation(), 1);
        EXPECT_FALSE(isCurrent(float(a)));
        EXPECT_FLOAT_EQ(resolve(float(a), 200.0f), 101.0f);
        // The same terms give a number of the new generation; both resolve.
        const int b = sum(50.0f, 1.0f);
        EXPECT_NE(b, a);
        EXPECT_EQ(b, 65536);
        EXPECT_FLOAT_EQ(resolve(float(b), 200.0f), 101.0f);
        turn();
        EXPECT_TRUE(std::isnan(resolve(float(a), 200.0f)));
        EXPECT_EQ(terms(float(a), nullptr), 0);
        EXPECT_FLOAT_EQ(resolve(float(b), 200.0f), 101.0f);
        // Fill until a turn is wanted, turning then, over many generations: every new number resolves right.
        int made = 0, wrong = 0, turns = 0, most = 0;
        for (int i = 0; i < 300000; ++i) {
            if (wantsTurn())
                turn(), ++turns;
            const int id = sum(1.0f, float(i));
            ++made;
            if (id < 0 || resolve(float(id), 100.0f) != float(i + 1))
                ++wrong;
            most = std::max(most, held());
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_GE(turns, 5);
        EXPECT_LE(most, 2 * 65536);
        // A turn is wanted at three quarters of a generation's room, and the room is 65,536.
        EXPECT_LE(most, 65536 / 4 * 3 * 2);
        // Past 256 generations the numbers start again from 0.
        for (int i = generation(); i != 0; i = generation())
            turn();
        EXPECT_EQ(sum(3.0f, 4.0f), 0);
    });
}
