// Module pages compiled by tfbs and run by the headless host: static imports followed to the files beside the page
// and through its import map, each module compiled once into the page; data blocks keep their text.
#include <gtest/gtest.h>

#include "../support/LoopbackServer.h"
#include "ToolProcess.h"
#include "core/script/page/ModuleSpecifier.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

const std::string kTfbs = TW_TFBS_PATH;
const std::string kTwheadless = TW_TWHEADLESS_PATH;

TEST(ModuleSpecifier, ResolvesAgainstTheImporter) {
    struct Case {
        const char* base;
        const char* spec;
        const char* name;
    };
    const Case cases[] = {
        {"site/page.html?line=3&tag=script", "./lib/a.js", "site/lib/a.js"},
        {"site/lib/a.js", "../vendor/b.js", "site/vendor/b.js"},
        {"site/lib/a.js", "./c.js?v=2", "site/lib/c.js?v=2"},
        {"page.html", "./x/../y.js", "y.js"},
        {"page.html", "../up.js", "../up.js"},
        {"/srv/site/page.html", "/abs.js", "/abs.js"},
        {"/srv/page.html", "../../../top.js", "/top.js"},
        {"http://h.test/a/b.html", "./c.js", "http://h.test/a/c.js"},
        {"http://h.test/a/b.html", "/d.js", "http://h.test/d.js"},
        {"http://h.test/a/b.html", "https://o.test/e.js", "https://o.test/e.js"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(modspec::resolve(c.base, c.spec), c.name) << c.base << " + " << c.spec;
    EXPECT_TRUE(modspec::isBare("preact"));
    EXPECT_TRUE(modspec::isBare("lib/x.js"));
    EXPECT_FALSE(modspec::isBare("./x.js"));
    EXPECT_FALSE(modspec::isBare("data:text/javascript,1"));
    const std::vector<std::pair<std::string, std::string>> map = {
        {"preact", "site/vendor/preact.mjs"}, {"lib/", "site/lib/"}, {"lib/deep/", "site/deep/"}};
    EXPECT_EQ(modspec::lookUp(map, "preact"), "site/vendor/preact.mjs");
    EXPECT_EQ(modspec::lookUp(map, "lib/x.js"), "site/lib/x.js");
    EXPECT_EQ(modspec::lookUp(map, "lib/deep/y.js"), "site/deep/y.js");
    EXPECT_EQ(modspec::lookUp(map, "preact/hooks"), "");
}

// Scopes apply to the modules whose name is their prefix, or starts with a prefix ending in "/"; the longest first,
// a scope that does not map the specifier hands it on, the top-level entries last.
TEST(ModuleSpecifier, ScopesApplyMostSpecificFirst) {
    const modspec::Imports top = {{"dep", "v/top.js"}, {"u/", "v/u-top/"}};
    const std::vector<modspec::Scope> scopes = {
        {"lib/", {{"dep", "v/lib.js"}, {"u/", "v/u-lib/"}}},
        {"lib/deep/", {{"dep", "v/deep.js"}, {"bad/", "v/no-slash"}}},
        {"lib/one.js", {{"dep", "v/one.js"}}},
        {"lib", {{"dep", "v/not-a-folder.js"}}},
    };
    struct Case {
        const char* referrer;
        const char* spec;
        const char* name;
    };
    const Case cases[] = {
        {"page.html", "dep", "v/top.js"},
        {"lib/a.js", "dep", "v/lib.js"},
        {"lib/deep/b.js", "dep", "v/deep.js"},
        {"lib/deep/b.js", "u/x.js", "v/u-lib/x.js"}, // handed on to the enclosing scope
        {"lib/one.js", "dep", "v/one.js"},           // a module's own name
        {"lib/one.js?v=2", "dep", "v/lib.js"},       // not that name
        {"libx/a.js", "dep", "v/top.js"},            // "lib" is no folder: only the name "lib"
        {"lib/deep/b.js", "bad/y.js", ""},           // mapped with no usable address: stops there
        {"page.html", "bad/y.js", ""},
        {"page.html", "u/z.js", "v/u-top/z.js"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(modspec::lookUp(top, scopes, c.referrer, c.spec), c.name) << c.referrer << " + " << c.spec;
}

class HeadlessModulePage : public toolprocess::ToolDir {
protected:
    // Compiles site/NAME.html, removes the sources beside it (the compiled page must carry what it runs), runs the
    // compiled page for half a second of page time and answers its script lines; warnings gets tfbs's output.
    std::string runPage(const std::string& name, std::string* warnings = nullptr, std::string* errors = nullptr) {
        auto compiled = tool(kTfbs, {"-o", name + ".tov", "site/" + name + ".html"});
        EXPECT_EQ(compiled.status, 0) << compiled.err;
        if (warnings)
            *warnings = compiled.err;
        std::filesystem::remove_all(cwd / "site");
        auto r = tool(kTwheadless, {"--no-text", "--page", name + ".tov", "--log", name + ".log", "--times", "0,0.5",
                                    name + ".png"});
        EXPECT_EQ(r.status, 0) << r.err;
        std::ifstream in(cwd / (name + ".log"));
        std::string line, out;
        const std::string tag = "[script] ";
        while (std::getline(in, line)) {
            if (line.rfind(tag, 0) != 0)
                continue;
            const std::string text = line.substr(tag.size());
            if (text.rfind("[jserr]", 0) == 0) {
                if (errors)
                    *errors += text + "\n";
                continue;
            }
            out += text + "\n";
        }
        return out;
    }
};

// A module page imports a sibling file, a file of a folder beside it (which imports one above it), a bare
// specifier and a prefix through its import map; a module script's file shares one module instance with the
// inline module that imports the same file; import() of a file the page ships; the data blocks keep their text.
TEST_F(HeadlessModulePage, StaticImportsImportMapAndDynamicImport) {
    const std::string map = "{\"imports\": {\"greet\": \"./vendor/greet.js\", \"lib/\": \"./lib/\"}}";
    write("site/page.html",
          "<!DOCTYPE html><html><head>\n"
          "<script type=\"importmap\">" +
              map +
              "</script>\n"
              "<script type=\"application/json\" id=\"data\">{\"n\": 3}</script>\n"
              "<script type=\"text/x-template\" id=\"tpl\"><li v-for=\"x in xs\">{{ x }} &amp; </li></script>\n"
              "</head><body>\n"
              "<script type=\"module\">\n"
              "import { twice } from './lib/math.js';\n"
              "import greet from 'greet';\n"
              "import { name } from 'lib/name.js';\n"
              "import { count } from './lib/counter.js';\n"
              "const n = JSON.parse(document.getElementById('data').textContent).n;\n"
              "console.log(greet(name) + ' ' + twice(n) + ' ' + count());\n"
              "console.log(document.getElementById('tpl').textContent);\n"
              "console.log(document.querySelector('script[type=importmap]').textContent === " +
              "'" + map +
              "');\n"
              "window.late = import('./late.js');\n"
              "</script>\n"
              "<script type=\"module\" src=\"app.js\"></script>\n"
              "</body></html>\n");
    write("site/lib/math.js", "import { one } from '../vendor/one.js';\n"
                              "export function twice(x) { return 2 * x * one; }\n");
    write("site/vendor/one.js", "export const one = 1;\n");
    write("site/vendor/greet.js", "export default function greet(n) { return 'hello ' + n; }\n");
    write("site/lib/name.js", "export const name = 'modules';\n");
    write("site/lib/counter.js", "let c = 0;\nexport function count() { return ++c; }\n");
    write("site/app.js", "import { twice } from './lib/math.js';\n"
                         "import { count } from 'lib/counter.js';\n"
                         "console.log('app ' + twice(5) + ' ' + count());\n"
                         "window.late.then(m => console.log('late ' + m.value + ' ' + count()));\n");
    write("site/late.js", "export const value = 'loaded';\n");
    EXPECT_EQ(runPage("page"), "hello modules 6 1\n"
                               "<li v-for=\"x in xs\">{{ x }} &amp; </li>\n"
                               "true\n"
                               "app 10 2\n"
                               "late loaded 3\n");
}

// An import map's scopes: the page's own script takes the top-level entries, a module of a scope the scope's (the
// most specific first, the enclosing one for what it does not map), a scope named by a module's own name only that
// module; import() in a scoped module resolves through its scope at run time too. The same page run from a file and
// over http from a loopback server (the scopes then name http addresses); the answer is Chromium's for this page.
TEST_F(HeadlessModulePage, ImportMapScopesByTheImportingModule) {
    const std::string page =
        "<!DOCTYPE html><html><head>\n"
        "<script type=\"importmap\">{\"imports\": {\"dep\": \"./vendor/dep-top.js\", \"util/\": \"./vendor/util-top/\"},\n"
        " \"scopes\": {\"./lib/\": {\"dep\": \"./vendor/dep-lib.js\", \"util/\": \"./vendor/util-lib/\"},\n"
        "            \"./lib/deep/\": {\"dep\": \"./vendor/dep-deep.js\"},\n"
        "            \"./lib/one.js\": {\"dep\": \"./vendor/dep-one.js\"}}}</script>\n"
        "</head><body>\n"
        "<script type=\"module\">\n"
        "import dep from 'dep';\n"
        "import { a } from './lib/a.js';\n"
        "import { b } from './lib/deep/b.js';\n"
        "import { one } from './lib/one.js';\n"
        "import { u } from 'util/u.js';\n"
        "console.log('page ' + dep + ' | ' + a + ' | ' + b + ' | ' + one + ' | ' + u);\n"
        "window.later = import('./lib/late.js').then(m => m.late()).then(t => console.log('late ' + t));\n"
        "</script>\n"
        "</body></html>\n";
    const std::string expected = "page top | a:lib,u-lib | b:deep,u-lib | one:one | u-top\n"
                                 "late dep lib\n";
    auto sources = [&] {
        write("site/scopes.html", page);
        write("site/lib/a.js", "import dep from 'dep';\nimport { u } from 'util/u.js';\n"
                               "export const a = 'a:' + dep + ',' + u;\n");
        write("site/lib/deep/b.js", "import dep from 'dep';\nimport { u } from 'util/u.js';\n"
                                    "export const b = 'b:' + dep + ',' + u;\n");
        write("site/lib/one.js", "import dep from 'dep';\nexport const one = 'one:' + dep;\n");
        write("site/lib/late.js", "export function late() { return import('dep').then(m => 'dep ' + m.default); }\n");
        for (const char* n : {"top", "lib", "deep", "one"})
            write(std::string("site/vendor/dep-") + n + ".js", std::string("export default '") + n + "';\n");
        write("site/vendor/util-top/u.js", "export const u = 'u-top';\n");
        write("site/vendor/util-lib/u.js", "export const u = 'u-lib';\n");
    };
    sources();
    EXPECT_EQ(runPage("scopes"), expected);

    // Over http: the compiled page alone, served by a loopback server.
    sources();
    std::filesystem::create_directories(cwd / "served");
    auto compiled = tool(kTfbs, {"-o", "served/scopes.tov", "site/scopes.html"});
    ASSERT_EQ(compiled.status, 0) << compiled.err;
    std::filesystem::remove_all(cwd / "site");
    netkit::Server::Options options;
    options.root = (cwd / "served").string();
    netkit::Server http(netkit::Server::Kind::kHttp, options);
    ASSERT_TRUE(http.ok());
    auto r = tool(kTwheadless, {"--no-text", "--page", http.url("/scopes.tov"), "--log", "served.log", "--wait-network",
                                "--frames", "600", "--until", "late ", "--timeout", "60", "served.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string lines = toolprocess::slurp(cwd / "served.log");
    EXPECT_NE(lines.find("[script] " + expected.substr(0, expected.find('\n') + 1) + "[script] late dep lib\n"),
              std::string::npos)
        << lines;
}

// A module that is not there is a warning and the page compiles; when the page runs the importing module fails
// (as in browsers) and the other scripts run.
TEST_F(HeadlessModulePage, MissingModuleWarnsAndRejectsAtRunTime) {
    write("site/missing.html",
          "<!DOCTYPE html><html><body>\n"
          "<script type=\"module\">import { x } from './gone.js'; console.log('ran ' + x);</script>\n"
          "<script type=\"module\">import { y } from 'nowhere'; console.log('ran ' + y);</script>\n"
          "<script>console.log('classic runs');</script>\n"
          "</body></html>\n");
    std::string warnings, errors;
    EXPECT_EQ(runPage("missing", &warnings, &errors), "classic runs\n");
    EXPECT_NE(warnings.find("site/missing.html:2: warning: the module file 'site/gone.js' is not there"),
              std::string::npos)
        << warnings;
    EXPECT_NE(errors.find("ReferenceError: could not load module[file://" + (cwd / "gone.js").string() + "]"),
              std::string::npos)
        << errors;
    EXPECT_NE(errors.find("/nowhere.js]"), std::string::npos) << errors;
    EXPECT_NE(warnings.find("site/missing.html:3: warning: the module 'nowhere' is not in the page's import map"),
              std::string::npos)
        << warnings;
}

// Source compiled at run time: direct and indirect eval, new Function, string timers; a view whose host switched it
// off (twheadless --no-source-compile) throws for each and runs no string timer.
TEST_F(HeadlessModulePage, EvalFunctionAndStringTimersFollowTheViewsSwitch) {
    const std::string page =
        "<!DOCTYPE html><html><body><script>\n"
        "var out = [];\n"
        "function tryIt(f) { try { out.push(String(f())); } catch (e) { out.push(e.name + ': ' + e.message); } }\n"
        "tryIt(function () { var x = 2; return eval('x * 21'); });\n"
        "tryIt(function () { (0, eval)('var madeByEval = 5'); return typeof madeByEval; });\n"
        "tryIt(function () { return new Function('a', 'b', 'return a + b')(2, 3); });\n"
        "tryIt(function () { return Function('return this === globalThis')(); });\n"
        "tryIt(function () { return eval('(1'); });\n"
        "window.ticks = 0;\n"
        "setTimeout('window.ticks += 1', 10);\n"
        "setTimeout(function () { out.push('ticks ' + window.ticks); console.log(out.join(' | ')); }, 50);\n"
        "</script></body></html>\n";
    write("site/eval.html", page);
    EXPECT_EQ(runPage("eval"), "42 | number | 5 | true | SyntaxError: expecting ')' | ticks 1\n");
    write("site/noeval.html", page);
    auto compiled = tool(kTfbs, {"-o", "noeval.tov", "site/noeval.html"});
    ASSERT_EQ(compiled.status, 0) << compiled.err;
    auto r = tool(kTwheadless, {"--no-text", "--no-source-compile", "--page", "noeval.tov", "--log", "noeval.log",
                                "--times", "0,0.5", "noeval.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string out = toolprocess::scriptLines(cwd / "noeval.log");
    const std::string off = "TypeError: eval is not supported";
    EXPECT_EQ(out, off + " | " + off + " | " + off + " | " + off + " | " + off + " | ticks 0\n");
}

// Module files and scripts as source text at run time, where the view compiles source: import() of a file the page
// does not carry (its name made at run time) beside the compiled page, with its own static import, and a script
// element made by a script with its text; with source compilation off both fail.
TEST_F(HeadlessModulePage, SourceFilesAndScriptTextCompileAtRunTime) {
    write("site/src.html", "<!DOCTYPE html><html><body><script type=\"module\">\n"
                           "const name = ['plain', 'js'].join('.');\n"
                           "setTimeout(() => import('./' + name).then(m => console.log('plain ' + m.value),\n"
                           "                         e => console.log('plain failed ' + e.name)), 10);\n"
                           "const s = document.createElement('script');\n"
                           "s.textContent = 'console.log(\"made \" + (6 * 7))';\n"
                           "document.body.appendChild(s);\n"
                           "</script></body></html>\n");
    write("site/plain.js", "import { two } from './two.js';\nexport const value = 'source ' + two;\n");
    write("site/two.js", "export const two = 2;\n");
    auto compiled = tool(kTfbs, {"-o", "site/src.tov", "site/src.html"});
    ASSERT_EQ(compiled.status, 0) << compiled.err;
    for (const bool on : {true, false}) {
        std::vector<std::string> args = {"--no-text", "--page",  "site/src.tov", "--log",
                                         "src.log",   "--times", "0,0.5",        "src.png"};
        if (!on)
            args.insert(args.begin(), "--no-source-compile");
        auto r = tool(kTwheadless, args);
        ASSERT_EQ(r.status, 0) << r.err;
        std::ifstream in(cwd / "src.log");
        std::string line, out;
        while (std::getline(in, line))
            if (line.rfind("[script] ", 0) == 0 && line.find("[jserr]") == std::string::npos)
                out += line.substr(9) + "\n";
        EXPECT_EQ(out, on ? "made 42\nplain source 2\n" : "plain failed ReferenceError\n") << (on ? "on" : "off");
    }
}

// Comment markers in classic scripts beside headless Chromium 156's lines for the same page: "<!--" and "-->" in
// strings and regular expressions, the script's HTML-like comment lines, "<script>" inside an escaped stretch, a
// comment in the markup after a script; and the same text in scripts made at run time (text, textContent, a text
// node appended, which answers the node), eval and new Function.
TEST_F(HeadlessModulePage, CommentMarkersInScriptsRunAsInChromium) {
    write("site/marks.html", R"PAGE(<!DOCTYPE html><html><body><script>
var s = "<!-- x -->", r = /<!--|-->/g.test('a-->b'), t = '<!--' + 'y' + '-->';
console.log('strings ' + s + ' ' + r + ' ' + t);
</script><!--gh--><script>
var n = 1;
<!-- a line the script reads as a comment
n += 1;
  --> so is this one, at the start of a line
n += 1; /* a comment
   over two lines */ --> and after one
console.log('html-like comments ' + n);
</script><p>text</p><script>
var e = "<!-- <script> -->", q = "<!-- <script>", w = "<\/script> -->";
console.log('escaped ' + e + ' ' + q + ' ' + w);
</script><script>
var R = {};
function made(name, fill) {
  var el = document.createElement('script');
  try { fill(el, "R." + name + " = ['<!--', /<!--/.test('<!---->'), '-->'].join(' ');\n<!-- comment\n--> comment"); }
  catch (x) { R.thrown = x.name; }
  document.body.appendChild(el);
}
made('text', function (el, src) { el.text = src; });
made('textContent', function (el, src) { el.textContent = src; });
made('textNode', function (el, src) { var tn = document.createTextNode(src); R.answer = el.appendChild(tn) === tn; });
R.evaluated = eval("'<!--' + ' eval'\n<!-- comment");
R.fn = new Function("return '<!-- -->'\n--> comment")();
setTimeout(function () {
  console.log(['text', 'textContent', 'textNode', 'answer', 'thrown', 'evaluated', 'fn'].map(function (k) { return k + ': ' + R[k]; }).join(' | '));
}, 20);
</script></body></html>
)PAGE");
    std::string warnings, errors;
    EXPECT_EQ(runPage("marks", &warnings, &errors),
              "strings <!-- x --> true <!--y-->\n"
              "html-like comments 3\n"
              "escaped <!-- <script> --> <!-- <script> </script> -->\n"
              "text: <!-- true --> | textContent: <!-- true --> | textNode: <!-- true --> | answer: true | "
              "thrown: undefined | evaluated: <!-- eval | fn: <!-- -->\n");
    EXPECT_EQ(warnings, "");
    EXPECT_EQ(errors, "");
}

// Libraries published as ES modules, unmodified from tests/libraries, beside what headless Chromium's run of the same
// page gives (its document.title): Preact 11 and its hooks through an import map, lit-html and Redux 5 from their
// module files, and Vue 3's full build compiling the page's in-DOM template and a text/x-template script at run time.
class HeadlessModuleLibrary : public HeadlessModulePage {
protected:
    void SetUp() override {
        HeadlessModulePage::SetUp();
        std::filesystem::create_directories(cwd / "site");
        for (const char* lib : {"preact11", "lit-html", "redux", "vue"})
            std::filesystem::copy(std::filesystem::path(TW_LIBRARIES_DIR) / lib, cwd / "site" / lib,
                                  std::filesystem::copy_options::recursive);
    }
};

TEST_F(HeadlessModuleLibrary, PreactWithImportMapRendersAndRunsEffects) {
    write("site/preact.html", "<!DOCTYPE html><html><body><div id=\"app\"></div>\n"
                              "<script type=\"importmap\">{\"imports\": {\"preact\": \"./preact11/preact.mjs\", "
                              "\"preact/hooks\": \"./preact11/hooks/hooks.mjs\"}}</script>\n"
                              "<script type=\"module\">\n"
                              "import { h, render } from 'preact';\n"
                              "import { useState, useEffect } from 'preact/hooks';\n"
                              "function Counter() { const [n, setN] = useState(0); useEffect(() => { if (n < 3) setN(n "
                              "+ 1); }, [n]); return h('p', {id: 'c'}, 'count ' + n); }\n"
                              "render(h('div', null, h(Counter), h('ul', null, ['a', 'b'].map(x => h('li', {key: x, "
                              "class: x}, x)))), document.getElementById('app'));\n"
                              "setTimeout(() => { document.title = document.getElementById('app').innerHTML; "
                              "console.log(document.title); }, 200);\n"
                              "</script></body></html>\n"
                              "");
    EXPECT_EQ(runPage("preact"),
              std::string("<div><p id=\"c\">count 3</p><ul><li class=\"a\">a</li><li class=\"b\">b</li></ul></div>") +
                  "\n");
}

TEST_F(HeadlessModuleLibrary, LitHtmlRendersAndUpdatesTemplates) {
    write("site/lit.html",
          "<!DOCTYPE html><html><body><div id=\"root\"></div>\n"
          "<script type=\"module\">\n"
          "\n"
          "import { html, render } from './lit-html/lit-html.js';\n"
          "const view = (items, on) => html`<ul class=${'list'}>${items.map((i) => html`<li "
          "data-n=${i.n}>${i.t}</li>`)}</ul><p ?hidden=${!on} title=\"a ${'b'} c\">${on ? 'on' : 'off'}</p>`;\n"
          "const root = document.getElementById(\"root\");\n"
          "const out = [];\n"
          "const clean = () => root.innerHTML.replace(/<!--[^]*?-->/g, '');\n"
          "render(view([{ n: 1, t: 'one' }, { n: 2, t: 'two' }], true), root);\n"
          "out.push(clean());\n"
          "render(view([{ n: 2, t: 'two' }, { n: 3, t: 'three' }], false), root);\n"
          "out.push(clean());\n"
          "document.title = out.join(' | ');\n"
          "console.log(document.title);\n"
          "</script></body></html>\n"
          "");
    EXPECT_EQ(runPage("lit"),
              std::string("<ul class=\"list\"><li data-n=\"1\">one</li><li data-n=\"2\">two</li></ul><p title=\"a b "
                          "c\">on</p> | <ul class=\"list\"><li data-n=\"2\">two</li><li data-n=\"3\">three</li></ul><p "
                          "title=\"a b c\" hidden=\"\">off</p>") +
                  "\n");
}

TEST_F(HeadlessModuleLibrary, ReduxStoreWithMiddleware) {
    write("site/redux.html",
          "<!DOCTYPE html><html><body>\n"
          "<script type=\"module\">\n"
          "import { legacy_createStore as createStore, combineReducers, applyMiddleware } from "
          "'./redux/redux.browser.mjs';\n"
          "const todos = (s = [], a) => a.type === 'add' ? [...s, { text: a.text, done: false }] : a.type === 'toggle' "
          "? s.map((t, i) => i === a.i ? { ...t, done: !t.done } : t) : s;\n"
          "const count = (s = 0, a) => a.type === 'add' ? s + 1 : s;\n"
          "const log = [];\n"
          "const logger = (store) => (next) => (action) => { log.push(action.type); return next(action); };\n"
          "const store = createStore(combineReducers({ todos, count }), applyMiddleware(logger));\n"
          "store.subscribe(() => log.push('n' + store.getState().count));\n"
          "store.dispatch({ type: 'add', text: 'a' });\n"
          "store.dispatch({ type: 'add', text: 'b' });\n"
          "store.dispatch({ type: 'toggle', i: 1 });\n"
          "document.title = JSON.stringify(store.getState()) + ' ' + log.join(',');\n"
          "console.log(document.title);\n"
          "</script></body></html>\n"
          "");
    EXPECT_EQ(runPage("redux"), std::string("{\"todos\":[{\"text\":\"a\",\"done\":false},{\"text\":\"b\",\"done\":true}"
                                            "],\"count\":2} add,n1,add,n2,toggle,n2") +
                                    "\n");
}

TEST_F(HeadlessModuleLibrary, VueCompilesInPageTemplates) {
    write("site/vue.html",
          "<!DOCTYPE html><html><body>\n"
          "<div id=\"app\"><p :title=\"msg\">{{ msg }} {{ items.length }}</p><ul><li v-for=\"i in items\" :key=\"i.t\" "
          ":class=\"{ on: i.on }\">{{ i.t.toUpperCase() }}</li></ul><my-row v-if=\"items.length\" "
          ":n=\"2\"></my-row></div>\n"
          "<script type=\"text/x-template\" id=\"row\"><span class=\"row\">row {{ n * 10 }}</span></script>\n"
          "<script src=\"vue/vue.global.prod.js\"></script>\n"
          "<script>\n"
          "const app = Vue.createApp({ data() { return { msg: 'hello', items: [{ t: 'a', on: true }, { t: 'b', on: "
          "false }] }; } });\n"
          "app.component('my-row', { props: ['n'], template: '#row' });\n"
          "const vm = app.mount('#app');\n"
          "const out = [document.getElementById('app').innerHTML.replace(/<!--[^]*?-->/g, '')];\n"
          "vm.items.push({ t: 'c', on: true });\n"
          "vm.msg = 'bye';\n"
          "Vue.nextTick(() => {\n"
          "  out.push(document.getElementById('app').innerHTML.replace(/<!--[^]*?-->/g, ''));\n"
          "  document.title = out.join(' | ');\n"
          "  console.log(document.title);\n"
          "});\n"
          "</script></body></html>\n"
          "");
    EXPECT_EQ(runPage("vue"),
              std::string("<p title=\"hello\">hello 2</p><ul><li class=\"on\">A</li><li class=\"\">B</li></ul><span "
                          "class=\"row\">row 20</span> | <p title=\"bye\">bye 3</p><ul><li class=\"on\">A</li><li "
                          "class=\"\">B</li><li class=\"on\">C</li></ul><span class=\"row\">row 20</span>") +
                  "\n");
}

} // namespace
