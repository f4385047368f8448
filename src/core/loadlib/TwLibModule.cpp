/*
 * Turns one native library's descriptor into a script object and carries calls, delegates and
 * events between the two. registLibModule gives each function and delegate a 16-bit magic, bound
 * to the key module id * 100 + member index, and a call, delegate access or listener change from
 * script decodes that magic to find its module through the loader. Native code comes back through
 * twLibDelegateCallBack and twLibListenerDispatch, which run script directly on the module's own
 * thread and otherwise post a copy of the arguments to its window. Since script can unload a
 * module while it runs, modules are looked up again by id afterwards.
 */
#include "core/loadlib/TwLibModule.h"

#include "bx/mutex.h"
#include "common/private/Memory.h"
#include "core/helper/Log.h"
#include "core/helper/TaskQueue.h"
#include "core/helper/ThreadData.h"
#include "core/html/window/H5Window.h"
#include "core/loadlib/TwLibCustomValue.h"
#include "core/loadlib/TwLibLoader.h"
#include "core/script/runtime/CallStack.h"
#include "core/script/runtime/ScriptObject.h"
#include "core/script/runtime/ScriptThunk.h"

#include <cstring>
#include <list>
#include <memory>

namespace tovri {
namespace loadlib {

namespace {

// The magic pool: magic -> member key, the released magics (oldest first) and the next never-used one.
bx::Mutex gMagicLock;
std::map<int16_t, uint32_t> gMapMagicIndexS;
std::list<int16_t> gListMagicUnUsedS;
int16_t gMagicBaseS = 0;
// Bound magics at most: a binding is refused once more than 0xfffe are bound.
constexpr size_t kMaxMagics = 0xffff;

TwLibLoader* loader() {
    return TwLibLoader::get();
}

// The module object of a magic's key, or null.
TwLibModule* moduleOfMagic(int magic, uint32_t& key) {
    // The key splits by division: 703 is member 3 of module 7, so 703 / 100 picks the module here
    // and callers take 703 % 100 for the member. The cast restores the signed 16-bit number under
    // which the pool stores the magic.
    key = TwLibModule::getIndexByMagic(int16_t(magic));
    return key ? loader()->findLibModuleById(key / 100) : nullptr;
}

JSValue newFunction(JSContext* ctx, const char* name, int length, JSCFunctionMagic* fn, int16_t magic) {
    // JSCFunctionType is a union, so writing generic_magic and reading generic passes the function
    // in the one pointer type JS_NewCFunction2 accepts. JS_CFUNC_generic_magic must go with it, or
    // the engine would call the function without its magic.
    JSCFunctionType type;
    type.generic_magic = fn;
    return JS_NewCFunction2(ctx, type.generic, name, length, JS_CFUNC_generic_magic, magic);
}

// A zeroed list of n values from the engine's allocator.
bool allocParams(TwLibParams& params, int n) {
    params.count_ = 0;
    params.values_ = nullptr;
    if (n <= 0)
        return true;
    params.values_ = static_cast<TwLibValue*>(memory::Malloc(sizeof(TwLibValue) * size_t(n)));
    if (!params.values_)
        return false;
    for (int i = 0; i < n; ++i)
        new (&params.values_[i]) TwLibValue();
    // Set last, so that a failed allocation leaves an empty list and not a count without values
    // behind it.
    params.count_ = n;
    return true;
}

void setBytes(TwLibValue& v, uint32_t type, const void* bytes, size_t n, bool terminate) {
    v.Clear();
    // The type is set even when nothing gets copied, so an empty string is still a string with
    // null data. Readers must therefore check data_ before use. The terminating byte is extra and
    // not counted: "abc" takes 4 bytes and has len_ 3.
    v.type_ = type;
    if (n == 0)
        return;
    void* p = memory::Malloc(n + (terminate ? 1 : 0));
    if (!p)
        return;
    memcpy(p, bytes, n);
    if (terminate)
        static_cast<char*>(p)[n] = 0;
    v.data_ = p;
    v.len_ = n;
}

// Stores the raw bytes of x in host order, which readScalar copies back out. T must match the
// width scalarToScript reads for the same type code: a value stored shorter than that reads back
// as 0.
template <class T> void setScalar(TwLibValue& v, uint32_t type, T x) {
    setBytes(v, type, &x, sizeof(T), true);
}

bool isIntegerValue(JSContext* ctx, JSValueConst v) {
    // Looks at how the engine holds the number, not at its value: a number held as a double goes
    // down the double path even when it is whole.
    return JS_VALUE_GET_TAG(v) == JS_TAG_INT || JS_IsBigInt(ctx, v);
}

int64_t toInt64Value(JSContext* ctx, JSValueConst v) {
    int64_t out = 0;
    // A BigInt needs its own conversion, because JS_ToInt64 throws on one. Values beyond 64 bits
    // wrap around.
    if (JS_IsBigInt(ctx, v))
        JS_ToBigInt64(ctx, &out, v);
    else
        JS_ToInt64(ctx, &out, v);
    return out;
}

void setString(TwLibValue& v, JSContext* ctx, JSValueConst s) {
    size_t len = 0;
    const char* text = JS_ToCStringLen(ctx, &len, s);
    v.Clear();
    v.type_ = kTwLibString;
    if (text) {
        // The length is measured up to the first zero byte, not taken from len, because the value
        // is handed on as a C string: "ab", a zero byte and "c" are stored as "ab" with length 2.
        const size_t n = strlen(text);
        if (n)
            setBytes(v, kTwLibString, text, n, true);
        JS_FreeCString(ctx, text);
    }
}

void setArrayBuffer(TwLibValue& v, JSContext* ctx, JSValueConst ab) {
    size_t size = 0;
    // The bytes are copied, so later writes by script to the buffer do not reach the module. A
    // buffer without storage gives a null pointer and is stored as a bytes value of length 0.
    uint8_t* bytes = JS_GetArrayBuffer(ctx, &size, ab);
    setBytes(v, kTwLibBytes, bytes, bytes ? size : 0, false);
}

// A script number from a 64-bit integer: an int when it fits.
JSValue int64Value(JSContext* ctx, int64_t x) {
    // Beyond 32 bits the result is a double, exact only up to 2^53: 9007199254740993 reaches
    // script as 9007199254740992.
    if (x >= INT32_MIN && x <= INT32_MAX)
        return JS_NewInt32(ctx, int32_t(x));
    return JS_NewFloat64(ctx, double(x));
}

template <class T> T readScalar(const TwLibValue& v) {
    T out{};
    // Copied with memcpy because data_ is untyped and need not be aligned for T. Missing or too
    // short data yields zero and not a read past the end.
    if (v.data_ && v.len_ >= sizeof(T))
        memcpy(&out, v.data_, sizeof(T));
    return out;
}

// The script value of a scalar, string or bytes value; handled is false for the other codes.
JSValue scalarToScript(JSContext* ctx, const TwLibValue& v, bool& handled) {
    handled = true;
    switch (v.type_) {
    case kTwLibNone:
        return JS_NULL;
    case kTwLibBool:
        return JS_NewBool(ctx, readScalar<uint8_t>(v) != 0);
    case kTwLibUChar:
        return JS_NewInt32(ctx, readScalar<uint8_t>(v));
    // Signed and unsigned chars are stored as the same byte, and only the type code tells them
    // apart: byte 200 reads as 200 for kTwLibUChar and as -56 here.
    case kTwLibChar:
        return JS_NewInt32(ctx, readScalar<int8_t>(v));
    case kTwLibShort:
        return JS_NewInt32(ctx, readScalar<int16_t>(v));
    case kTwLibInt:
        return JS_NewInt32(ctx, readScalar<int32_t>(v));
    case kTwLibFloat:
        return JS_NewFloat64(ctx, double(readScalar<float>(v)));
    case kTwLibDouble:
        return JS_NewFloat64(ctx, readScalar<double>(v));
    case kTwLibInt64:
        return int64Value(ctx, readScalar<int64_t>(v));
    case kTwLibString: {
        // JS_NewString reads up to the terminating zero and len_ is not consulted, so string data
        // has to be terminated, as setBytes does when asked.
        const char* text = v.data_ ? static_cast<const char*>(v.data_) : TwLibValue::GetEmpty();
        return JS_NewString(ctx, text);
    }
    default:
        // Bytes, objects and lists are left to the caller: the first two need handling of their
        // own, the object also a library name, and a list can stand for several script values.
        handled = false;
        return JS_UNDEFINED;
    }
}

// A deep copy of params owned by a shared holder (the posted action and its fallback share it).
std::shared_ptr<TwLibValue> copyParams(const TwLibParams* params) {
    TwLibParams empty;
    auto holder = std::shared_ptr<TwLibValue>(new TwLibValue(), [](TwLibValue* v) {
        v->Clear();
        delete v;
    });
    // The copy lets a posted task read the arguments after the native caller has returned and
    // reused its own. Null params are copied as an empty list, and the tasks read the result back
    // as the TwLibParams behind data_.
    holder->CopyArgs(params ? params : &empty);
    return holder;
}

// A module id and its thread: true when the module is still there and this is its thread.
TwLibModule* moduleOnThisThread(uint32_t moduleId) {
    // Asked when a posted task finally runs. By then the module may have been freed, or the task
    // may be on a thread other than the module's, and in both cases the task does nothing.
    if (loader()->getLibModuleTidById(moduleId) != hf_getCurrentThreadID())
        return nullptr;
    return loader()->findLibModuleById(moduleId);
}

} // namespace

// Magic pool.

int16_t TwLibModule::getFreeMagic() {
    bx::MutexScope lock(gMagicLock);
    if (!gListMagicUnUsedS.empty()) {
        // Released numbers are used up first, the oldest first. freeMagic appends at the back, so
        // a number just released waits behind those released before it.
        const int16_t magic = gListMagicUnUsedS.front();
        gListMagicUnUsedS.pop_front();
        return magic;
    }
    const int16_t magic = gMagicBaseS;
    // Counting in uint16_t runs through the whole 16-bit range: after 32767 comes -32768, then
    // upwards to -1. Negative magics are ordinary ones, which is why lookups cast to int16_t
    // first.
    gMagicBaseS = int16_t(uint16_t(gMagicBaseS) + 1);
    return magic;
}

void TwLibModule::usedMagic(int16_t magic, uint32_t key) {
    bx::MutexScope lock(gMagicLock);
    // A full pool leaves the magic unbound and the caller is not told. registLibModule therefore
    // asks magicsAvailable before it takes the first one.
    if (gMapMagicIndexS.size() >= kMaxMagics) {
        log::logV(nullptr, LG_Engine, LL_Error, "load lib module function numbers more than 65535!!!!!!!!");
        return;
    }
    gMapMagicIndexS[magic] = key;
}

uint32_t TwLibModule::getIndexByMagic(int16_t magic) {
    {
        bx::MutexScope lock(gMagicLock);
        // A key of 0 counts as not found. Module ids count from 1, so a real key is at least 100
        // and cannot be mistaken for it. The inner scope ends the lock before the error is logged.
        auto it = gMapMagicIndexS.find(magic);
        if (it != gMapMagicIndexS.end() && it->second != 0)
            return it->second;
    }
    log::logV(nullptr, LG_Engine, LL_Error, "getIndexByMagic error ! can not found magic:%d", int(magic));
    return 0;
}

void TwLibModule::freeMagic(int16_t magic) {
    bx::MutexScope lock(gMagicLock);
    // Each magic must be given back once only. A second release would put the number into the list
    // twice, and two members would then be handed the same magic.
    gMapMagicIndexS.erase(magic);
    gListMagicUnUsedS.push_back(magic);
}

bool TwLibModule::magicsAvailable(size_t n) {
    bx::MutexScope lock(gMagicLock);
    // With 65530 magics bound, a request for 5 just fits (65535), while one for 6 is refused.
    return gMapMagicIndexS.size() + n <= kMaxMagics;
}

int TwLibModule::memberCount(const TwLibInfor* info) {
    if (!info)
        return 0;
    int n = 0;
    const TwLibFunInfor* node = info->fun_list_;
    // Stops at the declared count or at the end of the list, whichever comes first: a count of 5
    // with 3 nodes gives 3. registLibModule walks its lists under the same bounds, so the number
    // checked there is the number of magics it takes for members.
    for (int i = 0; i < info->fun_count_ && node; ++i, node = node->next_)
        ++n;
    node = info->delegate_list_;
    for (int i = 0; i < info->delegate_count_ && node; ++i, node = node->next_)
        ++n;
    return n;
}

// Construction and the script object.

TwLibModule::TwLibModule(const stringT& name, uint32_t id, TwLibInfor* info, bool shared)
    : mName(name), mShared(shared), mLibInfor(info), mModuleId(id) {}

TwLibModule::~TwLibModule() {
    // Works as well when the module was already freed: the context, the descriptor and the magic
    // list are empty by then, so the second pass releases nothing twice.
    freeLibModule();
    mLastResult.Clear();
}

const char* TwLibModule::indexName(uint32_t index) const {
    // The text belongs to mIndexNames and goes with the module. Callers copy it into a stringT
    // before they run anything that could unload the module.
    auto it = mIndexNames.find(index);
    return it == mIndexNames.end() ? "" : it->second.c_str();
}

int16_t TwLibModule::takeMagic(uint32_t index) {
    const int16_t magic = getFreeMagic();
    // Module 7 with index 3 is bound to 703. The index has to stay below 100: index 100 would give
    // 800, which decodes as member 0 of module 8. The magic is also noted in mMagics so that
    // freeLibModule can give it back.
    usedMagic(magic, mModuleId * 100 + index);
    mMagics.push_back(magic);
    return magic;
}

bool TwLibModule::contextAlive() const {
    // The stored pointer is only compared, not followed, because the context may be gone. The id
    // is what is looked up, so another context created at the same address does not pass for this
    // one.
    return mContext && script::getContextPtr(mContextId) == mContext;
}

JSValue TwLibModule::registLibModule(JSContext* ctx) {
    if (!mLibInfor) {
        log::logV(nullptr, LG_Engine, LL_Error, "TwLibModule::RegistModuleMember error can not regist module!!!");
        return JS_NULL;
    }
    // Refused rather than wrapped: more members would decode to another module's keys, and an exhausted pool
    // would leave functions that reach nothing.
    const int members = memberCount(mLibInfor);
    if (members > kMaxMembers) {
        log::logV(nullptr, LG_Engine, LL_Error,
                  "TwLibModule::RegistModuleMember error module:%s has %d functions and delegates, at most %d",
                  mName.c_str(), members, kMaxMembers);
        return JS_NULL;
    }
    // One magic more than there are members, for the three listener functions that share one.
    if (!magicsAvailable(size_t(members) + 1)) {
        log::logV(nullptr, LG_Engine, LL_Error, "load lib module function numbers more than 65535!!!!!!!!");
        return JS_NULL;
    }
    if (mEnvId == -1) {
        H5WindowRef window = H5Window::get(ctx);
        // Id 0 stands for no window. Delegate calls and events from other threads stop at that
        // value, since they would have no task queue to go to.
        mWindowId = window ? window->getId() : 0;
    }
    mContext = ctx;
    mContextId = script::getStateIndex(ctx);
    mScriptValue = JS_NewObject(ctx);

    const TwLibFunInfor* node = mLibInfor->fun_list_;
    for (int i = 0; i < mLibInfor->fun_count_ && node; ++i, node = node->next_) {
        // Indexes run on from the functions through the delegates to the listener functions, so
        // each key within the module is distinct. The name is stored under the index because calls
        // and delegates are later found by name.
        const uint32_t index = uint32_t(mNextIndex++);
        const int16_t magic = takeMagic(index);
        const char* name = node->name_ ? node->name_ : "";
        JSValue fn = newFunction(ctx, name, node->param_count_ > 0 ? node->param_count_ : 0,
                                 &TW_SCRIPT_THUNK(&libModuleFunCall)::ScriptCFunction, magic);
        // The property takes over the reference to fn, so fn must not be freed here.
        JS_SetPropertyStr(ctx, mScriptValue, name, fn);
        mIndexNames.emplace(index, stringT(name));
    }
    node = mLibInfor->delegate_list_;
    for (int i = 0; i < mLibInfor->delegate_count_ && node; ++i, node = node->next_) {
        const uint32_t index = uint32_t(mNextIndex++);
        const int16_t magic = takeMagic(index);
        const char* name = node->name_ ? node->name_ : "";
        JSCFunctionType get;
        get.getter_magic = &libModuleDelegateGetter;
        JSCFunctionType set;
        set.setter_magic = &libModuleDelegateSetter;
        // Getter and setter carry the same magic, so both decode to the same delegate.
        // JS_DefinePropertyGetSet takes over both functions but not the atom, which is freed
        // separately.
        JSValue getter = JS_NewCFunction2(ctx, get.generic, name, 0, JS_CFUNC_getter_magic, magic);
        JSValue setter = JS_NewCFunction2(ctx, set.generic, name, 1, JS_CFUNC_setter_magic, magic);
        JSAtom atom = JS_NewAtom(ctx, name);
        JS_DefinePropertyGetSet(ctx, mScriptValue, atom, getter, setter, JS_PROP_CONFIGURABLE | JS_PROP_ENUMERABLE);
        JS_FreeAtom(ctx, atom);
        mIndexNames.emplace(index, stringT(name));
    }
    // The module receives its id and passes it back with each event. This comes after the context
    // is recorded and the members are bound, because onDispatchEvent drops events as long as
    // mContext is null.
    if (mLibInfor->pfun_set_listener_)
        mLibInfor->pfun_set_listener_(&twLibListenerDispatch, mModuleId);
    // The listener functions need only the module part of the key, so one magic serves all three
    // and its index gets no entry in mIndexNames.
    const int16_t trio = takeMagic(uint32_t(mNextIndex++));
    JS_SetPropertyStr(
        ctx, mScriptValue, "addEventListener",
        newFunction(ctx, "addEventListener", 2, &TW_SCRIPT_THUNK(&libModuleAddListenerEvent)::ScriptCFunction, trio));
    JS_SetPropertyStr(ctx, mScriptValue, "removeEventListener",
                      newFunction(ctx, "removeEventListener", 2,
                                  &TW_SCRIPT_THUNK(&libModuleRemoveListenerEvent)::ScriptCFunction, trio));
    JS_SetPropertyStr(ctx, mScriptValue, "removeAllEventListener",
                      newFunction(ctx, "removeAllEventListener", 0,
                                  &TW_SCRIPT_THUNK(&libModuleRemoveAllListenerEvent)::ScriptCFunction, trio));
    // A missing function and a null text both become "", because JS_NewString cannot take a null
    // pointer.
    auto text = [](const char* (*fn)()) {
        const char* t = fn ? fn() : nullptr;
        return t ? t : "";
    };
    // Asked in this order: version, name, hd_version, tp_version, cp_time.
    const char* version = text(mLibInfor->pfun_version_);
    const char* name = text(mLibInfor->pfun_name_);
    const char* hdVersion = text(mLibInfor->pfun_hd_version_);
    const char* tpVersion = text(mLibInfor->pfun_tp_version_);
    const char* cpTime = text(mLibInfor->pfun_cp_time_);
    JS_SetPropertyStr(ctx, mScriptValue, "version", JS_NewString(ctx, version));
    JS_SetPropertyStr(ctx, mScriptValue, "name", JS_NewString(ctx, name));
    JS_SetPropertyStr(ctx, mScriptValue, "hd_version", JS_NewString(ctx, hdVersion));
    JS_SetPropertyStr(ctx, mScriptValue, "tp_version", JS_NewString(ctx, tpVersion));
    JS_SetPropertyStr(ctx, mScriptValue, "cp_time", JS_NewString(ctx, cpTime));
    // This export is optional. Without it mCheckException stays null and checkLibException reports
    // no error after a call.
    if (mLibInfor->exports_ && mLibInfor->exports_->pfun_get_export_)
        mCheckException =
            reinterpret_cast<const char* (*)()>(mLibInfor->exports_->pfun_get_export_("TwLibCheckException"));
    // Two references exist from here on: the module keeps its own until freeLibModule, and the
    // caller owns the returned one.
    return JS_DupValue(ctx, mScriptValue);
}

JSValue TwLibModule::getScriptValue() {
    // After freeLibModule there is no context to count references in, so the answer is null.
    // Otherwise the caller gets a reference of its own to free.
    if (!mContext || JS_IsNull(mScriptValue))
        return JS_NULL;
    return JS_DupValue(mContext, mScriptValue);
}

bool TwLibModule::checkLibException(stringT& text) {
    if (!mCheckException)
        return false;
    const char* t = mCheckException();
    if (!t)
        return false;
    text = t;
    return true;
}

void TwLibModule::freeLibModule() {
    // A context already gone (a loader torn down after its windows) has nothing left to release.
    const bool alive = contextAlive();
    if (alive)
        for (auto& entry : mDelegates)
            JS_FreeValue(mContext, entry.second);
    if (mLibInfor && mLibInfor->hooks_ && mLibInfor->hooks_->pfun_on_free_ && mContext)
        mLibInfor->hooks_->pfun_on_free_(mContext);
    mDelegates.clear();
    // With a null context the listeners are forgotten but not released, because their values went
    // with the context they belonged to.
    removeAllListener(alive ? mContext : nullptr);
    // From here findFunction and findDelegateNode find nothing, so a late call ends without
    // touching the library's descriptor.
    mLibInfor = nullptr;
    if (alive && JS_IsObject(mScriptValue))
        JS_FreeValue(mContext, mScriptValue);
    mContext = nullptr;
    mScriptValue = JS_NULL;
    // The magics go back to the pool at the end, when the script functions can no longer be served
    // by this module. Clearing the list afterwards keeps a second run from returning them again.
    for (int16_t magic : mMagics)
        freeMagic(magic);
    mMagics.clear();
}

// Calls.

TwLibFunInfor* TwLibModule::findFunction(const stringT& name) const {
    if (!mLibInfor)
        return nullptr;
    TwLibFunInfor* node = mLibInfor->fun_list_;
    // Names are compared in list order, so the first node with a given name is the one that gets
    // called. Nodes without a name are skipped.
    for (int i = 0; i < mLibInfor->fun_count_ && node; ++i, node = node->next_)
        if (node->name_ && name == node->name_)
            return node;
    return nullptr;
}

TwLibFunInfor* TwLibModule::findDelegateNode(const stringT& name) const {
    if (!mLibInfor)
        return nullptr;
    TwLibFunInfor* node = mLibInfor->delegate_list_;
    for (int i = 0; i < mLibInfor->delegate_count_ && node; ++i, node = node->next_)
        if (node->name_ && name == node->name_)
            return node;
    return nullptr;
}

// Checks the script arguments against the declared types, builds the native argument list, calls
// the library and converts its result. Returns 1 when stack.ret holds a result and 0 when there is
// none or an exception was thrown. Each early exit after the allocation has to free params.
int TwLibModule::callFun(const stringT& name, JSContext* const& ctx, script::CallStack& stack) {
    TwLibFunInfor* node = findFunction(name);
    if (!node || !mLibInfor->pfun_call_)
        return 0;
    const char* fn = name.c_str();
    // A positive count without a type table is treated as no parameters, so such a function
    // accepts only calls without arguments.
    const int declared = node->param_count_ > 0 && node->param_types_ ? node->param_count_ : 0;
    // The first type 12 takes every remaining argument; types declared after it are not used.
    int rest = -1;
    for (int i = 0; i < declared; ++i)
        if (node->param_types_[i] == kTwLibArray) {
            rest = i;
            break;
        }
    const int argc = stack.argc;
    // Without a list type the count must match exactly. With types int, string, list, rest is 2,
    // so two arguments are enough and count is 3. Two arguments then give an empty list, and five
    // give a list of three.
    if (rest < 0 && argc != declared) {
        script::throwException(ctx, "function:%s expect param number %d ,bug got %d", fn, declared, argc);
        return 0;
    }
    if (rest >= 0 && argc < rest) {
        script::throwException(ctx, "function:%s expect at lest param number %d ,bug got %d", fn, rest, argc);
        return 0;
    }
    const int count = rest >= 0 ? rest + 1 : declared;
    TwLibParams params;
    if (!allocParams(params, count)) {
        JS_ThrowOutOfMemory(ctx);
        return 0;
    }
    for (int i = 0; i < count; ++i) {
        const uint32_t type = node->param_types_[i];
        TwLibValue& v = params.values_[i];
        // Arguments run out only at the list slot, when a call passes nothing for it. That case
        // does not read arg, so undefined is just a placeholder.
        JSValueConst arg = i < argc ? stack.argv[i] : JS_UNDEFINED;
        const char* expect = nullptr;
        switch (type) {
        case kTwLibBool:
            if (!JS_IsBool(arg))
                expect = "bool";
            else
                setScalar<uint8_t>(v, type, JS_ToBool(ctx, arg) ? 1 : 0);
            break;
        case kTwLibUChar:
        case kTwLibChar:
        case kTwLibShort:
        case kTwLibInt:
        case kTwLibFloat:
        case kTwLibInt64:
        case kTwLibDouble: {
            // Nothing is converted across kinds: the string "5" is refused for a number. A BigInt
            // is not a number for this test either and is refused here, although the list case
            // below accepts it.
            if (!JS_IsNumber(arg)) {
                expect = "number";
                break;
            }
            int32_t i32 = 0;
            double d = 0;
            int64_t i64 = 0;
            if (type == kTwLibInt64)
                JS_ToInt64(ctx, &i64, arg);
            else if (type == kTwLibFloat || type == kTwLibDouble)
                JS_ToFloat64(ctx, &d, arg);
            else
                JS_ToInt32(ctx, &i32, arg);
            // Narrow types keep the low bits instead of failing: 300 becomes 44 and -1 becomes 255
            // as an unsigned char, and 70000 becomes 4464 as a short.
            if (type == kTwLibUChar || type == kTwLibChar)
                setScalar<uint8_t>(v, type, uint8_t(uint32_t(i32) & 0xFF));
            else if (type == kTwLibShort)
                setScalar<int16_t>(v, type, int16_t(uint16_t(uint32_t(i32) & 0xFFFF)));
            else if (type == kTwLibInt)
                setScalar<int32_t>(v, type, i32);
            else if (type == kTwLibFloat)
                setScalar<float>(v, type, script::narrowFloat(d));
            else if (type == kTwLibInt64)
                setScalar<int64_t>(v, type, i64);
            else
                setScalar<double>(v, type, d);
            break;
        }
        case kTwLibString:
            if (!JS_IsString(arg))
                expect = "string";
            else
                setString(v, ctx, arg);
            break;
        case kTwLibBytes:
            if (!JS_IsArrayBuffer(arg))
                expect = "ArrayBuffer";
            else
                setArrayBuffer(v, ctx, arg);
            break;
        case kTwLibObject:
            if (!JS_IsObject(arg)) {
                expect = "object";
            } else {
                v.type_ = kTwLibObject;
                // The pointer itself is passed, not a copy of what it points to. An object that
                // does not wrap a native pointer goes through as null and raises no error here.
                v.data_ = getTwLibPtrFromScriptValue(ctx, arg);
            }
            break;
        case kTwLibArray: {
            TwLibParams list;
            // Takes the arguments from position i to the end. With none left the list is empty,
            // which counts as success.
            if (!allocParams(list, argc - i)) {
                params.Free();
                JS_ThrowOutOfMemory(ctx);
                return 0;
            }
            for (int r = 0; r < list.count_; ++r) {
                JSValueConst a = stack.argv[i + r];
                TwLibValue& e = list.values_[r];
                // List elements have no declared type, so each takes one from its value: true is a
                // bool, 5 an int64 and 1.5 a double. The order matters: an integer would also pass
                // as a number, and an ArrayBuffer as an object.
                if (JS_IsBool(a)) {
                    setScalar<uint8_t>(e, kTwLibBool, JS_ToBool(ctx, a) ? 1 : 0);
                } else if (isIntegerValue(ctx, a)) {
                    setScalar<int64_t>(e, kTwLibInt64, toInt64Value(ctx, a));
                } else if (JS_IsNumber(a)) {
                    double d = 0;
                    JS_ToFloat64(ctx, &d, a);
                    setScalar<double>(e, kTwLibDouble, d);
                } else if (JS_IsString(a)) {
                    setString(e, ctx, a);
                } else if (JS_IsArrayBuffer(a)) {
                    setArrayBuffer(e, ctx, a);
                } else if (JS_IsObject(a)) {
                    e.type_ = kTwLibObject;
                    e.data_ = getTwLibPtrFromScriptValue(ctx, a);
                } else {
                    // The list is not part of params yet, so both have to be freed. The position
                    // in the message counts from the first element of the list, not from the first
                    // argument, and null or undefined elements end up here.
                    list.Free();
                    params.Free();
                    script::throwException(ctx, "function:%s  param:%d unknown type", fn, r);
                    return 0;
                }
            }
            // The list is moved into the value, which owns it from here.
            auto* owned = static_cast<TwLibParams*>(memory::Malloc(sizeof(TwLibParams)));
            if (!owned) {
                list.Free();
                params.Free();
                JS_ThrowOutOfMemory(ctx);
                return 0;
            }
            *owned = list;
            v.type_ = kTwLibArray;
            v.data_ = owned;
            v.len_ = 0;
            v.owns_ = 1;
            break;
        }
        default:
            params.Free();
            script::throwException(ctx, "function:%s  param:%d unknown type:%d", fn, i, int(type));
            return 0;
        }
        if (expect) {
            params.Free();
            script::throwException(ctx, "function:%s  param:%d expect %s", fn, i, expect);
            return 0;
        }
    }
    // The call may reach script that unloads this module: nothing of this object is used after it.
    const stringT libName = mName;
    TwLibValue* result = mLibInfor->pfun_call_(node->name_, &params);
    int n = 0;
    // A null result means the function returns nothing. The result is converted but not released
    // here, and a type that cannot be converted is logged and leaves the call without a result.
    if (result) {
        bool handled = false;
        JSValue v = scalarToScript(ctx, *result, handled);
        if (handled) {
            stack.ret = v;
            n = 1;
        } else if (result->type_ == kTwLibBytes) {
            // Empty bytes reach script as null and not as a buffer of length 0.
            stack.ret =
                result->data_ && result->len_
                    ? JS_NewArrayBufferCopy(ctx, static_cast<const uint8_t*>(result->data_), size_t(result->len_))
                    : JS_NULL;
            n = 1;
        } else if (result->type_ == kTwLibObject) {
            stack.ret = newScriptValueFormTwLibPtr(ctx, static_cast<unsigned int*>(result->data_), libName);
            n = 1;
        } else {
            log::logV(nullptr, LG_Engine, LL_Error, "TwLibModule::callFun unknown result type:%d", int(result->type_));
        }
    }
    // Freed only after the result has been converted, so a result that points into its own
    // arguments can still be read.
    params.Free();
    return n;
}

int libModuleFunCall(script::CallStack& stack) {
    uint32_t key = 0;
    TwLibModule* module = moduleOfMagic(stack.magic, key);
    if (!module) {
        script::throwException(stack.ctx, "LibModuleFunCall Cannot found module magic:%d", stack.magic);
        return 0;
    }
    // Name and id are copied out first, because the module object may be gone when callFun
    // returns.
    const stringT name = module->indexName(key % 100);
    const uint32_t moduleId = module->moduleId();
    const int n = module->callFun(name, stack.ctx, stack);
    // Found again: the call may have unloaded it.
    module = loader()->findLibModuleById(moduleId);
    stringT text;
    // An error reported by the library takes the place of the result: the script gets an exception
    // even if callFun produced a value. If the module was unloaded during the call there is
    // nothing left to ask, and the result stands.
    if (module && module->checkLibException(text)) {
        script::throwException(stack.ctx, "LibModule:%s  FunCall:%s exception:%s", module->name().c_str(), name.c_str(),
                               text.c_str());
        return 0;
    }
    return n;
}

// Delegates.

JSValue TwLibModule::findDelegateByIndex(uint32_t index) {
    // Hands out the stored function without a new reference. Callers that return it or call it
    // duplicate it first. A delegate that was not assigned yet gives null.
    auto it = mDelegates.find(stringT(indexName(index)));
    return it == mDelegates.end() ? JS_NULL : it->second;
}

void TwLibModule::setDelegate(uint32_t magic, JSContext* const& ctx, JSValue& thisValue, JSValue& value) {
    const uint32_t key = getIndexByMagic(int16_t(magic));
    const stringT name = indexName(key % 100);
    // Only functions are accepted, so script can replace a delegate but cannot clear it by
    // assigning null.
    if (!JS_IsFunction(ctx, value)) {
        script::throwException(ctx, "delegate:%s expect function type", name.c_str());
        return;
    }
    auto it = mDelegates.find(name);
    if (it != mDelegates.end()) {
        // The new function is stored before the old one is released, so the table does not point
        // at a freed function at any moment. Assigning the same function again is covered too,
        // since its count rises before it falls.
        JSValue old = it->second;
        it->second = JS_DupValue(ctx, value);
        JS_FreeValue(ctx, old);
    } else {
        mDelegates.emplace(name, JS_DupValue(ctx, value));
    }
    // Runs on each assignment, not just the first. The module gets the magic as its handle and
    // passes it to twLibDelegateCallBack when it wants the script function called.
    if (mLibInfor && mLibInfor->pfun_set_delegate_) {
        // The module may keep the name: it gets its own node's text.
        TwLibFunInfor* node = findDelegateNode(name);
        mLibInfor->pfun_set_delegate_(node ? node->name_ : name.c_str(), &twLibDelegateCallBack, int32_t(magic));
    }
}

JSValue libModuleDelegateGetter(JSContext* ctx, JSValueConst, int magic) {
    uint32_t key = 0;
    TwLibModule* module = moduleOfMagic(magic, key);
    if (!module)
        return JS_NULL;
    JSValue fn = module->findDelegateByIndex(key % 100);
    // The engine takes ownership of what a getter returns, so the stored function needs an extra
    // reference here.
    return JS_IsFunction(ctx, fn) ? JS_DupValue(ctx, fn) : JS_NULL;
}

JSValue libModuleDelegateSetter(JSContext* ctx, JSValueConst thisValue, JSValueConst value, int magic) {
    uint32_t key = 0;
    TwLibModule* module = moduleOfMagic(magic, key);
    if (!module)
        return JS_UNDEFINED;
    JSValue self = thisValue;
    JSValue v = value;
    // The sign survives the unsigned parameter: magic -5 travels as 4294967291, and the cast to
    // int16_t in getIndexByMagic makes it -5 again.
    module->setDelegate(uint32_t(int16_t(magic)), ctx, self, v);
    // setDelegate reports a wrong type only by throwing. Returning JS_EXCEPTION makes the engine
    // act on it, as undefined would signal success.
    if (JS_HasException(ctx))
        return JS_EXCEPTION;
    return JS_UNDEFINED;
}

// Calls the script function assigned to a delegate and converts what it returns. It has to run on
// the module's thread, and the caller owns the returned value and clears it. The value stays empty
// when no function is assigned, the call throws, or it returns null or undefined.
TwLibValue TwLibModule::onDelegateCallBack(uint32_t index, TwLibParams& params) {
    TwLibValue out;
    JSValue fn = findDelegateByIndex(index);
    if (!mContext || !JS_IsFunction(mContext, fn)) {
        log::logV(nullptr, LG_Engine, LL_Error,
                  "TwLibModule::onDelegateCallBack ERROR!!! CAN NOT FOUND DELEAGE un_index:%d", int(index));
        return out;
    }
    const stringT name = indexName(index);
    if (!findDelegateNode(name)) {
        log::logV(nullptr, LG_Engine, LL_Error,
                  "TwLibModule::onDelegateCallBack ERROR!!! CAN NOT FOUND DELEAGE un_index:%d str_name:%s", int(index),
                  name.c_str());
        return out;
    }
    JSContext* ctx = mContext;
    // Held for the call: the script may assign the delegate again while it runs.
    JSValue held = JS_DupValue(ctx, fn);
    JSValue* args = nullptr;
    const int argc = transTwLibPramsToScriptValues(ctx, params, &args);
    // The script may unload this module, so the rest of the method uses only locals such as ctx,
    // name and held, and no member. The argument list can have a count of zero or less, which is
    // passed as 0.
    JSValue r = JS_Call(ctx, held, held, argc > 0 ? argc : 0, args);
    if (JS_IsBool(r)) {
        setScalar<uint8_t>(out, kTwLibBool, JS_ToBool(ctx, r) ? 1 : 0);
    } else if (isIntegerValue(ctx, r)) {
        setScalar<int64_t>(out, kTwLibInt64, toInt64Value(ctx, r));
    } else if (JS_IsNumber(r)) {
        double d = 0;
        JS_ToFloat64(ctx, &d, r);
        setScalar<double>(out, kTwLibDouble, d);
    } else if (JS_IsString(r)) {
        setString(out, ctx, r);
    } else if (JS_IsArrayBuffer(r)) {
        setArrayBuffer(out, ctx, r);
    } else if (JS_IsObject(r)) {
        out.type_ = kTwLibObject;
        out.data_ = getTwLibPtrFromScriptValue(ctx, r);
    } else if (JS_IsNull(r) || JS_IsUndefined(r)) {
    } else if (JS_IsException(r)) {
        log::logV(nullptr, LG_Engine, LL_Error,
                  "TwLibModule::onDelegateCallBack ERROR or Exception On delegate:%s call un_index:%d ", name.c_str(),
                  int(index));
        script::reportError(ctx, JS_GetException(ctx));
    } else {
        log::logV(nullptr, LG_Engine, LL_Error,
                  "TwLibModule::onDelegateCallBack ERROR unknown result type!!! CAN NOT FOUND DELEAGE un_index:%d "
                  "str_name:%s",
                  int(index), name.c_str());
    }
    JS_FreeValue(ctx, r);
    // Each converted argument is a reference owned here. The values are released first, then the
    // array that transTwLibPramsToScriptValues allocated.
    for (int i = 0; i < argc; ++i)
        JS_FreeValue(ctx, args[i]);
    js_free(ctx, args);
    JS_FreeValue(ctx, held);
    return out;
}

// Entry point for the library to call a delegate, from whatever thread it is on. On the module's
// own thread the call runs at once and its result is returned. From another thread it is posted
// and the answer is null straight away, so the library cannot get a result that way.
TwLibValue* twLibDelegateCallBack(uint32_t magic, TwLibParams* params) {
    const uint32_t key = TwLibModule::getIndexByMagic(int16_t(magic));
    const uint32_t moduleId = key / 100;
    const int tid = key ? loader()->getLibModuleTidById(moduleId) : 0;
    if (tid == 0) {
        log::logV(nullptr, LG_Engine, LL_Error, "TwLib_Delegate_CallBack error not found module unMagic:%d",
                  int(magic));
        return nullptr;
    }
    TwLibParams empty;
    if (tid == hf_getCurrentThreadID()) {
        TwLibModule* module = loader()->findLibModuleById(moduleId);
        if (!module) {
            log::logV(nullptr, LG_Engine, LL_Error, "TwLib_Delegate_CallBack error in getLibModuleById unMagic:%d",
                      int(magic));
            return nullptr;
        }
        TwLibValue r = module->onDelegateCallBack(key % 100, params ? *params : empty);
        // Found again: the delegate may have unloaded it.
        module = loader()->findLibModuleById(moduleId);
        if (!module) {
            r.Clear();
            return nullptr;
        }
        // The result is kept in the module because the library receives a bare pointer. It stays
        // valid until the next delegate call on this module overwrites it or the module is
        // destroyed.
        module->lastResult() = r;
        r.Clear();
        return &module->lastResult();
    }
    const int32_t wid = loader()->getLibModuleWinIdById(moduleId);
    if (wid == 0) {
        log::logV(nullptr, LG_Engine, LL_Error, "TwLib_Delegate_CallBack error in getLibModuleWinIdById unMagic:%d",
                  int(magic));
        return nullptr;
    }
    // The call runs later on the window's thread with its own copy. It finds its module by id (ids are never
    // reused, magics are), so a module freed meanwhile, or a magic taken by another module, settles nothing.
    std::shared_ptr<TwLibValue> copy = copyParams(params);
    const uint32_t index = key % 100;
    // Two actions are handed over, one that makes the call and one that only drops the arguments.
    // Both share the copy, which is freed once the last holder lets go. They are mutable because
    // reset changes the captured pointer.
    WindowTaskQueue::addTask(
        wid,
        [copy, moduleId, index]() mutable {
            if (TwLibModule* module = moduleOnThisThread(moduleId)) {
                TwLibValue r = module->onDelegateCallBack(index, *static_cast<TwLibParams*>(copy->data_));
                // The library was given null long before this runs, so the delegate's result has
                // no receiver and is cleared.
                r.Clear();
            }
            copy.reset();
        },
        [copy]() mutable { copy.reset(); });
    return nullptr;
}

// Events.

void TwLibModule::addListener(const stringT& event, const JSValue& fn, JSContext* const& ctx) {
    // Duplicates are kept: a function added twice runs twice per event, while one removeListener
    // call takes out both.
    mListeners[event].mFunctions.push_back(JS_DupValue(ctx, fn));
}

void TwLibModule::removeListener(const stringT& event, const JSValue& fn, JSContext* const& ctx) {
    auto& list = mListeners[event].mFunctions;
    std::vector<JSValue> removed;
    // The position moves on only when nothing was erased, since the next element slides into the
    // gap. Removing a from a, b, a erases at 0, passes b, erases at 1 and leaves b.
    for (size_t i = 0; i < list.size();) {
        if (script::isEqual(ctx, list[i], fn)) {
            removed.push_back(list[i]);
            list.erase(list.begin() + long(i));
        } else {
            ++i;
        }
    }
    // Released after the list is consistent again.
    for (JSValue v : removed)
        JS_FreeValue(ctx, v);
}

void TwLibModule::removeAllListener(JSContext* const& ctx) {
    std::map<stringT, EventHandler> old;
    // The table is emptied before any function is released, so whatever a release sets off finds
    // no half-freed list.
    old.swap(mListeners);
    if (!ctx)
        return;
    for (auto& entry : old)
        for (JSValue v : entry.second.mFunctions)
            JS_FreeValue(ctx, v);
}

void TwLibModule::onDispatchEvent(const stringT& event, TwLibParams& params) {
    auto it = mListeners.find(event);
    if (it == mListeners.end() || !mContext)
        return;
    JSContext* ctx = mContext;
    // The listeners present when the dispatch began, each held for its call: listeners may add or remove
    // listeners of this event meanwhile.
    std::vector<JSValue> calls;
    for (JSValue v : it->second.mFunctions)
        calls.push_back(JS_DupValue(ctx, v));
    JSValue* args = nullptr;
    // Converted once and shared by all listeners, so a change one of them makes to an object
    // argument is visible to those after it. It happens before the first call because it reads the
    // module's name, and the module may be gone after a listener ran.
    const int argc = transTwLibPramsToScriptValues(ctx, params, &args);
    for (JSValue fn : calls) {
        if (!JS_IsFunction(ctx, fn)) {
            log::logV(ctx, LG_Engine, LL_Error, "TwLibModule::onDispatchEvent error have no function %s",
                      event.c_str());
            continue;
        }
        // From here on only locals and the caller's copy of the event name are used. A listener
        // removed during the dispatch is still called this time, and one added waits for the next
        // event.
        JSValue r = JS_Call(ctx, fn, fn, argc > 0 ? argc : 0, args);
        // An exception is reported and cleared, so one failing listener does not keep the others
        // from running.
        if (JS_IsException(r))
            script::reportError(ctx, JS_GetException(ctx));
        JS_FreeValue(ctx, r);
    }
    for (JSValue fn : calls)
        JS_FreeValue(ctx, fn);
    for (int i = 0; i < argc; ++i)
        JS_FreeValue(ctx, args[i]);
    js_free(ctx, args);
}

void twLibListenerDispatch(uint32_t moduleId, const char* event, TwLibParams* params) {
    const int tid = loader()->getLibModuleTidById(moduleId);
    if (tid == 0) {
        log::logV(nullptr, LG_Engine, LL_Error, "TwLib_Listener_Dispatch error not found module unModuleId:%d",
                  int(moduleId));
        return;
    }
    // Copied because the posted task can run after the library's own text is gone. A null event
    // becomes the empty name, for which script cannot register a listener.
    const stringT name(event ? event : "");
    TwLibParams empty;
    if (tid == hf_getCurrentThreadID()) {
        TwLibModule* module = loader()->findLibModuleById(moduleId);
        if (!module) {
            log::logV(nullptr, LG_Engine, LL_Error, "twLibListenerDispatch error in getLibModuleById unModuleId:%d",
                      int(moduleId));
            return;
        }
        module->onDispatchEvent(name, params ? *params : empty);
        return;
    }
    const int32_t wid = loader()->getLibModuleWinIdById(moduleId);
    if (wid == 0) {
        log::logV(nullptr, LG_Engine, LL_Error, "twLibListenerDispatch error in getLibModuleWinIdById unModuleId:%d",
                  int(moduleId));
        return;
    }
    // Events follow the same route as delegates: direct on the module's thread, otherwise copied
    // and posted. The task looks the module up by id, so an event for a module freed in between is
    // dropped.
    std::shared_ptr<TwLibValue> copy = copyParams(params);
    WindowTaskQueue::addTask(
        wid,
        [copy, moduleId, name]() mutable {
            if (TwLibModule* module = moduleOnThisThread(moduleId))
                module->onDispatchEvent(name, *static_cast<TwLibParams*>(copy->data_));
            copy.reset();
        },
        [copy]() mutable { copy.reset(); });
}

JSValue TwLibModule::transTwLibPramsToScriptValue(JSContext* ctx, TwLibParams& params, int index) {
    if (index < 0 || index >= params.count_ || !params.values_)
        return JS_NULL;
    const TwLibValue& v = params.values_[index];
    bool handled = false;
    JSValue out = scalarToScript(ctx, v, handled);
    // Bytes and objects are handled below. A list found at this point is nested inside another
    // one; it is not unfolded but logged and passed as null.
    if (handled)
        return out;
    if (v.type_ == kTwLibBytes) {
        if (!v.data_ || v.len_ == 0) {
            log::logV(nullptr, LG_Engine, LL_Error, "transTwLibPramsToScriptValue error array un_index:%d ", index);
            return JS_NULL;
        }
        return JS_NewArrayBufferCopy(ctx, static_cast<const uint8_t*>(v.data_), size_t(v.len_));
    }
    if (v.type_ == kTwLibObject)
        return newScriptValueFormTwLibPtr(ctx, static_cast<unsigned int*>(v.data_), mName);
    log::logV(nullptr, LG_Engine, LL_Error, "transTwLibPramsToScriptValue unknown type:%d un_index:%d ", int(v.type_),
              index);
    return JS_NULL;
}

// Unfolds lists so that script receives plain arguments: an int followed by a list of three
// becomes four. The caller frees each value and then the array with js_free. When the return value
// is zero or less, out is left untouched.
int TwLibModule::transTwLibPramsToScriptValues(JSContext* ctx, TwLibParams& params, JSValue** out) {
    if (params.count_ <= 0 || !params.values_)
        return params.count_ > 0 ? 0 : params.count_;
    int64_t count = params.count_;
    for (int i = 0; i < params.count_; ++i) {
        const TwLibValue& v = params.values_[i];
        if (v.type_ == kTwLibArray) {
            const auto* list = static_cast<const TwLibParams*>(v.data_);
            const int n = list && list->values_ && list->count_ > 0 ? list->count_ : 0;
            // A list counts as its elements instead of itself. An int and a list of three start at
            // 2 and add 2, giving 4; an int and an empty list give 1.
            count += n - 1;
        }
    }
    if (count <= 0)
        return 0;
    auto* values = static_cast<JSValue*>(js_malloc(ctx, sizeof(JSValue) * size_t(count)));
    if (!values)
        return 0;
    int k = 0;
    for (int i = 0; i < params.count_; ++i) {
        TwLibValue& v = params.values_[i];
        if (v.type_ == kTwLibArray) {
            auto* list = static_cast<TwLibParams*>(v.data_);
            // Has to be the same rule as in the counting pass above, since the array was sized by
            // it and a difference would write past its end.
            const int n = list && list->values_ && list->count_ > 0 ? list->count_ : 0;
            for (int j = 0; j < n; ++j)
                values[k++] = transTwLibPramsToScriptValue(ctx, *list, j);
        } else {
            values[k++] = transTwLibPramsToScriptValue(ctx, params, i);
        }
    }
    *out = values;
    return k;
}

// Listener functions.

namespace {

int listenerCall(script::CallStack& s, const char* what, bool remove) {
    // Everything about the arguments is checked before the module is looked up, so a wrong call
    // throws without changing any listener. Both functions need the event name and the function,
    // because removal compares the function itself.
    if (s.argc != 2) {
        script::throwException(s.ctx, "%s expect param number 2 ,bug got %d", what, s.argc);
        return 0;
    }
    if (!JS_IsString(s.argv[0])) {
        script::throwException(s.ctx, "%s expect param 1 type string ", what);
        return 0;
    }
    if (!JS_IsFunction(s.ctx, s.argv[1])) {
        script::throwException(s.ctx, "%s expect param 2 type function", what);
        return 0;
    }
    uint32_t key = 0;
    TwLibModule* module = moduleOfMagic(s.magic, key);
    if (!module) {
        script::throwException(s.ctx, " %s Cannot found module magic:%d", what, s.magic);
        return 0;
    }
    const stringT event = script::tostring(s.ctx, s.argv[0]);
    // Refused for adding and removing alike, which keeps the empty name out of the listener table.
    if (event.empty()) {
        script::throwException(s.ctx, "addListener str_event_name is empty");
        return 0;
    }
    if (remove)
        module->removeListener(event, s.argv[1], s.ctx);
    else
        module->addListener(event, s.argv[1], s.ctx);
    return 0;
}

} // namespace

int libModuleAddListenerEvent(script::CallStack& s) {
    return listenerCall(s, "addEventListener", false);
}

int libModuleRemoveListenerEvent(script::CallStack& s) {
    return listenerCall(s, "removeEventListener", true);
}

int libModuleRemoveAllListenerEvent(script::CallStack& s) {
    uint32_t key = 0;
    TwLibModule* module = moduleOfMagic(s.magic, key);
    if (!module) {
        script::throwException(s.ctx, " removeAllEventListener Cannot found module magic:%d", s.magic);
        return 0;
    }
    // Clears the listeners of every event of this module. Arguments are ignored, so a name passed
    // in does not narrow it down.
    module->removeAllListener(s.ctx);
    return 0;
}

// Opaque objects.

unsigned int* getTwLibPtrFromScriptValue(JSContext* ctx, const JSValue& value) {
    // The type name is checked before the object is unwrapped. Other values give null and no
    // exception, so callers cannot tell them from a wrapper that holds a null pointer.
    if (!JS_IsObject(value) || !script::isObjectTypeName(ctx, value, "TwLibCustomValue"))
        return nullptr;
    script::TwLibCustomValue* object = script::ScriptObject::checkValue<script::TwLibCustomValue>(ctx, value);
    return object ? object->ptr() : nullptr;
}

JSValue newScriptValueFormTwLibPtr(JSContext* ctx, unsigned int* object, const stringT& libName) {
    // The library's name goes into the wrapper along with the pointer. callFun passes a copy of
    // the name it took before the native call, since the module may no longer exist at this point.
    ObjectPtr<script::TwLibCustomValue> value(new script::TwLibCustomValue(object, libName));
    return script::ScriptObject::push(ctx, value);
}

} // namespace loadlib
} // namespace tovri
