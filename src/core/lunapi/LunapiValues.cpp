// Addon values: creating, reading and testing values, references, the call record, holders, scopes,
// properties and calls (table entries 0 to 26 and 30 to 57).
#include "core/helper/Log.h"
#include "core/lunapi/Lunapi.h"
#include "core/lunapi/LunapiEntries.h"

#include <cstring>

using namespace tovri::lunapi;

namespace tovri {
namespace lunapi {

// The open scopes of a context form a stack linked through previous, with the innermost in opaque
// slot 2 and null when none is open. Other code must leave that slot alone.
lunapi_scope__* currentScope(JSContext* ctx) {
    return static_cast<lunapi_scope__*>(JS_GetContextOpaqueByIndex(ctx, 2));
}

// The cells are not initialised; used tells how many of them hold a value. The scope must not move
// until closeScope, since the context keeps its address.
void openScope(JSContext* ctx, lunapi_scope__& scope) {
    scope.context = ctx;
    scope.previous = currentScope(ctx);
    scope.used = 0;
    scope.overflow = nullptr;
    scope.overflowCount = 0;
    scope.overflowCapacity = 0;
    JS_SetContextOpaqueByIndex(ctx, 2, &scope);
}

// Close the innermost scope first. Closing an outer one early takes the inner one off the stack as
// well, and the inner one's own close would then make the closed outer scope current again. All
// handles to cells of this scope are invalid afterwards.
void closeScope(lunapi_scope__& scope) {
    JSContext* ctx = scope.context;
    for (uint64_t i = 0; i < scope.used; ++i)
        JS_FreeValue(ctx, scope.cells[i]);
    for (size_t i = 0; i < scope.overflowCount; ++i) {
        // An overflow value needs two steps: its reference is released, then its separately
        // allocated cell is freed.
        JS_FreeValue(ctx, *scope.overflow[i]);
        js_free(ctx, scope.overflow[i]);
    }
    JS_SetContextOpaqueByIndex(ctx, 2, scope.previous);
    js_free(ctx, scope.overflow);
    scope.overflow = nullptr;
    scope.used = 0;
    scope.overflowCount = 0;
    scope.overflowCapacity = 0;
}

// Takes over the caller's reference whatever happens: the value is kept until the scope closes, or
// freed at once when there is no scope or no memory. Callers must not free it after this call, not
// even when the result is null.
JSValue* takeCell(JSContext* ctx, JSValue value) {
    lunapi_scope__* scope = currentScope(ctx);
    if (!scope) {
        // A caller error: values are made only inside a scope.
        JS_FreeValue(ctx, value);
        log::logV(nullptr, LG_Engine, LL_Error, "lunapi: a value was made with no scope open");
        return nullptr;
    }
    // The first kInline values of a scope use cells inside the scope itself and need no
    // allocation.
    if (scope->used < uint64_t(lunapi_scope__::kInline)) {
        JSValue* cell = &scope->cells[scope->used++];
        *cell = value;
        return cell;
    }
    if (scope->overflowCount == scope->overflowCapacity) {
        // The list grows by half from a start of 4: 4, 6, 9, 13. Only this list of pointers can
        // move; each value sits in its own allocation, so handles given out earlier stay valid.
        const size_t capacity = scope->overflowCapacity < 4 ? 4 : scope->overflowCapacity + scope->overflowCapacity / 2;
        auto* list = static_cast<JSValue**>(js_realloc(ctx, scope->overflow, capacity * sizeof(JSValue*)));
        // A failed js_realloc leaves the old block as it was, so the scope keeps its list and
        // closeScope can still free it.
        if (!list) {
            JS_FreeValue(ctx, value);
            return nullptr;
        }
        scope->overflow = list;
        scope->overflowCapacity = capacity;
    }
    auto* cell = static_cast<JSValue*>(js_malloc(ctx, sizeof(JSValue)));
    if (!cell) {
        JS_FreeValue(ctx, value);
        return nullptr;
    }
    *cell = value;
    scope->overflow[scope->overflowCount++] = cell;
    return cell;
}

} // namespace lunapi
} // namespace tovri

namespace {

// With a null env the value is dropped without being freed, so the functions that make
// reference-counted values, such as strings, test env before they call this.
lunapi_value__* cellOf(lunapi_env__* env, JSValue value) {
    if (!env)
        return nullptr;
    return toHandle(takeCell(toContext(env), value));
}

bool tagIs(lunapi_env__* env, lunapi_value__* value, int tag) {
    return env && value && JS_VALUE_GET_TAG(*toCell(value)) == tag;
}

// The longest prefix of text within limit bytes that does not cut a UTF-8 sequence.
size_t wholeCharacters(const char* text, size_t length, size_t limit) {
    if (length <= limit)
        return length;
    // text[n] is the first byte to be left out. While it is a continuation byte (10xxxxxx) the cut
    // falls inside a character and moves back. For the bytes 61 C3 A9 and a limit of 2, text[2] is
    // A9, then text[1] is C3, so one byte is kept.
    size_t n = limit;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    return n;
}

} // namespace

extern "C" {

// Creating values.

lunapi_value__* lunapi_create_null(lunapi_env__* env) {
    return cellOf(env, JS_NULL);
}

lunapi_value__* lunapi_create_undefined(lunapi_env__* env) {
    return cellOf(env, JS_UNDEFINED);
}

lunapi_value__* lunapi_create_boolean(lunapi_env__* env, bool value) {
    return cellOf(env, JS_NewBool(toContext(env), value));
}

lunapi_value__* lunapi_create_int32(lunapi_env__* env, int32_t value) {
    return cellOf(env, JS_NewInt32(toContext(env), value));
}

// An engine integer is a signed 32-bit number, so the upper half is stored as a double, which
// holds it exactly: 2147483647 stays an integer, and 4294967295 becomes a float instead of -1.
lunapi_value__* lunapi_create_uint32(lunapi_env__* env, uint32_t value) {
    if (value <= 0x7FFFFFFFu)
        return cellOf(env, JS_NewInt32(toContext(env), int32_t(value)));
    return cellOf(env, JS_NewFloat64(toContext(env), double(value)));
}

// Outside the int32 range the value becomes a double, which is exact for every integer only up to
// 2^53: 9007199254740993 is stored as 9007199254740992.
lunapi_value__* lunapi_create_int64(lunapi_env__* env, int64_t value) {
    if (value >= INT32_MIN && value <= INT32_MAX)
        return cellOf(env, JS_NewInt32(toContext(env), int32_t(value)));
    return cellOf(env, JS_NewFloat64(toContext(env), double(value)));
}

lunapi_value__* lunapi_create_uint64(lunapi_env__* env, uint64_t value) {
    return lunapi_create_int64(env, int64_t(value));
}

lunapi_value__* lunapi_create_double(lunapi_env__* env, double value) {
    // An integer only when the round trip through int32 keeps every bit (so -0.0 and NaN stay floats).
    if (value >= -2147483648.0 && value <= 2147483647.0) {
        // The range test has to come first, since casting a double that does not fit int32_t is
        // undefined. 3.0 comes back with the same bits and is stored as the integer 3; 3.5 comes
        // back as 3.0 and stays a float.
        const int32_t i = int32_t(value);
        const double back = double(i);
        if (memcmp(&back, &value, sizeof(double)) == 0)
            return cellOf(env, JS_NewInt32(toContext(env), i));
    }
    return cellOf(env, JS_NewFloat64(toContext(env), value));
}

// length counts bytes, and text needs no closing NUL.
lunapi_value__* lunapi_create_string_utf8(lunapi_env__* env, const char* text, size_t length) {
    if (!env || !text)
        return nullptr;
    return cellOf(env, JS_NewStringLen(toContext(env), text, length));
}

// Reading values.

bool lunapi_get_value_bool(lunapi_env__* env, lunapi_value__* value) {
    if (!env || !value)
        return false;
    // JS_ToBool gives -1 when it fails, hence the > 0. Otherwise script truth applies: the number
    // 0 is false, but the text 0 is true.
    return JS_ToBool(toContext(env), *toCell(value)) > 0;
}

// Converts by the script's own rules: 3.7 gives 3, and an object may run its valueOf. A conversion
// that fails gives 0 and leaves its exception pending, while a null handle gives 0 without one.
int32_t lunapi_get_value_int32(lunapi_env__* env, lunapi_value__* value) {
    int32_t out = 0;
    if (env && value)
        JS_ToInt32(toContext(env), &out, *toCell(value));
    return out;
}

// The 32-bit conversion wraps, so nothing is lost on the way through the signed read: 4294967295
// is read as -1 and cast back to 4294967295.
uint32_t lunapi_get_value_uint32(lunapi_env__* env, lunapi_value__* value) {
    return uint32_t(lunapi_get_value_int32(env, value));
}

int64_t lunapi_get_value_int64(lunapi_env__* env, lunapi_value__* value) {
    int64_t out = 0;
    if (env && value)
        JS_ToInt64(toContext(env), &out, *toCell(value));
    return out;
}

uint64_t lunapi_get_value_uint64(lunapi_env__* env, lunapi_value__* value) {
    // The same 64 bits as the signed read, as lunapi_get_value_uint32 is to lunapi_get_value_int32.
    return uint64_t(lunapi_get_value_int64(env, value));
}

// A script undefined reads as NaN, while a null handle reads as 0.
double lunapi_get_value_double(lunapi_env__* env, lunapi_value__* value) {
    double out = 0;
    if (env && value)
        JS_ToFloat64(toContext(env), &out, *toCell(value));
    return out;
}

// With a buffer, *size is the room on entry and the full length on return, so a result larger than
// the room means that the text was cut. Neither number counts the closing NUL, which is written
// behind the copied bytes. If the conversion fails, buffer and *size are left untouched and the
// exception stays pending.
char* lunapi_get_value_string_utf8(lunapi_env__* env, lunapi_value__* value, char* buffer, size_t* size) {
    if (!env || !value)
        return buffer;
    JSContext* ctx = toContext(env);
    size_t length = 0;
    const char* text = JS_ToCStringLen2(ctx, &length, *toCell(value), 0);
    if (!text)
        return buffer;
    // Counted up to the first NUL byte, so what follows a NUL inside the string is neither
    // measured nor copied.
    const size_t full = strlen(text);
    if (!buffer) {
        if (size)
            *size = full;
        JS_FreeCString(ctx, text);
        return nullptr;
    }
    // A buffer without a size has no room for text and receives only the closing NUL.
    const size_t room = size ? *size : 0;
    const size_t n = wholeCharacters(text, full, room);
    memcpy(buffer, text, n);
    buffer[n] = 0;
    if (size)
        *size = full;
    JS_FreeCString(ctx, text);
    return buffer;
}

// Testing values.

bool lunapi_is_null(lunapi_env__* env, lunapi_value__* value) {
    return tagIs(env, value, JS_TAG_NULL);
}

bool lunapi_is_undefined(lunapi_env__* env, lunapi_value__* value) {
    return tagIs(env, value, JS_TAG_UNDEFINED);
}

bool lunapi_is_boolean(lunapi_env__* env, lunapi_value__* value) {
    return tagIs(env, value, JS_TAG_BOOL);
}

// The way the value is stored decides, not its amount: a whole number held as a float fails here
// and passes lunapi_is_double.
bool lunapi_is_int32(lunapi_env__* env, lunapi_value__* value) {
    if (!env || !value)
        return false;
    return JS_VALUE_GET_TAG(*toCell(value)) == JS_TAG_INT || JS_IsBigInt(toContext(env), *toCell(value));
}

// The integer tests share one check, which looks at neither sign nor range; read the value to find
// out whether it fits.
bool lunapi_is_uint32(lunapi_env__* env, lunapi_value__* value) {
    return lunapi_is_int32(env, value);
}

bool lunapi_is_int64(lunapi_env__* env, lunapi_value__* value) {
    return lunapi_is_int32(env, value);
}

bool lunapi_is_uint64(lunapi_env__* env, lunapi_value__* value) {
    return lunapi_is_int32(env, value);
}

bool lunapi_is_double(lunapi_env__* env, lunapi_value__* value) {
    // When the engine packs values into 64 bits, a float has no single tag, so tagIs cannot be
    // used here.
    return env && value && JS_TAG_IS_FLOAT64(JS_VALUE_GET_TAG(*toCell(value)));
}

bool lunapi_is_string(lunapi_env__* env, lunapi_value__* value) {
    return env && value && JS_IsString(*toCell(value));
}

// Arrays and functions carry the object tag too; script null has a tag of its own and fails.
bool lunapi_is_object(lunapi_env__* env, lunapi_value__* value) {
    return tagIs(env, value, JS_TAG_OBJECT);
}

bool lunapi_is_function(lunapi_env__* env, lunapi_value__* value) {
    return env && value && JS_IsFunction(toContext(env), *toCell(value));
}

// References.

lunapi_value__* lunapi_create_ref(lunapi_env__* env, lunapi_value__* value) {
    if (!env)
        return nullptr;
    // There is no separate reference type: the result is a new cell in the open scope with its own
    // count on the same value, and it lasts as long as that scope. A null value gives undefined.
    return cellOf(env, value ? JS_DupValue(toContext(env), *toCell(value)) : JS_UNDEFINED);
}

lunapi_value__* lunapi_get_value_ref(lunapi_env__* env, lunapi_value__* value) {
    return lunapi_create_ref(env, value);
}

// The new value is written to element 0 of the reference object, so a script that passed an array
// such as [1] sees the change there. JS_SetPropertyUint32 takes over the value it gets, hence the
// JS_DupValue. A reference that is not an object is ignored.
void lunapi_update_value_ref(lunapi_env__* env, lunapi_value__* reference, lunapi_value__* value) {
    if (!env || !reference || !value || !JS_IsObject(*toCell(reference)))
        return;
    JSContext* ctx = toContext(env);
    JS_SetPropertyUint32(ctx, *toCell(reference), 0, JS_DupValue(ctx, *toCell(value)));
}

bool lunapi_is_ref(lunapi_env__*, lunapi_value__* value) {
    return value && JS_VALUE_HAS_REF_COUNT(*toCell(value));
}

// The call record.

int32_t lunapi_get_args_len(lunapi_callback_info__* info) {
    return info ? info->argc : 0;
}

// The handle points straight into the record's argument array. It uses no cell and needs no open
// scope, but it must not be used after the record is gone; to keep the value, use
// lunapi_hold_value.
lunapi_value__* lunapi_get_arg(lunapi_callback_info__* info, int32_t index) {
    if (!info || index < 0 || index >= info->argc)
        return nullptr;
    return toHandle(&info->argv[index]);
}

lunapi_env__* lunapi_get_env(lunapi_callback_info__* info) {
    return info ? toEnv(info->context) : nullptr;
}

lunapi_value__* lunapi_get_this(lunapi_callback_info__* info) {
    return info ? toHandle(&info->thisValue) : nullptr;
}

lunapi_value__* lunapi_get_holder(lunapi_callback_info__* info) {
    return lunapi_get_this(info);
}

// The value is copied without a new reference, so the count still belongs to the cell it came
// from. A null value returns undefined, and a later call replaces an earlier one.
void lunapi_add_return(lunapi_callback_info__* info, lunapi_value__* value) {
    if (!info)
        return;
    info->returnValue = value ? *toCell(value) : JS_UNDEFINED;
}

// Nothing is raised in the context: the error and the JS_EXCEPTION marker are left in the record
// for whoever made the call, and the addon's function runs on until it returns. The record owns
// its exception, so a second throw frees the first, and the field has to hold a valid value from
// the start.
void lunapi_throw_by_string(lunapi_callback_info__* info, const char* message) {
    if (!info)
        return;
    JSContext* ctx = info->context;
    JSValue error = JS_NewError(ctx);
    JS_DefinePropertyValueStr(ctx, error, "message", JS_NewString(ctx, message ? message : ""),
                              JS_PROP_WRITABLE | JS_PROP_CONFIGURABLE);
    JS_FreeValue(ctx, info->exception);
    info->exception = error;
    info->returnValue = JS_EXCEPTION;
}

// Environment holders.

lunapi_env_holder__* lunapi_hold_env(lunapi_env__* env) {
    if (!env)
        return nullptr;
    // JS_DupContext adds a count to the context, which keeps it alive until the last release of
    // the holder.
    auto* holder = new lunapi_env_holder__{JS_DupContext(toContext(env)), 1};
    return holder;
}

lunapi_env__* lunapi_get_env_from_holder(lunapi_env_holder__* holder) {
    return holder ? toEnv(holder->context) : nullptr;
}

lunapi_env_holder__* lunapi_duplicate_env_holder(lunapi_env_holder__* holder) {
    if (holder)
        ++holder->count;
    return holder;
}

void lunapi_release_env_holder(lunapi_env_holder__* holder) {
    if (!holder)
        return;
    // Compares the count before the decrement: a count of 2 drops to 1 and the holder stays, a
    // count of 1 frees it.
    if (holder->count-- == 1) {
        JS_FreeContext(holder->context);
        delete holder;
    }
}

// Scopes.

lunapi_scope__* lunapi_open_scope(lunapi_env__* env) {
    if (!env)
        return nullptr;
    JSContext* ctx = toContext(env);
    // Allocated on the heap, because the addon closes the scope in a separate call. closeScope
    // releases only the contents, so such a scope has to end through lunapi_close_scope, which
    // frees the block too.
    auto* scope = static_cast<lunapi_scope__*>(js_malloc(ctx, sizeof(lunapi_scope__)));
    if (!scope)
        return nullptr;
    openScope(ctx, *scope);
    return scope;
}

bool lunapi_has_caught(lunapi_scope__*) {
    return false;
}

const char* lunapi_get_exception_as_string(lunapi_scope__*) {
    return "";
}

void lunapi_close_scope(lunapi_scope__* scope) {
    if (!scope)
        return;
    JSContext* ctx = scope->context;
    closeScope(*scope);
    js_free(ctx, scope);
}

// Value holders.

lunapi_value_holder__* lunapi_hold_value(lunapi_env__* env, lunapi_value__* value) {
    if (!env)
        return nullptr;
    JSContext* ctx = toContext(env);
    // The cell belongs to the holder and to no scope, so the value survives the closing of every
    // scope. The context is stored without a count: it has to live until the last release, which
    // lunapi_hold_env can ensure.
    auto* cell = static_cast<JSValue*>(js_malloc(ctx, sizeof(JSValue)));
    if (!cell)
        return nullptr;
    *cell = value ? JS_DupValue(ctx, *toCell(value)) : JS_UNDEFINED;
    return new lunapi_value_holder__{ctx, cell, 1};
}

lunapi_value_holder__* lunapi_duplicate_value_holder(lunapi_value_holder__* holder) {
    if (holder)
        ++holder->count;
    return holder;
}

void lunapi_release_value_holder(lunapi_value_holder__* holder) {
    if (!holder)
        return;
    if (holder->count-- == 1) {
        JS_FreeValue(holder->context, *holder->cell);
        js_free(holder->context, holder->cell);
        delete holder;
    }
}

lunapi_value__* lunapi_get_value_from_holder(lunapi_env__* env, lunapi_value_holder__* holder) {
    if (!env || !holder)
        return nullptr;
    // This is the holder's own cell, so no scope is needed and the handle ends with the last
    // release of the holder.
    return toHandle(holder->cell);
}

// Properties.

lunapi_value__* lunapi_get_property(lunapi_env__* env, lunapi_value__* object, const char* key) {
    if (!env || !object)
        return nullptr;
    JSContext* ctx = toContext(env);
    JSAtom atom = JS_NewAtom(ctx, key ? key : "");
    // If the read throws, the result is still not a null pointer: its cell holds the exception
    // marker and the exception stays pending.
    JSValue v = JS_GetProperty(ctx, *toCell(object), atom);
    JS_FreeAtom(ctx, atom);
    return cellOf(env, v);
}

void lunapi_set_property(lunapi_env__* env, lunapi_value__* object, const char* key, lunapi_value__* value) {
    if (!env || !object)
        return;
    JSContext* ctx = toContext(env);
    // Stricter than lunapi_get_property, which can also read from a primitive, such as the length
    // of a string. The TypeError is left pending in the context.
    if (!JS_IsObject(*toCell(object))) {
        JS_ThrowTypeError(ctx, "not an object");
        return;
    }
    JSAtom atom = JS_NewAtom(ctx, key ? key : "");
    // JS_SetProperty takes over the value even when it fails, so it gets its own reference and the
    // caller's handle stays usable. Its result is not passed on; a setter that throws leaves its
    // exception pending.
    JS_SetProperty(ctx, *toCell(object), atom, value ? JS_DupValue(ctx, *toCell(value)) : JS_UNDEFINED);
    JS_FreeAtom(ctx, atom);
}

lunapi_value__* lunapi_get_property_uint32(lunapi_env__* env, lunapi_value__* object, uint32_t index) {
    if (!env || !object)
        return nullptr;
    return cellOf(env, JS_GetPropertyUint32(toContext(env), *toCell(object), index));
}

void lunapi_set_property_uint32(lunapi_env__* env, lunapi_value__* object, uint32_t index, lunapi_value__* value) {
    // The twin of lunapi_set_property by index.
    if (!env || !object)
        return;
    JSContext* ctx = toContext(env);
    if (!JS_IsObject(*toCell(object))) {
        JS_ThrowTypeError(ctx, "not an object");
        return;
    }
    JS_SetPropertyUint32(ctx, *toCell(object), index, value ? JS_DupValue(ctx, *toCell(value)) : JS_UNDEFINED);
}

// Calls.

lunapi_value__* lunapi_call_function(lunapi_env__* env, lunapi_value__* function, lunapi_value__* self, int32_t count,
                                     lunapi_value__* const* values) {
    if (!env || !function)
        return nullptr;
    JSContext* ctx = toContext(env);
    // A negative count, or a count without an array, makes a call with no arguments.
    const int n = count > 0 && values ? count : 0;
    JSValue* args = nullptr;
    if (n > 0) {
        // The array holds borrowed copies: JS_Call does not take over its arguments, so no counts
        // change and only the array itself is freed afterwards.
        args = static_cast<JSValue*>(js_malloc(ctx, sizeof(JSValue) * size_t(n)));
        if (!args)
            return nullptr;
        for (int i = 0; i < n; ++i)
            args[i] = values[i] ? *toCell(values[i]) : JS_UNDEFINED;
    }
    JSValue r = JS_Call(ctx, *toCell(function), self ? *toCell(self) : JS_UNDEFINED, n, args);
    js_free(ctx, args);
    // A function that throws gives a handle to the exception marker, with the exception still
    // pending. A null pointer means that env or function was null, or that memory or an open scope
    // was lacking.
    return cellOf(env, r);
}

} // extern "C"
