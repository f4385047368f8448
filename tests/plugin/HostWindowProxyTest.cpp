// The guarded host window of a script machine: forwards until detached, then answers the defaults.
#include <gtest/gtest.h>

#include "plugin/src/TwsHostWindowProxy.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

struct Host : tovri::IHostWindow {
    int calls = 0;
    const char* getClipboardText() override {
        ++calls;
        return "host";
    }
    bool onConfirm(const char*) override {
        ++calls;
        return true;
    }
};

TEST(MachineProxy, DetachedProxyAnswersDefaultsAndCallsNothing) {
    Host host;
    auto* first = tw_plugin::TwsHostWindowProxy::newProxy(5, &host);
    auto* second = tw_plugin::TwsHostWindowProxy::newProxy(5, &host);
    EXPECT_STREQ(first->getClipboardText(), "host");
    tw_plugin::TwsHostWindowProxy::updateVmHostWindow(5, nullptr);
    EXPECT_STREQ(first->getClipboardText(), "noClipboard");
    EXPECT_STREQ(first->onPrompt("a", "b"), "");
    EXPECT_FALSE(first->onConfirm("x"));
    EXPECT_EQ(first->onOpen("u", "n", "f", false, nullptr, nullptr), 0);
    EXPECT_TRUE(second->onConfirm("x")); // only the first proxy of the id changed
    EXPECT_EQ(host.calls, 2);
    tw_plugin::TwsHostWindowProxy::updateVmHostWindow(99, &host); // no proxy of that id: nothing
    tw_plugin::TwsHostWindowProxy::removeProxy(nullptr);
    tw_plugin::TwsHostWindowProxy::removeProxy(&host); // not a proxy: ignored
    EXPECT_EQ(tw_plugin::TwsHostWindowProxy::liveCount(), 2u);
    tw_plugin::TwsHostWindowProxy::removeProxy(first);
    tw_plugin::TwsHostWindowProxy::removeProxy(second);
    EXPECT_EQ(tw_plugin::TwsHostWindowProxy::liveCount(), 0u);
}

TEST(MachineProxy, DetachWaitsForACallInProgress) {
    struct SlowHost : tovri::IHostWindow {
        std::atomic<bool> inCall{false};
        std::atomic<bool> finished{false};
        void onAlert(const char*) override {
            inCall = true;
            for (int i = 0; i < 50; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            finished = true;
        }
    } host;
    auto* proxy = tw_plugin::TwsHostWindowProxy::newProxy(8, &host);
    std::thread caller([proxy] { proxy->onAlert("x"); });
    while (!host.inCall)
        std::this_thread::yield();
    tw_plugin::TwsHostWindowProxy::updateVmHostWindow(8, nullptr);
    // Once the detach returned, the call that was running has ended and none reaches the host any more.
    EXPECT_TRUE(host.finished.load());
    caller.join();
    tw_plugin::TwsHostWindowProxy::removeProxy(proxy);
}

} // namespace
