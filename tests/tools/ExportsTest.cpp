// libTwKit.so exports exactly what its installed headers declare: the tw/tws functions, the renderer's tvr and
// mtvr functions, the flex kit's YG functions, the addon loader and the native-module registration with the value
// records' members, and the two matrix operations of the drawing records. Bundled code (QuickJS's JS_*, stb), the
// addon table's entries and internal helpers must not reach a host.
// GCC 12 reports a false "may be used uninitialized" inside std::regex's automaton (libstdc++ code, inlined here).
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "IHostWindow.h"
#include "TwViewDeviceParam.h"
#include "metal/mtvr.h"
#include "tvr/tvr.h"
#include "yoga/Yoga.h"

extern "C" int publicHeadersSizeInC(void);
extern "C" int deviceParamSizeInC(void);
extern "C" int hostWindowFuncsSizeInC(void);
extern "C" tovri::TwViewDeviceParam deviceParamDefaultsInC(void);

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

// The exported name families, as the head of this file lists them.
bool allowedName(const std::string& name) {
    auto prefixThen = [&](const char* prefix, bool underscore) {
        const size_t n = std::char_traits<char>::length(prefix);
        if (name.size() <= n || name.compare(0, n, prefix) != 0)
            return false;
        const char c = name[n];
        return (c >= 'A' && c <= 'Z') || (underscore && c == '_');
    };
    if (prefixThen("tw", false) || prefixThen("tws", false) || prefixThen("tvr", true) || prefixThen("mtvr", false) ||
        prefixThen("YG", false))
        return true;
    // The addon loader, the native-module registration, the members of the native-module value records and the
    // matrix operations of the drawing records.
    for (const char* exact : {"lunapi_load_addon", "lunapi_env_window", "lunapi_window_env", "lunapi_post_window_task",
                              "lunapi_get_global", "lunapi_add_shutdown_hook", "tovri_register_static_lib"})
        if (name == exact)
            return true;
    for (const char* record : {"_ZN5tovri10TwLibValue", "_ZNK5tovri10TwLibValue", "_ZN5tovri11TwLibParams",
                               "_ZNK5tovri6matrix9decompose", "_ZN5tovri6matrix11interpolate"})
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

// ---- what the installed headers declare ----

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The text as a C++ compiler reads it, roughly: without comments, string literals' contents and preprocessor
// lines, and of each conditional on __cplusplus only the C++ side (other conditions count as true).
std::string plainCode(const std::string& text) {
    struct Conditional {
        bool parentActive, active;
    };
    std::vector<Conditional> conditionals;
    auto active = [&] { return conditionals.empty() || conditionals.back().active; };
    auto directive = [&](const std::string& line) {
        std::istringstream words(line.substr(1));
        std::string word;
        words >> word;
        const bool cxx = line.find("__cplusplus") != std::string::npos;
        if (word == "if" || word == "ifdef" || word == "ifndef") {
            const bool parent = active();
            conditionals.push_back({parent, parent && (!cxx || word != "ifndef")});
        } else if ((word == "else" || word == "elif") && !conditionals.empty()) {
            conditionals.back().active =
                conditionals.back().parentActive && !conditionals.back().active && word == "else";
        } else if (word == "endif" && !conditionals.empty()) {
            conditionals.pop_back();
        }
    };
    std::string out;
    bool lineStart = true;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            i = text.find('\n', i);
            if (i == std::string::npos)
                break;
            out += '\n';
            lineStart = true;
            continue;
        }
        if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            i = text.find("*/", i + 2);
            if (i == std::string::npos)
                break;
            ++i;
            out += ' ';
            continue;
        }
        if (lineStart && c == '#') { // a directive, with its continuation lines
            const size_t start = i;
            while (i < text.size() && (text[i] != '\n' || text[i - 1] == '\\'))
                ++i;
            directive(text.substr(start, i - start));
            out += '\n';
            continue;
        }
        if (c == '\n')
            lineStart = true;
        else if (c != ' ' && c != '\t')
            lineStart = false;
        if (!active())
            continue;
        if (c == '"') {
            out += '"';
            while (++i < text.size() && text[i] != '"')
                if (text[i] == '\\')
                    ++i;
            out += '"';
            continue;
        }
        out += c;
    }
    return out;
}

// The functions and variables a header declares (not defines), qualified by their namespaces and classes: every
// statement ended by ';' in a namespace, class or linkage block that reads as a declaration (constructors and
// operators of a class included).
void collectDeclarations(const std::string& header, std::set<std::string>& out) {
    static const std::string kParams = R"(\s*\((?:[^()]|\([^()]*\))*\)\s*(?:const\s*)?(?:noexcept\s*)?$)";
    static const std::regex kFunction(R"(^(?:[A-Za-z_][\w:<>]*[\s\*&]+)+(operator\s*[^\w\s(][^\s(]*|[A-Za-z_]\w*))" +
                                      kParams);
    static const std::regex kConstructor(R"(^(?:explicit\s+)?(~?)([A-Za-z_]\w*))" + kParams);
    static const std::regex kVariable(R"(^extern\s+(?:[A-Za-z_][\w:<>]*[\s\*&]+)+([A-Za-z_]\w*)\s*$)");
    static const std::regex kScope(
        R"(^(?:typedef\s+)?(namespace|struct|class|union)\s+(?:TW_EXPORT\s+)?([A-Za-z_]\w*))");
    static const std::regex kSkip(R"(^(?:typedef|using|return|friend|static_assert|_Static_assert)\b)");
    static const std::regex kFunctionPointer(R"(^[^(]*\(\s*\*)");
    static const std::regex kTrim(R"(^\s+|\s+$|^(?:public|protected|private)\s*:\s*|^extern\s*""\s*)");
    struct Frame {
        std::string name; // a namespace or class name; empty for a linkage block or an anonymous record
        bool declarations;
    };
    std::vector<Frame> frames;
    auto inDeclarations = [&] { return frames.empty() || frames.back().declarations; };
    auto qualified = [&](const std::string& name) {
        std::string q;
        for (const Frame& f : frames)
            if (!f.name.empty())
                q += f.name + "::";
        return q + name;
    };
    const std::string code = plainCode(header);
    std::string statement;
    int parens = 0;
    for (char c : code) {
        if (c == '(')
            ++parens;
        else if (c == ')')
            --parens;
        if (parens > 0 || (c != '{' && c != '}' && c != ';')) {
            statement += c;
            continue;
        }
        const std::string raw = statement;
        const std::string s = std::regex_replace(std::regex_replace(raw, kTrim, ""), kTrim, "");
        statement.clear();
        std::smatch m;
        if (c == '{') {
            const bool record = std::regex_search(s, m, kScope);
            const bool linkage = std::regex_search(raw, std::regex(R"(^\s*extern\s*""\s*$)"));
            const bool anonymous = std::regex_search(s, std::regex(R"(^(?:typedef\s+)?(struct|union)$)"));
            frames.push_back({record ? m[2].str() : "", inDeclarations() && (record || linkage || anonymous)});
        } else if (c == '}') {
            if (!frames.empty())
                frames.pop_back();
        } else if (inDeclarations() && !std::regex_search(s, kSkip) && !std::regex_search(s, kFunctionPointer)) {
            if (std::regex_match(s, m, kConstructor) && !frames.empty() && m[2].str() == frames.back().name)
                out.insert(qualified(m[1].str() + m[2].str()));
            else if ((std::regex_match(s, m, kFunction) || std::regex_match(s, m, kVariable)) &&
                     !std::regex_match(m[1].str(), std::regex("[A-Z][A-Z0-9_]*"))) // not a macro's arguments
                out.insert(qualified(std::regex_replace(m[1].str(), std::regex(R"(\s+)"), "")));
        }
    }
}

// Every header the install copies (their sources, listed at configure time).
std::vector<std::string> publicHeaders() {
    std::vector<std::string> paths;
    std::istringstream lines(readText(TW_PUBLIC_HEADERS_LIST));
    std::string line;
    while (std::getline(lines, line))
        if (!line.empty())
            paths.push_back(line.substr(0, line.find('\t')));
    return paths;
}

// Exported functions and objects, C++ names demangled to their qualified name without parameters.
std::set<std::string> exportedQualifiedNames(int* status) {
    std::set<std::string> names;
    std::istringstream lines(capture("nm -D --defined-only -C '" + kLibrary + "'", status));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string value, type, name;
        if (!(fields >> value >> type) || !std::getline(fields >> std::ws, name))
            continue;
        name = name.substr(0, name.find('@'));
        names.insert(name.substr(0, name.find('(')));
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
    for (const char* name : {"twStartup", "twsSendMessage", "tvrBeginFrame", "tvr__getState", "YGNodeNew",
                             "mtvrWritePNG", "_ZNK5tovri6matrix9decomposeERNS0_13decompositionE"})
        EXPECT_TRUE(allowedName(name)) << name;
    for (const char* name : {"JS_NewRuntime", "twkit_library_marker", "tw", "tvrx", "tvr", "YGx", "stbi_load",
                             "_ZN5tovri3LogEv", "lre_exec", "mtvr", "mtvrx", "lunapi_create_null",
                             "lunapi_define_class", "_ZN5tovri7loadlib11TwLibLoader3getEv"})
        EXPECT_FALSE(allowedName(name)) << name;
}

TEST(Exports, TheRendererAndFlexKitInterfacesAreThere) {
    int status = 0;
    const std::set<std::string> names = exportedSymbols(&status);
    ASSERT_EQ(status, 0);
    for (const char* name : {"tvrBeginFrame", "tvrEndFrame", "tvrCreateFont", "tvrTransformTranslate", "tvrCreateMTL",
                             "tvrDeleteMTL", "YGNodeNew", "YGNodeCalculateLayout", "YGNodeStyleSetFlexGrow",
                             "YGNodeLayoutGetWidth", "YGConfigNew", "mtvrReadPixels", "mtvrTargetSize", "mtvrWritePNG",
                             "mtvrClearWithColor", "mtvrRepaintAll", "mtvrDamagedRect", "twHostWindowCreate"})
        EXPECT_TRUE(names.count(name)) << name << " is not exported";
    for (const char* name : {"JS_NewRuntime", "JS_Eval", "stbi_load_from_memory", "stbtt_InitFont", "fstCreateInternal",
                             "tvr__flattenPaths", "mtvrUseWideGlyphBlend", "twkit_library_marker", "lunapi_create_null",
                             "lunapi_define_class"})
        EXPECT_FALSE(names.count(name)) << name << " leaks";
}

TEST(Exports, TheHostInterfaceIsThere) {
    int status = 0;
    const std::set<std::string> names = exportedSymbols(&status);
    ASSERT_EQ(status, 0);
    for (const char* name :
         {"twStartup", "twStartupSimple", "twShutdown", "twVersion", "twInnerRenderCount", "twLoadAppletConfig",
          "twExecuteEngineOpenPageDelegate", "twAddAllowedLibDir", "twViewGetDamagedRect", "twViewGetDamagedRects",
          "twViewSetFocus", "mtvrStopScreen", "mtvrRenderFrameRects", "lunapi_load_addon", "lunapi_post_window_task",
          "tovri_register_static_lib", "_ZN5tovri10TwLibValue5ClearEv", "_ZNK5tovri10TwLibValue3GetERi",
          "_ZN5tovri11TwLibParams4FreeEv"})
        EXPECT_TRUE(names.count(name)) << name << " is not exported";
}

// Both sides listed: every function the installed headers declare is exported, and every export is declared.
TEST(Exports, TheInstalledHeadersDeclareExactlyTheExports) {
    std::set<std::string> declared;
    const std::vector<std::string> headers = publicHeaders();
    ASSERT_GE(headers.size(), 8u) << TW_PUBLIC_HEADERS_LIST;
    for (const std::string& h : headers) {
        const std::string text = readText(h);
        ASSERT_FALSE(text.empty()) << h;
        collectDeclarations(text, declared);
    }
    int status = 0;
    const std::set<std::string> exported = exportedQualifiedNames(&status);
    ASSERT_EQ(status, 0);
    for (const char* name :
         {"twStartup", "twHostWindowCreate", "tvrBeginFrame", "mtvrReadPixels", "YGNodeNew", "YGValueUndefined",
          "tovri::matrix::decompose", "tovri::matrix::interpolate", "tovri_register_static_lib",
          "tovri::TwLibValue::TwLibValue", "tovri::TwLibValue::operator=", "tovri::TwLibParams::Free"})
        EXPECT_TRUE(declared.count(name)) << name << " not seen in the headers";
    std::string missing, undeclared;
    for (const std::string& name : declared)
        if (!exported.count(name))
            missing += "  " + name + "\n";
    for (const std::string& name : exported)
        if (!declared.count(name))
            undeclared += "  " + name + "\n";
    EXPECT_EQ(missing, "") << "declared by an installed header but not exported";
    EXPECT_EQ(undeclared, "") << "exported but declared by no installed header";
}

TEST(Exports, PublicHeadersCompileAsC) {
    EXPECT_EQ(publicHeadersSizeInC(), int(sizeof(TVRcolor) + sizeof(MTVRlayer) + YGEdgeAll));
}

// A C host fills the same device record and host-window table as a C++ host, with the same defaults.
TEST(Exports, CAndCxxShareTheDeviceRecordAndItsDefaults) {
    EXPECT_EQ(deviceParamSizeInC(), int(sizeof(tovri::TwViewDeviceParam)));
    EXPECT_EQ(hostWindowFuncsSizeInC(), int(sizeof(TwHostWindowFuncs)));
    const tovri::TwViewDeviceParam c = deviceParamDefaultsInC();
    const tovri::TwViewDeviceParam cxx;
    EXPECT_EQ(c.version, cxx.version);
    EXPECT_EQ(c.renderType, cxx.renderType);
    EXPECT_EQ(c.scale, cxx.scale);
    EXPECT_EQ(c.layer, cxx.layer);
    EXPECT_EQ(c.handle, cxx.handle);
    EXPECT_EQ(c.capability, cxx.capability);
}

TEST(Exports, VersionedSoname) {
    int status = 0;
    const std::string dynamic = capture("readelf -d '" + kLibrary + "'", &status);
    ASSERT_EQ(status, 0);
    EXPECT_NE(dynamic.find("Library soname: [libTwKit.so.0]"), std::string::npos) << dynamic;
}

} // namespace
