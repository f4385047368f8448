/*
 * Reports thrown values on a bare engine context and checks through a log sink that an Error gives
 * one line with its stack and other values give none.
 */
#include "../../../support/LogCapture.h"
#include "core/helper/Log.h"
#include "core/helper/ThreadData.h"
#include "scriptengine/ScriptBuffer.h"

#include <gtest/gtest.h>
#include <quickjs.h>

#include <string>
#include <vector>

namespace {

struct ScriptErrorFixture : ::testing::Test {
    logcapture::LogCapture sink{false};
    JSRuntime* rt = nullptr;
    JSContext* ctx = nullptr;
    void SetUp() override {
        tovri::hf_setMainThreadID();
        tovri::log::regLogImplement(&sink);
        rt = JS_NewRuntime();
        ctx = JS_NewContext(rt);
    }
    void TearDown() override {
        // The context goes before its runtime, and the sink is taken out last, so it can still
        // receive lines logged while they are freed.
        JS_FreeContext(ctx);
        JS_FreeRuntime(rt);
        tovri::log::regLogImplement(nullptr);
        tovri::hf_clearMainThreadID();
    }
    // Throws and takes the exception back at once, so nothing stays pending in the context and the
    // caller gets a real Error.
    JSValue thrownTypeError(const char* message) {
        JS_ThrowTypeError(ctx, "%s", message);
        return JS_GetException(ctx);
    }
};

TEST_F(ScriptErrorFixture, ErrorIsLoggedWithItsStackInTheScriptGroup) {
    script::reportError(ctx, thrownTypeError("bad thing"));
    ASSERT_EQ(sink.lines.size(), 1u);
    EXPECT_EQ(sink.lines[0].group, tovri::LG_Script);
    EXPECT_EQ(sink.lines[0].level, tovri::LL_Error);
    EXPECT_EQ(sink.lines[0].text.rfind("[jserr] TypeError: bad thing\n", 0), 0u) << sink.lines[0].text;
}

TEST_F(ScriptErrorFixture, NonErrorValuesAreDroppedWithoutALine) {
    const JSValue kValues[] = {JS_NewInt32(ctx, 7), JS_NewString(ctx, "text"), JS_NewObject(ctx), JS_UNDEFINED};
    for (JSValue v : kValues)
        script::reportError(ctx, v);
    EXPECT_TRUE(sink.lines.empty());
}

} // namespace
