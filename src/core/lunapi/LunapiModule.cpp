// Addon loading and the script module "lunapi": the function table, lunapi_load_addon with the registration
// class lookup, the module's load and find, and the hooks on window script states.
#include "bx/filepath.h"
#include "common/private/BxUtil.h"
#include "core/helper/Log.h"
#include "core/helper/TaskQueue.h"
#include "core/html/window/H5Window.h"
#include "core/loadlib/TwLibLoader.h"
#include "core/lunapi/Lunapi.h"
#include "core/lunapi/LunapiEntries.h"
#include "core/script/runtime/BuiltinScripts.h"
#include "core/script/runtime/ScriptContext.h"
#include "core/script/page/ScriptState.h"
#include "objc/ClassRuntime.h"

#include <cstring>
#include <exception>
#include <mutex>
#include <vector>

using namespace tovri::lunapi;

namespace tovri {
namespace lunapi {

// Addons reach an entry by its position, as the table is filled in the field order of
// lunapi_function_table. Moving, inserting or removing a line shifts the later ones:
// lunapi_create_null is at 0, lunapi_call_function at 57 and lunapi_define_class at 64, and an
// addon built for another order would call the wrong function. The closing null takes position 65.
// The table has static lifetime, so the address given to an addon stays valid.
const lunapi_function_table gFuncs = {
    &lunapi_create_null,
    &lunapi_create_undefined,
    &lunapi_create_boolean,
    &lunapi_create_int32,
    &lunapi_create_uint32,
    &lunapi_create_int64,
    &lunapi_create_uint64,
    &lunapi_create_double,
    &lunapi_create_string_utf8,
    &lunapi_get_value_bool,
    &lunapi_get_value_int32,
    &lunapi_get_value_uint32,
    &lunapi_get_value_int64,
    &lunapi_get_value_uint64,
    &lunapi_get_value_double,
    &lunapi_get_value_string_utf8,
    &lunapi_is_null,
    &lunapi_is_undefined,
    &lunapi_is_boolean,
    &lunapi_is_int32,
    &lunapi_is_uint32,
    &lunapi_is_int64,
    &lunapi_is_uint64,
    &lunapi_is_double,
    &lunapi_is_string,
    &lunapi_is_object,
    &lunapi_is_function,
    &lunapi_create_native_object,
    &lunapi_get_native_object_ptr,
    &lunapi_is_native_object,
    &lunapi_create_ref,
    &lunapi_get_value_ref,
    &lunapi_update_value_ref,
    &lunapi_is_ref,
    &lunapi_get_args_len,
    &lunapi_get_arg,
    &lunapi_get_env,
    &lunapi_get_this,
    &lunapi_get_holder,
    &lunapi_add_return,
    &lunapi_throw_by_string,
    &lunapi_hold_env,
    &lunapi_get_env_from_holder,
    &lunapi_duplicate_env_holder,
    &lunapi_release_env_holder,
    &lunapi_open_scope,
    &lunapi_has_caught,
    &lunapi_get_exception_as_string,
    &lunapi_close_scope,
    &lunapi_hold_value,
    &lunapi_duplicate_value_holder,
    &lunapi_release_value_holder,
    &lunapi_get_value_from_holder,
    &lunapi_get_property,
    &lunapi_set_property,
    &lunapi_get_property_uint32,
    &lunapi_set_property_uint32,
    &lunapi_call_function,
    &lunapi_alloc_type_infos,
    &lunapi_set_type_info,
    &lunapi_create_signature_info,
    &lunapi_alloc_property_descriptors,
    &lunapi_set_method_info,
    &lunapi_set_property_info,
    &lunapi_define_class,
    nullptr,
};

// -1 means that no callback is registered. init and unInit test the sign, so repeating either one
// neither adds a callback twice nor removes one twice.
int gOnWindowScriptStateInitHandle = -1;
int gOnWindowScriptStateDoneHandle = -1;

namespace {

// The placeholder starts at the second of the four underscores before magic and ends at the third
// of the four after xx, so one underscore stays on each side of the module name: module foo gives
// lunapi_register_foo_v2.
const char kClassPattern[] = "lunapi_register____magic_module_name_xx____v2";
const char kPlaceholder[] = "___magic_module_name_xx___";
const char kSelector[] = "initlib:";

// Bound addons by normalised path + module; never cleared. The lock is held for a whole binding (the lookup,
// initlib: and the record), so views binding one addon at once call initlib: once and the later ones find it
// bound with its classes defined; recursive, as initlib: may bind another addon.
std::recursive_mutex gHandlersLock;
// Built on first use and never destroyed, so code that runs during static construction or at exit
// still finds it. The reference may be used only while gHandlersLock is held.
std::unordered_map<stringT, bool>& gHandlersStatus() {
    static auto* map = new std::unordered_map<stringT, bool>();
    return *map;
}

using InitLib = void (*)(void*);

// The addons' shut-down hooks, for the life of the process.
struct ShutdownHook {
    void (*hook)(void*);
    void* data;
};
std::mutex gShutdownHooksLock;
// Use the list only under gShutdownHooksLock and keep no reference to an element past it, since a
// push_back may move the elements.
std::vector<ShutdownHook>& shutdownHooks() {
    static auto* hooks = new std::vector<ShutdownHook>();
    return *hooks;
}

// Last added first, outside the lock: a hook may add another (for the next shut-down).
void runShutdownHooks() {
    std::vector<ShutdownHook> hooks;
    {
        std::lock_guard<std::mutex> guard(gShutdownHooksLock);
        // The list is copied and not emptied, so its hooks stay registered and run again at the
        // next shut-down. With A added before B, each shut-down calls B and then A.
        hooks = shutdownHooks();
    }
    for (auto it = hooks.rbegin(); it != hooks.rend(); ++it)
        it->hook(it->data);
}

// The library of an addon framework path ("a/N.framework" -> "a/N.framework/N"), opened only from the
// directories the host allows: a relative path along the library search list, an absolute one inside an
// allowed directory.
dllmgr::dll_shared openAddonLibrary(const stringT& framework) {
    dllmgr::dll_shared lib;
    const size_t slash = framework.rfind('/');
    const stringT file = slash == stringT::npos ? framework : framework.substr(slash + 1);
    static const char kSuffix[] = ".framework";
    const size_t n = sizeof(kSuffix) - 1;
    // The size test is strict, so a file named just .framework is not cut down to nothing. For
    // N.framework the file has 11 characters and the suffix 10, which leaves N.
    const bool suffixed = file.size() > n && strcmp(file.c_str() + file.size() - n, kSuffix) == 0;
    const stringT base = suffixed ? file.substr(0, file.size() - n) : file;
    // Empty only when the path is empty or ends in a slash, where there is no name to build a
    // library path from.
    if (base.empty())
        return lib;
    const stringT library = framework + "/" + base;
    loadlib::TwLibLoader* loader = loadlib::TwLibLoader::get();
    if (!library.empty() && library[0] == '/') {
        // An absolute path must already be in normal form: if normalizeFilePath would change it,
        // the comparison fails and the path is refused, so the directory text that is checked is
        // the one that is opened. The name check gets the path without its leading slash, and the
        // directory check gets the framework directory, not the library file.
        const stringT dir = bxutil::normalizeFilePath(framework.c_str());
        const stringT rest = library.substr(1);
        if (dir == framework && loadlib::TwLibLoader::isSafeLibName(rest) && loader->isAllowedDir(dir))
            lib = loader->openCheckedLibrary(library);
        else
            log::logV(nullptr, LG_Engine, LL_Error, "lunapi_load_addon %s refused: outside the allowed directories",
                      framework.c_str());
        return lib;
    }
    // A relative path has no directory of its own to compare, so here the name check alone decides
    // before the search list is tried.
    if (!loadlib::TwLibLoader::isSafeLibName(library)) {
        log::logV(nullptr, LG_Engine, LL_Error, "lunapi_load_addon %s refused: outside the allowed directories",
                  framework.c_str());
        return lib;
    }
    return loader->openFromLibPaths(library);
}

// The script function load(path, module, prefix), with prefix optional. The result of
// lunapi_load_addon is not passed on: the script gets undefined whether or not the addon was
// bound.
JSValue lunapiLoad(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    // A missing argument is converted from undefined and gives the text undefined; a null pointer
    // comes only from a conversion that failed.
    const char* path = JS_ToCString(ctx, argc > 0 ? argv[0] : JS_UNDEFINED);
    // Skipped when the first conversion failed, so that no second conversion runs with an
    // exception pending.
    const char* module = path ? JS_ToCString(ctx, argc > 1 ? argv[1] : JS_UNDEFINED) : nullptr;
    if (path && module) {
        stringT full(path);
        // The prefix goes in front of the path with nothing between them: path b/N with prefix a/
        // loads a/b/N. A prefix that cannot be converted counts as empty, and its exception is
        // dropped at the end.
        if (argc == 3) {
            const char* prefix = JS_ToCString(ctx, argv[2]);
            stringT prefixed(prefix ? prefix : "");
            prefixed += full;
            full = prefixed;
            JS_FreeCString(ctx, prefix);
        }
        // Per thread and owned: views loading addons at once each file their classes under their own names.
        CurrentLoadNames names(full, stringT(module));
        // names has to be alive during this call, because the addon defines its classes inside
        // initlib:. It holds the path as the script gave it, before lunapi_load_addon makes a
        // framework path of it.
        lunapi_load_addon(full.c_str(), module);
    }
    // JS_FreeCString accepts null, so a conversion that failed or was skipped needs no test here.
    JS_FreeCString(ctx, path);
    JS_FreeCString(ctx, module);
    // load never throws: a text that could not be made is only dropped.
    if (JS_HasException(ctx))
        JS_FreeValue(ctx, JS_GetException(ctx));
    return JS_UNDEFINED;
}

// The script function find(module, class). An unknown class and a failed conversion both give
// undefined with no exception. What createJsClass returns goes to the script as it is, since
// pending exceptions are dropped only on the other branch.
JSValue lunapiFind(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    const char* module = JS_ToCString(ctx, argc > 0 ? argv[0] : JS_UNDEFINED);
    const char* cls = module ? JS_ToCString(ctx, argc > 1 ? argv[1] : JS_UNDEFINED) : nullptr;
    JSValue result = JS_UNDEFINED;
    if (module && cls) {
        if (JSClassDefinition* definition = findJsClassByName(stringT(module), stringT(cls)))
            result = createJsClass(ctx, *definition);
    } else if (JS_HasException(ctx)) {
        JS_FreeValue(ctx, JS_GetException(ctx));
    }
    JS_FreeCString(ctx, module);
    JS_FreeCString(ctx, cls);
    return result;
}

// The engine calls this when the module is first imported, later than initModuleLunapi. The names
// listed here have to match those declared there with JS_AddModuleExport, or the engine refuses to
// set the export.
int jsLunapiInit(JSContext* ctx, JSModuleDef* m) {
    JSCFunctionListEntry kFunctions[2] = {};
    const struct {
        const char* name;
        JSCFunction* fn;
    } kExports[] = {{"load", &lunapiLoad}, {"find", &lunapiFind}};
    for (int i = 0; i < 2; ++i) {
        kFunctions[i].name = kExports[i].name;
        kFunctions[i].prop_flags = JS_PROP_WRITABLE | JS_PROP_CONFIGURABLE;
        kFunctions[i].def_type = JS_DEF_CFUNC;
        // This is only the length property that scripts see; load still finds its third argument
        // through argc.
        kFunctions[i].u.func.length = 2;
        kFunctions[i].u.func.cproto = JS_CFUNC_generic;
        kFunctions[i].u.func.cfunc.generic = kExports[i].fn;
    }
    JSRuntime* rt = JS_GetRuntime(ctx);
    // The class id belongs to the runtime, so it is kept in that runtime's container, which
    // initModuleLunapi has set before the module can be imported.
    const JSClassID id = functionDataClassId(rt);
    if (LunapiGlobalContainer* container = containerOf(rt))
        container->functionDataClassId = id;
    return JS_SetModuleExportList(ctx, m, kFunctions, int(sizeof(kFunctions) / sizeof(kFunctions[0])));
}

void onScriptStateInit(H5Window*, script::ScriptState* state) {
    if (!state)
        return;
    // The module is registered before the built-in script runs, so that an import of lunapi in
    // that script can be resolved.
    initModuleLunapi(state->getContext());
    state->doBuffer(script::builtin::kLunapiInit, script::builtin::kLunapiInitSize, "lunapi?line=0");
}

void onScriptStateDone(H5Window*, script::ScriptState* state) {
    if (state)
        unInitModuleLunapi(state->getContext());
}

} // namespace

// The registration class of an addon: its class method initlib: called with the table. The framework name is
// where the class's library is, when it is not yet in the process.
bool loadFrameworkLunapi(const char* frameworkName, const char* className, const char* selector, const void* table) {
    const char* fw = frameworkName ? frameworkName : "";
    const char* cls = className ? className : "";
    const char* sel = selector ? selector : "";
    objc::platformLog("TwLunapiFrameworkLoader loadFramework frameworkName:%s  ns_class:%s", fw, cls);
    // Two lookups, so that a missing class can be told from a class without the method. A class
    // that is already in the process is taken as it is: no library is opened for it, even if the
    // method is missing.
    bool exists = objc::classExists(cls);
    auto imp = reinterpret_cast<InitLib>(objc::lookupClassMethod(cls, sel));
    if (!imp && !exists) {
        dllmgr::dll_shared lib = openAddonLibrary(stringT(fw));
        if (lib.valid()) {
            imp = reinterpret_cast<InitLib>(objc::lookupClassMethodIn(lib.handle, cls, sel));
            // Without the method, an exported symbol named after the class plus _class still shows
            // that the class is there. The log then names the missing selector and not a missing
            // class.
            exists = imp || dllmgr::getDllExport(lib, stringT(cls) + "_class");
            // From now on the class is in the process, as a loaded framework's classes are.
            if (imp)
                objc::registerClassMethod(cls, sel, reinterpret_cast<void*>(imp));
        }
    }
    if (!imp && !exists) {
        objc::platformLog("TwLunapiFrameworkLoader loadFramework %s can not found class:%s", fw, cls);
        return false;
    }
    if (!imp) {
        objc::platformLog("TwLunapiFrameworkLoader loadFramework %s can not found selector initlib", fw);
        return false;
    }
    bool ok = true;
    // No exception crosses the engine: one that initlib: raises is logged and the load fails.
    try {
        // The cast only fits the void* parameter: the table is a const object, so an addon must
        // not write through the pointer. Coming from lunapi_load_addon, this call runs with
        // gHandlersLock held.
        imp(const_cast<void*>(table));
    } catch (const std::exception& e) {
        objc::platformLog("TwLunapiFrameworkLoader loadFramework Exception: %s", e.what());
        ok = false;
    } catch (...) {
        objc::platformLog("TwLunapiFrameworkLoader loadFramework Exception: %s", "unknown exception");
        ok = false;
    }
    objc::platformLog("TwLunapiFrameworkLoader loadFramework finally");
    return ok;
}

// Gives true only if initlib: was found and returned without an exception.
bool LoadIosFrameworkLunapi(const char* frameworkName, const char* className, const void* table) {
    return loadFrameworkLunapi(frameworkName, className, kSelector, table);
}

void init() {
    if (gOnWindowScriptStateInitHandle < 0)
        gOnWindowScriptStateInitHandle = H5Window::containerScriptStateCreated().add(&onScriptStateInit);
    if (gOnWindowScriptStateDoneHandle < 0)
        gOnWindowScriptStateDoneHandle = H5Window::containerScriptStateDestroyed().add(&onScriptStateDone);
}

// The order matters. The window callbacks are removed first, so no script state enters or leaves
// the addon layer during the teardown. The shut-down hooks run next, while the class register and
// the containers still exist, and clearLunapi frees those last.
void unInit() {
    if (gOnWindowScriptStateInitHandle >= 0)
        H5Window::containerScriptStateCreated().remove(gOnWindowScriptStateInitHandle);
    if (gOnWindowScriptStateDoneHandle >= 0)
        H5Window::containerScriptStateDestroyed().remove(gOnWindowScriptStateDoneHandle);
    gOnWindowScriptStateInitHandle = -1;
    gOnWindowScriptStateDoneHandle = -1;
    runShutdownHooks();
    clearLunapi();
}

void initModuleLunapi(JSContext* ctx) {
    // Set before the module is made, because jsLunapiInit looks the container up by runtime.
    setContainer(JS_GetRuntime(ctx), new LunapiGlobalContainer());
    JSModuleDef* m = JS_NewCModule(ctx, "lunapi", &jsLunapiInit);
    if (!m)
        return;
    // Exports have to be declared before the module is linked; jsLunapiInit gives them their
    // functions later.
    JS_AddModuleExport(ctx, m, "load");
    JS_AddModuleExport(ctx, m, "find");
}

// Runs for one script state as it is destroyed, whereas clearLunapi runs at the end of unInit for
// the whole layer.
void unInitModuleLunapi(JSContext* ctx) {
    clearJsClassRegister();
    releaseBuilds(ctx);
}

void clearLunapi() {
    freeJsClassRegister();
    freeContainers();
}

} // namespace lunapi
} // namespace tovri

// Turns the path into a framework path and the module into a class name, then has initlib: called
// with the table. True means that this very call bound the addon: one bound earlier gives false,
// just as a failure does. A failure is not recorded, so a later call tries again.
extern "C" bool lunapi_load_addon(const char* path, const char* module) {
    // Backslashes become slashes before the key is built, so both spellings of a path count as one
    // addon.
    stringT p(path ? path : "");
    for (size_t i = 0; i < p.size(); ++i)
        if (p[i] == '\\')
            p[i] = '/';
    const size_t slash = p.rfind('/');
    // A bare name gets ./ in front so that it takes the branch below: N becomes ./N.framework and
    // then N.framework in the main module's directory. By contrast, a/N stays the relative
    // a/N.framework and /x/N stays absolute.
    const stringT dir = slash == stringT::npos ? stringT("./") : p.substr(0, slash + 1);
    const stringT file = slash == stringT::npos ? p : p.substr(slash + 1);
    stringT full = dir + file + ".framework";
    if (full.size() >= 2 && full[0] == '.' && full[1] == '/') {
        const stringT rest = full.substr(2);
        const stringT main = bxutil::getMainModulePath();
        const stringT mainDir = main.empty() ? stringT()
                                             : stringT(bx::FilePath(main.c_str()).getPath().getPtr(),
                                                       bx::FilePath(main.c_str()).getPath().getLength());
        // When the main module's path is not known, the name stays relative, and openAddonLibrary
        // looks for it along the search list.
        full = mainDir.empty() ? rest : mainDir / rest;
    }
    const stringT name(module ? module : "");
    // The module is part of the key, so one framework can serve several modules, each bound once
    // under its own name.
    const stringT key = full + name;
    std::lock_guard<std::recursive_mutex> guard(gHandlersLock);
    if (gHandlersStatus().count(key)) {
        tovri::log::logV(nullptr, tovri::LG_Engine, tovri::LL_Log, "Try load addon already loaded %s !", key.c_str());
        return false;
    }
    stringT cls(kClassPattern);
    const size_t at = cls.find(kPlaceholder);
    // sizeof counts the closing NUL of the placeholder, hence the - 1; without it the underscore
    // before v2 would be lost.
    cls = cls.substr(0, at) + name + cls.substr(at + sizeof(kPlaceholder) - 1);
    // The key is recorded only after initlib: has returned. An initlib: must therefore not load
    // its own addon again: the recursive lock lets the same thread in, the key is not there yet,
    // and the binding would start over.
    const bool ok = LoadIosFrameworkLunapi(full.c_str(), cls.c_str(), &gFuncs);
    if (ok)
        gHandlersStatus()[key] = true;
    return ok;
}

// Host services for an addon's bridge (here, beside the table, so that a program linking the engine statically
// has them whenever it has the addon layer).

using tovri::ActionTask;
using tovri::H5Window;
using tovri::H5WindowRef;

// 0 stands for no window, whether env is null or no window is found for its context.
extern "C" int32_t lunapi_env_window(lunapi_env__* env) {
    if (!env)
        return 0;
    H5WindowRef window = H5Window::get(toContext(env));
    return window ? window->getId() : 0;
}

// Null when the window is gone or has no script state, so look the environment up again for each
// use and do not keep it beside the id.
extern "C" lunapi_env__* lunapi_window_env(int32_t window_id) {
    H5WindowRef window = H5Window::get(int(window_id));
    if (!window || !window->scriptState())
        return nullptr;
    return toEnv(window->scriptState()->getContext());
}

// The call takes over data: either task receives it, or drop does when the window or its state is
// gone by then, or when posting fails. After a false result the caller must not release data, as
// it has already gone to drop.
extern "C" bool lunapi_post_window_task(int32_t window_id, void (*task)(void*), void (*drop)(void*), void* data) {
    // Captures the id and not the environment, since the window may close between the posting and
    // the run.
    std::function<void()> action = [window_id, task, drop, data]() {
        lunapi_env__* env = lunapi_window_env(window_id);
        if (!env || !task) {
            if (drop)
                drop(data);
            return;
        }
        JSContext* ctx = toContext(env);
        script::ScopeContext current(ctx);
        lunapi_scope__ scope;
        // The task may make values, and takeCell refuses them without an open scope. This one
        // lives on the stack, so it must be closed before the function returns.
        openScope(ctx, scope);
        task(data);
        closeScope(scope);
        // No script called this task, so nobody else would receive an exception it left pending;
        // it is taken out of the context and reported here.
        if (JS_HasException(ctx))
            script::reportError(ctx, JS_GetException(ctx));
    };
    std::function<void()> fallback = [drop, data]() {
        if (drop)
            drop(data);
    };
    auto* t = new ActionTask(std::move(action), std::move(fallback));
    if (H5Window::postTask(int(window_id), t))
        return true;
    // Never run: the task's fallback drops the data.
    delete t;
    return false;
}

// Entries are neither compared nor removed: the same pair added twice runs twice at each
// shut-down, and data has to stay valid for as long as shut-downs can happen.
extern "C" void lunapi_add_shutdown_hook(void (*hook)(void* data), void* data) {
    if (!hook)
        return;
    std::lock_guard<std::mutex> guard(gShutdownHooksLock);
    shutdownHooks().push_back({hook, data});
}

extern "C" lunapi_value__* lunapi_get_global(lunapi_env__* env) {
    if (!env)
        return nullptr;
    JSContext* ctx = toContext(env);
    // JS_GetGlobalObject returns a new reference, which takeCell hands to the open scope; with no
    // scope open it is freed and the result is null.
    return toHandle(takeCell(ctx, JS_GetGlobalObject(ctx)));
}
