// Library opening and framework lookup: the library manager's handles and exports, the framework loader's
// class-method call with its log lines, and the media library looked for once.
#include "LoadlibTestSupport.h"

#include "core/loadlib/DllMgr.h"
#include "core/loadlib/TwFrameworkLoader.h"
#include "objc/ClassRuntime.h"
#include "twext/ExtensionPath.h"

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace tovri;

namespace {

// Only the address matters: it is what the exported function for "Spelled" returns, so a match
// proves that this function was called.
int gSpelledMarker = 0;

// The platform log of the running test. It is reached through a function so that the log callback
// needs no capture, and it is shared by all tests here, so each one starts by clearing it.
std::vector<std::string>& platformLines() {
    static std::vector<std::string> lines;
    return lines;
}

// Counts lines, not occurrences: a line that contains the part twice adds one.
size_t platformCount(const std::string& part) {
    size_t n = 0;
    for (const std::string& l : platformLines())
        n += l.find(part) != std::string::npos;
    return n;
}

// Collects the platform log beside the log lines in sink, since the loader reports to both. Setup
// and teardown run in opposite orders around the base fixture.
struct FrameworkTest : loadlibtest::LogFixture {
    void SetUp() override {
        LogFixture::SetUp();
        platformLines().clear();
        objc::setPlatformLogSink([](const char* line) { platformLines().push_back(line); });
    }
    void TearDown() override {
        // Stops the collecting, so that nothing logged after the test lands in the shared list.
        objc::setPlatformLogSink(nullptr);
        LogFixture::TearDown();
    }
};

TEST_F(FrameworkTest, AnImageAlreadyLoadedIsOpenedOnce) {
    const tinystl::stringT<Qallocator> path((twext::executableDir() + "/Foo.framework/Foo").c_str());
    dllmgr::dll_shared a = dllmgr::loadDllHandle(path);
    dllmgr::dll_shared b = dllmgr::loadDllHandle(path);
    ASSERT_TRUE(a.valid());
    EXPECT_EQ(a.handle, b.handle);
    EXPECT_FALSE(a.no_free);
    EXPECT_NE(dllmgr::getDllExport(a, "reg_Foo"), nullptr);
    // Drops what the earlier calls logged, so that the single line expected below can only come
    // from the failed lookup.
    sink.lines.clear();
    EXPECT_EQ(dllmgr::getDllExport(a, "no_such_export"), nullptr);
    ASSERT_EQ(sink.lines.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix check.
    EXPECT_EQ(sink.lines[0].text.rfind("getDllExport dlsym error:", 0), 0u) << sink.lines[0].text;
    EXPECT_EQ(sink.lines[0].level, LL_Log);
    // The default strategy never closes: each release reports it and keeps the record.
    sink.lines.clear();
    EXPECT_FALSE(dllmgr::freeDllHandle(a));
    EXPECT_FALSE(dllmgr::freeDllHandle(a));
    EXPECT_EQ(sink.count("freeDllHandle error, can not freeDllHandle handle"), 2u);
    EXPECT_NE(dllmgr::getDllExport(a, "reg_Foo"), nullptr);
    // A handle the manager never opened.
    dllmgr::dll_shared stranger;
    // Any non-null address the manager has not handed out will do. The lookup must then fail
    // silently, while the release must report the unknown handle.
    stranger.handle = reinterpret_cast<unsigned int*>(&stranger);
    sink.lines.clear();
    EXPECT_EQ(dllmgr::getDllExport(stranger, "reg_Foo"), nullptr);
    EXPECT_TRUE(sink.lines.empty());
    EXPECT_FALSE(dllmgr::freeDllHandle(stranger));
    EXPECT_TRUE(sink.contains("freeDllHandle error, can not found handle process"));
    EXPECT_FALSE(dllmgr::loadDllHandle("/nonexistent/Lib.framework/Lib").valid());
    EXPECT_NE(dllmgr::getCurrentModuleExport("reg_InExe"), nullptr);
    EXPECT_EQ(dllmgr::getCurrentModuleExport("reg_NoSuchModule"), nullptr);
}

TEST_F(FrameworkTest, AMissingClassOrSelectorGivesNullWithoutTheFinallyLine) {
    EXPECT_EQ(TwFrameworkLoader::loadFramework("Missing", "Missing_fw_class"), nullptr);
    EXPECT_EQ(platformCount("TwFrameworkLoader loadFramework frameworkName:Missing  ns_class:Missing_fw_class"), 1u);
    EXPECT_EQ(platformCount("TwFrameworkLoader loadFramework Missing can not found class:Missing_fw_class"), 1u);
    EXPECT_TRUE(sink.contains("TwFrameworkLoader loadFramework Missing can not found class:Missing_fw_class "));
    // The symbol NoSel_fw_class_class at the end of the file makes this class exist, but it has no
    // getTwLibInfor function, so the lookup gets past the class and stops at the selector.
    EXPECT_EQ(TwFrameworkLoader::loadFramework("NoSel", "NoSel_fw_class"), nullptr);
    EXPECT_EQ(platformCount("TwFrameworkLoader loadFramework NoSel can not found selector getTwLibInfor"), 1u);
    EXPECT_TRUE(sink.contains("TwFrameworkLoader loadFramework NoSel can not found class:NoSel_fw_class or selector "
                              "getTwLibInfor"));
    // Covers both calls above, as the collected lines are not cleared between them.
    EXPECT_EQ(platformCount("finally"), 0u);
}

TEST_F(FrameworkTest, AnExceptionOfTheClassMethodIsCaught) {
    // Throwing_fw_class_getTwLibInfor, defined at the end of the file, throws; the platform line
    // carries the exception's own text and the caller gets null.
    EXPECT_EQ(TwFrameworkLoader::loadFramework("Throwing", "Throwing_fw_class"), nullptr);
    EXPECT_EQ(platformCount("TwFrameworkLoader loadFramework Exception: no descriptor"), 1u);
    EXPECT_TRUE(sink.contains("TwFrameworkLoader loadFramework Exception Throwing class:Throwing_fw_class or selector "
                              "getTwLibInfor not found"));
    EXPECT_EQ(platformCount("TwFrameworkLoader loadFramework finally"), 1u);
    EXPECT_NE(loadIosFrameworkTwLibInfor("FwMod"), nullptr);
    // The count runs on from the exception above: one line from the call that threw and one from
    // the call that succeeded, so the line is written either way.
    EXPECT_EQ(platformCount("TwFrameworkLoader loadFramework finally"), 2u);
    // The class method's symbol may also be spelled with two underscores.
    EXPECT_EQ(loadIosFrameworkTwLibInfor("Spelled"), reinterpret_cast<TwLibInfor*>(&gSpelledMarker));
}

// A miss is remembered as well: the second call returns null without another lookup. The count of
// one holds only if no lookup has been made before the test starts, which goes for the two tests
// after it too.
TEST_F(FrameworkTest, TheMediaLibraryIsLookedForOnce) {
    EXPECT_EQ(loadlib::TwVideoLoader::getVideoLibInfo(), nullptr);
    EXPECT_EQ(loadlib::TwVideoLoader::getVideoLibInfo(), nullptr);
    EXPECT_TRUE(loadlib::TwVideoLoader::mInited);
    EXPECT_EQ(platformCount("ns_class:TovVideo_fw_class"), 1u);
}

TEST_F(FrameworkTest, TheMediaLibraryRegisteredBeforeItsFirstUseIsFound) {
    static int table[16];
    // The plus turns the lambda into a plain function pointer, which the cast requires. That
    // allows no captures, so table has to be static; only its address is compared.
    ASSERT_TRUE(objc::registerClassMethod("TovVideo_fw_class", "getTwLibInfor",
                                          reinterpret_cast<void*>(+[]() -> void* { return table; })));
    EXPECT_EQ(loadlib::TwVideoLoader::getVideoLibInfo(), table);
    EXPECT_EQ(loadlib::TwVideoLoader::getVideoLibInfo(), table);
    EXPECT_EQ(platformCount("ns_class:TovVideo_fw_class"), 1u);
}

TEST_F(FrameworkTest, ViewsAskingAtOnceLookTheMediaLibraryUpOnce) {
    static int table[16];
    ASSERT_TRUE(objc::registerClassMethod("TovVideo_fw_class", "getTwLibInfor",
                                          reinterpret_cast<void*>(+[]() -> void* { return table; })));
    // Eight threads make the first request together; all must get the table, while the log shows a
    // single lookup.
    constexpr int kThreads = 8;
    std::atomic<int> ready{0};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&] {
            ++ready;
            // Holds each thread until all have started, so that the calls overlap instead of
            // running one after another.
            while (ready.load() < kThreads)
                std::this_thread::yield();
            if (loadlib::TwVideoLoader::getVideoLibInfo() != table)
                ++wrong;
        });
    }
    // Joining comes before the checks, so that the counter is final and no thread can still be
    // adding to the platform log while it is read.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(platformCount("ns_class:TovVideo_fw_class"), 1u);
}

} // namespace

extern "C" {
// C linkage keeps the name unmangled and default visibility exports it, so it can be found by name
// at run time. The same holds for the two functions below.
__attribute__((visibility("default"))) int NoSel_fw_class_class = 1;
}

// The double underscore before getTwLibInfor is the point here: it is the alternative spelling
// that the "Spelled" lookup has to accept.
extern "C" __attribute__((visibility("default"))) void* Spelled_fw_class__getTwLibInfor() {
    return &gSpelledMarker;
}

extern "C" __attribute__((visibility("default"))) void* Throwing_fw_class_getTwLibInfor() {
    throw std::runtime_error("no descriptor");
}
