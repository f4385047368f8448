// The module object of a context: member indices and magics, calls with their argument and result
// conversions, delegates, listeners and the callbacks a module makes from any thread.
#include "LoadlibTestSupport.h"

#include "core/loadlib/TwLibModule.h"
#include "core/script/runtime/ScriptContext.h"

#include <atomic>
#include <thread>

using namespace tovri;
using namespace loadlibtest;
using loadlib::TwLibLoader;
using loadlib::TwLibModule;

namespace {

// Loads modules described by TestLib into a script context and checks the traffic in both
// directions. Script calls pass through converted argument lists into moduleLog, which records
// them and supplies the result, while the tests play the module's side by calling the recorded
// delegateCallback and dispatch pointers. moduleLog is one shared log, so the fixture resets it
// before a test and clears its two values once the window is gone. Calls made on a worker thread
// take effect only when the window ticks, so those tests join the worker first and tick
// afterwards.
struct ModuleTest : WindowFixture {
    void SetUp() override {
        WindowFixture::SetUp();
        ModuleLog& log = moduleLog();
        log.lastArgs.Clear();
        log.result.Clear();
        log = ModuleLog();
    }
    void TearDown() override {
        WindowFixture::TearDown();
        moduleLog().lastArgs.Clear();
        moduleLog().result.Clear();
    }
    // The values of the last call's parameters.
    TwLibParams& args() { return *static_cast<TwLibParams*>(moduleLog().lastArgs.data_); }
    // Ticks the window until cond holds (a few seconds at most: only a fault waits that long).
    template <class F> bool tickUntil(F cond) {
        // cond runs before every tick and once more for the return value, so it must bear being
        // repeated. The limit is 5000 ticks with a sleep of at least 1 ms each, so five seconds or
        // a little more.
        for (int i = 0; i < 5000 && !cond(); ++i) {
            window()->tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return cond();
    }
};

// A key is the module id times 100 plus a member index that starts at 1: module 7 gives f 701, g
// 702, d 703 and the listener functions 704. Magics are separate small numbers from a pool shared
// by the modules, and getIndexByMagic maps a magic back to its key.
TEST_F(ModuleTest, MembersTakeIndicesAndMagicsInListOrder) {
    TestLib& lib = TestLib::make().fn("f", {5}).fn("g", {}).delegate("d");
    TwLibModule module("M", 7, &lib.info, false);
    JSValue object = module.registLibModule(ctx());
    ASSERT_TRUE(JS_IsObject(object));
    // A fresh process: the pool hands out 0, 1, 2 for f, g, d and 3 for the listener trio.
    const std::vector<int16_t> expected = {0, 1, 2, 3};
    EXPECT_EQ(module.magics(), expected);
    const uint32_t keys[] = {701, 702, 703, 704};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(TwLibModule::getIndexByMagic(int16_t(i)), keys[i]);
    EXPECT_STREQ(module.indexName(1), "f");
    EXPECT_STREQ(module.indexName(2), "g");
    EXPECT_STREQ(module.indexName(3), "d");
    JS_FreeValue(ctx(), object);
    module.freeLibModule();
    // The next module object takes the released magics, oldest first.
    TwLibModule next("N", 8, &lib.info, false);
    JSValue again = next.registLibModule(ctx());
    EXPECT_EQ(next.magics(), expected);
    // Magic 0 now leads to id 8 and index 1: the same number means another member once its module
    // has been freed.
    EXPECT_EQ(TwLibModule::getIndexByMagic(0), 801u);
    JS_FreeValue(ctx(), again);
    next.freeLibModule();
    // With both modules freed the lookup yields 0, which cannot be a real key because indices
    // start at 1.
    EXPECT_EQ(TwLibModule::getIndexByMagic(0), 0u);
    EXPECT_TRUE(sink.contains("getIndexByMagic error ! can not found magic:0"));
}

TEST_F(ModuleTest, TheObjectCarriesFunctionsDelegatesListenersAndVersions) {
    TestLib::make().fn("f", {}).delegate("d").registerAs("Shape");
    // join prints null as empty text, so the unassigned delegate shows up as the gap between two
    // commas.
    EXPECT_EQ(eval("var m = loadlib('Shape'); [typeof m.f, typeof m.addEventListener, typeof m.removeEventListener,"
                   " typeof m.removeAllEventListener, m.d, m.version, m.name, m.hd_version, m.tp_version === '',"
                   " m.cp_time === ''].join()"),
              "function,function,function,function,,1.2,testlib,0.1.3,true,true");
    EXPECT_EQ(moduleLog().contexts, 1);
    EXPECT_EQ(moduleLog().moduleId, 1u);
    EXPECT_NE(moduleLog().dispatch, nullptr);
    EXPECT_TRUE(sink.contains("Loader loaded module success Shape"));
}

// Codes 5 and 9 ask for an int and a string. A number is truncated, so 3.7 arrives as 3, but a
// value of the wrong kind is refused instead of converted. The messages count parameters from 0.
TEST_F(ModuleTest, ArgumentsConvertByTheirDeclaredTypes) {
    TestLib::make().fn("f", {5, 9}).registerAs("Conv");
    moduleLog().result = scalar<int32_t>(kTwLibInt, 42);
    EXPECT_EQ(eval("var m = loadlib('Conv'); m.f(3.7, 's')"), "42");
    EXPECT_EQ(moduleLog().lastName, "f");
    ASSERT_EQ(args().count_, 2);
    int i = 0;
    args().values_[0].Get(i);
    EXPECT_EQ(args().values_[0].type_, uint32_t(kTwLibInt));
    EXPECT_EQ(i, 3);
    EXPECT_STREQ(static_cast<const char*>(args().values_[1].data_), "s");
    EXPECT_EQ(attempt("return m.f(1)"), "function:f expect param number 2 ,bug got 1");
    EXPECT_EQ(attempt("return m.f('a', 'b')"), "function:f  param:0 expect number");
    EXPECT_EQ(attempt("return m.f(1, 2)"), "function:f  param:1 expect string");
    // Only the first call got through: argument count and types are checked before the module is
    // entered.
    EXPECT_EQ(moduleLog().calls, 1);
}

// Narrow integer types keep only the low bits: 300 becomes 300 - 256 = 44, 200 becomes 200 - 256 =
// -56 and 70000 becomes 70000 - 65536 = 4464. The codes 13 and 0 do not stop the module from
// loading; they are refused when the function is called.
TEST_F(ModuleTest, EveryDeclaredTypeHasItsConversion) {
    TestLib::make()
        .fn("b", {1})
        .fn("u8", {2})
        .fn("i8", {3})
        .fn("i16", {4})
        .fn("f32", {6})
        .fn("i64", {7})
        .fn("f64", {8})
        .fn("ab", {10})
        .fn("obj", {11})
        .fn("bad", {13})
        .fn("none", {0})
        .registerAs("Types");
    eval("var m = loadlib('Types');");
    struct Case {
        const char* call;
        uint32_t type;
        double value;
    };
    const Case kCases[] = {
        {"m.b(true)", kTwLibBool, 1},        {"m.u8(300)", kTwLibUChar, 44},   {"m.i8(200)", kTwLibChar, -56},
        {"m.i16(70000)", kTwLibShort, 4464}, {"m.f32(0.5)", kTwLibFloat, 0.5}, {"m.i64(2.9)", kTwLibInt64, 2},
        {"m.f64(2.5)", kTwLibDouble, 2.5},   {"m.i16(-1)", kTwLibShort, -1},
    };
    for (const Case& c : kCases) {
        eval(c.call);
        ASSERT_EQ(args().count_, 1) << c.call;
        EXPECT_EQ(args().values_[0].type_, c.type) << c.call;
        double d = 0;
        args().values_[0].Get(d);
        EXPECT_EQ(d, c.value) << c.call;
    }
    eval("m.ab(new Uint8Array([1, 2, 3]).buffer)");
    EXPECT_EQ(args().values_[0].type_, uint32_t(kTwLibBytes));
    EXPECT_EQ(args().values_[0].len_, 3u);
    // An empty buffer passes the type check and arrives with a null pointer, so null here does not
    // mean a wrong argument.
    eval("m.ab(new ArrayBuffer(0))");
    EXPECT_EQ(args().values_[0].data_, nullptr);
    // A script object is checked for its kind only; the module receives the object code without a
    // pointer.
    eval("m.obj({})");
    EXPECT_EQ(args().values_[0].type_, uint32_t(kTwLibObject));
    EXPECT_EQ(args().values_[0].data_, nullptr);
    EXPECT_EQ(attempt("return m.b(1)"), "function:b  param:0 expect bool");
    EXPECT_EQ(attempt("return m.ab('x')"), "function:ab  param:0 expect ArrayBuffer");
    EXPECT_EQ(attempt("return m.obj(1)"), "function:obj  param:0 expect object");
    EXPECT_EQ(attempt("return m.bad(1)"), "function:bad  param:0 unknown type:13");
    EXPECT_EQ(attempt("return m.none(1)"), "function:none  param:0 unknown type:0");
}

// Code 12 gathers the arguments left over into one nested list, so r receives two values however
// many arguments follow the first. Parameters before it still need an argument each, which is why
// r() asks for at least 1 and only() accepts none.
TEST_F(ModuleTest, RestParametersTakeTheRemainingArguments) {
    TestLib::make().fn("r", {9, 12}).fn("only", {12}).fn("after", {5, 12, 9}).registerAs("Rest");
    eval("var m = loadlib('Rest');");
    // The index in this message counts within the rest: null is argument 5 of the call, the rest
    // begins at argument 1, so it is reported as 5 - 1 = 4. One bad element drops the whole call.
    EXPECT_EQ(attempt("return m.r('s', true, 2, 2.5, 't', null)"), "function:r  param:4 unknown type");
    EXPECT_EQ(moduleLog().calls, 0);
    eval("m.r('s', true, 2, 2.5, 't')");
    ASSERT_EQ(args().count_, 2);
    ASSERT_EQ(args().values_[1].type_, uint32_t(kTwLibArray));
    const auto& rest = *static_cast<TwLibParams*>(args().values_[1].data_);
    ASSERT_EQ(rest.count_, 4);
    // Without declared types the script value decides the code: the whole number 2 travels as
    // int64 and 2.5 as double.
    const uint32_t codes[] = {kTwLibBool, kTwLibInt64, kTwLibDouble, kTwLibString};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(rest.values_[i].type_, codes[i]) << i;
    eval("m.only()");
    ASSERT_EQ(args().count_, 1);
    EXPECT_EQ(args().values_[0].type_, uint32_t(kTwLibArray));
    EXPECT_EQ(static_cast<TwLibParams*>(args().values_[0].data_)->count_, 0);
    EXPECT_EQ(attempt("return m.r()"), "function:r expect at lest param number 1 ,bug got 0");
    // Types after the rest parameter are not used.
    eval("m.after(1, 'x', 'y')");
    // The string declared after the rest takes nothing: 1 fills the first value, and 'x' and 'y'
    // both land in the nested list.
    ASSERT_EQ(args().count_, 2);
    EXPECT_EQ(static_cast<TwLibParams*>(args().values_[1].data_)->count_, 2);
}

// A value with code 0 and bytes without a buffer become null, and a string without text becomes an
// empty string. A list is not accepted as a result: it gives undefined and a log entry.
TEST_F(ModuleTest, ResultsConvertByTheirCode) {
    TestLib::make().fn("f", {}).registerAs("Res");
    eval("var m = loadlib('Res');");
    struct Case {
        TwLibValue result;
        const char* expected;
    };
    TwLibValue bytesEmpty;
    bytesEmpty.type_ = kTwLibBytes;
    TwLibValue nullText;
    nullText.type_ = kTwLibString;
    TwLibValue array;
    array.type_ = kTwLibArray;
    Case cases[] = {
        {TwLibValue(), "null"},
        {scalar<uint8_t>(kTwLibBool, 1), "boolean:true"},
        {scalar<uint8_t>(kTwLibUChar, 250), "number:250"},
        {scalar<int8_t>(kTwLibChar, -5), "number:-5"},
        {scalar<int16_t>(kTwLibShort, -300), "number:-300"},
        {scalar<float>(kTwLibFloat, 0.25f), "number:0.25"},
        {scalar<int64_t>(kTwLibInt64, int64_t(1) << 40), "number:1099511627776"},
        {scalar<int64_t>(kTwLibInt64, -7), "number:-7"},
        {scalar<double>(kTwLibDouble, 2.5), "number:2.5"},
        {bytesEmpty, "null"},
        {nullText, "string:"},
        {array, "undefined"},
    };
    for (Case& c : cases) {
        moduleLog().result.Clear();
        moduleLog().result = c.result;
        // null and undefined are compared by identity first, because typeof would call null an
        // object.
        EXPECT_EQ(eval("var r = m.f(); r === null ? 'null' : r === undefined ? 'undefined' : typeof r + ':' + r"),
                  c.expected);
        c.result.Clear();
    }
    EXPECT_TRUE(sink.contains("TwLibModule::callFun unknown result type:12"));
    moduleLog().result.Clear();
    TwLibParams text = makeList(1);
    // The text ends at its first zero byte, so the second half never reaches the script.
    text.Set(0, "hi\0there");
    moduleLog().result = text.values_[0];
    EXPECT_EQ(eval("m.f()"), "hi");
    text.Free();
    moduleLog().result.Clear();
    const unsigned char raw[3] = {7, 8, 9};
    moduleLog().result.type_ = kTwLibBytes;
    // The result borrows a stack array here. The pointer is taken out again below, before TearDown
    // clears the log at a time when the array no longer exists.
    moduleLog().result.data_ = const_cast<unsigned char*>(raw);
    moduleLog().result.len_ = 3;
    EXPECT_EQ(eval("Array.from(new Uint8Array(m.f())).join()"), "7,8,9");
    moduleLog().result.data_ = nullptr;
    moduleLog().result.len_ = 0;
    moduleLog().nullResult = true;
    // A call without a result pointer reads as undefined, whereas a result with code 0 reads as
    // null.
    EXPECT_EQ(eval("String(m.f())"), "undefined");
}

// An exception is recognised by its text pointer being non-null, not by its length: an empty text
// still throws, and only null lets the result 1 through.
TEST_F(ModuleTest, AModuleExceptionReplacesTheResult) {
    TestLib::make().fn("f", {}).registerAs("Thrower");
    moduleLog().result = scalar<int32_t>(kTwLibInt, 1);
    eval("var m = loadlib('Thrower');");
    moduleLog().exceptionText = "boom";
    EXPECT_EQ(attempt("return m.f()"), "LibModule:Thrower  FunCall:f exception:boom");
    moduleLog().exceptionText = "";
    EXPECT_EQ(attempt("return m.f()"), "LibModule:Thrower  FunCall:f exception:");
    moduleLog().exceptionText = nullptr;
    EXPECT_EQ(attempt("return m.f()"), "ok:1");
}

// A script can keep f and m beyond the unload, so a call has to look its module up by magic and
// throw when there is none. f had magic 0, and the listener functions share magic 1.
TEST_F(ModuleTest, FunctionsKeptAfterUnloadFindNoModule) {
    TestLib::make().fn("f", {}).registerAs("Gone");
    eval("var m = loadlib('Gone'); var f = m.f;");
    EXPECT_EQ(eval("unloadlib('Gone')"), "true");
    EXPECT_EQ(attempt("return f()"), "LibModuleFunCall Cannot found module magic:0");
    EXPECT_EQ(attempt("return m.addEventListener('a', function(){})"), " addEventListener Cannot found module magic:1");
    EXPECT_EQ(attempt("return m.removeAllEventListener()"), " removeAllEventListener Cannot found module magic:1");
    EXPECT_EQ(moduleLog().frees, 1);
}

// With 98 members the listener functions take index 99, the last one below the next id's block.
// One member more would push them to 100, and for module 1 the key 1 * 100 + 100 = 200 would read
// as module 2, index 0.
TEST_F(ModuleTest, TooManyMembersRefuseTheLoad) {
    TestLib& lib = TestLib::make();
    // fn is given raw c_str pointers. A deque leaves its elements in place on push_back, while a
    // growing vector would move them and invalidate the pointers of short strings.
    static std::deque<std::string> names;
    for (int i = 0; i < 99; ++i) {
        names.push_back("f" + std::to_string(i));
        lib.fn(names.back().c_str(), {});
    }
    lib.registerAs("Wide");
    EXPECT_EQ(eval("String(loadlib('Wide'))"), "null");
    EXPECT_TRUE(sink.contains("has 99 functions and delegates, at most 98"));
}

// Delegates.

TEST_F(ModuleTest, DelegatesHoldTheAssignedFunction) {
    TestLib::make().delegate("d").registerAs("Del");
    eval("var m = loadlib('Del'); var a = function(){ return 1; };");
    EXPECT_EQ(eval("String(m.d)"), "null");
    eval("m.d = a;");
    EXPECT_EQ(moduleLog().delegateSets, 1);
    EXPECT_EQ(moduleLog().delegateName, "d");
    // Reading the property must leave the stored function in place, so it is compared twice.
    EXPECT_EQ(eval("[m.d === a, m.d === a].join()"), "true,true");
    // A refused assignment changes nothing: the old function stays and the module is not told, so
    // the count of sets remains 1.
    EXPECT_EQ(attempt("m.d = 5; return 1"), "delegate:d expect function type");
    EXPECT_EQ(eval("m.d === a"), "true");
    EXPECT_EQ(moduleLog().delegateSets, 1);
    eval("m.d = function(){ return 2; };");
    EXPECT_EQ(moduleLog().delegateSets, 2);
    EXPECT_EQ(eval("m.d === a"), "false");
}

// Called on the window's own thread, the delegate runs at once and its result takes a code from
// the script type. Undefined, a thrown error and a symbol all give a non-null value with code 0,
// and the last two are logged as well.
TEST_F(ModuleTest, DelegateResultsReachTheModule) {
    TestLib::make().delegate("d").registerAs("DelCall");
    eval("var m = loadlib('DelCall'); var seen = [];");
    struct Case {
        const char* fn;
        uint32_t code;
        double value;
    };
    const Case kCases[] = {
        {"function(){ return 5; }", kTwLibInt64, 5},    {"function(){ return 2.5; }", kTwLibDouble, 2.5},
        {"function(){ return undefined; }", 0, 0},      {"function(){ return true; }", kTwLibBool, 1},
        {"function(){ throw new Error('no'); }", 0, 0}, {"function(){ return Symbol('s'); }", 0, 0},
    };
    for (const Case& c : kCases) {
        eval(std::string("m.d = ") + c.fn + ";");
        TwLibParams none;
        TwLibValue* r = moduleLog().delegateCallback(uint32_t(moduleLog().delegateMagic), &none);
        ASSERT_NE(r, nullptr) << c.fn;
        EXPECT_EQ(r->type_, c.code) << c.fn;
        double d = 0;
        r->Get(d);
        EXPECT_EQ(d, c.value) << c.fn;
    }
    // un_index is the delegate's index within its module, counted from 1, not its magic.
    EXPECT_TRUE(sink.contains("TwLibModule::onDelegateCallBack ERROR or Exception On delegate:d call un_index:1 "));
    EXPECT_TRUE(sink.contains("[jserr] Error: no"));
    EXPECT_TRUE(sink.contains("TwLibModule::onDelegateCallBack ERROR unknown result type!!!"));
    // The arguments reach the function, with the function itself as this.
    eval("m.d = function(a, b){ seen.push(a, b, this === m.d); return 'ok'; };");
    TwLibParams params = makeList(2);
    params.values_[0] = scalar<int32_t>(kTwLibInt, 4);
    params.Set(1, "x");
    TwLibValue* r = moduleLog().delegateCallback(uint32_t(moduleLog().delegateMagic), &params);
    // The arguments are freed before the answer is read, so the answer must not point into them.
    params.Free();
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(static_cast<const char*>(r->data_), "ok");
    EXPECT_EQ(eval("seen.join()"), "4,x,true");
}

TEST_F(ModuleTest, DelegateCallsFromAWorkerRunOnALaterTick) {
    TestLib::make().delegate("d").registerAs("DelThread");
    eval("var m = loadlib('DelThread'); var got = []; m.d = function(a){ got.push(a); return 1; };");
    // The start value is a non-null marker, so finding null after the join proves that the
    // callback itself answered null.
    TwLibValue* answer = reinterpret_cast<TwLibValue*>(1);
    std::thread worker([&] {
        TwLibParams params = makeList(1);
        params.Set(0, "from worker");
        answer = moduleLog().delegateCallback(uint32_t(moduleLog().delegateMagic), &params);
        // The worker frees its list while the call is still waiting, so the posted call has to
        // hold its own copy of the text.
        params.Free();
    });
    worker.join();
    EXPECT_EQ(answer, nullptr);
    EXPECT_EQ(eval("got.length"), "0");
    ASSERT_TRUE(tickUntil([&] { return eval("got.length") == "1"; }));
    EXPECT_EQ(eval("got[0]"), "from worker");
}

// A magic alone cannot identify the target of a waiting call, because it is reused once its module
// is gone. If the call were matched by magic only, it would run n.e and other would become 1.
TEST_F(ModuleTest, APostedCallOfAnUnloadedModuleSettlesNothing) {
    TestLib::make().delegate("d").registerAs("DelGone");
    TestLib::make().delegate("e").registerAs("DelNext");
    eval("var m = loadlib('DelGone'); var got = 0; m.d = function(){ got++; };");
    // Copied now, because assigning n.e below records its magic in the same field.
    const uint32_t magic = uint32_t(moduleLog().delegateMagic);
    std::thread worker([&] {
        TwLibParams none;
        moduleLog().delegateCallback(magic, &none);
    });
    worker.join();
    // Unloaded before the window ticks; a new module takes the released magic meanwhile.
    eval("unloadlib('DelGone'); var n = loadlib('DelNext'); var other = 0; n.e = function(){ other++; };");
    // The test depends on this: the new delegate must really hold the old number.
    EXPECT_EQ(uint32_t(moduleLog().delegateMagic), magic);
    for (int i = 0; i < 5; ++i)
        window()->tick();
    EXPECT_EQ(eval("got + ',' + other"), "0,0");
}

// Events.

TEST_F(ModuleTest, ListenersAreCalledInOrderWithSpreadArguments) {
    // A function added twice is kept twice and called twice per event. A list argument is spread
    // in place, so 1, [t, 2], true arrives as four arguments.
    TestLib::make().registerAs("Ev");
    eval("var m = loadlib('Ev'); var calls = []; var f = function(){ calls.push([].slice.call(arguments).join('|')); };"
         "m.addEventListener('tick', f); m.addEventListener('tick', f);");
    TwLibParams inner = makeList(2);
    inner.Set(0, "t");
    inner.values_[1] = scalar<int32_t>(kTwLibInt, 2);
    TwLibParams params = makeList(3);
    params.values_[0] = scalar<int32_t>(kTwLibInt, 1);
    params.values_[1].CopyArgs(&inner);
    params.values_[2] = scalar<uint8_t>(kTwLibBool, 1);
    moduleLog().dispatch(moduleLog().moduleId, "tick", &params);
    EXPECT_EQ(eval("calls.join(';')"), "1|t|2|true;1|t|2|true");
    params.Free();
    inner.Free();

    TwLibParams empty = makeList(0);
    TwLibParams second = makeList(2);
    // An empty nested list adds no argument at all, not even null: the listener sees just 7.
    second.values_[0].CopyArgs(&empty);
    second.values_[1] = scalar<int32_t>(kTwLibInt, 7);
    eval("calls = [];");
    moduleLog().dispatch(moduleLog().moduleId, "tick", &second);
    EXPECT_EQ(eval("calls.join(';')"), "7;7");
    second.Free();
    empty.Free();

    // One removal drops both registrations of f. Dispatching an event that has no listeners is
    // accepted and does nothing.
    eval("calls = []; m.removeEventListener('tick', f);");
    TwLibParams none;
    moduleLog().dispatch(moduleLog().moduleId, "tick", &none);
    moduleLog().dispatch(moduleLog().moduleId, "other", &none);
    EXPECT_EQ(eval("calls.length"), "0");
}

// Dispatch works from the list as it stood when the event began. In the first event a removes b
// and adds a second a, yet b still runs and the new entry waits, giving a,b; the second event
// finds two entries of a, giving a,a. Walking the live list would skip b and could go on without
// end, since a keeps adding itself.
TEST_F(ModuleTest, AListenerMayChangeTheListWhileItRuns) {
    TestLib::make().registerAs("EvChange");
    eval("var m = loadlib('EvChange'); var order = [];"
         "var b = function(){ order.push('b'); };"
         "var a = function(){ order.push('a'); m.removeEventListener('e', b); m.addEventListener('e', a); };"
         "m.addEventListener('e', a); m.addEventListener('e', b);");
    TwLibParams none;
    moduleLog().dispatch(moduleLog().moduleId, "e", &none);
    moduleLog().dispatch(moduleLog().moduleId, "e", &none);
    EXPECT_EQ(eval("order.join()"), "a,b,a,a");
}

// The count is checked before the types: in the case with three arguments the second is no
// function either, yet the count is reported. Positions in these messages start at 1, unlike those
// of module functions.
TEST_F(ModuleTest, ListenerFunctionsCheckTheirArguments) {
    TestLib::make().registerAs("EvArgs");
    eval("var m = loadlib('EvArgs');");
    struct Case {
        const char* call;
        const char* error;
    };
    const Case kCases[] = {
        {"m.addEventListener('a')", "addEventListener expect param number 2 ,bug got 1"},
        {"m.addEventListener(1, function(){})", "addEventListener expect param 1 type string "},
        {"m.addEventListener('a', 1)", "addEventListener expect param 2 type function"},
        {"m.addEventListener('', function(){})", "addListener str_event_name is empty"},
        {"m.removeEventListener('a', 1, 2)", "removeEventListener expect param number 2 ,bug got 3"},
        {"m.removeEventListener('', function(){})", "addListener str_event_name is empty"},
        {"m.removeEventListener('a', {})", "removeEventListener expect param 2 type function"},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(attempt(std::string("return ") + c.call), c.error) << c.call;
    EXPECT_EQ(attempt("return m.removeAllEventListener(1, 2, 3)"), "ok:undefined");
}

TEST_F(ModuleTest, DispatchesFromAWorkerArePosted) {
    TestLib::make().registerAs("EvThread");
    eval("var m = loadlib('EvThread'); var seen = []; m.addEventListener('e', function(x){ seen.push(x); });");
    std::thread worker([&] {
        TwLibParams params = makeList(1);
        // The list is freed right after dispatch returns, so the text has to be copied when the
        // event is posted.
        params.Set(0, "posted");
        moduleLog().dispatch(moduleLog().moduleId, "e", &params);
        params.Free();
    });
    worker.join();
    EXPECT_EQ(eval("seen.length"), "0");
    ASSERT_TRUE(tickUntil([&] { return eval("seen.length") == "1"; }));
    EXPECT_EQ(eval("seen[0]"), "posted");
}

// Numbers that match no registered module are logged and the call is dropped. The delegate variant
// answers null, just as it does for a posted call.
TEST_F(ModuleTest, CallbacksOfUnknownModulesAreLogged) {
    TwLibParams none;
    EXPECT_EQ(loadlib::twLibDelegateCallBack(12345, &none), nullptr);
    EXPECT_TRUE(sink.contains("TwLib_Delegate_CallBack error not found module unMagic:12345"));
    loadlib::twLibListenerDispatch(99, "e", &none);
    EXPECT_TRUE(sink.contains("TwLib_Listener_Dispatch error not found module unModuleId:99"));
}

// The outer list yields its single element, itself a list, which is not spread again and turns
// into null with a log entry. Bytes without data and the unknown code 40 become null too, so 1 + 1
// + 1 = 3 values come out and none is left out.
TEST_F(ModuleTest, ParameterListsSpreadOneLevel) {
    TestLib& lib = TestLib::make();
    TwLibModule module("P", 3, &lib.info, false);
    // Only the registration is needed, so the script object is released at once.
    JS_FreeValue(ctx(), module.registLibModule(ctx()));
    TwLibParams nested = makeList(1);
    nested.values_[0].type_ = kTwLibArray;
    TwLibParams params = makeList(3);
    params.values_[0].CopyArgs(&nested);
    params.values_[1].type_ = kTwLibBytes;
    params.values_[2].type_ = 40;
    JSValue* out = nullptr;
    const int n = module.transTwLibPramsToScriptValues(ctx(), params, &out);
    ASSERT_EQ(n, 3);
    for (int i = 0; i < n; ++i) {
        EXPECT_TRUE(JS_IsNull(out[i])) << i;
        // The caller owns the output: the values are released one by one before the array itself
        // is returned with js_free.
        JS_FreeValue(ctx(), out[i]);
    }
    js_free(ctx(), out);
    EXPECT_TRUE(sink.contains("transTwLibPramsToScriptValue unknown type:12 un_index:0 "));
    EXPECT_TRUE(sink.contains("transTwLibPramsToScriptValue error array un_index:1 "));
    EXPECT_TRUE(sink.contains("transTwLibPramsToScriptValue unknown type:40 un_index:2 "));
    params.Free();
    nested.Free();
    module.freeLibModule();
}

} // namespace
