// Opaque module objects in scripts (value code 11): the script class TwLibCustomValue, handing objects back
// to the module, and their release when the collector frees them.
#include "LoadlibTestSupport.h"

#include "core/loadlib/TwLibModule.h"

using namespace tovri;
using namespace loadlibtest;

namespace {

// Passes opaque pointers from a test module to scripts and back, and checks what the module sees
// when the collector frees their wrappers. Each test registers a descriptor under its own name,
// sets the module's next answer with returnObject, drives it from script, then drops the script
// references and calls collect before reading the release list. The call log is shared by the
// whole process, so SetUp empties it once the window exists, and TearDown clears the values only
// after the windows are gone.
struct CustomValueTest : WindowFixture {
    void SetUp() override {
        WindowFixture::SetUp();
        moduleLog().lastArgs.Clear();
        moduleLog().result.Clear();
        moduleLog() = ModuleLog();
    }
    void TearDown() override {
        WindowFixture::TearDown();
        moduleLog().lastArgs.Clear();
        moduleLog().result.Clear();
    }
    // Makes the module's next calls answer p as an object value. The answer stays in place until
    // it is cleared, so two calls hand over the same pointer twice.
    void returnObject(void* p) {
        moduleLog().result.Clear();
        moduleLog().result.type_ = kTwLibObject;
        moduleLog().result.data_ = p;
    }
    void collect() { JS_RunGC(JS_GetRuntime(ctx())); }
};

// Only the address matters: the tests compare it and never read the number through the wrapper.
int gObjectA = 1;

TEST_F(CustomValueTest, ANullObjectIsNullAndNamesItsModule) {
    TestLib::make().fn("make", {}).registerAs("Custom");
    returnObject(nullptr);
    EXPECT_EQ(eval("var m = loadlib('Custom'); var v = m.make(); [v.isNull(), v.libName(), String(v),"
                   " String(TwLibCustomValue)].join()"),
              "true,Custom,[TwLibCustomValue object],[TwLibCustomValue class]");
    // The script variable is global and outlives its eval, so it must be dropped before a
    // collection can free the wrapper. A null object is still released, once, with a null pointer.
    eval("v = null;");
    collect();
    ASSERT_EQ(moduleLog().releasedObjects.size(), 1u);
    EXPECT_EQ(moduleLog().releasedObjects[0], nullptr);
}

TEST_F(CustomValueTest, EachHandOverMakesItsOwnObject) {
    TestLib::make().fn("make", {}).registerAs("Twice");
    returnObject(&gObjectA);
    EXPECT_EQ(eval("var m = loadlib('Twice'); var a = m.make(); var b = m.make(); [a === b, a.isNull()].join()"),
              "false,false");
    // Wrappers are not shared by pointer, so the module gets one release for each hand-over: two
    // calls of make, two entries for one address.
    eval("a = b = null;");
    collect();
    EXPECT_EQ(moduleLog().releasedObjects, (std::vector<void*>{&gObjectA, &gObjectA}));
}

TEST_F(CustomValueTest, ObjectsGoBackToTheModuleAsTheirPointer) {
    TestLib::make().fn("make", {}).fn("take", {kTwLibObject}).fn("rest", {kTwLibArray}).registerAs("Back");
    returnObject(&gObjectA);
    eval("var m = loadlib('Back'); var v = m.make();");
    moduleLog().result.Clear();
    eval("m.take(v)");
    auto& args = *static_cast<TwLibParams*>(moduleLog().lastArgs.data_);
    EXPECT_EQ(args.values_[0].type_, uint32_t(kTwLibObject));
    EXPECT_EQ(args.values_[0].data_, &gObjectA);
    // A plain object that only imitates the class name arrives as a null pointer.
    eval("m.take({ __name: 'TwLibCustomValue' })");
    EXPECT_EQ(static_cast<TwLibParams*>(moduleLog().lastArgs.data_)->values_[0].data_, nullptr);
    // An array parameter packs the remaining arguments into a nested list, so two casts are needed
    // to reach them.
    eval("m.rest(v, {})");
    const auto& rest =
        *static_cast<TwLibParams*>(static_cast<TwLibParams*>(moduleLog().lastArgs.data_)->values_[0].data_);
    EXPECT_EQ(rest.values_[0].data_, &gObjectA);
    EXPECT_EQ(rest.values_[1].data_, nullptr);
}

TEST_F(CustomValueTest, TheClassHasNoConstructorAndChecksItsReceiver) {
    EXPECT_EQ(attempt("return new TwLibCustomValue()"), "Illegal constructor");
    TestLib::make().fn("make", {}).registerAs("Receiver");
    returnObject(&gObjectA);
    eval("var v = loadlib('Receiver').make();");
    EXPECT_EQ(attempt("return v.isNull.call({})"), "expect type TwLibCustomValue");
    EXPECT_EQ(eval("typeof v.addEventListener"), "function");
}

TEST_F(CustomValueTest, AnObjectOfAnUnknownModuleIsNotReleased) {
    // A value whose module the loader does not know (a module found through an image's "reg_" entry).
    JSValue orphan = loadlib::newScriptValueFormTwLibPtr(ctx(), reinterpret_cast<unsigned int*>(&gObjectA), "Nobody");
    JS_FreeValue(ctx(), orphan);
    collect();
    EXPECT_TRUE(moduleLog().releasedObjects.empty());
    EXPECT_TRUE(sink.contains("~TwLibCustomValue GC Warning lib do not found name:Nobody"));
}

} // namespace
