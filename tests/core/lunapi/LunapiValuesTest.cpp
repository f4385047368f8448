// The addon table and its value entries: numbers, texts, scopes, holders, references, properties and calls.
#include "LunapiTestSupport.h"

#include "core/lunapi/LunapiEntries.h"

#include <cmath>
#include <cstring>

using namespace tovri::lunapi;
using namespace lunapitest;

namespace {

const lunapi_function_table& T = gFuncs;

// A window with a scope open for the values a test makes.
struct ValuesTest : WindowFixture {
    lunapi_scope__* scope = nullptr;
    // The scope needs the context that WindowFixture::SetUp creates, so it opens after it, and
    // TearDown closes it before the windows are deleted.
    void SetUp() override {
        WindowFixture::SetUp();
        scope = T.lunapi_open_scope(env());
    }
    void TearDown() override {
        T.lunapi_close_scope(scope);
        WindowFixture::TearDown();
    }
    int tag(lunapi_value__* v) { return JS_VALUE_GET_TAG(*toCell(v)); }
};

TEST(LunapiTable, HasSixtyFiveEntriesAndANullSlot) {
    // The table is read as an array of pointers to pin the position of its entries. An entry
    // inserted in the middle would move the later ones, and the checks at 27, 57 and 64 would show
    // it. The slot after the last entry has to stay null.
    auto* slots = reinterpret_cast<void* const*>(&gFuncs);
    for (int i = 0; i < LUNAPI_TABLE_ENTRIES; ++i)
        EXPECT_NE(slots[i], nullptr) << i;
    EXPECT_EQ(slots[LUNAPI_TABLE_ENTRIES], nullptr);
    EXPECT_EQ(slots[0], reinterpret_cast<void*>(&lunapi_create_null));
    EXPECT_EQ(slots[27], reinterpret_cast<void*>(&lunapi_create_native_object));
    EXPECT_EQ(slots[57], reinterpret_cast<void*>(&lunapi_call_function));
    EXPECT_EQ(slots[64], reinterpret_cast<void*>(&lunapi_define_class));
}

TEST_F(ValuesTest, NumbersTakeTheNarrowestKind) {
    struct Case {
        lunapi_value__* value;
        bool isInt;
        double expected;
    };
    // A number becomes an int when an int32 can hold it exactly and a double otherwise: 2147483647
    // is the last int, 2147483648 already a double. UINT64_MAX is taken as a signed 64-bit number
    // and so becomes the int -1. 3.0 becomes the int 3, but -0.0 stays a double because an int
    // would lose its sign.
    const Case kCases[] = {
        {T.lunapi_create_uint32(env(), 2147483647u), true, 2147483647.0},
        {T.lunapi_create_uint32(env(), 2147483648u), false, 2147483648.0},
        {T.lunapi_create_uint32(env(), 3000000000u), false, 3000000000.0},
        {T.lunapi_create_uint64(env(), UINT64_MAX), true, -1},
        {T.lunapi_create_int64(env(), -1), true, -1},
        {T.lunapi_create_int64(env(), int64_t(1) << 40), false, 1099511627776.0},
        {T.lunapi_create_double(env(), -0.0), false, -0.0},
        {T.lunapi_create_double(env(), 3.0), true, 3},
        {T.lunapi_create_double(env(), 0.5), false, 0.5},
        {T.lunapi_create_double(env(), 4294967296.0), false, 4294967296.0},
        {T.lunapi_create_int32(env(), 0), true, 0},
    };
    for (const Case& c : kCases) {
        ASSERT_NE(c.value, nullptr);
        EXPECT_EQ(T.lunapi_is_int32(env(), c.value), c.isInt) << c.expected;
        // lunapi_is_uint32 goes by the kind and not by the sign, so it is true for -1 as well.
        EXPECT_EQ(T.lunapi_is_uint32(env(), c.value), c.isInt) << c.expected;
        EXPECT_EQ(T.lunapi_is_double(env(), c.value), !c.isInt) << c.expected;
        EXPECT_EQ(T.lunapi_get_value_double(env(), c.value), c.expected);
    }
    // -0.0 equals 0.0, so the comparison in the loop cannot see the sign of case 6. NAN is checked
    // outside the table because it equals nothing, itself included.
    EXPECT_TRUE(std::signbit(T.lunapi_get_value_double(env(), kCases[6].value)));
    EXPECT_TRUE(T.lunapi_is_double(env(), T.lunapi_create_double(env(), NAN)));
    // Reading as another type wraps or cuts: -1 reads as 4294967295 in 32 unsigned bits and as
    // UINT64_MAX in 64, and 2.9 loses its fraction. -3e10 is beyond 32 bits and must come whole
    // through the 64-bit read.
    EXPECT_EQ(T.lunapi_get_value_uint32(env(), T.lunapi_create_int32(env(), -1)), 4294967295u);
    EXPECT_EQ(T.lunapi_get_value_int32(env(), T.lunapi_create_double(env(), 2.9)), 2);
    EXPECT_EQ(T.lunapi_get_value_int64(env(), T.lunapi_create_double(env(), -3e10)), -30000000000);
    EXPECT_EQ(T.lunapi_get_value_uint64(env(), T.lunapi_create_int32(env(), -1)), UINT64_MAX);
    EXPECT_TRUE(T.lunapi_get_value_bool(env(), T.lunapi_create_double(env(), 0.5)));
    EXPECT_FALSE(T.lunapi_get_value_bool(env(), T.lunapi_create_string_utf8(env(), "", 0)));
}

TEST_F(ValuesTest, KindsAreToldByTheirTag) {
    lunapi_value__* values[] = {T.lunapi_create_null(env()), T.lunapi_create_undefined(env()),
                                T.lunapi_create_boolean(env(), true), T.lunapi_create_string_utf8(env(), "s", 1)};
    EXPECT_TRUE(T.lunapi_is_null(env(), values[0]));
    EXPECT_TRUE(T.lunapi_is_undefined(env(), values[1]));
    EXPECT_TRUE(T.lunapi_is_boolean(env(), values[2]));
    EXPECT_TRUE(T.lunapi_is_string(env(), values[3]));
    EXPECT_FALSE(T.lunapi_is_object(env(), values[3]));
    eval("var fn = function(){}; var obj = {};");
    // A read that throws leaves the exception marker in its cell and the exception pending.
    lunapi_value__* failed = T.lunapi_get_property(env(), values[1], "x");
    EXPECT_EQ(tag(failed), JS_TAG_EXCEPTION);
    EXPECT_FALSE(T.lunapi_is_object(env(), failed));
    EXPECT_TRUE(JS_HasException(ctx()));
    // Taking the exception clears it from the context and hands over a reference that has to be
    // freed. The reads below start with nothing pending.
    JS_FreeValue(ctx(), JS_GetException(ctx()));
    JSValue g = JS_GetGlobalObject(ctx());
    // takeCell takes over the reference from JS_GetGlobalObject, so g is not freed here; closing
    // the scope does that.
    lunapi_value__* globalHandle = toHandle(takeCell(ctx(), g));
    lunapi_value__* fn = T.lunapi_get_property(env(), globalHandle, "fn");
    lunapi_value__* obj = T.lunapi_get_property(env(), globalHandle, "obj");
    EXPECT_TRUE(T.lunapi_is_function(env(), fn));
    EXPECT_TRUE(T.lunapi_is_object(env(), fn));
    EXPECT_FALSE(T.lunapi_is_function(env(), obj));
    EXPECT_TRUE(T.lunapi_is_ref(env(), obj));
    // Whether a value is reference-counted can be told without an environment. Strings and objects
    // are counted, booleans are not.
    EXPECT_TRUE(T.lunapi_is_ref(nullptr, values[3]));
    EXPECT_FALSE(T.lunapi_is_ref(env(), values[2]));
}

TEST_F(ValuesTest, TextsHaveASizeQueryAndNeverOverrunTheBuffer) {
    // Five characters but six bytes, since the accented letter takes two. Sizes are in bytes and
    // leave out the NUL.
    lunapi_value__* s = T.lunapi_create_string_utf8(env(), "h\xC3\xA9llo", 6);
    size_t size = 99;
    EXPECT_EQ(T.lunapi_get_value_string_utf8(env(), s, nullptr, &size), nullptr);
    EXPECT_EQ(size, 6u);
    char buffer[8];
    memset(buffer, 'x', sizeof(buffer));
    // With a size of 6 the call writes six bytes and a NUL, seven in all, and the eighth stays x.
    // The buffer therefore needs one byte more than the size passed in.
    EXPECT_EQ(T.lunapi_get_value_string_utf8(env(), s, buffer, &size), buffer);
    EXPECT_EQ(memcmp(buffer, "h\xC3\xA9llo\0x", 8), 0);
    // A short buffer takes whole characters only; the full length is reported.
    size = 2;
    // Two bytes would hold h and half of the accented letter, so only h and the NUL are written.
    memset(buffer, 'x', sizeof(buffer));
    T.lunapi_get_value_string_utf8(env(), s, buffer, &size);
    EXPECT_EQ(memcmp(buffer, "h\0xx", 4), 0);
    EXPECT_EQ(size, 6u);
    // Other values are turned into text first; a null environment leaves everything alone.
    size = 0;
    T.lunapi_get_value_string_utf8(env(), T.lunapi_create_double(env(), 2.5), nullptr, &size);
    EXPECT_EQ(size, 3u);
    size = 7;
    EXPECT_EQ(T.lunapi_get_value_string_utf8(nullptr, s, buffer, &size), buffer);
    EXPECT_EQ(size, 7u);
    EXPECT_EQ(T.lunapi_create_string_utf8(env(), nullptr, 3), nullptr);
    // The bytes need no terminating NUL.
    lunapi_value__* part = T.lunapi_create_string_utf8(env(), "abcdef", 3);
    T.lunapi_get_value_string_utf8(env(), part, nullptr, &size);
    EXPECT_EQ(size, 3u);
}

TEST_F(ValuesTest, NineValuesUseTheInlineCellsAndOneOverflowCell) {
    lunapi_scope__* inner = T.lunapi_open_scope(env());
    // The context keeps its current scope in opaque slot 2, and previous links to the scope around
    // it. Scopes therefore have to close from the inside out.
    EXPECT_EQ(JS_GetContextOpaqueByIndex(ctx(), 2), inner);
    EXPECT_EQ(inner->previous, scope);
    eval("var held = {};");
    JSValue g = JS_GetGlobalObject(ctx());
    JSValue held = JS_GetPropertyStr(ctx(), g, "held");
    JS_FreeValue(ctx(), g);
    // Each takeCell uses up one reference, hence the JS_DupValue. Eight values go to the inline
    // cells and the ninth to an overflow cell.
    for (int i = 0; i < 9; ++i)
        takeCell(ctx(), JS_DupValue(ctx(), held));
    EXPECT_EQ(inner->used, 8u);
    EXPECT_EQ(inner->overflowCount, 1u);
    // The nine cells each hold a reference: the object's count is 1 (ours) + 1 (the global) + 9.
    EXPECT_EQ(reinterpret_cast<JSRefCountHeader*>(JS_VALUE_GET_PTR(held))->ref_count, 11);
    // Closing frees the references of all nine cells, 11 - 9 = 2, and makes the outer scope
    // current again.
    T.lunapi_close_scope(inner);
    EXPECT_EQ(reinterpret_cast<JSRefCountHeader*>(JS_VALUE_GET_PTR(held))->ref_count, 2);
    EXPECT_EQ(JS_GetContextOpaqueByIndex(ctx(), 2), scope);
    JS_FreeValue(ctx(), held);
}

TEST_F(ValuesTest, MakingAValueWithoutAScopeFailsSoftly) {
    T.lunapi_close_scope(scope);
    scope = nullptr;
    EXPECT_EQ(T.lunapi_create_int32(env(), 1), nullptr);
    EXPECT_TRUE(sink.contains("lunapi: a value was made with no scope open"));
    // Opened again so that TearDown has a scope to close.
    scope = T.lunapi_open_scope(env());
}

TEST_F(ValuesTest, HoldersCountTheirUsers) {
    // A new holder starts with one user. Duplicating returns the same holder with its count at 2,
    // so each duplicate needs a release of its own, and e must not be used after the last one.
    lunapi_env_holder__* e = T.lunapi_hold_env(env());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(T.lunapi_duplicate_env_holder(e), e);
    EXPECT_EQ(e->count, 2);
    T.lunapi_release_env_holder(e);
    EXPECT_EQ(e->count, 1);
    EXPECT_EQ(T.lunapi_get_env_from_holder(e), env());
    T.lunapi_release_env_holder(e);
    EXPECT_EQ(T.lunapi_hold_env(nullptr), nullptr);
    T.lunapi_release_env_holder(nullptr);

    eval("var kept = {n: 1};");
    lunapi_value__* global = toHandle(takeCell(ctx(), JS_GetGlobalObject(ctx())));
    lunapi_value_holder__* v = T.lunapi_hold_value(env(), T.lunapi_get_property(env(), global, "kept"));
    T.lunapi_duplicate_value_holder(v);
    // The holder's cell outlives the scope its value came from.
    T.lunapi_close_scope(scope);
    scope = T.lunapi_open_scope(env());
    // Handles from the closed scope, global among them, are no longer valid, so the value is
    // reached through a fresh handle in the new scope.
    lunapi_value__* fromHolder = T.lunapi_get_value_from_holder(env(), v);
    EXPECT_EQ(T.lunapi_get_value_int32(env(), T.lunapi_get_property(env(), fromHolder, "n")), 1);
    EXPECT_EQ(T.lunapi_get_value_from_holder(nullptr, v), nullptr);
    T.lunapi_release_value_holder(v);
    T.lunapi_release_value_holder(v);
}

TEST_F(ValuesTest, PropertiesReferencesAndCalls) {
    eval("var o = {}; var sum = function(a, b){ return (this && this.base || 0) + a + b; };"
         "var frozen = Object.freeze({x: 1});");
    lunapi_value__* global = toHandle(takeCell(ctx(), JS_GetGlobalObject(ctx())));
    lunapi_value__* o = T.lunapi_get_property(env(), global, "o");
    lunapi_value__* shared = T.lunapi_create_ref(env(), o);
    T.lunapi_set_property(env(), o, "a", T.lunapi_create_int32(env(), 5));
    // Both writes use the same handle: setting a property does not use it up, so shared is still
    // good for q.
    T.lunapi_set_property(env(), global, "p", shared);
    T.lunapi_set_property(env(), global, "q", shared);
    EXPECT_EQ(eval("o.a + ':' + (p === o) + ':' + (q === o)"), "5:true:true");
    T.lunapi_update_value_ref(env(), o, T.lunapi_create_string_utf8(env(), "first", 5));
    EXPECT_EQ(eval("o[0]"), "first");
    T.lunapi_set_property_uint32(env(), o, 2, T.lunapi_create_boolean(env(), true));
    EXPECT_EQ(eval("o[2]"), "true");
    EXPECT_EQ(T.lunapi_get_value_bool(env(), T.lunapi_get_property_uint32(env(), o, 2)), true);
    lunapi_value__* sum = T.lunapi_get_property(env(), global, "sum");
    lunapi_value__* args[] = {T.lunapi_create_int32(env(), 2), T.lunapi_create_int32(env(), 3)};
    // Without a this object base is undefined and counts as 0, so 2 + 3 gives 5. With o as this
    // its base of 10 is added, and the same argument handles give 15.
    EXPECT_EQ(T.lunapi_get_value_int32(env(), T.lunapi_call_function(env(), sum, nullptr, 2, args)), 5);
    T.lunapi_set_property(env(), o, "base", T.lunapi_create_int32(env(), 10));
    EXPECT_EQ(T.lunapi_get_value_int32(env(), T.lunapi_call_function(env(), sum, o, 2, args)), 15);
    // Writes that fail leave a TypeError pending.
    T.lunapi_set_property(env(), T.lunapi_create_int32(env(), 1), "x", o);
    JSValue e = JS_GetException(ctx());
    EXPECT_TRUE(JS_IsError(ctx(), e));
    EXPECT_EQ(eval("String(1)"), "1");
    JSValue name = JS_GetPropertyStr(ctx(), e, "name");
    const char* text = JS_ToCString(ctx(), name);
    EXPECT_STREQ(text, "TypeError");
    JS_FreeCString(ctx(), text);
    JS_FreeValue(ctx(), name);
    JS_FreeValue(ctx(), e);
    lunapi_value__* frozen = T.lunapi_get_property(env(), global, "frozen");
    T.lunapi_set_property(env(), frozen, "x", o);
    EXPECT_TRUE(JS_HasException(ctx()));
    JS_FreeValue(ctx(), JS_GetException(ctx()));
    // Both errors have been taken from the context by now, so the scope reports none, and the text
    // is empty rather than null.
    EXPECT_FALSE(T.lunapi_has_caught(scope));
    EXPECT_STREQ(T.lunapi_get_exception_as_string(scope), "");
}

TEST_F(ValuesTest, ANullEnvironmentAnswersNothing) {
    EXPECT_EQ(T.lunapi_create_null(nullptr), nullptr);
    EXPECT_EQ(T.lunapi_create_double(nullptr, 1.5), nullptr);
    EXPECT_EQ(T.lunapi_get_value_int32(nullptr, nullptr), 0);
    // The handle is a real null made in a valid environment; the answer is false because the
    // asking environment is null.
    EXPECT_FALSE(T.lunapi_is_null(nullptr, T.lunapi_create_null(env())));
    EXPECT_EQ(T.lunapi_open_scope(nullptr), nullptr);
    EXPECT_EQ(T.lunapi_call_function(nullptr, nullptr, nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(T.lunapi_get_property(nullptr, nullptr, "x"), nullptr);
    EXPECT_EQ(T.lunapi_create_ref(nullptr, nullptr), nullptr);
    T.lunapi_close_scope(nullptr);
}

} // namespace
