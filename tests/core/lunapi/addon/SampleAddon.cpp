// A sample addon, built as a library of its own ("SampleAddon.framework/SampleAddon") and bound by
// lunapi.load("SampleAddon", "Sample"). It links nothing of the engine: every service comes from the table.
//
// class Counter (module "Sample"):
//   new Counter(start)  a counter at start (a number), or throws "bad start" for anything else
//   counter.add(n)      adds n and answers the new value
//   counter.value       the value (read-only)
//   counter.label       a text (read and write)
//   Counter.kind()      "counter"
//   Counter.same(c)     the script object the engine keeps for c's native counter (the same object)
#include "lunapi.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#define SAMPLE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

const lunapi_function_table* T = nullptr;
// Counted from the threads of every window that uses the addon.
std::atomic<int> gFinalized{0};
std::atomic<int> gInits{0};
const char kCounterType = 0;

struct Counter {
    double value = 0;
    std::string label = "none";
};

Counter* self(lunapi_callback_info__* info) {
    lunapi_env__* env = T->lunapi_get_env(info);
    return static_cast<Counter*>(T->lunapi_get_native_object_ptr(env, T->lunapi_get_this(info)));
}

void* construct(lunapi_callback_info__* info) {
    lunapi_env__* env = T->lunapi_get_env(info);
    if (T->lunapi_get_args_len(info) < 1 || T->lunapi_is_string(env, T->lunapi_get_arg(info, 0))) {
        T->lunapi_throw_by_string(info, "bad start");
        return nullptr;
    }
    auto* c = new Counter();
    c->value = T->lunapi_get_value_double(env, T->lunapi_get_arg(info, 0));
    return c;
}

void finalize(void* object) {
    ++gFinalized;
    delete static_cast<Counter*>(object);
}

void add(lunapi_callback_info__* info) {
    lunapi_env__* env = T->lunapi_get_env(info);
    Counter* c = self(info);
    if (!c) {
        T->lunapi_throw_by_string(info, "not a counter");
        return;
    }
    c->value += T->lunapi_get_args_len(info) > 0 ? T->lunapi_get_value_double(env, T->lunapi_get_arg(info, 0)) : 0;
    T->lunapi_add_return(info, T->lunapi_create_double(env, c->value));
}

void getValue(lunapi_callback_info__* info) {
    if (Counter* c = self(info))
        T->lunapi_add_return(info, T->lunapi_create_double(T->lunapi_get_env(info), c->value));
}

void getLabel(lunapi_callback_info__* info) {
    if (Counter* c = self(info))
        T->lunapi_add_return(info,
                             T->lunapi_create_string_utf8(T->lunapi_get_env(info), c->label.data(), c->label.size()));
}

void setLabel(lunapi_callback_info__* info) {
    lunapi_env__* env = T->lunapi_get_env(info);
    Counter* c = self(info);
    if (!c)
        return;
    lunapi_value__* v = T->lunapi_get_arg(info, 0);
    size_t size = 0;
    T->lunapi_get_value_string_utf8(env, v, nullptr, &size);
    std::string text(size, '\0');
    T->lunapi_get_value_string_utf8(env, v, text.data(), &size);
    if (text == "forbidden") {
        T->lunapi_throw_by_string(info, "label refused");
        return;
    }
    c->label = text;
}

void kind(lunapi_callback_info__* info) {
    T->lunapi_add_return(info, T->lunapi_create_string_utf8(T->lunapi_get_env(info), "counter", 7));
}

void same(lunapi_callback_info__* info) {
    lunapi_env__* env = T->lunapi_get_env(info);
    void* c = T->lunapi_get_native_object_ptr(env, T->lunapi_get_arg(info, 0));
    T->lunapi_add_return(info, c ? T->lunapi_create_native_object(env, &kCounterType, c, false) : nullptr);
}

} // namespace

// +[lunapi_register_Sample_v2 initlib:].
SAMPLE_EXPORT void lunapi_register_Sample_v2_initlib(void* table) {
    T = static_cast<const lunapi_function_table*>(table);
    ++gInits;
    lunapi_property_descriptor__* d = T->lunapi_alloc_property_descriptors(5);
    T->lunapi_set_method_info(d, 0, "add", false, &add, nullptr, nullptr);
    T->lunapi_set_property_info(d, 1, "value", false, &getValue, nullptr, nullptr, nullptr);
    T->lunapi_set_property_info(d, 2, "label", false, &getLabel, &setLabel, nullptr, nullptr);
    T->lunapi_set_method_info(d, 3, "kind", true, &kind, nullptr, nullptr);
    T->lunapi_set_method_info(d, 4, "same", true, &same, nullptr, nullptr);
    T->lunapi_define_class(&kCounterType, nullptr, "Counter", &construct, &finalize, 5, d);
}

SAMPLE_EXPORT int sample_addon_finalized() {
    return gFinalized;
}

SAMPLE_EXPORT int sample_addon_inits() {
    return gInits;
}
