// The loader: the script globals, the search order (static table, libraries on the search list, entries of
// loaded images, framework classes), shared libraries and their users, the search list and the host's
// allow-list.
#include "LoadlibTestSupport.h"

#include "../../support/ScratchDir.h"

#include "TwKit.h"
#include "core/helper/HtmlMgr.h"
#include "core/loadlib/TwLibModule.h"
#include "core/script/runtime/ScriptContext.h"
#include "objc/ClassRuntime.h"
#include "twext/ExtensionPath.h"

#include <dlfcn.h>
#include <filesystem>

using namespace tovri;
using namespace loadlibtest;
using loadlib::TwLibLoader;

namespace {

// Drives the module loader through script calls and through its own interface, and checks results
// against the captured log, the loader's tables and small libraries built beside the test program.
// Loading tries statically registered descriptors, then libraries on the search list, then entries
// of loaded images and framework classes. Static registrations cannot be undone within a process,
// so the tests register their modules under different names. Windows stand for separate script
// contexts, which is how sharing, unloading and context hooks are told apart.
TwLibLoader* loader() {
    return TwLibLoader::get();
}

// Copies by size rather than up to the first zero, so a stray zero inside the loader's string
// would show in a comparison.
std::string str(const loadlib::stringT& s) {
    return std::string(s.c_str(), s.size());
}

// The counter the Foo library keeps of its releases.
int fooReleases() {
    const std::string path = twext::executableDir() + "/Foo.framework/Foo";
    // RTLD_NOLOAD gives a handle only when the library is already mapped, so asking for the count
    // never loads it; -1 means not mapped or no such symbol. The handle still takes a reference,
    // which dlclose gives back.
    void* handle = dlopen(path.c_str(), RTLD_NOLOAD | RTLD_LAZY);
    if (!handle)
        return -1;
    auto count = reinterpret_cast<int (*)()>(dlsym(handle, "foo_release_count"));
    const int n = count ? count() : -1;
    dlclose(handle);
    return n;
}

const std::string kExeDir = twext::executableDir();

// Unlike the custom value fixture, this one does not reset the module log, so a test that counts
// hook calls has to reset it itself.
struct LoaderTest : WindowFixture {};

TEST_F(LoaderTest, NamesKeysAndFileNames) {
    struct Case {
        const char* name;
        const char* base;
        const char* file;
    };
    // In these cases a name without a dot is its own base, directory included, while a dotted name
    // gives its last path component up to the first dot: a.b/c.d.e becomes c.d.e, then c. For the
    // file, a plain or .framework name is expanded to name.framework/name with the directory
    // repeated, and other names stay as they are.
    const Case kCases[] = {
        {"Foo", "Foo", "Foo.framework/Foo"},
        {"Foo.framework", "Foo", "Foo.framework/Foo"},
        {"libs/Foo.framework", "Foo", "libs/Foo.framework/libs/Foo"},
        {"libfoo.1.dylib", "libfoo", "libfoo.1.dylib"},
        {"dir/Foo", "dir/Foo", "dir/Foo.framework/dir/Foo"},
        {"a.b/c.d.e", "c", "a.b/c.d.e"},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(str(TwLibLoader::getLibBaseName(c.name)), c.base) << c.name;
        loadlib::stringT file;
        loadlib::formatSharedLibName(c.name, file);
        EXPECT_EQ(str(file), c.file) << c.name;
    }
    // The key adds the script state's index to the base name, so one module has a separate entry
    // in each context.
    EXPECT_EQ(str(TwLibLoader::makeLibKey(ctx(), "x/Foo.framework")),
              "Foo_" + std::to_string(script::getStateIndex(ctx())));
    EXPECT_EQ(str(TwLibLoader::makeLibPath("./plugins")), kExeDir + "/plugins");
    // Names starting with ./ are resolved against the program's directory and their dot segments
    // folded, so ./a/../b ends as b beside the program. Absolute and empty paths come back
    // unchanged.
    EXPECT_EQ(str(TwLibLoader::makeLibPath("./a/../b")), kExeDir + "/b");
    EXPECT_EQ(str(TwLibLoader::makeLibPath("/opt/x")), "/opt/x");
    EXPECT_EQ(str(TwLibLoader::makeLibPath("")), "");
}

TEST_F(LoaderTest, AModuleLoadsOncePerContext) {
    TestLib::make().fn("f", {}).registerAs("Once");
    EXPECT_EQ(eval("var a = loadlib('Once'); var b = loadlib('Once'); a === b"), "true");
    EXPECT_EQ(sink.count("Find load lib Once"), 1u);
    // The second context gets its own module entry with its own id, although both use one
    // descriptor.
    H5Window* second = openWindow(7002);
    EXPECT_EQ(eval("typeof loadlib('Once').f", second), "function");
    std::vector<uint32_t> ids;
    for (auto& entry : loader()->libModules())
        ids.push_back(entry.second->moduleId());
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_NE(ids[0], ids[1]);
    // Ids are handed out one after another. Taking the larger and the smaller keeps the check
    // independent of the order in which the table lists its entries.
    EXPECT_EQ(std::max(ids[0], ids[1]), std::min(ids[0], ids[1]) + 1);
    EXPECT_EQ(eval("loadlib_version"), "0.1.3");
}

TEST_F(LoaderTest, StaticRegistrationsComeFirstAndOnce) {
    TestLib& first = TestLib::make().fn("first", {});
    EXPECT_TRUE(first.registerAs("Stat"));
    // The first registration of a name wins: the second returns false and leaves the first
    // descriptor in use.
    EXPECT_FALSE(TestLib::make().fn("second", {}).registerAs("Stat"));
    EXPECT_TRUE(sink.contains("TwLibLoader::addStaticLibInfo Stat error already loaded"));
    TestLib& small = TestLib::make();
    // A descriptor whose size_ does not match the structure is refused and leaves no entry, as the
    // null lookup below shows.
    small.info.size_ = 100;
    EXPECT_FALSE(small.registerAs("Small"));
    EXPECT_TRUE(sink.contains("addStaticLibInfo lib:Small error"));
    // The static table is searched by base name, so the directory and the .framework suffix do not
    // matter.
    EXPECT_EQ(eval("typeof loadlib('x/Stat.framework').first"), "function");
    // The loader keeps the caller's pointer, not a copy, so a registered descriptor must outlive
    // the loader's use of it.
    EXPECT_EQ(loader()->getLibInfoByName("Stat"), &first.info);
    EXPECT_EQ(loader()->getLibInfoByName("Small"), nullptr);
    // The registration through the framework loader class.
    TestLib& viaClass = TestLib::make();
    auto reg = reinterpret_cast<bool (*)(const char*, void*)>(
        objc::lookupClassMethod("TwFrameworkLoader", "regFramework:secondParam:"));
    // The looked-up address is called as a plain function just below, so a failed lookup has to
    // end the test here.
    ASSERT_NE(reg, nullptr);
    EXPECT_TRUE(reg("ViaClass", &viaClass.info));
    EXPECT_TRUE(sink.contains("TwFrameworkLoader regFramework ViaClass"));
}

TEST_F(LoaderTest, ScriptMisuseThrowsFixedTexts) {
    struct Case {
        const char* call;
        const char* error;
    };
    // The texts are compared exactly, trailing spaces included. The argument count is checked
    // before the types: insertlibpath(1) has the right count and so reports the type.
    const Case kCases[] = {
        {"loadlib()", "expect param number 1 or 2 ,bug got 0"},
        {"loadlib('a', 'b', 'c')", "expect param number 1 or 2 ,bug got 3"},
        {"loadlib(5)", "expect param 1 type string "},
        {"loadlib('a', 5)", "expect param 2 type string "},
        {"unloadlib('a', 'b')", "expect param number 1 ,bug got 2"},
        {"unloadlib(5)", "expect param type string "},
        {"addlibpath()", "expect param number 1 ,bug got 0"},
        {"insertlibpath(1)", "expect param type string "},
        {"deletelibpath('a', 'b')", "expect param number 1 ,bug got 2"},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(attempt(std::string("return ") + c.call), c.error) << c.call;
    // These two accept surplus arguments without an error.
    EXPECT_EQ(attempt("return clearlibpath(1, 2)"), "ok:undefined");
    EXPECT_EQ(attempt("return typeof libpath(1)"), "ok:string");
}

TEST_F(LoaderTest, MissingModulesGiveNullWithTheSearchList) {
    EXPECT_EQ(eval("String(loadlib('Nowhere'))"), "null");
    EXPECT_TRUE(sink.contains(
        "TwLibLoader::ImportLibModule error can not found library information:Nowhere for each path:" + kExeDir));
    // The framework class is looked up under the module's name followed by _fw_class, and the miss
    // is logged separately from the search list.
    EXPECT_TRUE(sink.contains("TwFrameworkLoader loadFramework Nowhere can not found class:Nowhere_fw_class "));
    const int id = script::getStateIndex(ctx());
    // Unloading a module that was never loaded returns false instead of throwing, and the log
    // names the full key with the context's index.
    EXPECT_EQ(eval("unloadlib('Nowhere')"), "false");
    EXPECT_TRUE(sink.contains("free lib error,can not found lib Nowhere_" + std::to_string(id) + " "));
}

TEST_F(LoaderTest, LibrariesOnTheSearchListAreSharedByTheirUsers) {
    EXPECT_EQ(eval("var foo = loadlib('Foo'); [foo.add(2, 3), foo.name, foo.tp_version, foo.cp_time].join()"),
              "5,Foo,tp,today");
    EXPECT_TRUE(sink.contains("Start LoadSharedLibModule ----:Foo "));
    H5Window* second = openWindow(7002);
    EXPECT_EQ(eval("loadlib('Foo').add(1, 1)", second), "2");
    EXPECT_EQ(loader()->getLibInfoByName("Foo"), loader()->getLibInfoByName("Foo"));
    ASSERT_NE(loader()->getLibInfoByName("Foo"), nullptr);
    // The library's release entry runs only when its last user unloads it. With two windows using
    // Foo, the first unload leaves the count as it was and the second raises it by one.
    const int before = fooReleases();
    EXPECT_EQ(eval("unloadlib('Foo')"), "true");
    EXPECT_EQ(fooReleases(), before);
    EXPECT_EQ(eval("unloadlib('Foo')", second), "true");
    EXPECT_EQ(fooReleases(), before + 1);
    // The default strategy keeps the library loaded; the entry goes all the same.
    EXPECT_TRUE(sink.contains("free lib handle error "));
    EXPECT_EQ(loader()->getLibInfoByName("Foo"), nullptr);
    // After the entry is gone, the same name can be loaded again and works.
    EXPECT_EQ(eval("loadlib('Foo').add(4, 4)"), "8");
}

TEST_F(LoaderTest, ClosingAWindowNeverReleasesTheLibrary) {
    H5Window* second = openWindow(7002);
    EXPECT_EQ(eval("loadlib('Foo').add(1, 2)", second), "3");
    const int before = fooReleases();
    // Taken off the list before the delete, or the fixture's TearDown would delete the window a
    // second time.
    windows.pop_back();
    delete second;
    // Closing a window is not the same as unloadlib: the count does not move and the library's
    // entry stays, so the first window can still load it.
    EXPECT_EQ(fooReleases(), before);
    EXPECT_NE(loader()->getLibInfoByName("Foo"), nullptr);
    EXPECT_EQ(eval("loadlib('Foo').add(2, 2)"), "4");
    EXPECT_EQ(fooReleases(), before);
}

TEST_F(LoaderTest, AMissingDependencyDoesNotStopTheLoad) {
    // The second argument lists dependencies separated by semicolons. A cannot be opened and is
    // logged once; B is opened and Dep loads regardless.
    EXPECT_EQ(eval("loadlib('Dep', 'A;B').marker()"), "1");
    EXPECT_TRUE(sink.contains("LoadSharedLibModule :Dep error,can not loaded depend lib:A.framework/A"));
    EXPECT_EQ(sink.count("can not loaded depend lib"), 1u);
    const std::string b = kExeDir + "/B.framework/B";
    // Asks only whether B is already mapped, so the check cannot load it itself.
    void* handle = dlopen(b.c_str(), RTLD_NOLOAD | RTLD_LAZY);
    EXPECT_NE(handle, nullptr) << "B was opened as the only dependency";
    if (handle)
        dlclose(handle);
}

TEST_F(LoaderTest, ALibraryWithABadDescriptorIsRefused) {
    // The library is found and opened, but its descriptor is rejected, so the script gets null and
    // no entry is kept.
    EXPECT_EQ(eval("String(loadlib('Bad'))"), "null");
    EXPECT_TRUE(sink.contains("LoadSharedLibModule lib:Bad error please make sure you lib namespace was Bad"));
    EXPECT_EQ(loader()->getLibInfoByName("Bad"), nullptr);
}

TEST_F(LoaderTest, EntriesOfLoadedImagesAndFrameworkClassesAreFound) {
    // The name property comes from the descriptor's own name function, so it reads testlib and not
    // the name passed to loadlib.
    EXPECT_EQ(eval("loadlib('InExe').name"), "testlib");
    EXPECT_EQ(eval("loadlib('FwMod').name"), "testlib");
    EXPECT_TRUE(sink.contains("loadIosFrameworkTwLibInfor FwMod "));
    // Neither is in the loader's tables: their objects' release finds no module.
    EXPECT_EQ(loader()->getLibInfoByName("InExe"), nullptr);
}

TEST_F(LoaderTest, TheSearchListKeepsResolvedDirectoriesOnce) {
    const std::string start = eval("libpath()");
    EXPECT_EQ(start.substr(0, kExeDir.size()), kExeDir);
    const std::string plugins = kExeDir + "/plugins";
    EXPECT_EQ(eval("addlibpath('./plugins')"), start + ";" + plugins);
    // The log is emptied so that the next checks speak only of the call that follows.
    sink.lines.clear();
    EXPECT_EQ(eval("addlibpath('./plugins')"), start + ";" + plugins);
    EXPECT_TRUE(sink.contains("lib path: " + plugins + " already exist!!!"));
    sink.lines.clear();
    // This resolves to the program's directory, which the list already starts with; it is left out
    // without the message logged for other duplicates.
    EXPECT_EQ(eval("addlibpath('./')"), start + ";" + plugins);
    EXPECT_FALSE(sink.contains("already exist"));
    EXPECT_EQ(eval("addlibpath('')"), start + ";" + plugins);
    EXPECT_EQ(eval("insertlibpath('./first')"), kExeDir + "/first;" + start + ";" + plugins);
    // Removal compares resolved paths, so the relative form and the absolute form both remove the
    // same directory.
    EXPECT_EQ(eval("deletelibpath('./plugins')"), kExeDir + "/first;" + start + ";" + plugins);
    EXPECT_EQ(eval("deletelibpath('" + plugins + "')"), kExeDir + "/first;" + start);
    // Clearing goes back to the starting list, not to an empty one.
    EXPECT_EQ(eval("String(clearlibpath())"), "undefined");
    EXPECT_EQ(eval("libpath()"), start);
}

TEST_F(LoaderTest, PagesOpenCodeOnlyFromAllowedDirectories) {
    const std::string start = eval("libpath()");
    // Directories outside the allow-list are not added.
    EXPECT_EQ(eval("addlibpath('/usr/lib')"), start);
    EXPECT_EQ(eval("insertlibpath('./../..')"), start);
    EXPECT_TRUE(sink.contains("lib path: /usr/lib is not an allowed directory"));
    // Names that are absolute or climb out are refused before any search, and the refusal says why.
    const struct {
        const char* script; // as the page writes it
        const char* name;   // as the engine sees it
    } kRefused[] = {{"/usr/lib/x/Foo.framework", "/usr/lib/x/Foo.framework"},
                    {"../Foo", "../Foo"},
                    {"a/../../Foo", "a/../../Foo"},
                    {"..\\\\Foo", "..\\Foo"}};
    // The log is emptied for each name so that an earlier refusal cannot satisfy the check. The
    // missing start message shows that no library file was even tried.
    for (const auto& c : kRefused) {
        sink.lines.clear();
        EXPECT_EQ(eval(std::string("String(loadlib('") + c.script + "'))"), "null") << c.name;
        EXPECT_TRUE(sink.contains("TwLibLoader::ImportLibModule error can not found library information:")) << c.name;
        EXPECT_TRUE(
            sink.contains(std::string("TwLibLoader library ") + c.name + " refused: outside the allowed directories"))
            << c.name;
        EXPECT_FALSE(sink.contains("Start LoadSharedLibModule")) << c.name;
    }
    sink.lines.clear();
    // Dependencies obey the same rule as modules: the absolute one and the climbing one are both
    // refused, and Foo itself still loads.
    EXPECT_EQ(eval("String(loadlib('Foo', '/usr/lib/x;../B'))"), "[object Object]");
    EXPECT_EQ(sink.count("can not loaded depend lib"), 2u);
    EXPECT_EQ(sink.count("refused: outside the allowed directories"), 2u);
    // The host widens the list.
    EXPECT_FALSE(twAddAllowedLibDir("relative/dir"));
    // The host must give a non-empty absolute path. An accepted directory loses its trailing slash
    // and joins the end of the search list.
    EXPECT_FALSE(twAddAllowedLibDir(""));
    EXPECT_TRUE(twAddAllowedLibDir("/tmp/tw_allowed_lib_dir/"));
    EXPECT_EQ(eval("libpath()"), start + ";/tmp/tw_allowed_lib_dir");
    EXPECT_EQ(eval("addlibpath('/tmp/tw_allowed_lib_dir/sub')"),
              start + ";/tmp/tw_allowed_lib_dir;/tmp/tw_allowed_lib_dir/sub");
    // Allowed directories are matched by whole path components: dir/sub lies under dir, but dir_x
    // only shares its first letters and is not added.
    EXPECT_EQ(eval("addlibpath('/tmp/tw_allowed_lib_dir_x')"),
              start + ";/tmp/tw_allowed_lib_dir;/tmp/tw_allowed_lib_dir/sub");
    // Host directories stay after the list is cleared.
    eval("clearlibpath()");
    EXPECT_EQ(eval("libpath()"), start + ";/tmp/tw_allowed_lib_dir");
}

// A library folder the host allows may hold the writable folder, where pages unpack what they like: nothing
// there is ever opened, through the search list, a name that climbs into it, or a link that points into it.
TEST_F(LoaderTest, NothingUnderTheWritableFolderIsOpened) {
    namespace fs = std::filesystem;
    testsupport::ScratchDir scratch("loadlib-writable");
    // Canonical, so that a temporary folder reached through a link compares equal to the resolved
    // paths in the search list.
    const std::string base = fs::canonical(scratch.path()).string();
    const std::string writable = base + "/data";
    const std::string marker = base + "/opened";
    fs::create_directories(writable + "/pkg");
    fs::create_directories(base + "/ok");
    fs::copy_file(TW_MARK_LIBRARY, writable + "/libmark.so");
    fs::copy_file(TW_MARK_LIBRARY, writable + "/pkg/libmark2.so");
    // The link's own path lies outside the writable folder, but its target lies inside, so only a
    // check on the resolved path catches it.
    fs::create_directory_symlink(writable + "/pkg", base + "/link");
    fs::copy_file(TW_MARK_LIBRARY, base + "/ok/libmark3.so");
    // The library's constructor creates this file when it is opened. That trace is needed because
    // loadlib answers null for this library even when it was opened.
    setenv("TW_TEST_MARK_FILE", marker.c_str(), 1);
    // Names the writable folder to the engine before the host allows the directory that contains
    // it.
    tovri::HtmlMgr::startupSimple(writable.c_str(), "");
    EXPECT_TRUE(twAddAllowedLibDir(base.c_str()));
    const std::string start = eval("libpath()");
    EXPECT_NE(start.find(base), std::string::npos);
    // The writable folder and what lies under it are no library folders.
    twAddAllowedLibDir(writable.c_str());
    EXPECT_EQ(eval("libpath()"), start);
    EXPECT_EQ(eval("addlibpath('" + writable + "')"), start);
    EXPECT_EQ(eval("addlibpath('" + writable + "/pkg')"), start);
    // Three ways into the folder: directly, through a subfolder, and through the link. None may
    // leave the marker behind.
    for (const char* name : {"data/libmark.so", "data/pkg/libmark2.so", "link/libmark2.so"}) {
        EXPECT_EQ(eval(std::string("String(loadlib('") + name + "'))"), "null") << name;
        EXPECT_FALSE(fs::exists(marker)) << name;
    }
    // The same library beside it, in the allowed folder, is opened (its constructor runs).
    EXPECT_EQ(eval("String(loadlib('ok/libmark3.so'))"), "null");
    // Shows that the marker works; without this, its absence above would prove nothing.
    EXPECT_TRUE(fs::exists(marker));
    unsetenv("TW_TEST_MARK_FILE");
    tovri::HtmlMgr::shutdown();
}

TEST_F(LoaderTest, NewContextsAndFreedModulesCallTheHooks) {
    TestLib::make().registerAs("Hooks");
    // Reset after the registration and before the load, so the counts below start at zero.
    moduleLog() = ModuleLog();
    eval("loadlib('Hooks')");
    // Loading the module runs its context hook for the context that loads it; a window opened
    // later runs it again, without loading the module there.
    EXPECT_EQ(moduleLog().contexts, 1);
    H5Window* second = openWindow(7002);
    EXPECT_EQ(moduleLog().contexts, 2);
    EXPECT_EQ(eval("typeof loadlib", second), "function");
    EXPECT_EQ(moduleLog().frees, 0);
    delete windows.front();
    windows.erase(windows.begin());
    // One free for the first window, which had loaded the module. The second window is still open.
    EXPECT_EQ(moduleLog().frees, 1);
}

TEST_F(LoaderTest, DestroyKeepsALoaderWithStaticModules) {
    TestLib::make().registerAs("Keeper");
    TwLibLoader* before = loader();
    // The contexts end before the loader is destroyed. Emptying the list afterwards keeps TearDown
    // from deleting the windows again.
    for (H5Window* w : windows)
        delete w;
    windows.clear();
    TwLibLoader::destroy();
    EXPECT_TRUE(sink.contains("TwLibLoader hava static lib register,do not destroy"));
    // The loader refuses to go while static modules are registered: the same object stays and its
    // entries can still be found.
    EXPECT_EQ(loadlib::gLibLoader, before);
    EXPECT_NE(loader()->getLibInfoByName("Keeper"), nullptr);
}

TEST_F(LoaderTest, DestroyWithoutStaticModulesEndsTheLoader) {
    for (H5Window* w : windows)
        delete w;
    windows.clear();
    // This holds only in a process where no static module has been registered, since one
    // registration is enough to keep the loader alive.
    TwLibLoader::destroy();
    EXPECT_EQ(loadlib::gLibLoader, nullptr);
}

} // namespace

// A module entry of the test program itself, and a framework-style class (the program links with -rdynamic).
extern "C" __attribute__((visibility("default"))) TwLibInfor* reg_InExe() {
    static TestLib& lib = TestLib::make();
    return &lib.info;
}

// The exported name joins the class name FwMod_fw_class and its method getTwLibInfor, which is how
// a framework class's descriptor is reached by symbol.
extern "C" __attribute__((visibility("default"))) void* FwMod_fw_class_getTwLibInfor() {
    static TestLib& lib = TestLib::make();
    return &lib.info;
}
