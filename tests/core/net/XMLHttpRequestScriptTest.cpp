// The script class XMLHttpRequest in a page window against loopback HTTP servers: URLs and methods, the order of
// events with and without an upload object, time-outs, refused options, status texts, response types, headers,
// bodies, synchronous requests, misuse reports and requests that no script refers to.
#include "NetTestSupport.h"

#include "../script/support/ScriptTestSupport.h"

#include "core/net/CurlWrapper.h"
#include "core/net/LibCurlService.h"
#include "core/net/LibCurlXMLHttpRequest.h"
#include "core/net/XMLHttpRequest.h"
#include "core/script/runtime/ScriptObject.h"

#include <algorithm>
#include <map>
#include <thread>

namespace {

using namespace tovri;
using scripttest::ScriptWindowFixture;

// Handlers that log every event of xhr (and of its upload object) as "name" or "name:state".
const char kLogEvents[] = "function logAll(x, withUpload) {"
                          "  ['loadstart','load','loadend','timeout','abort','error','progress'].forEach(function(n) {"
                          "    x['on' + n] = function(e) { log.push(n + (n == 'error' ? '=' + e.message : '')); };"
                          "    if (withUpload) x.upload['on' + n] = function(e) {"
                          "      log.push('upload ' + n + (n == 'error' ? '=' + e.message : '')); };"
                          "  });"
                          "  x.onreadystatechange = function() { log.push('rs' + x.readyState); };"
                          "}"
                          "function withoutProgress() {"
                          "  return log.filter(function(t) { return t.indexOf('progress') < 0; }).join('|');"
                          "}";

// The fixture of the page-window tests. An asynchronous request moves forward while window->tick()
// runs, so a test starts it with eval, waits with tickUntil for an entry in the script array log,
// and then compares the whole log. native and transport reach behind the script object for what
// script can't see.
struct XhrScript : ScriptWindowFixture {
    void SetUp() override {
        ScriptWindowFixture::SetUp();
        // Puts logAll and withoutProgress into the script state that the base fixture has just set
        // up, so the base SetUp must come first. A state made later by initScriptEnv doesn't have
        // them.
        eval(kLogEvents);
    }
    // Polls a script expression, ticking the window in between, for at most the given seconds. The
    // result is compared as text with "true", so the expression must give a real boolean: a count
    // such as log.length would not match even when it is above zero. Callers assert the result, so
    // that a time-out stops the test there.
    bool tickUntil(const std::string& expression, double seconds = 30.0) {
        return clocks::pollUntil([&] { return eval(expression) == "true"; }, [&] { window->tick(); }, seconds);
    }
    // Finds the C++ object behind a global script variable. The name is looked up among the
    // globals, so the script must have declared the object with var at the top level; a variable
    // inside a function can't be reached.
    net::XMLHttpRequest* native(const char* global) {
        script::ScriptVar v = state().get(global);
        return script::ScriptObject::checkValue<net::XMLHttpRequest>(ctx(), v.value());
    }
    // The cast is unchecked: it relies on the requests of these tests running over the libcurl
    // transport. The native object is used without a null test, so the global must hold an
    // XMLHttpRequest.
    net::LibCurlXMLHttpRequest* transport(const char* global) {
        return static_cast<net::LibCurlXMLHttpRequest*>(native(global)->getTransport());
    }
    // Ticks a few more times so that late reports would show.
    void settle() {
        // These ticks follow each other without a pause. They bring out reports that are already
        // waiting, but not an answer that the server still holds back; tests that need the latter
        // tick for a set time instead.
        for (int i = 0; i < 5; ++i)
            window->tick();
    }
};

TEST_F(XhrScript, OpenUpperCasesTheMethodAndPutsHttpBeforeAUrlWithoutScheme) {
    netkit::Server server(netkit::Server::Kind::kHttp);
    ASSERT_TRUE(server.ok());
    netkit::Route r;
    r.body = "x";
    server.route("/x", r);
    // Has no scheme on purpose, since the test is about what open puts in front of it. The port
    // differs from run to run and is therefore read from the server.
    const std::string hostPort = "127.0.0.1:" + std::to_string(server.port());
    eval("var xhr = new XMLHttpRequest(); logAll(xhr, false);"
         "xhr.open('get', '" +
         hostPort + "/x'); xhr.send();");
    // Read straight after send, before any tick: the URL is completed and the method put in upper
    // case when the request is set up, not when the answer comes.
    EXPECT_STREQ(native("xhr")->getRequestUrl().c_str(), ("http://" + hostPort + "/x").c_str());
    EXPECT_STREQ(transport("xhr")->request().method.c_str(), "GET");
    ASSERT_TRUE(tickUntil("log.indexOf('loadend') >= 0"));
    const auto seen = server.requests();
    // Exactly one request arrived, and the checks below read it as the server saw it, so the
    // upper-case method is proved on the wire as well as in the request object.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].target, "/x");
    EXPECT_EQ(eval("xhr.responseURL"), "http://" + hostPort + "/x");
    // A URL that starts with "/" gets three slashes in a row.
    eval("var other = new XMLHttpRequest(); other.open('GET', '/x');");
    EXPECT_STREQ(native("other")->getRequestUrl().c_str(), "http:///x");
    // A second open fires no second readystatechange.
    eval("var twice = new XMLHttpRequest(); twice.onreadystatechange = function() { log.push('twice'); };"
         "twice.open('GET', '/a'); twice.open('GET', '/b');");
    // The first open moves readyState from 0 to 1 and fires the event; the second finds it at 1
    // already. The count is therefore 1 after two calls, where one event for each open would give
    // 2.
    EXPECT_EQ(eval("log.filter(function(t) { return t == 'twice'; }).length"), "1");
}

// Pins the whole order for a request with upload handlers. The request's own loadstart and load
// come before those of the upload object, yet the request's loadend comes last, after both closing
// events of the upload.
TEST_F(XhrScript, EventsOfASuccessfulRequestWithAnUploadObjectInOrder) {
    netkit::Server server(netkit::Server::Kind::kHttp);
    ASSERT_TRUE(server.ok());
    netkit::Route r;
    r.body = std::string(5000, 'b');
    server.route("/ok", r);
    // The onprogress set here replaces the one from logAll. The line that empties last stands
    // after the handler but still runs first, because events arrive in later ticks. The handler
    // keeps the report with all 5000 bytes, so earlier partial reports don't matter.
    eval("var xhr = new XMLHttpRequest(); logAll(xhr, true);"
         "xhr.onprogress = function(e) {"
         "  log.push('progress'); if (e.loaded == 5000) last = e.loaded + '/' + e.total + '/' + e.lengthComputable;"
         "};"
         "var last = '';"
         "xhr.open('GET', '" +
         server.url("/ok") + "'); xhr.send(null);");
    ASSERT_TRUE(tickUntil("log.indexOf('loadend') >= 0"));
    settle();
    // The number of progress events depends on how the body arrives, so withoutProgress drops
    // them, those of the upload object included, and leaves a sequence that is the same on each
    // run.
    EXPECT_EQ(eval("withoutProgress()"), "rs1|loadstart|upload loadstart|rs2|rs3|rs4|load|upload load|upload loadend|"
                                         "loadend");
    // An index above 0 says two things: there was a progress event (otherwise -1) and it was not
    // the first entry, which is rs1.
    EXPECT_EQ(eval("log.indexOf('progress') > 0"), "true");
    EXPECT_EQ(eval("last"), "5000/5000/true");
    EXPECT_EQ(eval("xhr.status + ':' + xhr.statusText + ':' + xhr.responseText.length"), "200:OK:5000");
    EXPECT_TRUE(native("xhr")->isFinished());
    // The body's room was made once from the announced length.
    EXPECT_EQ(transport("xhr")->response()->body->getCapacity(), 5001u);
}

TEST_F(XhrScript, TheEndOfTheBodyAlwaysReportsItsLastCountBeforeTheDoneState) {
    // However quickly a small answer comes, its last progress (all bytes of the announced length) comes just before
    // readyState 4, as in browsers.
    netkit::Server server(netkit::Server::Kind::kHttp);
    ASSERT_TRUE(server.ok());
    server.route("/tiny", netkit::Route::withBody("abc"));
    // How a small answer splits into callbacks can differ from run to run, so the same request is
    // repeated to give an ordering mistake more chances to show.
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        // The log is emptied and xhr replaced in each round, so an earlier loadend can't end the
        // wait. Progress is logged as for example p3/3/true, which keeps the counts and the
        // position among the other events.
        eval("log = []; var xhr = new XMLHttpRequest(); logAll(xhr, false);"
             "xhr.onprogress = function(e) { log.push('p' + e.loaded + '/' + e.total + '/' + e.lengthComputable); };"
             "xhr.open('GET', '" +
             server.url("/tiny") + "'); xhr.send();");
        ASSERT_TRUE(tickUntil("log.indexOf('loadend') >= 0"));
        // Looks at the entry directly before rs4. For the body "abc" it must be the full count, 3
        // of 3 bytes; a missing last report would leave another event such as rs3 there.
        EXPECT_EQ(eval("log[log.indexOf('rs4') - 1]"), "p3/3/true");
        EXPECT_EQ(eval("log.slice(log.indexOf('rs4')).join('|')"), "rs4|load|loadend");
    }
}

TEST_F(XhrScript, ATimeOutReportsTimeoutAndLoadendButNoDoneState) {
    netkit::Server server(netkit::Server::Kind::kHttp);
    ASSERT_TRUE(server.ok());
    netkit::Route r;
    // The server holds the answer for 3000 ms against a limit of 200 ms on the request. The wide
    // gap keeps a slow machine from letting the answer win.
    r.delayMs = 3000;
    r.body = "late";
    server.route("/slow", r);
    // timeout is set before open, and the check after send shows that open does not reset it.
    eval("var xhr = new XMLHttpRequest(); logAll(xhr, true); xhr.timeout = 200;"
         "xhr.open('GET', '" +
         server.url("/slow") + "'); xhr.send();");
    EXPECT_EQ(eval("xhr.timeout"), "200");
    ASSERT_TRUE(tickUntil("log.indexOf('loadend') >= 0"));
    settle();
    // A time-out skips the states 2 to 4 and fires timeout where a finished request would fire
    // load. The upload object gets its own timeout and loadend before the request's loadend.
    EXPECT_EQ(eval("withoutProgress()"),
              "rs1|loadstart|upload loadstart|timeout|upload timeout|upload loadend|loadend");
    // The state stays at OPENED after the time-out, so page code that waits for readyState 4 hears
    // nothing; timeout and loadend are the signals to use.
    EXPECT_EQ(eval("xhr.readyState"), "1");
}

TEST_F(XhrScript, AnOptionOutsideTheAllowListFailsTheSendWithCode99AndNoLoadend) {
    netkit::Server server(netkit::Server::Kind::kHttp);
    ASSERT_TRUE(server.ok());
    // The option is set before open without complaint; the refusal shows up once the request is
    // sent.
    eval("var xhr = new XMLHttpRequest(); logAll(xhr, true); xhr.setCurlEasyOpt(13, 5);"
         "xhr.open('GET', '" +
         server.url("/x") + "'); xhr.send();");
    // There is no loadend to wait for, so the wait goes by the number of entries: rs1, loadstart,
    // upload loadstart, one error and two upload errors make 6.
    ASSERT_TRUE(tickUntil("log.length >= 6"));
    settle();
    const std::string message = "{\"curlcode\":\"99\",\"message\":\"\"}";
    // The error carries code 99 and an empty message, and the upload object reports it twice. Both
    // are part of what this test holds fixed.
    EXPECT_EQ(eval("withoutProgress()"), "rs1|loadstart|upload loadstart|error=" + message +
                                             "|upload error=" + message + "|upload error=" + message);
    // The option is refused before anything goes out, so the server has seen no request at all.
    EXPECT_TRUE(server.requests().empty());
    // This failure leaves the object unfinished, unlike the misuse reports in other tests, after
    // which isFinished is true.
    EXPECT_FALSE(native("xhr")->isFinished());
    // An allowed option goes to curl.
    eval("var fresh = new XMLHttpRequest(); logAll(fresh, false); fresh.setCurlEasyOpt(74, 1);"
         "fresh.open('GET', '" +
         server.url("/x") + "'); fresh.send();");
    ASSERT_TRUE(tickUntil("log.indexOf('loadend') >= 0"));
    // No route was set for /x, so the server answers 404. The status shows that the request with
    // the allowed option really reached it.
    EXPECT_EQ(eval("fresh.status"), "404");
}

TEST_F(XhrScript, AConnectionRefusedReportsTheCurlCodeThenLoadend) {
    // Nothing listens on the chosen port, so the connection fails without depending on a server or
    // on a time limit.
    eval("var xhr = new XMLHttpRequest(); logAll(xhr, true);"
         "xhr.open('GET', 'http://127.0.0.1:" +
         std::to_string(netkit::refusedPort()) + "/'); xhr.send();");
    ASSERT_TRUE(tickUntil("log.indexOf('loadend') >= 0"));
    const std::string text = eval("withoutProgress()");
    // rfind with position 0 compares the start of the text. The rest of the message is curl's own
    // wording and is left open, while curl's code 7, a failed connection, is fixed.
    EXPECT_EQ(text.rfind("rs1|loadstart|upload loadstart|error={\"curlcode\":\"7\",\"message\":\"", 0), 0u) << text;
    EXPECT_EQ(eval("log.slice(-2).join('|')"), "upload loadend|loadend");
    // As with a refused option, the upload object gets two error events, but here loadend follows
    // for both objects.
    EXPECT_EQ(eval("log.filter(function(t) { return t.indexOf('upload error=') == 0; }).length"), "2");
    // The object is failed: status reads 0, a new open does nothing.
    EXPECT_EQ(eval("xhr.open('GET', '/y'); xhr.status + ':' + xhr.readyState + ':' + String(xhr.response)"),
              "0:1:null");
}

TEST_F(XhrScript, StatusTextsByCode) {
    struct Case {
        int status;
        const char* text;
    } cases[] = {{404, "Not Found"},
                 {418, "Invalid XPrivet Token"},
                 {299, ""},
                 {500, "Internal Server Error"},
                 {206, "Partial Content"}};
    netkit::Server server(netkit::Server::Kind::kHttp);
    ASSERT_TRUE(server.ok());
    // The server answers a path of the form /__status/404 with that status, so no route is needed.
    // n names the case in a failure.
    for (const Case& c : cases) {
        const std::string n = std::to_string(c.status);
        eval("log = []; var xhr = new XMLHttpRequest(); logAll(xhr, false);"
             "xhr.open('GET', '" +
             server.url("/__status/" + n) + "'); xhr.send();");
        ASSERT_TRUE(tickUntil("log.indexOf('loadend') >= 0")) << n;
        // The text comes from the program's own table: 418 reads as shown in the cases above, and
        // 299, which has no entry, gives an empty text while the status itself is kept.
        EXPECT_EQ(eval("xhr.status + ':' + xhr.statusText"), n + ":" + c.text);
    }
    // Called directly because these codes are awkward to get as a final answer. A code without a
    // text gives an empty string and not a null pointer, which EXPECT_STREQ would tell apart.
    EXPECT_STREQ(net::XMLHttpRequest::parseHttpStatus(101), "");
    EXPECT_STREQ(net::XMLHttpRequest::parseHttpStatus(306), "");
    EXPECT_STREQ(net::XMLHttpRequest::parseHttpStatus(505), "HTTP Version Not Supported");
}

TEST_F(XhrScript, ResponseTypes) {
    netkit::Server server(netkit::Server::Kind::kHttp);
    ASSERT_TRUE(server.ok());
    netkit::Route empty;
    server.route("/empty", empty);
    netkit::Route json;
    json.body = "{\"a\":[1,2]}";
    server.route("/json", json);
    netkit::Route bad;
    bad.body = "{nope";
    server.route("/bad", bad);
    // Loads a path with a fresh object and a given response type, and returns whether loadend came
    // in time. The type is set before open, so this also shows that open keeps it. The object
    // stays in the global xhr for the checks that follow each call.
    auto load = [&](const std::string& path, const std::string& type) {
        eval("log = []; var xhr = new XMLHttpRequest(); logAll(xhr, false); xhr.responseType = '" + type +
             "'; xhr.open('GET', '" + server.url(path) + "'); xhr.send();");
        return tickUntil("log.indexOf('loadend') >= 0");
    };
    ASSERT_TRUE(load("/empty", "json"));
    // An empty body is no JSON text, yet it reads as null and does not throw a SyntaxError as the
    // broken body further down does.
    EXPECT_EQ(eval("String(xhr.response) + ':' + xhr.responseType"), "null:json");
    ASSERT_TRUE(load("/empty", "arraybuffer"));
    // For an array buffer an empty body still gives an object, with a length of 0, so page code
    // can use it without a null test.
    EXPECT_EQ(eval("(xhr.response instanceof ArrayBuffer) + ':' + xhr.response.byteLength"), "true:0");
    ASSERT_TRUE(load("/json", "json"));
    EXPECT_EQ(eval("xhr.response.a.join(',')"), "1,2");
    ASSERT_TRUE(load("/json", "blob"));
    // The type blob gives null even though the body has arrived.
    EXPECT_EQ(eval("String(xhr.response)"), "null");
    ASSERT_TRUE(load("/json", "arraybuffer"));
    // The bytes come through undecoded: 123 is the character code of the opening brace in the
    // body.
    EXPECT_EQ(eval("new Uint8Array(xhr.response)[0]"), "123");
    ASSERT_TRUE(load("/json", "nonsense"));
    // An unknown type is ignored without an error. responseType still reads as empty, so nothing
    // stands before the colon, and response gives the body as text.
    EXPECT_EQ(eval("xhr.responseType + ':' + xhr.response"), ":{\"a\":[1,2]}");
    ASSERT_TRUE(load("/bad", "json"));
    // The JSON is parsed when response is read, not when the answer arrives: the request has
    // loaded normally, and the SyntaxError is thrown to the code that reads the property.
    EXPECT_EQ(eval("var r; try { xhr.response; r = 'none'; } catch (e) { r = e.name; } r"), "SyntaxError");
    // responseText with another type throws; the request keeps its answer and fires nothing more.
    ASSERT_TRUE(load("/json", "json"));
    EXPECT_EQ(eval("var r; try { xhr.responseText; r = 'none'; } catch (e) { r = e.message; } r"),
              "The value is only accessible if the object's 'responseType' is '' or 'text'");
    EXPECT_EQ(eval("log[log.length - 1] + ':' + xhr.status + ':' + xhr.responseType + ':' + xhr.response.a[1]"),
              "loadend:200:json:2");
    EXPECT_EQ(eval("XMLHttpRequest.UNSENT + ':' + (xhr.readyState === XMLHttpRequest.DONE)"), "0:true");
    // send(5) is refused without a request.
    const size_t before = server.requests().size();
    eval("log = []; var num = new XMLHttpRequest(); logAll(num, false); num.open('GET', '" + server.url("/json") +
         "'); num.send(5);");
    // The error is there without a tick, because it is reported from inside send. There is no
    // loadstart and no loadend, so a handler for loadend alone would miss this failure.
    EXPECT_EQ(eval("log.join('|')"),
              "rs1|error={\"curlcode\":\"-1\",\"message\":\"Send function with passing invalid arg type\"}");
    settle();
    EXPECT_EQ(server.requests().size(), before);
    // A refused argument ends the object, unlike the refused option in the test above.
    EXPECT_TRUE(native("num")->isFinished());
    // A plain object throws the engine's TypeError.
    EXPECT_EQ(eval("var o = new XMLHttpRequest(); o.open('POST', '/'); var r; try { o.send({}); r = 'none'; }"
                   " catch (e) { r = e.name; } r"),
              "TypeError");
}

// Uses a body that arrives slowly enough for a handler to act while it is loading, and shows that
// the misuse is reported at once while the transfer itself ends a little later.
TEST_F(XhrScript, SettingTheResponseTypeWhileLoadingEndsTheTransfer) {
    netkit::Server server(netkit::Server::Kind::kHttp);
    ASSERT_TRUE(server.ok());
    netkit::Route r;
    // With 1000 bytes to a chunk the 20000 bytes come in 20 pieces, so there is still plenty to
    // receive when readyState first reaches 3.
    r.body = std::string(20000, 's');
    r.chunked = true;
    r.chunkSize = 1000;
    r.slowMs = 50;
    server.route("/slow", r);
    // This onreadystatechange replaces the one from logAll and so has to log the state itself. The
    // test for a negative statusWhileLoading makes the assignment of the type happen once,
    // although state 3 may be reported again.
    eval("var xhr = new XMLHttpRequest(); logAll(xhr, false); var statusWhileLoading = -1;"
         "xhr.onreadystatechange = function() {"
         "  log.push('rs' + xhr.readyState);"
         "  if (xhr.readyState == 3 && statusWhileLoading < 0) { statusWhileLoading = xhr.status;"
         "    xhr.responseType = 'text'; }"
         "};"
         "xhr.open('GET', '" +
         server.url("/slow") + "'); xhr.send();");
    ASSERT_TRUE(tickUntil("log.filter(function(t) { return t.indexOf('error=') == 0; }).length >= 1"));
    // While the body is loading, status still reads 0; page code can rely on it once the request
    // is done.
    EXPECT_EQ(eval("statusWhileLoading"), "0");
    EXPECT_EQ(eval("log.filter(function(t) { return t.indexOf('error=') == 0; })[0]"),
              "error={\"curlcode\":\"-1\",\"message\":\"The response type can not be set if the state of request is "
              "LOADING or DONE.\"}");
    // The transfer stops at its next curl callback: a progress callback ends it silently (42), a write callback
    // with curl's write error (error and loadend); never with load.
    net::LibCurlService* service = window->getCurlService();
    ASSERT_TRUE(clocks::pollUntil([&] { return service->getTransferCount() == 0; }, [&] { window->tick(); }, 30.0));
    settle();
    // Both checks look for an index of -1, that is, no such entry: an ended transfer must not look
    // like a complete answer.
    EXPECT_EQ(eval("log.indexOf('load')"), "-1");
    EXPECT_EQ(eval("log.indexOf('rs4')"), "-1");
    EXPECT_TRUE(native("xhr")->isFinished());
}

TEST_F(XhrScript, ResponseAndRequestHeaders) {
    netkit::Server server(netkit::Server::Kind::kHttp);
    ASSERT_TRUE(server.ok());
    netkit::Route r;
    // X-Twice is sent as two header lines. The list form and the single lookup treat them
    // differently, as the checks below show.
    r.headers = {{"Content-Type", "text/plain"}, {"X-Twice", "one"}, {"X-Twice", "two"}};
    r.rawHeaders = {"Tight:value"};
    r.body = "h";
    server.route("/h", r);
    // Header A is set twice to see the values combined. The variable early adds up both getters
    // before send: if either gave null, the word null would show in the text.
    eval("var xhr = new XMLHttpRequest(); logAll(xhr, false); xhr.open('GET', '" + server.url("/h") +
         "');"
         "xhr.setRequestHeader('A', '1'); xhr.setRequestHeader('A', '2'); xhr.setRequestHeader('B', 'b');"
         "var early = xhr.getResponseHeader('Content-Type') + xhr.getAllResponseHeaders();"
         "xhr.send();");
    ASSERT_TRUE(tickUntil("log.indexOf('loadend') >= 0"));
    EXPECT_EQ(eval("early"), "");
    EXPECT_EQ(eval("xhr.getResponseHeader('Content-Type')"), "text/plain");
    // The name differs from a real one in its last letter, so it must give an empty string and not
    // the nearest match.
    EXPECT_EQ(eval("xhr.getResponseHeader('Content-Typo')"), "");
    EXPECT_EQ(eval("xhr.getResponseHeader('Tight')"), "alue");
    // A repeated header reads as its values joined, as browsers give it.
    EXPECT_EQ(eval("xhr.getResponseHeader('X-Twice')"), "one, two");
    const std::string all = eval("xhr.getAllResponseHeaders()");
    // The full list keeps the lines apart as they were received, each ended by a carriage return
    // and a line feed, while getResponseHeader joins them.
    EXPECT_NE(all.find("X-Twice: one\r\nX-Twice: two\r\n"), std::string::npos) << all;
    EXPECT_NE(all.find("Tight:value\r\n"), std::string::npos) << all;
    // The status line reaches the header code along with the fields but must not be listed as one
    // of them.
    EXPECT_EQ(all.find("HTTP/1"), std::string::npos) << all;
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    // Setting a header again adds to it: 1 and then 2 go out as the one field "1, 2", not as two
    // lines and not as the last value alone.
    EXPECT_EQ(seen[0].header("A"), "1, 2");
    EXPECT_EQ(seen[0].header("B"), "b");
}

// The text of an answer is decoded by the charset its Content-Type declares (ISO-8859-1 as browsers read it, as
// windows-1252), UTF-8 when it declares none or another.
TEST_F(XhrScript, ResponseTextFollowsTheDeclaredCharset) {
    netkit::Server server(netkit::Server::Kind::kHttp);
    ASSERT_TRUE(server.ok());
    struct Case {
        const char* type;
        std::string body;
        const char* text;
    };
    // The first case tells the two charsets apart: byte 0x80 is the euro sign in windows-1252 but
    // a control character in true ISO-8859-1. The second has the charset in quotation marks, which
    // must be taken off before the name is compared. The last has no charset, so its two bytes c3
    // a9 are read as UTF-8 and give one letter.
    const Case kCases[] = {
        {"text/plain; charset=ISO-8859-1", "caf\xe9 \x80", "caf\u00e9 \u20ac"},
        {"text/html;charset=\"windows-1252\"", "\xfc", "\u00fc"},
        {"text/plain; charset=utf-8", "caf\xc3\xa9", "caf\u00e9"},
        {"text/plain", "caf\xc3\xa9", "caf\u00e9"},
    };
    int n = 0;
    for (const Case& c : kCases) {
        // Each case has its own path, /c0 to /c3, so a route from an earlier case can't answer for
        // a later one.
        const std::string path = "/c" + std::to_string(n++);
        server.route(path, netkit::Route::withBody(c.body, {{"Content-Type", c.type}}));
        // done is set back to false before each request. Otherwise the value left by the case
        // before would end the wait at once.
        eval("var done = false; var xhr = new XMLHttpRequest(); xhr.onloadend = function() { done = true; };"
             "xhr.open('GET', '" +
             server.url(path) + "'); xhr.send();");
        ASSERT_TRUE(tickUntil("done"));
        EXPECT_EQ(eval("xhr.responseText"), c.text) << c.type;
        // With no response type set, response is the same decoded text as responseText, so both
        // must follow the charset.
        EXPECT_EQ(eval("xhr.response"), c.text) << c.type;
    }
}

// Field names match in any letter case (servers over HTTP/2 send them in lower case); an exact match comes
// first, so two names that differ only in case keep their own values, and another case reads them joined.
TEST_F(XhrScript, ResponseHeaderNamesMatchInAnyLetterCase) {
    netkit::Server server(netkit::Server::Kind::kHttp);
    ASSERT_TRUE(server.ok());
    // Two headers here differ only in the case of one letter. They are what separates an exact
    // match from one that ignores case.
    server.route(
        "/h", netkit::Route::withBody("h", {{"content-type", "text/csv"}, {"X-Pair", "upper"}, {"x-pair", "lower"}}));
    eval("var xhr = new XMLHttpRequest(); logAll(xhr, false); xhr.open('GET', '" + server.url("/h") +
         "'); xhr.send();");
    ASSERT_TRUE(tickUntil("log.indexOf('loadend') >= 0"));
    struct Case {
        const char* name;
        const char* value;
    };
    // X-Pair and x-pair each find their own line exactly. X-PAIR matches neither exactly, so the
    // values of both are joined in the order received, giving "upper, lower". A name cut short and
    // an empty name find nothing and give an empty string.
    const Case kCases[] = {
        {"content-type", "text/csv"}, {"Content-Type", "text/csv"}, {"CONTENT-TYPE", "text/csv"}, {"X-Pair", "upper"},
        {"x-pair", "lower"},          {"X-PAIR", "upper, lower"},          {"Content-Typ", ""},          {"", ""},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(eval(std::string("xhr.getResponseHeader('") + c.name + "')"), c.value) << c.name;
}

TEST_F(XhrScript, MisuseBeforeOpenFailsTheObjectAndAbortOnAFreshObject) {
    // setRequestHeader comes before open on purpose. It fails the object, and the open and send
    // that follow do nothing, which is why the log below holds no rs1 and no loadstart.
    eval("var xhr = new XMLHttpRequest(); logAll(xhr, true);"
         "xhr.setRequestHeader('A', '1'); xhr.open('GET', '/x'); xhr.send();");
    // The two errors are complete without a tick, since the misuse is reported inside the call.
    // The request's own event comes before the one for the upload object.
    EXPECT_EQ(eval("log.join('|')"),
              "error={\"curlcode\":\"-1\",\"message\":\"Request header must be set after open function but before "
              "send function\"}|upload error={\"curlcode\":\"-1\",\"message\":\"Request header must be set after "
              "open function but before send function\"}");
    // The state is still 0 because the open after the misuse had no effect. The text ends in a
    // colon as responseType is empty.
    EXPECT_EQ(eval("xhr.readyState + ':' + xhr.status + ':' + xhr.responseType"), "0:0:");
    EXPECT_TRUE(native("xhr")->isFailed());
    EXPECT_TRUE(native("xhr")->isFinished());
    eval("log = []; var fresh = new XMLHttpRequest(); logAll(fresh, true); fresh.abort();");
    // abort reports even on an object that was never opened. The upload object gets abort but no
    // loadend of its own, unlike after a load or a time-out.
    EXPECT_EQ(eval("log.join('|')"), "abort|upload abort|loadend");
    // The log is emptied a second time, after open, to drop its rs1 and leave just what abort
    // causes.
    eval("log = []; var opened = new XMLHttpRequest(); logAll(opened, false); opened.open('GET', '/x');"
         "log = []; opened.abort();");
    // Aborting an opened request goes back to state 0 and reports that change first, so a handler
    // for abort already sees readyState 0.
    EXPECT_EQ(eval("log.join('|') + ':' + opened.readyState"), "rs0|abort|loadend:0");
}

TEST_F(XhrScript, NewObjectsAndTheUploadObject) {
    eval("var xhr = new XMLHttpRequest();");
    // join would turn null into an empty string, so response goes through String to be told apart
    // from the empty statusText and responseType. The constants are read from the object here and
    // from the constructor below.
    EXPECT_EQ(eval("[xhr.readyState, xhr.status, xhr.statusText, String(xhr.response), xhr.responseType, "
                   "xhr.timeout, xhr.UNSENT, xhr.OPENED, xhr.HEADERS_RECEIVED, xhr.LOADING, xhr.DONE].join(',')"),
              "0,0,,null,,0,0,1,2,3,4");
    EXPECT_EQ(eval("String(XMLHttpRequest.DONE)"), "4");
    // Each read of upload makes a new script object, so the two are not identical. The handler set
    // through u1 is nevertheless seen through u2, because both stand for the same upload object of
    // the request. Page code must not compare them for identity.
    EXPECT_EQ(eval("var u1 = xhr.upload, u2 = xhr.upload; u1.onload = function() {};"
                   "(u1 !== u2) + ':' + (typeof u2.onload) + ':' + String(u1)"),
              "true:function:[XMLHttpRequestUpload object]");
    // An index of 0 means that the message begins with this text: a method called on a foreign
    // object throws an error instead of touching it.
    EXPECT_EQ(eval("var r; try { XMLHttpRequest.prototype.send.call({}); } catch (e) { r = e.message; }"
                   " r.indexOf('expect type XMLHttpRequest')"),
              "0");
    // An upload wrapper that outlives its request reaches nothing.
    eval("xhr = null;");
    // Forces a collection, so that the request is gone even if it was part of a reference cycle.
    // u1 and u2 are still globals, and the next line shows that they don't keep the request alive.
    JS_RunGC(state().getRuntime());
    EXPECT_EQ(eval("var r = 'none'; try { u1.onload = null; } catch (e) { r = e.name; } r"), "Error");
}

// Sends the first six requests at the same time, so they may reach the server in any order. The
// bodies are therefore sorted by method before they are compared.
TEST_F(XhrScript, BodiesOfPostPutAndTheOtherMethods) {
    netkit::Server server(netkit::Server::Kind::kHttp);
    ASSERT_TRUE(server.ok());
    // go waits for loadend and not for load, so that a request which failed would be logged too,
    // with status 0. The second POST is written in lower case and has bytes for a body.
    eval("function go(method, body) {"
         "  var x = new XMLHttpRequest(); x.onloadend = function() { log.push(method + ':' + x.status); };"
         "  x.open(method, '" +
         server.url("/m") +
         "'); x.send(body);"
         "}"
         "go('POST', 'abc'); go('post', new Uint8Array([1, 0, 2, 255]));"
         "go('PUT', 'put body'); go('DELETE'); go('OPTIONS'); go('HEAD');");
    ASSERT_TRUE(tickUntil("log.length >= 6"));
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 6u);
    std::map<std::string, std::vector<std::string>> bodies;
    for (const auto& q : seen)
        bodies[q.method].push_back(q.body);
    ASSERT_EQ(bodies["POST"].size(), 2u);
    // The two POST bodies can arrive either way round. Sorting puts the one that starts with byte
    // 1 before the one that starts with the letter a.
    std::sort(bodies["POST"].begin(), bodies["POST"].end());
    // The length 4 has to be given: the second byte is zero, and a plain C string would end there
    // after one byte.
    EXPECT_EQ(bodies["POST"][0], std::string("\x01\x00\x02\xff", 4));
    EXPECT_EQ(bodies["POST"][1], "abc");
    EXPECT_EQ(bodies["PUT"], std::vector<std::string>{"put body"});
    // For DELETE, OPTIONS and HEAD, sent without an argument, only their arrival is checked, not
    // their bodies.
    EXPECT_EQ(bodies["DELETE"].size(), 1u);
    EXPECT_EQ(bodies["OPTIONS"].size(), 1u);
    EXPECT_EQ(bodies["HEAD"].size(), 1u);
    // Every other method goes with its body, as DELETE does when it has one.
    server.route("/m", netkit::Route::withBody("m"));
    eval("log = []; go('PATCH', 'patch body'); go('DELETE', 'delete body'); go('PROPFIND', '<x/>');");
    ASSERT_TRUE(tickUntil("log.length >= 3"));
    EXPECT_EQ(eval("log.sort().join('|')"), "DELETE:200|PATCH:200|PROPFIND:200");
    seen = server.requests();
    ASSERT_EQ(seen.size(), 9u);
    bodies.clear();
    // The server's list goes on growing, so the second batch starts at index 6, after the six
    // requests of the first. With three more the total is 9.
    for (size_t i = 6; i < seen.size(); ++i)
        bodies[seen[i].method].push_back(seen[i].body);
    EXPECT_EQ(bodies["PATCH"], std::vector<std::string>{"patch body"});
    EXPECT_EQ(bodies["DELETE"], std::vector<std::string>{"delete body"});
    EXPECT_EQ(bodies["PROPFIND"], std::vector<std::string>{"<x/>"});
    // A method that is not a token, or one browsers forbid, is refused by open.
    const std::pair<const char*, const char*> kRefused[] = {
        {"'GET /smuggled HTTP/1.1'", "SyntaxError"}, {"'GET\\r\\nX-Evil: 1'", "SyntaxError"}, {"''", "SyntaxError"},
        {"'TRACE'", "SecurityError"},                {"'connect'", "SecurityError"},
    };
    // method already holds its script quotation marks and is pasted into the call as it is; the
    // doubled backslashes in the table become a real line break only in the script. The lower-case
    // connect shows that the check doesn't depend on the case.
    for (const auto& [method, name] : kRefused)
        EXPECT_EQ(eval(std::string("var r = 'none'; try { new XMLHttpRequest().open(") + method + ", '" +
                       server.url("/m") + "'); } catch (e) { r = e.name; } r"),
                  name)
            << method;
    // Still 9: open throws before anything is sent.
    EXPECT_EQ(server.requests().size(), 9u);
}

// Everything happens inside one eval without a tick, so the values can only be there if send
// itself waited for the answer. The third argument of open, false, asks for that.
TEST_F(XhrScript, ASynchronousRequestHasItsOutcomeWhenSendReturns) {
    netkit::Server server(netkit::Server::Kind::kHttp);
    ASSERT_TRUE(server.ok());
    netkit::Route r;
    r.body = "[1,2,3]";
    server.route("/sync", r);
    // The log starts with loadstart: logAll has set onreadystatechange, but a synchronous request
    // reports no state, not even the rs1 of open. A response type is accepted here as well.
    EXPECT_EQ(eval("var xhr = new XMLHttpRequest(); logAll(xhr, false); xhr.open('GET', '" + server.url("/sync") +
                   "', false); xhr.responseType = 'json'; xhr.send();"
                   "xhr.status + ':' + xhr.response.length + ':' + log.filter(function(t) {"
                   "  return t != 'progress'; }).join('|')"),
              "200:3:loadstart|load|loadend");
}

TEST_F(XhrScript, ARequestInFlightThatNoScriptHoldsStillCompletes) {
    netkit::Server server(netkit::Server::Kind::kHttp);
    ASSERT_TRUE(server.ok());
    netkit::Route r;
    r.body = "kept";
    // Keeps the answer back long enough for the request to be still running when the collection
    // below takes place.
    r.delayMs = 100;
    server.route("/kept", r);
    // The object lives in a local variable, so once the function has returned no script variable
    // refers to it. The onload handler reads x through its closure, which needs the object alive
    // until the answer.
    eval("(function() {"
         "  var x = new XMLHttpRequest();"
         "  x.onload = function() { log.push('load:' + x.responseText); };"
         "  x.open('GET', '" +
         server.url("/kept") +
         "'); x.send();"
         "})();");
    // If the running request did not hold on to its script object, this collection could free it
    // together with its handler, and the wait below would time out.
    JS_RunGC(state().getRuntime());
    ASSERT_TRUE(tickUntil("log.length >= 1"));
    EXPECT_EQ(eval("log.join('|')"), "load:kept");
}

TEST_F(XhrScript, AHostAddressPinsANameAndDebugModeKeepsCurlsTimings) {
    netkit::Server server(netkit::Server::Kind::kHttp);
    ASSERT_TRUE(server.ok());
    netkit::Route r;
    r.body = "pinned";
    server.route("/pin", r);
    const std::string port = std::to_string(server.port());
    // The pin has the form name:port:address. Names under .invalid are reserved and never resolve,
    // so an answer can only come through the pinned address. Debug mode is switched on before the
    // send.
    eval("var xhr = new XMLHttpRequest(); logAll(xhr, false); xhr.setDebugMode(true);"
         "xhr.setCurlHostAddress('xhr.invalid:" +
         port + ":127.0.0.1'); xhr.open('GET', 'http://xhr.invalid:" + port + "/pin'); xhr.send();");
    ASSERT_TRUE(tickUntil("log.indexOf('loadend') >= 0"));
    EXPECT_EQ(eval("xhr.status + ':' + xhr.responseText"), "200:pinned");
    // Only the presence of a text is checked, since timings differ on each run.
    EXPECT_EQ(eval("xhr.getDebugMsg().length > 0"), "true");
    // A second object without debug mode, to show that the mode belongs to the one object and not
    // to the window. It logs its own word because the log still holds the first request's loadend.
    eval("var quiet = new XMLHttpRequest(); quiet.onloadend = function() { log.push('quiet'); };"
         "quiet.open('GET', '" +
         server.url("/pin") + "'); quiet.send();");
    ASSERT_TRUE(tickUntil("log.indexOf('quiet') >= 0"));
    EXPECT_EQ(eval("quiet.getDebugMsg()"), "");
}

TEST_F(XhrScript, InsideAHandlerTheGlobalEventIsTheEvent) {
    netkit::Server server(netkit::Server::Kind::kHttp);
    ASSERT_TRUE(server.ok());
    netkit::Route r;
    r.body = "e";
    server.route("/e", r);
    // Each handler compares the global event with its own argument by identity, so an event left
    // over from the handler before would give false.
    eval("var xhr = new XMLHttpRequest();"
         "xhr.onload = function(e) { log.push('load:' + (event === e)); };"
         "xhr.onloadend = function(e) { log.push('loadend:' + (event === e)); };"
         "xhr.open('GET', '" +
         server.url("/e") + "'); xhr.send();");
    ASSERT_TRUE(tickUntil("log.length >= 2"));
    EXPECT_EQ(eval("log.join('|')"), "load:true|loadend:true");
    // After the handlers have run, the global is undefined again and holds no old event.
    EXPECT_EQ(eval("event === undefined"), "true");
}

TEST_F(XhrScript, HttpsLoadsOnlyWithTheTrustedAuthority) {
    const netkit::TestCa& ca = netkit::testCa();
    ASSERT_TRUE(ca.ok);
    netkit::Server server(netkit::Server::Kind::kHttps);
    ASSERT_TRUE(server.ok());
    netkit::Route r;
    r.body = "over tls";
    server.route("/t", r);
    // Removes the variable first, so that a value from the surroundings of the test run can't make
    // the server trusted in the first half.
    unsetenv("TwCaFile");
    eval("var untrusted = new XMLHttpRequest(); logAll(untrusted, false);"
         "untrusted.open('GET', '" +
         server.url("/t") + "'); untrusted.send();");
    ASSERT_TRUE(tickUntil("log.indexOf('loadend') >= 0"));
    // curl's 60: the peer's certificate was not verified.
    EXPECT_EQ(eval("log.filter(function(t) { return t.indexOf('error=') == 0; })"
                   ".map(function(t) { return JSON.parse(t.substr(6)).curlcode; }).join()"),
              "60");
    // The connection failed before any HTTP answer, so there is no status to show.
    EXPECT_EQ(eval("untrusted.status"), "0");
    // The same window accepts the server after this, so the variable takes effect for a later
    // request without a new window.
    setenv("TwCaFile", ca.caFile.c_str(), 1);
    eval("log = []; var trusted = new XMLHttpRequest(); logAll(trusted, false);"
         "trusted.open('GET', '" +
         server.url("/t") + "'); trusted.send();");
    const bool done = tickUntil("log.indexOf('loadend') >= 0");
    // Comes before the assertion because a failed ASSERT leaves the function at once, and the
    // variable would stay set for the tests that run after it.
    unsetenv("TwCaFile");
    ASSERT_TRUE(done);
    EXPECT_EQ(eval("trusted.status + ':' + trusted.responseText"), "200:over tls");
}

TEST_F(XhrScript, RequestsGoThroughTheProxySetting) {
    netkit::Server proxy(netkit::Server::Kind::kHttp);
    ASSERT_TRUE(proxy.ok());
    netkit::Route r;
    r.body = "via proxy";
    proxy.route("/p", r);
    // The setting belongs to no window or request, so it would reach later tests too. It is
    // therefore taken back before the first assertion that can leave the test.
    net::setXHRProxy("127.0.0.1", proxy.port());
    // The name can't be resolved, so the load can only succeed if the proxy gets the request and
    // the name is never looked up here.
    eval("var xhr = new XMLHttpRequest(); logAll(xhr, false);"
         "xhr.open('GET', 'http://proxied.invalid/p'); xhr.send();");
    const bool done = tickUntil("log.indexOf('loadend') >= 0");
    net::setXHRProxy("", 0);
    ASSERT_TRUE(done);
    EXPECT_EQ(eval("xhr.status + ':' + xhr.responseText"), "200:via proxy");
    const auto seen = proxy.requests();
    ASSERT_EQ(seen.size(), 1u);
    // A request to a proxy names the full URL and not just the path, while the Host header still
    // names the target and not the proxy.
    EXPECT_EQ(seen[0].target, "http://proxied.invalid/p");
    EXPECT_EQ(seen[0].header("Host"), "proxied.invalid");
}

TEST_F(XhrScript, ClearingThePageEndsItsRequestsSilently) {
    netkit::Server server(netkit::Server::Kind::kHttp);
    ASSERT_TRUE(server.ok());
    netkit::Route r;
    // The page is cleared within these 300 ms, while the request is open and nothing of the body
    // has been sent.
    r.delayMs = 300;
    r.body = std::string(100000, 'x');
    server.route("/slow", r);
    eval("var xhr = new XMLHttpRequest(); logAll(xhr, true);"
         "xhr.open('GET', '" +
         server.url("/slow") + "'); xhr.send();");
    net::LibCurlService* service = window->getCurlService();
    // Waits until the server has the request. Clearing the page earlier could mean that there was
    // no transfer to end, and the test would show nothing.
    ASSERT_TRUE(clocks::pollUntil([&] { return !server.requests().empty(); }, [&] { window->tick(); }, 10.0));
    EXPECT_EQ(service->getRunningCount(), 1);
    window->clearPage();
    // Checked without a tick in between: clearPage itself ends the transfer and does not leave
    // that to a later tick.
    EXPECT_EQ(service->getRunningCount(), 0);
    // The answer arrives after the page went: nothing is left to report it to, nothing starts again.
    for (int i = 0; i < 50; ++i) {
        // 50 rounds of 10 ms make at least 500 ms, well past the 300 ms after which the server
        // answers, so a transfer that had survived would show itself.
        window->tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(service->getRunningCount(), 0);
    // The window takes a new script state and requests work again.
    ASSERT_TRUE(window->initScriptEnv());
    // The new state has none of the old globals, so log is declared again and a plain handler
    // stands in for logAll.
    eval("var log = []; var again = new XMLHttpRequest(); again.onload = function() { log.push(again.status); };"
         "again.open('GET', '" +
         server.url("/slow") + "'); again.send();");
    ASSERT_TRUE(tickUntil("log.length == 1"));
    EXPECT_EQ(eval("log.join()"), "200");
}

// Tests the event classes and the URL helpers directly, without a window, a server or a script
// state.
TEST(XhrEvents, ProgressComputabilityAndEventTypes) {
    struct Case {
        long loaded, total;
        bool computable;
    } cases[] = {{0, 0, false}, {10, 10, true}, {11, 10, false}, {5, 10, true}, {5, -1, false}};
    // A count is computable when the total is above 0 and not below the loaded bytes: 10 of 10 is,
    // 11 of 10 is not, and neither is a total of 0 or -1. The numbers themselves are still given
    // out unchanged.
    for (const Case& c : cases) {
        net::xmlhttprequest_progress_event e(nullptr);
        e.setCounts(c.loaded, c.total);
        EXPECT_EQ(e.GetComputable().asBool(), c.computable) << c.loaded << "/" << c.total;
        EXPECT_EQ(e.GetLoadedlData().asDouble(), double(c.loaded));
        EXPECT_EQ(e.GetTotalData().asDouble(), double(c.total));
    }
    EXPECT_STREQ(net::xmlhttprequest_event(nullptr).getType().c_str(), "xmlhttprequestevent");
    EXPECT_STREQ(net::xmlhttprequest_progress_event(nullptr).getType().c_str(), "xmlhttprequestprogressevent");
    net::xmlhttprequest_error_event error(nullptr);
    error.SetMessage("m");
    // Hands the event its own message back. Setting it must not destroy the old text before the
    // new one has been taken from it.
    error.SetMessage(error.GetMessage());
    EXPECT_STREQ(error.GetMessage().c_str(), "m");
    EXPECT_STREQ(net::completeUrl("a/b").c_str(), "http://a/b");
    EXPECT_STREQ(net::completeUrl("https://a/b").c_str(), "https://a/b");
    // The cut is at the first #, so everything from "#c" on goes, the second # included.
    EXPECT_STREQ(net::removeFragmentIdentifier("http://a/b#c#d").c_str(), "http://a/b");
}

using XhrScriptNoWindow = scripttest::StateFixture;

// The fixture has a script state but no window. The constructor must then throw an error that
// script can catch, instead of making an object that has nothing to run on.
TEST_F(XhrScriptNoWindow, TheConstructorThrowsWithoutAWindow) {
    EXPECT_EQ(eval("var r; try { new XMLHttpRequest(); r = 'made'; } catch (e) { r = e.message; } r"),
              "XMLHttpRequest can only be made in a window");
}

} // namespace

namespace {

// Synchronous sends from a timer callback, which runs inside the window's tick: the send returns with its outcome
// and nothing else of the window (here a second timer due in the same tick) runs meanwhile.
TEST_F(XhrScript, ASynchronousSendInsideTheTickReturnsWithItsOutcome) {
    netkit::Server server(netkit::Server::Kind::kHttp);
    ASSERT_TRUE(server.ok());
    netkit::Route r;
    r.body = "hello";
    server.route("/hello", r);
    struct Case {
        std::string url;
        const char* outcome;
    };
    // One answered and one refused request. The second has status 0 and no text, so its outcome
    // starts with "0::", and it ends with error in the place of load.
    const Case kCases[] = {
        {server.url("/hello"), "200:hello:loadstart|load|loadend"},
        {"http://127.0.0.1:" + std::to_string(netkit::refusedPort()) + "/", "0::loadstart|error|loadend"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.url);
        // Both timers are due at once and run in the order they were set. The first builds its
        // result, with the length of other at its end, before the second has had a turn. split
        // cuts the error entry at the equals sign, so the long message stays out of the
        // comparison.
        eval("log = []; var other = []; var result = null; var took = -1;"
             "setTimeout(function() {"
             "  var x = new XMLHttpRequest(); logAll(x, false);"
             "  x.open('GET', '" +
             c.url +
             "', false);"
             "  var t0 = Date.now(); x.send(); took = Date.now() - t0;"
             "  result = x.status + ':' + (x.responseText || '') + ':' + log.filter(function(t) {"
             "    return t != 'progress'; }).map(function(t) { return t.split('=')[0]; }).join('|') +"
             "    ':' + other.length;"
             "}, 0);"
             "setTimeout(function() { other.push('ran'); }, 0);");
        ASSERT_TRUE(tickUntil("result !== null", 20.0));
        // The added ":0" is the length of other at the moment send had returned: the second timer
        // did not run during the wait.
        EXPECT_EQ(eval("result"), std::string(c.outcome) + ":0");
        EXPECT_EQ(eval("took < 1000"), "true");
        // The second timer was held back and not lost: it has run by now, once.
        EXPECT_EQ(eval("other.length"), "1");
    }
    // The log is emptied at the start of each round, so after the loop it still holds the events
    // of the last case, the refused connection.
    const std::string refused = eval("log.filter(function(t) { return t.indexOf('error=') == 0; })[0]");
    EXPECT_EQ(refused.rfind("error={\"curlcode\":\"7\"", 0), 0u) << refused;
}

// A synchronous request that gets no answer ends, as a time-out, once the script time limit has passed.
TEST_F(XhrScript, ASynchronousSendEndsAsATimeOutAtTheScriptTimeLimit) {
    netkit::Server server(netkit::Server::Kind::kHttp);
    ASSERT_TRUE(server.ok());
    netkit::Route r;
    // Far longer than the limit set below, so the answer can't be what ends the send.
    r.delayMs = 10000;
    r.body = "late";
    server.route("/late", r);
    // The limit is static and so shared by all script states. The old value is kept here and put
    // back before the first assertion, so a failure doesn't leave later tests with 300 ms.
    const uint32_t saved = script::ScriptState::timeLimit();
    script::ScriptState::setTimeLimit(300);
    eval("var result = null; var took = -1;"
         "setTimeout(function() {"
         "  var x = new XMLHttpRequest(); logAll(x, false);"
         "  x.open('GET', '" +
         server.url("/late") +
         "', false);"
         "  var t0 = Date.now(); x.send(); took = Date.now() - t0;"
         "  result = log.filter(function(t) { return t != 'progress'; }).join('|');"
         "}, 0);");
    const bool ended = tickUntil("result !== null", 20.0);
    script::ScriptState::setTimeLimit(saved);
    ASSERT_TRUE(ended);
    EXPECT_EQ(eval("result"), "loadstart|timeout|loadend");
    // At least 300 ms shows that the send did wait for the limit. Less than 3000 ms shows that it
    // was the limit that ended it, since the answer would have taken 10000 ms.
    EXPECT_EQ(eval("took >= 300 && took < 3000"), "true") << eval("took");
    // The end is also written to the log with the limit's value, so it can be told from an
    // ordinary time-out.
    EXPECT_TRUE(sink.contains("passed the script time limit of 300 ms"));
}

// One object used for three requests: each answer carries only its own body, headers and request headers; a
// request opened anew while the first still runs drops the first; a send that cannot start reports an error, not
// the load of the answer before it.
TEST_F(XhrScript, AReusedRequestCarriesOnlyItsNewResponse) {
    netkit::Server server(netkit::Server::Kind::kHttp);
    ASSERT_TRUE(server.ok());
    server.route("/first", netkit::Route::withBody("first-body", {{"X-First", "1"}}));
    server.route("/second", netkit::Route::withBody("2nd", {{"X-Second", "2"}}));
    netkit::Route slow;
    slow.delayMs = 400;
    slow.body = "slow-body";
    server.route("/slow", slow);

    eval("var xhr = new XMLHttpRequest(); logAll(xhr, false);"
         "xhr.open('GET', '" +
         server.url("/first") + "'); xhr.setRequestHeader('X-One', 'a'); xhr.send();");
    ASSERT_TRUE(tickUntil("log.indexOf('loadend') >= 0"));
    EXPECT_EQ(eval("xhr.responseText"), "first-body");

    // No new object is made: open on the finished one starts afresh, and X-Two is the only header
    // set since then.
    eval("log = []; xhr.open('GET', '" + server.url("/second") + "'); xhr.setRequestHeader('X-Two', 'b'); xhr.send();");
    ASSERT_TRUE(tickUntil("log.indexOf('loadend') >= 0"));
    settle();
    EXPECT_EQ(eval("xhr.status + ':' + xhr.responseText + ':[' + xhr.getResponseHeader('X-First') + ']:[' +"
                   "xhr.getResponseHeader('X-Second') + ']:' + (xhr.getAllResponseHeaders().indexOf('X-First') < 0)"),
              "200:2nd:[]:[2]:true");
    // The counter starts again with each request: 3 for "2nd", where adding to the 10 bytes of
    // "first-body" would give 13.
    EXPECT_EQ(transport("xhr")->response()->received, 3u);
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    // The header set for the first request is gone from the second; open clears the list.
    EXPECT_EQ(seen[1].header("X-One"), "");
    EXPECT_EQ(seen[1].header("X-Two"), "b");

    // Opened anew while the slow answer is on its way: only the new request reports.
    eval("log = []; xhr.open('GET', '" + server.url("/slow") + "'); xhr.send();");
    // Lets the slow request get under way, so that the next open has a running transfer to
    // replace.
    window->tick();
    eval("xhr.open('GET', '" + server.url("/second") + "'); xhr.send();");
    ASSERT_TRUE(tickUntil("log.indexOf('loadend') >= 0"));
    // The condition is never true, so this simply ticks for 0.6 s. That is longer than the 400 ms
    // of the slow answer, which would arrive in this time if its transfer were still alive.
    clocks::pollUntil([] { return false; }, [&] { window->tick(); }, 0.6);
    // One load and one loadend, not two of each, and the body is that of the second request.
    EXPECT_EQ(eval("log.filter(function(t) { return t == 'load' || t == 'loadend'; }).join('|') + ':' +"
                   "xhr.responseText"),
              "load|loadend:2nd");

    // An option the transport refuses: the send cannot start and reports code 99, with nothing of the answer before.
    eval("log = []; xhr.open('GET', '" + server.url("/second") + "'); xhr.setCurlEasyOpt(13, 5); xhr.send();");
    ASSERT_TRUE(tickUntil("log.length >= 2"));
    settle();
    EXPECT_EQ(eval("log.filter(function(t) { return t != 'progress'; }).join('|')"),
              "rs1|loadstart|error={\"curlcode\":\"99\",\"message\":\"\"}");
    // The text "2nd" and the status 200 of the answer before would show here if the failed send
    // had left them in place.
    EXPECT_EQ(eval("xhr.status + ':' + xhr.response"), "0:null");
    EXPECT_EQ(transport("xhr")->response()->received, 0u);
}

// The second send throws to its caller and fires no error event, so the running request isn't
// harmed by the mistake. That differs from setRequestHeader before open, which fails the object.
TEST_F(XhrScript, SendWhileATransferRunsThrowsInvalidStateError) {
    netkit::Server server(netkit::Server::Kind::kHttp);
    ASSERT_TRUE(server.ok());
    netkit::Route slow;
    slow.delayMs = 200;
    slow.body = "once";
    server.route("/once", slow);
    eval("var xhr = new XMLHttpRequest(); logAll(xhr, false); xhr.open('GET', '" + server.url("/once") +
         "'); xhr.send();");
    // The error has the name browsers use and is a real Error object, so both ways of testing for
    // it in page code work.
    EXPECT_EQ(eval("var r = 'no throw'; try { xhr.send(); } catch (e) {"
                   "  r = e.name + ':' + (e instanceof Error) + ':' + e.message; } r"),
              "InvalidStateError:true:Failed to execute 'send' on 'XMLHttpRequest': The object's state must be "
              "OPENED.");
    ASSERT_TRUE(tickUntil("log.indexOf('loadend') >= 0"));
    settle();
    // The first request still gives its answer once, and the server has seen one request: the
    // refused send neither restarted nor doubled it.
    EXPECT_EQ(eval("log.filter(function(t) { return t == 'load'; }).length + ':' + xhr.responseText"), "1:once");
    EXPECT_EQ(server.requests().size(), 1u);
    // Once it has ended, the object sends again.
    eval("log = []; xhr.open('GET', '" + server.url("/once") + "'); xhr.send();");
    ASSERT_TRUE(tickUntil("log.indexOf('loadend') >= 0"));
    EXPECT_EQ(server.requests().size(), 2u);
}

// A body past the limit ends the request with an error and a log line, with or without an announced length; the
// body's buffer never grows past the limit. A body under the limit loads.
TEST_F(XhrScript, ABodyPastTheLimitEndsWithAnError) {
    netkit::Server server(netkit::Server::Kind::kHttp);
    ASSERT_TRUE(server.ok());
    constexpr uint32_t kLimit = 65536;
    // Lives until the end of the test, so the small limit applies to all three cases.
    nettest::ScopedBodyLimit limit(kLimit);
    struct Case {
        const char* path;
        long long size;
        bool chunked;
        const char* outcome;
    };
    // A named variable because the cases keep pointers into its text; it must live as long as they
    // do. Code 23 is curl's write error, here with a message of the program's own.
    const std::string error = "error={\"curlcode\":\"23\",\"message\":\"response body larger than the limit of 65536 "
                              "bytes\"}|loadend";
    // 1 << 20 is 1048576 bytes, 16 times the limit. The first case announces its length and the
    // second does not, so the limit must hold both before and while the body is received. The
    // third, 60000 bytes, stays below 65536 and loads.
    const Case kCases[] = {
        {"/announced", 1 << 20, false, error.c_str()},
        {"/chunked", 1 << 20, true, error.c_str()},
        {"/fits", 60000, true, "load|loadend"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.path);
        server.route(c.path, netkit::Route::generated(c.size, c.chunked));
        eval("log = []; var xhr = new XMLHttpRequest(); logAll(xhr, false); xhr.open('GET', '" + server.url(c.path) +
             "'); xhr.send();");
        ASSERT_TRUE(tickUntil("log.indexOf('loadend') >= 0"));
        EXPECT_EQ(eval("log.filter(function(t) { return t != 'progress' && t.indexOf('rs') != 0 &&"
                       "  t != 'loadstart'; }).join('|')"),
                  c.outcome);
        // One byte above the limit is allowed, the same extra byte as in the capacity of 5001 for
        // a body of 5000.
        EXPECT_LE(transport("xhr")->response()->body->getCapacity(), kLimit + 1);
    }
    // xhr is now the object of the last case, so this is the body that fitted, received in full.
    EXPECT_EQ(transport("xhr")->response()->received, 60000u);
    // One line for each of the two bodies that were too large; the one that fitted adds none.
    EXPECT_EQ(sink.count("passes the limit of 65536 bytes"), 2u);
}

// A synchronous send from the load handler of another synchronous send runs too: both return with their answers,
// the inner one first.
TEST_F(XhrScript, ASynchronousSendInsideAnotherOnesHandlerReturnsWithItsOutcome) {
    netkit::Server server(netkit::Server::Kind::kHttp);
    ASSERT_TRUE(server.ok());
    netkit::Route outer;
    outer.body = "outer";
    server.route("/outer", outer);
    netkit::Route inner;
    inner.body = "inner";
    server.route("/inner", inner);
    // The handler of a runs while a.send() has not yet returned, and b.send() waits inside it. The
    // inner text is pushed within that handler and the outer one after a.send() is back, which
    // gives the order inner, outer.
    eval("var order = [];"
         "setTimeout(function() {"
         "  var a = new XMLHttpRequest();"
         "  a.onload = function() {"
         "    var b = new XMLHttpRequest(); b.open('GET', '" +
         server.url("/inner") +
         "', false); b.send();"
         "    order.push(b.responseText);"
         "  };"
         "  a.open('GET', '" +
         server.url("/outer") +
         "', false); a.send();"
         "  order.push(a.responseText);"
         "}, 0);");
    ASSERT_TRUE(tickUntil("order.length == 2", 20.0));
    EXPECT_EQ(eval("order.join('|')"), "inner|outer");
}

} // namespace
