// Engine start-up and shut-down through the facade and the exported calls: nesting, the global thread, the
// writable path and its key-value root, the missing curl table, settings and host callbacks.
#include <gtest/gtest.h>

#include "../support/Clocks.h"
#include "PluginTestUtil.h"
#include "bx/os.h"
#include "core/helper/Container.h"
#include "core/helper/DataStreamMgr.h"
#include "core/helper/Log.h"
#include "core/helper/HtmlMgr.h"
#include "core/helper/IProfiler.h"
#include "core/helper/Profiler.h"
#include "storage/Dorvik.h"
#include "tvr/FontMgr.h"
#include "vtovri/VTovri.h"

#include <atomic>
#include <pthread.h>
#include <string>
#include <sys/stat.h>

using tovri::Container;
using tovri::HtmlMgr;
using namespace plugintest;

namespace {

// Passed from the engine's thread to the test's thread. The callback fills name and stack first
// and sets seen last, so once the test reads seen as true, both plain fields are complete. A name
// takes at most 16 bytes on Linux, its ending zero included.
struct GlobalThreadFacts {
    std::atomic<bool> seen{false};
    char name[16] = {};
    size_t stack = 0;
};

TEST(EngineStartup, NestedCallsCountAndOnlyTheLastShutdownStops) {
    HtmlMgr::startupSimple("/tmp", "agent");
    ASSERT_TRUE(HtmlMgr::isStartup());
    Container* first = Container::peek();
    // A nested start only raises the count: the container, the agent and the writable path of the
    // first start all stay, and the new arguments have no effect.
    HtmlMgr::startupSimple("/elsewhere", "other");
    EXPECT_EQ(HtmlMgr::initCount(), 2);
    EXPECT_EQ(Container::peek(), first);
    EXPECT_STREQ(HtmlMgr::externalAgent(), "agent");
    EXPECT_EQ(std::string(HtmlMgr::getWriteablePath().c_str()), "/tmp");
    // The count goes from 2 to 1 here and the engine stays up; the next call brings it to 0 and
    // takes the container down.
    HtmlMgr::shutdown();
    EXPECT_TRUE(HtmlMgr::isStartup());
    HtmlMgr::shutdown();
    EXPECT_FALSE(HtmlMgr::isStartup());
    EXPECT_EQ(Container::peek(), nullptr);
    // The writable path stays; the agent goes.
    EXPECT_STREQ(HtmlMgr::externalAgent(), "");
    EXPECT_EQ(std::string(HtmlMgr::getWriteablePath().c_str()), "/tmp");
    // A full stop can start again, with a new container and thread.
    HtmlMgr::startupSimple(nullptr, nullptr);
    EXPECT_TRUE(HtmlMgr::isStartup());
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    EXPECT_EQ(std::string(HtmlMgr::getWriteablePath().c_str()), std::string(cwd));
    HtmlMgr::shutdown();
}

TEST(EngineStartup, GlobalThreadIsNamedWithAFourMebibyteStack) {
    HtmlMgr::startupSimple("/tmp", "");
    ASSERT_TRUE(HtmlMgr::isStartup());
    GlobalThreadFacts facts;
    // The facts can only be gathered from inside a tick, because pthread_self names the thread
    // that calls it. The callback holds facts by reference, so it must be taken off the list
    // before this test returns.
    auto handle = Container::peek()->sigOnPreTick.add([&facts] {
        // Later ticks leave the fields alone, so they do not change while the test reads them.
        if (facts.seen.load())
            return;
        pthread_getname_np(pthread_self(), facts.name, sizeof(facts.name));
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            pthread_attr_getstacksize(&attr, &facts.stack);
            pthread_attr_destroy(&attr);
        }
        facts.seen.store(true);
    });
    // The test drives nothing here: the ticks come from the engine's own thread, and the poll only
    // waits for the flag.
    clocks::pollUntil([&] { return facts.seen.load(); }, [] {});
    // Removed before the ASSERT, which would return at once on a failure and leave the callback on
    // the list with a reference to a dead local.
    Container::peek()->sigOnPreTick.remove(handle);
    ASSERT_TRUE(facts.seen.load());
    EXPECT_STREQ(facts.name, "Tovri Global");
    // 4 * 1024 * 1024 bytes. The field stays 0 if the thread's attributes cannot be read, which
    // fails here as well.
    EXPECT_EQ(facts.stack, size_t(4194304));
    // A tick stores its times.
    clocks::pollUntil([] { return HtmlMgr::getLastFrameTime() != 0.0f; }, [] {});
    EXPECT_GT(HtmlMgr::getLastFrameTime(), 0.0f);
    HtmlMgr::shutdown();
}

TEST(EngineStartup, KeyValueRootAppendsSlashAndKvstorage) {
    HtmlMgr::startupSimple("/tmp/w/", "");
    // The slash is added even when the path already ends in one, hence the doubled slash in the
    // expected text. POSIX systems treat it as a single one.
    EXPECT_EQ(std::string(tovri::g_rootDir.c_str()), "/tmp/w//.kvstorage");
    HtmlMgr::shutdown();
}

TEST(EngineStartup, FreshWritablePathGetsTheCacheFolderAndTheFontCacheIsWritten) {
    const std::string dir = scratchDir();
    ASSERT_FALSE(dir.empty());
    // The scratch folder is new, so a .cache folder found in it afterwards must come from the
    // start-up.
    ASSERT_TRUE(twStartupSimple(&hostImp(), dir.c_str(), "test"));
    struct stat info{};
    EXPECT_EQ(::stat((dir + "/.cache").c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // With system fonts installed the scan is kept, so the next start does not parse every font again.
    if (tovri::FontMgr::isSystemFontLoaded() && !tovri::FontMgr::getSystemFontFolders().empty()) {
        // Reached only where system fonts are loaded and have folders. A machine without them
        // skips these checks and the test still passes.
        std::string cache = dir + "/.cache/fontFaces";
        EXPECT_EQ(::stat(cache.c_str(), &info), 0) << cache;
        // An empty file would satisfy the check for existence, so the size is tested too.
        EXPECT_GT(info.st_size, 0);
    }
    twShutdown();
    // The engine has written files of its own into the folder, so removing the bare directory
    // would fail. The shut-down comes first, and the quotes keep the path one shell word.
    std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(EngineStartup, UserAgentVersionAndPlatform) {
    EXPECT_STREQ(HtmlMgr::version(), "0.4.1");
    EXPECT_STREQ(twVersion(), "0.4.1");
    const std::string ua = HtmlMgr::userAgent().c_str();
    EXPECT_EQ(ua, std::string("Tovri/0.4.1 iOS, Build:") + HtmlMgr::buildHash());
    // The comparison above builds its expected text from the same hash and would hold for an empty
    // one, so the length is checked apart.
    EXPECT_GT(std::string(HtmlMgr::buildHash()).size(), 0u);
}

TEST(EngineStartup, WithoutCurlTableNothingStartsAndTwStartupFails) {
    // This switch outlasts the test, so it must be turned on again further down or later tests
    // could not start the engine. The checks in between are all EXPECTs, which do not return on
    // failure, so the line that restores it is reached.
    Vardel::Plugin::VTovri::setServicesEnabled(false);
    clearLog();
    // This call reports nothing itself, so the failure shows only in isStartup and the missing
    // container. twStartup below returns false and logs the error.
    HtmlMgr::startupSimple("/tmp", "x");
    EXPECT_FALSE(HtmlMgr::isStartup());
    EXPECT_EQ(Container::peek(), nullptr);
    HtmlMgr::enterBackground(); // nothing to call, nothing fails
    HtmlMgr::shutdown();
    // The failed start was not counted, and the shut-down without a start did not take the count
    // below 0.
    EXPECT_EQ(HtmlMgr::initCount(), 0);

    EXPECT_FALSE(twStartup(&hostImp(), "/tmp", "x"));
    EXPECT_FALSE(HtmlMgr::isStartup());
    EXPECT_TRUE(logged("twStartup...version:0.4.1", 0));
    EXPECT_TRUE(logged("twStartup error engine not started", 3));
    EXPECT_EQ(HtmlMgr::initCount(), 0);
    EXPECT_TRUE(twShutdown());

    // Once the table is there, the engine starts.
    Vardel::Plugin::VTovri::setServicesEnabled(true);
    EXPECT_TRUE(twStartup(&hostImp(), "/tmp", "x"));
    EXPECT_TRUE(HtmlMgr::isStartup());
    EXPECT_TRUE(twShutdown());
    EXPECT_FALSE(HtmlMgr::isStartup());
}

TEST(EngineStartup, SecondTwStartupWarnsAndKeepsTheFirstTable) {
    clearLog();
    ASSERT_TRUE(twStartupSimple(&hostImp(), "/tmp", "agent"));
    // A table of null callbacks. The second start returns true, yet it must not put this table in
    // place of the first.
    TwPluginImp other{nullptr, nullptr, nullptr};
    EXPECT_TRUE(twStartup(&other, "/x", "y"));
    EXPECT_TRUE(logged("twStartup already startup....", 2));
    EXPECT_STREQ(twExternalAgent(), "agent");
    // Unlike nested calls to HtmlMgr::startupSimple, a repeated twStartup does not raise the
    // count, so a single twShutdown stops the engine.
    EXPECT_EQ(HtmlMgr::initCount(), 1);
    EXPECT_TRUE(twShutdown());
}

TEST(EngineStartup, ShutdownLineReachesTheHostBeforeTheSinkGoes) {
    clearLog();
    ASSERT_TRUE(twStartupSimple(&hostImp(), "/tmp", ""));
    EXPECT_TRUE(twShutdown());
    // The line is logged during twShutdown itself, so it can arrive only if the host's log sink is
    // removed after it.
    EXPECT_TRUE(logged("TWPlugin shutdown...", 0));
    // After the shut-down nothing reaches the host.
    const int before = countLogged("");
    // Written straight to the engine's log and not through a plug-in call, so an unchanged count
    // shows that the log no longer leads to the host.
    tovri::log::logV(nullptr, tovri::LG_Engine, tovri::LL_Error, "after shutdown");
    EXPECT_EQ(countLogged(""), before);
    // A shut-down without start-up succeeds.
    EXPECT_TRUE(twShutdown());
}

TEST(EngineStartup, DelegatesAnswerDefaultsAndPassThrough) {
    // With no delegate set, opening a page answers -1 and the other three answer false. The engine
    // need not be running, but these lines hold only if nothing earlier in the process has set a
    // delegate.
    EXPECT_EQ(twExecuteEngineOpenPageDelegate(1, nullptr), -1);
    EXPECT_FALSE(twExecuteEngineClosePageDelegate(1));
    EXPECT_FALSE(twExecuteEnginePostMessageDelegate(1, "x"));
    EXPECT_FALSE(twExecuteNativePostMessageDelegate(1, 2, 3, "x"));
    // Each answer depends on the arguments, so it proves that they arrive: 21 becomes 42, only id
    // 7 closes, and 1 + 2 + 3 makes 6. The lambdas capture nothing, which lets them convert to
    // plain function pointers.
    twSetEngineOpenPageDelegate([](int id, TwLoadPageArg*) { return id * 2; });
    twSetEngineClosePageDelegate([](int id) { return id == 7; });
    twSetEnginePostMessageDelegate([](int, const char* t) { return std::string(t) == "hi"; });
    twSetNativePostMessageDelegate([](int a, int b, int c, const char*) { return a + b + c == 6; });
    EXPECT_EQ(twExecuteEngineOpenPageDelegate(21, nullptr), 42);
    EXPECT_TRUE(twExecuteEngineClosePageDelegate(7));
    EXPECT_TRUE(twExecuteEnginePostMessageDelegate(0, "hi"));
    EXPECT_TRUE(twExecuteNativePostMessageDelegate(1, 2, 3, ""));
    // Setting null brings back the default answer of -1.
    twSetEngineOpenPageDelegate(nullptr);
    EXPECT_EQ(twExecuteEngineOpenPageDelegate(21, nullptr), -1);
}

TEST(EngineStartup, TimesAreZeroBeforeTheFirstTick) {
    // When earlier tests in the same process have ticked, this holds only if the shut-down sets
    // both times back to 0.
    EXPECT_EQ(HtmlMgr::getLastFrameTime(), 0.0f);
    EXPECT_EQ(HtmlMgr::getTickTime(), 0.0f);
}

TEST(EngineStartup, BackgroundListsRunOnlyWhileStarted) {
    HtmlMgr::startupSimple("/tmp", "");
    int bg = 0, fg = 0;
    // The handlers hold the test's locals by reference and are not removed by hand. They go with
    // the container at the shut-down, before the locals do.
    Container::peek()->sigOnEnterBackground.add([&bg] { ++bg; });
    Container::peek()->sigOnEnterForeground.add([&fg] { ++fg; });
    twEnterBackground(); // the plug-in layer is not started: nothing
    HtmlMgr::enterBackground();
    HtmlMgr::enterForeground();
    EXPECT_EQ(bg, 1);
    EXPECT_EQ(fg, 1);
    HtmlMgr::shutdown();
    // The engine is stopped, so the handler must not run again and the count stays at 1.
    HtmlMgr::enterBackground();
    EXPECT_EQ(bg, 1);
}

TEST(EngineContainer, WithoutExtensionTheDefaultsServe) {
    HtmlMgr::startup("/tmp", "");
    Container* c = Container::peek();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->mExtension, nullptr);
    EXPECT_FALSE(c->mExtensionLib.valid());
    // A placeholder profiler stands in when no extension brings one, so the pointer is not null
    // while the engine runs. After the shut-down, Profiler::getImplement answers null.
    EXPECT_EQ(c->mProfiler, &tovri::gDummyProfiler);
    EXPECT_EQ(tovri::Profiler::getImplement(), &tovri::gDummyProfiler);
    EXPECT_NE(c->mMutationObserverMgr, nullptr);
    EXPECT_TRUE(c->mGlobalDataStreamMgr);
    EXPECT_EQ(c->mGlobalDataStreamMgr->getWid(), -1);
    // No page has been loaded yet, so these selectors come from the start-up itself.
    EXPECT_GT(c->mMasterContext.styleSheet.selectors.size(), 0u);
    HtmlMgr::shutdown();
    EXPECT_EQ(tovri::Profiler::getImplement(), nullptr);
    Container::destroy(); // a second destroy does nothing
    EXPECT_EQ(Container::peek(), nullptr);
}

TEST(EngineContainer, HandleAllocatorHandsOutAtMost32767) {
    auto* alloc = new tovri::HandleAlloc16();
    EXPECT_EQ(alloc->alloc(), 0);
    EXPECT_EQ(alloc->alloc(), 1);
    alloc->free(0);
    alloc->free(0); // not in use: ignored
    // Handles 0 and 1 were given out and 0 was freed twice. A count of 1 shows that the second
    // free took nothing off, and handle 0 is then handed out again.
    EXPECT_EQ(alloc->getNumHandles(), 1);
    EXPECT_EQ(alloc->alloc(), 0);
    // Handles 0 and 1 are in use, and this loop takes 32765 more, which makes 32767. The next
    // request finds none free and gets 0xFFFF, the value for failure.
    for (int i = 2; i < 32767; ++i)
        ASSERT_NE(alloc->alloc(), 0xFFFF) << i;
    EXPECT_EQ(alloc->alloc(), 0xFFFF);
    // With all others in use, 123 is the only free handle, so the next request must return it.
    alloc->free(123);
    EXPECT_EQ(alloc->alloc(), 123);
    delete alloc;
}

} // namespace
