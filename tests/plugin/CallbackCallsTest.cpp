// View calls made from inside the host's callbacks, by the C host of CallbackHost.c: a destroy, close or load made
// while the page's script runs takes effect once the engine's call returns, the host goes on and a second view on
// the thread is unharmed; a host message reaches the page in a later tick, never inside twViewPostMessage.
#include <gtest/gtest.h>

#include "CallbackHost.h"
#include "PageCompiler.h"
#include "PluginTestUtil.h"

#include <string>
#include <vector>

using namespace plugintest;

namespace {

std::vector<uint8_t> compiled(const std::string& html) {
    std::vector<uint8_t> out;
    tfbs::PageDiagnostic d;
    EXPECT_TRUE(tfbs::compilePage("page.html", html, {}, out, &d)) << d.message;
    return out;
}

// The script goes on after the host's call: it builds, allocates and calls the host again.
const char* const kMessagePage = R"(<html><body><p id="p">x</p><script>
setTimeout(function () {
  external.sendMessage('go');
  var made = [];
  for (var i = 0; i < 50; i++) { var d = document.createElement('div'); d.textContent = 'n' + i; made.push(d); }
  document.getElementById('p').textContent = made.length + '';
  external.sendMessage('after');
}, 0);
</script></body></html>)";

const char* const kClosePage = R"(<html><body><p id="p">x</p><script>
setTimeout(function () {
  window.close();
  document.getElementById('p').textContent = 'closed';
  external.sendMessage('after');
}, 0);
</script></body></html>)";

const char* const kPongPage = R"(<html><body><script>
window.addEventListener('message', function (e) { external.sendMessage('pong:' + e.data); });
</script></body></html>)";

class CallbackCalls : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(twStartupSimple(&hostImp(), "/tmp", "test")); }
    void TearDown() override { twShutdown(); }
};

TEST_F(CallbackCalls, DestroyCloseAndLoadFromInsideTheCallbacksWaitForTheRunningCall) {
    struct Case {
        int action;
        const char* page;
        const char* heard; // A's host callbacks in order
        int tickAfter;     // twViewTick(A) once the call returned: 0 for a gone view, 1 for a page cleared or replaced
        int destroyAgain;  // twViewDestroy(A) at the end: -101 once destroyed
    };
    const Case kCases[] = {
        // A destroyed view calls its host window no more: "after" is not heard.
        {CallbackAction_DestroyOnMessage, kMessagePage, "load:a.html:200;message:go;", 0, -101},
        {CallbackAction_CloseOnMessage, kMessagePage, "load:a.html:200;message:go;message:after;", 1, 0},
        {CallbackAction_LoadBlankOnMessage, kMessagePage,
         "load:a.html:200;message:go;message:after;load:about:blank:200;load:blank:0;", 1, 0},
        {CallbackAction_DestroyOnClose, kClosePage, "load:a.html:200;close;", 0, -101},
    };
    const std::vector<uint8_t> pageB = compiled(kPongPage);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.action);
        const std::vector<uint8_t> pageA = compiled(c.page);
        CallbackRun run;
        ASSERT_EQ(
            callbackHostRun(c.action, pageA.data(), uint32_t(pageA.size()), pageB.data(), uint32_t(pageB.size()), &run),
            0);
        EXPECT_EQ(run.answer, 0);
        // A tick asked for from inside the callback does not run the page again under its own script.
        EXPECT_EQ(run.inCallbackTick, 0);
        EXPECT_EQ(std::string(run.heardA), c.heard);
        EXPECT_EQ(run.tickAfterA, c.tickAfter);
        EXPECT_EQ(run.destroyAgainA, c.destroyAgain);
        EXPECT_EQ(run.pongsB, 3);
        EXPECT_EQ(run.destroyB, 0);
    }
}

TEST_F(CallbackCalls, AHostMessageReachesThePageInALaterTickOnly) {
    const std::vector<uint8_t> page = compiled("<html><body><script>window.addEventListener('message', function (e) {"
                                               " external.sendMessage(e.data); });</script></body></html>");
    // Each page message is answered from inside onMessage: one round per tick, however many rounds.
    const int kTicks = 2000;
    std::vector<int> heard(kTicks + 1, -1);
    ASSERT_EQ(callbackHostEcho(page.data(), uint32_t(page.size()), kTicks + 10, kTicks, heard.data()), 0);
    EXPECT_EQ(heard[0], 0);
    for (int i = 1; i <= kTicks; ++i)
        ASSERT_EQ(heard[size_t(i)], i) << "tick " << i;
}

} // namespace
