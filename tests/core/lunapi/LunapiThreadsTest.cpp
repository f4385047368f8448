// Addons used from windows on several threads at once (each view's thread is the thread that made it): every
// binding files its classes under its own load's names, one addon bound by many windows at once runs its
// initlib: once and every window finds its classes, and the class registry is read and written from all of them.
#include "LunapiTestSupport.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace tovri::lunapi;
using namespace lunapitest;

namespace {

void waitFor(const std::atomic<int>& step, int value) {
    while (step.load() < value)
        std::this_thread::yield();
}

const char kOne = 0, kTwo = 0;

TEST(AddonThreads, EachThreadFilesItsClassesUnderItsOwnLoad) {
    // Two loads overlap: the second thread names its load after the first named its own, and the first defines
    // its class only then. Each class must be filed under the names of the load on its own thread.
    std::atomic<int> step{0};
    std::thread first([&] {
        CurrentLoadNames names(stringT("a/One.framework"), stringT("One"));
        step = 1;
        waitFor(step, 2);
        gFuncs.lunapi_define_class(&kOne, nullptr, "Cls", nullptr, nullptr, 0,
                                   gFuncs.lunapi_alloc_property_descriptors(0));
        step = 3;
    });
    std::thread second([&] {
        waitFor(step, 1);
        CurrentLoadNames names(stringT("b/Two.framework"), stringT("Two"));
        step = 2;
        waitFor(step, 3);
        gFuncs.lunapi_define_class(&kTwo, nullptr, "Cls", nullptr, nullptr, 0,
                                   gFuncs.lunapi_alloc_property_descriptors(0));
    });
    first.join();
    second.join();
    const JSClassDefinition* one = findJsClassByName(stringT("One"), stringT("Cls"));
    const JSClassDefinition* two = findJsClassByName(stringT("Two"), stringT("Cls"));
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(one->typeId, &kOne);
    EXPECT_EQ(two->typeId, &kTwo);
    EXPECT_STREQ(one->fileName.c_str(), "a/One.framework");
    EXPECT_STREQ(two->fileName.c_str(), "b/Two.framework");
    // Outside a load the names are empty again.
    EXPECT_TRUE(currentModuleName().empty());
    EXPECT_TRUE(currentFileName().empty());
    clearLunapi();
}

struct AddonThreadsWindows : WindowFixture {};

TEST_F(AddonThreadsWindows, WindowsBindOneAddonAtOnceAndAllFindItsClass) {
    constexpr int kWindows = 4;
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::string> answers(kWindows);
    std::vector<std::thread> threads;
    for (int i = 0; i < kWindows; ++i) {
        threads.emplace_back([&, i] {
            auto* w = new tovri::H5Window(9100 + i);
            EXPECT_TRUE(w->initScriptEnv());
            ++ready;
            while (!go.load())
                std::this_thread::yield();
            answers[size_t(i)] = eval("lunapi.load('SampleAddon', 'Sample'); var C = lunapi.find('Sample', 'Counter');"
                                      "var c = typeof C == 'function' ? new C(" +
                                          std::to_string(i) +
                                          ") : null;"
                                          "typeof C + ':' + (c ? c.add(1) : '-')",
                                      w);
            delete w;
        });
    }
    while (ready.load() < kWindows)
        std::this_thread::yield();
    go = true;
    for (auto& t : threads)
        t.join();
    for (int i = 0; i < kWindows; ++i)
        EXPECT_EQ(answers[size_t(i)], "function:" + std::to_string(i + 1)) << i;
    // Bound once: the other windows found it bound, with its classes already defined.
    EXPECT_EQ(sampleCount("sample_addon_inits"), 1);
    EXPECT_EQ(sink.count("Try load addon already loaded SampleAddon.frameworkSample !"), size_t(kWindows - 1));
}

TEST_F(AddonThreadsWindows, ClassesAreBuiltAndResetFromManyWindowsAtOnce) {
    // Windows that build the class, make native objects and end their script states at once: the class ids are
    // written and read from every thread.
    ASSERT_EQ(eval("lunapi.load('SampleAddon', 'Sample'); typeof lunapi.find('Sample', 'Counter')"), "function");
    constexpr int kWindows = 4;
    constexpr int kRounds = 20;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kWindows; ++i) {
        threads.emplace_back([&, i] {
            for (int r = 0; r < kRounds; ++r) {
                auto* w = new tovri::H5Window(9200 + i);
                EXPECT_TRUE(w->initScriptEnv());
                const std::string got = eval("var C = lunapi.find('Sample', 'Counter'); var c = new C(2);"
                                             "[c.add(3), C.same(c) === c || C.same(c) === undefined].join()",
                                             w);
                if (got != "5,true")
                    ++wrong;
                delete w;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
