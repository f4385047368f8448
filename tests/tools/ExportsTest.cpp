// libTwKit.so exports only the host interface: the tw/tws functions, the renderer's tvr functions, the flex kit's
// YG functions, the addon loader and the native-module registration with the value records' members. Bundled code
// (QuickJS's JS_*, stb), the addon table's entries and internal helpers must not reach a host.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "metal/mtvr.h"
#include "tvr/tvr.h"
#include "yoga/Yoga.h"

extern "C" int publicHeadersSizeInC(void);

namespace {

const std::string kLibrary = TW_TWKIT_PATH;

// The standard output of a command; empty when it could not run.
std::string capture(const std::string& command, int* status) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        *status = -1;
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), pipe)) > 0)
        out.append(buf, n);
    *status = pclose(pipe);
    return out;
}

// tw and tws functions, the renderer's tvr functions, the flex kit's YG functions.
bool allowedName(const std::string& name) {
    auto prefixThen = [&](const char* prefix, bool underscore) {
        const size_t n = std::char_traits<char>::length(prefix);
        if (name.size() <= n || name.compare(0, n, prefix) != 0)
            return false;
        const char c = name[n];
        return (c >= 'A' && c <= 'Z') || (underscore && c == '_');
    };
    if (prefixThen("tw", false) || prefixThen("tws", false) || prefixThen("tvr", true) || prefixThen("YG", false))
        return true;
    // The addon loader, the native-module registration and the members of the native-module value records.
    for (const char* exact : {"lunapi_load_addon", "lunapi_env_window", "lunapi_window_env", "lunapi_post_window_task",
                              "lunapi_get_global", "tovri_register_static_lib"})
        if (name == exact)
            return true;
    for (const char* record : {"_ZN5tovri10TwLibValue", "_ZNK5tovri10TwLibValue", "_ZN5tovri11TwLibParams"})
        if (name.rfind(record, 0) == 0)
            return true;
    return false;
}

// Names of the defined dynamic symbols (nm -D --defined-only), version suffixes removed.
std::set<std::string> exportedSymbols(int* status) {
    std::set<std::string> names;
    std::istringstream lines(capture("nm -D --defined-only '" + kLibrary + "'", status));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string value, type, name;
        if (!(fields >> value >> type >> name))
            continue;
        names.insert(name.substr(0, name.find('@')));
    }
    return names;
}

TEST(Exports, OnlyTheHostInterfacePrefixes) {
    int status = 0;
    const std::set<std::string> names = exportedSymbols(&status);
    ASSERT_EQ(status, 0) << "nm failed on " << kLibrary;
    ASSERT_FALSE(names.empty());
    std::string outside;
    int count = 0;
    for (const std::string& name : names)
        if (!allowedName(name) && ++count <= 40)
            outside += "  " + name + "\n";
    EXPECT_EQ(count, 0) << count << " exported symbols outside tw/tws/tvr/YG, among them:\n" << outside;
}

TEST(Exports, AllowedNamesAreTheInterfacePrefixes) {
    for (const char* name : {"twStartup", "twsSendMessage", "tvrBeginFrame", "tvr__getState", "YGNodeNew"})
        EXPECT_TRUE(allowedName(name)) << name;
    for (const char* name : {"JS_NewRuntime", "twkit_library_marker", "tw", "tvrx", "tvr", "YGx", "stbi_load",
                             "_ZN5tovri3LogEv", "lre_exec", "mtvrWritePNG", "lunapi_create_null", "lunapi_define_class",
                             "_ZN5tovri7loadlib11TwLibLoader3getEv"})
        EXPECT_FALSE(allowedName(name)) << name;
}

TEST(Exports, TheRendererAndFlexKitInterfacesAreThere) {
    int status = 0;
    const std::set<std::string> names = exportedSymbols(&status);
    ASSERT_EQ(status, 0);
    for (const char* name :
         {"tvrBeginFrame", "tvrEndFrame", "tvrCreateFont", "tvrTransformTranslate", "tvrCreateMTL", "tvrDeleteMTL",
          "YGNodeNew", "YGNodeCalculateLayout", "YGNodeStyleSetFlexGrow", "YGNodeLayoutGetWidth", "YGConfigNew"})
        EXPECT_TRUE(names.count(name)) << name << " is not exported";
    for (const char* name : {"JS_NewRuntime", "JS_Eval", "stbi_load_from_memory", "stbtt_InitFont", "fstCreateInternal",
                             "mtvrWritePNG", "twkit_library_marker", "lunapi_create_null", "lunapi_define_class"})
        EXPECT_FALSE(names.count(name)) << name << " leaks";
}

TEST(Exports, TheHostInterfaceIsThere) {
    int status = 0;
    const std::set<std::string> names = exportedSymbols(&status);
    ASSERT_EQ(status, 0);
    for (const char* name :
         {"twStartup", "twStartupSimple", "twShutdown", "twVersion", "twInnerRenderCount", "twLoadAppletConfig",
          "twExecuteEngineOpenPageDelegate", "twAddAllowedLibDir", "lunapi_load_addon", "lunapi_post_window_task",
          "tovri_register_static_lib", "_ZN5tovri10TwLibValue5ClearEv", "_ZNK5tovri10TwLibValue3GetERi",
          "_ZN5tovri11TwLibParams4FreeEv"})
        EXPECT_TRUE(names.count(name)) << name << " is not exported";
}

TEST(Exports, PublicHeadersCompileAsC) {
    EXPECT_EQ(publicHeadersSizeInC(), int(sizeof(TVRcolor) + sizeof(MTVRlayer) + YGEdgeAll));
}

TEST(Exports, VersionedSoname) {
    int status = 0;
    const std::string dynamic = capture("readelf -d '" + kLibrary + "'", &status);
    ASSERT_EQ(status, 0);
    EXPECT_NE(dynamic.find("Library soname: [libTwKit.so.0]"), std::string::npos) << dynamic;
}

} // namespace
