// Addons end to end: lunapi_load_addon and the module "lunapi", classes with their trampolines, native objects
// and finalizers. The sample addon is a library of its own opened from the program's directory; the addon "T"
// lives in the test program and is registered with the class runtime.
#include "LunapiTestSupport.h"

#include "objc/ClassRuntime.h"

#include <set>
#include <stdexcept>

using namespace tovri::lunapi;
using namespace lunapitest;

namespace {

// The in-program addon "T".
const lunapi_function_table* gT = nullptr;
// The address of each char serves as a type id, so the shared value 0 plays no part; the four
// addresses only have to differ and stay valid while the classes are registered.
const char kBox = 0, kDerived = 0, kStatics = 0, kRenamed = 0;
// Nothing here sets these two counts back. The exact numbers the tests expect, such as 0 or 2
// boxes finalized and 1 then 2 inits, count from the start of the process, so they need a process
// of its own for each test.
int gBoxFinalized = 0;
int gInits = 0;

struct Box {
    int v;
};
Box gStaticBox{42};

// Usable only after initT has stored the table. The answer is null for a value that carries no
// addon pointer.
Box* boxOf(lunapi_callback_info__* info, lunapi_value__* v) {
    return static_cast<Box*>(gT->lunapi_get_native_object_ptr(gT->lunapi_get_env(info), v));
}

// A missing argument counts as 0. A negative one throws and returns null, so no Box is allocated;
// otherwise the new Box passes to the script object and boxFinal deletes it later.
void* boxCtor(lunapi_callback_info__* info) {
    lunapi_env__* env = gT->lunapi_get_env(info);
    const int v = gT->lunapi_get_args_len(info) > 0 ? gT->lunapi_get_value_int32(env, gT->lunapi_get_arg(info, 0)) : 0;
    if (v < 0) {
        gT->lunapi_throw_by_string(info, "boom");
        return nullptr;
    }
    return new Box{v};
}

// The count rises before the pointer is looked at, so a finalizer call for gStaticBox would show
// in the tests too. That box did not come from new, hence the check before delete.
void boxFinal(void* p) {
    ++gBoxFinalized;
    if (p != &gStaticBox)
        delete static_cast<Box*>(p);
}

// Serves as the method get() and as the getter of v. The -1 marks a this without a native pointer.
void boxGet(lunapi_callback_info__* info) {
    Box* b = boxOf(info, gT->lunapi_get_this(info));
    gT->lunapi_add_return(info, gT->lunapi_create_int32(gT->lunapi_get_env(info), b ? b->v : -1));
}

void boom(lunapi_callback_info__* info) {
    gT->lunapi_throw_by_string(info, "boom");
}

// Adds no return value, so reading the property quiet gives undefined.
void nothing(lunapi_callback_info__*) {}

void ptrIsNull(lunapi_callback_info__* info) {
    const bool null = boxOf(info, gT->lunapi_get_arg(info, 0)) == nullptr;
    gT->lunapi_add_return(info, gT->lunapi_create_boolean(gT->lunapi_get_env(info), null));
}

void isNative(lunapi_callback_info__* info) {
    lunapi_env__* env = gT->lunapi_get_env(info);
    gT->lunapi_add_return(
        info, gT->lunapi_create_boolean(env, gT->lunapi_is_native_object(env, &kBox, gT->lunapi_get_arg(info, 0))));
}

// With true as the last argument the object does not own its pointer: each call makes a new script
// object, and boxFinal never runs for it.
void unowned(lunapi_callback_info__* info) {
    gT->lunapi_add_return(info, gT->lunapi_create_native_object(gT->lunapi_get_env(info), &kBox, &gStaticBox, true));
}

// The script object the engine keeps for the argument's native pointer (undefined when there is none).
void objectOf(lunapi_callback_info__* info) {
    lunapi_env__* env = gT->lunapi_get_env(info);
    Box* b = boxOf(info, gT->lunapi_get_arg(info, 0));
    // With false as the last argument the engine hands back the object that already wraps this
    // pointer, so Box.objectOf(b) === b. A null handle as the return value reads as undefined in
    // the script.
    gT->lunapi_add_return(info, b ? gT->lunapi_create_native_object(env, &kBox, b, false) : nullptr);
}

// A value made in the callback and returned: it outlives the callback's scope.
void text(lunapi_callback_info__* info) {
    lunapi_env__* env = gT->lunapi_get_env(info);
    lunapi_value__* last = nullptr;
    // A scope has eight inline cells, so the ninth value lies in an overflow cell, and the
    // callback returns that one. The length 20 is the byte count of the text.
    for (int i = 0; i < 9; ++i)
        last = gT->lunapi_create_string_utf8(env, "made in the callback", 20);
    gT->lunapi_add_return(info, last);
}

void hello(lunapi_callback_info__* info) {
    gT->lunapi_add_return(info, gT->lunapi_create_string_utf8(gT->lunapi_get_env(info), "hello", 5));
}

// The count given to lunapi_define_class must match the size of its descriptor array, and the
// indexes must fill the array without a gap: 11 for Box (0 to 10), 1 for Derived, 2 for Statics. A
// new Box member needs its own index and both 11s raised.
void defineClasses() {
    lunapi_property_descriptor__* d = gT->lunapi_alloc_property_descriptors(11);
    lunapi_type_info__* types = gT->lunapi_alloc_type_infos(2);
    gT->lunapi_set_type_info(types, 0, "int", false, false, false, false);
    lunapi_signature_info__* sig = gT->lunapi_create_signature_info(types, 0, nullptr);
    gT->lunapi_set_method_info(d, 0, "get", false, &boxGet, nullptr, sig);
    gT->lunapi_set_method_info(d, 1, "boom", false, &boom, nullptr, nullptr);
    gT->lunapi_set_property_info(d, 2, "v", false, &boxGet, nullptr, nullptr, nullptr);
    gT->lunapi_set_property_info(d, 3, "bad", false, &boom, &boom, nullptr, gT->lunapi_alloc_type_infos(1));
    gT->lunapi_set_property_info(d, 4, "quiet", false, &nothing, nullptr, nullptr, nullptr);
    gT->lunapi_set_method_info(d, 5, "ptrIsNull", true, &ptrIsNull, nullptr, nullptr);
    gT->lunapi_set_method_info(d, 6, "isNative", true, &isNative, nullptr, nullptr);
    gT->lunapi_set_method_info(d, 7, "unowned", true, &unowned, nullptr, nullptr);
    gT->lunapi_set_method_info(d, 8, "objectOf", true, &objectOf, nullptr, nullptr);
    gT->lunapi_set_method_info(d, 9, "text", true, &text, nullptr, nullptr);
    gT->lunapi_set_property_info(d, 10, "staticBad", true, &boom, nullptr, nullptr, nullptr);
    gT->lunapi_define_class(&kBox, nullptr, "Box", &boxCtor, &boxFinal, 11, d);

    lunapi_property_descriptor__* dd = gT->lunapi_alloc_property_descriptors(1);
    gT->lunapi_set_method_info(dd, 0, "hello", false, &hello, nullptr, nullptr);
    // Derived has no constructor or finalizer of its own. Naming &kBox as its super class puts
    // hello on the prototype that Box objects use.
    gT->lunapi_define_class(&kDerived, &kBox, "Derived", nullptr, nullptr, 1, dd);

    lunapi_property_descriptor__* ds = gT->lunapi_alloc_property_descriptors(2);
    gT->lunapi_set_method_info(ds, 0, "a", true, &hello, nullptr, nullptr);
    gT->lunapi_set_method_info(ds, 1, "b", true, &hello, nullptr, nullptr);
    // With neither a constructor nor a super class, Statics offers its static methods, and new on
    // it throws.
    gT->lunapi_define_class(&kStatics, nullptr, "Statics", nullptr, nullptr, 2, ds);

    // Both definitions use one type id, so the second replaces the first and Old can no longer be
    // found.
    gT->lunapi_define_class(&kRenamed, nullptr, "Old", nullptr, nullptr, 0, gT->lunapi_alloc_property_descriptors(0));
    gT->lunapi_define_class(&kRenamed, nullptr, "New", nullptr, nullptr, 0, gT->lunapi_alloc_property_descriptors(0));
}

// Receives the function table from the loader. gT has to be set before defineClasses, which calls
// through it.
void initT(void* table) {
    gT = static_cast<const lunapi_function_table*>(table);
    ++gInits;
    defineClasses();
}

// The exception leaves initlib:, so the loader has to catch it, log its text and still reach its
// finally line.
void initThrowing(void*) {
    throw std::runtime_error("initlib failed");
}

std::vector<std::string>& platformLines() {
    static std::vector<std::string> lines;
    return lines;
}

bool platformSaw(const std::string& part) {
    for (const std::string& l : platformLines())
        if (l.find(part) != std::string::npos)
            return true;
    return false;
}

struct AddonTest : WindowFixture {
    // The log sink is set before the addon layer starts, so platform lines from the start-up are
    // kept too. The loader looks for a class named lunapi_register_, the module and _v2, with the
    // selector initlib:. NoInit has the class but another selector.
    void SetUp() override {
        platformLines().clear();
        objc::setPlatformLogSink([](const char* line) { platformLines().push_back(line); });
        objc::registerClassMethod("lunapi_register_T_v2", "initlib:", reinterpret_cast<void*>(&initT));
        objc::registerClassMethod("lunapi_register_Throwing_v2", "initlib:", reinterpret_cast<void*>(&initThrowing));
        objc::registerClassMethod("lunapi_register_NoInit_v2", "other:", reinterpret_cast<void*>(&initT));
        WindowFixture::SetUp();
    }
    // The windows close first, so platform lines written while they go still reach the sink.
    void TearDown() override {
        WindowFixture::TearDown();
        objc::setPlatformLogSink(nullptr);
    }
};

TEST_F(AddonTest, EveryWindowHasTheModuleBeforeItsScripts) {
    EXPECT_EQ(eval("typeof lunapi + ':' + typeof lunapi.load + ':' + lunapi.load.length + ':' + lunapi.find.length"),
              "object:function:2:2");
    EXPECT_EQ(sink.count("[jserr]"), 0u);
}

// The key is the path, then .framework, then the module, so T and T give T.frameworkT. Backslashes
// become slashes before the key is made: a\b\T and a/b/T share one key, so the third call binds
// and raises gInits to 2, while the fourth is refused.
TEST_F(AddonTest, AnAddonBindsOncePerPathAndModule) {
    EXPECT_TRUE(lunapi_load_addon("T", "T"));
    EXPECT_EQ(gInits, 1);
    EXPECT_FALSE(lunapi_load_addon("T", "T"));
    EXPECT_TRUE(sink.contains("Try load addon already loaded T.frameworkT !"));
    EXPECT_EQ(gInits, 1);
    EXPECT_TRUE(lunapi_load_addon("a\\b\\T", "T"));
    EXPECT_EQ(gInits, 2);
    EXPECT_FALSE(lunapi_load_addon("a/b/T", "T"));
    EXPECT_TRUE(sink.contains("Try load addon already loaded a/b/T.frameworkT !"));
    EXPECT_TRUE(
        platformSaw("TwLunapiFrameworkLoader loadFramework frameworkName:T.framework  ns_class:lunapi_register_T_v2"));
    EXPECT_TRUE(platformSaw("TwLunapiFrameworkLoader loadFramework finally"));
}

// Three failures: a class without the selector, no class at all, and an initlib: that throws. The
// second Throwing call must not log "already loaded", which shows that a failed binding does not
// keep its key.
TEST_F(AddonTest, FailedBindingsAreTriedAgain) {
    EXPECT_FALSE(lunapi_load_addon("NoInit", "NoInit"));
    EXPECT_TRUE(platformSaw("TwLunapiFrameworkLoader loadFramework NoInit.framework can not found selector initlib"));
    EXPECT_FALSE(lunapi_load_addon("Missing", "Missing"));
    EXPECT_TRUE(platformSaw("TwLunapiFrameworkLoader loadFramework Missing.framework can not found class:"
                            "lunapi_register_Missing_v2"));
    // Cleared so that the finally line checked below can only come from the Throwing load.
    platformLines().clear();
    EXPECT_FALSE(lunapi_load_addon("Throwing", "Throwing"));
    EXPECT_TRUE(platformSaw("TwLunapiFrameworkLoader loadFramework Exception: initlib failed"));
    EXPECT_TRUE(platformSaw("TwLunapiFrameworkLoader loadFramework finally"));
    EXPECT_FALSE(lunapi_load_addon("Throwing", "Throwing"));
    EXPECT_FALSE(sink.contains("already loaded"));
}

TEST_F(AddonTest, ScriptsBindWithPathModuleAndPrefix) {
    EXPECT_EQ(eval("String(lunapi.load('SampleAddon', 'Sample'))"), "undefined");
    EXPECT_EQ(sampleCount("sample_addon_inits"), 1);
    EXPECT_EQ(eval("String(lunapi.load('SampleAddon', 'Sample'))"), "undefined");
    EXPECT_TRUE(sink.contains("Try load addon already loaded SampleAddon.frameworkSample !"));
    // A prefix makes another key: initlib: runs again.
    eval("lunapi.load('SampleAddon', 'Sample', 'libs/')");
    EXPECT_EQ(sampleCount("sample_addon_inits"), 2);
    // Only exactly three arguments use the prefix.
    sink.lines.clear();
    eval("lunapi.load('SampleAddon', 'Sample', 'other/', 1)");
    EXPECT_TRUE(sink.contains("Try load addon already loaded SampleAddon.frameworkSample !"));
    EXPECT_EQ(sampleCount("sample_addon_inits"), 2);
    eval("lunapi.load('N')");
    EXPECT_TRUE(platformSaw("ns_class:lunapi_register_undefined_v2"));
    EXPECT_EQ(eval("String(lunapi.find('Nope', 'Counter')) + ':' + String(lunapi.find('Sample'))"),
              "undefined:undefined");
    EXPECT_EQ(eval("String(lunapi.load(Symbol('x'), 'y'))"), "undefined");
}

TEST_F(AddonTest, AddonsOpenOnlyFromAllowedDirectories) {
    // An absolute path elsewhere, a direct step up, and a path whose first .. only cancels x while
    // the second leaves the directory.
    for (const char* path : {"/usr/lib/SampleAddon", "../SampleAddon", "x/../../SampleAddon"}) {
        sink.lines.clear();
        eval(std::string("lunapi.load('") + path + "', 'Sample')");
        // The -1 means that the process does not have the library open after the refusal. Loading
        // it earlier in the same process could spoil this check.
        EXPECT_EQ(sampleCount("sample_addon_inits"), -1) << path;
        // The refusal says why.
        EXPECT_TRUE(sink.contains(std::string("lunapi_load_addon ") + path +
                                  ".framework refused: outside the allowed directories"))
            << path;
    }
    // The executable's own directory, given absolutely, is allowed.
    eval("lunapi.load('" + twext::executableDir() + "/SampleAddon', 'Sample')");
    EXPECT_EQ(sampleCount("sample_addon_inits"), 1);
}

TEST_F(AddonTest, TheSampleCounterWorksThroughEveryTrampoline) {
    eval("lunapi.load('SampleAddon', 'Sample'); var Counter = lunapi.find('Sample', 'Counter');");
    EXPECT_EQ(eval("var c = new Counter(5); [c.add(2), c.value, c.label, Counter.kind()].join()"), "7,7,none,counter");
    // The write to value has no effect while the one to label goes through, hence 7:mine.
    EXPECT_EQ(eval("c.value = 100; c.label = 'mine'; c.value + ':' + c.label"), "7:mine");
    EXPECT_EQ(attempt("c.label = 'forbidden'"), "Error:label refused");
    EXPECT_EQ(attempt("return new Counter('x')"), "Error:bad start");
    EXPECT_EQ(attempt("return c.add.call({}, 1)"), "Error:not a counter");
    EXPECT_EQ(eval("Counter.same(c) === c"), "true");
    const int before = sampleCount("sample_addon_finalized");
    eval("c = null;");
    collect();
    EXPECT_EQ(sampleCount("sample_addon_finalized"), before + 1);
    // The one line belongs to c: the refused new Counter('x') left no object to finalize.
    EXPECT_EQ(sink.count("finalizer"), 1u);
}

TEST_F(AddonTest, ClassesHaveMethodsAccessorsAndStatics) {
    lunapi_load_addon("T", "T");
    eval("var Box = lunapi.find('', 'Box'); var b = new Box(3);");
    EXPECT_EQ(eval("[b.get(), b.v, Box.ptrIsNull(b), Box.isNative(b)].join()"), "3,3,false,true");
    EXPECT_EQ(eval("try { b.v = 9; } catch (e) {} b.v"), "3");
    // Methods are enumerable and accessors are not, so v, bad and quiet are absent here, as
    // staticBad is in the next check. hello is absent too, because this window has not found
    // Derived yet.
    EXPECT_EQ(eval("Object.keys(Object.getPrototypeOf(b)).join()"), "get,boom");
    EXPECT_EQ(eval("Object.keys(Box).join()"), "ptrIsNull,isNative,unowned,objectOf,text");
    EXPECT_EQ(eval("String(b.quiet)"), "undefined");
    for (const char* call : {"b.boom()", "b.bad", "b.bad = 1", "new Box(-1)", "Box.staticBad"})
        EXPECT_EQ(attempt(std::string("return ") + call), "Error:boom") << call;
    EXPECT_EQ(eval("Box.text()"), "made in the callback");
    EXPECT_EQ(eval("Box.objectOf(b) === b"), "true");
    EXPECT_EQ(eval("String(lunapi.find('', 'Statics').a())"), "hello");
    EXPECT_EQ(attempt("var S = lunapi.find('', 'Statics'); return new S()"),
              "Error:The Class is not allowed for New!!");
}

TEST_F(AddonTest, OnlyAddonObjectsGiveTheirPointer) {
    lunapi_load_addon("T", "T");
    eval("var Box = lunapi.find('', 'Box');");
    // Other objects keep their own data where an addon object keeps its pointer.
    EXPECT_EQ(eval("[Box.ptrIsNull([1, 2, 3]), Box.ptrIsNull(new Uint8Array(4)), Box.ptrIsNull({}),"
                   " Box.ptrIsNull(Box), Box.ptrIsNull(1)].join()"),
              "true,true,true,true,true");
    EXPECT_EQ(eval("[Box.isNative([1]), Box.isNative(new Map())].join()"), "false,false");
    EXPECT_EQ(gBoxFinalized, 0);
}

TEST_F(AddonTest, IsNativeComparesTheObjectsClassWithTheTypeId) {
    lunapi_load_addon("T", "T");
    eval("lunapi.load('SampleAddon', 'Sample'); var Box = lunapi.find('', 'Box');"
         "var Counter = lunapi.find('Sample', 'Counter');");
    // A counter carries a native pointer too, but it is no box.
    EXPECT_EQ(eval("[Box.isNative(new Box(1)), Box.isNative(new Counter(1)), Box.isNative(Box.unowned())].join()"),
              "true,false,true");
}

TEST_F(AddonTest, UnownedObjectsAreNeverFinalized) {
    lunapi_load_addon("T", "T");
    eval("var Box = lunapi.find('', 'Box'); var u1 = Box.unowned(); var u2 = Box.unowned();");
    // Both objects wrap the one gStaticBox and read 42, yet they differ: unowned creation does not
    // reuse an existing object.
    EXPECT_EQ(eval("[u1 === u2, u1.get(), u2.v].join()"), "false,42,42");
    eval("u1 = u2 = null;");
    collect();
    EXPECT_EQ(gBoxFinalized, 0);
    EXPECT_EQ(sink.count("finalizer"), 0u);
}

TEST_F(AddonTest, ASubclassSharesItsSuperClassPrototype) {
    lunapi_load_addon("T", "T");
    // Derived has to be found as well, because that puts its methods on the shared prototype. b is
    // made from Box and still answers hello().
    eval("var Box = lunapi.find('', 'Box'); var Derived = lunapi.find('', 'Derived'); var b = new Box(1);");
    EXPECT_EQ(eval("b.hello()"), "hello");
}

TEST_F(AddonTest, ARedefinedTypeIdLosesItsOldName) {
    lunapi_load_addon("T", "T");
    EXPECT_EQ(eval("typeof lunapi.find('', 'Old') + ':' + typeof lunapi.find('', 'New')"), "undefined:function");
}

TEST_F(AddonTest, FindReusesTheClassOfItsRuntime) {
    lunapi_load_addon("T", "T");
    // Repeated finds must use up nothing: after 100000 of them one pool entry is in use, and the
    // accessor count is 0 because Statics has only methods.
    EXPECT_EQ(eval("var S = lunapi.find('', 'Statics'); var same = true;"
                   "for (var i = 0; i < 100000; ++i) same = same && lunapi.find('', 'Statics') === S; same"),
              "true");
    LunapiGlobalContainer* container = containerOf(JS_GetRuntime(ctx()));
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(container->poolUsed, 1u);
    EXPECT_EQ(container->accessorCounter, 0);
    eval("var Box = lunapi.find('', 'Box'); lunapi.find('', 'Box');");
    // The 4 are v, bad, quiet and staticBad, counted once although Box is found twice. Another
    // accessor on Box changes this number.
    EXPECT_EQ(container->accessorCounter, 4);
}

TEST_F(AddonTest, ClassIdsArePerRuntime) {
    lunapi_load_addon("T", "T");
    tovri::H5Window* second = openWindow(8002);
    eval("var Box = lunapi.find('', 'Box'); var a = new Box(1);");
    // The second window finds Statics before Box, so it builds its classes in another order than
    // the first window does.
    EXPECT_EQ(
        eval("var Box = lunapi.find('', 'Statics'); Box = lunapi.find('', 'Box'); var b = new Box(2); b.get()", second),
        "2");
    // The newest build is the second window's (another engine class id), yet each window makes objects of the
    // class it built.
    EXPECT_EQ(eval("Box.unowned().get()"), "42");
    EXPECT_EQ(eval("Box.unowned().get()", second), "42");
    EXPECT_EQ(eval("[Box.isNative(a), a.get()].join()"), "true,1");
}

TEST_F(AddonTest, TheEndOfAnyScriptStateResetsTheClasses) {
    lunapi_load_addon("T", "T");
    eval("var Box = lunapi.find('', 'Box'); var b = new Box(5);");
    tovri::H5Window* second = openWindow(8002);
    EXPECT_EQ(eval("typeof lunapi.find('', 'Box')", second), "function");
    // Only the second window ends, yet the class ids are reset for the first one too.
    closeWindow(second);
    // Objects made before keep working; the engine makes no new object until the class is found again.
    EXPECT_EQ(eval("b.get() + ':' + String(Box.objectOf(b)) + ':' + Box.isNative(b)"), "5:undefined:false");
    eval("lunapi.find('', 'Box');");
    // After the new find, b is still known by its native pointer, so the old object comes back
    // instead of a second one around the same Box.
    EXPECT_EQ(eval("Box.objectOf(b) === b"), "true");
}

TEST_F(AddonTest, ObjectsFreedWithTheirWindowAreFinalized) {
    lunapi_load_addon("T", "T");
    eval("var Box = lunapi.find('', 'Box'); var kept = [new Box(1), new Box(2)];");
    // Both boxes are still reachable through kept, so they go only because their runtime ends.
    // closeAll also empties the list, which leaves TearDown nothing to delete twice.
    closeAll();
    EXPECT_EQ(gBoxFinalized, 2);
    EXPECT_EQ(sink.count("finalizer"), 2u);
}

} // namespace
