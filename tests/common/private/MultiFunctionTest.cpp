/*
 * Adds functions to a callback list with +=, calls the list and removes entries with -= through
 * the handles that += gave back. What remains runs in the order it was added, and a handle stays
 * tied to its function when others leave. The last case fills the thread-safe list from several
 * threads and calls it once they have joined.
 */
#include "common/private/MultiFunction.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(MultiFunction, CallsInOrderAndRemovalKeepsOtherHandles) {
    util::multifunction<void(std::string&)> list;
    util::handle a = list += [](std::string& s) { s += "a"; };
    util::handle b = list += [](std::string& s) { s += "b"; };
    util::handle c = list += [](std::string& s) { s += "c"; };
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(c, 2);
    std::string out;
    list(out);
    EXPECT_EQ(out, "abc");
    list -= a;
    list -= a; // removed handle: ignored
    list -= -1;
    list -= 99;
    out.clear();
    list(out);
    EXPECT_EQ(out, "bc");
    list -= c; // c's position moved down when a left
    out.clear();
    list(out);
    EXPECT_EQ(out, "b");
    // Handles are not reused: two functions have left by now, yet the new one gets 3, so a stale a
    // or c cannot hit it.
    util::handle d = list += [](std::string& s) { s += "d"; };
    EXPECT_EQ(d, 3);
    list -= b;
    out.clear();
    list(out);
    EXPECT_EQ(out, "d");
}

TEST(MultiFunction, FunctionMayRemoveItselfWhileCalled) {
    util::multifunction<void()> list;
    int calls = 0;
    util::handle self = -1;
    // The lambda captures self by reference because the handle is known only once += has returned.
    self = list += [&] {
        ++calls;
        list -= self;
    };
    list += [&] { calls += 10; };
    list();
    EXPECT_GE(calls, 1);
    EXPECT_EQ(list.size(), 1u);
    calls = 0;
    list();
    EXPECT_EQ(calls, 10);
}

TEST(MultiFunction, EachCallRunsACopyOfTheFunction) {
    util::multifunction<void(int&)> list;
    list += [n = 0](int& seen) mutable { seen = ++n; };
    int seen = 0;
    list(seen);
    list(seen);
    EXPECT_EQ(seen, 1); // the stored function's state is untouched by its calls

    std::vector<std::function<void()>> plain;
    std::string order;
    plain.push_back([&] { order += "x"; });
    plain.push_back([&] { order += "y"; });
    util::detail::call_helper<void>::call<>(plain);
    EXPECT_EQ(order, "xy");
}

TEST(MultiFunction, ThreadSafeListAddsAndCallsFromSeveralThreads) {
    util::multifunction_threadsafe<void(int)> list;
    std::atomic<int> sum{0};
    std::vector<std::thread> threads;
    // Sized before the threads start, so each writes its own element and the vector never
    // reallocates under them.
    std::vector<util::handle> handles(8);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] { handles[i] = list += [&](int x) { sum += x; }; });
    for (auto& t : threads)
        t.join();
    list(1);
    EXPECT_EQ(sum.load(), 8);
    for (int i = 0; i < 4; ++i)
        list -= handles[i];
    list(1);
    EXPECT_EQ(sum.load(), 12);
}

} // namespace
