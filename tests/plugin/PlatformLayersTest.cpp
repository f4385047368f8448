// The platform layers behind the engine: the curl table of the service framework, the class runtime and where the
// extension framework is looked for.
#include <gtest/gtest.h>

#include "core/net/CurlWrapper.h"
#include "objc/ClassRuntime.h"
#include "twext/ExtensionPath.h"
#include "vtovri/HostCurl.h"
#include "vtovri/VTovri.h"

#include <curl/curl.h>
#include <string>
#include <unistd.h>

// Found by the naming convention's dlsym fallback (the test program exports its symbols).
extern "C" __attribute__((visibility("default"))) int PlainModule_fw_class_getTwLibInfor() {
    // The value is a marker: the class runtime test calls the function it looked up and expects
    // 77, which proves that the lookup reached this function.
    return 77;
}

namespace {

TEST(CurlTable, FrameworkHandsOutTheHostCurlUntilSwitchedOff) {
    using Vardel::Plugin::VTovri;
    VTovri framework;
    // An assertion rather than an expectation, because the result is dereferenced below to fetch
    // the table.
    ASSERT_NE(framework.getService("VTovriService"), nullptr);
    EXPECT_EQ(framework.getService("Other"), nullptr);
    EXPECT_EQ(framework.getService(nullptr), nullptr);
    void** table = framework.getService("VTovriService")->getCurlFuncs();
    // The global, string-list and strerror entries are libcurl's; easy and multi handles are the layer's.
    EXPECT_EQ(table[tovri::kCurlGlobalInit], reinterpret_cast<void*>(&curl_global_init));
    EXPECT_EQ(table[tovri::kCurlGlobalCleanup], reinterpret_cast<void*>(&curl_global_cleanup));
    EXPECT_EQ(table[tovri::kCurlSlistAppend], reinterpret_cast<void*>(&curl_slist_append));
    EXPECT_EQ(table[tovri::kCurlEasyStrerror], reinterpret_cast<void*>(&curl_easy_strerror));
    EXPECT_EQ(table[tovri::kCurlEasyInit], reinterpret_cast<void*>(&Vardel::Plugin::hostcurl::easyInit));
    EXPECT_EQ(table[tovri::kCurlMultiSetopt], reinterpret_cast<void*>(&Vardel::Plugin::hostcurl::multiSetopt));
    // The switch is static, so it also acts on the framework object that already exists. It is
    // turned on again at the end because the setting outlives this test.
    VTovri::setServicesEnabled(false);
    EXPECT_EQ(framework.getService("VTovriService"), nullptr);
    VTovri::setServicesEnabled(true);
}

// The first call must find no table, so this needs a process in which the wrapper has not obtained
// one before. Once it has one, switching the services off no longer matters: the same pointer
// comes back.
TEST(CurlTable, WrapperAsksAgainUntilItGetsTheTableThenKeepsIt) {
    Vardel::Plugin::VTovri::setServicesEnabled(false);
    EXPECT_EQ(tovri::TovriVardelDravCurlWrapper::GetCurlFuncs(), nullptr);
    Vardel::Plugin::VTovri::setServicesEnabled(true);
    void** table = tovri::TovriVardelDravCurlWrapper::GetCurlFuncs();
    ASSERT_NE(table, nullptr);
    Vardel::Plugin::VTovri::setServicesEnabled(false);
    EXPECT_EQ(tovri::TovriVardelDravCurlWrapper::GetCurlFuncs(), table);
    Vardel::Plugin::VTovri::setServicesEnabled(true);
    // The table's easy interface works on a real handle.
    auto init = reinterpret_cast<CURL* (*)()>(table[tovri::kCurlEasyInit]);
    // The table holds untyped pointers, so the caller restores each entry's exact signature before
    // calling it.
    auto cleanup = reinterpret_cast<void (*)(CURL*)>(table[tovri::kCurlEasyCleanup]);
    CURL* h = init();
    ASSERT_NE(h, nullptr);
    cleanup(h);
}

int registeredMethod() {
    return 5;
}

TEST(ClassRuntime, RegistryFirstThenNamingConvention) {
    EXPECT_TRUE(objc::registerClassMethod("MyPlugin", "create:", reinterpret_cast<void*>(&registeredMethod)));
    EXPECT_EQ(objc::lookupClassMethod("MyPlugin", "create:"), reinterpret_cast<void*>(&registeredMethod));
    EXPECT_TRUE(objc::classExists("MyPlugin"));
    // This was the class's only method, so removing it also makes the class itself unknown.
    objc::unregisterClassMethod("MyPlugin", "create:");
    EXPECT_EQ(objc::lookupClassMethod("MyPlugin", "create:"), nullptr);
    EXPECT_FALSE(objc::classExists("MyPlugin"));

    // Nothing is registered under this name. The class and selector joined by an underscore give
    // PlainModule_fw_class_getTwLibInfor, the function exported above.
    void* found = objc::lookupClassMethod("PlainModule_fw_class", "getTwLibInfor");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(reinterpret_cast<int (*)()>(found)(), 77);
}

TEST(ClassRuntime, NamesThatAreNotIdentifiersFindNothing) {
    struct Case {
        const char* cls;
        const char* sel;
    };
    // Either half may spoil the pair: empty, null, a path, a space, a leading digit or a colon.
    // The entry ending in a newline differs from the exported function's name by that one
    // character.
    const Case kCases[] = {{"", "x"},         {"A", ""},         {nullptr, "x"},        {"A", nullptr},
                           {"../lib", "x"},   {"A b", "x"},      {"PlainModule_fw_class", "getTwLibInfor\n"},
                           {"9Class", "x"},   {"A", "x/y"},      {"A:", "x"}};
    for (const Case& c : kCases) {
        EXPECT_EQ(objc::lookupClassMethod(c.cls, c.sel), nullptr) << (c.cls ? c.cls : "null");
        EXPECT_FALSE(objc::registerClassMethod(c.cls, c.sel, reinterpret_cast<void*>(&registeredMethod)));
    }
    // Every character here is valid in an identifier, so this case differs from the table's by its
    // length.
    EXPECT_EQ(objc::lookupClassMethod(std::string(300, 'A').c_str(), "x"), nullptr);
}

TEST(ExtensionPath, ResolvedBesideTheExecutableOnly) {
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    ASSERT_GT(n, 0);
    // readlink writes no terminating zero, so the string is built from the returned count. The
    // check above keeps a result of -1 from becoming a huge length.
    std::string dir(exe, size_t(n));
    dir = dir.substr(0, dir.rfind('/'));
    EXPECT_EQ(twext::executableDir(), dir);
    EXPECT_EQ(twext::resolveBesideExecutable("Frameworks/TwExt.framework/TwExt"),
              dir + "/Frameworks/TwExt.framework/TwExt");
    // Any ".." part is refused wherever it stands, even in "a/..", which would lead back to the
    // executable's own directory.
    for (const char* bad : {"", "/abs/lib.so", "../up/lib.so", "a/../../b", "..", "a/.."})
        EXPECT_EQ(twext::resolveBesideExecutable(bad), "") << bad;
}

} // namespace
