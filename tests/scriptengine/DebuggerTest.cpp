// The script debugger inside the engine: addresses, the socket transport, the framing, attaching and ending a
// connection, and the stops that need no front-end round trip. Whole sessions with a front-end run through the
// headless host (tests/scriptengine/debugger_tests.py).
#include "ScriptTestUtil.h"

#include <arpa/inet.h>
#include <cstddef>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace scripttest;

namespace {

std::string frameOf(const std::string& json) {
    char header[16];
    std::snprintf(header, sizeof(header), "%08x\n", unsigned(json.size() + 1));
    return header + json + "\n";
}

// Everything the engine wrote to the peer's end so far (non-blocking).
std::string drain(int fd) {
    std::string out;
    char buf[4096];
    for (;;) {
        ssize_t n = recv(fd, buf, sizeof(buf), MSG_DONTWAIT);
        if (n <= 0)
            break;
        out.append(buf, size_t(n));
    }
    return out;
}

// A socket pair: the engine's end as a transport cell, the peer's end for the test.
struct Pair {
    int engine = -1, peer = -1;
    Pair() {
        int fds[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        engine = fds[0];
        peer = fds[1];
    }
    ~Pair() {
        if (peer >= 0)
            close(peer);
    }
    int* cell() {
        int* c = static_cast<int*>(malloc(sizeof(int)));
        *c = engine;
        return c;
    }
    void send(const std::string& json) {
        const std::string f = frameOf(json);
        EXPECT_EQ(::send(peer, f.data(), f.size(), 0), ssize_t(f.size()));
    }
};

struct DebuggerOn {
    explicit DebuggerOn(const char* address) { js_debugger_set(1, address); }
    ~DebuggerOn() { js_debugger_set(0, "127.0.0.1:8808"); }
};

} // namespace

TEST(ScriptDebugger, AddressesParseIntoIPv4OrAreInvalid) {
    struct Case {
        const char* address;
        bool valid;
        uint16_t port;
    };
    const std::string tooLong = std::string(250, 'a') + ":8808";
    const Case kCases[] = {
        {"127.0.0.1:8808", true, 8808}, {"localhost:9229", true, 9229},
        {"127.0.0.1:80abc", true, 80},  {"nohost", false, 0},
        {"127.0.0.1:0", false, 0},      {"127.0.0.1:", false, 0},
        {"127.0.0.1:x1", false, 0},     {"127.0.0.1:65536", false, 0},
        {"127.0.0.1:-5", false, 0},     {"no.such.host.invalid:8808", false, 0},
        {tooLong.c_str(), false, 0},    {":9229", true, 9229},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.address);
        const sockaddr_in a = js_debugger_parse_sockaddr(c.address);
        EXPECT_EQ(a.sin_family == AF_INET, c.valid);
        if (c.valid) {
            EXPECT_EQ(ntohs(a.sin_port), c.port);
            EXPECT_EQ(ntohl(a.sin_addr.s_addr), INADDR_LOOPBACK);
        }
    }
    EXPECT_EQ(js_debugger_parse_sockaddr(nullptr).sin_family, 0);
}

TEST(ScriptDebugger, SocketTransportResultCodes) {
    Pair p;
    int* cell = p.cell();
    int none = 0;
    char buf[8];
    EXPECT_EQ(js_transport_read(&none, buf, sizeof(buf)), -1);
    EXPECT_EQ(js_transport_read(cell, buf, 0), -2);
    EXPECT_EQ(js_transport_read(cell, nullptr, 4), -3);
    EXPECT_EQ(js_transport_write(&none, "x", 1), -1);
    EXPECT_EQ(js_transport_write(cell, "x", 0), -2);
    EXPECT_EQ(js_transport_write(cell, nullptr, 1), -3);
    EXPECT_EQ(js_transport_peek(&none), -1);
    EXPECT_EQ(js_transport_peek(cell), 0);
    ASSERT_EQ(::send(p.peer, "abc", 3, 0), 3);
    EXPECT_EQ(js_transport_peek(cell), 1);
    EXPECT_EQ(js_transport_read(cell, buf, sizeof(buf)), 3);
    EXPECT_EQ(js_transport_write(cell, "hello", 5), 5);
    EXPECT_EQ(drain(p.peer), "hello");
    close(p.peer);
    p.peer = -1;
    EXPECT_EQ(js_transport_read(cell, buf, sizeof(buf)), -5); // peer closed
    // writing to a closed peer fails without a SIGPIPE
    EXPECT_EQ(js_transport_write(cell, "x", 1), -4);
    js_transport_close(nullptr, cell);
}

TEST(ScriptDebugger, FilesAndLineNumbersFromScriptNames) {
    EXPECT_EQ(get_baseline("/a/page.html?line=21&tag=script"), 21);
    EXPECT_EQ(get_baseline("page.html?line=7"), 7);
    EXPECT_EQ(get_baseline("page.html?line=x"), 0);
    EXPECT_EQ(get_baseline("page.js"), 0);
    EXPECT_EQ(get_baseline(nullptr), 0);
    EXPECT_EQ(find_last_sep_pos("/a/b/c.js", '/'), 4);
    EXPECT_EQ(find_last_sep_pos("c.js", '/'), -1);
    EXPECT_EQ(sizeof(JSDebuggerStopInfo), 1112u);
    EXPECT_EQ(offsetof(JSDebuggerStopInfo, filename_ptr), 8u);
    EXPECT_EQ(offsetof(JSDebuggerStopInfo, filename), 16u);
    EXPECT_EQ(offsetof(JSDebuggerStopInfo, basename), 1040u);
    EXPECT_EQ(offsetof(JSDebuggerStopInfo, line), 1104u);
    EXPECT_EQ(offsetof(JSDebuggerStopInfo, base_line), 1108u);
}

// Attaching stops at once with "entry"; the front-end's frames are read from the transport; ending the
// connection sends the fixed end event.
TEST(ScriptDebugger, AttachStopsAtEntryAndFreeSendsTheEndEvent) {
    Engine e;
    Pair p;
    p.send(R"({"type":"request","request":{"command":"next","request_seq":7}})");
    p.send(R"({"type":"continue"})");
    js_debugger_attach(e.ctx, js_transport_read, js_transport_write, js_transport_peek, js_transport_close, p.cell());
    ASSERT_TRUE(js_debugger_is_transport_connected(e.ctx));
    const std::string sent = drain(p.peer);
    const std::string entry = R"({"type":"event","event":{"type":"StoppedEvent","reason":"entry","thread":)";
    ASSERT_GT(sent.size(), 9u);
    const size_t count = std::stoul(sent.substr(0, 8), nullptr, 16);
    ASSERT_GE(sent.size(), 9 + count) << sent;
    const std::string first = sent.substr(9, count);
    EXPECT_EQ(first.compare(0, entry.size(), entry), 0) << sent;
    EXPECT_EQ(first.substr(first.size() - 3), "}}\n") << sent;
    // the response to "next" has only its type and request_seq
    EXPECT_NE(sent.find(frameOf(R"({"type":"response","request_seq":7})")), std::string::npos) << sent;

    js_debugger_free(e.ctx, js_debugger_info(e.ctx));
    EXPECT_FALSE(js_debugger_is_transport_connected(e.ctx));
    const std::string end = drain(p.peer);
    EXPECT_EQ(end, std::string("0000002f\n") + R"({"type":"event","event":{"type":"terminated"}})" + "\n");
    EXPECT_EQ(end.size() - 10, 46u);
}

TEST(ScriptDebugger, WriteValueFramesTheJsonText) {
    Engine e;
    Pair p;
    p.send(R"({"type":"continue"})");
    js_debugger_attach(e.ctx, js_transport_read, js_transport_write, js_transport_peek, js_transport_close, p.cell());
    drain(p.peer);
    JSDebuggerState* st = js_debugger_info(e.ctx);
    const std::string json = R"({"ab":"cd12"})"; // 13 bytes
    JSValue v = JS_ParseJSON(e.ctx, json.c_str(), json.size(), "t");
    ASSERT_TRUE(js_transport_write_value(st, v));
    EXPECT_EQ(drain(p.peer), "0000000e\n" + json + "\n");
    js_debugger_free(e.ctx, st);
}

// With the debugger on and nothing listening the first call tries once and scripts run; an address that
// cannot be parsed switches the debugger off for every runtime.
TEST(ScriptDebugger, FailedConnectionsLeaveScriptsRunning) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    socklen_t len = sizeof(a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd); // a port with nothing listening
    const std::string refused = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    {
        DebuggerOn on(refused.c_str());
        Engine e;
        EXPECT_EQ(run(e.ctx, "function f(x) { return x + 1; } f(1)", "refused.js"), "2");
        EXPECT_FALSE(js_debugger_is_transport_connected(e.ctx));
        EXPECT_EQ(enable_debugger, 1);
    }
    {
        DebuggerOn on("nohost");
        Engine e;
        EXPECT_EQ(run(e.ctx, "1 + 2", "nohost.js"), "3");
        EXPECT_EQ(enable_debugger, 0);
    }
}

// The "debug" module answers empty objects while no check is busy.
TEST(ScriptDebugger, DebugModuleWithoutAConnection) {
    Engine e;
    js_init_module_debug(e.ctx, "debug");
    EXPECT_EQ(run(e.ctx,
                  "import { bp, getInfo, getBreaks } from 'debug';\n"
                  "bp();\n"
                  "globalThis.r = JSON.stringify([getInfo(), getBreaks()]);",
                  "mod.js", tfbs::ScriptKind::Module),
              "undefined");
    EXPECT_EQ(globalString(e.ctx, "r"), "[{},{}]");
}

// Counts the occurrences of text in s.
static size_t countOf(const std::string& s, const std::string& text) {
    size_t n = 0;
    for (size_t at = s.find(text); at != std::string::npos; at = s.find(text, at + text.size()))
        ++n;
    return n;
}

// With stop on exception set every throw stops with "exception", wherever it stands on its line: the first
// instruction of a line, a later one (whose check ended at the same-line filter), a one-line throw statement,
// a throw inside a try on one line. A throw raised while the stop's pause loop runs page code (the toString of
// a value it lists) does not stop again.
TEST(ScriptDebugger, ExceptionStopStopsOnEveryThrow) {
    DebuggerOn on("127.0.0.1:9");
    struct Case {
        const char* source;
        const char* name;
        size_t stops;
    };
    const Case kCases[] = {
        {"try { null.x; } catch (e) { r = 1; }\nr", "later.js", 1},
        {"try {\n  notDeclaredAnywhere;\n} catch (e) { r = 1; }\nr", "first.js", 1},
        {"function f() {\n  throw new Error(\"x\");\n}\ntry { f(); } catch (e) { r = 1; }\nr", "oneline.js", 1},
        {"try { throw new Error(\"x\"); } catch (e) { r = 1; }\nr", "trycatch.js", 1},
        {"for (var i = 0; i < 3; i++) { try { throw i; } catch (e) { r = 1; } }\nr", "loop.js", 3},
    };
    // A value whose text the pause loop asks for, and that throws.
    const std::string prelude =
        "var r = 0, inside = 0, bad = { toString: function () { inside++; throw new Error('inside'); } };\n";
    // Each case on a fresh thread: the mark of the debug module's bp() is per thread, and one left set by another
    // test would stop first.
    for (const Case& c : kCases) {
        std::thread([&] {
            SCOPED_TRACE(c.name);
            Engine e;
            Pair p;
            p.send(R"({"type":"stopOnException","stopOnException":true})");
            p.send(R"({"type":"continue"})");
            js_debugger_attach(e.ctx, js_transport_read, js_transport_write, js_transport_peek, js_transport_close,
                               p.cell());
            drain(p.peer);
            // What each stop's pause loop reads: the global variables (bad among them), then continue.
            for (size_t i = 0; i < c.stops; ++i) {
                p.send(
                    R"({"type":"request","request":{"command":"variables","request_seq":4,"args":{"variablesReference":0}}})");
                p.send(R"({"type":"continue"})");
            }
            EXPECT_EQ(run(e.ctx, prelude + c.source, c.name), "1");
            const std::string sent = drain(p.peer);
            EXPECT_EQ(countOf(sent, R"("reason":"exception")"), c.stops) << sent;
            EXPECT_EQ(countOf(sent, R"("request_seq":4)"), c.stops) << sent;
            // Each listing ran the throwing toString once, and its throw did not stop.
            EXPECT_EQ(countOf(sent, R"("name":"bad","value":"<exception during toString>")"), c.stops) << sent;
            EXPECT_EQ(globalString(e.ctx, "inside"), std::to_string(c.stops));
            // Every message was read: no stop was missed and none came in addition.
            EXPECT_EQ(js_transport_peek(&p.engine), 0);
            js_debugger_free(e.ctx, js_debugger_info(e.ctx));
        }).join();
    }
}
