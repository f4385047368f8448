#pragma once
// velun: the plug-in's binding toolkit, templates that turn plain native functions into addon callbacks and
// build a class definition for lunapi_define_class.

#include "HURVTOVCore.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace velun {

// One address per type: the type id of a class.
template <class T> struct StaticTypeId {
    static const void* get() {
        static const char id = 0;
        return &id;
    }
};

// A parameter or result type of a signature.
class CTypeInfo {
public:
    CTypeInfo(const char* name, bool isPointer, bool isRef, bool isConst, bool isUEType, bool isObjectType)
        : mName(name), mPointer(isPointer), mRef(isRef), mConst(isConst), mUE(isUEType), mObject(isObjectType) {}
    const char* Name() const { return mName; }
    bool IsPointer() const { return mPointer; }
    bool IsRef() const { return mRef; }
    bool IsConst() const { return mConst; }
    bool IsUEType() const { return mUE; }
    bool IsObjectType() const { return mObject; }

private:
    const char* mName;
    bool mPointer, mRef, mConst, mUE, mObject;
};

// A function's signature: one shared instance per signature, made on first use.
class CFunctionInfo {
public:
    CFunctionInfo(const CTypeInfo* result, std::vector<const CTypeInfo*> arguments)
        : mReturn(result), mArguments(std::move(arguments)) {}
    const CTypeInfo* Return() const { return mReturn; }
    int ArgumentCount() const { return int(mArguments.size()); }
    int DefaultCount() const { return 0; }
    const CTypeInfo* Argument(int index) const {
        return index >= 0 && index < ArgumentCount() ? mArguments[size_t(index)] : nullptr;
    }
    bool CustomSignature() const { return false; }

private:
    const CTypeInfo* mReturn;
    std::vector<const CTypeInfo*> mArguments;
};

// An owned text: a length and a buffer of length + 1 bytes; an empty text has no buffer.
class LunString {
public:
    LunString() = default;
    LunString(const char* text) { assign(text, text ? std::strlen(text) : 0); }
    LunString(const LunString& other) { assign(other.mData, other.mLength); }
    LunString& operator=(const LunString& other) {
        if (this != &other) {
            std::free(mData);
            mData = nullptr;
            mLength = 0;
            assign(other.mData, other.mLength);
        }
        return *this;
    }
    ~LunString() { std::free(mData); }
    const char* c_str() const { return mData ? mData : ""; }
    size_t length() const { return mLength; }

private:
    void assign(const char* text, size_t length) {
        if (!text || length == 0)
            return;
        mData = static_cast<char*>(std::malloc(length + 1));
        if (!mData)
            return;
        std::memcpy(mData, text, length);
        mData[length] = 0;
        mLength = length;
    }
    size_t mLength = 0;
    char* mData = nullptr;
};

// The text of one script argument for one call: the engine's text when it lends one, else an owned copy.
class StringHolder {
public:
    StringHolder(lunapi_env__* env, lunapi_value__* value) {
        if (!value)
            return;
        size_t size = 0;
        if (char* lent = hurv::lunapi_get_value_string_utf8(env, value, nullptr, &size)) {
            mText = lent;
            return;
        }
        mText = static_cast<char*>(std::malloc(size + 1));
        if (!mText)
            return;
        mText[0] = 0;
        hurv::lunapi_get_value_string_utf8(env, value, mText, &size);
        mOwned = true;
    }
    ~StringHolder() {
        if (mOwned)
            std::free(mText);
    }
    StringHolder(const StringHolder&) = delete;
    StringHolder& operator=(const StringHolder&) = delete;
    const char* get() const { return mText ? mText : ""; }

private:
    char* mText = nullptr;
    bool mOwned = false;
};

namespace converter {
template <class R> struct Converter;
template <> struct Converter<LunString> {
    static void toScript(lunapi_callback_info__* info, lunapi_env__* env, const LunString& value) {
        hurv::lunapi_add_return(info, hurv::lunapi_create_string_utf8(env, value.c_str(), value.length()));
    }
};
} // namespace converter

namespace internal {
// Any number of arguments is accepted.
struct ArgumentsChecker {
    static bool check(lunapi_callback_info__*) { return true; }
};

template <class F, F f> struct FuncCallHelper;

// void f(const char*): one text argument (empty when the call has none).
template <void (*f)(const char*)> struct FuncCallHelper<void (*)(const char*), f> {
    static void call(lunapi_callback_info__* info, lunapi_env__* env) {
        lunapi_value__* arg = hurv::lunapi_get_args_len(info) > 0 ? hurv::lunapi_get_arg(info, 0) : nullptr;
        StringHolder text(env, arg);
        f(text.get());
        (void)hurv::lunapi_get_args_len(info);
    }
};

// R f(): the result converted.
template <class R, R (*f)()> struct FuncCallHelper<R (*)(), f> {
    static void call(lunapi_callback_info__* info, lunapi_env__* env) {
        converter::Converter<R>::toScript(info, env, f());
    }
};
} // namespace internal

// The addon callback of a static function; before the call the calling window becomes this thread's current
// window in the bridge, so the call's work is answered there.
template <class F, F f> struct FuncCallWrapper {
    static void callback(lunapi_callback_info__* info) {
        lunapi_env__* env = hurv::lunapi_get_env(info);
        if (!internal::ArgumentsChecker::check(info))
            return;
        HURVTOVThreadUtils::attach(env);
        internal::FuncCallHelper<F, f>::call(info, env);
    }
};

// The definition of class T being built.
template <class T> class ClassDefineBuilder {
public:
    explicit ClassDefineBuilder(const char* name) : mName(name) {}
    // A static function with its signature.
    ClassDefineBuilder& Function(const char* name, lunapi_callback callback, const CFunctionInfo* signature) {
        mStaticFunctions.emplace_back(name, callback);
        mSignatures.emplace_back(name, signature);
        return *this;
    }
    // Defines the class (no constructor; the finalizer deletes a native object it is given).
    void Register() {
        const size_t count = mStaticFunctions.size() + mMethods.size() + mProperties.size() + mStaticVariables.size();
        lunapi_property_descriptor__* descriptors = hurv::lunapi_alloc_property_descriptors(count);
        size_t index = 0;
        for (const auto& f : mStaticFunctions)
            hurv::lunapi_set_method_info(descriptors, index++, f.first, true, f.second, nullptr, nullptr);
        for (const auto& f : mMethods)
            hurv::lunapi_set_method_info(descriptors, index++, f.first, false, f.second, nullptr, nullptr);
        for (const auto& p : mProperties)
            hurv::lunapi_set_property_info(descriptors, index++, p.first, false, p.second.first, p.second.second,
                                           nullptr, nullptr);
        for (const auto& p : mStaticVariables)
            hurv::lunapi_set_property_info(descriptors, index++, p.first, true, p.second.first, p.second.second,
                                           nullptr, nullptr);
        hurv::lunapi_define_class(StaticTypeId<T>::get(), nullptr, mName, nullptr, &finalize, count, descriptors);
    }

private:
    static void finalize(void* object) { delete static_cast<T*>(object); }

    using Accessor = std::pair<lunapi_callback, lunapi_callback>;
    const char* mName;
    std::vector<std::pair<const char*, lunapi_callback>> mStaticFunctions;
    std::vector<std::pair<const char*, lunapi_callback>> mMethods;
    std::vector<std::pair<const char*, Accessor>> mProperties;
    std::vector<std::pair<const char*, Accessor>> mStaticVariables;
    std::vector<std::pair<const char*, const CFunctionInfo*>> mSignatures;
};

template <class T> ClassDefineBuilder<T> DefineClass(const char* name) {
    return ClassDefineBuilder<T>(name);
}

} // namespace velun

#define VELUN_CALLBACK(F) (&::velun::FuncCallWrapper<decltype(F), F>::callback)
