/*
 * Exercises the functions this engine offers beyond the usual QuickJS interface: opaque slots,
 * free callbacks, string views, value, date, map and buffer helpers, and the processor-time limit.
 * Each test builds its own Engine and mixes direct C calls with short scripts whose results come
 * back as text. Values are reference counted, so the tests also show which calls take over their
 * arguments. The time limit tests attach an in-memory debugger transport, since activations are
 * checked only while one is connected, and switch the limit per runtime.
 */
#include "ScriptTestUtil.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

using namespace scripttest;

// Slot 0 is the ordinary context opaque and slot 1 is the one reached through the Opaque2 pair, so
// each can be written through one name and read through the other. Indexes outside 0 to 2 are
// ignored on write and read as null.
TEST(ScriptExtensions, ContextOpaqueSlots) {
    Engine e;
    int a, b, c;
    JS_SetContextOpaqueByIndex(e.ctx, 0, &a);
    JS_SetContextOpaque2(e.ctx, &b);
    JS_SetContextOpaqueByIndex(e.ctx, 2, &c);
    JS_SetContextOpaqueByIndex(e.ctx, 3, &a); // ignored
    JS_SetContextOpaqueByIndex(e.ctx, -1, &a);
    EXPECT_EQ(JS_GetContextOpaque(e.ctx), &a);
    EXPECT_EQ(JS_GetContextOpaqueByIndex(e.ctx, 1), &b);
    EXPECT_EQ(JS_GetContextOpaque2(e.ctx), &b);
    EXPECT_EQ(JS_GetContextOpaqueByIndex(e.ctx, 2), &c);
    EXPECT_EQ(JS_GetContextOpaqueByIndex(e.ctx, 3), nullptr);
    EXPECT_EQ(JS_GetContextOpaqueByIndex(e.ctx, -1), nullptr);
}

// An object has three slots, with slot 0 shared with the ordinary opaque pointer. The last part
// changes the class of an object that already exists.
TEST(ScriptExtensions, ObjectOpaqueSlotsAndClassChange) {
    Engine e;
    JSClassID cls = 0;
    JS_NewClassID(&cls);
    JSClassDef def{};
    def.class_name = "Native";
    ASSERT_EQ(JS_NewClass(e.rt, cls, &def), 0);
    JSValue obj = JS_NewObjectClass(e.ctx, int(cls));
    int x, y, z;
    EXPECT_EQ(JS_GetOpaqueByIndex(obj, 1), nullptr) << "slots start empty";
    JS_SetOpaque(obj, &x);
    JS_SetOpaqueByIndex(obj, 1, &y);
    JS_SetOpaqueByIndex(obj, 2, &z);
    JS_SetOpaqueByIndex(obj, 3, &x); // ignored
    EXPECT_EQ(JS_GetOpaqueByIndex(obj, 0), &x);
    EXPECT_EQ(JS_GetOpaqueByIndex(obj, 1), &y);
    EXPECT_EQ(JS_GetOpaqueByIndex(obj, 2), &z);
    EXPECT_EQ(JS_GetOpaqueByIndex(obj, 3), nullptr);
    EXPECT_EQ(JS_GetOpaque(obj, cls), &x);
    EXPECT_EQ(JS_GetOpaqueRaw(obj), &x);
    // A value that is not an object has no slots, so both getters answer null instead of failing.
    EXPECT_EQ(JS_GetOpaqueRaw(JS_NewInt32(e.ctx, 3)), nullptr);
    EXPECT_EQ(JS_GetOpaqueByIndex(JS_NewInt32(e.ctx, 3), 0), nullptr);

    JSValue plain = JS_NewObject(e.ctx);
    // The result tells whether the class was changed: 0 for a number, 1 for an object.
    EXPECT_EQ(JS_SetObjectClass(e.ctx, JS_NewInt32(e.ctx, 1), cls), 0);
    EXPECT_EQ(JS_SetObjectClass(e.ctx, plain, cls), 1);
    EXPECT_EQ(JS_GetClassID(plain), cls);
    EXPECT_EQ(JS_SetObjectClass(e.ctx, plain, 1 /* JS_CLASS_OBJECT */), 1);
    JS_FreeValue(e.ctx, plain);
    JS_SetOpaqueByIndex(obj, 1, nullptr);
    JS_SetOpaqueByIndex(obj, 2, nullptr);
    JS_FreeValue(e.ctx, obj);
}

namespace {
// The callbacks get just the runtime and a number, so what they record has to live in globals. The
// test clears them before it starts.
std::vector<uint32_t> gFreedIds, gFreedHashes;
void onFreeId(JSRuntime*, uint32_t id) {
    gFreedIds.push_back(id);
}
void onFreeHash(JSRuntime*, uint32_t h) {
    gFreedHashes.push_back(h);
}
} // namespace

TEST(ScriptExtensions, FreedObjectsReportIdsAndHashes) {
    gFreedIds.clear();
    gFreedHashes.clear();
    {
        Engine e;
        JS_SetOnFreeJSObjectCallback(e.rt, onFreeId);
        JS_SetOnFreeJSObjectCallbackHash(e.rt, onFreeHash);
        // This object has an id but no hash, so its release reaches one callback and leaves the
        // hash list empty.
        JSValue o = JS_NewObject(e.ctx);
        JS_SetValId(o, 7);
        JS_FreeValue(e.ctx, o);
        EXPECT_EQ(gFreedIds, std::vector<uint32_t>{7});
        EXPECT_TRUE(gFreedHashes.empty());

        // an object freed by the cycle collector reports too
        JSValue a = JS_NewObject(e.ctx), b = JS_NewObject(e.ctx);
        // Setting a property takes over the reference passed in, so each value is duplicated first
        // and the test keeps its own reference to free later.
        JS_SetPropertyStr(e.ctx, a, "b", JS_DupValue(e.ctx, b));
        JS_SetPropertyStr(e.ctx, b, "a", JS_DupValue(e.ctx, a));
        // Each object of the cycle gets one kind of mark: a must report id 8 and no hash, b hash 9
        // and no id.
        JS_SetValId(a, 8);
        JS_SetValHash(b, 9);
        JS_FreeValue(e.ctx, a);
        JS_FreeValue(e.ctx, b);
        // After the two frees above, a and b still hold each other, so their counts stay above
        // zero until the collector breaks the cycle.
        JS_RunGC(e.rt);
        EXPECT_EQ(gFreedIds, (std::vector<uint32_t>{7, 8}));
        EXPECT_EQ(gFreedHashes, std::vector<uint32_t>{9});
    }
}

TEST(ScriptExtensions, FirstRuntimeAndContextAreRecorded) {
    Engine e;
    // Checks that the globals are set, not that they point to this test's engine.
    EXPECT_NE(grt, nullptr);
    EXPECT_NE(gtx, nullptr);
}

// A direct view works for text whose stored bytes are already valid UTF-8. The accented letter
// fits in one stored byte but needs two in UTF-8, so it gives null; the euro sign needs 16-bit
// storage and gives a fixed marker, as does a value that is no string.
TEST(ScriptExtensions, FastStringViews) {
    Engine e;
    JSValue ascii = JS_NewString(e.ctx, "hello");
    JSValue latin = JS_NewString(e.ctx, "h\xc3\xa9llo");
    JSValue wide = JS_NewString(e.ctx, "\xe2\x82\xac");
    EXPECT_STREQ(JS_FastStringFromValue(e.ctx, ascii), "hello");
    EXPECT_EQ(JS_FastStringFromValue(e.ctx, latin), nullptr);
    EXPECT_STREQ(JS_FastStringFromValue(e.ctx, wide), "<wide>");
    EXPECT_STREQ(JS_FastStringFromValue(e.ctx, JS_NewInt32(e.ctx, 42)), "<!str>");
    JS_FreeValue(e.ctx, ascii);
    JS_FreeValue(e.ctx, latin);
    JS_FreeValue(e.ctx, wide);

    JSAtom name = JS_NewAtom(e.ctx, "lineNumber");
    // An index like 42 is kept as a number inside the atom, so its text has to be produced on
    // request. Atom 0 is the null atom and gets a marker text.
    JSAtom idx = JS_NewAtomUInt32(e.ctx, 42);
    EXPECT_STREQ(JS_FastStringFromAtom(e.rt, name), "lineNumber");
    EXPECT_STREQ(JS_FastStringFromAtom(e.rt, idx), "42");
    EXPECT_STREQ(JS_FastStringFromAtom(e.rt, 0), "<annoy>");
    JSAtom id = JS_NewAtom(e.ctx, "__id");
    JSAtom await = JS_NewAtom(e.ctx, "await");
    JSAtom empty = JS_NewAtom(e.ctx, "");
    // Predefined atoms are numbered by their place in the engine's table, so adding or moving an
    // entry near these shifts the numbers and fails here.
    EXPECT_EQ(id, await + 1) << "__id follows await";
    EXPECT_EQ(empty, id + 1);
    for (JSAtom a : {name, idx, id, await, empty})
        JS_FreeAtom(e.ctx, a);
}

TEST(ScriptExtensions, ValueHelpers) {
    Engine e;
    // 0x80000000 is 2147483648, one more than an int32 can hold, so the value becomes a double.
    // 0x7FFFFFFF still fits and stays an int.
    JSValue big = JS_NewUint32_(e.ctx, 0x80000000u);
    EXPECT_EQ(JS_VALUE_GET_TAG(big), JS_TAG_FLOAT64);
    EXPECT_EQ(JS_VALUE_GET_FLOAT64(big), 2147483648.0);
    EXPECT_EQ(JS_VALUE_GET_TAG(JS_NewUint32_(e.ctx, 0x7FFFFFFF)), JS_TAG_INT);
    // A double with an exact int32 value is stored as an int. Negative zero is the exception,
    // because an int would lose its sign; 0.5, 1e10 and NaN have no int32 form at all.
    EXPECT_EQ(JS_VALUE_GET_TAG(JS_NewFloat64_(e.ctx, 3.0)), JS_TAG_INT);
    EXPECT_EQ(JS_VALUE_GET_TAG(JS_NewFloat64_(e.ctx, -0.0)), JS_TAG_FLOAT64);
    EXPECT_EQ(JS_VALUE_GET_TAG(JS_NewFloat64_(e.ctx, 0.5)), JS_TAG_FLOAT64);
    EXPECT_EQ(JS_VALUE_GET_TAG(JS_NewFloat64_(e.ctx, 1e10)), JS_TAG_FLOAT64);
    EXPECT_EQ(JS_VALUE_GET_TAG(JS_NewFloat64_(e.ctx, NAN)), JS_TAG_FLOAT64);
    EXPECT_TRUE(JS_IsNull(JS_Null()));
    EXPECT_TRUE(JS_IsUndefined(JS_Undefined()));
    EXPECT_EQ(JS_VALUE_GET_BOOL(JS_True()), 1);
    EXPECT_EQ(JS_VALUE_GET_BOOL(JS_False()), 0);

    JSValue s1 = JS_NewStringLen_(e.ctx, "abc", 3), s2 = JS_NewString(e.ctx, "abc");
    EXPECT_TRUE(JS_IsEqual(e.ctx, s1, s2)); // consumes both
    // The number 1 and the string "1" differ, so no type conversion takes place. Both temporaries
    // are consumed by the call.
    EXPECT_FALSE(JS_IsEqual(e.ctx, JS_NewInt32_(e.ctx, 1), JS_NewString(e.ctx, "1")));

    // Script dates reach 8.64e15 ms either side of the epoch and become NaN beyond that. The C
    // constructor keeps 1e20 as given.
    JSValue date = JS_NewDate(e.ctx, 1e20);
    EXPECT_TRUE(JS_IsDate(date));
    EXPECT_EQ(JS_GetDate(e.ctx, date), 1e20);
    JS_FreeValue(e.ctx, date);
    // a time value kept out of range has no fields: it reads as an invalid date, its value as given
    for (double t : {1e20, -8.64e15 - 1, double(INFINITY)}) {
        JSValue global = JS_GetGlobalObject(e.ctx);
        JS_SetPropertyStr(e.ctx, global, "d", JS_NewDate(e.ctx, t));
        JS_FreeValue(e.ctx, global);
        // Infinity has to be written as a script literal, since std::to_string would give "inf".
        // Calling setMonth on a date without fields yields NaN, which the last element shows.
        EXPECT_EQ(run(e.ctx, "[String(d), d.getFullYear(), d.getUTCHours(), d.getTimezoneOffset(), "
                             "d.getTime() === " + std::string(std::isinf(t) ? "Infinity" : std::to_string(t)) +
                                 ", new Date(d.setMonth(1)).getTime()].join()"),
                  "Invalid Date,NaN,NaN,NaN,true,NaN")
            << t;
    }
    // The NaN comes with a pending TypeError, which is taken on the next line so that it does not
    // leak into later calls.
    EXPECT_TRUE(std::isnan(JS_GetDate(e.ctx, JS_NewInt32(e.ctx, 1))));
    EXPECT_EQ(takeException(e.ctx), "TypeError: not a Date object");
}

TEST(ScriptExtensions, MapEntries) {
    Engine e;
    JSValue map = JS_NewMap(e.ctx);
    JSValue key = JS_NewFloat64(e.ctx, -0.0);
    JSValue val = JS_NewString(e.ctx, "zero");
    // JS_MapSet returns a value the caller must free and does not take over key or val, which are
    // freed further down.
    JS_FreeValue(e.ctx, JS_MapSet(e.ctx, map, key, val));
    // The entry was stored under the double -0.0 and is found with the int 0, because map keys
    // treat both zeros as equal.
    JSValue got = JS_MapGet(e.ctx, map, JS_NewInt32(e.ctx, 0));
    EXPECT_EQ(toString(e.ctx, got), "zero");
    JS_FreeValue(e.ctx, got);
    EXPECT_TRUE(JS_IsUndefined(JS_MapGet(e.ctx, map, JS_NewInt32(e.ctx, 1))));
    // Deletion reports whether an entry was there: false for the unused key 1, true for 0.
    EXPECT_EQ(JS_VALUE_GET_BOOL(JS_MapDelete(e.ctx, map, JS_NewInt32(e.ctx, 1))), 0);
    EXPECT_EQ(JS_VALUE_GET_BOOL(JS_MapDelete(e.ctx, map, JS_NewInt32(e.ctx, 0))), 1);
    JS_FreeValue(e.ctx, JS_MapSet(e.ctx, map, val, val));
    JS_MapClear(e.ctx, map);
    EXPECT_TRUE(JS_IsUndefined(JS_MapGet(e.ctx, map, val)));
    JS_FreeValue(e.ctx, key);
    JS_FreeValue(e.ctx, val);
    JS_FreeValue(e.ctx, map);

    JSValue notMap = JS_NewObject(e.ctx);
    EXPECT_TRUE(JS_IsException(JS_MapGet(e.ctx, notMap, JS_NewInt32(e.ctx, 0))));
    EXPECT_EQ(takeException(e.ctx), "TypeError: Map object expected");
    JS_FreeValue(e.ctx, notMap);
}

TEST(ScriptExtensions, ArrayBuffersAndViews) {
    Engine e;
    JSValue g = JS_GetGlobalObject(e.ctx);
    // The views are made in script and stored as globals, from where the test fetches its own
    // references.
    auto buf = compile("globalThis.ab = new ArrayBuffer(16);\n"
                       "globalThis.u16 = new Uint16Array(ab, 4, 3);\n"
                       "globalThis.dv = new DataView(ab, 2);\n"
                       "globalThis.re = /x/; globalThis.d = new Date(0);",
                       "views.js");
    JS_FreeValue(e.ctx, JS_EvalBuffer(e.ctx, "views.js", buf.data(), buf.size()));
    JSValue ab = JS_GetPropertyStr(e.ctx, g, "ab"), u16 = JS_GetPropertyStr(e.ctx, g, "u16"),
            dv = JS_GetPropertyStr(e.ctx, g, "dv"), re = JS_GetPropertyStr(e.ctx, g, "re"),
            d = JS_GetPropertyStr(e.ctx, g, "d");
    EXPECT_TRUE(JS_IsArrayBuffer(ab));
    EXPECT_TRUE(JS_IsArrayBuffer2(ab));
    EXPECT_FALSE(JS_IsArrayBuffer(u16));
    EXPECT_TRUE(JS_IsArrayBufferView(u16));
    EXPECT_TRUE(JS_IsArrayBufferView(dv));
    EXPECT_FALSE(JS_IsArrayBufferView(ab));
    EXPECT_TRUE(JS_IsRegExp(re));
    EXPECT_TRUE(JS_IsDate(d));

    size_t off = 0, len = 0, elem = 0;
    // Length is in bytes, not elements: three 16-bit elements starting at byte 4 give offset 4,
    // length 6 and element size 2.
    EXPECT_TRUE(JS_GetArrayBufferViewInfo(e.ctx, u16, &off, &len, &elem));
    EXPECT_EQ(off, 4u);
    EXPECT_EQ(len, 6u);
    EXPECT_EQ(elem, 2u);
    // A DataView made without a length runs to the end of the buffer: 16 - 2 = 14 bytes, with an
    // element size of 1.
    EXPECT_TRUE(JS_GetArrayBufferViewInfo(e.ctx, dv, &off, &len, &elem));
    EXPECT_EQ(off, 2u);
    EXPECT_EQ(len, 14u);
    EXPECT_EQ(elem, 1u);
    JSValue under = JS_GetArrayBufferView(e.ctx, u16);
    // The very same buffer object comes back, not a copy, with a reference the caller has to free.
    EXPECT_EQ(JS_VALUE_GET_PTR(under), JS_VALUE_GET_PTR(ab));
    JS_FreeValue(e.ctx, under);

    EXPECT_FALSE(JS_GetArrayBufferViewInfo(e.ctx, ab, nullptr, nullptr, nullptr));
    EXPECT_EQ(takeException(e.ctx), "TypeError: not a ArrayBufferView");
    // For a value that is not a view this returns undefined, yet a TypeError is still pending and
    // has to be taken. Testing the result with JS_IsException alone would miss it.
    EXPECT_TRUE(JS_IsUndefined(JS_GetArrayBufferView(e.ctx, ab)));
    EXPECT_EQ(takeException(e.ctx), "TypeError: not a ArrayBufferView");

    JS_DetachArrayBuffer(e.ctx, ab);
    // Once the buffer is detached the two calls differ: the info query just returns false with no
    // exception, while fetching the buffer throws.
    EXPECT_FALSE(JS_GetArrayBufferViewInfo(e.ctx, u16, &off, &len, &elem));
    EXPECT_FALSE(JS_HasException(e.ctx));
    EXPECT_TRUE(JS_IsException(JS_GetArrayBufferView(e.ctx, u16)));
    EXPECT_EQ(takeException(e.ctx), "TypeError: ArrayBuffer is detached");

    JSValue names = JS_GetOwnPropertyNamesAsArray(e.ctx, d);
    EXPECT_TRUE(JS_IsArray(e.ctx, names));
    JS_FreeValue(e.ctx, names);
    for (JSValue v : {ab, u16, dv, re, d, g})
        JS_FreeValue(e.ctx, v);
}

// Without an argument overtimecheck() returns the current setting; with one it stores it and
// returns undefined, which join() turns into the empty middle field of "1,,0". The C getter then
// sees the same change on the runtime.
TEST(ScriptExtensions, OverTimeCheckSwitchFromStd) {
    Engine e;
    EXPECT_EQ(JS_IsOverTimeCheck(e.rt), 1);
    EXPECT_EQ(run(e.ctx,
                  "import * as std from 'std';\n"
                  "globalThis.r = [std.overtimecheck(), std.overtimecheck(0), std.overtimecheck()].join();",
                  "otc.js", tfbs::ScriptKind::Module),
              "undefined");
    EXPECT_EQ(globalString(e.ctx, "r"), "1,,0");
    EXPECT_EQ(JS_IsOverTimeCheck(e.rt), 0);
}

namespace {
// Counts calls of closeTransport(); each test that checks it sets it to zero first.
int gClosed = 0;
// A transport that lets the script go at the entry stop of the attach and then takes what the engine sends.
struct ContinueTransport {
    // One ready-made frame: the JSON text is 19 bytes and its newline makes 20, which is 14 in
    // hex.
    std::string input = std::string("00000014\n") + R"({"type":"continue"})" + "\n";
    size_t at = 0;
};
int readContinue(void* opaque, char* buf, size_t len) {
    auto* t = static_cast<ContinueTransport*>(opaque);
    // Serves at most len bytes and remembers the position, so the engine may fetch header and body
    // in separate reads. Once the text is used up it returns -5, the code the socket transport
    // gives for a closed peer.
    const size_t n = std::min(len, t->input.size() - t->at);
    if (n == 0)
        return -5;
    std::memcpy(buf, t->input.data() + t->at, n);
    t->at += n;
    return int(n);
}
int writeAll(void*, const char*, size_t len) {
    // Claims that all bytes were written, so the engine never sees a short write.
    return int(len);
}
int peekNothing(void*) {
    // Says that no message is waiting, so the debugger finds no reason to read while a script
    // runs.
    return 0;
}
void closeTransport(JSContext*, void*) {
    // Frees nothing, because the opaque pointer is a local variable of the test.
    ++gClosed;
}
void attachTransport(JSContext* ctx, ContinueTransport& t) {
    // The engine keeps the address of t, so t has to live until js_debugger_free().
    js_debugger_attach(ctx, readContinue, writeAll, peekNothing, closeTransport, &t);
}
} // namespace

// Checking mode is entered while a transport is attached; the CPU-time limit then ends an
// activation that runs longer than 3 seconds of processor time.
TEST(ScriptExtensions, CheckedActivationOverTimeThrows) {
    Engine e;
    gClosed = 0;
    // the top level is over time too once spin() has run 3 s, so the catch does not hold
    auto buf = compile("var n = 0;\n"
                       "function spin() { for (;;) { n++; } }\n"
                       "try { spin(); 'finished' } catch (err) { 'caught' }",
                       "spin.js");
    ContinueTransport t;
    attachTransport(e.ctx, t);
    EXPECT_TRUE(js_debugger_is_transport_connected(e.ctx));
    // clock() counts processor time, the same measure as the limit, so waiting for a busy machine
    // does not add to it.
    const clock_t start = clock();
    JSValue v = JS_EvalBuffer(e.ctx, "spin.js", buf.data(), buf.size());
    const double cpu = double(clock() - start) / CLOCKS_PER_SEC;
    ASSERT_TRUE(JS_IsException(v));
    EXPECT_EQ(takeException(e.ctx), "InternalError: js exec over time");
    // The lower bound leaves a little room for clock granularity under the 3 s limit; the upper
    // one catches a limit that fires far too late.
    EXPECT_GT(cpu, 2.9);
    EXPECT_LT(cpu, 10.0);

    // switched off, a checked activation runs on
    JS_SetOverTimeCheck(e.rt, 0);
    // The sum is 99999 * 100000 / 2 = 4999950000, beyond int32, so the loop also passes from int
    // to double arithmetic.
    EXPECT_EQ(run(e.ctx, "var k = 0; for (var i = 0; i < 100000; i++) k += i; k", "sum.js"), "4999950000");
    js_debugger_free(e.ctx, js_debugger_info(e.ctx));
    EXPECT_EQ(gClosed, 1);
    EXPECT_FALSE(js_debugger_is_transport_connected(e.ctx));
}

namespace {
// cpu(): the processor time of the process in seconds, as the limit measures it.
JSValue jsCpu(JSContext* ctx, JSValueConst, int, JSValueConst*) {
    // Lets a script measure its own processor time, so the spin length does not depend on the
    // speed of the machine.
    return JS_NewFloat64(ctx, double(clock()) / CLOCKS_PER_SEC);
}
void addCpu(JSContext* ctx) {
    JSValue g = JS_GetGlobalObject(ctx);
    // The global object takes over the new function, so just the reference to the global is freed
    // here.
    JS_SetPropertyStr(ctx, g, "cpu", JS_NewCFunction(ctx, jsCpu, "cpu", 0));
    JS_FreeValue(ctx, g);
}
// One activation that spins until it has used 3.5 s of processor time, then returns "done".
const char* const kSpinPast3s = "function spin() { var t0 = cpu(); while (cpu() - t0 < 3.5) {} return 'done'; }\n"
                                "spin();";
} // namespace

// Without a debugger transport activations are not checked: one runs well past 3 s of processor time.
TEST(ScriptExtensions, UncheckedActivationRunsPastTheLimit) {
    Engine e;
    addCpu(e.ctx);
    EXPECT_FALSE(js_debugger_is_transport_connected(e.ctx));
    // The switch is on by default, so it is the lack of a transport alone that lets the script run
    // on.
    EXPECT_EQ(JS_IsOverTimeCheck(e.rt), 1);
    const clock_t start = clock();
    EXPECT_EQ(run(e.ctx, kSpinPast3s, "unchecked.js"), "done");
    // The script spins for 3.5 s, so passing 3.4 s shows that it really crossed the limit and did
    // not return early.
    EXPECT_GT(double(clock() - start) / CLOCKS_PER_SEC, 3.4);
}

// With a transport attached but the check switched off, a checked activation also runs past 3 s.
TEST(ScriptExtensions, SwitchedOffCheckRunsPastTheLimit) {
    Engine e;
    addCpu(e.ctx);
    gClosed = 0;
    ContinueTransport t;
    attachTransport(e.ctx, t);
    ASSERT_TRUE(js_debugger_is_transport_connected(e.ctx));
    // Turned off after attaching, which shows that the setting takes effect on a connection that
    // is already open.
    JS_SetOverTimeCheck(e.rt, 0);
    const clock_t start = clock();
    EXPECT_EQ(run(e.ctx, kSpinPast3s, "switched-off.js"), "done");
    EXPECT_GT(double(clock() - start) / CLOCKS_PER_SEC, 3.4);
    // switched on again, the same activation is ended
    JS_SetOverTimeCheck(e.rt, 1);
    // run() gives an uncaught exception back as text starting with "throw: ". The same script ends
    // differently here with nothing but the switch changed.
    EXPECT_EQ(run(e.ctx, kSpinPast3s, "switched-on.js"), "throw: InternalError: js exec over time");
    js_debugger_free(e.ctx, js_debugger_info(e.ctx));
    EXPECT_EQ(gClosed, 1);
}

// A positive BigInt whose next limb has its top bit set keeps a zero top limb; its text counts the bits
// below that limb (the count of leading zeros of zero was undefined). Loaded values with redundant top
// limbs are normalized as the arithmetic would leave them.
TEST(ScriptExtensions, BigIntTextWithAZeroTopLimb) {
    // 2n ** 63n needs all 64 bits for its magnitude, so a further zero limb keeps it positive;
    // -(2n ** 63n) and 2n ** 63n - 1n are the neighbours that do without one. In base 2, 2n **
    // 127n must have 128 digits. The final comparison sets a literal loaded from the compiled
    // buffer against a computed value, which are equal only if both have the same normalized form.
    const auto code = scripttest::compile(
        "[String(2n ** 63n), (2n ** 64n + 5n).toString(16), (2n ** 127n).toString(2).length, String(-(2n ** 63n)),\n"
        " String(2n ** 63n - 1n), (2n ** 128n).toString(36), 18446744073709551616n === 2n ** 64n].join()",
        "bigint.js");
    scripttest::Engine e;
    JSValue v = JS_EvalBuffer(e.ctx, "bigint.js", code.data(), code.size());
    ASSERT_FALSE(JS_IsException(v)) << scripttest::takeException(e.ctx);
    EXPECT_EQ(scripttest::toString(e.ctx, v), "9223372036854775808,10000000000000005,128,-9223372036854775808,"
                                              "9223372036854775807,f5lxx1zz5pnorynqglhzmsp34,true");
    JS_FreeValue(e.ctx, v);
}
