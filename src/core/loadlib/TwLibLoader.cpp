/*
 * Loads native modules for scripts: the global functions set up in each new context (loadlib,
 * unloadlib and the path functions) all end in one TwLibLoader. An import tries, in order, the
 * context's own filed modules, static registrations, shared libraries from the search list, a reg_
 * export already in the process and a framework class. The descriptor found is checked, wrapped in
 * a TwLibModule and filed by name and context. Shared libraries are counted per importing module.
 * mMutex guards the maps and lists, and nested calls lock it again on the same thread, so it has
 * to be recursive.
 */
#include "core/loadlib/TwLibLoader.h"

#include "TwKit.h"
#include "TwLibInfor.h"
#include "common/private/BxUtil.h"
#include "core/helper/Container.h"
#include "core/helper/HtmlMgr.h"
#include "core/helper/Log.h"
#include "core/helper/PathGuard.h"
#include "core/helper/ThreadData.h"
#include "core/html/window/H5Window.h"
#include "core/loadlib/TwFrameworkLoader.h"
#include "core/loadlib/TwLibModule.h"
#include "core/script/runtime/CallStack.h"
#include "core/script/page/ScriptState.h"
#include "core/script/runtime/ScriptThunk.h"
#include "twext/ExtensionPath.h"

#include <cstring>
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

namespace tovri {
namespace loadlib {

// Set to null before any static initialiser runs, so a module that registers itself from one gets
// a loader from get() whatever the order of the files.
TwLibLoader* gLibLoader = nullptr;

namespace {

// A descriptor's size_ must equal this exactly, so a change to TwLibInfor makes modules built with
// the old layout fail beCheckTwLinInfo.
const size_t kTwLibInforSize = sizeof(TwLibInfor);

// Reports a refusal of a descriptor twice: on the trace channel and in the engine log.
#define TW_LIB_REPORT(...)                                                                                             \
    do {                                                                                                               \
        hf_printf("loadlib", __VA_ARGS__);                                                                             \
        log::logV(nullptr, LG_Engine, LL_Error, __VA_ARGS__);                                                          \
    } while (0)

// Gives "a;b" for two entries and an empty text for none; no separator stands at either end.
stringT joinPaths(const std::vector<stringT>& list) {
    stringT out;
    for (size_t i = 0; i < list.size(); ++i) {
        if (i)
            out += ";";
        out += list[i];
    }
    return out;
}

// The directory of the engine library itself (of the program when the engine is linked in).
stringT engineModuleDir() {
    Dl_info info;
    // The address of this very function tells dladdr which loaded image to name, so the answer
    // does not depend on the working directory or on how the program was started.
    if (!dladdr(reinterpret_cast<void*>(&engineModuleDir), &info) || !info.dli_fname)
        return stringT();
    char resolved[PATH_MAX];
    // Links are followed before the name is cut off, so a linked library gives the directory of
    // the real file.
    if (!realpath(info.dli_fname, resolved))
        return stringT();
    char* slash = strrchr(resolved, '/');
    if (!slash)
        return stringT();
    *slash = 0;
    // A library directly under the root leaves an empty text once the last slash is cut, and "/"
    // is given instead.
    return stringT(resolved[0] ? resolved : "/");
}

// "a;b;;c" -> a, b, c (empty pieces dropped).
std::vector<stringT> splitDepends(const stringT& text) {
    std::vector<stringT> out;
    size_t start = 0;
    // With no separator left, end becomes size() and start then size() + 1, which ends the loop.
    // For "a;;b" the starts are 0, 2 and 3; at 2 end is also 2, so the empty piece is dropped.
    while (start <= text.size()) {
        size_t end = text.find(';', start);
        if (end == stringT::npos)
            end = text.size();
        if (end > start)
            out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// The index is tested before argv is read, so a missing argument counts as not being a string.
bool argIsString(const script::CallStack& s, int i) {
    return i < s.argc && JS_IsString(s.argv[i]);
}

using RegFn = TwLibInfor* (*)();

} // namespace

TwLibLoader::TwLibLoader() = default;

// Modules go before the libraries, because each module holds a descriptor that may live in one of
// them.
TwLibLoader::~TwLibLoader() {
    freeAllLibModule();
    freeAllSharedLib();
}

// Creation takes no lock: the test and the assignment are separate steps, so the first call must
// not run at the same time as another one.
TwLibLoader* TwLibLoader::get() {
    if (!gLibLoader)
        gLibLoader = new TwLibLoader();
    return gLibLoader;
}

// Undoes init and deletes the loader, unless static modules are registered. Their descriptors are
// filed in this object and nothing here could file them again, so in that case the loader stays
// and only the shared libraries are released.
void TwLibLoader::destroy() {
    TwLibLoader* loader = gLibLoader;
    if (!loader)
        return;
    // The handles are negative while nothing is hooked, so a loader that never ran init skips
    // this. Clearing mHooked lets a later init hook the same loader again.
    if (loader->mInitHandle >= 0) {
        H5Window::containerScriptStateCreated().remove(loader->mInitHandle);
        H5Window::containerScriptStateDestroyed().remove(loader->mDoneHandle);
        loader->mInitHandle = loader->mDoneHandle = -1;
        loader->mHooked = false;
    }
    bool keep;
    {
        // The lock has its own scope so that it is given up before the loader, and the mutex
        // inside it, is deleted below.
        bx::MutexScope lock(loader->mMutex);
        keep = !loader->mStaticLibs.empty();
    }
    if (keep) {
        log::logV(nullptr, LG_Engine, LL_Log, "TwLibLoader hava static lib register,do not destroy");
        loader->freeAllSharedLib();
        return;
    }
    gLibLoader = nullptr;
    delete loader;
}

// The name a module is filed under: what stands after the last slash, up to the first dot there.
// "libs/foo.framework" gives "foo" and "foo.1.dylib" gives "foo". A name without any dot comes
// back whole, slashes included. The result holds no dot, so applying this to it again changes
// nothing.
stringT TwLibLoader::getLibBaseName(const stringT& name) {
    if (name.find('.') == stringT::npos)
        return name;
    const size_t slash = name.rfind('/');
    const size_t from = slash == stringT::npos ? 0 : slash + 1;
    size_t dot = name.find('.', from);
    if (dot == stringT::npos)
        dot = name.size();
    return name.substr(from, dot - from);
}

// For example "foo.framework" in the context with state index 2 is filed as "foo_2"; the same
// module in another context gets another key and its own TwLibModule.
stringT TwLibLoader::makeLibKey(JSContext* ctx, const stringT& name) {
    return stringT::format("%s_%d", getLibBaseName(name).c_str(), script::getStateIndex(ctx));
}

stringT TwLibLoader::makeLibPath(const stringT& dir) {
    stringT out = dir;
    // The prefix is one character and a slash: "./" is the program's directory, "@/" the work path
    // and "$/" the engine library's directory. With a work path of "/data", "@/mods" becomes
    // "/data/mods". With another first character the text is kept as given and only normalised.
    if (dir.size() >= 2 && dir[1] == '/') {
        const stringT rest = dir.substr(2);
        stringT base;
        bool prefixed = true;
        if (dir[0] == '.')
            base = twext::executableDir().c_str();
        else if (dir[0] == '@')
            base = bxutil::getWorkPath();
        else if (dir[0] == '$')
            base = engineModuleDir();
        else
            prefixed = false;
        // An unknown base directory resolves to nothing (never to the root).
        if (prefixed)
            out = base.empty() ? stringT() : base / rest;
    }
    if (out.empty())
        return out;
    return bxutil::normalizeFilePath(out.c_str());
}

// Accepts a descriptor only if its size, its two required functions and its version text fit this
// engine. The version must match TW_LIB_HD_VERSION character for character; a null version is
// compared as an empty text.
bool TwLibLoader::beCheckTwLinInfo(TwLibInfor* p_lib_infor) {
    if (!p_lib_infor) {
        TW_LIB_REPORT("TwLibLoader::beCheckTwLinInfo  p_lib_infor null");
        return false;
    }
    // This test comes first: the function pointers below are found by their place in the struct,
    // so they mean nothing until the layout is known to agree.
    if (p_lib_infor->size_ != kTwLibInforSize) {
        TW_LIB_REPORT("TwLibLoader::beCheckTwLinInfo size  error lib_size:%d cur_size:%lu", int(p_lib_infor->size_),
                      (unsigned long)kTwLibInforSize);
        return false;
    }
    if (!p_lib_infor->pfun_hd_version_ || !p_lib_infor->pfun_name_) {
        TW_LIB_REPORT("TwLibLoader::beCheckTwLinInfo pfun_hd_version_ null");
        return false;
    }
    const char* version = p_lib_infor->pfun_hd_version_();
    if (!version)
        version = "";
    if (strcmp(version, TW_LIB_HD_VERSION) != 0) {
        TW_LIB_REPORT("TwLibLoader::BeCheckTwLinInfor version error lib_ver:%s cur_ver:%s", version, TW_LIB_HD_VERSION);
        return false;
    }
    return true;
}

void TwLibLoader::init() {
    // The two context hooks are added once per loader; their handles are kept because destroy
    // needs them to take the hooks off again.
    if (!mHooked) {
        mHooked = true;
        mInitHandle = H5Window::containerScriptStateCreated().add(
            [](H5Window* window, script::ScriptState* state) { TwLibLoader::get()->onNewScriptEnv(window, state); });
        mDoneHandle = H5Window::containerScriptStateDestroyed().add([](H5Window* window, script::ScriptState* state) {
            TwLibLoader::get()->onDestroyScriptEnv(window, state);
        });
    }
    if (Container* container = Container::peek()) {
        container->sigOnPostTick.add([] {
            // Reads the global instead of capturing this, because destroy does not take this
            // callback off and it may run after the loader is deleted.
            TwLibLoader* loader = gLibLoader;
            if (!loader)
                return;
            bx::MutexScope lock(loader->mMutex);
            // The hook runs once for each filed module, with mMutex held, so a module imported in
            // two contexts is ticked for both.
            for (auto& entry : loader->mLibModules) {
                TwLibInfor* info = entry.second->libInfor();
                if (info && info->hooks_ && info->hooks_->pfun_tick_)
                    info->hooks_->pfun_tick_();
            }
        });
    }
    initDefaultDir();
}

// Fills the search list in a fixed order: the program's directory, the engine's, the work path,
// then the directories the host allowed. addPath still checks each one, so a default outside the
// allowed roots is left out.
void TwLibLoader::initDefaultDir() {
    const stringT main = makeLibPath("./");
    const stringT engine = makeLibPath("$/");
    const stringT work = makeLibPath("@/");
    addPath(nullptr, "./", false, true);
    // When two bases resolve to the same directory it is offered once, under the earlier prefix.
    if (engine != main)
        addPath(nullptr, "$/", false, true);
    if (work != main && work != engine)
        addPath(nullptr, "@/", false, true);
    std::vector<stringT> hostDirs;
    {
        bx::MutexScope lock(mMutex);
        // Works on a copy, so the lock is not held across the calls and a change to mAllowedDirs
        // cannot disturb the loop.
        hostDirs = mAllowedDirs;
    }
    for (const stringT& dir : hostDirs)
        libAddPath(nullptr, dir);
}

// Files a descriptor under name exactly as given, while importLibModule looks it up by base name.
// A second registration under a name is refused and the first one stays.
bool TwLibLoader::addStaticLibInfo(const stringT& name, TwLibInfor* info) {
    bx::MutexScope lock(mMutex);
    auto it = mStaticLibs.find(name);
    if (it != mStaticLibs.end() && it->second) {
        hf_printf("loadlib", "TwLibLoader::addStaticLibInfo %s error already loaded", name.c_str());
        log::logV(nullptr, LG_Engine, LL_Error, "TwLibLoader::addStaticLibInfo %s error already loaded", name.c_str());
        return false;
    }
    if (!beCheckTwLinInfo(info)) {
        log::logV(nullptr, LG_Engine, LL_Error, "addStaticLibInfo lib:%s error", name.c_str());
        return false;
    }
    mStaticLibs[name] = info;
    return true;
}

// Gives the module's script object, or JS_NULL with an error line naming the search list.
// Importing the same base name again in one context returns the filed object without counting the
// library again, so one unloadlib undoes any number of loadlib calls there.
JSValue TwLibLoader::importLibModule(JSContext* ctx, const stringT& name, const stringT& depends) {
    TwLibInfor* info = nullptr;
    bool shared = false;
    const stringT base = getLibBaseName(name);
    const bool safe = isSafeLibName(name);
    if (!safe)
        logRefusedName(name);
    if (safe) {
        const stringT key = makeLibKey(ctx, name);
        {
            bx::MutexScope lock(mMutex);
            auto found = mLibModules.find(key);
            if (found != mLibModules.end()) {
                log::logV(nullptr, LG_Engine, LL_Log, "Find load lib %s", found->second->name().c_str());
                return found->second->getScriptValue();
            }
            auto st = mStaticLibs.find(base);
            if (st != mStaticLibs.end())
                info = st->second;
        }
        if (!info) {
            info = getSharedLibInfo(name, depends);
            // Remembered in the module: freeLibModuleByKey lowers the library's count only for
            // modules that raised it here.
            shared = info != nullptr;
        }
        if (!info) {
            // No search-list library was found, so a module linked into the program or already
            // loaded may still answer through its export, for example "reg_foo" for "foo".
            if (auto reg = reinterpret_cast<RegFn>(dllmgr::getCurrentModuleExport("reg_" + base)))
                info = reg();
            if (!info)
                info = loadIosFrameworkTwLibInfor(base);
        }
        if (info) {
            if (beCheckTwLinInfo(info)) {
                TwLibModule* module = createLibModule(ctx, base, info, shared);
                JSValue object = module->registLibModule(ctx);
                log::logV(nullptr, LG_Engine, LL_Log, "Loader loaded module success %s", module->name().c_str());
                // Called once the script object is made, so the hook runs in a context where the
                // module is registered.
                if (info->hooks_ && info->hooks_->pfun_on_context_)
                    info->hooks_->pfun_on_context_(ctx);
                return object;
            }
            log::logV(nullptr, LG_Engine, LL_Error, "ImportLibModule lib:%s error", name.c_str());
        }
    }
    stringT paths;
    {
        bx::MutexScope lock(mMutex);
        paths = joinPaths(mLibPaths);
    }
    log::logV(nullptr, LG_Engine, LL_Error,
              "TwLibLoader::ImportLibModule error can not found library information:%s for each path:%s", name.c_str(),
              paths.c_str());
    return JS_NULL;
}

// Gives script true when a module was filed for this context and has been freed, false when there
// was none; modules of the same name in other contexts stay.
JSValue TwLibLoader::unImportLibModule(JSContext* ctx, const stringT& name) {
    return JS_NewBool(ctx, freeLibModuleByKey(makeLibKey(ctx, name), false));
}

stringT TwLibLoader::libPathText() {
    bx::MutexScope lock(mMutex);
    return joinPaths(mLibPaths);
}

JSValue TwLibLoader::libPath(JSContext* ctx) {
    // Without a context no script value can be made; initDefaultDir comes this way through
    // libAddPath and ignores the result.
    if (!ctx)
        return JS_NULL;
    const stringT text = libPathText();
    return JS_NewStringLen(ctx, text.c_str(), text.size());
}

// Resolves dir and puts it at the front or the back of the search list; the front is searched
// first. False means it resolved to nothing, is not an allowed directory or is listed already, and
// the list is then unchanged.
bool TwLibLoader::addPath(JSContext* ctx, const stringT& dir, bool first, bool byDefault) {
    const stringT resolved = makeLibPath(dir);
    if (resolved.empty())
        return false;
    if (!isAllowedDir(resolved)) {
        // byDefault changes only the level of the log line: a default directory left out is
        // expected, one asked for by a caller is worth a warning.
        if (byDefault)
            log::logV(ctx, LG_Engine, LL_Debug, "lib path: default %s is not an allowed directory, skipped",
                      resolved.c_str());
        else
            log::logV(ctx, LG_Engine, LL_Warning, "lib path: %s is not an allowed directory", resolved.c_str());
        return false;
    }
    bx::MutexScope lock(mMutex);
    for (const stringT& p : mLibPaths) {
        if (p == resolved) {
            // The two-character defaults "./", "$/" and "@/" may be offered again at each init, so
            // a repeat of those is not logged.
            if (dir.size() >= 3)
                log::logV(ctx, LG_Engine, LL_Warning, "lib path: %s already exist!!!", resolved.c_str());
            return false;
        }
    }
    if (first)
        mLibPaths.insert(mLibPaths.begin(), resolved);
    else
        mLibPaths.push_back(resolved);
    return true;
}

JSValue TwLibLoader::libAddPath(JSContext* ctx, const stringT& dir) {
    addPath(ctx, dir, false);
    return libPath(ctx);
}

JSValue TwLibLoader::libInsertPath(JSContext* ctx, const stringT& dir) {
    addPath(ctx, dir, true);
    return libPath(ctx);
}

// Removes an entry given in its resolved form, as libpath shows it: dir is compared as written,
// without makeLibPath. The list now in force is returned whether or not anything matched.
JSValue TwLibLoader::libDeletePath(JSContext* ctx, const stringT& dir) {
    {
        bx::MutexScope lock(mMutex);
        // Counts down, so an erase moves only entries already visited, and the test before the
        // decrement keeps the unsigned index from wrapping.
        for (size_t i = mLibPaths.size(); i-- > 0;)
            if (mLibPaths[i] == dir)
                mLibPaths.erase(mLibPaths.begin() + long(i));
    }
    return libPath(ctx);
}

// Takes script back to the starting list, not to an empty one: added directories go, while the
// defaults and the host's allowed directories are filled in again.
void TwLibLoader::libClearPath(JSContext*) {
    std::vector<stringT> old;
    {
        bx::MutexScope lock(mMutex);
        old.swap(mLibPaths);
    }
    initDefaultDir();
}

// Lets the host name a further root for libraries. The path must be absolute before and after
// normalising; a prefix such as "./" is refused. A directory already known is not stored twice and
// still gives true.
bool TwLibLoader::addAllowedDir(const stringT& dir) {
    if (dir.empty() || dir[0] != '/')
        return false;
    const stringT resolved = bxutil::normalizeFilePath(dir.c_str());
    if (resolved.empty() || resolved[0] != '/')
        return false;
    {
        bx::MutexScope lock(mMutex);
        bool known = false;
        for (const stringT& d : mAllowedDirs)
            known = known || d == resolved;
        if (!known)
            mAllowedDirs.push_back(resolved);
    }
    // Has to follow the entry in mAllowedDirs, since addPath asks isAllowedDir. Its result is not
    // passed on, so true means the root is recorded, not that it joined the search list.
    addPath(nullptr, resolved, false);
    return true;
}

namespace {

// Whether path is root or lies below it (both absolute).
bool within(const stringT& path, const stringT& root) {
    // An unresolved root must match nothing; the tests below would also read root[n - 1] with n at
    // 0.
    if (root.empty())
        return false;
    if (path == root)
        return true;
    const size_t n = root.size();
    if (path.size() <= n || strncmp(path.c_str(), root.c_str(), n) != 0)
        return false;
    // The match must end at a path separator: for root "/app/lib" the path "/app/lib/x" passes,
    // but "/app/library" has 'r' at index 8 and fails. A root that ends in a slash, such as "/",
    // needs no further one.
    return root[n - 1] == '/' || path[n] == '/';
}

// Whether path lies in the writable root, as written or with links followed.
bool inWritableRoot(const stringT& path) {
    const stringT writable = HtmlMgr::getWriteablePath();
    if (writable.empty() || writable[0] != '/')
        return false;
    if (within(path, bxutil::normalizeFilePath(writable.c_str())))
        return true;
    // Second try with links followed on both sides, for a path that reaches the writable root
    // through a link or a writable root that is itself a link.
    stringT root;
    stringT real;
    return hf_canonicalPath(writable, stringT(), root) && hf_canonicalPath(path, stringT(), real) && within(real, root);
}

} // namespace

// The writable root is ruled out before the allow-list is read, so a directory inside it is
// refused even when an allowed root contains it. The program's own directory needs no entry in
// mAllowedDirs.
bool TwLibLoader::isAllowedDir(const stringT& resolved) {
    if (resolved.empty() || resolved[0] != '/' || inWritableRoot(resolved))
        return false;
    if (within(resolved, makeLibPath("./")))
        return true;
    bx::MutexScope lock(mMutex);
    for (const stringT& root : mAllowedDirs)
        if (within(resolved, root))
            return true;
    return false;
}

dllmgr::dll_shared TwLibLoader::openCheckedLibrary(const stringT& path) {
    dllmgr::dll_shared lib;
    char real[PATH_MAX];
    // Fails for a file that does not exist, and returns without a log line, so openFromLibPaths
    // can go on to its next directory.
    if (path.empty() || !realpath(path.c_str(), real))
        return lib;
    const stringT file(real);
    const size_t slash = file.rfind('/');
    // A file directly under the root would give an empty directory, which isAllowedDir refuses, so
    // "/" is used.
    const stringT dir = slash == 0 ? stringT("/") : file.substr(0, slash);
    // The directory as the allow-list names it, or with the links of the allowed roots followed too.
    bool allowed = !inWritableRoot(file) && isAllowedDir(dir);
    // The file is already in its real form, but an allowed root may be written through a link. If
    // "/opt/mods" links to "/data/mods", the file lies in "/data/mods" and only the root's
    // canonical form matches.
    if (!allowed && !inWritableRoot(file)) {
        std::vector<stringT> roots;
        {
            bx::MutexScope lock(mMutex);
            roots = mAllowedDirs;
        }
        roots.push_back(makeLibPath("./"));
        for (const stringT& root : roots) {
            stringT canonical;
            if (hf_canonicalPath(root, stringT(), canonical) && within(dir, canonical)) {
                allowed = true;
                break;
            }
        }
    }
    if (!allowed) {
        log::logV(nullptr, LG_Engine, LL_Error, "TwLibLoader library %s refused: outside the allowed directories",
                  path.c_str());
        return lib;
    }
    // Opens the resolved file and not path, so the file opened is the one whose place was just
    // checked.
    return dllmgr::loadDllHandle(file);
}

// Accepts a name that can be joined to a search directory without climbing out of it: not empty,
// not absolute, and with no ".." part. "a/../b" is refused at the second slash, where the part
// from index 2 is two dots long; "..foo" passes, as its part is longer.
bool TwLibLoader::isSafeLibName(const stringT& name) {
    if (name.empty() || name[0] == '/' || name[0] == '\\')
        return false;
    // No part may be "..", with '/' or '\' as separators.
    size_t start = 0;
    const size_t n = name.size();
    // Runs one step past the end, so the last part is tested too and "a/.." is caught.
    for (size_t i = 0; i <= n; ++i) {
        if (i == n || name[i] == '/' || name[i] == '\\') {
            if (i - start == 2 && name[start] == '.' && name[start + 1] == '.')
                return false;
            start = i + 1;
        }
    }
    return true;
}

void TwLibLoader::logRefusedName(const stringT& name) {
    log::logV(nullptr, LG_Engine, LL_Error, "TwLibLoader library %s refused: outside the allowed directories",
              name.c_str());
}

// Tries the search list from front to back and returns the first library that opens; an invalid
// handle means the name was refused or no directory had it. The caller passes a file name already
// shaped by formatSharedLibName.
dllmgr::dll_shared TwLibLoader::openFromLibPaths(const stringT& fileName) {
    dllmgr::dll_shared lib;
    if (!isSafeLibName(fileName)) {
        logRefusedName(fileName);
        return lib;
    }
    bx::MutexScope lock(mMutex);
    // A copy: a library's initialiser may register modules or change the list on this thread.
    const std::vector<stringT> paths = mLibPaths;
    for (const stringT& dir : paths) {
        lib = openCheckedLibrary(dir / fileName);
        if (lib.valid())
            return lib;
    }
    return lib;
}

// Gives the descriptor and counts the caller as one more user, whether the library was open
// already or is opened now. Each non-null result is therefore matched by one count down in
// freeLibModuleByKey.
TwLibInfor* TwLibLoader::getSharedLibInfo(const stringT& name, const stringT& depends) {
    {
        bx::MutexScope lock(mMutex);
        auto it = mSharedLibs.find(getLibBaseName(name));
        if (it != mSharedLibs.end()) {
            ++it->second.mRefCount;
            return it->second.mLibInfor;
        }
    }
    return loadSharedLibModule(name, depends);
}

TwLibInfor* TwLibLoader::loadSharedLibModule(const stringT& name, const stringT& depends) {
    stringT fileName;
    formatSharedLibName(name, fileName);
    std::vector<dllmgr::dll_shared> opened;
    // Held to the end, so two threads importing the same library cannot both open and file it.
    // openFromLibPaths and isAllowedDir take the same lock again inside.
    bx::MutexScope lock(mMutex);
    // Another window may have opened it since getSharedLibInfo looked: that library counts one more user.
    auto already = mSharedLibs.find(getLibBaseName(name));
    if (already != mSharedLibs.end()) {
        ++already->second.mRefCount;
        return already->second.mLibInfor;
    }
    for (const stringT& depend : splitDepends(depends)) {
        stringT dependFile;
        formatSharedLibName(depend, dependFile);
        // The platform's own search (working directory, system directories) is not used: pages open code only
        // from the search list.
        dllmgr::dll_shared handle = openFromLibPaths(dependFile);
        if (!handle.valid()) {
            log::logV(nullptr, LG_Engine, LL_Error, "LoadSharedLibModule :%s error,can not loaded depend lib:%s",
                      name.c_str(), dependFile.c_str());
            // A dependency that does not open is logged and passed over; the module itself is
            // still tried, and fails below if it cannot load without it.
            continue;
        }
        opened.push_back(handle);
    }
    dllmgr::dll_shared handle = openFromLibPaths(fileName);
    if (!handle.valid()) {
        // Nothing is filed on this path, so the dependencies opened for this module are handed
        // back here.
        for (auto& d : opened)
            dllmgr::freeDllHandle(d);
        return nullptr;
    }
    log::logV(nullptr, LG_Engine, LL_Log, "Start LoadSharedLibModule ----:%s ", name.c_str());
    TwLibInfor* info = loadSharedLibModule(name, handle);
    if (!info) {
        for (auto& d : opened)
            dllmgr::freeDllHandle(d);
        dllmgr::freeDllHandle(handle);
        return nullptr;
    }
    // Filed only after the descriptor passed its check, so an entry has a usable mLibInfor. The
    // first count belongs to the import now running.
    TwSharedLibHandle& entry = mSharedLibs[getLibBaseName(name)];
    entry.mRefCount = 1;
    entry.mLibInfor = info;
    entry.mDepends = opened;
    entry.mHandle = handle;
    return info;
}

// Asks an opened library for its descriptor. The export is named after the base name, so
// "foo.framework" must export "reg_foo". Null leaves the handle to the caller, which gives it
// back.
TwLibInfor* TwLibLoader::loadSharedLibModule(const stringT& name, dllmgr::dll_shared& handle) {
    const stringT exportName = "reg_" + getLibBaseName(name);
    auto reg = reinterpret_cast<RegFn>(dllmgr::getDllExport(handle, exportName));
    if (!reg) {
        log::logV(nullptr, LG_Engine, LL_Error, "lib module can not load lib:%s process:%s ", name.c_str(),
                  exportName.c_str());
        return nullptr;
    }
    TwLibInfor* info = reg();
    if (!beCheckTwLinInfo(info)) {
        log::logV(nullptr, LG_Engine, LL_Error,
                  "LoadSharedLibModule lib:%s error please make sure you lib namespace was %s", name.c_str(),
                  name.c_str());
        return nullptr;
    }
    return info;
}

// Makes the module and files it under its context key and under its id. baseName has been through
// getLibBaseName, so the key equals the one importLibModule looked for.
TwLibModule* TwLibLoader::createLibModule(JSContext* ctx, const stringT& baseName, TwLibInfor* info, bool shared) {
    H5WindowRef window = H5Window::get(ctx);
    // A context without a window gets id 0, which getLibModuleTidById reads as having no thread.
    const int32_t windowId = window ? window->getId() : 0;
    bx::MutexScope lock(mMutex);
    auto* module = new TwLibModule(baseName, uint32_t(mNextModuleId++), info, shared);
    const stringT key = makeLibKey(ctx, baseName);
    module->bindEnv(script::getStateIndex(ctx), windowId);
    auto old = mLibModules.find(key);
    if (old != mLibModules.end()) {
        // Cannot happen through importLibModule (it returns the filed object); a direct caller replaces it.
        mModulesById.erase(old->second->moduleId());
        delete old->second;
        mLibModules.erase(old);
    }
    // The two maps point at the same object and have to change together; the module is owned here
    // and deleted when it is freed.
    mLibModules[key] = module;
    mModulesById[module->moduleId()] = module;
    return module;
}

// The library's own release function runs before any handle is given back, since its code lives in
// that library. Failures are logged and do not stop the remaining steps.
void TwLibLoader::releaseSharedLib(TwSharedLibHandle& lib) {
    if (lib.mLibInfor && lib.mLibInfor->pfun_release_ && !lib.mHandle.no_free)
        lib.mLibInfor->pfun_release_();
    for (auto& d : lib.mDepends)
        if (!dllmgr::freeDllHandle(d))
            log::logV(nullptr, LG_Engine, LL_Error, "free lib Depends handle error ");
    if (!dllmgr::freeDllHandle(lib.mHandle))
        log::logV(nullptr, LG_Engine, LL_Error, "free lib handle error ");
}

// Takes the module out of both maps, frees it, lowers its library's count and deletes it. False
// means that nothing was filed under key.
bool TwLibLoader::freeLibModuleByKey(const stringT& key, bool envEnding) {
    TwLibModule* module = nullptr;
    {
        bx::MutexScope lock(mMutex);
        auto it = mLibModules.find(key);
        if (it == mLibModules.end()) {
            log::logV(nullptr, LG_Engine, LL_Error, "free lib error,can not found lib %s ", key.c_str());
            return false;
        }
        module = it->second;
        // Unfiled before it is freed, so a look-up by name or id no longer finds a module on its
        // way out, and the lock is not held by this method while freeLibModule runs.
        mLibModules.erase(it);
        mModulesById.erase(module->moduleId());
    }
    log::logV(nullptr, LG_Engine, LL_Log, "Unload lib %s", module->name().c_str());
    module->freeLibModule();
    if (module->shared()) {
        bx::MutexScope lock(mMutex);
        auto it = mSharedLibs.find(module->name());
        if (it != mSharedLibs.end()) {
            --it->second.mRefCount;
            // With two contexts using a library the count is 2; the first unloadlib makes it 1,
            // the second 0, and the library is released. When a context ends the entry stays even
            // at 0, and the next import finds it in mSharedLibs and raises it to 1 again.
            if (it->second.mRefCount <= 0 && !envEnding) {
                releaseSharedLib(it->second);
                mSharedLibs.erase(it);
            }
        }
    }
    // Last, because name() and shared() are still read above.
    delete module;
    return true;
}

void TwLibLoader::freeLibModuleByEnv(script::ScriptState* state) {
    if (!state)
        return;
    const int id = script::getStateIndex(state->getContext());
    // The keys are gathered first: freeLibModuleByKey erases from mLibModules, which would
    // invalidate the iterator of a loop over it.
    std::vector<stringT> keys;
    {
        bx::MutexScope lock(mMutex);
        for (auto& entry : mLibModules)
            if (entry.second->envId() == id)
                keys.push_back(entry.first);
    }
    for (const stringT& k : keys)
        freeLibModuleByKey(k, true);
}

// Deletes the modules directly, without the freeLibModule step and without lowering library
// counts; the destructor releases the libraries right after.
void TwLibLoader::freeAllLibModule() {
    bx::MutexScope lock(mMutex);
    for (auto& entry : mLibModules)
        delete entry.second;
    mLibModules.clear();
    mModulesById.clear();
}

// Releases every library whatever its count, for destroy and the destructor.
void TwLibLoader::freeAllSharedLib() {
    bx::MutexScope lock(mMutex);
    for (auto& entry : mSharedLibs)
        releaseSharedLib(entry.second);
}

TwLibModule* TwLibLoader::findLibModuleById(uint32_t id) {
    bx::MutexScope lock(mMutex);
    auto it = mModulesById.find(id);
    return it == mModulesById.end() ? nullptr : it->second;
}

int32_t TwLibLoader::getLibModuleWinIdById(uint32_t id) {
    bx::MutexScope lock(mMutex);
    auto it = mModulesById.find(id);
    return it == mModulesById.end() ? 0 : it->second->windowId();
}

// Goes from module to window to thread; 0 stands for an unknown id as well as for a module made
// without a window.
int TwLibLoader::getLibModuleTidById(uint32_t id) {
    bx::MutexScope lock(mMutex);
    auto it = mModulesById.find(id);
    if (it == mModulesById.end() || it->second->windowId() == 0)
        return 0;
    return ThreadData::getThreadIDByWid(it->second->windowId());
}

// Static registrations win over shared libraries, as in importLibModule. A library kept at count 0
// after its context ended still answers, so ~TwLibCustomValue can reach its release function.
TwLibInfor* TwLibLoader::getLibInfoByName(const stringT& name) {
    bx::MutexScope lock(mMutex);
    auto st = mStaticLibs.find(name);
    if (st != mStaticLibs.end() && st->second)
        return st->second;
    auto sh = mSharedLibs.find(name);
    if (sh != mSharedLibs.end())
        return sh->second.mLibInfor;
    return nullptr;
}

namespace {

void defineGlobalFunction(JSContext* ctx, JSValueConst global, const char* name, JSCFunctionMagic* fn) {
    JSCFunctionType type;
    // The union stores a function that takes a magic number as the generic type JS_NewCFunction2
    // expects; JS_CFUNC_generic_magic tells the engine how to call it, so the two must agree.
    type.generic_magic = fn;
    JSValue f = JS_NewCFunction2(ctx, type.generic, name, 0, JS_CFUNC_generic_magic, 0);
    // JS_SetPropertyStr takes over the reference to f, so it is not freed here.
    JS_SetPropertyStr(ctx, global, name, f);
}

} // namespace

// Gives a new context its loader functions and version text, then tells the modules already loaded
// about it. Those modules may belong to other contexts: their pfun_on_context_ is called for each
// context made after them, not just their own.
void TwLibLoader::onNewScriptEnv(H5Window*, script::ScriptState* state) {
    if (state) {
        JSContext* ctx = state->getContext();
        JSValue global = JS_GetGlobalObject(ctx);
        defineGlobalFunction(ctx, global, "loadlib", &TW_SCRIPT_THUNK(&jsLibLoad)::ScriptCFunction);
        defineGlobalFunction(ctx, global, "unloadlib", &TW_SCRIPT_THUNK(&jsLibUnload)::ScriptCFunction);
        defineGlobalFunction(ctx, global, "libpath", &TW_SCRIPT_THUNK(&jsLibPath)::ScriptCFunction);
        defineGlobalFunction(ctx, global, "addlibpath", &TW_SCRIPT_THUNK(&jsLibAddPath)::ScriptCFunction);
        defineGlobalFunction(ctx, global, "insertlibpath", &TW_SCRIPT_THUNK(&jsLibInsertPath)::ScriptCFunction);
        defineGlobalFunction(ctx, global, "deletelibpath", &TW_SCRIPT_THUNK(&jsLibDeletePath)::ScriptCFunction);
        defineGlobalFunction(ctx, global, "clearlibpath", &TW_SCRIPT_THUNK(&jsLibClearPath)::ScriptCFunction);
        JS_SetPropertyStr(ctx, global, "loadlib_version", JS_NewString(ctx, TW_LIB_HD_VERSION));
        // JS_GetGlobalObject returned a reference of its own, which has to be given back.
        JS_FreeValue(ctx, global);
    }
    if (!state)
        return;
    bx::MutexScope lock(mMutex);
    for (auto& entry : mLibModules) {
        TwLibInfor* info = entry.second->libInfor();
        if (info && info->hooks_ && info->hooks_->pfun_on_context_)
            info->hooks_->pfun_on_context_(state->getContext());
    }
}

void TwLibLoader::onDestroyScriptEnv(H5Window*, script::ScriptState* state) {
    freeLibModuleByEnv(state);
}

// Turns a module name into the file to look for: "foo" and "foo.framework" both give
// "foo.framework/foo", and a name with another dot, such as "libfoo.dylib", is kept as it is.
void formatSharedLibName(const stringT& name, stringT& out) {
    static const char kSuffix[] = ".framework";
    // Leaves out the closing zero, so n is 10. "foo.framework" has 13 characters, and the first 3
    // are the file's name inside the framework.
    const size_t n = sizeof(kSuffix) - 1;
    if (name.find('.') == stringT::npos) {
        out = name + ".framework/" + name;
    } else if (name.size() >= n && strcmp(name.c_str() + name.size() - n, kSuffix) == 0) {
        out = name + "/" + name.substr(0, name.size() - n);
    } else {
        out = name;
    }
}

// Script globals.

int jsLibLoad(script::CallStack& s) {
    // Arguments are checked before anything is loaded; each failed check throws into the script
    // and returns 0 with s.ret untouched.
    if (s.argc != 1 && s.argc != 2) {
        script::throwException(s.ctx, "expect param number 1 or 2 ,bug got %d", s.argc);
        return 0;
    }
    if (!argIsString(s, 0)) {
        script::throwException(s.ctx, "expect param 1 type string ");
        return 0;
    }
    if (s.argc == 2 && !argIsString(s, 1)) {
        script::throwException(s.ctx, "expect param 2 type string ");
        return 0;
    }
    const stringT name = script::tostring(s.ctx, s.argv[0]);
    const stringT depends = s.argc == 2 ? script::tostring(s.ctx, s.argv[1]) : stringT();
    s.ret = TwLibLoader::get()->importLibModule(s.ctx, name, depends);
    return 1;
}

namespace {

// One string argument: the checks of unloadlib and the path functions.
bool oneStringArg(script::CallStack& s, stringT& out) {
    if (s.argc != 1) {
        script::throwException(s.ctx, "expect param number 1 ,bug got %d", s.argc);
        return false;
    }
    if (!argIsString(s, 0)) {
        script::throwException(s.ctx, "expect param type string ");
        return false;
    }
    out = script::tostring(s.ctx, s.argv[0]);
    return true;
}

} // namespace

int jsLibUnload(script::CallStack& s) {
    stringT name;
    if (!oneStringArg(s, name))
        return 0;
    s.ret = TwLibLoader::get()->unImportLibModule(s.ctx, name);
    return 1;
}

int jsLibPath(script::CallStack& s) {
    // Arguments are not checked, so any passed by the script are ignored.
    s.ret = TwLibLoader::get()->libPath(s.ctx);
    return 1;
}

int jsLibAddPath(script::CallStack& s) {
    stringT dir;
    if (!oneStringArg(s, dir))
        return 0;
    s.ret = TwLibLoader::get()->libAddPath(s.ctx, dir);
    return 1;
}

int jsLibInsertPath(script::CallStack& s) {
    stringT dir;
    if (!oneStringArg(s, dir))
        return 0;
    s.ret = TwLibLoader::get()->libInsertPath(s.ctx, dir);
    return 1;
}

int jsLibDeletePath(script::CallStack& s) {
    stringT dir;
    if (!oneStringArg(s, dir))
        return 0;
    s.ret = TwLibLoader::get()->libDeletePath(s.ctx, dir);
    return 1;
}

int jsLibClearPath(script::CallStack& s) {
    TwLibLoader::get()->libClearPath(s.ctx);
    // Returns 0, so unlike the other path functions it hands no list back to the script.
    return 0;
}

} // namespace loadlib
} // namespace tovri

// Usable before init: get() makes the loader on first use. A null name is filed as the empty one,
// and info is kept by pointer, so the descriptor must outlive the loader.
extern "C" bool tovri_register_static_lib(const char* name, tovri::TwLibInfor* info) {
    return tovri::loadlib::TwLibLoader::get()->addStaticLibInfo(tovri::loadlib::stringT(name ? name : ""), info);
}

// A null dir becomes an empty text, which addAllowedDir refuses with false.
extern "C" bool twAddAllowedLibDir(const char* dir) {
    return tovri::loadlib::TwLibLoader::get()->addAllowedDir(tovri::loadlib::stringT(dir ? dir : ""));
}
