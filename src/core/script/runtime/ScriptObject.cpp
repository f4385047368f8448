/*
 * Out-of-line half of the wrapper code: it attaches records to script objects, gives wrappers
 * their "__name" and maps engine class ids to script class names. A record's flags decide how its
 * pointer is read and released, so the pointer and flags must change together. Names are cached in
 * the context's record, while the class table is shared by the whole process and therefore atomic.
 */
#include "core/script/runtime/ScriptObject.h"

#include "core/script/runtime/ScriptClass.h"
#include "core/script/runtime/ScriptVar.h"

#include <atomic>
#include <cstdarg>
#include <cstring>

namespace script {

namespace {

constexpr unsigned kMaxClassIds = 4096;
// Indexed by engine class id; an entry is null until registered. Only the pointer is stored, so
// the name must outlive its use here.
std::atomic<const char*> sWrapperClassNames[kMaxClassIds];

} // namespace

JSValue ScriptObject::push(JSContext* ctx, const ScriptVar& v) {
    // The caller gets a reference of its own and must free it; the holder keeps its own.
    return JS_DupValue(ctx, v.value());
}

void ScriptObject::bindRawUserData(JSContext* ctx, JSValueConst wrapper, ScriptBinding* object) {
    if (!object || !JS_IsObject(wrapper))
        return;
    auto* ud = static_cast<UserData*>(memAlloc(ctx, sizeof(UserData)));
    if (!ud)
        return;
    // With no flags set, the collector frees only this record and leaves the object alone.
    ud->flags = 0;
    ud->ptr = object;
    setName(ctx, wrapper, object->SCRIPT_typename());
    JS_SetOpaque(wrapper, ud);
}

void ScriptObject::holdStrongly(ScriptBinding* object) {
    if (!object || !object->isBound())
        return;
    JSContext* ctx = object->getScriptContext();
    JSValue wrapper = object->getThisPtr(ctx);
    if (!JS_IsObject(wrapper))
        return;
    auto* ud = static_cast<UserData*>(JS_GetOpaqueRaw(wrapper));
    if (ud && (ud->flags & UserData::kOwned) && (ud->flags & UserData::kWeak)) {
        // The new holder is a separate heap allocation, so kInline stays unset and gcUserdata
        // deletes it instead of only running its destructor. With kStrong set, object_gc_mark also
        // starts marking through the object.
        auto* strong = new UDObjectPtr<ScriptBinding>(object);
        delete static_cast<UDHolder*>(ud->ptr);
        ud->ptr = static_cast<UDHolder*>(strong);
        ud->flags = UserData::kOwned | UserData::kStrong;
    }
    // Gives back the reference getThisPtr returned; the object's binding is unchanged.
    JS_FreeValue(ctx, wrapper);
}

bool ScriptObject::isBaseTypeOf(JSContext*, const char* name, const char* base) {
    const stringT n(name ? name : ""), b(base ? base : "");
    return n == b || ScriptRegsitryHelper::isSuperOf(n, b);
}

ScriptVar ScriptObject::error(JSContext* ctx, const char* format, ...) {
    va_list args;
    va_start(args, format);
    stringT text = stringT::formatV(format, args);
    va_end(args);
    // Passed through "%s" so that a percent sign in the finished text is not read as a format
    // again.
    return ScriptVar(ctx, script::error(ctx, "%s", text.c_str()), false);
}

void ScriptObject::setName(JSContext* ctx, JSValueConst wrapper, const char* typeName) {
    if (!typeName)
        typeName = "";
    // Enumerable, neither writable nor configurable: a script cannot make a wrapper name another class.
    ScriptContextData* data = contextData(ctx);
    if (!data) {
        JS_DefinePropertyValueStr(ctx, wrapper, "__name", JS_NewString(ctx, typeName), JS_PROP_ENUMERABLE);
        return;
    }
    // The context keeps the atom and one string per class name (a class's name is one literal; the text is
    // compared too, as a module's literal may be gone): a wrapper costs neither a lookup of the atom's text nor a
    // string of its own.
    if (data->nameAtom == JS_ATOM_NULL)
        data->nameAtom = JS_NewAtom(ctx, "__name");
    JSValue name = JS_UNDEFINED;
    for (const auto& known : data->typeNames)
        if (known.name == typeName && std::strcmp(known.text.c_str(), typeName) == 0) {
            name = JS_DupValue(ctx, known.value);
            break;
        }
    if (JS_IsUndefined(name)) {
        name = JS_NewString(ctx, typeName);
        // The cache takes a second reference, because defining the property below consumes the
        // first. A failed string is not cached.
        if (!JS_IsException(name))
            data->typeNames.push_back({typeName, stringT(typeName), JS_DupValue(ctx, name)});
    }
    JS_DefinePropertyValue(ctx, wrapper, data->nameAtom, name, JS_PROP_ENUMERABLE);
}

bool ScriptObject::readTypeName(JSContext* ctx, JSValueConst obj, stringT& out) {
    // Noted before the lookup, since the getter may run script and throw.
    const bool pending = JS_HasException(ctx);
    JSValue n = JS_GetPropertyStr(ctx, obj, "__name");
    bool ok = false;
    if (JS_IsString(n)) {
        out = tostring(ctx, n);
        ok = true;
    }
    JS_FreeValue(ctx, n);
    // A throwing "__name" getter leaves nothing behind; an earlier pending error stays.
    if (!pending && JS_HasException(ctx))
        JS_FreeValue(ctx, JS_GetException(ctx));
    return ok;
}

void ScriptObject::registerWrapperClass(unsigned classId, const char* name) {
    if (classId < kMaxClassIds)
        sWrapperClassNames[classId].store(name, std::memory_order_release);
}

const char* ScriptObject::wrapperClassName(JSValueConst obj) {
    const unsigned id = JS_GetClassID(obj);
    // Id 0 is what the engine gives for a value that is not an object.
    if (id == 0 || id >= kMaxClassIds)
        return nullptr;
    return sWrapperClassNames[id].load(std::memory_order_acquire);
}

} // namespace script
