// Addon classes: the process-wide class registry, the per-runtime containers, the build of a class in a
// runtime with its trampolines and finalizers, and the native-object and descriptor entries (27 to 29, 58 to
// 64).
#include "common/private/Memory.h"
#include "core/helper/Log.h"
#include "core/lunapi/Lunapi.h"
#include "core/lunapi/LunapiEntries.h"
#include "core/script/runtime/ScriptContext.h"

#include <cstring>
#include <mutex>

using namespace tovri::lunapi;

namespace tovri {
namespace lunapi {

namespace {

// This thread's current load: the names are copies, so no other thread's load can change or free them.
struct LoadNames {
    stringT fileName;
    stringT moduleName;
};

// Each thread gets its own LoadNames on first use, so the returned reference needs no lock and
// must not be handed to another thread.
LoadNames& loadNames() {
    thread_local LoadNames names;
    return names;
}

// The binding record of opaque slot 1: four zeroed words from the context's allocator.
struct BindingRecord {
    // A lunapi_callback in a method's record, a lunapi_constructor in a class constructor's
    // record; null in the record of an instance. The trampoline that reads it casts it back to the
    // matching type.
    void* callback;
    // In a constructor's record this is the template that ctorWrap copies into each instance's
    // record, where classFinalizer calls it.
    lunapi_finalizer finalizer;
    // Set in a constructor's record: the engine class id of the objects that ctorWrap creates.
    // Instance and method records leave it 0.
    uint64_t classId;
    void* data;
};
static_assert(sizeof(BindingRecord) == 32);

// The registry: by type id (owning) and by module and class name. Definitions are made on load and read on
// window threads, so a lock guards both indexes.
struct JSClassRegister {
    std::mutex lock;
    // Owns the current definitions; byName points at the same objects and must lose an entry
    // before its definition is freed.
    std::unordered_map<const void*, JSClassDefinition*> byType;
    std::unordered_map<stringT, std::unordered_map<stringT, JSClassDefinition*>> byName;
    // Definitions replaced by type id, kept until the registry is freed: a window thread may be building one.
    std::vector<JSClassDefinition*> retired;
    // Counted up under the lock, so two threads registering at once get different serials.
    uint64_t nextSerial = 1;

    // Removes a definition from the name index. It compares pointers, not names, so a name that
    // another type id has since taken over keeps its newer definition. The caller holds the lock.
    void dropNames(JSClassDefinition* definition) {
        for (auto& module : byName)
            for (auto it = module.second.begin(); it != module.second.end();)
                it = it->second == definition ? module.second.erase(it) : std::next(it);
    }
};

// Allocated once and not destroyed at exit, so a window thread still running then finds a live
// lock and live indexes.
JSClassRegister& sJsClassRegister() {
    static JSClassRegister* r = new JSClassRegister();
    return *r;
}

// Runtime -> container, shared by the window threads.
std::mutex gContainerLock;
std::unordered_map<JSRuntime*, LunapiGlobalContainer*>& gContainerMap() {
    static auto* map = new std::unordered_map<JSRuntime*, LunapiGlobalContainer*>();
    return *map;
}

// Engine class ids for addon classes, shared by every runtime: a runtime registers the first ids of the pool
// it needs, so building classes in many windows takes no new ids.
std::mutex gPoolLock;
std::vector<JSClassID>& classIdPool() {
    static auto* pool = new std::vector<JSClassID>();
    return *pool;
}

// Returns the pool's id at index, growing the pool as needed. With two ids in the pool, index 2
// takes one new engine id, while a second runtime starting at index 0 gets the first id again. The
// lock covers growth and read, as another thread may be reallocating the vector.
JSClassID poolId(size_t index) {
    std::lock_guard<std::mutex> guard(gPoolLock);
    auto& pool = classIdPool();
    while (pool.size() <= index) {
        unsigned id = 0;
        script::newClassID(&id);
        pool.push_back(JSClassID(id));
    }
    return pool[index];
}

// The memory is zeroed, so a field the caller leaves unset reads as null or 0, which the
// trampolines and finalizers test for. Returns null when the allocation fails.
BindingRecord* newRecord(JSContext* ctx) {
    return static_cast<BindingRecord*>(js_mallocz(ctx, sizeof(BindingRecord)));
}

BindingRecord* recordOf(JSValueConst object) {
    return static_cast<BindingRecord*>(JS_GetOpaqueByIndex(object, 1));
}

// Hands the call record's answer to the script: the exception thrown, other values with a reference of
// their own.
JSValue deliver(JSContext* ctx, lunapi_callback_info__& info) {
    // The exception marker in returnValue says that the thrown value is in info.exception.
    // JS_Throw takes that reference over, so the field is reset and the record no longer refers to
    // it.
    if (JS_IsException(info.returnValue)) {
        JSValue e = info.exception;
        info.exception = JS_UNDEFINED;
        return JS_Throw(ctx, e);
    }
    JS_FreeValue(ctx, info.exception);
    if (JS_IsUndefined(info.returnValue))
        return JS_UNDEFINED;
    // The extra reference lets the answer outlive closeScope, which the trampolines run after this
    // and which releases the cells of the call.
    return JS_DupValue(ctx, info.returnValue);
}

// Prepares a call record whose this value and arguments are borrowed from the engine. returnValue
// starts undefined, so a callback that sets nothing answers undefined; exception starts as the
// number 0 and counts only once returnValue is the exception marker.
lunapi_callback_info__ makeInfo(JSContext* ctx, JSValueConst self, int argc, JSValueConst* argv) {
    return lunapi_callback_info__{ctx, self, argc, const_cast<JSValue*>(argv), JS_UNDEFINED, JS_NewInt32(ctx, 0)};
}

// Trampolines.

JSValue funcWrap(JSContext* ctx, JSValueConst self, int argc, JSValueConst* argv, int, JSValue* data) {
    // The scope lives on this stack frame and receives the handles the callback creates. Each path
    // has to reach closeScope, or the context would keep a current scope that points into a dead
    // frame.
    lunapi_scope__ scope;
    openScope(ctx, scope);
    JSValue result = JS_UNDEFINED;
    // data[0] is the function-data object createJsClass made for this one method; its record tells
    // the shared trampoline which native callback to run.
    BindingRecord* record = recordOf(data[0]);
    if (containerOf(JS_GetRuntime(ctx)) && record && record->callback) {
        lunapi_callback_info__ info = makeInfo(ctx, self, argc, argv);
        reinterpret_cast<lunapi_callback>(record->callback)(&info);
        result = deliver(ctx, info);
    }
    closeScope(scope);
    return result;
}

JSValue ctorWrap(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv, int, JSValue* data) {
    lunapi_scope__ scope;
    openScope(ctx, scope);
    JSValue result = JS_UNDEFINED;
    BindingRecord* record = recordOf(data[0]);
    LunapiGlobalContainer* container = containerOf(JS_GetRuntime(ctx));
    if (container && record) {
        // A class registered without a constructor can still be built, with its static members and
        // its native objects, but new on it throws.
        if (!record->callback) {
            result = JS_ThrowTypeError(ctx, "The Class is not allowed for New!!");
        } else {
            // The record and the object are both allocated before the native constructor runs, so
            // no allocation failure can come between creating the native object and binding it to
            // its finalizer.
            BindingRecord* own = newRecord(ctx);
            JSValue object = own ? JS_NewObjectClass(ctx, int(record->classId)) : JS_EXCEPTION;
            if (JS_IsException(object)) {
                js_free(ctx, own);
                result = JS_EXCEPTION;
            } else {
                own->finalizer = record->finalizer;
                // The new object is already the this value of the call, so the native constructor
                // can set properties on it.
                lunapi_callback_info__ info = makeInfo(ctx, object, argc, argv);
                void* pointer = reinterpret_cast<lunapi_constructor>(record->callback)(&info);
                // Slot 0 gets the native pointer and slot 1 the record before the result is looked
                // at. If the constructor reported an exception but still returned a pointer,
                // freeing the object below lets classFinalizer release that native object.
                JS_SetOpaqueByIndex(object, 0, pointer);
                JS_SetOpaqueByIndex(object, 1, own);
                if (pointer)
                    container->addCData(pointer, object);
                if (JS_IsException(info.returnValue)) {
                    result = deliver(ctx, info);
                    JS_FreeValue(ctx, object);
                } else {
                    // On success the placeholder in info.exception is released here, since
                    // deliver, which does this on the other path, is not called. The object's
                    // single reference goes to the script.
                    JS_FreeValue(ctx, info.exception);
                    result = object;
                }
            }
        }
    }
    closeScope(scope);
    return result;
}

// One getter serves the accessors of every addon class: magic is the accessor number createJsClass
// gave out, and the container maps it back to the descriptor. An unknown number gives undefined.
JSValue lunapiQjsGetter(JSContext* ctx, JSValueConst self, int magic) {
    lunapi_scope__ scope;
    openScope(ctx, scope);
    JSValue result = JS_UNDEFINED;
    LunapiGlobalContainer* container = containerOf(JS_GetRuntime(ctx));
    if (container) {
        auto it = container->accessors.find(magic);
        if (it != container->accessors.end() && it->second.getter) {
            // The pointer is copied out before the call because the callback may build another
            // class, which inserts into accessors and can invalidate the iterator.
            lunapi_callback getter = it->second.getter;
            lunapi_callback_info__ info = makeInfo(ctx, self, 0, nullptr);
            getter(&info);
            result = deliver(ctx, info);
        }
    }
    closeScope(scope);
    return result;
}

JSValue lunapiQjsSetter(JSContext* ctx, JSValueConst self, JSValueConst value, int magic) {
    lunapi_scope__ scope;
    openScope(ctx, scope);
    JSValue result = JS_UNDEFINED;
    // The callback expects an argument array, so the value goes into a scope cell that serves as
    // an array of one. The added reference belongs to the cell and goes with closeScope.
    JSValue* arg = takeCell(ctx, JS_DupValue(ctx, value));
    LunapiGlobalContainer* container = containerOf(JS_GetRuntime(ctx));
    if (container && arg) {
        auto it = container->accessors.find(magic);
        if (it != container->accessors.end() && it->second.setter) {
            lunapi_callback setter = it->second.setter;
            lunapi_callback_info__ info = makeInfo(ctx, self, 1, arg);
            setter(&info);
            result = deliver(ctx, info);
            // An assignment has no use for the setter's answer, so a normal result is released and
            // only an exception is passed on.
            if (!JS_IsException(result)) {
                JS_FreeValue(ctx, result);
                result = JS_UNDEFINED;
            }
        }
    }
    closeScope(scope);
    return result;
}

// Runs when the engine frees an object of an addon class, possibly during garbage collection. Slot
// 1 decides what happens: an object without a record, such as one created as unowned, leaves its
// native object alone. With a record, the native finalizer runs first and then the container
// forgets the pointer, which from there on serves merely as a map key.
void classFinalizer(JSRuntime* rt, JSValue object) {
    void* pointer = JS_GetOpaqueByIndex(object, 0);
    auto* record = recordOf(object);
    if (!record)
        return;
    if (record->finalizer && pointer) {
        log::logV(nullptr, LG_Engine, LL_Log, "finalizer");
        record->finalizer(pointer);
    }
    if (pointer)
        if (LunapiGlobalContainer* container = containerOf(rt))
            container->removeCData(pointer);
    // The slot is cleared before the record is freed, so the object does not point at freed
    // memory.
    JS_SetOpaqueByIndex(object, 1, nullptr);
    js_free_rt(rt, record);
}

// Frees the record of a function-data object. Such a record describes a callback and owns no
// native object, so no addon finalizer is called.
void lunapiFunctionDataFinalizer(JSRuntime* rt, JSValue object) {
    if (!containerOf(rt))
        return;
    if (auto* record = recordOf(object)) {
        JS_SetOpaqueByIndex(object, 1, nullptr);
        js_free_rt(rt, record);
    }
}

// An addon class's engine class id in ctx's runtime, or 0 for any other object.
JSClassID addonClassOf(LunapiGlobalContainer* container, JSValueConst value) {
    if (!container || !JS_IsObject(value))
        return 0;
    const JSClassID id = JS_GetClassID(value);
    return container->typeOfClass.count(id) ? id : 0;
}

// Drops the cached constructor reference. A build that was just default-created has no context and
// is left as it is, so createJsClass can call this on a new map entry too.
void freeBuild(LunapiGlobalContainer* container, JSClassBuild& build) {
    if (build.context && !JS_IsUndefined(build.constructor))
        JS_FreeValue(build.context, build.constructor);
    build.constructor = JS_UNDEFINED;
    (void)container;
}

} // namespace

const stringT& currentFileName() {
    return loadNames().fileName;
}

const stringT& currentModuleName() {
    return loadNames().moduleName;
}

// The previous names are copied before they are overwritten. A load started inside another load
// therefore files its classes under its own names, and the outer names return when the inner one
// ends; instances have to end in reverse order of their creation.
CurrentLoadNames::CurrentLoadNames(const stringT& fileName, const stringT& moduleName)
    : mFileName(loadNames().fileName), mModuleName(loadNames().moduleName) {
    loadNames().fileName = fileName;
    loadNames().moduleName = moduleName;
}

CurrentLoadNames::~CurrentLoadNames() {
    loadNames().fileName = mFileName;
    loadNames().moduleName = mModuleName;
}

// Containers.

void LunapiGlobalContainer::addCData(void* pointer, JSValue value) {
    if (nativeObjects.count(pointer))
        return;
    auto* cell = new JSValue(value);
    nativeObjects.emplace(pointer, cell);
}

void LunapiGlobalContainer::removeCData(void* pointer) {
    auto it = nativeObjects.find(pointer);
    if (it == nativeObjects.end())
        return;
    delete it->second;
    nativeObjects.erase(it);
}

// Frees the cells but not the constructors held in builds: releaseBuilds must have run before,
// while their context still existed.
LunapiGlobalContainer::~LunapiGlobalContainer() {
    for (auto& entry : nativeObjects)
        delete entry.second;
}

// The lock covers the lookup alone. The container itself is used without one, which holds as long
// as just the runtime's own thread works with it.
LunapiGlobalContainer* containerOf(JSRuntime* rt) {
    std::lock_guard<std::mutex> guard(gContainerLock);
    auto it = gContainerMap().find(rt);
    return it == gContainerMap().end() ? nullptr : it->second;
}

// Registry.

void registerJsClass(const void* typeId, const void* superTypeId, const stringT& className, const stringT& moduleName,
                     const stringT& fileName, lunapi_constructor constructor, lunapi_finalizer finalizer, size_t count,
                     const lunapi_property_descriptor__* descriptors) {
    // The definition is filled before the lock is taken, so other threads wait only for the index
    // changes.
    auto* definition = new JSClassDefinition();
    definition->typeId = typeId;
    definition->superTypeId = superTypeId;
    definition->className = className;
    definition->moduleName = moduleName;
    definition->fileName = fileName;
    definition->constructor = constructor;
    definition->finalizer = finalizer;
    if (descriptors)
        definition->members.assign(descriptors, descriptors + count);
    JSClassRegister& r = sJsClassRegister();
    std::lock_guard<std::mutex> guard(r.lock);
    // A new serial makes a re-registered type a different class to each runtime. If a type id had
    // serial 1 and is registered again as 2, the builds lookup for 2 finds nothing and
    // createJsClass builds the new definition.
    definition->serial = r.nextSerial++;
    auto old = r.byType.find(typeId);
    if (old != r.byType.end()) {
        r.dropNames(old->second);
        r.retired.push_back(old->second);
        r.byType.erase(old);
    }
    r.byType[typeId] = definition;
    r.byName[moduleName][className] = definition;
}

// The pointer may be used after the lock is released: a definition replaced meanwhile moves to
// retired and is deleted in freeJsClassRegister at the earliest.
JSClassDefinition* findJsClassByID(const void* typeId) {
    JSClassRegister& r = sJsClassRegister();
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.byType.find(typeId);
    return it == r.byType.end() ? nullptr : it->second;
}

JSClassDefinition* findJsClassByName(const stringT& moduleName, const stringT& className) {
    JSClassRegister& r = sJsClassRegister();
    std::lock_guard<std::mutex> guard(r.lock);
    auto module = r.byName.find(moduleName);
    if (module == r.byName.end())
        return nullptr;
    auto it = module->second.find(className);
    return it == module->second.end() ? nullptr : it->second;
}

// Publishes that the type has been built; the native-object entries refuse a type whose id is
// still 0. An unregistered type id is ignored.
void setJsClassID(const void* typeId, uint32_t id) {
    JSClassRegister& r = sJsClassRegister();
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.byType.find(typeId);
    if (it != r.byType.end())
        it->second->scriptClassId = id;
}

// The definitions stay registered. Until createJsClass runs again for a type,
// lunapi_create_native_object answers null for it and lunapi_is_native_object false.
void clearJsClassRegister() {
    JSClassRegister& r = sJsClassRegister();
    std::lock_guard<std::mutex> guard(r.lock);
    for (auto& entry : r.byType)
        entry.second->scriptClassId = 0;
}

// Pointers from the find functions are dead after this, so no thread may still be building a class
// or using a definition.
void freeJsClassRegister() {
    JSClassRegister& r = sJsClassRegister();
    std::lock_guard<std::mutex> guard(r.lock);
    for (auto& entry : r.byType)
        delete entry.second;
    for (JSClassDefinition* d : r.retired)
        delete d;
    r.retired.clear();
    r.byType.clear();
    r.byName.clear();
}

// The id is taken once, by the first caller, and then registered in each runtime that asks. The
// registration check makes repeated calls harmless.
JSClassID functionDataClassId(JSRuntime* rt) {
    static JSClassID sId = [] {
        unsigned id = 0;
        script::newClassID(&id);
        return JSClassID(id);
    }();
    if (!JS_IsRegisteredClass(rt, sId)) {
        JSClassDef def{};
        def.class_name = "FILE";
        def.finalizer = &lunapiFunctionDataFinalizer;
        JS_NewClass(rt, sId, &def);
    }
    return sId;
}

// Class build.

JSValue createJsClass(JSContext* ctx, const JSClassDefinition& definition) {
    JSRuntime* rt = JS_GetRuntime(ctx);
    LunapiGlobalContainer* container = containerOf(rt);
    if (!container)
        return JS_UNDEFINED;
    // A class this runtime built before is found again: no new class id, no new accessor numbers.
    auto built = container->builds.find(definition.serial);
    // The context must match as well, because the cached constructor belongs to the context it was
    // built in. For another context the class is built anew and replaces the cached entry.
    if (built != container->builds.end() && built->second.context == ctx) {
        setJsClassID(definition.typeId, built->second.classId);
        container->classOfType[definition.typeId] = built->second.classId;
        return JS_DupValue(ctx, built->second.constructor);
    }
    // Counts one number per accessor member, whether it has a getter, a setter or both. The check
    // comes before anything is created: with 32760 numbers used, a class with 7 accessors just
    // fits at 32767 and one with 8 is refused.
    int32_t accessors = 0;
    for (const auto& d : definition.members)
        accessors += (d.getter || d.setter) ? 1 : 0;
    if (container->accessorCounter + accessors > kMaxAccessors) {
        log::logV(nullptr, LG_Engine, LL_Error, "lunapi: class %s needs %d accessors, the runtime has %d left",
                  definition.className.c_str(), int(accessors), int(kMaxAccessors - container->accessorCounter));
        return JS_ThrowRangeError(ctx, "too many addon accessors in this window");
    }
    // The prototype: the super class's, when that class was built in this runtime.
    JSValue proto = JS_UNDEFINED;
    if (definition.superTypeId) {
        // The super class must have been built in this runtime beforehand. If it was not, proto
        // stays undefined, a warning is logged and the class gets a plain object as its prototype
        // further down.
        auto super = container->classOfType.find(definition.superTypeId);
        if (super != container->classOfType.end())
            proto = JS_GetClassProto(ctx, super->second);
        else
            log::logV(nullptr, LG_Engine, LL_Warning, "lunapi: class %s: its super class is not built in this window",
                      definition.className.c_str());
    }
    if (container->functionDataClassId == 0)
        container->functionDataClassId = functionDataClassId(rt);
    // The constructor's record travels in a function-data object, which reaches ctorWrap as
    // data[0]. Once the record is in slot 1, freeing that object frees the record too, so the
    // later error paths need no separate release.
    JSValue ctorData = JS_NewObjectClass(ctx, int(container->functionDataClassId));
    if (JS_IsException(ctorData)) {
        JS_FreeValue(ctx, proto);
        return JS_EXCEPTION;
    }
    BindingRecord* record = newRecord(ctx);
    if (!record) {
        JS_FreeValue(ctx, ctorData);
        JS_FreeValue(ctx, proto);
        return JS_EXCEPTION;
    }
    // The pool index advances only after the allocations above succeeded, so their failure uses up
    // no id. The index counts per runtime, which lets each window register the same ids for
    // different classes.
    const JSClassID classId = poolId(container->poolUsed++);
    JSClassDef def{};
    def.class_name = definition.className.c_str();
    def.finalizer = &classFinalizer;
    JS_NewClass(rt, classId, &def);
    // From here on addonClassOf accepts objects of this class, and lunapi_is_native_object knows
    // the type its walk starts from.
    container->typeOfClass[classId] = definition.typeId;
    record->callback = reinterpret_cast<void*>(definition.constructor);
    record->finalizer = definition.finalizer;
    record->classId = classId;
    JS_SetOpaqueByIndex(ctorData, 1, record);
    JSValue ctor = JS_NewCFunctionData(ctx, &ctorWrap, 0, 0, 1, &ctorData);
    // JS_NewCFunctionData holds its own reference to the data object. If it failed, this release
    // is the last one and the finalizer frees the record.
    JS_FreeValue(ctx, ctorData);
    if (JS_IsException(ctor)) {
        JS_FreeValue(ctx, proto);
        return ctor;
    }
    // Without the constructor bit the engine would reject new on this function.
    JS_SetConstructorBit(ctx, ctor, 1);
    if (JS_IsUndefined(proto))
        proto = JS_NewObject(ctx);
    // JS_SetClassProto takes a reference over, while proto is still needed below for the instance
    // members; hence the duplicate.
    JS_SetClassProto(ctx, classId, JS_DupValue(ctx, proto));
    setJsClassID(definition.typeId, classId);
    container->classOfType[definition.typeId] = classId;

    std::vector<JSCFunctionListEntry> statics;
    std::vector<JSCFunctionListEntry> instances;
    for (const lunapi_property_descriptor__& d : definition.members) {
        const char* name = d.name ? d.name : "";
        if (d.getter || d.setter) {
            // Incremented before use, so the first accessor is number 1. The limit check above
            // guarantees that the number fits the 16-bit magic.
            const int32_t number = ++container->accessorCounter;
            container->accessors[number] = d;
            JSCFunctionListEntry e{};
            e.name = name;
            e.prop_flags = JS_PROP_CONFIGURABLE;
            e.def_type = JS_DEF_CGETSET_MAGIC;
            e.magic = int16_t(number);
            // A missing getter or setter stays null, so the engine makes the property write-only
            // or read-only instead of calling a trampoline.
            e.u.getset.get.getter_magic = d.getter ? &lunapiQjsGetter : nullptr;
            e.u.getset.set.setter_magic = d.setter ? &lunapiQjsSetter : nullptr;
            (d.is_static ? statics : instances).push_back(e);
        } else if (d.method) {
            // Each method gets a data object of its own, which is how the single funcWrap can
            // serve every method.
            JSValue data = JS_NewObjectClass(ctx, int(container->functionDataClassId));
            if (JS_IsException(data)) {
                JS_FreeValue(ctx, ctor);
                JS_FreeValue(ctx, proto);
                return JS_EXCEPTION;
            }
            BindingRecord* method = newRecord(ctx);
            if (!method) {
                JS_FreeValue(ctx, data);
                JS_FreeValue(ctx, ctor);
                JS_FreeValue(ctx, proto);
                return JS_EXCEPTION;
            }
            method->callback = reinterpret_cast<void*>(d.method);
            method->data = d.data;
            JS_SetOpaqueByIndex(data, 1, method);
            JSValue fn = JS_NewCFunctionData(ctx, &funcWrap, 0, 0, 1, &data);
            JS_FreeValue(ctx, data);
            JS_DefinePropertyValueStr(ctx, d.is_static ? ctor : proto, name, fn,
                                      JS_PROP_WRITABLE | JS_PROP_ENUMERABLE | JS_PROP_CONFIGURABLE);
        }
    }
    if (!statics.empty())
        JS_SetPropertyFunctionList(ctx, ctor, statics.data(), int(statics.size()));
    if (!instances.empty())
        JS_SetPropertyFunctionList(ctx, proto, instances.data(), int(instances.size()));
    JS_FreeValue(ctx, proto);
    // The map entry is created here if it is missing; an entry from another context first gives up
    // its constructor. The duplicate below keeps one reference in the cache and leaves the other
    // to the caller.
    JSClassBuild& build = container->builds[definition.serial];
    freeBuild(container, build);
    build.classId = classId;
    build.context = ctx;
    build.constructor = JS_DupValue(ctx, ctor);
    return ctor;
}

// The end of a runtime's script state: its cached constructors go before the runtime does.
void releaseBuilds(JSContext* ctx) {
    LunapiGlobalContainer* container = containerOf(JS_GetRuntime(ctx));
    if (!container)
        return;
    for (auto& entry : container->builds)
        freeBuild(container, entry.second);
    container->builds.clear();
}

// A null container is allowed: the old one is freed and containerOf then answers null, as for an
// unknown runtime.
void setContainer(JSRuntime* rt, LunapiGlobalContainer* container) {
    LunapiGlobalContainer* old = nullptr;
    {
        std::lock_guard<std::mutex> guard(gContainerLock);
        auto it = gContainerMap().find(rt);
        if (it != gContainerMap().end()) {
            old = it->second;
            it->second = container;
        } else {
            gContainerMap()[rt] = container;
        }
    }
    // Deleted after the lock is released, so other windows do not wait while the cells are freed.
    delete old;
}

void freeContainers() {
    std::unordered_map<JSRuntime*, LunapiGlobalContainer*> old;
    {
        std::lock_guard<std::mutex> guard(gContainerLock);
        // The swap empties the shared map in one step, so containerOf finds nothing by the time
        // the containers are deleted.
        old.swap(gContainerMap());
    }
    for (auto& entry : old)
        delete entry.second;
}

} // namespace lunapi
} // namespace tovri

extern "C" {

// Native objects.

lunapi_value__* lunapi_create_native_object(lunapi_env__* env, const void* type_id, void* object, bool unowned) {
    if (!env)
        return nullptr;
    JSContext* ctx = toContext(env);
    JSClassDefinition* definition = findJsClassByID(type_id);
    if (!definition || definition->scriptClassId == 0)
        return nullptr;
    LunapiGlobalContainer* container = containerOf(JS_GetRuntime(ctx));
    if (!container)
        return nullptr;
    // The class as built in this runtime: an id registered by another window's runtime is never used here.
    auto built = container->classOfType.find(type_id);
    if (built == container->classOfType.end())
        return nullptr;
    // An object already filed for this pointer is returned in the container's own heap cell, not
    // in a scope cell, which keeps one script object per owned native object.
    auto existing = container->nativeObjects.find(object);
    if (existing != container->nativeObjects.end())
        return toHandle(existing->second);
    JSValue* cell = takeCell(ctx, JS_NewObjectClass(ctx, int(built->second)));
    // Without a scope the result is a null handle; if the object could not be created, the handle
    // holds the exception marker.
    if (!cell || JS_IsException(*cell))
        return toHandle(cell);
    JS_SetOpaqueByIndex(*cell, 0, object);
    // An unowned object gets neither a record nor a map entry. Its native object is not finalized
    // with it, and a second call with the same pointer creates a second script object.
    if (unowned)
        return toHandle(cell);
    auto* record = static_cast<BindingRecord*>(js_mallocz(ctx, sizeof(BindingRecord)));
    if (record) {
        record->finalizer = definition->finalizer;
        JS_SetOpaqueByIndex(*cell, 1, record);
    }
    container->addCData(object, *cell);
    return toHandle(cell);
}

void* lunapi_get_native_object_ptr(lunapi_env__* env, lunapi_value__* value) {
    if (!env || !value)
        return nullptr;
    LunapiGlobalContainer* container = containerOf(JS_GetRuntime(toContext(env)));
    // Only objects of addon classes carry a native pointer in slot 0; other objects keep their own data there.
    if (!addonClassOf(container, *toCell(value)))
        return nullptr;
    // The result is null as well when the native constructor returned no pointer.
    return JS_GetOpaqueByIndex(*toCell(value), 0);
}

bool lunapi_is_native_object(lunapi_env__* env, const void* type_id, lunapi_value__* value) {
    if (!env || !value)
        return false;
    JSClassDefinition* definition = findJsClassByID(type_id);
    if (!definition || definition->scriptClassId == 0)
        return false;
    LunapiGlobalContainer* container = containerOf(JS_GetRuntime(toContext(env)));
    const JSClassID id = addonClassOf(container, *toCell(value));
    if (!id || !JS_GetOpaqueByIndex(*toCell(value), 0))
        return false;
    // The object's class must be the class of type_id or a class derived from it: an addon must not take one
    // class's object for another's.
    const void* type = container->typeOfClass[id];
    // Follows the super type ids upwards from the object's own type. If C derives from B and B
    // from A, an object of C asked for A matches on the third step, while an object of A asked for
    // C runs out of super types and gives false. The depth limit ends a looping chain.
    for (int depth = 0; type && depth < kMaxClassDepth; ++depth) {
        if (type == type_id)
            return true;
        const JSClassDefinition* d = findJsClassByID(type);
        type = d ? d->superTypeId : nullptr;
    }
    return false;
}

// Descriptors.

lunapi_type_info__* lunapi_alloc_type_infos(size_t count) {
    // A count of 0 still allocates one entry, so null means that the allocation failed.
    const size_t n = count ? count : 1;
    void* p = tovri::memory::Malloc(n * sizeof(lunapi_type_info__));
    if (p)
        memset(p, 0, n * sizeof(lunapi_type_info__));
    return static_cast<lunapi_type_info__*>(p);
}

void lunapi_set_type_info(lunapi_type_info__* infos, size_t index, const char* name, bool flag1, bool flag2, bool flag3,
                          bool flag4) {
    if (!infos)
        return;
    // The index must lie below the count given to lunapi_alloc_type_infos.
    lunapi_type_info__& t = infos[index];
    t.name = name;
    t.flag1 = flag1;
    t.flag2 = flag2;
    t.flag3 = flag3;
    t.flag4 = flag4;
}

lunapi_signature_info__* lunapi_create_signature_info(lunapi_type_info__* return_type, size_t param_count,
                                                      lunapi_type_info__* param_types) {
    auto* s = static_cast<lunapi_signature_info__*>(tovri::memory::Malloc(sizeof(lunapi_signature_info__)));
    if (s) {
        // The signature refers to both type blocks without copying them. Once it is attached to a
        // method, lunapi_define_class frees all three, so two methods must not share a signature
        // or a type block.
        s->return_type = return_type;
        s->param_count = param_count;
        s->param_types = param_types;
    }
    return s;
}

lunapi_property_descriptor__* lunapi_alloc_property_descriptors(size_t count) {
    const size_t n = count ? count : 1;
    void* p = tovri::memory::Malloc(n * sizeof(lunapi_property_descriptor__));
    if (p)
        memset(p, 0, n * sizeof(lunapi_property_descriptor__));
    return static_cast<lunapi_property_descriptor__*>(p);
}

void lunapi_set_method_info(lunapi_property_descriptor__* descriptors, size_t index, const char* name, bool is_static,
                            lunapi_callback method, void* data, lunapi_signature_info__* signature) {
    if (!descriptors)
        return;
    // getter and setter are left as the zeroed allocation set them. They have to be null here,
    // because createJsClass and lunapi_define_class test them first and would treat the entry as a
    // property.
    lunapi_property_descriptor__& d = descriptors[index];
    d.name = name;
    d.is_static = is_static;
    d.method = method;
    d.data = data;
    d.extra = signature;
}

void lunapi_set_property_info(lunapi_property_descriptor__* descriptors, size_t index, const char* name, bool is_static,
                              lunapi_callback getter, lunapi_callback setter, void* word1, void* word2) {
    if (!descriptors)
        return;
    lunapi_property_descriptor__& d = descriptors[index];
    d.name = name;
    d.is_static = is_static;
    d.getter = getter;
    d.setter = setter;
    d.data = word1;
    // lunapi_define_class passes this word to tovri::memory::Free, so a block given here must come
    // from that allocator and belong to this descriptor alone.
    d.extra = word2;
}

void lunapi_define_class(const void* type_id, const void* super_type_id, const char* name,
                         lunapi_constructor constructor, lunapi_finalizer finalizer, size_t count,
                         lunapi_property_descriptor__* descriptors) {
    // Registration copies the descriptors, so it has to come before the loop that frees their
    // parts. The module and file names are those of the load running on this thread, and a null
    // array counts as zero members.
    registerJsClass(type_id, super_type_id, stringT(name ? name : ""), currentModuleName(), currentFileName(),
                    constructor, finalizer, descriptors ? count : 0, descriptors);
    // The engine owns the descriptors from here: what the table allocated for them goes.
    for (size_t i = 0; descriptors && i < count; ++i) {
        lunapi_property_descriptor__& d = descriptors[i];
        // Tests in the same order as createJsClass, so an entry is released as the kind it was
        // built as: extra is a plain block for a property and a signature with two type blocks for
        // a method.
        if (d.getter || d.setter) {
            tovri::memory::Free(d.extra);
        } else if (d.method && d.extra) {
            auto* signature = static_cast<lunapi_signature_info__*>(d.extra);
            tovri::memory::Free(signature->return_type);
            tovri::memory::Free(signature->param_types);
            tovri::memory::Free(signature);
        }
    }
    // The array itself goes last, after the loop has read it. The addon must not use it, or the
    // signatures attached to it, after this call.
    tovri::memory::Free(descriptors);
}

} // extern "C"
