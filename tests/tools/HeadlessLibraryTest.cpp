// Libraries page authors commonly use, unmodified from tests/libraries, in pages compiled by tfbs and run by the
// headless host; each page logs what it made, compared with what headless Chromium makes of the same page.
#include <gtest/gtest.h>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include "support/PagePixels.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kTfbs = TW_TFBS_PATH;
const std::string kTwheadless = TW_TWHEADLESS_PATH;
const std::string kLibraries = TW_LIBRARIES_DIR;

class HeadlessLibrary : public toolprocess::ToolDir {
protected:
    // Compiles the page, runs it for half a second of page time and answers the log's script lines, one per line.
    // With fonts (host arguments such as "--font", "Arial=..."), text is drawn and measured; without, none is loaded.
    std::string runPage(const std::string& name, const std::string& html, const std::vector<std::string>& fonts = {},
                        const std::string& times = "0,0.5") {
        write(name + ".html", html);
        auto compiled = tool(kTfbs, {"-o", name + ".tov", name + ".html"});
        EXPECT_EQ(compiled.status, 0) << compiled.err;
        std::vector<std::string> args = fonts;
        if (fonts.empty())
            args.push_back("--no-text");
        for (const std::string& a : {std::string("--page"), name + ".tov", std::string("--log"), name + ".log",
                                     std::string("--times"), times, name + ".png"})
            args.push_back(a);
        auto r = tool(kTwheadless, args);
        EXPECT_EQ(r.status, 0) << r.err;
        return toolprocess::scriptLines(cwd / (name + ".log"));
    }
    static std::string script(const std::string& path) {
        return "<script src=\"" + kLibraries + "/" + path + "\"></script>\n";
    }
};

// The document's state as the page goes through its load: read in an inline script, in "DOMContentLoaded" at the
// document and in "load" at the window.
TEST_F(HeadlessLibrary, ReadyStateFollowsTheLoad) {
    EXPECT_EQ(runPage("ready", "<html><body><script>\n"
                               "var log = [document.readyState];\n"
                               "document.addEventListener('DOMContentLoaded', function () {"
                               " log.push('dcl:' + document.readyState); });\n"
                               "window.addEventListener('load', function () {"
                               " log.push('load:' + document.readyState); console.log(log.join(' ')); });\n"
                               "</script></body></html>"),
              "loading dcl:interactive load:complete\n");
}

// marked turns Markdown into the HTML text Chromium's run of it gives.
TEST_F(HeadlessLibrary, MarkedGivesChromiumsHtml) {
    const std::string out =
        runPage("marked", "<html><body>\n" + script("marked/marked.umd.js") +
                              "<script>\n"
                              "try { console.log(JSON.stringify(marked.parse('# Title\\n\\nSome *emphasis* and "
                              "**strong** text with `code` & <b>.\\n\\n- one\\n- two\\n\\n1. first\\n2. second\\n\\n"
                              "> quoted\\n\\n[link](http://x.test/ \"T\")'))); }\n"
                              "catch (e) { console.log('error ' + e.message); }\n"
                              "</script></body></html>");
    EXPECT_EQ(out, "\"<h1>Title</h1>\\n<p>Some <em>emphasis</em> and <strong>strong</strong> text with "
                   "<code>code</code> &amp; <b>.</p>\\n<ul>\\n<li>one</li>\\n<li>two</li>\\n</ul>\\n<ol>\\n"
                   "<li>first</li>\\n<li>second</li>\\n</ol>\\n<blockquote>\\n<p>quoted</p>\\n</blockquote>\\n"
                   "<p><a href=\\\"http://x.test/\\\" title=\\\"T\\\">link</a></p>\\n\"\n");
}

// Preact with htm and hooks renders a keyed list of 200 rows, then sorts, reverses and filters it (and mixes in
// new rows) through state updates: each step's order, the rows Preact kept (moved, not made again) and each row's two
// text nodes ("row ", n) are what Chromium logs for the same page.
TEST_F(HeadlessLibrary, PreactKeyedListSortsReversesAndFilters) {
    const std::string out = runPage("preact", "<html><body><div id=\"app\"></div>\n" + script("preact/preact.umd.js") +
                                                  script("preact/hooks.umd.js") + script("htm/htm.umd.js") + R"(<script>
try {
  var html = htm.bind(preact.h), set = null, nodes = {}, app = document.getElementById('app');
  function App() {
    var st = preactHooks.useState(function () {
      var r = []; for (var i = 0; i < 200; i++) r.push((i * 37) % 200); return r; });
    set = st[1];
    return html`<ul>${st[0].map(function (n) { return html`<li key=${n} data-k=${n}>row ${n}</li>`; })}</ul>`;
  }
  preact.render(html`<${App} />`, app);
  function order(tag) {
    var ul = app.firstChild, ks = [], same = 0;
    for (var el = ul.firstChild; el; el = el.nextSibling) {
      var k = el.getAttribute('data-k'), t = '';
      for (var c = el.firstChild; c; c = c.nextSibling) t += c.data;
      ks.push(k + (t === 'row ' + k ? '' : '!' + JSON.stringify(t)) + (el.childNodes.length === 2 ? '' : '#' + el.childNodes.length));
      if (!nodes[k]) nodes[k] = el; else if (nodes[k] === el) same++;
    }
    console.log(tag + ' ' + ul.childNodes.length + ' ' + same + ' ' + ks.join(','));
  }
  order('first');
  var steps = [
    function () { set(function (r) { return r.slice().sort(function (a, b) { return a - b; }); }); },
    function () { order('sorted'); set(function (r) { return r.slice().reverse(); }); },
    function () { order('reversed'); set(function (r) { return r.filter(function (n) { return n % 3 === 0; }); }); },
    function () { order('filtered'); set(function (r) {
      return r.concat([1000, 1001]).sort(function (a, b) { return (a % 7) - (b % 7) || a - b; }); }); },
    function () { order('mod7'); }
  ], step = 0;
  function next() { steps[step++](); if (step < steps.length) setTimeout(next, 20); }
  setTimeout(next, 20);
} catch (e) { console.log('error ' + e.message); }
</script></body></html>)");
    // Chromium's lines: the orders below, written out as the page writes them.
    auto line = [](const char* tag, size_t kept, const std::vector<int>& keys) {
        std::string l = std::string(tag) + " " + std::to_string(keys.size()) + " " + std::to_string(kept) + " ";
        for (size_t i = 0; i < keys.size(); ++i)
            l += (i ? "," : "") + std::to_string(keys[i]);
        return l + "\n";
    };
    std::vector<int> first, sorted, reversed, filtered, mod7;
    for (int i = 0; i < 200; ++i)
        first.push_back(i * 37 % 200), sorted.push_back(i), reversed.push_back(199 - i);
    for (int n : reversed)
        if (n % 3 == 0)
            filtered.push_back(n);
    mod7 = filtered;
    mod7.push_back(1000), mod7.push_back(1001);
    std::sort(mod7.begin(), mod7.end(), [](int a, int b) { return a % 7 != b % 7 ? a % 7 < b % 7 : a < b; });
    EXPECT_EQ(out, line("first", 0, first) + line("sorted", 200, sorted) + line("reversed", 200, reversed) +
                       line("filtered", 67, filtered) + line("mod7", 67, mod7));
    EXPECT_EQ(out.substr(0, 40), "first 200 0 0,37,74,111,148,185,22,59,96");
    EXPECT_NE(out.find("\nmod7 69 67 0,21,42,63,84,105,126,147,168,189,1001,15,36,"), std::string::npos);
}

// marked's HTML written into innerHTML makes the nodes Chromium makes of it: elements with their attributes, and
// every text node (the line feeds between blocks, the pre's text, the references) with its text.
TEST_F(HeadlessLibrary, MarkedIntoInnerHtmlMakesChromiumsNodes) {
    const std::string out =
        runPage("markednodes", "<html><body><div id=\"out\"></div>\n" + script("marked/marked.umd.js") + R"(<script>
try {
  var md = '# Title\n\nSome *emphasis* and **strong** text with `code` & <b>.</b>\n\n- one\n- two\n  - nested\n\n' +
    '1. first\n2. second\n\n> quoted\n> on two lines\n\n[link](http://x.test/ "T") and ![img](i.png)\n\n' +
    '```js\nvar a = 1 < 2;\n  indented\n```\n\n| a | b |\n|---|:-:|\n| 1 | 2 |\n\n' +
    'line  \nbreak &copy; &amp;amp; \\*x\\*\n\n---\n\n<div class="raw">raw <i>html</i></div>\n';
  var out = document.getElementById('out');
  out.innerHTML = marked.parse(md);
  var lines = [];
  (function walk(n, depth) {
    for (var c = n.firstChild; c; c = c.nextSibling) {
      var pad = new Array(depth + 1).join('.');
      if (c.nodeType === 3) lines.push(pad + '#text ' + JSON.stringify(c.data));
      else if (c.nodeType === 8) lines.push(pad + '#comment ' + JSON.stringify(c.data));
      else {
        var at = [];
        for (var i = 0; i < c.attributes.length; i++)
          at.push(c.attributes[i].name + '=' + JSON.stringify(c.attributes[i].value));
        lines.push(pad + c.nodeName.toLowerCase() + (at.length ? ' ' + at.join(' ') : ''));
        walk(c, depth + 1);
      }
    }
  })(out, 0);
  for (var i = 0; i < lines.length; i++) console.log(lines[i]);
} catch (e) { console.log('error ' + e.message); }
</script></body></html>)");
    EXPECT_EQ(out, R"(h1
.#text "Title"
#text "\n"
p
.#text "Some "
.em
..#text "emphasis"
.#text " and "
.strong
..#text "strong"
.#text " text with "
.code
..#text "code"
.#text " & "
.b
..#text "."
#text "\n"
ul
.#text "\n"
.li
..#text "one"
.#text "\n"
.li
..#text "two"
..ul
...#text "\n"
...li
....#text "nested"
...#text "\n"
..#text "\n"
.#text "\n"
#text "\n"
ol
.#text "\n"
.li
..#text "first"
.#text "\n"
.li
..#text "second"
.#text "\n"
#text "\n"
blockquote
.#text "\n"
.p
..#text "quoted\non two lines"
.#text "\n"
#text "\n"
p
.a href="http://x.test/" title="T"
..#text "link"
.#text " and "
.img src="i.png" alt="img"
#text "\n"
pre
.code class="language-js"
..#text "var a = 1 < 2;\n  indented\n"
#text "\n"
table
.#text "\n"
.thead
..#text "\n"
..tr
...#text "\n"
...th
....#text "a"
...#text "\n"
...th align="center"
....#text "b"
...#text "\n"
..#text "\n"
.#text "\n"
.tbody
..tr
...#text "\n"
...td
....#text "1"
...#text "\n"
...td align="center"
....#text "2"
...#text "\n"
..#text "\n"
#text "\n"
p
.#text "line"
.br
.#text "break © &amp; *x*"
#text "\n"
hr
#text "\n"
div class="raw"
.#text "raw "
.i
..#text "html"
#text "\n"
)");
}

// TodoMVC's plain ES6 example, its published files unmodified, driven by input as a user gives it: the page
// gets one script of the test's own after its markup, which logs the page's state at given page times. Each
// pointer step aims at the centre of its target as the engine laid it out, read in a run of the steps before it.
// The expected states are what Chromium's page has after the same steps (the same state function, run there
// through its debugging pipe with Input.dispatchMouseEvent, insertText and dispatchKeyEvent).
class HeadlessTodoMvc : public HeadlessLibrary {
protected:
    struct Step {
        const char* kind; // "click", "dblclick", "hoverclick", "text", "key" or "state"
        const char* arg;  // a selector, a text or a key
        double aim = 0.5; // where across its target's box a pointer step aims
    };
    static constexpr double kStepSeconds = 0.2;

    void SetUp() override {
        HeadlessLibrary::SetUp();
        for (const char* f : {"app.bundle.js", "app.css", "base.js"})
            std::filesystem::copy_file(std::filesystem::path(kLibraries) / "todomvc" / f, cwd / f);
        std::ifstream in(std::filesystem::path(kLibraries) / "todomvc" / "index.html", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        mIndex = text.str();
    }

    // The page's script lines after the events, with the test's logger planned as plan (a script array of
    // [milliseconds, what, selector]).
    std::vector<std::string> run(const std::string& events, const std::string& plan, double end) {
        static const char* const kLogger = R"(<script>
STATE
function tmRect(s) {
  var e = document.querySelector(s);
  if (!e) return 'none';
  var r = e.getBoundingClientRect();
  return r.left + ' ' + r.top + ' ' + r.width + ' ' + r.height;
}
PLAN.forEach(function (p) {
  setTimeout(function () {
    try {
      if (p[1] === 'state') console.log('state ' + tmState());
      else if (p[1] === 'rect') console.log('rect ' + tmRect(p[2]));
      else document.querySelector(p[2]).click();
    } catch (e) { console.log('error ' + e.message); }
  }, p[0]);
});
</script>)";
        std::string logger = kLogger;
        logger.replace(logger.find("STATE"), 5, kState);
        logger.replace(logger.find("PLAN"), 4, "[" + plan + "]");
        std::string page = mIndex;
        const size_t at = page.rfind("</body>");
        EXPECT_NE(at, std::string::npos);
        page.insert(at, logger);
        write("index.html", page);
        write("events.txt", events);
        auto c = tool(kTfbs, {"-o", "todo.tov", "index.html"});
        EXPECT_EQ(c.status, 0) << c.err;
        auto r = tool(kTwheadless, {"--no-text", "--events", "events.txt", "--log", "todo.log", "--times",
                                    "0," + std::to_string(end), "--page", "todo.tov", "todo.png"});
        EXPECT_EQ(r.status, 0) << r.err;
        std::ifstream in(cwd / "todo.log");
        std::vector<std::string> lines;
        const std::string tag = "[script] ";
        for (std::string line; std::getline(in, line);)
            if (line.rfind(tag, 0) == 0)
                lines.push_back(line.substr(tag.size()));
        return lines;
    }

    // The states the steps lead to, one line each; "note" lines say where a step had to be given by script.
    std::vector<std::string> play(const std::vector<Step>& steps) {
        std::string events, plan;
        std::vector<std::string> notes;
        double t = 0.5;
        auto ms = [](double s) { return std::to_string(int(s * 1000 + 0.5)); };
        auto at = [](double s) {
            char b[32];
            std::snprintf(b, sizeof b, "%.2f ", s);
            return std::string(b);
        };
        for (const Step& st : steps) {
            const std::string kind = st.kind;
            if (kind == "state") {
                plan += (plan.empty() ? "" : ",") + std::string("[") + ms(t) + ",'state']";
            } else if (kind == "text") {
                events += at(t) + "text \"" + st.arg + "\"\n";
            } else if (kind == "key") {
                events += at(t) + "key " + st.arg + "\n";
            } else {
                std::string aim = kind == "hoverclick" ? std::string(st.arg).substr(0, std::string(st.arg).find(' '))
                                                       : std::string(st.arg);
                // The target's centre as the engine lays it out after the steps before.
                auto place = [&](const std::string& sel) {
                    const std::string q = "[" + ms(t) + ",'rect'," + "'" + sel + "']";
                    const auto out = run(events, plan.empty() ? q : plan + "," + q, t + 0.05);
                    std::string rect;
                    for (const auto& l : out)
                        if (l.rfind("rect ", 0) == 0)
                            rect = l.substr(5);
                    return rect;
                };
                double left = 0, top = 0, w = 0, h = 0;
                std::istringstream r(place(aim));
                r >> left >> top >> w >> h;
                EXPECT_TRUE(r) << "no box for " << aim;
                int x = int(left + w * st.aim), y = int(top + h / 2);
                events += at(t) + "move " + std::to_string(x) + " " + std::to_string(y) + "\n";
                if (kind == "hoverclick") {
                    // The target shows under the pointer: click it where it is (else a note, which fails the
                    // test, and a script click() so the later steps still run).
                    std::istringstream r2(place(st.arg));
                    r2 >> left >> top >> w >> h;
                    x = int(left + w / 2), y = int(top + h / 2);
                    if (!r2 || w <= 0 || h <= 0) {
                        notes.push_back(std::string("note ") + st.arg + " has no box under the pointer: click()");
                        plan +=
                            (plan.empty() ? "" : ",") + std::string("[") + ms(t + 0.05) + ",'click','" + st.arg + "']";
                        t += kStepSeconds;
                        continue;
                    }
                    events += at(t + 0.05) + "move " + std::to_string(x) + " " + std::to_string(y) + "\n";
                    events += at(t + 0.05) + "click " + std::to_string(x) + " " + std::to_string(y) + "\n";
                } else {
                    events += at(t) + "click " + std::to_string(x) + " " + std::to_string(y) + "\n";
                    if (kind == "dblclick")
                        events += at(t + 0.05) + "click " + std::to_string(x) + " " + std::to_string(y) + "\n";
                }
            }
            t += kStepSeconds;
        }
        std::vector<std::string> out = run(events, plan, t + 0.1);
        out.insert(out.end(), notes.begin(), notes.end());
        return out;
    }

    std::string mIndex;
    static const char* const kState;
};

const char* const HeadlessTodoMvc::kState = R"(function tmState() {
  var q = function (s) { return document.querySelector(s); };
  var items = Array.prototype.map.call(document.querySelectorAll('.todo-list li'), function (li) {
    var edit = li.querySelector('.edit');
    return li.getAttribute('data-id') + ':' + li.className + ':' + li.querySelector('label').textContent + ':' +
      li.querySelector('.toggle').checked + (edit ? ':edit=' + edit.value : '');
  });
  return [location.hash || '-', '[' + items.join(' | ') + ']', q('.todo-count').innerHTML,
    'clear=' + q('.clear-completed').style.display + '/' + q('.clear-completed').innerHTML,
    'filter=' + q('.filters .selected').getAttribute('href'), 'main=' + q('.main').style.display,
    'all=' + q('.toggle-all').checked, 'new=' + q('.new-todo').value].join(' ; ');
})";

// Three todos typed into the new-todo field (each ended by Enter), one completed, the three filters by their
// links, an edit by double-click ended by Enter and one left by Escape, all completed by the toggle-all label (a
// script click() of its checkbox) and one made active again, one deleted by its destroy button (shown on hover),
// and the completed cleared. The engine's Enter ends a field's input (the field loses the focus, as docs/scripting.md
// says): each todo clicks the field first, which changes nothing in Chromium, near its right end (the engine lays the
// field out narrower than Chromium, and the toggle-all label lies over its left part in both). The edit's text replaces
// the field's value (a host input method's final text; Chromium's run selects all and inserts the text).
TEST_F(HeadlessTodoMvc, AddsCompletesFiltersEditsDeletesAndClears) {
    const std::vector<std::string> lines = play({
        {"state", ""},
        {"click", ".new-todo", 0.9},
        {"text", "Buy milk"},
        {"key", "Enter"},
        {"state", ""},
        {"click", ".new-todo", 0.9},
        {"text", "Walk the dog"},
        {"key", "Enter"},
        {"click", ".new-todo", 0.9},
        {"text", "Read a book"},
        {"key", "Enter"},
        {"state", ""},
        {"click", "li[data-id=\"2\"] .toggle"},
        {"state", ""},
        {"click", "a[href=\"#/active\"]"},
        {"state", ""},
        {"click", "a[href=\"#/completed\"]"},
        {"state", ""},
        {"click", "a[href=\"#/\"]"},
        {"state", ""},
        {"dblclick", "li[data-id=\"3\"] label"},
        {"state", ""},
        {"text", "Read a book today"},
        {"key", "Enter"},
        {"state", ""},
        {"dblclick", "li[data-id=\"1\"] label"},
        {"text", "Sell milk"},
        {"key", "Escape"},
        {"state", ""},
        {"click", ".toggle-all-label"},
        {"state", ""},
        {"click", "li[data-id=\"2\"] .toggle"},
        {"state", ""},
        {"hoverclick", "li[data-id=\"1\"] .destroy"},
        {"state", ""},
        {"click", ".clear-completed"},
        {"state", ""},
    });
    std::vector<std::string> states;
    for (const auto& l : lines)
        if (l.rfind("state ", 0) == 0 || l.rfind("error", 0) == 0)
            states.push_back(l);
    const std::vector<std::string> kChromium = {
        "state - ; [] ; <strong>0</strong> items left ; clear=none/ ; filter=#/ ; main=none ; all=true ; new=",
        "state - ; [1::Buy milk:false] ; <strong>1</strong> item left ; clear=none/ ; filter=#/ ; main=block ; "
        "all=false ; new=",
        "state - ; [3::Read a book:false | 2::Walk the dog:false | 1::Buy milk:false] ; <strong>3</strong> items left "
        "; clear=none/ ; filter=#/ ; main=block ; all=false ; new=",
        "state - ; [3::Read a book:false | 2:completed:Walk the dog:true | 1::Buy milk:false] ; <strong>2</strong> "
        "items left ; clear=block/Clear completed ; filter=#/ ; main=block ; all=false ; new=",
        "state #/active ; [3::Read a book:false | 1::Buy milk:false] ; <strong>2</strong> items left ; "
        "clear=block/Clear completed ; filter=#/active ; main=block ; all=false ; new=",
        "state #/completed ; [2:completed:Walk the dog:true] ; <strong>2</strong> items left ; clear=block/Clear "
        "completed ; filter=#/completed ; main=block ; all=false ; new=",
        "state #/ ; [3::Read a book:false | 2:completed:Walk the dog:true | 1::Buy milk:false] ; <strong>2</strong> "
        "items left ; clear=block/Clear completed ; filter=#/ ; main=block ; all=false ; new=",
        "state #/ ; [3: editing:Read a book:false:edit=Read a book | 2:completed:Walk the dog:true | 1::Buy "
        "milk:false] ; <strong>2</strong> items left ; clear=block/Clear completed ; filter=#/ ; main=block ; "
        "all=false ; new=",
        "state #/ ; [3::Read a book today:false | 2:completed:Walk the dog:true | 1::Buy milk:false] ; "
        "<strong>2</strong> items left ; clear=block/Clear completed ; filter=#/ ; main=block ; all=false ; new=",
        "state #/ ; [3::Read a book today:false | 2:completed:Walk the dog:true | 1::Buy milk:false] ; "
        "<strong>2</strong> items left ; clear=block/Clear completed ; filter=#/ ; main=block ; all=false ; new=",
        "state #/ ; [3:completed:Read a book today:true | 2:completed:Walk the dog:true | 1:completed:Buy milk:true] ; "
        "<strong>0</strong> items left ; clear=block/Clear completed ; filter=#/ ; main=block ; all=true ; new=",
        "state #/ ; [3:completed:Read a book today:true | 2::Walk the dog:false | 1:completed:Buy milk:true] ; "
        "<strong>1</strong> item left ; clear=block/Clear completed ; filter=#/ ; main=block ; all=false ; new=",
        "state #/ ; [3:completed:Read a book today:true | 2::Walk the dog:false] ; <strong>1</strong> item left ; "
        "clear=block/Clear completed ; filter=#/ ; main=block ; all=false ; new=",
        "state #/ ; [2::Walk the dog:false] ; <strong>1</strong> item left ; clear=none/ ; filter=#/ ; main=block ; "
        "all=false ; new=",
    };
    EXPECT_EQ(states, kChromium);
    // The destroy button shows under the pointer ("li:hover .destroy"), so the pointer clicks it.
    for (const auto& l : lines)
        EXPECT_NE(l.rfind("note ", 0), 0u) << l;
}

// Chart.js builds a bar and a line chart with animation off and no script error, its numbers formatted by the
// engine's Intl.
TEST_F(HeadlessLibrary, ChartJsBuildsBarAndLineCharts) {
    const std::string out = runPage(
        "chart",
        "<html><body style=\"margin:0\">\n"
        "<canvas id=\"bar\" style=\"width:400px;height:200px\"></canvas>\n"
        "<canvas id=\"line\" style=\"width:400px;height:200px\"></canvas>\n" +
            script("chartjs/chart.umd.min.js") +
            "<script>\n"
            "function make(id, type) {\n"
            "  try {\n"
            "    new Chart(document.getElementById(id), { type: type,\n"
            "      data: { labels: ['a', 'b', 'c'], datasets: [{ label: 'n', data: [3, 7, 5],"
            " backgroundColor: '#3366cc', borderColor: '#cc3333' }] },\n"
            "      options: { animation: false, responsive: false, plugins: { legend: { display: false } } } });\n"
            "    console.log(type + ' made');\n"
            "  } catch (e) { console.log(type + ' error ' + e.message); }\n"
            "}\n"
            "make('bar', 'bar'); make('line', 'line');\n"
            "</script></body></html>");
    EXPECT_EQ(out, "bar made\nline made\n");
    // The bars of the first chart, in its 400 x 200 box, where Chromium draws them: Chromium's bars (#3366cc) are
    // x 39-128 from y 103, x 165-254 from y 11 and x 292-381 from y 57, down to y 170 (30780 pixels).
    const pagepixels::Image im = pagepixels::load(cwd / "chart-500ms.png");
    ASSERT_EQ(im.width, 800);
    const struct { int x0, x1, y0; } kChromiumBars[] = {{39, 128, 103}, {165, 254, 11}, {292, 381, 57}};
    int blue = 0, inside = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 400; ++x) {
            const unsigned c = im.rgb(x, y);
            const int r = int(c >> 16), g = int((c >> 8) & 255), b = int(c & 255);
            if (std::abs(r - 0x33) > 16 || std::abs(g - 0x66) > 16 || std::abs(b - 0xcc) > 16)
                continue;
            ++blue;
            for (const auto& bar : kChromiumBars)
                inside += x >= bar.x0 && x <= bar.x1 && y >= bar.y0 && y <= 170 ? 1 : 0;
        }
    EXPECT_GT(blue, 30780 * 9 / 10);
    EXPECT_LT(blue, 30780 * 11 / 10);
    EXPECT_GT(inside, blue * 9 / 10) << inside << " of " << blue;
}

// Liberation Sans under the family names Chart.js asks for (Chromium's fonts draw Arial and Helvetica with it).
const char kSansFile[] = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
const char kSansBoldFile[] = "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf";

std::vector<std::string> sansFonts() {
    return {"--font", std::string("Arial=") + kSansFile, "--font", std::string("Arial=") + kSansBoldFile};
}

// A canvas of a page with a doctype draws and measures its text in the context's font: family (a list, the first
// installed), weight, style and size, as the font shorthand gives them; a text that is no shorthand is ignored.
// Widths of Liberation Sans 12 px in headless Chromium: "8,000" 30.03, "March" 33.34; the engine's whole pixels
// round them up. Without a doctype, the canvas element's font measures, as before.
TEST_F(HeadlessLibrary, CanvasTextTakesTheContextsFontInAPageWithADoctype) {
    if (!std::filesystem::exists(kSansFile) || !std::filesystem::exists(kSansBoldFile))
        GTEST_SKIP() << "no Liberation Sans installed";
    const std::string probe =
        "<canvas id=c></canvas><script>\n"
        "var x = document.getElementById('c').getContext('2d');\n"
        "function w(font, text) { if (font) x.font = font; return x.measureText(text).width; }\n"
        "console.log([w('', '8,000'), w(\"12px 'Helvetica Neue', Helvetica, Arial, sans-serif\", '8,000'),"
        " w('', 'March'), w('12px sans-serif', '8,000'), w('bold 12px Arial', 'March'),"
        " w('italic 700 24px/2 Arial', 'March'), w('24px', 'March'), w('nonsense 10px Arial', 'March'),"
        " w('18pt Arial', 'March')].join(' '));\n"
        "</script>\n";
    const std::string standards = runPage("canvasfont", "<!doctype html><html><body>" + probe + "</body></html>",
                                          sansFonts());
    std::istringstream in(standards);
    std::vector<double> v;
    for (double d; in >> d;)
        v.push_back(d);
    ASSERT_EQ(v.size(), 9u) << standards;
    EXPECT_EQ(v[1], 31) << standards;
    EXPECT_EQ(v[2], 34) << standards;
    // In standards mode sans-serif is Liberation Sans, as in Chromium (30.03 there too).
    EXPECT_EQ(v[3], v[1]) << standards;
    EXPECT_GT(v[4], v[2]) << standards;
    // 24 px bold; a size without a family and an unknown word are no font: the one before stays; 18 pt is 24 px.
    EXPECT_NEAR(v[5], 2 * v[4], 2) << standards;
    EXPECT_EQ(v[6], v[5]) << standards;
    EXPECT_EQ(v[7], v[5]) << standards;
    EXPECT_NEAR(v[8], 2 * v[2], 2) << standards;
    const std::string quirks = runPage("canvasquirks", "<html><body>" + probe + "</body></html>", sansFonts());
    std::istringstream q(quirks);
    std::vector<double> old;
    for (double d; q >> d;)
        old.push_back(d);
    ASSERT_EQ(old.size(), 9u) << quirks;
    EXPECT_EQ(old[0], old[1]) << quirks;
    EXPECT_EQ(old[0], old[3]) << quirks;
}

// Chart.js with its default options (responsive in a 400 x 200 box, animation on, legend and axis labels drawn in
// its default fonts) and the engine's Intl: the tick labels and the chart area headless Chromium gives, within 2 px.
TEST_F(HeadlessLibrary, ChartJsWithDefaultOptionsPlacesItsChartAreaAsChromium) {
    if (!std::filesystem::exists(kSansFile) || !std::filesystem::exists(kSansBoldFile))
        GTEST_SKIP() << "no Liberation Sans installed";
    const std::string out = runPage(
        "chartdefault",
        "<!doctype html>\n<html><body style=\"margin:0\">\n"
        "<div style=\"width:400px;height:200px\"><canvas id=\"bar\"></canvas></div>\n"
        "<div style=\"width:400px;height:200px\"><canvas id=\"line\"></canvas></div>\n" +
            script("chartjs/chart.umd.min.js") +
            "<script>\n"
            "var charts = [];\n"
            "['bar', 'line'].forEach(function (type) {\n"
            "  charts.push(new Chart(document.getElementById(type), { type: type, data: {"
            " labels: ['January', 'February', 'March'], datasets: [{ label: 'Sales', data: [1200, 7300, 5150.5],"
            " backgroundColor: '#3366cc', borderColor: '#cc3333' }] } }));\n"
            "});\n"
            "setTimeout(function () {\n"
            "  charts.forEach(function (c) {\n"
            "    var a = c.chartArea;\n"
            "    console.log(c.config.type + ' ' + [c.width, c.height, a.left, a.top, a.right, a.bottom].join(' '));\n"
            "    console.log(c.scales.y.ticks.map(function (t) { return t.label; }).join('|') + ' ' +"
            " c.scales.x.ticks.map(function (t) { return t.label; }).join('|'));\n"
            "  });\n"
            "}, 1500);\n"
            "</script></body></html>",
        sansFonts(), "0,0.5,2");
    // Headless Chromium: the chart areas and the ticks.
    const struct {
        const char* type;
        double area[6];
        const char* ticks;
    } kChromium[] = {
        {"bar", {400, 200, 44.03, 32, 400, 171.6}, "0|1,000|2,000|3,000|4,000|5,000|6,000|7,000|8,000 January|February|March"},
        {"line", {400, 200, 44.03, 32, 380.33, 171.6}, "1,000|2,000|3,000|4,000|5,000|6,000|7,000|8,000 January|February|March"},
    };
    std::istringstream lines(out);
    for (const auto& chart : kChromium) {
        std::string line, ticks;
        ASSERT_TRUE(std::getline(lines, line)) << out;
        ASSERT_TRUE(std::getline(lines, ticks)) << out;
        std::istringstream f(line);
        std::string type;
        f >> type;
        EXPECT_EQ(type, chart.type) << out;
        for (double want : chart.area) {
            double got = -1;
            f >> got;
            EXPECT_NEAR(got, want, 2.0) << chart.type << ": " << line;
        }
        EXPECT_EQ(ticks, chart.ticks);
    }
    // The labels are drawn: Chart.js's grey (#666) text left of the bar chart's area, below it and in its legend.
    const pagepixels::Image im = pagepixels::load(cwd / "chartdefault-2000ms.png");
    ASSERT_EQ(im.width, 800);
    int left = 0, below = 0, legend = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 400; ++x) {
            const unsigned c = im.rgb(x, y);
            const int r = int(c >> 16), g = int((c >> 8) & 255), b = int(c & 255);
            if (r > 0xa0 || std::abs(r - g) > 12 || std::abs(g - b) > 12)
                continue;
            left += x < 40 && y > 25 && y < 178 ? 1 : 0;
            below += y > 178 && y < 200 ? 1 : 0;
            legend += y < 25 && x > 200 ? 1 : 0;
        }
    EXPECT_GT(left, 100);
    EXPECT_GT(below, 60);
    EXPECT_GT(legend, 15);
}

// Day.js with its utc and timezone plugins (on the engine's Intl and its zone data) and a locale: the answers of
// headless Chromium's run of the same page.
TEST_F(HeadlessLibrary, DayJsTimeZonesAnswerAsChromium) {
    const std::string out = runPage(
        "dayjs", "<!doctype html><html><body>\n" + script("dayjs/dayjs.min.js") + script("dayjs/utc.js") +
                     script("dayjs/timezone.js") + script("dayjs/de.js") +
                     "<script>\n"
                     "dayjs.extend(dayjs_plugin_utc);\n"
                     "dayjs.extend(dayjs_plugin_timezone);\n"
                     "var at = '2024-03-05T14:07:00Z';\n"
                     "[function () { return dayjs.utc(at).tz('Asia/Tokyo').format('YYYY-MM-DD HH:mm Z'); },\n"
                     " function () { return dayjs.utc('2024-07-01T12:00:00Z').tz('Europe/Berlin')"
                     ".format('dddd D MMMM YYYY HH:mm Z'); },\n"
                     " function () { return dayjs.tz('2024-03-10 03:30', 'America/New_York').format(); },\n"
                     " function () { return dayjs.tz('2024-11-03 12:00', 'America/New_York').utcOffset() + ' ' +"
                     " dayjs.tz('2024-07-03 12:00', 'America/New_York').utcOffset(); },\n"
                     " function () { return dayjs.tz('2024-12-31 23:30', 'Asia/Kolkata').toISOString(); },\n"
                     " function () { return dayjs.utc('2024-01-15T08:00:00Z').tz('Australia/Sydney')"
                     ".format('YYYY-MM-DD HH:mm Z'); },\n"
                     " function () { return dayjs.utc(at).tz('Europe/Berlin').locale('de')"
                     ".format('dddd, D. MMMM YYYY HH:mm'); },\n"
                     " function () { return dayjs.utc('2024-02-28T00:00:00Z').add(1, 'day').format('YYYY-MM-DD ddd') +"
                     " ' ' + dayjs.utc('2024-01-31').add(1, 'month').format('YYYY-MM-DD'); },\n"
                     " function () { return dayjs.utc(at).tz('America/Sao_Paulo').offsetName(); },\n"
                     " function () { return dayjs.utc(at).tz('America/Los_Angeles').offsetName('long'); },\n"
                     " function () { return dayjs.utc('2024-03-05').diff(dayjs.utc('2023-12-25'), 'day') + ' ' +"
                     " dayjs.utc(at).tz('Asia/Kathmandu').format('HH:mm Z'); }\n"
                     "].forEach(function (f) { try { console.log(f()); } catch (e) { console.log('error ' + e.message); } });\n"
                     "</script></body></html>");
    EXPECT_EQ(out, "2024-03-05 23:07 +09:00\n"
                   "Monday 1 July 2024 14:00 +02:00\n"
                   "2024-03-10T03:30:00-04:00\n"
                   "-300 -240\n"
                   "2024-12-31T18:00:00.000Z\n"
                   "2024-01-15 19:00 +11:00\n"
                   "Dienstag, 5. M\xc3\xa4rz 2024 15:07\n"
                   "2024-02-29 Thu 2024-02-29\n"
                   "GMT-3\n"
                   "Pacific Standard Time\n"
                   "71 19:52 +05:45\n");
}

} // namespace
