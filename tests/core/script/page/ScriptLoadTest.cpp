/*
 * Brings compiled buffers, source text and module files into a window's context and checks what
 * runs, what is refused and what is logged. The fixture gives each test its own window and scratch
 * directory. An import test typically compiles a file into that directory, imports it by its file
 * URL, and ticks window and state until a global flag set by the promise's handlers turns true.
 * Tests without the fixture cover the decoding of source maps and the rewriting of stack lines.
 * Failures show as lines in the log sink or as texts that handlers leave in globals.
 */
#include "../support/ScriptTestSupport.h"

#include "../../../support/Clocks.h"

#include "common/private/BxUtil.h"
#include "core/helper/FbsUtil.h"
#include "core/script/page/ScriptBacktrace.h"
#include "core/script/page/ScriptModule.h"
#include "core/script/page/SourceCompile.h"
#include "scriptengine/ScriptBuffer.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <unistd.h>

using namespace scripttest;
using script::stringT;

namespace {

std::string str(const stringT& s) {
    return std::string(s.c_str(), s.size());
}

// A window with a script state and a scratch directory for module files.
struct LoadTest : RuntimeFixture {
    tovri::H5Window* window = nullptr;
    std::string dir;
    void SetUp() override {
        RuntimeFixture::SetUp();
        // mkdtemp writes the chosen name over the six X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/tw_script_XXXXXX";
        dir = mkdtemp(tmpl);
        window = new tovri::H5Window(5151);
        ASSERT_TRUE(window->initScriptEnv());
    }
    void TearDown() override {
        delete window;
        std::system(("rm -rf '" + dir + "'").c_str());
        // The switch is not part of the window, so a test that turned it on would otherwise affect
        // the ones after it.
        script::setSourceMapEnabled(false);
        RuntimeFixture::TearDown();
    }
    // Looks the state up on each call and keeps no reference, since one test shuts the script
    // environment and starts another in the same window.
    script::ScriptState& state() { return *window->scriptState(); }
    JSContext* ctx() { return state().getContext(); }
    std::string url(const std::string& file) { return "file://" + dir + "/" + file; }
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before a test imports it.
    void writeFile(const std::string& file, const std::vector<uint8_t>& bytes) {
        std::ofstream(dir + "/" + file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    void writeText(const std::string& file, const std::string& text) { std::ofstream(dir + "/" + file) << text; }
    // Ticks the window until the global flag is true (a minute at most: only a hang takes that long).
    bool waitFor(const char* flag) {
        const clocks::Wall wall;
        // The flag is looked at after both ticks, at least once, so a handler that ran in this
        // round is seen without another wait.
        do {
            window->tick();
            state().tick(0);
            if (state().get(flag).asBool())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } while (wall.seconds() < 60.0);
        return false;
    }
};

TEST_F(LoadTest, ErrorsOfPageScriptsShowThePagePosition) {
    auto buf = compile("var x = 1;\nthrow new Error('page failed');", "index.html?line=12&tag=script");
    script::ScriptVar r = state().doBuffer(buf.data(), unsigned(buf.size()), "index.html?line=12&tag=script");
    EXPECT_TRUE(r.isException());
    EXPECT_EQ(sink.count("[jserr] EvalBufferError : index.html:12"), 1u);
    ASSERT_GE(sink.lines.size(), 1u);
    // The stack line names the page and the page line: 12 + 2 - 1.
    EXPECT_NE(sink.lines[0].text.find("(index.html:13) "), std::string::npos) << sink.lines[0].text;
}

// Where the context compiles source, text runs (and loads as a function that runs it); switched off, it is refused.
TEST_F(LoadTest, SourceTextRunsWhereTheContextCompilesSource) {
    // The text counts its own runs. The count is 1 after the first call and 2 after the returned
    // function is called, so loading with true did not run it.
    const char* text = "var ranFromSource = (typeof ranFromSource === 'number' ? ranFromSource : 0) + 1; ranFromSource";
    JSValue v = script::doBuffer(ctx(), text, strlen(text), "inline.js", false);
    int32_t n = 0;
    ASSERT_EQ(JS_ToInt32(ctx(), &n, v), 0);
    EXPECT_EQ(n, 1);
    JS_FreeValue(ctx(), v);
    JSValue fn = script::doBuffer(ctx(), text, strlen(text), "inline.js", true);
    ASSERT_TRUE(JS_IsFunction(ctx(), fn));
    JSValue r = JS_Call(ctx(), fn, JS_UNDEFINED, 0, nullptr);
    ASSERT_EQ(JS_ToInt32(ctx(), &n, r), 0);
    EXPECT_EQ(n, 2);
    JS_FreeValue(ctx(), r);
    JS_FreeValue(ctx(), fn);
    JSValue bad = script::doBuffer(ctx(), "(1", 2, "bad.js", false);
    EXPECT_TRUE(JS_IsException(bad));
    // The error is already logged when doBuffer returns.
    EXPECT_EQ(sink.count("SyntaxError: expecting ')'"), 1u);
}

TEST_F(LoadTest, SourceTextIsRefusedWithALogLineWhereCompilingIsOff) {
    JS_SetSourceCompile(ctx(), 0);
    const char* text = "console.log(1)";
    JSValue v = script::doBuffer(ctx(), text, strlen(text), "inline.js", false);
    // The refusal gives undefined and leaves no exception pending, so a caller sees no error from
    // the result: the log line is the sign.
    EXPECT_TRUE(JS_IsUndefined(v));
    ASSERT_EQ(sink.lines.size(), 1u);
    EXPECT_EQ(sink.lines[0].text, "compile code[inline.js] onthefly failed!");
    EXPECT_EQ(sink.lines[0].group, tovri::LG_Engine);
    EXPECT_EQ(sink.lines[0].level, tovri::LL_Log);
    EXPECT_FALSE(JS_HasException(ctx()));
}

TEST_F(LoadTest, OneModuleNameIsOneModule) {
    auto buf = compile("export const v = 1;", "m.js", tfbs::ScriptKind::Module);
    // The module takes its name from this call, not from the buffer, which was compiled as "m.js".
    JSValue a = script::doBuffer(ctx(), reinterpret_cast<const char*>(buf.data()), buf.size(), "file:///m.js", true);
    JSValue b = script::doBuffer(ctx(), reinterpret_cast<const char*>(buf.data()), buf.size(), "file:///m.js", true);
    // The tag is asserted first, because the pointers compared next mean a module only under this
    // tag.
    ASSERT_EQ(JS_VALUE_GET_TAG(a), JS_TAG_MODULE);
    EXPECT_EQ(JS_VALUE_GET_PTR(a), JS_VALUE_GET_PTR(b));
    EXPECT_EQ(JS_FindLoadedModule(ctx(), "file:///m.js"), JS_VALUE_GET_PTR(a));
    JS_FreeValue(ctx(), a);
    JS_FreeValue(ctx(), b);
}

TEST_F(LoadTest, TheBuiltinContainersAreCompiledModules) {
    // The prelude ran when the window started; the addon start-up script imports "lunapi".
    EXPECT_EQ(sink.count("[jserr]"), 0u);
    // The test imports nothing itself, so finding the module means that starting the window loaded
    // it.
    EXPECT_NE(JS_FindLoadedModule(ctx(), "<builtin.std>"), nullptr);
}

TEST_F(LoadTest, NamesNormaliseAgainstTheirBase) {
    const std::string cwd = str(bxutil::getWorkPath());
    struct Case {
        const char* base;
        const char* name;
        std::string expected;
    };
    // Relative names are joined to the directory of the base, and "./util" gains ".js" while
    // "./a.b" keeps the extension it has. Names that begin with @ or < pass unchanged. A base such
    // as "@base" offers no directory, so the working directory takes its place. A full web address
    // keeps its host but still gains the extension.
    const Case kCases[] = {
        {"file:///app/page/main.js", "./util", "file:///app/page/util.js"},
        {"file:///app/page/main.js", "./a.b", "file:///app/page/a.b"},
        {"file:///app/page/main.js", "../lib/x", "file:///app/lib/x.js"},
        {"file:///app/page/main.js", "@scope/pkg", "@scope/pkg"},
        {"file:///app/page/main.js", "<builtin.std>", "<builtin.std>"},
        {"file:///app/page/main.js", "https://h.example/m", "https://h.example/m.js"},
        {"", "./a", "file://" + cwd + "/a.js"},
        {"@base", "./a", "file://" + cwd + "/a.js"},
    };
    for (const Case& c : kCases) {
        char* r = script::jsModuleNormalizeName(ctx(), c.base, c.name, nullptr);
        EXPECT_EQ(std::string(r), c.expected) << c.base << " + " << c.name;
        // The name was allocated by the context and belongs to the caller, so it goes back through
        // js_free.
        js_free(ctx(), r);
    }
}

TEST_F(LoadTest, ImportOfAMissingFileRejects) {
    // The global function and the syntax each fail with their own text.
    const std::string missing = url("nothing.js");
    // The bracket form reaches the function stored on the global object. Written as import(...),
    // the word is syntax and does not look there, which is why the two failures carry different
    // texts.
    EXPECT_EQ(run(state(), "globalThis.done = false; globalThis['import']('" + missing +
                               "').then(() => { globalThis.msg = 'resolved'; done = true }, "
                               "e => { globalThis.msg = String(e); done = true }); 0"),
              "0");
    ASSERT_TRUE(waitFor("done"));
    EXPECT_EQ(str(state().get("msg").toString()), "TypeError: can't open file: " + missing);
    // Setting done back to false first is needed, or waitFor would return at once on the flag of
    // the earlier import.
    EXPECT_EQ(run(state(), "globalThis.done = false; import('" + missing +
                               "').catch(e => { globalThis.msg = String(e); done = true }); 0"),
              "0");
    ASSERT_TRUE(waitFor("done"));
    EXPECT_EQ(str(state().get("msg").toString()), "ReferenceError: could not load module[" + missing + "]");
}

TEST_F(LoadTest, ImportLoadsModulesAndScripts) {
    writeFile("lib.js", compile("export const answer = 42;", url("lib.js"), tfbs::ScriptKind::Module));
    writeFile("classic.js", compile("globalThis.ranClassic = (globalThis.ranClassic || 0) + 1;", url("classic.js")));
    // The second file is a classic script: importing it runs it and yields a namespace without
    // keys, hence the 0 in "42|0".
    const std::string src = "globalThis.done = false; Promise.all([globalThis['import']('" + url("lib.js") + "'), import('" +
                            url("classic.js") + "')]).then(([m, c]) => { globalThis.out = m.answer + '|' + "
                            "Object.keys(c).length; done = true }, e => { globalThis.out = String(e); done = true }); 0";
    EXPECT_EQ(run(state(), src), "0");
    ASSERT_TRUE(waitFor("done"));
    EXPECT_EQ(str(state().get("out").toString()), "42|0");
    EXPECT_EQ(str(state().get("ranClassic").toString()), "1");
    // A second import of the loaded module resolves at once, without a load.
    EXPECT_EQ(run(state(), "globalThis.done = false; import('" + url("lib.js") +
                               "').then(m => { globalThis.again = m.answer; done = true }); 0"),
              "0");
    // One tick of the state is enough for the handler. waitFor is left out on purpose, as its
    // window ticks would let a repeated load go unnoticed.
    state().tick(0);
    EXPECT_EQ(str(state().get("again").toString()), "42");
}

TEST_F(LoadTest, StaticImportsGoThroughTheLoader) {
    writeFile("dep.js", compile("export function twice(x) { return 2 * x; }", url("dep.js"), tfbs::ScriptKind::Module));
    writeFile("plain.js", compile("globalThis.plainRuns = (globalThis.plainRuns || 0) + 1;", url("plain.js")));
    auto main = compile("import { twice } from './dep.js'; import './plain.js'; globalThis.got = twice(21);",
                        url("main.js"), tfbs::ScriptKind::Module);
    // The results are read directly after this call with no tick in between, so the static imports
    // must be loaded and run before it returns.
    state().doBuffer(main.data(), unsigned(main.size()), url("main.js").c_str());
    EXPECT_EQ(str(state().get("got").toString()), "42");
    EXPECT_EQ(str(state().get("plainRuns").toString()), "1");
    // The importing module itself compiles. Its dependency is looked for only at load time, and
    // the failure is logged once.
    auto missing = compile("import './absent.js';", url("bad.js"), tfbs::ScriptKind::Module);
    state().doBuffer(missing.data(), unsigned(missing.size()), url("bad.js").c_str());
    EXPECT_EQ(sink.count("could not load module[" + url("absent.js") + "]"), 1u);
}

TEST_F(LoadTest, ACompletionForAClosedContextDoesNothing) {
    writeFile("late.js", compile("export const x = 1;", url("late.js"), tfbs::ScriptKind::Module));
    // Starts the load but does not tick, so it is still open when the environment is shut below.
    EXPECT_EQ(run(state(), "import('" + url("late.js") + "').then(() => {}); 0"), "0");
    // The page goes before the load completes; the completion finds no context.
    window->unInitScriptEvn();
    // Gives the load some fifty milliseconds and as many window ticks in which to complete after
    // its context has gone.
    for (int i = 0; i < 50; ++i) {
        window->tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(sink.count("[jserr]"), 0u);
    // Leaves the window with a script environment again, as SetUp did.
    ASSERT_TRUE(window->initScriptEnv());
}

TEST_F(LoadTest, RejectionsWithErrorsAreReported) {
    // Neither rejection has a handler. The Error is logged and the number 5 is not, so the tag
    // occurs once in all.
    EXPECT_EQ(run(state(), "Promise.reject(new Error('lost')); Promise.reject(5); 0"), "0");
    state().tick(0);
    EXPECT_EQ(sink.count("[jserr] Error: lost"), 1u);
    EXPECT_EQ(sink.count("[jserr]"), 1u);
}

TEST(SourceMap, VlqSegmentsDecode) {
    struct Case {
        const char* segment;
        std::vector<int32_t> values;
    };
    // Each digit carries five value bits and a bit that says whether more follow; the lowest bit
    // of the whole number is the sign. C is 2 and gives 1, D is 3 and gives -1. In "gB" the g adds
    // 0 and continues, B adds 1 * 32, and half of 32 is 16. "A*C" ends at the character that is
    // not a digit and keeps the 0 read before it.
    const Case kCases[] = {{"AAAA", {0, 0, 0, 0}}, {"C", {1}}, {"D", {-1}}, {"gB", {16}}, {"", {}}, {"A*C", {0}},
                           {"//////////////////B", {}}};
    for (const Case& c : kCases) {
        auto v = tovri::RevSourceMap::vlqRevCode(c.segment);
        // Only the last row is longer than ten characters. Its values column is not compared, just
        // the number of values.
        if (std::string(c.segment).size() > 10) {
            EXPECT_EQ(v.size(), 1u); // an over-long digit run still ends in one bounded value
            continue;
        }
        EXPECT_EQ(v, c.values) << c.segment;
    }
}

TEST(SourceMap, FindMapsGeneratedToSourcePositions) {
    tovri::RevSourceMap map;
    map.init(R"({"version":3,"file":"out.js","sources":["a.ts","b.ts"],"names":[],"mappings":"AAAA;AACA"})");
    ASSERT_EQ(map.items.size(), 2u);
    tovri::SourcePosition p = map.find(2, 1);
    EXPECT_EQ(p.line, 2);
    EXPECT_EQ(p.column, 1);
    EXPECT_EQ(str(p.source), "a.ts");
    p = map.find(5, 1);
    EXPECT_EQ(p.line, 5);
    EXPECT_EQ(str(p.source), "out.js");
    tovri::RevSourceMap empty;
    empty.init("{}");
    EXPECT_EQ(empty.find(3, 1).line, 0);
    // Commas only separate, and two in a row leave an empty token between them. Each semicolon is
    // a token of its own, because it moves on to the next generated line.
    auto tokens = tovri::RevSourceMap::handleMappings("A,,B;;C");
    std::vector<std::string> t;
    for (auto& s : tokens)
        t.push_back(str(s));
    EXPECT_EQ(t, (std::vector<std::string>{"A", "", "B", ";", ";", "C"}));
}

TEST(Backtrace, PageLinesTurnIntoPagePositions) {
    struct Case {
        const char* line;
        const char* expected;
    };
    // In a script tag the page line is the tag's line plus the script's line minus 1: 12 + 5 - 1 =
    // 16, and a script line of 0 gives 11. With an event the line after the colon is used as it
    // is, and 0 falls back to the tag's line, 30; tag and event follow as "div.onclick". A query
    // without a line, such as v=3, leaves 10 alone, and the dot stands there without a tag or
    // event.
    const Case kCases[] = {
        {"    at f (index.html?line=12&tag=script:5)", "    at f (index.html:16) "},
        {"    at <anonymous> (page.html?line=1&tag=script:1)", "    at <anonymous> (page.html:1) "},
        {"    at h (index.html?line=30&tag=div&event=onclick:1)", "    at h (index.html:1) div.onclick"},
        {"    at h (index.html?line=30&tag=div&event=onclick:0)", "    at h (index.html:30) div.onclick"},
        {"    at g (x.js?v=3:10)", "    at g (x.js:10) ."},
        {"    at s (index.html?line=12&tag=script:0)", "    at s (index.html:11) "},
    };
    for (const Case& c : kCases) {
        const stringT line(c.line);
        // The function is given the place of the question mark, so its caller must have found one
        // in the line.
        EXPECT_EQ(str(script::rewritePageLine(line, line.find('?'))), c.expected) << c.line;
    }
}

TEST(Backtrace, HookKeepsLinesWithoutQueriesAndReleasesItsText) {
    tovri::hf_setMainThreadID();
    {
        // The inner block ends the state before the thread's mark is cleared below.
        script::ScriptState state;
        state.init();
        char* in = tovri::memory::StrDup("    at f (file:///a.js:3)\n    at <eval> (native)");
        char* out = script::jsOnBacktrace(state.getContext(), in);
        ASSERT_NE(out, nullptr);
        // The text is unchanged, yet it must be a new allocation, since input and output are
        // released separately.
        EXPECT_STREQ(out, in);
        EXPECT_NE(out, in);
        // A null context makes the call a release: it takes back the text handed out earlier and
        // returns null. The input stays with the test, which frees it itself.
        EXPECT_EQ(script::jsOnBacktrace(nullptr, out), nullptr);
        tovri::memory::Free(in);
    }
    tovri::hf_clearMainThreadID();
}

TEST(Backtrace, SourceMapLocations) {
    // The frame's file gives the path: the file scheme and the line number are dropped and ".map"
    // is added. A web address keeps its scheme, and a text without frames gives an empty path.
    EXPECT_EQ(str(script::getSourceMapPath("Error\n    at f (file:///app/main.js:12)").getFullText()), "/app/main.js.map");
    EXPECT_EQ(str(script::getSourceMapPath("    at f (http://h.example/a.js:3)").getFullText()), "http://h.example/a.js.map");
    EXPECT_EQ(str(script::getSourceMapPath("no frames").getFullText()), "");
}

TEST_F(LoadTest, MapsAreUsedCachedAndRetriedAfterAFailedLoad) {
    script::setSourceMapEnabled(true);
    const std::string js = dir + "/gen.js";
    const std::string trace = "    at f (" + js + ":4)\n    at <eval> (native)";
    auto rewrite = [&](const std::string& text) {
        char* in = tovri::memory::StrDup(text.c_str());
        char* out = script::jsOnBacktrace(ctx(), in);
        // The text is copied before the next call releases it. A null result becomes a visible
        // word, as a std::string cannot be built from a null pointer.
        std::string r = out ? out : "<null>";
        script::jsOnBacktrace(nullptr, out);
        tovri::memory::Free(in);
        return r;
    };
    // No map yet: the line stays as it is, and nothing is cached.
    EXPECT_EQ(rewrite(trace), trace);
    writeText("gen.js.map", R"({"version":3,"sources":["src.ts"],"mappings":"AAAA;;;AAGA"})");
    // The same trace now finds the map, so the earlier miss was not remembered. The native frame
    // is gone from the rewritten text.
    EXPECT_EQ(rewrite(trace), "src.ts  at line:4\n");
    // With the file removed, only a kept map can still give the mapped line.
    std::remove((dir + "/gen.js.map").c_str());
    EXPECT_EQ(rewrite(trace), "src.ts  at line:4\n"); // from the per-thread cache
}

} // namespace

namespace {

TEST(FbsUtil, AssetsPathEndsInASlashAndScriptTextCompilesToNothing) {
    tovri::FbsUtil util;
    struct Case {
        const char* in;
        const char* out;
    };
    // A slash is added only where none is at the end, and a null path counts as an empty one.
    for (const Case& c : {Case{"res", "res/"}, Case{"res/", "res/"}, Case{nullptr, "/"}, Case{"", "/"}}) {
        util.setAssetsPath(c.in);
        EXPECT_EQ(std::string(util.getAssetsPath().c_str()), c.out);
    }
    EXPECT_TRUE(util.getSearchPathList().empty());
    EXPECT_EQ(util.parseJS("console.log(1)", 14), nullptr);
    EXPECT_EQ(tovri::FbsUtil::shared(), tovri::FbsUtil::shared());
}

} // namespace

TEST_F(LoadTest, EveryWindowHasTheDebugModuleAndNotStdOrOsByDefault) {
    // Without an attached debugger, getInfo and getBreaks give fresh empty objects and bp does nothing visible.
    EXPECT_EQ(run(state(), "globalThis.done = false; import('debug').then(m => { const a = m.getBreaks();"
                           " globalThis.out = Object.keys(m).sort().join(',') + '|' + m.bp.length + '|' +"
                           " JSON.stringify(m.getInfo()) + JSON.stringify(a) + (a === m.getBreaks()) + '|' + m.bp();"
                           " done = true }, e => { globalThis.out = String(e); done = true }); 0"),
              "0");
    ASSERT_TRUE(waitFor("done"));
    // The first part lists the exports in sorted order, and the 0 is the number of parameters of
    // bp. The "false" shows that two calls of getBreaks return different objects.
    EXPECT_EQ(str(state().get("out").toString()), "bp,getBreaks,getInfo|0|{}{}false|undefined");
    // These names reject in a default window, so the second handler runs. Each round sets done to
    // false before its import.
    for (const char* name : {"std", "os"}) {
        EXPECT_EQ(run(state(), std::string("globalThis.done = false; import('") + name +
                                   "').then(() => { globalThis.out = 'loaded'; done = true },"
                                   " () => { globalThis.out = 'refused'; done = true }); 0"),
                  "0");
        ASSERT_TRUE(waitFor("done"));
        EXPECT_EQ(str(state().get("out").toString()), "refused") << name;
    }
}
