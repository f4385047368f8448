// libFuzzer harness for the script debugger's wire side: the frame reader, the message and request handling
// of the pause loop, and the inspection it does. A small script attaches an in-memory transport from inside
// nested calls and then runs on, checked, so that breakpoints, steps, exception stops and polls reach the pause
// loop again. The input is what the front-end sends: raw bytes when it starts with a hexadecimal digit (frame
// headers included, all of it waiting at once), else lines of JSON, each sent as one frame, in batches split by
// lines of "~": a batch is sent when the engine reads past the one before (as a front-end answers a stop), and
// only the current batch shows as waiting input. Every outcome is fine except memory errors, leaks and hangs.
#include "../scriptengine/BoundedRun.h"
#include "ScriptCompiler.h"
#include "scriptengine/ScriptEngine.h"

#include <quickjs.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char kScript[] = R"JS(var log = [];
function Point(x, y) { this.x = x; this.y = y; }
Point.prototype.toString = function () { return 'P(' + this.x + ',' + this.y + ')'; };
var bad = { toString: function () { throw new Error('no text'); } };
var big = [];
for (var i = 0; i < 300; i++) big.push(i % 7 === 0 ? new Point(i, -i) : i * 0.5);
var holder = { p: new Point(1, 2), bad: bad, big: big, n: null, u: undefined, b: true, s: 'text',
               bi: 12345678901234567890n, f: 1.5, neg: -0 };
holder[Symbol('s')] = 'symbol value';
holder.self = holder;
Object.defineProperty(holder, 'getter', { get: function () { throw new RangeError('getter'); } });
holder.revoked = (function () { var r = Proxy.revocable([], {}); r.revoke(); return r.proxy; })();
function leaf(a, b) {
    var sum = a + b;
    var text = 'leaf ' + sum;
    return sum;
}
function middle(n) {
    var acc = 0;
    for (var k = 0; k < n; k++) {
        poke();
        acc += leaf(k, n);
    }
    if (n > 2) try {
        thrownOnPurpose;
    } catch (e) {
        acc -= 1;
    }
    for (var x of [big, holder]) acc += x === big ? 1 : 0;
    return acc;
}
function* gen() { yield middle(2); yield middle(3); }
async function later(v) { await null; return middle(v); }
function outer(depth) {
    if (depth > 0) return outer(depth - 1) + 1;
    attach();
    return middle(4);
}
var made = 0;
function makeCounter() { var c = 0; return function counter() { c++; made++; return leaf(c, made); }; }
var counter = makeCounter();
outer(3);
for (var round = 0; round < 3; round++) {
    counter();
    for (var v of gen()) log.push(v);
    middle(round + 1);
    later(round);
}
try { null.x; } catch (e) { log.push(String(e)); }
log.length
)JS";

// What the front-end sends (batches end at the cuts) and what the engine wrote back.
struct Wire {
    std::string input;
    std::vector<size_t> cuts;
    size_t at = 0, batch = 0;
    std::string sent;
    int closed = 0;
    size_t end() const { return batch < cuts.size() ? cuts[batch] : input.size(); }
};
Wire* gWire = nullptr;

int wireRead(void* opaque, char* buf, size_t len) {
    auto* w = static_cast<Wire*>(opaque);
    while (w->at >= w->end() && w->batch < w->cuts.size())
        w->batch++;
    if (w->at >= w->end())
        return -5;
    // short reads: the reader must put frames together from pieces
    const size_t n = std::min({len, w->end() - w->at, size_t(97)});
    std::memcpy(buf, w->input.data() + w->at, n);
    w->at += n;
    return int(n);
}
int wireWrite(void* opaque, const char* buf, size_t len) {
    static_cast<Wire*>(opaque)->sent.append(buf, len);
    return int(len);
}
int wirePeek(void* opaque) {
    auto* w = static_cast<Wire*>(opaque);
    return w->at < w->end() ? 1 : 0;
}
void wireClose(JSContext*, void* opaque) {
    static_cast<Wire*>(opaque)->closed++;
}

JSValue jsAttach(JSContext* ctx, JSValueConst, int, JSValueConst*) {
    js_debugger_attach(ctx, wireRead, wireWrite, wirePeek, wireClose, gWire);
    return JS_UNDEFINED;
}
JSValue jsPoke(JSContext* ctx, JSValueConst, int, JSValueConst*) {
    js_debugger_cooperate(ctx);
    return JS_UNDEFINED;
}

const std::vector<uint8_t>& compiledScript() {
    static const std::vector<uint8_t> code = [] {
        std::vector<uint8_t> out;
        tfbs::ScriptCompileOptions options;
        if (!tfbs::compileScript(kScript, "wire.js", options, out)) {
            std::fprintf(stderr, "the wire script does not compile\n");
            std::abort();
        }
        return out;
    }();
    return code;
}

bool isHex(uint8_t c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The bytes the front-end sends for an input, and where its batches end.
void wireInput(const uint8_t* data, size_t size, Wire& w) {
    std::string& out = w.input;
    if (size > 0 && isHex(data[0])) {
        out.assign(reinterpret_cast<const char*>(data), size);
        return;
    }
    size_t from = 0;
    while (from < size) {
        const uint8_t* nl = static_cast<const uint8_t*>(std::memchr(data + from, '\n', size - from));
        const size_t to = nl ? size_t(nl - data) : size;
        if (to == from + 1 && data[from] == '~') {
            w.cuts.push_back(out.size());
        } else if (to > from) {
            char header[16];
            std::snprintf(header, sizeof(header), "%08x\n", unsigned(to - from + 1));
            out += header;
            out.append(reinterpret_cast<const char*>(data + from), to - from);
            out += '\n';
        }
        from = to + 1;
    }
}

} // namespace

// Runs one debugging session on the input; answers what the engine sent (tests look at it).
std::string debuggerWireSession(const uint8_t* data, size_t size) {
    Wire wire;
    wireInput(data, size, wire);
    gWire = &wire;
    js_debugger_set(1, nullptr); // checks run; nothing connects on its own
    JSRuntime* rt = script::ScriptEngine::newRuntime();
    JSContext* ctx = script::ScriptEngine::newContext(rt);
    JSValue global = JS_GetGlobalObject(ctx);
    JS_SetPropertyStr(ctx, global, "attach", JS_NewCFunction(ctx, jsAttach, "attach", 0));
    JS_SetPropertyStr(ctx, global, "poke", JS_NewCFunction(ctx, jsPoke, "poke", 0));
    JS_FreeValue(ctx, global);
    const std::vector<uint8_t>& code = compiledScript();
    fuzzrun::runBounded(rt, ctx, "wire.js", code.data(), code.size(), 100);
    JS_FreeContext(ctx);
    script::ScriptEngine::freeRuntime(rt);
    js_debugger_set(0, "127.0.0.1:8808");
    gWire = nullptr;
    return wire.sent;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    debuggerWireSession(data, size);
    return 0;
}
