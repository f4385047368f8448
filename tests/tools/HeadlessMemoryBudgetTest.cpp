// Remote pages that fill the view's memory budget with each kind of memory it counts (nodes, timers, canvases and
// their waiting commands, response bodies, decoded pictures), through the headless host: each page gets its error, the process stays
// within the budget and a stated overhead of the next page alone, and the next page loads in the same view and
// renders as it does alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../support/ImageFixtures.h"
#include "../support/LoopbackServer.h"
#include "ToolProcess.h"

namespace {

const std::string kTfbs = TW_TFBS_PATH;
const std::string kTwheadless = TW_TWHEADLESS_PATH;

const char* const kNextPage = "<html><body style=\"margin:0\">"
                              "<div style=\"width:40px;height:30px;background-color:#2a7\"></div></body></html>";

constexpr long kBudgetMiB = 64;
// The process beyond the next page alone: the budget, the script heap the hostile page fills beside it, the
// parser's and the sanitizer's own (its quarantine held at 16 MiB).
constexpr long kOverheadMiB = 160;

using HeadlessMemoryBudget = toolprocess::ToolDir;

TEST_F(HeadlessMemoryBudget, APageFillingTheBudgetGetsItsErrorAndTheNextPageLoads) {
    const std::vector<std::string> env = {"ASAN_OPTIONS=quarantine_size_mb=16:detect_leaks=1"};
    // 8 MiB answers, and pictures of 2048 x 2048 (16 MiB decoded each).
    write("big.bin", std::string(size_t(8) << 20, 'b'));
    const imagefixtures::Bytes png = imagefixtures::makePng(2048, 2048);
    write("big.png", std::string(png.begin(), png.end()));
    netkit::Server::Options options;
    options.root = cwd.string();
    netkit::Server server(netkit::Server::Kind::kHttp, options);
    ASSERT_TRUE(server.ok());

    struct Case {
        const char* name;
        const char* script;
        const char* expected; // the page's last console line
    };
    // Each ends with one console line naming what the page saw; "then" proves the page's script goes on.
    const Case kCases[] = {
        {"markup", // refused before parsing, then grown a hundred divs at a time
         "var r = [];\n"
         "try { document.body.innerHTML = '<div>x</div>'.repeat(3000000); r.push('none'); }"
         " catch (e) { r.push(e.name); }\n"
         "var n = 0;\n"
         "try { for (;;) { document.body.insertAdjacentHTML('beforeend', '<div>x</div>'.repeat(100)); ++n; } }"
         " catch (e) { r.push(e.name); }\n"
         "console.log('markup ' + r.join(' ') + ' after ' + (n > 10) + ' then');",
         "markup QuotaExceededError QuotaExceededError after true then"},
        {"nodes",
         "var kept = [];\n"
         "try { for (;;) kept.push(document.createElement('div')); } catch (e) {"
         " console.log('nodes ' + e.name + ' ' + (e instanceof DOMException) + ' then'); }",
         "nodes QuotaExceededError true then"},
        {"timers",
         "var n = 0;\n"
         "try { for (;;) { setTimeout(function () {}, 1e9); ++n; } } catch (e) {"
         " console.log('timers ' + e.name + ' ' + (n > 1000) + ' then'); }",
         "timers QuotaExceededError true then"},
        {"canvases",
         "var n = 0;\n"
         "try { for (;;) { var c = document.createElement('canvas'); c.width = 2048; c.height = 2048;"
         " document.body.appendChild(c); ++n; } } catch (e) {"
         " console.log('canvases ' + e.name + ' ' + n + ' then'); }",
         "canvases QuotaExceededError 3 then"},
        {"commands", // detached canvases whose drawing waits: their commands' room counts until nothing fits
         "var t = 'x'.repeat(1 << 20), kept = [];\n"
         "for (var i = 0; i < 30; ++i) { var c = document.createElement('canvas'); var g = c.getContext('2d');"
         " kept.push(c); for (var j = 0; j < 16; ++j) g.fillText(t, 0, 10); }\n"
         "try { for (;;) kept.push(document.createElement('div')); } catch (e) {"
         " console.log('commands ' + e.name + ' then'); }",
         "commands QuotaExceededError then"},
        {"responses", // sixteen 8 MiB answers at once: what does not fit ends with the request's "error"
         "var loads = 0, errors = 0;\n"
         "function end() { if (loads + errors == 16) console.log('responses ' + (errors > 0) + ' '"
         " + (loads <= 7) + ' then'); }\n"
         "for (var i = 0; i < 16; ++i) { var x = new XMLHttpRequest(); x.open('GET', '/big.bin?' + i);"
         " x.onload = function () { ++loads; end(); }; x.onerror = function () { ++errors; end(); }; x.send(); }",
         "responses true true then"},
        {"pictures", // eight pictures of 16 MiB decoded (32 MiB of the budget, with the drawing side's copy): one
                     // fits, the later ones are refused with the element's "error"
         "var loads = 0, errors = 0;\n"
         "for (var i = 0; i < 8; ++i) { var img = document.createElement('img');"
         " img.onload = function () { ++loads; end(); }; img.onerror = function () { ++errors; end(); };"
         " img.src = '/big.png?' + i;"
         " document.body.appendChild(img); }\n"
         "function end() { if (loads + errors == 8) console.log('pictures ' + loads + ' ' + errors + ' then'); }",
         "pictures 1 7 then"},
    };

    auto compile = [&](const std::string& name, const std::string& html) {
        write(name + ".html", html);
        auto r = tool(kTfbs, {"-o", name + ".tov", name + ".html"});
        EXPECT_EQ(r.status, 0) << r.err;
        return name + ".tov";
    };
    auto render = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"--no-text", "--size", "64x48", "--writable", (root / "writable").string(),
                                   "--view-memory-budget", std::to_string(kBudgetMiB), "--timeout", "60"});
        return tool(kTwheadless, args, env);
    };
    const std::string next = compile("next", kNextPage);
    auto alone = render({"--page", next, "alone.png"});
    ASSERT_EQ(alone.status, 0) << alone.err;
    const std::string expected = toolprocess::slurp(cwd / "alone.png");
    ASSERT_FALSE(expected.empty());
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string name = std::string("hostile-") + c.name;
        compile(name, std::string("<html><body><script>\n") + c.script + "\n</script></body></html>");
        const std::string log = name + ".log";
        auto r = render({"--log", log, "--wait-network", "--frames", "600", "--until", " then", "--page",
                         server.url("/" + name + ".tov"), "--page", next, name + ".png"});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string lines = toolprocess::slurp(cwd / log);
        EXPECT_NE(lines.find(std::string("[script] ") + c.expected + "\n"), std::string::npos) << lines;
        EXPECT_LT(r.maxRssKiB, alone.maxRssKiB + (kBudgetMiB + kOverheadMiB) * 1024)
            << "alone: " << alone.maxRssKiB << " KiB";
        // The host's calls answer after it: the next page loads in the same view and draws as it does alone.
        EXPECT_EQ(toolprocess::slurp(cwd / (name + "-p2.png")), expected);
    }
}

// A page whose own tree (its nodes, texts, attribute values or script code) passes the budget stops its load: an
// empty page, a logged line and the failure code the host hears (twheadless prints it and exits 1). A page under it
// loads whole; an element's first 256 bytes of markup are in its node's charge.
TEST_F(HeadlessMemoryBudget, APageOverTheBudgetStopsItsLoadAndOneUnderItLoadsWhole) {
    struct Case {
        const char* name;
        std::string body;
        bool loads;
        int built;
    };
    std::string divs;
    for (int i = 0; i < 2000; ++i) // some 3 MiB of nodes
        divs += "<div>x</div>";
    std::string attributes;
    for (int i = 0; i < 40; ++i) // 40 nodes, 2.5 MiB of attribute values
        attributes += "<div data-x=\"" + std::string(size_t(64) << 10, 'a') + "\"></div>";
    std::string under;
    for (int i = 0; i < 100; ++i)
        under += "<div style=\"height:1px\"></div>";
    // 600 nodes (900 KiB) with 250 bytes of attribute each: charged whole they would pass 1 MiB.
    std::string small;
    for (int i = 0; i < 600; ++i)
        small += "<div data-x=\"" + std::string(244, 'a') + "\"></div>";
    const Case kCases[] = {
        {"nodes", divs, false, 0},
        {"text", "<div>" + std::string(size_t(2) << 20, 't') + "</div>", false, 0},
        {"attributes", attributes, false, 0},
        {"script", "<script>var s = '" + std::string(size_t(2) << 20, 's') + "';</script>", false, 0},
        {"under", under, true, 100},
        {"small-attributes", small, true, 600},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string name = std::string("load-") + c.name;
        write(name + ".html", "<html><body>" + c.body +
                                  "<script>console.log('built ' + document.querySelectorAll('div').length)</script>"
                                  "</body></html>");
        auto compiled = tool(kTfbs, {"-o", name + ".tov", name + ".html"});
        ASSERT_EQ(compiled.status, 0) << compiled.err;
        auto r = tool(kTwheadless, {"--no-text", "--size", "64x48", "--view-memory-budget", "1", "--log",
                                    name + ".log", "--page", name + ".tov", name + ".png"});
        const std::string lines = toolprocess::slurp(cwd / (name + ".log"));
        const bool stopped = lines.find("passes the view's memory budget of 1048576 bytes, its load stops") !=
                             std::string::npos;
        if (c.loads) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_FALSE(stopped) << lines;
            EXPECT_NE(lines.find("[script] built " + std::to_string(c.built) + "\n"), std::string::npos) << lines;
        } else {
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_TRUE(stopped) << lines;
            EXPECT_NE(r.err.find("over the view's memory budget (code -986)"), std::string::npos) << r.err;
            // None of the page ran: its tree went whole.
            EXPECT_EQ(lines.find("[script] built"), std::string::npos) << lines;
        }
    }
}

// Past the budget, a load and a WebSocket message or send fail as on the network (fetch rejects with a TypeError,
// a picture's load ends in "error", the socket fails with 1006; the send still counts in bufferedAmount), a canvas
// size set by attribute throws as the property does and one of the page's markup sizes neither side (logged); the
// same loads, messages and sizes under it arrive whole.
TEST_F(HeadlessMemoryBudget, LoadsMessagesAndCanvasAttributesPastTheBudget) {
    write("small.bin", std::string(size_t(1) << 20, 's'));
    write("big.bin", std::string(size_t(16) << 20, 'b'));
    // A 16 x 16 picture with bytes after its end: small to decode, large to load.
    const imagefixtures::Bytes png = imagefixtures::makePng(16, 16);
    write("small.png", std::string(png.begin(), png.end()) + std::string(size_t(1) << 20, '\0'));
    write("big.png", std::string(png.begin(), png.end()) + std::string(size_t(16) << 20, '\0'));
    netkit::Server::Options options;
    options.root = cwd.string();
    netkit::Server http(netkit::Server::Kind::kHttp, options);
    netkit::Server ws(netkit::Server::Kind::kWs);
    ASSERT_TRUE(http.ok());
    ASSERT_TRUE(ws.ok());
    const std::string script =
        "var wsUrl = '" + ws.url("/") + "';\n" + R"(
function fetched(u) {
  return fetch(u).then(function (r) { return r.arrayBuffer(); })
    .then(function (b) { return 'fetch ' + b.byteLength; }, function (e) { return 'fetch ' + e.name; });
}
function picture(u) {
  return new Promise(function (ok) {
    var i = document.createElement('img'); i.onload = function () { ok('img load'); }; i.onerror = function () { ok('img error'); };
    i.src = u; document.body.appendChild(i);
  });
}
function received(n) {
  return new Promise(function (ok) {
    var s = new WebSocket(wsUrl + 'send?size=' + n), got = -1, failed = false;
    s.onmessage = function (e) { got = e.data.length; s.close(); };
    s.onerror = function () { failed = true; };
    s.onclose = function (e) { ok('ws ' + got + ' ' + failed + ' ' + e.code + ' ' + e.reason); };
  });
}
// bufferedAmount after the send, the echo's length, and after a send once closed.
function sent(n) {
  return new Promise(function (ok) {
    var s = new WebSocket(wsUrl), got = -1, failed = false, queued = -1;
    s.onopen = function () { s.send('m'.repeat(n)); queued = s.bufferedAmount; };
    s.onmessage = function (e) { got = e.data.length; s.close(); };
    s.onerror = function () { failed = true; };
    s.onclose = function (e) {
      s.send('abc');
      ok('send ' + queued + ' ' + got + ' ' + failed + ' ' + e.code + ' ' + e.reason + ' ' + s.bufferedAmount);
    };
  });
}
function sized(how) {
  var c = document.createElement('canvas');
  try { how(c, 10); how(c, 8192); return 'canvas none'; } catch (e) {
    return 'canvas ' + e.name + ' ' + c.height + ' ' + c.getAttribute('height');
  }
}
var r = [];
['m', 'f'].forEach(function (id) {
  var c = document.getElementById(id);
  r.push('markup ' + c.width + ' ' + c.height + ' ' + c.getAttribute('width') + ' ' + c.getAttribute('height'));
});
r.push(sized(function (c, n) { c.height = n; }));
r.push(sized(function (c, n) { c.setAttribute('height', String(n)); }));
var fits = document.createElement('canvas'); fits.setAttribute('width', '100');
r.push('canvas ' + fits.width);
sent(1 << 20).then(function (t) { r.push(t); return sent(16 << 20); })
  .then(function (t) { r.push(t); return fetched('/small.bin'); })
  .then(function (t) { r.push(t); return fetched('/big.bin'); })
  .then(function (t) { r.push(t); return picture('/small.png'); })
  .then(function (t) { r.push(t); return picture('/big.png'); })
  .then(function (t) { r.push(t); return received(1 << 20); })
  .then(function (t) { r.push(t); return received(16 << 20); })
  .then(function (t) { r.push(t); console.log(r.join(' | ') + ' | then'); });
)";
    // A markup size past the budget sizes neither side; one within it both.
    write("net.html", "<html><body><canvas id=\"m\" width=\"4096\" height=\"4096\"></canvas>"
                      "<canvas id=\"f\" width=\"200\" height=\"100\"></canvas><script>\n" +
                          script + "\n</script></body></html>");
    auto compiled = tool(kTfbs, {"-o", "net.tov", "net.html"});
    ASSERT_EQ(compiled.status, 0) << compiled.err;
    auto r = tool(kTwheadless, {"--no-text", "--size", "64x48", "--view-memory-budget", "8", "--log", "net.log",
                                "--wait-network", "--frames", "6000", "--until", " then", "--timeout", "60", "--page",
                                http.url("/net.tov"), "net.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string lines = toolprocess::slurp(cwd / "net.log");
    EXPECT_NE(lines.find("[script] markup 0 0 4096 4096 | markup 200 100 200 100"
                         " | canvas QuotaExceededError 10 null | canvas QuotaExceededError 10 10"
                         " | canvas 100 | send 1048576 1048576 false 1000  3"
                         " | send 16777216 -1 true 1006 messages to send pass the view's memory budget 16777219"
                         " | fetch 1048576 | fetch TypeError | img load | img error"
                         " | ws 1048576 false 1000  | ws -1 true 1006 message larger than the view's memory budget"
                         " | then\n"),
              std::string::npos)
        << lines;
    for (const char* logged : {"XMLHttpRequest: the body of", "http body of", "WebSocket ws://",
                               "the messages waiting to be sent pass the view's memory budget",
                               "line 1 passes the view's memory budget of 8388608 bytes with its markup's size: it "
                               "keeps the size it has without its width and height"})
        EXPECT_NE(lines.find(logged), std::string::npos) << logged << "\n" << lines;
}

// The budget option takes whole MiB.
TEST_F(HeadlessMemoryBudget, TheOptionIsChecked) {
    for (const char* bad : {"-1", "1.5", "x"}) {
        auto r = tool(kTwheadless, {"--view-memory-budget", bad});
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_NE(r.err.find(std::string("bad --view-memory-budget '") + bad + "'"), std::string::npos) << r.err;
    }
}

} // namespace
