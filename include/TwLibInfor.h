// Native modules: the records a module and the engine exchange. A module is built apart from the engine, so
// every field keeps its width and offset (64-bit little-endian; checked below). A module describes itself with
// one TwLibInfor, which it keeps alive and unchanged while it can be used, and passes arguments and results as
// tagged TwLibValue records grouped in TwLibParams lists.
//
// A module is found, in this order, by: tovri_register_static_lib (before any search); a shared library
// "<dir>/Foo.framework/Foo" in a library search directory that exports "reg_Foo"; an export "reg_Foo" of an
// image already loaded; the class method getTwLibInfor of the class "Foo_fw_class" (see src/platform/objc).
// Each entry returns the TwLibInfor*, called with no arguments.
// Compiles as C and C++: in C the records are plain structs (TwLibValue and TwLibParams without their members),
// with the same layout.
#pragma once

#include <assert.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "TwExport.h"

struct JSContext;

#ifdef __cplusplus
namespace tovri {

struct TwLibValue;
struct TwLibParams;
#else
typedef struct JSContext JSContext;
typedef struct TwLibValue TwLibValue;
typedef struct TwLibParams TwLibParams;
typedef struct TwLibFunInfor TwLibFunInfor;
typedef struct TwLibHooks TwLibHooks;
typedef struct TwLibExports TwLibExports;
typedef struct TwLibInfor TwLibInfor;
#endif

// The version text that pfun_hd_version_ must return.
#define TW_LIB_HD_VERSION "0.1.3"

// Type codes of TwLibValue::type_ and of TwLibFunInfor::param_types_.
#ifdef __cplusplus
enum TwLibType : uint32_t {
#else
enum TwLibType {
#endif
    kTwLibNone = 0,
    kTwLibBool = 1,
    kTwLibUChar = 2,
    kTwLibChar = 3,
    kTwLibShort = 4,
    kTwLibInt = 5,
    kTwLibFloat = 6,
    kTwLibInt64 = 7,
    kTwLibDouble = 8,
    kTwLibString = 9,
    kTwLibBytes = 10,
    kTwLibObject = 11,
    kTwLibArray = 12,
};

// The callbacks the engine hands a module; both may be called from any thread.
typedef TwLibValue* (*TwLibDelegateCallback)(uint32_t magic, TwLibParams* params);
typedef void (*TwLibListenerDispatch)(uint32_t moduleId, const char* event, TwLibParams* params);

// One node of the function list or of the delegate list (a module may make the node larger).
struct TwLibFunInfor {
    const char* name_;
    const uint32_t* param_types_;
    int32_t param_count_;
    TwLibFunInfor* next_;
};

struct TwLibHooks {
    void* reserved_;
    void (*pfun_on_context_)(JSContext* ctx);
    void (*pfun_on_free_)(JSContext* ctx);
    void (*pfun_tick_)(void);
};

struct TwLibExports {
    void* reserved_;
    void* (*pfun_get_export_)(const char* name);
};

struct TwLibInfor {
    uint32_t size_;
    uint32_t reserved0_;
    int32_t fun_count_;
    int32_t delegate_count_;
    TwLibFunInfor* fun_list_;
    TwLibFunInfor* delegate_list_;
    void* reserved1_;
    TwLibValue* (*pfun_call_)(const char* name, TwLibParams* params);
    void (*pfun_set_delegate_)(const char* name, TwLibDelegateCallback callback, int32_t magic);
    void (*pfun_set_listener_)(TwLibListenerDispatch dispatch, uint32_t moduleId);
    void (*pfun_release_)(void);
    const char* (*pfun_hd_version_)(void);
    const char* (*pfun_tp_version_)(void);
    const char* (*pfun_version_)(void);
    const char* (*pfun_cp_time_)(void);
    const char* (*pfun_name_)(void);
    TwLibHooks* hooks_;
    void (*pfun_release_custom_)(void* object);
    TwLibExports* exports_;
};

// One tagged value. A value the engine builds owns its storage: for codes other than 12 the buffer in data_
// when data_ is set and len_ is not 0 (one byte longer than len_ and zero-terminated, except for code 10); for
// code 12 the TwLibParams in data_ when owns_ is 1. Code 11 never owns its object. Clearing frees what a value
// owns; nothing else frees it (there is no destructor, so records in memory a module fills stay its own).
#ifdef __cplusplus
struct TW_EXPORT TwLibValue {
    uint32_t type_ = 0;
    void* data_ = nullptr;
    uint64_t len_ = 0;
    uint8_t owns_ = 0;

    TwLibValue() = default;
    // Deep copies (see Set).
    TwLibValue(const TwLibValue& other);
    TwLibValue& operator=(const TwLibValue& other);
    // Moves take what other owns and leave it empty.
    TwLibValue(TwLibValue&& other) noexcept
        : type_(other.type_), data_(other.data_), len_(other.len_), owns_(other.owns_) {
        other.type_ = 0;
        other.data_ = nullptr;
        other.len_ = 0;
        other.owns_ = 0;
    }
    TwLibValue& operator=(TwLibValue&& other) noexcept {
        if (this != &other) {
            // Taken out first: other may live inside what this value owns.
            TwLibValue taken(static_cast<TwLibValue&&>(other));
            Clear();
            type_ = taken.type_;
            data_ = taken.data_;
            len_ = taken.len_;
            owns_ = taken.owns_;
            taken.type_ = 0;
            taken.data_ = nullptr;
            taken.len_ = 0;
            taken.owns_ = 0;
        }
        return *this;
    }
    // Deep copy: clears this value and takes other's type code; code 11 copies the pointer, code 12 the list
    // (CopyArgs), any other code the bytes into a new buffer.
    void Set(const TwLibValue& other);
    // This value becomes code 12 owning a deep copy of params; nothing changes for null. Does not clear first.
    void CopyArgs(const TwLibParams* params);
    // Frees what the value owns and zeroes every field.
    void Clear();

    // The value read as the type: the stored bytes when type_ is the matching code, else a conversion
    // (TryToValue). Kinds without a number (none, string, bytes, object, array) read as 0.
    void Get(bool& out) const;
    void Get(unsigned char& out) const;
    void Get(char& out) const;
    void Get(short& out) const;
    void Get(int& out) const;
    void Get(float& out) const;
    void Get(long long& out) const;
    void Get(double& out) const;

    // Converts src into dst's type code (same code: a deep copy).
    static void TryToValue(TwLibValue& dst, TwLibValue& src);
    // The empty text, for a string value without data.
    static const char* GetEmpty();
};

// A counted list of values; values_ is null when count_ is 0.
struct TW_EXPORT TwLibParams {
    int32_t count_ = 0;
    TwLibValue* values_ = nullptr;

    // Value index becomes a copy of text as code 9 (no buffer for a null or empty text); an index outside the
    // list is ignored.
    void Set(int index, const char* text);
    // Clears every value from the last to the first and frees the array (only for lists the engine made).
    void Free();
};
#else
struct TwLibValue {
    uint32_t type_;
    void* data_;
    uint64_t len_;
    uint8_t owns_;
};

struct TwLibParams {
    int32_t count_;
    TwLibValue* values_;
};
#endif

static_assert(sizeof(void*) == 8, "the records are laid out for 64-bit targets");
static_assert(offsetof(TwLibFunInfor, name_) == 0, "");
static_assert(offsetof(TwLibFunInfor, param_types_) == 8, "");
static_assert(offsetof(TwLibFunInfor, param_count_) == 16, "");
static_assert(offsetof(TwLibFunInfor, next_) == 24, "");
static_assert(sizeof(TwLibFunInfor) == 32, "");
static_assert(offsetof(TwLibHooks, pfun_on_context_) == 8, "");
static_assert(offsetof(TwLibHooks, pfun_on_free_) == 16, "");
static_assert(offsetof(TwLibHooks, pfun_tick_) == 24, "");
static_assert(sizeof(TwLibHooks) == 32, "");
static_assert(offsetof(TwLibExports, pfun_get_export_) == 8, "");
static_assert(sizeof(TwLibExports) == 16, "");
static_assert(offsetof(TwLibInfor, size_) == 0, "");
static_assert(offsetof(TwLibInfor, fun_count_) == 8, "");
static_assert(offsetof(TwLibInfor, delegate_count_) == 12, "");
static_assert(offsetof(TwLibInfor, fun_list_) == 16, "");
static_assert(offsetof(TwLibInfor, delegate_list_) == 24, "");
static_assert(offsetof(TwLibInfor, pfun_call_) == 40, "");
static_assert(offsetof(TwLibInfor, pfun_set_delegate_) == 48, "");
static_assert(offsetof(TwLibInfor, pfun_set_listener_) == 56, "");
static_assert(offsetof(TwLibInfor, pfun_release_) == 64, "");
static_assert(offsetof(TwLibInfor, pfun_hd_version_) == 72, "");
static_assert(offsetof(TwLibInfor, pfun_tp_version_) == 80, "");
static_assert(offsetof(TwLibInfor, pfun_version_) == 88, "");
static_assert(offsetof(TwLibInfor, pfun_cp_time_) == 96, "");
static_assert(offsetof(TwLibInfor, pfun_name_) == 104, "");
static_assert(offsetof(TwLibInfor, hooks_) == 112, "");
static_assert(offsetof(TwLibInfor, pfun_release_custom_) == 120, "");
static_assert(offsetof(TwLibInfor, exports_) == 128, "");
static_assert(sizeof(TwLibInfor) == 136, "");
static_assert(offsetof(TwLibValue, type_) == 0, "");
static_assert(offsetof(TwLibValue, data_) == 8, "");
static_assert(offsetof(TwLibValue, len_) == 16, "");
static_assert(offsetof(TwLibValue, owns_) == 24, "");
static_assert(sizeof(TwLibValue) == 32, "");
static_assert(offsetof(TwLibParams, count_) == 0, "");
static_assert(offsetof(TwLibParams, values_) == 8, "");
static_assert(sizeof(TwLibParams) == 16, "");

#ifdef __cplusplus
} // namespace tovri
#endif

// Registers a module under name before any library search (a module linked into the host); may be called
// before the engine starts. False when the name is taken or the descriptor does not validate.
#ifdef __cplusplus
extern "C" TW_EXPORT bool tovri_register_static_lib(const char* name, tovri::TwLibInfor* info);
#else
TW_EXPORT bool tovri_register_static_lib(const char* name, TwLibInfor* info);
#endif
