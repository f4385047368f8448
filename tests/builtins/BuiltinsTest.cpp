// The web built-ins a page reaches beside the engine's classes, in a view as hosts use it: promise jobs and
// queueMicrotask run at the checkpoint after each script and listener (headless Chromium's order), performance on
// the engine clock, the text codecs, atob/btoa with their errors, structuredClone, crypto and the console methods.
#include <gtest/gtest.h>

#include "BuiltinsView.h"
#include "common/private/BxUtil.h"
#include "support/LogCapture.h"

#include <fstream>
#include <iterator>
#include <string>

namespace {

using builtins::View;

// A script's answer or the name and message of what it threw.
std::string attempt(View& view, const std::string& expression) {
    // The expression goes inside String(...), so it has to be a single expression; a list of
    // statements would not compile, and run() answers "" for that. Globals declared with var by
    // earlier run() calls are still visible here, which lets later checks build on earlier ones.
    return view.run("(function () { try { return String(" + expression +
                    "); } catch (e) { return 'throws ' + e.name + ': ' + e.message; } })()");
}

// Headless Chromium gives "p1 q1 script2 dcl p-in-dcl dcl2 load": the jobs a script or listener queues run before
// the next script, listener or event.
TEST(Builtins, PromiseJobsRunAtTheCheckpointAfterEachScriptAndListener) {
    View view;
    // log is a global var, so the probe scripts that run() evaluates after each tick can read it.
    // Waiting for 'load', the last entry expected, means the whole order is there when it is
    // compared.
    ASSERT_TRUE(view.load("<html><body><script>\n"
                          "var log = [];\n"
                          "Promise.resolve().then(function () { log.push('p1'); });\n"
                          "queueMicrotask(function () { log.push('q1'); });\n"
                          "document.addEventListener('DOMContentLoaded', function () {\n"
                          "  log.push('dcl');\n"
                          "  Promise.resolve().then(function () { log.push('p-in-dcl'); });\n"
                          "});\n"
                          "document.addEventListener('DOMContentLoaded', function () { log.push('dcl2'); });\n"
                          "window.addEventListener('load', function () { log.push('load'); });\n"
                          "</script><script>log.push('script2');</script></body></html>",
                          "log.indexOf('load') >= 0"));
    // Running the jobs just once at the end of a task would put dcl2 before p-in-dcl, since both
    // listeners belong to the same event.
    EXPECT_EQ(view.run("log.join(' ')"), "p1 q1 script2 dcl p-in-dcl dcl2 load");
}

// A job that throws is reported through the window's "error" listeners; the jobs after it still run, in order,
// before a timer's callback; a job queued by a job runs in the same checkpoint.
TEST(Builtins, QueueMicrotaskRunsInOrderAndReportsItsErrors) {
    View view;
    // The timer is set before any job is queued, so its place at the end of the log comes from the
    // checkpoint and not from the order of the calls. 'c' is queued while 'a' runs, which puts it
    // behind the throwing job and 'b'. The expected order is a, the error, b, c, timer.
    ASSERT_TRUE(
        view.load("<html><body><script>\n"
                  "var log = [];\n"
                  "window.addEventListener('error', function (e) { log.push('error:' + e.message); });\n"
                  "setTimeout(function () { log.push('timer'); }, 0);\n"
                  "queueMicrotask(function () { log.push('a'); queueMicrotask(function () { log.push('c'); }); });\n"
                  "queueMicrotask(function () { throw new Error('boom'); });\n"
                  "Promise.resolve().then(function () { log.push('b'); });\n"
                  "</script></body></html>",
                  "log.indexOf('timer') >= 0"));
    const std::string log = view.run("log.join(' ')");
    // rfind with position 0 looks at the start of the string alone, so this is a prefix test.
    EXPECT_EQ(log.rfind("a ", 0), 0u) << log;
    // Looking for the thrown text alone leaves the wording that the engine puts before it in
    // e.message open.
    EXPECT_NE(log.find("boom"), std::string::npos) << log;
    // 'b' was queued by the script itself and 'c' by a running job, so first in, first out puts
    // 'b' ahead.
    EXPECT_LT(log.find(" b "), log.find(" c")) << log;
    EXPECT_EQ(log.substr(log.size() - 6), " timer") << log;
    // The argument is checked during the call, so the caller catches the error and it does not go
    // to the window's listeners.
    EXPECT_EQ(
        attempt(view, "queueMicrotask(5)"),
        "throws TypeError: Failed to execute 'queueMicrotask' on 'Window': parameter 1 is not of type 'Function'.");
}

// performance.now() counts page time from the page's start on the test clock, below the millisecond; the marks
// and measures are found by name.
TEST(Builtins, PerformanceFollowsTheEngineClockFromThePagesOrigin) {
    // The clock is set before the view exists, so the page's origin falls at 100 s. As a guard
    // object it also restores the clock when an ASSERT leaves the test early, and being declared
    // before the view it is destroyed after it.
    struct TestClock {
        TestClock() { bxutil::testhook::setTimeFromStart(100.0f); }
        ~TestClock() { bxutil::testhook::clearTimeFromStart(); }
    } clock;
    View view;
    ASSERT_TRUE(
        view.load("<html><body><script>var ready = true;</script></body></html>", "typeof ready != 'undefined'"));
    // The hook takes seconds and performance.now() answers in milliseconds: 100.25 - 100 = 0.25 s,
    // which is 250.
    bxutil::testhook::setTimeFromStart(100.25f);
    EXPECT_EQ(view.run("performance.now()"), "250");
    // Setting the clock back takes now() back to 0 as well: the answer follows the clock and is
    // not held at the highest value given so far.
    bxutil::testhook::setTimeFromStart(100.0f);
    EXPECT_EQ(view.run("performance.now()"), "0");
    // 100 s and 1/1024 s: below the millisecond, exact in the clock's float.
    bxutil::testhook::setTimeFromStart(100.0f + 1.0f / 1024.0f);
    // 1/1024 s is 0.9765625 ms. Floats near 100 are 1/131072 s apart, so the sum is stored without
    // rounding and the text can be compared exactly.
    EXPECT_EQ(view.run("performance.now()"), "0.9765625");
    EXPECT_EQ(view.run("performance.mark('a').startTime"), "0.9765625");
    bxutil::testhook::setTimeFromStart(100.5f);
    // Mark 'b' is at 500 ms and 'a' at 0.9765625 ms, which leaves 499.0234375. The lookup by name
    // has to give back the very object measure() returned, and the measure is not counted among
    // the two marks.
    EXPECT_EQ(view.run("performance.mark('b'); var m = performance.measure('ab', 'a', 'b');"
                       "[m.entryType, m.duration, performance.getEntriesByName('ab')[0] === m,"
                       " performance.getEntriesByName('a', 'mark').length, performance.getEntriesByType('mark').length]"
                       ".join()"),
              "measure,499.0234375,true,1,2");
    EXPECT_EQ(attempt(view, "performance.measure('x', 'nothing')"),
              "throws SyntaxError: Failed to execute 'measure' on 'Performance': The mark 'nothing' does not exist.");
    // From here the engine's own clock runs again. The bound below is ten minutes in milliseconds:
    // wide enough for a slow machine, yet far too narrow for an origin counted from the page's
    // start instead of from the epoch.
    bxutil::testhook::clearTimeFromStart();
    // The origin is the wall clock at the page's start.
    EXPECT_EQ(view.run("Math.abs(performance.timeOrigin - Date.now()) < 600000"), "true");
    EXPECT_EQ(view.run("typeof requestIdleCallback + typeof cancelIdleCallback"), "functionfunction");
}

// The first callback is cancelled in the script that requested it, before a tick can run it. The
// second has no timeout option, so didTimeout must be false, and it must still have time left when
// it is called.
TEST(Builtins, IdleCallbacksGetADeadline) {
    View view;
    ASSERT_TRUE(view.load("<html><body><script>\n"
                          "var seen = [];\n"
                          "var dropped = requestIdleCallback(function () { seen.push('dropped'); });\n"
                          "cancelIdleCallback(dropped);\n"
                          "requestIdleCallback(function (d) { seen.push(d.didTimeout, d.timeRemaining() > 0); });\n"
                          "</script></body></html>",
                          "seen.length > 0"));
    // The load stops at the first entry in seen. These extra ticks give the cancelled callback the
    // chance to show itself as 'dropped' if the cancel had no effect.
    view.tick(5);
    EXPECT_EQ(view.run("seen.join()"), "false,true");
}

// Some cases use one decoder twice, because it keeps state between calls. With stream: true the
// bytes e2 82 are held back and give an empty string, then ac completes the euro sign. A fatal
// decoder that threw on a cut sequence must start afresh, so the full heart decodes again after
// the TypeError. The subarray and DataView cases check that a view's offset and length are
// respected and not its whole buffer.
TEST(Builtins, TextEncoderAndDecoderFollowTheEncodingStandard) {
    View view;
    ASSERT_TRUE(
        view.load("<html><body><script>var ready = true;</script></body></html>", "typeof ready != 'undefined'"));
    struct Case {
        const char* expression;
        // Escapes here are resolved by the C++ compiler instead, and the result is compared with
        // the script's answer byte for byte as UTF-8.
        const char* expected;
    };
    // The pair d83d de00 is one character and gives the four bytes 240,159,152,128, while the lone
    // d800 is replaced by U+FFFD, bytes 239,191,189. encodeInto does not split a character: after
    // 'a' two of the three bytes are free, the euro sign needs three, so it stops at read 1,
    // written 1. The byte order marks ef bb bf and ff fe are dropped unless ignoreBOM is set,
    // which makes the length 2 instead of 1.
    const Case kCases[] = {
        {"Array.from(new TextEncoder().encode('a\\u00e9\\u20ac\\ud83d\\ude00')).join()",
         "97,195,169,226,130,172,240,159,152,128"},
        {"Array.from(new TextEncoder().encode('\\ud800x')).join()", "239,191,189,120"},
        {"JSON.stringify(new TextEncoder().encodeInto('a\\u20acb', new Uint8Array(3)))", "{\"read\":1,\"written\":1}"},
        {"new TextEncoder().encoding", "utf-8"},
        {"new TextDecoder().decode(new Uint8Array([0xef, 0xbb, 0xbf, 0x68, 0xc3, 0xa9]))", "h\u00e9"},
        {"new TextDecoder('utf-8', {ignoreBOM: true}).decode(new Uint8Array([0xef, 0xbb, 0xbf, 0x68])).length", "2"},
        {"escape(new TextDecoder().decode(new Uint8Array([0x61, 0xff, 0x62])))", "a%uFFFDb"},
        {"new TextDecoder('utf-8', {fatal: true}).decode(new Uint8Array([0x61, 0xff]))",
         "throws TypeError: The encoded data was not valid."},
        {"(function () { var d = new TextDecoder(); return d.decode(new Uint8Array([0xe2, 0x82]), {stream: true}) +"
         " '|' + d.decode(new Uint8Array([0xac])); })()",
         "|\u20ac"},
        {"new TextDecoder('utf-16le').decode(new Uint8Array([0xff, 0xfe, 0x41, 0x00, 0x3d, 0xd8, 0x00, 0xde]))",
         "A\xf0\x9f\x98\x80"},
        {"new TextDecoder().decode(new Uint8Array([0x41, 0x42, 0x43, 0x44]).subarray(1, 3))", "BC"},
        {"new TextDecoder().decode(new DataView(new Uint8Array([0x41, 0x42, 0x43]).buffer, 2))", "C"},
        {"(function () { var d = new TextDecoder('utf-8', {fatal: true}), b = new Uint8Array([0xe2, 0x99, 0xa5]);"
         " var r = [d.decode(b)]; try { d.decode(b.subarray(0, 2)); } catch (e) { r.push(e.name); }"
         " r.push(d.decode(b)); return r.join(); })()",
         "\u2665,TypeError,\u2665"},
        {"new TextDecoder('UTF-16BE').decode(new Uint8Array([0x00, 0x41]))", "A"},
        {"new TextDecoder(' Latin1 ').encoding", "windows-1252"},
        {"new TextDecoder('latin1').decode(new Uint8Array([0x80, 0xe9]))", "\u20ac\u00e9"},
        {"new TextDecoder('shift_jis').decode(new Uint8Array([0x82, 0xa0, 0x93, 0xfa]))", "\u3042\u65e5"},
        {"new TextDecoder('gbk').decode(new Uint8Array([0xc4, 0xe3, 0xba, 0xc3]))", "\u4f60\u597d"},
        {"new TextDecoder('euc-kr').decode(new Uint8Array([0xc7, 0xd1]))", "\ud55c"},
        {"new TextDecoder('koi8-r').decode(new Uint8Array([0xc1]))", "\u0430"},
        {"new TextDecoder('x-user-defined').decode(new Uint8Array([0x41, 0x80])).charCodeAt(1).toString(16)", "f780"},
        {"new TextDecoder('iso-2022-kr')", "throws RangeError: Failed to construct 'TextDecoder': The encoding label "
                                           "provided ('iso-2022-kr') is invalid."},
        {"new TextDecoder('nope')",
         "throws RangeError: Failed to construct 'TextDecoder': The encoding label provided ('nope') is invalid."},
        {"new TextDecoder().decode('text')", "throws TypeError: Failed to execute 'decode' on 'TextDecoder': The "
                                             "provided value is not of type '(ArrayBuffer or ArrayBufferView)'."},
    };
    // Values and errors both come back from attempt() as text, so one table holds the two kinds;
    // the expression is printed to tell which row failed.
    for (const Case& c : kCases)
        EXPECT_EQ(attempt(view, c.expression), c.expected) << c.expression;
}

// The single-byte encodings that ICU lacks or maps otherwise, by the standard's tables (headless Chromium's answers):
// code points in hex, fffd where a byte has no character.
TEST(Builtins, SingleByteTablesAnswerAsChromiumDoes) {
    View view;
    // codes() turns each decoded character into hex, so a difference shows as a number and not as
    // a glyph. Without its third argument fatal is undefined and counts as false, so an unmapped
    // byte gives fffd; with true the same byte makes decode throw and the error's name is the
    // answer.
    ASSERT_TRUE(
        view.load("<html><body><script>\n"
                  "function codes(label, bytes, fatal) {\n"
                  "  try {\n"
                  "    return Array.from(new TextDecoder(label, {fatal: fatal}).decode(new Uint8Array(bytes)))\n"
                  "        .map(function (c) { return c.charCodeAt(0).toString(16); }).join();\n"
                  "  } catch (e) { return e.name; }\n"
                  "}\n"
                  "</script></body></html>",
                  "typeof codes == 'function'"));
    struct Case {
        const char* expression;
        const char* expected;
    };
    // In windows-1253 the byte aa has no character and gives fffd, but 81 passes through as the
    // control character 81; the same aa under fatal gives TypeError. The label tis-620 selects
    // windows-874, hence e01 for a1 in both. An empty input gives a length of 0, joined here with
    // the encoding's name, which is lower case although the label was not.
    const Case kCases[] = {
        {"codes('iso-8859-16', [0x41, 0xa4, 0xaa, 0xd5, 0xfd, 0xff])", "41,20ac,218,150,119,ff"},
        {"codes('iso-8859-16', []).length + new TextDecoder('ISO-8859-16').encoding", "0iso-8859-16"},
        {"codes('windows-1255', [0xca, 0xd9])", "5ba,fffd"},
        {"codes('windows-874', [0xdb, 0xa1, 0x80])", "fffd,e01,20ac"},
        {"codes('windows-1253', [0xaa, 0x81, 0xa1])", "fffd,81,385"},
        {"codes('windows-1253', [0x41, 0xaa], true)", "TypeError"},
        {"codes('tis-620', [0xa1], true)", "e01"},
        // A text longer than one call's arguments.
        {"new TextDecoder('iso-8859-16').decode(new Uint8Array(100000).fill(0xa4)).length", "100000"},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(view.run(c.expression), c.expected) << c.expression;
}

// <a> and <area> read their href as an address against the page's and set its parts as URL does (the
// web-platform-tests' setter data), writing the attribute back.
TEST(Builtins, LinksReadAndSetTheirAddressAsUrlDoes) {
    std::ifstream in(std::string(TW_TEST_SOURCE_DIR) + "/../core/helper/wpt/setters_tests.json", std::ios::binary);
    // The extra parentheses around the first iterator keep the compiler from reading this line as
    // the declaration of a function.
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that cannot be opened reads as an empty string; stopping here gives a plain failure
    // before JSON.parse meets it.
    ASSERT_GT(data.size(), 10000u);
    View view;
    // The page's address is given with a port and a directory, so the relative href has something
    // of each to take over.
    ASSERT_TRUE(view.load("<html><body><a id=l href='data.json?q=1'>x</a><script>var ready = true;</script>"
                          "</body></html>",
                          "typeof ready != 'undefined'", "http://127.0.0.1:8766/app/index.html"));
    EXPECT_EQ(view.run("var l = document.getElementById('l'); [l.href, l.host, l.pathname, l.origin].join()"),
              "http://127.0.0.1:8766/app/data.json?q=1,127.0.0.1:8766,/app/data.json,http://127.0.0.1:8766");
    // A path set this way starts at the root, so '..' has nothing to climb and the result is /x
    // and not /app/x; the query stays.
    EXPECT_EQ(view.run("l.pathname = '../x'; l.getAttribute('href')"), "http://127.0.0.1:8766/x?q=1");
    std::string json;
    // The file's text becomes a single-quoted script literal. Backslashes are doubled so that the
    // JSON escapes survive the script's parser and reach JSON.parse unchanged; a bare quote or
    // newline would end the literal early.
    for (const char c : data)
        json += c == '\\' ? "\\\\" : c == '\'' ? "\\'" : c == '\n' ? "\\n" : std::string(1, c);
    // Each case runs on a new <a> and a new <area>: set href, set the one part, then compare every
    // part the data lists. The script's last expression is the answer: 'only n' when fewer than
    // 200 cases ran, up to ten mismatches, or 'all n'. The lower limit keeps data with hardly any
    // cases from passing.
    const std::string wrong = view.run("var data = '" + json + "';" + R"JS(
        var wrong = [], cases = 0, all = JSON.parse(data);
        for (const setter in all) {
            if (setter === 'comment') continue;
            for (const t of all[setter]) {
                for (const tag of ['a', 'area']) {
                    ++cases;
                    const link = document.createElement(tag);
                    link.href = t.href;
                    link[setter] = t.new_value;
                    for (const k in t.expected)
                        if (link[k] !== t.expected[k])
                            wrong.push(tag + ' ' + setter + ' of ' + t.href + ' to ' + t.new_value + ': ' + k + ' ' +
                                       link[k]);
                    if (link.getAttribute('href') !== link.href)
                        wrong.push(tag + ' ' + setter + ' of ' + t.href + ': attribute ' + link.getAttribute('href'));
                }
            }
        }
        cases < 200 ? 'only ' + cases : wrong.length ? wrong.slice(0, 10).join('\n') : 'all ' + cases
    )JS");
    EXPECT_EQ(wrong.rfind("all ", 0), 0u) << wrong;
    // The rows run in order on one shared anchor, a, so they cannot be reordered or run alone. It
    // starts without an href, then gets one whose bracket is not closed, then a good one that the
    // search setter changes.
    struct Case {
        const char* script;
        // Joined parts show empty values as bare separators: "|:|||" is an empty href, the
        // protocol ':', then empty host, origin and search. In the good address port 80 is the
        // default for http and is dropped, and p/.. cancels out, leaving /q.
        const char* answer;
    };
    // Without an href, or with one that does not parse: the parts are empty and the setters change nothing.
    static const Case kCases[] = {
        {"var a = document.createElement('a'); [a.href, a.protocol, a.host, a.origin, a.search].join('|')", "|:|||"},
        {"a.pathname = '/x'; a.hasAttribute('href')", "false"},
        {"a.setAttribute('href', 'http://[::1'); a.host = 'h'; [a.href, a.protocol, a.hostname].join('|')",
         "http://[::1|:|"},
        {"a.href = 'HTTP://Example.COM:80/p/../q?x#y'; [a.href, a.origin, a.port, a.pathname, a.search, a.hash].join()",
         "http://example.com/q?x#y,http://example.com,,/q,?x,#y"},
        {"a.search = 'k=v'; a.getAttribute('href') + ' ' + String(a)",
         "http://example.com/q?k=v#y http://example.com/q?k=v#y"},
        {"a instanceof HTMLAnchorElement && 'href' in HTMLAreaElement.prototype && "
         "!('href' in HTMLDivElement.prototype)",
         "true"},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(view.run(c.script), c.answer) << c.script;
}

// A listener added with a signal goes when the signal aborts (with its capture flag); an aborted signal adds none; a
// signal that is no AbortSignal throws.
TEST(Builtins, AnAbortSignalRemovesTheListenersAddedWithIt) {
    View view;
    ASSERT_TRUE(view.load("<html><body><div id=d></div><script>var ready = true;</script></body></html>",
                          "typeof ready != 'undefined'"));
    // The first event reaches all three listeners: 1,1,1. After the abort just the third is left,
    // so the second event makes it 2 and the third event 3. The listener added with the aborted
    // signal would add 10, which would show at once in the first count.
    EXPECT_EQ(view.run("var d = document.getElementById('d'), n = [0, 0, 0], c = new AbortController();"
                       "d.addEventListener('x', function () { n[0]++; }, {signal: c.signal});"
                       "d.addEventListener('x', function () { n[1]++; }, {signal: c.signal, capture: true});"
                       "d.addEventListener('x', function () { n[2]++; });"
                       "d.dispatchEvent(new Event('x')); c.abort(); d.dispatchEvent(new Event('x'));"
                       "d.addEventListener('x', function () { n[0] += 10; }, {signal: c.signal});"
                       "d.dispatchEvent(new Event('x')); n.join()"),
              "1,1,3");
    // Here the listener aborts its own signal while it is being called; it finishes that call and
    // misses the next event. d is still the element from the script above.
    EXPECT_EQ(view.run("var m = 0, k = new AbortController();"
                       "d.addEventListener('y', function () { m++; k.abort(); }, {signal: k.signal});"
                       "d.dispatchEvent(new Event('y')); d.dispatchEvent(new Event('y')); m"),
              "1");
    // A signal that is present but null is refused, unlike one left out. The test compares the
    // start of the answer and leaves the message's wording open.
    EXPECT_EQ(attempt(view, "d.addEventListener('x', function () {}, {signal: null})").rfind("throws TypeError: ", 0),
              0u);
}

// window.postMessage of a value sends its structured clone (taken at the call) to the window's own listeners on a
// later task; a value that cannot be cloned throws at once; another target origin gets nothing.
TEST(Builtins, PostMessageOfAValueSendsItsStructuredClone) {
    View view;
    // Two messages are delivered and each reaches both listeners, which with 'sync' and the clone
    // error makes the six entries waited for. onmessage is set first, so its entry comes first in
    // each pair.
    ASSERT_TRUE(view.load(
        "<html><body><script>\n"
        "var got = [];\n"
        "window.onmessage = function (e) { got.push(JSON.stringify(e.data) + ' ' + e.origin + ' ' +"
        " (e.source === window) + ' ' + (e instanceof MessageEvent)); };\n"
        "window.addEventListener('message', function (e) { got.push((e.data.d instanceof Date) + ' ' +"
        " (e.data.m ? e.data.m.get('k') : '-')); });\n"
        "var o = {a: [1, 2], d: new Date(0), m: new Map([['k', 'v']])};\n"
        "window.postMessage(o, '*');\n"
        "o.a.push(3);\n"
        "got.push('sync');\n"
        "try { window.postMessage({f: function () {}}, '*'); } catch (e) { got.push(e.name); }\n"
        "window.postMessage({x: 1}, 'http://other.example');\n"
        "window.postMessage({y: 2}, {targetOrigin: 'http://builtins.test/elsewhere'});\n"
        "</script></body></html>",
        "got.length >= 6"));
    // The message for the other origin would be a seventh or later entry; these ticks give it time
    // to turn up if it were sent.
    view.tick(3);
    // The 3 pushed after the call is missing from a, since the clone was already taken. JSON
    // writes a Map as {}, so the second listener reads m.get('k') to prove its content came along.
    // The target with /elsewhere matches because its origin is compared and not its path. The last
    // message has neither d nor m, hence 'false -'.
    EXPECT_EQ(view.run("got.join(' | ')"),
              "sync | DataCloneError | {\"a\":[1,2],\"d\":\"1970-01-01T00:00:00.000Z\",\"m\":{}} http://builtins.test true "
              "true | true v | {\"y\":2} http://builtins.test true true | false -");
}

// The decoder strips blanks and accepts missing padding: 'aGVsbG8' has seven characters, and the
// last three, bG8, still give the two bytes of 'lo'. A single left-over character holds six bits,
// less than a byte, so 'a' is refused, as is '=' before the end.
TEST(Builtins, Base64FollowsTheForgivingDecodeAndLatin1Encode) {
    View view;
    ASSERT_TRUE(
        view.load("<html><body><script>var ready = true;</script></body></html>", "typeof ready != 'undefined'"));
    struct Case {
        const char* expression;
        const char* expected;
    };
    // btoa takes one byte per character: ff e9 splits into the six-bit values 63, 62 and 36, which
    // are '/', '+' and 'k', plus one '=' of padding. The euro sign does not fit in a byte and
    // throws.
    const Case kCases[] = {
        {"btoa('hello')", "aGVsbG8="},
        {"btoa('\\u00ff\\u00e9')", "/+k="},
        {"btoa('\\u20ac')", "throws InvalidCharacterError: Failed to execute 'btoa' on 'Window': The string to be "
                            "encoded contains characters outside of the Latin1 range."},
        {"atob('aGVs bG8=')", "hello"},
        {"atob('aGVsbG8')", "hello"},
        {"escape(atob('/+k='))", "%FF%E9"},
        {"atob('a')", "throws InvalidCharacterError: Failed to execute 'atob' on 'Window': The string to be decoded is "
                      "not correctly encoded."},
        {"atob('aGVsbG8*')", "throws InvalidCharacterError: Failed to execute 'atob' on 'Window': The string to be "
                             "decoded is not correctly encoded."},
        {"atob('ab=c')", "throws InvalidCharacterError: Failed to execute 'atob' on 'Window': The string to be decoded "
                         "is not correctly encoded."},
        {"atob('')", ""},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(attempt(view, c.expression), c.expected) << c.expression;
}

TEST(Builtins, StructuredCloneCopiesDataAndRefusesWhatCannotBeCloned) {
    View view;
    ASSERT_TRUE(view.load("<html><body><div id='d'></div><script>var ready = true;</script></body></html>",
                          "typeof ready != 'undefined'"));
    // The self reference must lead to the clone and not back to the source. The subarray has one
    // element, 2, on a buffer of its own. The hole in list stays a hole, so 1 in c.list is false
    // while the length is still 3.
    EXPECT_EQ(view.run("var o = {n: 1, d: new Date(5), r: /x/gi, m: new Map([[1, {k: 2}]]), s: new Set(['a']),"
                       " b: new Uint8Array([1, 2]).subarray(1), list: [1, , 3]}; o.self = o;"
                       "var c = structuredClone(o);"
                       "[c !== o, c.self === c, c.d instanceof Date && c.d.getTime(), c.r.flags, c.m.get(1).k,"
                       " c.m.get(1) !== o.m.get(1), c.s.has('a'), c.b.length, c.b[0], c.b.buffer !== o.b.buffer,"
                       " 1 in c.list, c.list.length].join()"),
              "true,true,5,gi,2,true,true,1,2,true,false,3");
    EXPECT_EQ(attempt(view, "structuredClone(function () {})").rfind("throws DataCloneError: ", 0), 0u);
    // The symbol sits inside an otherwise plain object: one value that cannot be cloned fails the
    // whole call.
    EXPECT_EQ(attempt(view, "structuredClone({s: Symbol('x')})").rfind("throws DataCloneError: ", 0), 0u);
    EXPECT_EQ(attempt(view, "structuredClone(document.getElementById('d'))").rfind("throws DataCloneError: ", 0), 0u);
    // The clone keeps the error's type; a plain Error would make the expression false instead of
    // 'r'.
    EXPECT_EQ(view.run("var e = structuredClone(new RangeError('r')); e instanceof RangeError && e.message"), "r");
}

TEST(Builtins, CryptoGivesRandomBytesAndVersion4Uuids) {
    View view;
    ASSERT_TRUE(
        view.load("<html><body><script>var ready = true;</script></body></html>", "typeof ready != 'undefined'"));
    // Two draws of 64 32-bit numbers are equal by chance once in 2^2048, so a match means the
    // arrays were not filled independently. The second condition refuses an array left at zero.
    EXPECT_EQ(
        view.run("var a = crypto.getRandomValues(new Uint32Array(64)), b = crypto.getRandomValues(new Uint32Array(64));"
                 "a.some(function (x, i) { return x !== b[i]; }) && a.some(function (x) { return x !== 0; })"),
        "true");
    // The pattern fixes the version digit at 4 and the first digit of the next group at 8, 9, a or
    // b, the variant bits 10.
    EXPECT_EQ(view.run("var u = crypto.randomUUID(), v = crypto.randomUUID();"
                       "/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/.test(u) && u !== v"),
              "true");
    // The method fills integer arrays; one of floating-point numbers is refused by its type.
    EXPECT_EQ(attempt(view, "crypto.getRandomValues(new Float64Array(2))").rfind("throws TypeMismatchError: ", 0), 0u);
    // One call may ask for at most 65536 bytes, so this is one byte over the limit.
    EXPECT_EQ(attempt(view, "crypto.getRandomValues(new Uint8Array(65537))").rfind("throws QuotaExceededError: ", 0),
              0u);
}

TEST(Builtins, ConsoleMethodsWriteToTheHostsLog) {
    // The capture is declared outside the inner block because its texts are read after the view
    // and the sink are gone.
    logcapture::LogCapture capture;
    {
        // Registers the capture for its own lifetime and takes it out again in the destructor, so
        // an ASSERT that leaves the test early does not leave the log with a pointer to a
        // destroyed capture.
        struct Sink {
            explicit Sink(logcapture::LogCapture* c) { tovri::log::regLogImplement(c); }
            ~Sink() { tovri::log::regLogImplement(nullptr); }
        };
        View view;
        // Made after the view, so the lines of the engine's start are not captured, and destroyed
        // before it, so the lines of its shutdown are not either.
        Sink sink(&capture);
        ASSERT_TRUE(view.load("<html><body><script>\n"
                              "console.count(); console.count(); console.count('x');\n"
                              "console.group('g'); console.log('inside'); console.groupEnd(); console.log('outside');\n"
                              "console.time('t'); console.timeEnd('t'); console.timeEnd('none');\n"
                              "console.table([{a: 1, b: 'y'}, {a: 2}]);\n"
                              "var ready = true;</script></body></html>",
                              "typeof ready != 'undefined'"));
    }
    std::vector<std::string> texts = capture.texts();
    // Compares whole lines, so indentation and padding count: '  inside' would not match 'inside'.
    auto has = [&](const std::string& line) {
        for (const std::string& t : texts)
            if (t == line)
                return true;
        return false;
    };
    // Each label has its own counter, and a call without a label uses 'default'.
    EXPECT_TRUE(has("default: 1") && has("default: 2") && has("x: 1"));
    // Lines within the group are indented by two blanks; the group's own title and the line after
    // groupEnd are not.
    EXPECT_TRUE(has("g") && has("  inside") && has("outside"));
    EXPECT_TRUE(has("Timer 'none' does not exist"));
    // The measured time differs from run to run, so the line is checked by its shape: "t: " and "
    // ms" take six characters, and a longer line has something between them. One match is
    // expected, from the one timeEnd('t').
    size_t timed = 0;
    for (const std::string& t : texts)
        timed += t.rfind("t: ", 0) == 0 && t.size() > 6 && t.substr(t.size() - 3) == " ms";
    EXPECT_EQ(timed, 1u);
    // Each column is as wide as its widest cell: 'y' with its quotes makes b three wide. The
    // second row has no b, so its cell is blank but still padded.
    EXPECT_TRUE(has("| (index) | a | b   |") && has("| 0       | 1 | 'y' |") && has("| 1       | 2 |     |"));
}

} // namespace
