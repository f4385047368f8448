/*
 * Checks the two output paths of the engine: log lines handed to a registered sink, and trace
 * lines filtered by tag. Log lines go to standard error when no sink is set, and formatted ones
 * are withheld from a sink that is not thread-safe unless the calling thread is marked as main.
 * The trace filter is built once per process, from an environment variable at the first trace, so
 * tests that depend on its first state run in child processes and report through their exit code.
 */
#include "core/helper/Log.h"
#include "core/helper/ThreadData.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using namespace tovri;

namespace {

// Takes no lock, so the tests read the lines only on the logging thread or after joining it.
struct Sink : public log::ILogImplement {
    explicit Sink(bool threadSafe) : mThreadSafe(threadSafe) {}
    void logOutput(JSContext* context, ELogGroup group, ELogLevel level, const char* text) override {
        lines.push_back(text);
        groups.push_back(group);
        levels.push_back(level);
        contexts.push_back(context);
    }
    bool isThreadSafe() override { return mThreadSafe; }
    bool mThreadSafe;
    std::vector<std::string> lines;
    std::vector<ELogGroup> groups;
    std::vector<ELogLevel> levels;
    std::vector<JSContext*> contexts;
};

// Marks the current thread as the main one for the length of a scope. Without the mark, logV would
// drop its lines for a sink that is not thread-safe.
struct MainMark {
    MainMark() { hf_setMainThreadID(); }
    ~MainMark() { hf_clearMainThreadID(); }
};

TEST(Log, FormatsAndHandsTheLineToTheSink) {
    MainMark mark;
    Sink sink(false);
    log::regLogImplement(&sink);
    // The pointer is only passed along and compared, never followed, so it needs no real context
    // behind it.
    JSContext* fake = reinterpret_cast<JSContext*>(0x10);
    log::logV(fake, LG_Script, LL_Warning, "a=%d b=%s", 3, "x");
    TW_LOGE("engine %s", "line");
    // Plain integers are accepted too: 1 and 3 arrive as LG_Script and LL_Error.
    log::logV(nullptr, 1, 3, "int %s", "levels");
    log::regLogImplement(nullptr);
    ::testing::internal::CaptureStderr();
    log::logV(nullptr, LG_Engine, LL_Error, "before %s", "start-up"); // no sink: standard error
    log::logStr(nullptr, LG_Script, LL_Warning, "script line");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "TwKit [engine] error: before start-up\nTwKit [script] warning: script line\n");
    ASSERT_EQ(sink.lines.size(), 3u);
    EXPECT_EQ(sink.lines[2], "int levels");
    EXPECT_EQ(sink.groups[2], LG_Script);
    EXPECT_EQ(sink.levels[2], LL_Error);
    EXPECT_EQ(sink.lines[0], "a=3 b=x");
    EXPECT_EQ(sink.groups[0], LG_Script);
    EXPECT_EQ(sink.levels[0], LL_Warning);
    EXPECT_EQ(sink.contexts[0], fake);
    EXPECT_EQ(sink.lines[1], "engine line");
    EXPECT_EQ(sink.levels[1], LL_Error);
    EXPECT_EQ(sink.contexts[1], nullptr);
}

// Formatted output has a fixed limit, so 5000 characters come out of logV as 4095. Text that may
// be longer has to go through logStr.
TEST(Log, LongLineIsCutTo4095Bytes) {
    MainMark mark;
    Sink sink(false);
    log::regLogImplement(&sink);
    std::string big(5000, 'z');
    log::logV(nullptr, LG_Engine, LL_Log, "%s", big.c_str());
    log::logStr(nullptr, LG_Script, LL_Log, big.c_str());
    log::regLogImplement(nullptr);
    ASSERT_EQ(sink.lines.size(), 2u);
    EXPECT_EQ(sink.lines[0].size(), 4095u);
    EXPECT_EQ(sink.lines[1].size(), 5000u); // logStr passes any length
}

// From an unmarked thread, logV respects the sink's answer but logStr does not, so the sink
// receives two lines when it is thread-safe and still one when it is not.
TEST(Log, UnmarkedThreadReachesOnlyAThreadSafeSink) {
    struct Case {
        bool threadSafe;
        size_t expectedFromLogV;
    };
    for (Case c : {Case{true, 1}, Case{false, 0}}) {
        Sink sink(c.threadSafe);
        log::regLogImplement(&sink);
        std::thread([] {
            log::logV(nullptr, LG_Engine, LL_Error, "from worker");
            log::logStr(nullptr, LG_Script, LL_Log, "console");
            ThreadData::free(0);
        }).join();
        log::regLogImplement(nullptr);
        ASSERT_EQ(sink.lines.size(), c.expectedFromLogV + 1) << c.threadSafe;
        EXPECT_EQ(sink.lines.back(), "console");
    }
}

// Trace lines captured through the delegate.
std::vector<std::string>* gTraced = nullptr;
// Global because the delegate is a plain function pointer and cannot carry the address of the
// child's local lists.
std::vector<const char*>* gTags = nullptr;
void traceDelegate(const char* tag, const char* text) {
    gTraced->push_back(text);
    gTags->push_back(tag);
}

// Traces through the delegate and exits 0 when the traced lines equal the expected mask over the tags
// {"loadlib", "", null, "net"}. Runs in a fresh process: the filter is built once per process.
[[noreturn]] void traceChild(const char* envValue, bool setEnv, unsigned expectedMask) {
    // The variable must be set before the first hf_printf, which reads it to build the filter.
    if (setEnv)
        setenv("trace-filter", envValue, 1);
    else
        unsetenv("trace-filter");
    std::vector<std::string> traced;
    std::vector<const char*> tags;
    gTraced = &traced;
    gTags = &tags;
    hf_setTraceDelegate(&traceDelegate);
    const char* kTags[] = {"loadlib", "", nullptr, "net"};
    unsigned mask = 0;
    for (int i = 0; i < 4; ++i) {
        size_t before = traced.size();
        hf_printf(kTags[i], "line %d", i);
        if (traced.size() > before) {
            // Bit i stands for tag i, so "loadlib,net" prints tags 0 and 3 and gives 1 + 8 = 9.
            mask |= 1u << i;
            // Compares the tag pointers themselves, so the delegate must receive the caller's own
            // pointer, null included. Exit code 2 marks a wrong tag or text, 1 a wrong mask.
            if (tags.back() != kTags[i] || traced.back() != "line " + std::to_string(i))
                std::exit(2);
        }
    }
    std::exit(mask == expectedMask ? 0 : 1);
}

void expectTraced(const char* envValue, bool setEnv, unsigned expectedMask) {
    // This style starts the test program anew for the child, so no filter built earlier in this
    // process is inherited.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(traceChild(envValue, setEnv, expectedMask), ::testing::ExitedWithCode(0), "")
        << "trace-filter=" << (setEnv ? envValue : "(unset)");
}

[[noreturn]] void enableTagChild() {
    setenv("trace-filter", "net", 1);
    std::vector<std::string> traced;
    std::vector<const char*> tags;
    gTraced = &traced;
    gTags = &tags;
    hf_setTraceDelegate(&traceDelegate);
    // A null tag addresses all tags at once. Disabling it installs a filter with no tags, so "a"
    // is dropped although the variable names "net". Enabling "loadlib" then lets "d" through,
    // disabling it drops "e", and enabling null opens everything for "f", which gives "cdf".
    hf_enable_printf_tag(nullptr, false); // before the first trace: the variable is never read
    hf_printf("net", "a");
    hf_printf("loadlib", "b");
    hf_printf(nullptr, "c"); // untagged lines still print
    hf_enable_printf_tag("loadlib", true);
    hf_printf("loadlib", "d");
    hf_enable_printf_tag("loadlib", false);
    hf_printf("loadlib", "e");
    hf_enable_printf_tag(nullptr, true);
    hf_printf("other", "f");
    std::string all;
    for (auto& s : traced)
        all += s;
    std::exit(all == "cdf" ? 0 : 1);
}

TEST(Trace, FilterFromTheEnvironment) {
    struct Case {
        const char* value;
        bool set;
        unsigned mask; // bit i: tag i printed
    };
    const Case kCases[] = {
        {"", false, 0xF},           // unset: everything prints
        {"loadlib", true, 0x1},     // one tag
        {"loadlib,", true, 0x1},    // trailing comma adds nothing
        {",loadlib", true, 0x7},    // leading comma adds the empty tag (empty and null tags)
        {"loadlib,net", true, 0x9}, // two tags
        {"", true, 0xF},            // empty value: no filter
    };
    for (const Case& c : kCases)
        expectTraced(c.value, c.set, c.mask);
}

TEST(Trace, EnableTagEditsTheFilter) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(enableTagChild(), ::testing::ExitedWithCode(0), "");
}

TEST(Trace, WithoutDelegatePrintsTimeTagAndText) {
    // Opens the filter first, so the result does not depend on the environment or on earlier tests
    // in this process.
    hf_enable_printf_tag(nullptr, true);
    hf_setTraceDelegate(nullptr);
    ::testing::internal::CaptureStdout();
    hf_printf("tag", "value %d", 42);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[tag] value 42\n"), std::string::npos) << out;
    // The time comes first on the line, and its leading field is four characters wide, so the
    // first dash is at index 4.
    EXPECT_EQ(out[4], '-');
}

// Atomic because eight threads call the delegate at once.
std::atomic<int> gRaceTagged{0};
std::atomic<int> gRaceOther{0};

// The null check comes first because a string cannot be built from a null tag.
void raceDelegate(const char* tag, const char*) {
    (tag && std::string(tag) == "race" ? gRaceTagged : gRaceOther)++;
}

// Eight threads trace first at the same moment in a fresh process: the filter is built once from the
// environment and every thread sees it whole.
[[noreturn]] void concurrentFirstTraceChild() {
    setenv("trace-filter", "race,x,y,z", 1);
    hf_setTraceDelegate(&raceDelegate);
    constexpr int kThreads = 8, kLines = 200;
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            ready++;
            // Each thread spins until all eight have arrived, so that their first traces overlap
            // as closely as possible.
            while (ready.load() < kThreads) {
            }
            for (int i = 0; i < kLines; ++i) {
                hf_printf("race", "line %d", i);
                hf_printf("other", "line %d", i);
            }
        });
    }
    for (auto& t : threads)
        t.join();
    // Expects 8 * 200 = 1600 "race" lines and no others. A thread that saw a partly built filter
    // could lose tagged lines or let "other" through.
    std::exit(gRaceTagged.load() == kThreads * kLines && gRaceOther.load() == 0 ? 0 : 1);
}

TEST(Trace, ConcurrentFirstTracesBuildTheFilterOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(concurrentFirstTraceChild(), ::testing::ExitedWithCode(0), "");
}

} // namespace
