#pragma once
// The addon layer inside the engine: the records behind the addon handles, the function table, the class
// registry, the per-runtime containers and the script module "lunapi". Everything but the registry and the
// container map runs on the thread of the window whose context it is given.

#include "common/private/stringT.h"
#include "lunapi.h"

#include <quickjs.h>

#include <atomic>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// The records behind the handles (an env is the JSContext itself, a value the JSValue cell).
struct lunapi_callback_info__ {
    JSContext* context;
    JSValue thisValue;
    int32_t argc;
    JSValue* argv;
    JSValue returnValue;
    JSValue exception;
};

struct lunapi_scope__ {
    static constexpr int kInline = 8;
    JSContext* context;
    lunapi_scope__* previous;
    JSValue cells[kInline];
    uint64_t used;
    // Cells allocated one by one once the inline cells are used up; the list grows by half its size.
    JSValue** overflow;
    size_t overflowCount;
    size_t overflowCapacity;
};

struct lunapi_env_holder__ {
    JSContext* context;
    int32_t count;
};

struct lunapi_value_holder__ {
    JSContext* context;
    JSValue* cell;
    int32_t count;
};

namespace tovri {
namespace lunapi {

using stringT = tinystl::stringT<Qallocator>;

// The table handed to every addon: 65 entries and a null slot.
extern const lunapi_function_table gFuncs;

// Context helpers.
inline lunapi_env__* toEnv(JSContext* ctx) {
    return reinterpret_cast<lunapi_env__*>(ctx);
}
inline JSContext* toContext(lunapi_env__* env) {
    return reinterpret_cast<JSContext*>(env);
}
inline JSValue* toCell(lunapi_value__* v) {
    return reinterpret_cast<JSValue*>(v);
}
inline lunapi_value__* toHandle(JSValue* cell) {
    return reinterpret_cast<lunapi_value__*>(cell);
}

// Scopes: the current scope lives in the context's opaque slot 2.
lunapi_scope__* currentScope(JSContext* ctx);
// Opens a scope in memory the caller provides (a trampoline's stack) and makes it current.
void openScope(JSContext* ctx, lunapi_scope__& scope);
// Releases the scope's values, frees its overflow cells and makes its previous scope current.
void closeScope(lunapi_scope__& scope);
// A new cell in the current scope holding value (taken over); null (logged, value released) without a scope.
JSValue* takeCell(JSContext* ctx, JSValue value);

// One registered class; owned by the registry.
struct JSClassDefinition {
    const void* typeId = nullptr;
    const void* superTypeId = nullptr;
    stringT className;
    stringT moduleName;
    stringT fileName;
    lunapi_constructor constructor = nullptr;
    lunapi_finalizer finalizer = nullptr;
    std::vector<lunapi_property_descriptor__> members;
    // The id of the most recent build in any runtime; 0 = none (reset when any window's script state ends).
    // Written and read on every window's thread.
    std::atomic<uint32_t> scriptClassId{0};
    // A process-unique number of this definition (a replaced definition's builds are never reused).
    uint64_t serial = 0;
};

// One class built in a runtime.
struct JSClassBuild {
    JSClassID classId = 0;
    JSValue constructor = JS_UNDEFINED;
    JSContext* context = nullptr;
};

// The addon state of one script runtime. Used on that runtime's thread.
struct LunapiGlobalContainer {
    // Native pointer -> a heap cell with the bound object's value (no reference of its own).
    std::unordered_map<void*, JSValue*> nativeObjects;
    // Accessor number -> a copy of the member descriptor that serves it.
    std::unordered_map<int32_t, lunapi_property_descriptor__> accessors;
    int32_t accessorCounter = 0;
    JSClassID functionDataClassId = 0;
    // Classes built in this runtime: by definition serial, and the newest build of each type id.
    std::unordered_map<uint64_t, JSClassBuild> builds;
    std::unordered_map<const void*, JSClassID> classOfType;
    // The engine class ids of addon classes built here (only their objects carry native pointers) -> the type id
    // of the definition built with that id.
    std::unordered_map<JSClassID, const void*> typeOfClass;
    // How many ids of the shared class-id pool this runtime has registered.
    size_t poolUsed = 0;

    void addCData(void* pointer, JSValue value);
    void removeCData(void* pointer);
    ~LunapiGlobalContainer();
};

// How many super classes lunapi_is_native_object follows (a chain of type ids may loop).
constexpr int kMaxClassDepth = 64;

// Accessor numbers travel in a 16-bit magic.
constexpr int32_t kMaxAccessors = 32767;

// The container of a runtime, or null.
LunapiGlobalContainer* containerOf(JSRuntime* rt);
// Files container under rt, freeing the one filed there before.
void setContainer(JSRuntime* rt, LunapiGlobalContainer* container);
// Frees every container.
void freeContainers();
// Releases the constructors the runtime of ctx keeps of its builds (before that runtime goes).
void releaseBuilds(JSContext* ctx);

// Registry.
void registerJsClass(const void* typeId, const void* superTypeId, const stringT& className, const stringT& moduleName,
                     const stringT& fileName, lunapi_constructor constructor, lunapi_finalizer finalizer, size_t count,
                     const lunapi_property_descriptor__* descriptors);
JSClassDefinition* findJsClassByID(const void* typeId);
JSClassDefinition* findJsClassByName(const stringT& moduleName, const stringT& className);
void setJsClassID(const void* typeId, uint32_t id);
void clearJsClassRegister();
void freeJsClassRegister();

// Builds (or, in a runtime that built it before, finds) the class of a definition in ctx: its constructor (a
// new reference), undefined without a container, or the exception marker.
JSValue createJsClass(JSContext* ctx, const JSClassDefinition& definition);

// The addon path and module name of the lunapi.load running on this thread (each thread its own copies, set
// only during the load): classes an addon defines meanwhile are filed under them. Empty outside a load.
const stringT& currentFileName();
const stringT& currentModuleName();

// Sets this thread's current names for its lifetime and puts the previous ones back at its end.
class CurrentLoadNames {
public:
    CurrentLoadNames(const stringT& fileName, const stringT& moduleName);
    ~CurrentLoadNames();
    CurrentLoadNames(const CurrentLoadNames&) = delete;
    CurrentLoadNames& operator=(const CurrentLoadNames&) = delete;

private:
    stringT mFileName;
    stringT mModuleName;
};

// Engine side.
void init();
void unInit();
void initModuleLunapi(JSContext* ctx);
void unInitModuleLunapi(JSContext* ctx);
void clearLunapi();
// The function-data class id (one for the process) and its registration in a runtime.
JSClassID functionDataClassId(JSRuntime* rt);

} // namespace lunapi
} // namespace tovri
