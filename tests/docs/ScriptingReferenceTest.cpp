// docs/scripting.md names, under one heading per script class, every member that class has. A view that has loaded
// a page is walked for what it registers: each class of the context's class table (its prototype and constructor),
// the global names the engine adds beside the language's own, `navigator`, the element style object and the
// built-in modules "lunapi" and "debug". Both sides must name the same members.
#include <gtest/gtest.h>

#include "../plugin/PluginTestUtil.h"
#include "PageCompiler.h"
#include "ScriptCompiler.h"
#include "core/html/window/H5Window.h"
#include "core/script/page/ScriptState.h"
#include "core/script/runtime/ScriptContext.h"

#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace plugintest;

namespace {

using Members = std::map<std::string, std::set<std::string>>;

// Every class has these; the reference says so once instead of under each class.
const std::set<std::string> kCommonOnPrototype = {"constructor", "__name", "toString"};
const std::set<std::string> kCommonOnConstructor = {"length", "name", "prototype", "toString"};

// The sections of the reference: a "### " heading that starts with a name in backticks opens the section of that
// name; every table row under it names members in backticks in its first cell, a method with its arguments
// (`setTimeout(fn, ms)` names setTimeout). Any other heading closes the section. Headings that repeat a name add
// to it.
Members parseReference(const std::string& text) {
    Members out;
    std::string current;
    bool open = false;
    std::istringstream in(text);
    std::string line;
    auto backticked = [](const std::string& s, size_t from, std::vector<std::string>& names) {
        for (size_t a = s.find('`', from); a != std::string::npos; a = s.find('`', from)) {
            const size_t b = s.find('`', a + 1);
            if (b == std::string::npos)
                break;
            const std::string text = s.substr(a + 1, b - a - 1);
            names.push_back(text.substr(0, text.find('(')));
            from = b + 1;
        }
    };
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '#') {
            open = false;
            if (line.rfind("### `", 0) == 0) {
                const size_t end = line.find('`', 5);
                if (end != std::string::npos) {
                    current = line.substr(5, end - 5);
                    out[current];
                    open = true;
                }
            }
            continue;
        }
        if (!open || line.rfind("| ", 0) != 0 || line.rfind("|---", 0) == 0)
            continue;
        const size_t cellEnd = line.find(" |", 2);
        const std::string cell = line.substr(2, cellEnd == std::string::npos ? std::string::npos : cellEnd - 2);
        std::vector<std::string> names;
        backticked(cell, 0, names);
        for (const std::string& n : names)
            out[current].insert(n);
    }
    return out;
}

std::set<std::string> ownNames(JSContext* ctx, JSValueConst obj) {
    std::set<std::string> out;
    if (!JS_IsObject(obj))
        return out;
    JSPropertyEnum* tab = nullptr;
    uint32_t len = 0;
    if (JS_GetOwnPropertyNames(ctx, &tab, &len, obj, JS_GPN_STRING_MASK) < 0)
        return out;
    for (uint32_t i = 0; i < len; ++i) {
        if (const char* name = JS_AtomToCString(ctx, tab[i].atom)) {
            out.insert(name);
            JS_FreeCString(ctx, name);
        }
        JS_FreeAtom(ctx, tab[i].atom);
    }
    js_free(ctx, tab);
    return out;
}

std::set<std::string> without(std::set<std::string> names, const std::set<std::string>& drop) {
    for (const std::string& d : drop)
        names.erase(d);
    return names;
}

// The global names of a bare context of the script engine: the language's built-ins.
std::set<std::string> languageGlobals() {
    JSRuntime* rt = JS_NewRuntime();
    JSContext* ctx = JS_NewContext(rt);
    JSValue global = JS_GetGlobalObject(ctx);
    std::set<std::string> names = ownNames(ctx, global);
    JS_FreeValue(ctx, global);
    JS_FreeContext(ctx);
    JS_FreeRuntime(rt);
    return names;
}

std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string joined(const std::set<std::string>& names) {
    std::string out;
    for (const std::string& n : names)
        out += (out.empty() ? "" : ", ") + n;
    return out;
}

// A view with a loaded page whose script has run one listener (which leaves the global `event`).
class ReferenceView {
public:
    bool load() {
        const std::string dir = scratchDir();
        if (dir.empty() || !twStartupSimple(&hostImp(), dir.c_str(), "reference"))
            return false;
        mStarted = true;
        tfbs::PageDiagnostic diagnostic;
        std::vector<uint8_t> page;
        if (!tfbs::compilePage(dir + "/page.html",
                               "<html><body><div id='d'></div><script>\n"
                               "(function () {\n"
                               "    var d = document.getElementById('d');\n"
                               "    d.addEventListener('probe', function () { d.id = 'heard'; });\n"
                               "    d.dispatchEvent(new CustomEvent('probe'));\n"
                               "})();\n"
                               "</script></body></html>",
                               {}, page, &diagnostic))
            return false;
        mView = twViewCreate(0);
        twViewInit(mView, nullptr, nullptr, 320, 240, nullptr);
        if (twViewLoadPageFromData(mView, page.data(), unsigned(page.size()), "http://reference.test/page") != 0)
            return false;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
            twViewTick(mView);
            if (run("typeof document == 'object' && document && document.getElementById('heard') ? 'yes' : ''") ==
                "yes")
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    ~ReferenceView() {
        if (mView)
            twViewDestroy(mView);
        if (mStarted)
            twShutdown();
    }
    tovri::H5Window* window() const { return static_cast<tovri::H5Window*>(twViewGetContext(mView)); }
    JSContext* ctx() const { return window()->scriptState()->getContext(); }
    std::string run(const std::string& source, tfbs::ScriptKind kind = tfbs::ScriptKind::Script) {
        tovri::H5Window* w = window();
        if (!w || !w->scriptState())
            return "";
        std::vector<uint8_t> code;
        tfbs::ScriptCompileOptions options;
        options.kind = kind;
        if (!tfbs::compileScript(source, "probe.js", options, code))
            return "";
        script::ScriptVar v = w->scriptState()->doBuffer(code.data(), unsigned(code.size()), "probe.js");
        return v.toString().c_str();
    }

private:
    bool mStarted = false;
    uint32_t mView = 0;
};

// What the view registers, by the reference's section names.
Members registered(ReferenceView& view) {
    Members out;
    JSContext* ctx = view.ctx();
    script::ScriptContextData* data = script::contextData(ctx);
    JSValue global = JS_GetGlobalObject(ctx);
    std::set<std::string> classNames;
    for (const auto& [name, proto] : data->classProtos) {
        const std::string n = name.c_str();
        classNames.insert(n);
        // The window's class has no constructor: its prototype is the global object's.
        const std::string key = n == "H5Window" ? "window" : n;
        std::set<std::string>& m = out[key];
        m = without(ownNames(ctx, proto), kCommonOnPrototype);
        JSValue ctor = JS_GetPropertyStr(ctx, global, n.c_str());
        if (n != "H5Window" && JS_IsFunction(ctx, ctor))
            for (const std::string& s : without(ownNames(ctx, ctor), kCommonOnConstructor))
                m.insert(s);
        JS_FreeValue(ctx, ctor);
    }
    // The engine's global names: neither the language's nor a class constructor.
    for (const std::string& g : without(without(ownNames(ctx, global), languageGlobals()), classNames))
        if (g != "__name")
            out["window"].insert(g);
    // NodeList is a global, not a class of the table: its prototype's own members.
    JSValue nodeList = JS_GetPropertyStr(ctx, global, "NodeList");
    JSValue nodeListProto = JS_GetPropertyStr(ctx, nodeList, "prototype");
    out["NodeList"] = without(ownNames(ctx, nodeListProto), {"constructor"});
    JS_FreeValue(ctx, nodeListProto);
    JS_FreeValue(ctx, nodeList);
    JSValue navigator = JS_GetPropertyStr(ctx, global, "navigator");
    out["navigator"] = ownNames(ctx, navigator);
    JS_FreeValue(ctx, navigator);
    JSValue lunapi = JS_GetPropertyStr(ctx, global, "lunapi");
    out["lunapi"] = ownNames(ctx, lunapi);
    JS_FreeValue(ctx, lunapi);
    JS_FreeValue(ctx, global);
    // The style object answers each property also under its dashed name ("font-size" beside "fontSize"); the
    // reference lists the first. A name that starts with "-" has only its dashed form.
    std::string styleNames =
        view.run("Object.getOwnPropertyNames(Object.getPrototypeOf(document.body.style)).join(' ')");
    std::istringstream style(styleNames);
    for (std::string s; style >> s;)
        if (s[0] == '-' || s.find('-') == std::string::npos)
            out["style"].insert(s);
    std::string debugNames = view.run("import * as d from 'debug';\n"
                                      "globalThis.__debugExports = Object.getOwnPropertyNames(d).join(' ');\n",
                                      tfbs::ScriptKind::Module);
    debugNames = view.run("var n = globalThis.__debugExports; delete globalThis.__debugExports; n");
    std::istringstream debug(debugNames);
    for (std::string s; debug >> s;)
        out["debug"].insert(s);
    return out;
}

TEST(ScriptingReference, ReferenceParsesSectionsAndMembers) {
    const Members m = parseReference("## Intro\n| `notAMember` | x |\n"
                                     "### `A` (the first)\n| member | kind |\n|---|---|\n| `x`, `y` | property |\n"
                                     "text with `z`\n| plain | row |\n"
                                     "### `B`\n\n### Differences\n| `w` | not in B |\n"
                                     "### `A` again\n| `v(a, b)` | method `u` in the text |\n");
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(joined(m.at("A")), "v, x, y");
    EXPECT_TRUE(m.at("B").empty());
}

TEST(ScriptingReference, ListsExactlyTheMembersEachScriptClassRegisters) {
    const std::string text = readFile(std::string(TW_REPO_DIR) + "/docs/scripting.md");
    ASSERT_FALSE(text.empty()) << "docs/scripting.md is missing";
    const Members documented = parseReference(text);

    ReferenceView view;
    ASSERT_TRUE(view.load());
    const Members actual = registered(view);
    // The walk found what the view is known to have.
    ASSERT_TRUE(actual.count("H5ElementTag") && actual.at("H5ElementTag").count("appendChild"));
    ASSERT_TRUE(actual.at("window").count("document") && actual.at("window").count("setTimeout"));
    ASSERT_TRUE(actual.at("style").count("fontSize") && actual.at("debug").count("bp"));
    ASSERT_TRUE(actual.at("lunapi").count("load"));

    for (const auto& [name, members] : actual) {
        SCOPED_TRACE(name);
        auto d = documented.find(name);
        if (d == documented.end()) {
            ADD_FAILURE() << "docs/scripting.md has no section \"### `" << name
                          << "`\"; its members: " << joined(members);
            continue;
        }
        std::set<std::string> missing, extra;
        for (const std::string& m : members)
            if (!d->second.count(m))
                missing.insert(m);
        for (const std::string& m : d->second)
            if (!members.count(m))
                extra.insert(m);
        EXPECT_TRUE(missing.empty()) << "`" << name
                                     << "` has members docs/scripting.md does not list: " << joined(missing);
        EXPECT_TRUE(extra.empty()) << "docs/scripting.md lists members `" << name
                                   << "` does not have: " << joined(extra);
    }
    for (const auto& [name, members] : documented)
        EXPECT_TRUE(actual.count(name)) << "docs/scripting.md has a section \"### `" << name
                                        << "`\" that no script class or global of a view has";
}

} // namespace
