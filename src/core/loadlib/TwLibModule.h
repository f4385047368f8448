#pragma once
// One native module loaded into one script context: the script object loadlib returns (a function per module
// function, an accessor per delegate, the listener trio and the version texts), the calls into the module
// and the delegates and events it calls back. Used on the thread of its context's window; the magic pool is
// shared by every thread and guarded by its own lock.

#include "TwLibInfor.h"
#include "common/private/stringT.h"

#include <quickjs.h>

#include <cstdint>
#include <map>
#include <vector>

namespace script {
class CallStack;
}

namespace tovri {
namespace loadlib {

using stringT = tinystl::stringT<Qallocator>;

class TwLibModule {
public:
    // The listener functions of one event, in the order added (one reference each).
    struct EventHandler {
        std::vector<JSValue> mFunctions;
    };

    // Member keys are module id * 100 + index, so a module object holds at most 99 indices: its functions and
    // delegates together at most 98.
    static constexpr int kMaxMembers = 98;

    TwLibModule(const stringT& name, uint32_t id, TwLibInfor* info, bool shared);
    ~TwLibModule();
    TwLibModule(const TwLibModule&) = delete;
    TwLibModule& operator=(const TwLibModule&) = delete;

    // Builds the script object in ctx; a new reference, or null (logged) when there is no descriptor or the
    // descriptor has more members than the keys or the magic pool can hold.
    JSValue registLibModule(JSContext* ctx);
    // A new reference to the object, or null.
    JSValue getScriptValue();
    // One call of the module function name with the arguments of stack: 1 when stack holds the result, 0 for
    // undefined or a pending exception.
    int callFun(const stringT& name, JSContext* const& ctx, script::CallStack& stack);
    bool checkLibException(stringT& text);
    // Ends the object's life in its context: delegates and listeners released, magics given back.
    void freeLibModule();

    // Delegates and events.
    void setDelegate(uint32_t magic, JSContext* const& ctx, JSValue& thisValue, JSValue& value);
    // The function held for the delegate of index (no new reference), or null.
    JSValue findDelegateByIndex(uint32_t index);
    void addListener(const stringT& event, const JSValue& fn, JSContext* const& ctx);
    void removeListener(const stringT& event, const JSValue& fn, JSContext* const& ctx);
    void removeAllListener(JSContext* const& ctx);
    // Runs the delegate of index with params; its result converted (code 0 when there is none).
    TwLibValue onDelegateCallBack(uint32_t index, TwLibParams& params);
    void onDispatchEvent(const stringT& event, TwLibParams& params);
    JSValue transTwLibPramsToScriptValue(JSContext* ctx, TwLibParams& params, int index);
    // The script arguments of params (a code-12 value spread one level); the array in out belongs to the caller
    // (js_free after freeing each value).
    int transTwLibPramsToScriptValues(JSContext* ctx, TwLibParams& params, JSValue** out);

    // The magic pool (process-wide).
    static int16_t getFreeMagic();
    static void usedMagic(int16_t magic, uint32_t key);
    static uint32_t getIndexByMagic(int16_t magic);
    static void freeMagic(int16_t magic);
    // Whether n more magics can be bound.
    static bool magicsAvailable(size_t n);

    // The number of functions and delegates of a descriptor (lists walked up to their counts).
    static int memberCount(const TwLibInfor* info);

    const stringT& name() const { return mName; }
    bool shared() const { return mShared; }
    TwLibInfor* libInfor() const { return mLibInfor; }
    uint32_t moduleId() const { return mModuleId; }
    JSContext* context() const { return mContext; }
    int32_t windowId() const { return mWindowId; }
    // Files the module under its script state and window before the loader lists it: other threads read both
    // from the list, so neither changes afterwards.
    void bindEnv(int envId, int32_t windowId) {
        mEnvId = envId;
        mWindowId = windowId;
    }
    // The state index the loader filed the module under (-1 when made outside the loader).
    int envId() const { return mEnvId; }
    const std::vector<int16_t>& magics() const { return mMagics; }
    TwLibValue& lastResult() { return mLastResult; }
    // The name of a member index ("" when unknown).
    const char* indexName(uint32_t index) const;

private:
    TwLibFunInfor* findFunction(const stringT& name) const;
    TwLibFunInfor* findDelegateNode(const stringT& name) const;
    int16_t takeMagic(uint32_t index);
    // Whether mContext is still a live context of this thread.
    bool contextAlive() const;

    stringT mName;
    bool mShared;
    TwLibInfor* mLibInfor;
    uint32_t mModuleId;
    int32_t mNextIndex = 1;
    std::map<uint32_t, stringT> mIndexNames;
    JSValue mScriptValue = JS_NULL;
    JSContext* mContext = nullptr;
    int mContextId = -1;
    std::map<stringT, JSValue> mDelegates;
    std::vector<int16_t> mMagics;
    std::map<stringT, EventHandler> mListeners;
    int32_t mWindowId = 0;
    int mEnvId = -1;
    TwLibValue mLastResult;
    const char* (*mCheckException)() = nullptr;
};

// The native bodies shared by every module object.
int libModuleFunCall(script::CallStack& stack);
JSValue libModuleDelegateGetter(JSContext* ctx, JSValueConst thisValue, int magic);
JSValue libModuleDelegateSetter(JSContext* ctx, JSValueConst thisValue, JSValueConst value, int magic);
int libModuleAddListenerEvent(script::CallStack& stack);
int libModuleRemoveListenerEvent(script::CallStack& stack);
int libModuleRemoveAllListenerEvent(script::CallStack& stack);

// The callbacks handed to modules (any thread).
TwLibValue* twLibDelegateCallBack(uint32_t magic, TwLibParams* params);
void twLibListenerDispatch(uint32_t moduleId, const char* event, TwLibParams* params);

// The object pointer of a TwLibCustomValue wrapper, null for any other value.
unsigned int* getTwLibPtrFromScriptValue(JSContext* ctx, const JSValue& value);
// A new TwLibCustomValue wrapper for the pointer and module name.
JSValue newScriptValueFormTwLibPtr(JSContext* ctx, unsigned int* object, const stringT& libName);

} // namespace loadlib
} // namespace tovri
