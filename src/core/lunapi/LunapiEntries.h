/*
 * Gives addons their C interface to the script engine, working on pointers that stand for an
 * environment, a value, a call record, a scope or a holder. gFuncs lists these functions in order,
 * and lunapi_load_addon passes that table to the addon's registration class. A value made through
 * an environment goes into a cell of the scope open there, so a scope has to be open first, and
 * the handle ends when that scope closes. A holder keeps a value or an environment for longer. A
 * script error raised by a read, a property access or a call stays pending in the context; no
 * status code is returned.
 */
#pragma once
// The entries of the addon function table (not exported by name: the table is the only way in).

#include "lunapi.h"

extern "C" {
// From here to lunapi_create_string_utf8, a null pointer comes back when env is null or no scope
// is open. Script null and undefined are real handles, not null pointers.
lunapi_value__* lunapi_create_null(lunapi_env__* env);
lunapi_value__* lunapi_create_undefined(lunapi_env__* env);
lunapi_value__* lunapi_create_boolean(lunapi_env__* env, bool value);
lunapi_value__* lunapi_create_int32(lunapi_env__* env, int32_t value);
lunapi_value__* lunapi_create_uint32(lunapi_env__* env, uint32_t value);
lunapi_value__* lunapi_create_int64(lunapi_env__* env, int64_t value);
lunapi_value__* lunapi_create_uint64(lunapi_env__* env, uint64_t value);
lunapi_value__* lunapi_create_double(lunapi_env__* env, double value);
lunapi_value__* lunapi_create_string_utf8(lunapi_env__* env, const char* text, size_t length);
// The reads convert and do not check the type: a null env or handle gives false or 0, so call the
// matching test first where a real 0 must be told from a missing value.
bool lunapi_get_value_bool(lunapi_env__* env, lunapi_value__* value);
int32_t lunapi_get_value_int32(lunapi_env__* env, lunapi_value__* value);
uint32_t lunapi_get_value_uint32(lunapi_env__* env, lunapi_value__* value);
int64_t lunapi_get_value_int64(lunapi_env__* env, lunapi_value__* value);
uint64_t lunapi_get_value_uint64(lunapi_env__* env, lunapi_value__* value);
double lunapi_get_value_double(lunapi_env__* env, lunapi_value__* value);
// Call it first with a null buffer to get the length in *size, then with a buffer of that length
// plus one byte.
char* lunapi_get_value_string_utf8(lunapi_env__* env, lunapi_value__* value, char* buffer, size_t* size);
bool lunapi_is_null(lunapi_env__* env, lunapi_value__* value);
bool lunapi_is_undefined(lunapi_env__* env, lunapi_value__* value);
bool lunapi_is_boolean(lunapi_env__* env, lunapi_value__* value);
bool lunapi_is_int32(lunapi_env__* env, lunapi_value__* value);
bool lunapi_is_uint32(lunapi_env__* env, lunapi_value__* value);
bool lunapi_is_int64(lunapi_env__* env, lunapi_value__* value);
bool lunapi_is_uint64(lunapi_env__* env, lunapi_value__* value);
bool lunapi_is_double(lunapi_env__* env, lunapi_value__* value);
bool lunapi_is_string(lunapi_env__* env, lunapi_value__* value);
bool lunapi_is_object(lunapi_env__* env, lunapi_value__* value);
bool lunapi_is_function(lunapi_env__* env, lunapi_value__* value);
lunapi_value__* lunapi_create_native_object(lunapi_env__* env, const void* type_id, void* object, bool unowned);
void* lunapi_get_native_object_ptr(lunapi_env__* env, lunapi_value__* value);
bool lunapi_is_native_object(lunapi_env__* env, const void* type_id, lunapi_value__* value);
lunapi_value__* lunapi_create_ref(lunapi_env__* env, lunapi_value__* value);
lunapi_value__* lunapi_get_value_ref(lunapi_env__* env, lunapi_value__* value);
void lunapi_update_value_ref(lunapi_env__* env, lunapi_value__* reference, lunapi_value__* value);
bool lunapi_is_ref(lunapi_env__* env, lunapi_value__* value);
int32_t lunapi_get_args_len(lunapi_callback_info__* info);
// Valid indexes run from 0 to lunapi_get_args_len - 1; with 2 arguments, index 2 gives null.
lunapi_value__* lunapi_get_arg(lunapi_callback_info__* info, int32_t index);
lunapi_env__* lunapi_get_env(lunapi_callback_info__* info);
lunapi_value__* lunapi_get_this(lunapi_callback_info__* info);
lunapi_value__* lunapi_get_holder(lunapi_callback_info__* info);
void lunapi_add_return(lunapi_callback_info__* info, lunapi_value__* value);
void lunapi_throw_by_string(lunapi_callback_info__* info, const char* message);
// A holder starts with a count of one and each duplicate adds one, so every hold or duplicate
// needs one release. Value holders follow the same rule.
lunapi_env_holder__* lunapi_hold_env(lunapi_env__* env);
lunapi_env__* lunapi_get_env_from_holder(lunapi_env_holder__* holder);
lunapi_env_holder__* lunapi_duplicate_env_holder(lunapi_env_holder__* holder);
void lunapi_release_env_holder(lunapi_env_holder__* holder);
// Scopes of one environment nest and have to be closed in the reverse order of their opening.
lunapi_scope__* lunapi_open_scope(lunapi_env__* env);
bool lunapi_has_caught(lunapi_scope__* scope);
const char* lunapi_get_exception_as_string(lunapi_scope__* scope);
void lunapi_close_scope(lunapi_scope__* scope);
lunapi_value_holder__* lunapi_hold_value(lunapi_env__* env, lunapi_value__* value);
lunapi_value_holder__* lunapi_duplicate_value_holder(lunapi_value_holder__* holder);
void lunapi_release_value_holder(lunapi_value_holder__* holder);
lunapi_value__* lunapi_get_value_from_holder(lunapi_env__* env, lunapi_value_holder__* holder);
// In the calls by name, a null key stands for the property with the empty name.
lunapi_value__* lunapi_get_property(lunapi_env__* env, lunapi_value__* object, const char* key);
void lunapi_set_property(lunapi_env__* env, lunapi_value__* object, const char* key, lunapi_value__* value);
lunapi_value__* lunapi_get_property_uint32(lunapi_env__* env, lunapi_value__* object, uint32_t index);
void lunapi_set_property_uint32(lunapi_env__* env, lunapi_value__* object, uint32_t index, lunapi_value__* value);
// A null self, like a null entry in values, reaches the function as undefined.
lunapi_value__* lunapi_call_function(lunapi_env__* env, lunapi_value__* function, lunapi_value__* self, int32_t count,
                                     lunapi_value__* const* values);
lunapi_type_info__* lunapi_alloc_type_infos(size_t count);
void lunapi_set_type_info(lunapi_type_info__* infos, size_t index, const char* name, bool flag1, bool flag2, bool flag3,
                          bool flag4);
lunapi_signature_info__* lunapi_create_signature_info(lunapi_type_info__* return_type, size_t param_count,
                                                      lunapi_type_info__* param_types);
lunapi_property_descriptor__* lunapi_alloc_property_descriptors(size_t count);
void lunapi_set_method_info(lunapi_property_descriptor__* descriptors, size_t index, const char* name, bool is_static,
                            lunapi_callback method, void* data, lunapi_signature_info__* signature);
void lunapi_set_property_info(lunapi_property_descriptor__* descriptors, size_t index, const char* name, bool is_static,
                              lunapi_callback getter, lunapi_callback setter, void* word1, void* word2);
void lunapi_define_class(const void* type_id, const void* super_type_id, const char* name,
                         lunapi_constructor constructor, lunapi_finalizer finalizer, size_t count,
                         lunapi_property_descriptor__* descriptors);
}
