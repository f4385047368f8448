// The script class WebSocket in a page window: its states and events against loopback peers, its sends, zip and
// unzip, the page's own host for 0.0.0.0, and sockets that no script refers to.
#include "NetTestSupport.h"

#include "../script/support/ScriptTestSupport.h"

#include "core/html/window/H5BrowserLocation.h"
#include "core/net/LibCurlService.h"
#include "core/net/LibWebSocket.h"
#include "core/net/WebSocket.h"
#include "core/script/runtime/ScriptObject.h"

namespace {

using namespace tovri;
using scripttest::ScriptWindowFixture;

// The scripts push what they see to the array log, and the tests compare its joined text, which
// checks the order of events as well as their content.
struct WebSocketScript : ScriptWindowFixture {
    // Ticks the window until the script's expression is true.
    bool tickUntil(const std::string& expression, double seconds = 30.0) {
        // eval() gives the result as text, hence the comparison with "true". Ticking the window
        // drives the network and also runs the queued reports that fire script events.
        return clocks::pollUntil([&] { return eval(expression) == "true"; }, [&] { window->tick(); }, seconds);
    }
    std::string logText() { return eval("log.join('|')"); }
    // The returned pointer is borrowed: the script object behind the global owns the socket, so
    // the pointer must not be used once the global is dropped and collected.
    net::WebSocket* native(const char* global) {
        script::ScriptVar v = state().get(global);
        return script::ScriptObject::checkValue<net::WebSocket>(ctx(), v.value());
    }
};

TEST_F(WebSocketScript, StatesAndEventsOfAConnectionToAnEchoPeer) {
    netkit::Server server(netkit::Server::Kind::kWs);
    ASSERT_TRUE(server.ok());
    // Handlers can be set after the constructor because events fire in later ticks. The first echo
    // logged is "hi", so send(5) and send(null) have sent no message of their own.
    eval("var ws = new WebSocket('" + server.url("/echo") +
         "');"
         "log.push('new:' + ws.readyState + ':' + ws.CONNECTING + ws.OPEN + ws.CLOSING + ws.CLOSED);"
         "ws.onopen = function(e) {"
         "  log.push('open:' + ws.readyState + ':' + e.data + ':' + e.type + ':' + (e.target === ws));"
         "  ws.send(5); ws.send(null); ws.send('hi');"
         "};"
         "ws.addEventListener('message', function(e) { log.push('listener:' + e.data); });"
         "ws.onmessage = function(e) {"
         "  log.push('message:' + e.data);"
         "  ws.close(4000, 'x');"
         "  log.push('closing:' + ws.readyState);"
         "};"
         "ws.onclose = function(e) {"
         "  log.push('close:' + e.code + ':' + e.reason + ':' + e.wasClean + ':' + ws.readyState + ':' + e.type);"
         "};"
         "ws.onerror = function(e) { log.push('error:' + e.data); };");
    // Two results in one string: "function" for the handler just set, and "false" as the starting
    // value of instantEcho.
    EXPECT_EQ(eval("typeof ws.onopen + ws.instantEcho"), "functionfalse");
    // The property is a boolean: the number 1 reads back as true.
    EXPECT_EQ(eval("ws.instantEcho = 1; ws.instantEcho"), "true");
    // Six entries are new, open, message, closing, listener and close. Closing inside onmessage
    // does not keep the same message from the listener.
    ASSERT_TRUE(tickUntil("log.length >= 6"));
    // The peer answers the close frame with code 1000 and no reason.
    // The property handler runs first, then the listeners.
    EXPECT_EQ(logText(), "new:0:0123|open:1:connect success:websocketmsgevent:true|message:hi|closing:2|"
                         "listener:hi|close:1000::true:3:websocketcloseevent");
    // close() on a closed socket goes back to 2.
    EXPECT_EQ(eval("ws.close(); ws.readyState"), "2");
    // The constants live on instances and on the class.
    EXPECT_EQ(eval("[WebSocket.CONNECTING, WebSocket.OPEN, WebSocket.CLOSING, WebSocket.CLOSED].join('')"), "0123");
    EXPECT_EQ(eval("ws.readyState === WebSocket.CLOSING"), "true");
    // Members check their receiver.
    EXPECT_EQ(eval("var r; try { WebSocket.prototype.send.call(null, 'x'); } catch (e) { r = e.message; } r"),
              "expect type WebSocket");
    // Only the start of the message is compared: indexOf gives 0 when the text stands at the
    // beginning, whatever follows it.
    EXPECT_EQ(eval("var r; try { WebSocket.prototype.close.call({}); } catch (e) { r = e.message; } r.indexOf("
                   "'expect type WebSocket')"),
              "0");
}

TEST_F(WebSocketScript, BinaryMessagesAreArrayBuffersAndTypedArraysSendTheirWholeBuffer) {
    netkit::Server server(netkit::Server::Kind::kWs);
    ASSERT_TRUE(server.ok());
    // The view covers just the bytes 3, 4 and 5, yet all eight bytes of its buffer are sent.
    // slice() makes a new buffer, so the second message has two bytes. To send part of a buffer, a
    // script has to slice it.
    eval("var ws = new WebSocket('" + server.url("/echo") +
         "');"
         "var got = [];"
         "ws.onopen = function() {"
         "  var buffer = new ArrayBuffer(8); new Uint8Array(buffer).set([1,2,3,4,5,6,7,8]);"
         "  ws.send(new Uint8Array(buffer, 2, 3));"
         "  ws.send(buffer.slice(0, 2));"
         "};"
         "ws.onmessage = function(e) {"
         "  got.push((e.data instanceof ArrayBuffer) + ':' + Array.from(new Uint8Array(e.data)).join(','));"
         "};");
    ASSERT_TRUE(tickUntil("got.length >= 2"));
    EXPECT_EQ(eval("got.join('|')"), "true:1,2,3,4,5,6,7,8|true:1,2");
    // A plain object queues an empty binary message and throws the engine's TypeError.
    EXPECT_EQ(eval("var r; try { ws.send({}); r = 'none'; } catch (e) { r = e.name; } r"), "TypeError");
    ASSERT_TRUE(tickUntil("got.length >= 3"));
    // Nothing follows the colon: an ArrayBuffer of length zero came back, so the message went out
    // although send() threw.
    EXPECT_EQ(eval("got[2]"), "true:");
    eval("ws.close();");
}

TEST_F(WebSocketScript, ZipAndUnzipKeepToTheMegabyteLimit) {
    // zip() and unzip() need a WebSocket object but no connection, so a refused port will do and
    // the test never ticks.
    eval("var ws = new WebSocket('ws://127.0.0.1:" + std::to_string(netkit::refusedPort()) +
         "/');"
         "function text(b) { return String.fromCharCode.apply(null, new Uint8Array(b)); }");
    EXPECT_EQ(eval("text(ws.unzip(ws.zip('abc')))"), "abc");
    // Empty input is valid and gives an empty buffer, which a script can tell from the null of a
    // failure.
    EXPECT_EQ(eval("ws.unzip(ws.zip('')).byteLength"), "0");
    EXPECT_EQ(eval("text(ws.unzip(new Uint8Array(ws.zip('typed'))))"), "typed");
    // The limit is inclusive: 1048576 bytes come back whole.
    EXPECT_EQ(eval("ws.unzip(ws.zip(new Uint8Array(1048576))).byteLength"), "1048576");
    // One byte more gives null. The calls are nested, so this does not tell which of the two
    // refuses.
    EXPECT_EQ(eval("String(ws.unzip(ws.zip(new Uint8Array(1048577))))"), "null");
    // Values of the wrong kind give null without an exception. A string is accepted by zip() but
    // not by unzip(), which wants a buffer or a typed array.
    EXPECT_EQ(eval("String(ws.zip(5)) + String(ws.zip(null)) + String(ws.unzip('abc')) + String(ws.unzip(7))"),
              "nullnullnullnull");
    // Bytes that are not packed data also give null and do not throw.
    EXPECT_EQ(eval("String(ws.unzip(new Uint8Array([1,2,3]).buffer))"), "null");
    // A plain object is the exception among wrong arguments: it throws, as it does in send().
    EXPECT_EQ(eval("var r; try { ws.zip({}); r = 'none'; } catch (e) { r = e.name; } r"), "TypeError");
    EXPECT_EQ(eval("ws.zip('abc') instanceof ArrayBuffer"), "true");
}

// An unreachable peer and a peer that drops the connection without a close frame: both end abnormally, the error
// first, then a close with 1006 that is not clean.
TEST_F(WebSocketScript, AnAbnormalEndErrsThenClosesWith1006) {
    netkit::Server server(netkit::Server::Kind::kWs);
    ASSERT_TRUE(server.ok());
    // Code 7 is libcurl's failure to connect, and the last brackets hold libcurl's own wording, so
    // this text depends on the library in use.
    const std::string refused = "connect failed, libcurl return code[7], error msg[Couldn't connect to server]";
    // expected is only the beginning of the log. For the dropped connection it stops at "error:",
    // leaving the wording of that error open.
    struct Case {
        std::string url;
        std::string expected;
    } const kCases[] = {
        {"ws://127.0.0.1:" + std::to_string(netkit::refusedPort()) + "/",
         "error:" + refused + ":0|close:1006:" + refused + ":false:3"},
        {server.url("/drop"), "message:hi|error:"},
    };
    for (const Case& c : kCases) {
        // The log is emptied for each case, so entries of the first cannot satisfy the wait of the
        // second.
        eval("log = []; var ws = new WebSocket('" + c.url +
             "');"
             "ws.onopen = function() { ws.send('hi'); };"
             "ws.onmessage = function(e) { log.push('message:' + e.data); };"
             "ws.onclose = function(e) {"
             "  log.push('close:' + e.code + ':' + e.reason + ':' + e.wasClean + ':' + ws.readyState); };"
             "ws.onerror = function(e) { log.push('error:' + e.data + ':' + ws.readyState); };");
        // Waits for the close and not for a number of entries, since the refused case logs two and
        // the dropped one three.
        ASSERT_TRUE(tickUntil("log.some(function (l) { return l.indexOf('close:') === 0; })")) << c.url;
        const std::string got = logText();
        // rfind with position 0 matches only at the start of the text, so this is a prefix test.
        EXPECT_EQ(got.rfind(c.expected, 0), 0u) << c.url << ": " << got;
        // The leading bar demands that another entry stands before the close.
        EXPECT_NE(got.find("|close:1006:"), std::string::npos) << got;
        EXPECT_NE(got.find(":false:3"), std::string::npos) << got;
        EXPECT_LT(got.find("error:"), got.find("close:")) << got;
    }
}

TEST_F(WebSocketScript, TheZeroAddressBecomesThePagesHostAndTheOriginGoesAlong) {
    netkit::Server server(netkit::Server::Kind::kWs);
    ASSERT_TRUE(server.ok());
    // The location has to be set before the script makes its sockets, because both the replacement
    // host and the origin are taken from it.
    window->getLocation()->setUri(Uri("http://127.0.0.1:8123/page.html"));
    const std::string port = std::to_string(server.port());
    // The third argument is the string 'undefined', not the value, and it has to end up as an
    // empty host address.
    eval("var ws = new WebSocket('ws://0.0.0.0:" + port +
         "/echo', ['one', 'two'], 'undefined');"
         "ws.onopen = function() { ws.send('via zero'); };"
         "ws.onmessage = function(e) { log.push(e.data); };"
         "var plain = new WebSocket('ws://0.0.0.0/x');");
    net::WebSocket* socket = native("ws");
    ASSERT_NE(socket, nullptr);
    auto* transport = static_cast<net::LibWebSocket*>(socket->getTransport());
    // Only the host comes from the page. The port stays that of the socket's URL and does not
    // become 8123. The transport has the final URL right after construction, before a tick.
    EXPECT_EQ(std::string(transport->getUrl().c_str()), "ws://127.0.0.1:" + port + "/echo");
    EXPECT_STREQ(transport->getProtocols().c_str(), "one,two");
    EXPECT_STREQ(transport->getHostAddress().c_str(), "");
    EXPECT_STREQ(transport->getOrigin().c_str(), "http://127.0.0.1:8123");
    // Without a port after it, 0.0.0.0 stays.
    EXPECT_STREQ(static_cast<net::LibWebSocket*>(native("plain")->getTransport())->getUrl().c_str(), "ws://0.0.0.0/x");
    // The echo proves that the rewritten address is the one really connected to.
    ASSERT_TRUE(tickUntil("log.length >= 1"));
    EXPECT_EQ(logText(), "via zero");
}

TEST_F(WebSocketScript, TheOriginOfAPageWithoutAPortIsItsSchemeAndHost) {
    // The origin must not gain a port that the page's address does not name, so no default such as
    // 80 is added.
    window->getLocation()->setUri(Uri("http://127.0.0.1/page.html"));
    eval("var ws = new WebSocket('ws://127.0.0.1:1/');");
    EXPECT_STREQ(static_cast<net::LibWebSocket*>(native("ws")->getTransport())->getOrigin().c_str(),
                 "http://127.0.0.1");
    // A local page has no origin to send.
    window->getLocation()->setUri(Uri("file:///app/page.html"));
    eval("var local = new WebSocket('ws://127.0.0.1:1/');");
    EXPECT_STREQ(static_cast<net::LibWebSocket*>(native("local")->getTransport())->getOrigin().c_str(), "");
}

TEST_F(WebSocketScript, AnOpenSocketThatNoScriptHoldsLivesUntilItCloses) {
    netkit::Server server(netkit::Server::Kind::kWs);
    ASSERT_TRUE(server.ok());
    // The socket is a local of a function that returns at once, so no global refers to it. Its
    // handlers belong to the socket itself and do not count as an outside holder.
    eval("(function() {"
         "  var ws = new WebSocket('" +
         server.url("/close-after?code=4001&reason=done") +
         "');"
         "  ws.onopen = function() { ws.send('once'); };"
         "  ws.onmessage = function(e) { log.push('message:' + e.data); };"
         "  ws.onclose = function(e) { log.push('close:' + e.code + ':' + e.reason); };"
         "})();");
    // Collecting before the first tick is the hard moment: the connection has not opened, and a
    // socket kept only by script references would be gone before its events.
    JS_RunGC(state().getRuntime());
    ASSERT_TRUE(tickUntil("log.length >= 2"));
    EXPECT_EQ(logText(), "message:once|close:4001:done");
}

TEST_F(WebSocketScript, ReportsForASocketThatIsGoneFireNothing) {
    netkit::Server server(netkit::Server::Kind::kWs);
    ASSERT_TRUE(server.ok());
    eval("var ws = new WebSocket('" + server.url("/send?text=late&count=1") +
         "');"
         "ws.onmessage = function(e) { log.push('message'); };");
    // The id is taken while the socket lives. A pointer would dangle after the collection, whereas
    // an id can still be looked up.
    const ObjectID id = native("ws")->getObjectID();
    // Tick until the message report is queued on the window, then drop the socket before the queue runs.
    net::LibCurlService* service = window->getCurlService();
    const uint32_t queued = window->getTaskQueue().size();
    // Two more tasks are the reports of the opening and of the message. Only the service is
    // ticked, since a tick of the window would run the queue and fire the handler.
    ASSERT_TRUE(
        clocks::pollUntil([&] { return window->getTaskQueue().size() >= queued + 2; }, [&] { service->tick(0.0f); }));
    // Closing lets the collector take it.
    eval("ws.close(); ws = null;");
    JS_RunGC(state().getRuntime());
    // Makes sure the socket is really gone. If it still lived, the empty log below would prove
    // nothing.
    EXPECT_FALSE(ThreadSafeObjectLifeSet::find(id));
    // These ticks run the reports queued earlier, which now find no socket and must pass without
    // firing or crashing.
    for (int i = 0; i < 5; ++i)
        window->tick();
    EXPECT_EQ(logText(), "");
}

using WebSocketScriptNoWindow = scripttest::StateFixture;

// This fixture has a script state but no window. The constructor must throw an error that a script
// can catch, and not make a socket that nothing would tick.
TEST_F(WebSocketScriptNoWindow, TheConstructorThrowsWithoutAWindow) {
    EXPECT_EQ(eval("var r; try { new WebSocket('ws://127.0.0.1:1/'); r = 'made'; } catch (e) { r = e.message; } r"),
              "WebSocket can only be made in a window");
}

// A message from the peer past the limit of received bodies ends the connection: an error that names the limit,
// then an abnormal close, and a log line. Messages under the limit arrive as before.
TEST_F(WebSocketScript, AMessagePastTheLimitEndsTheConnectionWithAnError) {
    netkit::Server server(netkit::Server::Kind::kWs);
    ASSERT_TRUE(server.ok());
    nettest::ScopedBodyLimit limit(65536);
    // Joining 1001 empty elements gives 1000 characters, well under the limit. The second text has
    // 100000, more than 65536. Sending it is allowed: it is the echo coming back that passes the
    // limit.
    eval("var ws = new WebSocket('" + server.url("/echo") +
         "');"
         "ws.onopen = function() { ws.send(new Array(1001).join('a')); };"
         "ws.onmessage = function(e) {"
         "  log.push('message:' + e.data.length);"
         "  ws.send(new Array(100001).join('b'));"
         "};"
         "ws.onclose = function(e) { log.push('close:' + e.code); };"
         "ws.onerror = function(e) { log.push('error:' + e.data); };");
    ASSERT_TRUE(tickUntil("log.length >= 3"));
    const std::string tooLarge = "message larger than the limit of 65536 bytes";
    // The large message must not reach onmessage, not even in part, so a single message entry
    // stands before the error.
    EXPECT_EQ(logText(), "message:1000|error:" + tooLarge + "|close:1006");
    EXPECT_TRUE(sink.contains("a message passes the limit of 65536 bytes, the connection ends"));
}

} // namespace
