#pragma once
// The native-module loader: the process-wide registry of modules registered statically, the library search
// list, the libraries it opened (with their users) and one module object per module and script context. It
// gives every window script context loadlib, unloadlib and the library-path functions. Script functions run on
// their window's thread, the tick hook on the global thread, registrations on any thread: mMutex (recursive)
// guards every table.
//
// Pages open native code only from directories the host allows: the executable's directory and those added
// with twAddAllowedLibDir. The search list holds only such directories, and a module name that is absolute or
// climbs out with ".." is refused.

#include "bx/mutex.h"
#include "core/loadlib/DllMgr.h"

#include <quickjs.h>

#include <cstdint>
#include <map>
#include <vector>

namespace script {
class CallStack;
class ScriptState;
} // namespace script

namespace tovri {

class H5Window;
struct TwLibInfor;

namespace loadlib {

using stringT = tinystl::stringT<Qallocator>;

class TwLibModule;

class TwLibLoader final {
public:
    // One library the loader opened.
    struct TwSharedLibHandle {
        int32_t mRefCount = 0;
        TwLibInfor* mLibInfor = nullptr;
        std::vector<dllmgr::dll_shared> mDepends;
        dllmgr::dll_shared mHandle;
    };

    virtual void onNewScriptEnv(H5Window* window, script::ScriptState* state);
    virtual void onDestroyScriptEnv(H5Window* window, script::ScriptState* state);

    // The loader, made on first use.
    static TwLibLoader* get();
    // Shut-down: with statically registered modules the loader stays (their libraries released), else it goes.
    static void destroy();

    // libs/Foo.framework -> Foo, libfoo.1.dylib -> libfoo; a name without '.' stays as it is.
    static stringT getLibBaseName(const stringT& name);
    // Base name + "_" + the context's id.
    static stringT makeLibKey(JSContext* ctx, const stringT& name);
    // "./" the executable's directory, "@/" the working directory, "$/" the engine library's directory, then
    // normalised; other texts unchanged.
    static stringT makeLibPath(const stringT& dir);
    // True when the descriptor may be used; each refusal is logged.
    static bool beCheckTwLinInfo(TwLibInfor* p_lib_infor);

    // Hooks the loader into the engine (script states, global tick) and adds the default directories.
    void init();
    void initDefaultDir();
    bool addStaticLibInfo(const stringT& name, TwLibInfor* info);

    // Script values are new references.
    JSValue importLibModule(JSContext* ctx, const stringT& name, const stringT& depends);
    JSValue unImportLibModule(JSContext* ctx, const stringT& name);
    JSValue libPath(JSContext* ctx);
    JSValue libAddPath(JSContext* ctx, const stringT& dir);
    JSValue libInsertPath(JSContext* ctx, const stringT& dir);
    JSValue libDeletePath(JSContext* ctx, const stringT& dir);
    void libClearPath(JSContext* ctx);
    // The search list joined with ";".
    stringT libPathText();

    TwLibInfor* getSharedLibInfo(const stringT& name, const stringT& depends);
    TwLibInfor* loadSharedLibModule(const stringT& name, const stringT& depends);
    TwLibInfor* loadSharedLibModule(const stringT& name, dllmgr::dll_shared& handle);
    TwLibModule* createLibModule(JSContext* ctx, const stringT& baseName, TwLibInfor* info, bool shared);
    bool freeLibModuleByKey(const stringT& key, bool envEnding);
    void freeLibModuleByEnv(script::ScriptState* state);
    void freeAllLibModule();
    void freeAllSharedLib();
    TwLibModule* findLibModuleById(uint32_t id);
    int32_t getLibModuleWinIdById(uint32_t id);
    int getLibModuleTidById(uint32_t id);
    TwLibInfor* getLibInfoByName(const stringT& name);

    // The host's allow-list. A directory must be absolute; it is added (normalised) to the list and to the
    // search list.
    bool addAllowedDir(const stringT& dir);
    // Whether a resolved directory is an allowed directory or lies below one. The writable root and everything
    // under it never are, whatever the host allows: pages put files there.
    bool isAllowedDir(const stringT& resolved);
    // Opens a library file once its real path (links followed) lies in an allowed directory and outside the
    // writable root; empty otherwise (logged).
    dllmgr::dll_shared openCheckedLibrary(const stringT& path);
    // Whether a library name stays inside the directory it is joined to (not absolute, no ".." part).
    static bool isSafeLibName(const stringT& name);
    // The error line of a name isSafeLibName refuses: it reaches outside the allowed directories.
    static void logRefusedName(const stringT& name);
    // Opens the file name (relative, safe) in the first search directory that has it; empty when none does.
    dllmgr::dll_shared openFromLibPaths(const stringT& fileName);

    const std::map<stringT, TwLibModule*>& libModules() const { return mLibModules; }
    bx::Mutex& mutex() { return mMutex; }

private:
    TwLibLoader();
    ~TwLibLoader();
    // A refused directory is a warning for the page's own calls; a default one (byDefault) is skipped quietly.
    bool addPath(JSContext* ctx, const stringT& dir, bool first, bool byDefault = false);
    void releaseSharedLib(TwSharedLibHandle& lib);

    bx::Mutex mMutex;
    std::map<stringT, TwLibInfor*> mStaticLibs;
    std::vector<stringT> mLibPaths;
    std::map<stringT, TwSharedLibHandle> mSharedLibs;
    std::map<stringT, TwLibModule*> mLibModules;
    int32_t mNextModuleId = 1;
    // Module objects by id, beside mLibModules (the calls find their module by id).
    std::map<uint32_t, TwLibModule*> mModulesById;
    std::vector<stringT> mAllowedDirs;
    bool mHooked = false;
    int mInitHandle = -1;
    int mDoneHandle = -1;
};

// Foo -> Foo.framework/Foo, Foo.framework -> Foo.framework/Foo, others unchanged.
void formatSharedLibName(const stringT& name, stringT& out);

extern TwLibLoader* gLibLoader;

// The bodies of the script globals (loadlib, unloadlib, libpath, addlibpath, insertlibpath, deletelibpath,
// clearlibpath).
int jsLibLoad(script::CallStack& stack);
int jsLibUnload(script::CallStack& stack);
int jsLibPath(script::CallStack& stack);
int jsLibAddPath(script::CallStack& stack);
int jsLibInsertPath(script::CallStack& stack);
int jsLibDeletePath(script::CallStack& stack);
int jsLibClearPath(script::CallStack& stack);

} // namespace loadlib
} // namespace tovri
