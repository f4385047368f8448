// The locator and its answers in the test program itself: a request stopped before its answer answers
// nothing, and the locator outlives the callback that releases it.
#include "../support/LogCapture.h"
#include "HURVTOVCore.h"
#include "HURVTOVLBSLocator.h"
#include "JSInterface/JSLbsInterface.h"
#include "core/helper/NameString.h"
#include "core/helper/ThreadData.h"
#include "core/html/window/H5Window.h"
#include "core/lunapi/Lunapi.h"
#include "core/script/page/ScriptState.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Counts the answers it is given. With releaseOnAnswer set, it calls releaseLocator from inside
// didGetLocation, so the release happens while the locator's own delivery is still running.
struct Recorder : HURVTOVLocationDelegate {
    int fixes = 0;
    int failures = 0;
    bool releaseOnAnswer = false;
    void didGetLocation(const corelocation::CLLocation&) override {
        ++fixes;
        if (releaseOnAnswer)
            releaseLocator();
    }
    void locationFailed(const corelocation::NSError&, bool) override { ++failures; }
};

struct LocatorTest : ::testing::Test {
    logcapture::LogCapture sink;
    tovri::H5Window* window = nullptr;
    Recorder recorder;
    void SetUp() override {
        tovri::hf_setMainThreadID();
        tovri::log::regLogImplement(&sink);
        tovri::NameString::init();
        tovri::lunapi::init();
        // The order matters from here on: attach takes the window's script context, so it follows
        // initScriptEnv, and locator() looks its state up under the same id, 6101, as this window.
        window = new tovri::H5Window(6101);
        ASSERT_TRUE(window->initScriptEnv());
        lunapi_init(&tovri::lunapi::gFuncs);
        HURVTOVThreadUtils::attach(tovri::lunapi::toEnv(window->scriptState()->getContext()));
        corelocation::CLLocationManager::setMainThreadRunner(&HURVTOVThreadUtils::runInMainThread);
        setenv("TW_LOCATION_FIX", "3,4", 1);
        locator() = std::make_shared<HURVTOVLBSLocator>();
        locator()->delegate = &recorder;
    }
    void TearDown() override {
        forgetLbsWindows();
        corelocation::CLLocationManager::setMainThreadRunner(nullptr);
        delete window;
        tovri::lunapi::unInit();
        // The sink is a member of the fixture, so the log has to let go of its address before the
        // fixture is destroyed.
        tovri::log::regLogImplement(nullptr);
        tovri::hf_clearMainThreadID();
        unsetenv("TW_LOCATION_FIX");
    }
    // The locator of the window's requests.
    static std::shared_ptr<HURVTOVLBSLocator>& locator() { return lbsWindowState(6101)->locator; }
    void tick(int n) {
        for (int i = 0; i < n; ++i)
            window->tick();
    }
};

TEST_F(LocatorTest, AnUpdateComesOnALaterTick) {
    locator()->startLocation();
    EXPECT_EQ(recorder.fixes, 0);
    tick(2);
    EXPECT_EQ(recorder.fixes, 1);
}

TEST_F(LocatorTest, StoppingBeforeTheAnswerGivesNone) {
    locator()->startLocation();
    releaseLocator();
    // Two ticks were enough for an answer in the test above, so five without one show that the
    // stopped request stays silent, with neither a fix nor a failure.
    tick(5);
    EXPECT_EQ(recorder.fixes, 0);
    EXPECT_EQ(recorder.failures, 0);
    EXPECT_EQ(sink.count("HURVLBSLocator dealloc"), 0u);
}

TEST_F(LocatorTest, TheLocatorOutlivesTheCallbackThatReleasesIt) {
    recorder.releaseOnAnswer = true;
    // A weak pointer doesn't keep the locator alive, so expired() at the end proves that no owner
    // is left.
    std::weak_ptr<HURVTOVLBSLocator> weak = locator();
    locator()->startLocation();
    // Two requests are started but one fix is expected: the first answer releases the locator, and
    // the second must then not arrive.
    locator()->startLocation();
    tick(5);
    EXPECT_EQ(recorder.fixes, 1);
    EXPECT_TRUE(weak.expired());
}

TEST_F(LocatorTest, ErrorsSayWhatTheLocatorPutInThem) {
    EXPECT_EQ(lbsError("User Denied Authorization").localizedDescription(), "User Denied Authorization");
    EXPECT_EQ(lbsError("User Denied Authorization").code, 1);
    // Given just a domain and a code, the description is a general sentence built from both,
    // unlike lbsError, whose own text comes back unchanged.
    corelocation::NSError plain;
    plain.domain = corelocation::kCLErrorDomain;
    plain.code = 3;
    EXPECT_EQ(plain.localizedDescription(), "The operation couldn't be completed. (kCLErrorDomain error 3.)");
    EXPECT_EQ(HURVTOVMessageUtils::toJson({{"a", "x\"y"}, {"b", "1\n2"}}), "{\"a\":\"x\\\"y\",\"b\":\"1\\n2\"}");
    EXPECT_STREQ(Vardel::HURV::HURVLog::baseName("a/b/c.cpp"), "c.cpp");
    EXPECT_STREQ(Vardel::HURV::HURVLog::baseName("a\\b\\c.cpp"), "c.cpp");
    EXPECT_STREQ(Vardel::HURV::HURVLog::baseName("c.cpp"), "c.cpp");
}

} // namespace
