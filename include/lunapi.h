/* The addon embedding API: what an addon library sees of the engine. An addon does not link the engine: the
   engine hands it one table of 65 function pointers (and a null slot) when it binds the addon, and every
   service goes through that table. Handles are opaque pointers; texts are NUL-terminated UTF-8 unless a
   length is given; booleans are one byte. Compiles as C and C++.

   Binding: lunapi_load_addon(path, module) finds the class "lunapi_register_" + module + "_v2" and calls its
   class method initlib: with the table. On Linux that class method is the exported C function
   lunapi_register_<module>_v2_initlib(void* table) (see src/platform/objc); the addon keeps the table and
   defines its classes with lunapi_define_class. Pages bind addons with lunapi.load(path, module[, prefix]) and
   build a class with lunapi.find(module, className).

   Handle lifetime: a value an entry returns lives in the current scope of its context until that scope
   closes. Every addon callback runs inside a scope the engine opens and closes around it; outside callbacks
   an addon opens its own with lunapi_open_scope. A value that must outlive its scope goes into a value
   holder. Every entry runs on the thread of the window whose context it is given. */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "TwExport.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct lunapi_env__ lunapi_env__;
typedef struct lunapi_value__ lunapi_value__;
typedef struct lunapi_callback_info__ lunapi_callback_info__;
typedef struct lunapi_scope__ lunapi_scope__;
typedef struct lunapi_env_holder__ lunapi_env_holder__;
typedef struct lunapi_value_holder__ lunapi_value_holder__;

/* Method, getter and setter callbacks; constructors answer the new native object; finalizers receive it. */
typedef void (*lunapi_callback)(lunapi_callback_info__* info);
typedef void* (*lunapi_constructor)(lunapi_callback_info__* info);
typedef void (*lunapi_finalizer)(void* object);

/* 16 bytes; arrays made by lunapi_alloc_type_infos. The engine stores the flags and never reads them. */
typedef struct lunapi_type_info__ {
    const char* name;
    uint8_t flag1;
    uint8_t flag2;
    uint8_t flag3;
    uint8_t flag4;
} lunapi_type_info__;

/* 24 bytes; made by lunapi_create_signature_info. */
typedef struct lunapi_signature_info__ {
    lunapi_type_info__* return_type;
    size_t param_count;
    lunapi_type_info__* param_types;
} lunapi_signature_info__;

/* 56 bytes; arrays made by lunapi_alloc_property_descriptors. A descriptor with a getter or setter is an
   accessor; else one with a method is a method; one with neither is ignored. */
typedef struct lunapi_property_descriptor__ {
    const char* name;
    uint8_t is_static;
    lunapi_callback method;
    lunapi_callback getter;
    lunapi_callback setter;
    void* data;
    /* Methods: a lunapi_signature_info__*; accessors: a second word (a lunapi_type_info__ array or null). */
    void* extra;
} lunapi_property_descriptor__;

/* The function table, in table order; the addon receives a pointer to its first slot. */
typedef struct lunapi_function_table {
    lunapi_value__* (*lunapi_create_null)(lunapi_env__* env);
    lunapi_value__* (*lunapi_create_undefined)(lunapi_env__* env);
    lunapi_value__* (*lunapi_create_boolean)(lunapi_env__* env, bool value);
    lunapi_value__* (*lunapi_create_int32)(lunapi_env__* env, int32_t value);
    lunapi_value__* (*lunapi_create_uint32)(lunapi_env__* env, uint32_t value);
    lunapi_value__* (*lunapi_create_int64)(lunapi_env__* env, int64_t value);
    lunapi_value__* (*lunapi_create_uint64)(lunapi_env__* env, uint64_t value);
    lunapi_value__* (*lunapi_create_double)(lunapi_env__* env, double value);
    lunapi_value__* (*lunapi_create_string_utf8)(lunapi_env__* env, const char* text, size_t length);
    bool (*lunapi_get_value_bool)(lunapi_env__* env, lunapi_value__* value);
    int32_t (*lunapi_get_value_int32)(lunapi_env__* env, lunapi_value__* value);
    uint32_t (*lunapi_get_value_uint32)(lunapi_env__* env, lunapi_value__* value);
    int64_t (*lunapi_get_value_int64)(lunapi_env__* env, lunapi_value__* value);
    uint64_t (*lunapi_get_value_uint64)(lunapi_env__* env, lunapi_value__* value);
    double (*lunapi_get_value_double)(lunapi_env__* env, lunapi_value__* value);
    /* Without a buffer: the text's byte length in *size and null. With one: *size bytes of room plus the NUL;
       the text (cut at a whole character when longer), the full length in *size, and the buffer. */
    char* (*lunapi_get_value_string_utf8)(lunapi_env__* env, lunapi_value__* value, char* buffer, size_t* size);
    bool (*lunapi_is_null)(lunapi_env__* env, lunapi_value__* value);
    bool (*lunapi_is_undefined)(lunapi_env__* env, lunapi_value__* value);
    bool (*lunapi_is_boolean)(lunapi_env__* env, lunapi_value__* value);
    bool (*lunapi_is_int32)(lunapi_env__* env, lunapi_value__* value);
    bool (*lunapi_is_uint32)(lunapi_env__* env, lunapi_value__* value);
    bool (*lunapi_is_int64)(lunapi_env__* env, lunapi_value__* value);
    bool (*lunapi_is_uint64)(lunapi_env__* env, lunapi_value__* value);
    bool (*lunapi_is_double)(lunapi_env__* env, lunapi_value__* value);
    bool (*lunapi_is_string)(lunapi_env__* env, lunapi_value__* value);
    bool (*lunapi_is_object)(lunapi_env__* env, lunapi_value__* value);
    bool (*lunapi_is_function)(lunapi_env__* env, lunapi_value__* value);
    lunapi_value__* (*lunapi_create_native_object)(lunapi_env__* env, const void* type_id, void* object, bool unowned);
    void* (*lunapi_get_native_object_ptr)(lunapi_env__* env, lunapi_value__* value);
    bool (*lunapi_is_native_object)(lunapi_env__* env, const void* type_id, lunapi_value__* value);
    lunapi_value__* (*lunapi_create_ref)(lunapi_env__* env, lunapi_value__* value);
    lunapi_value__* (*lunapi_get_value_ref)(lunapi_env__* env, lunapi_value__* value);
    void (*lunapi_update_value_ref)(lunapi_env__* env, lunapi_value__* reference, lunapi_value__* value);
    bool (*lunapi_is_ref)(lunapi_env__* env, lunapi_value__* value);
    int32_t (*lunapi_get_args_len)(lunapi_callback_info__* info);
    lunapi_value__* (*lunapi_get_arg)(lunapi_callback_info__* info, int32_t index);
    lunapi_env__* (*lunapi_get_env)(lunapi_callback_info__* info);
    lunapi_value__* (*lunapi_get_this)(lunapi_callback_info__* info);
    lunapi_value__* (*lunapi_get_holder)(lunapi_callback_info__* info);
    void (*lunapi_add_return)(lunapi_callback_info__* info, lunapi_value__* value);
    void (*lunapi_throw_by_string)(lunapi_callback_info__* info, const char* message);
    lunapi_env_holder__* (*lunapi_hold_env)(lunapi_env__* env);
    lunapi_env__* (*lunapi_get_env_from_holder)(lunapi_env_holder__* holder);
    lunapi_env_holder__* (*lunapi_duplicate_env_holder)(lunapi_env_holder__* holder);
    void (*lunapi_release_env_holder)(lunapi_env_holder__* holder);
    lunapi_scope__* (*lunapi_open_scope)(lunapi_env__* env);
    bool (*lunapi_has_caught)(lunapi_scope__* scope);
    const char* (*lunapi_get_exception_as_string)(lunapi_scope__* scope);
    void (*lunapi_close_scope)(lunapi_scope__* scope);
    lunapi_value_holder__* (*lunapi_hold_value)(lunapi_env__* env, lunapi_value__* value);
    lunapi_value_holder__* (*lunapi_duplicate_value_holder)(lunapi_value_holder__* holder);
    void (*lunapi_release_value_holder)(lunapi_value_holder__* holder);
    lunapi_value__* (*lunapi_get_value_from_holder)(lunapi_env__* env, lunapi_value_holder__* holder);
    lunapi_value__* (*lunapi_get_property)(lunapi_env__* env, lunapi_value__* object, const char* key);
    void (*lunapi_set_property)(lunapi_env__* env, lunapi_value__* object, const char* key, lunapi_value__* value);
    lunapi_value__* (*lunapi_get_property_uint32)(lunapi_env__* env, lunapi_value__* object, uint32_t index);
    void (*lunapi_set_property_uint32)(lunapi_env__* env, lunapi_value__* object, uint32_t index,
                                       lunapi_value__* value);
    lunapi_value__* (*lunapi_call_function)(lunapi_env__* env, lunapi_value__* function, lunapi_value__* self,
                                            int32_t count, lunapi_value__* const* values);
    lunapi_type_info__* (*lunapi_alloc_type_infos)(size_t count);
    void (*lunapi_set_type_info)(lunapi_type_info__* infos, size_t index, const char* name, bool flag1, bool flag2,
                                 bool flag3, bool flag4);
    lunapi_signature_info__* (*lunapi_create_signature_info)(lunapi_type_info__* return_type, size_t param_count,
                                                             lunapi_type_info__* param_types);
    lunapi_property_descriptor__* (*lunapi_alloc_property_descriptors)(size_t count);
    void (*lunapi_set_method_info)(lunapi_property_descriptor__* descriptors, size_t index, const char* name,
                                   bool is_static, lunapi_callback method, void* data,
                                   lunapi_signature_info__* signature);
    void (*lunapi_set_property_info)(lunapi_property_descriptor__* descriptors, size_t index, const char* name,
                                     bool is_static, lunapi_callback getter, lunapi_callback setter, void* word1,
                                     void* word2);
    void (*lunapi_define_class)(const void* type_id, const void* super_type_id, const char* name,
                                lunapi_constructor constructor, lunapi_finalizer finalizer, size_t count,
                                lunapi_property_descriptor__* descriptors);
    /* Always null: the end of the table. */
    void* end;
} lunapi_function_table;

#define LUNAPI_TABLE_ENTRIES 65

/* The addon's registration entry, called with the table (a const lunapi_function_table*). */
typedef void (*lunapi_initlib)(void* table);

/* Binds the addon module: calls initlib: of the class "lunapi_register_" + module + "_v2", found among the
   code already in the process or, on Linux, in the library "<path>.framework/<name>" opened from a directory
   the host allows (twAddAllowedLibDir). True when initlib: was called; a path and module pair bound before
   answers false. */
TW_EXPORT bool lunapi_load_addon(const char* path, const char* module);

/* Host services for an addon's bridge: the engine's side of "run on the main thread" and "send a message to
   the page". Exported by name (not in the table); an addon finds them among the loaded images (dlsym). The main
   thread of a context is the thread of its window. */

/* The id of the window whose context env is, 0 when none (call on that window's thread). */
TW_EXPORT int32_t lunapi_env_window(lunapi_env__* env);
/* The current context of the window, null when it has none (call on the window's thread). */
TW_EXPORT lunapi_env__* lunapi_window_env(int32_t window_id);
/* From any thread: runs task(data) later on the window's thread, in its tick, inside a scope of the window's
   current context (an exception it leaves pending is reported as an uncaught script error). When the window is
   gone, has no script context when the task comes up, or ends first, drop(data) runs instead (when set). False
   when there is no such window (drop then ran already). */
TW_EXPORT bool lunapi_post_window_task(int32_t window_id, void (*task)(void* data), void (*drop)(void* data),
                                       void* data);
/* The context's global object, in the current scope. */
TW_EXPORT lunapi_value__* lunapi_get_global(lunapi_env__* env);
/* From any thread: hook(data) runs at every engine shut-down (twShutdown), last added first, on the thread that
   shuts down and before the addon layer clears its classes; an addon stops and joins its own threads there. A
   hook stays for the life of the process. */
TW_EXPORT void lunapi_add_shutdown_hook(void (*hook)(void* data), void* data);

#ifdef __cplusplus
}
#define LUNAPI_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#define LUNAPI_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif

LUNAPI_STATIC_ASSERT(sizeof(void*) == 8, "the records are laid out for 64-bit targets");
LUNAPI_STATIC_ASSERT(sizeof(lunapi_type_info__) == 16, "lunapi_type_info__ is 16 bytes");
LUNAPI_STATIC_ASSERT(offsetof(lunapi_type_info__, flag1) == 8 && offsetof(lunapi_type_info__, flag4) == 11,
                     "lunapi_type_info__ flags at 8 to 11");
LUNAPI_STATIC_ASSERT(sizeof(lunapi_signature_info__) == 24, "lunapi_signature_info__ is 24 bytes");
LUNAPI_STATIC_ASSERT(offsetof(lunapi_signature_info__, param_count) == 8 &&
                         offsetof(lunapi_signature_info__, param_types) == 16,
                     "lunapi_signature_info__ layout");
LUNAPI_STATIC_ASSERT(sizeof(lunapi_property_descriptor__) == 56, "lunapi_property_descriptor__ is 56 bytes");
LUNAPI_STATIC_ASSERT(offsetof(lunapi_property_descriptor__, is_static) == 8 &&
                         offsetof(lunapi_property_descriptor__, method) == 16 &&
                         offsetof(lunapi_property_descriptor__, getter) == 24 &&
                         offsetof(lunapi_property_descriptor__, setter) == 32 &&
                         offsetof(lunapi_property_descriptor__, data) == 40 &&
                         offsetof(lunapi_property_descriptor__, extra) == 48,
                     "lunapi_property_descriptor__ layout");
LUNAPI_STATIC_ASSERT(sizeof(lunapi_function_table) == (LUNAPI_TABLE_ENTRIES + 1) * sizeof(void*),
                     "65 entries and a null slot");
LUNAPI_STATIC_ASSERT(offsetof(lunapi_function_table, lunapi_create_native_object) == 27 * sizeof(void*), "entry 27");
LUNAPI_STATIC_ASSERT(offsetof(lunapi_function_table, lunapi_create_ref) == 30 * sizeof(void*), "entry 30");
LUNAPI_STATIC_ASSERT(offsetof(lunapi_function_table, lunapi_get_args_len) == 34 * sizeof(void*), "entry 34");
LUNAPI_STATIC_ASSERT(offsetof(lunapi_function_table, lunapi_hold_env) == 41 * sizeof(void*), "entry 41");
LUNAPI_STATIC_ASSERT(offsetof(lunapi_function_table, lunapi_open_scope) == 45 * sizeof(void*), "entry 45");
LUNAPI_STATIC_ASSERT(offsetof(lunapi_function_table, lunapi_hold_value) == 49 * sizeof(void*), "entry 49");
LUNAPI_STATIC_ASSERT(offsetof(lunapi_function_table, lunapi_get_property) == 53 * sizeof(void*), "entry 53");
LUNAPI_STATIC_ASSERT(offsetof(lunapi_function_table, lunapi_call_function) == 57 * sizeof(void*), "entry 57");
LUNAPI_STATIC_ASSERT(offsetof(lunapi_function_table, lunapi_alloc_type_infos) == 58 * sizeof(void*), "entry 58");
LUNAPI_STATIC_ASSERT(offsetof(lunapi_function_table, lunapi_define_class) == 64 * sizeof(void*), "entry 64");
