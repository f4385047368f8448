// The bytecode verifier and the reader's length checks: damaged containers are refused with a clear
// error before any of their code runs; damage that keeps the code well formed runs (or throws) without
// memory errors or hangs. Containers are compiled at test time and then damaged.
#include "ScriptTestUtil.h"
#include "../support/Clocks.h"

extern "C" {
#include <libregexp.h>
}

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <malloc.h>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace scripttest;

extern "C" void tw_verify_set_reader_pass(int on);

namespace {

// The engine's final opcodes, numbered as the interpreter numbers them.
#define SHORT_OPCODES 1
enum Op : uint8_t {
#define FMT(f)
#define DEF(id, size, n_pop, n_push, f) OP_##id,
#define def(id, size, n_pop, n_push, f)
#include "quickjs-opcode.h"
#undef def
#undef DEF
#undef FMT
};

// A runtime whose allocations are counted, to bound what damaged input can make the loader allocate.
struct PeakCounter {
    size_t current = 0;
    size_t peak = 0;
};
PeakCounter gPeak;

void* countedMalloc(JSMallocState* s, size_t size) {
    void* p = malloc(size);
    if (!p)
        return nullptr;
    s->malloc_count++;
    s->malloc_size += malloc_usable_size(p);
    gPeak.current += malloc_usable_size(p);
    gPeak.peak = std::max(gPeak.peak, gPeak.current);
    return p;
}
void countedFree(JSMallocState* s, void* p) {
    if (!p)
        return;
    s->malloc_count--;
    s->malloc_size -= malloc_usable_size(p);
    gPeak.current -= malloc_usable_size(p);
    free(p);
}
void* countedRealloc(JSMallocState* s, void* p, size_t size) {
    if (!p)
        return size ? countedMalloc(s, size) : nullptr;
    if (size == 0) {
        countedFree(s, p);
        return nullptr;
    }
    size_t old = malloc_usable_size(p);
    void* q = realloc(p, size);
    if (!q)
        return nullptr;
    s->malloc_size += malloc_usable_size(q) - old;
    gPeak.current += malloc_usable_size(q) - old;
    gPeak.peak = std::max(gPeak.peak, gPeak.current);
    return q;
}
size_t countedUsable(const void* p) {
    return malloc_usable_size(const_cast<void*>(p));
}
const JSMallocFunctions kCounted = {countedMalloc, countedFree, countedRealloc, countedUsable};

struct CountedEngine {
    JSRuntime* rt = JS_NewRuntime2(&kCounted, nullptr);
    JSContext* ctx = JS_NewContext(rt);
    ~CountedEngine() {
        if (ctx)
            JS_FreeContext(ctx);
        JS_FreeRuntime(rt);
    }
};

// Loads without running; "" for a loaded value, else the exception text.
std::string loadText(JSContext* ctx, const std::vector<uint8_t>& b, size_t len) {
    JSValue v = JS_LoadBuffer(ctx, "damaged", b.data(), len);
    if (JS_IsException(v))
        return takeException(ctx);
    JS_FreeValue(ctx, v);
    return "";
}

// The errors a damaged container may be refused with.
bool isClearLoadError(const std::string& e) {
    static const char* const kKnown[] = {
        "SyntaxError: read after the end of the buffer",
        "SyntaxError: invalid bytecode",
        "SyntaxError: invalid function header",
        "SyntaxError: invalid tag",
        "SyntaxError: invalid atom index",
        "SyntaxError: invalid object reference",
        "SyntaxError: unsupported tag",
        "SyntaxError: invalid version",
        "SyntaxError: invalid",
        "TypeError: invalid jsbytecode!",
        "TypeError: unknown buffer type",
        "TypeError: invalid typed array",
        "TypeError: unmatch version of jsbytecode!",
        "TypeError: Number tag expected for date",
        "InternalError: ", // a compile-error record read from damaged bytes
        "SyntaxError: ",   // module resolution of a damaged module name
        "ReferenceError: could not load module",
        "RangeError: ",
    };
    if (e.empty())
        return true;
    for (const char* k : kKnown)
        if (e.rfind(k, 0) == 0)
            return e.find("out of memory") == std::string::npos;
    return false;
}

// Where the one occurrence of `pattern` in the container starts; nullptr when it is missing or not unique.
uint8_t* findOnce(std::vector<uint8_t>& b, const std::vector<uint8_t>& pattern) {
    auto it = std::search(b.begin(), b.end(), pattern.begin(), pattern.end());
    if (it == b.end() || std::search(it + 1, b.end(), pattern.begin(), pattern.end()) != b.end())
        return nullptr;
    return &*it;
}

// Replaces the one occurrence of `from` in the container by `to` (same length); false when not unique.
bool patchOnce(std::vector<uint8_t>& b, const std::vector<uint8_t>& from, const std::vector<uint8_t>& to) {
    uint8_t* at = findOnce(b, from);
    if (!at)
        return false;
    std::copy(to.begin(), to.end(), at);
    return true;
}

} // namespace

// Each instruction-level fault gets its own clear error, and the container is refused at load.
TEST(BytecodeVerifier, RefusesDamagedInstructionsWithAClearError) {
    // f's code is [get_arg0, return]; o's is [fclosure8 0, return]
    const std::string source = "function f(a) { return a; }\n"
                               "function o() { return function () {}; }\n"
                               "f(1) + (typeof o());";
    const std::vector<uint8_t> argReturn = {OP_get_arg0, OP_return};
    const std::vector<uint8_t> closureReturn = {OP_fclosure8, 0, OP_return};
    struct Case {
        const std::vector<uint8_t>* from;
        std::vector<uint8_t> to;
        const char* error;
    };
    const Case kCases[] = {
        {&argReturn, {OP_get_arg1, OP_return}, "'f': variable index out of range at pc 0"},
        {&argReturn, {OP_get_loc0, OP_return}, "'f': variable index out of range at pc 0"},
        {&argReturn, {OP_get_var_ref0, OP_return}, "'f': variable index out of range at pc 0"},
        {&argReturn, {OP_drop, OP_return}, "'f': stack underflow at pc 0"},
        {&argReturn, {OP_return, OP_return}, "'f': stack underflow at pc 0"},
        {&argReturn, {OP_goto8, 0x7f}, "'f': jump outside the function at pc 0"},
        {&argReturn, {OP_goto8, 0xfe}, "'f': jump outside the function at pc 0"},
        {&argReturn, {OP_goto8, 0x00}, "'f': jump into the middle of an instruction at pc 0"},
        {&argReturn, {OP_get_arg0, OP_dup}, "'f': stack deeper than its declared size at pc 1"},
        {&argReturn, {OP_get_arg0, OP_nop}, "'f': code runs past the end at pc 1"},
        {&argReturn, {OP_push_0, OP_ret}, "'f': ret without its return address on top at pc 1"},
        {&argReturn, {OP_get_arg0, OP_await}, "'f': suspending opcode outside its kind of function at pc 1"},
        {&argReturn, {OP_initial_yield, OP_return}, "'f': suspending opcode outside its kind of function at pc 0"},
        {&argReturn, {OP_get_arg0, OP_return_async}, "'f': suspending opcode outside its kind of function at pc 1"},
        {&argReturn, {OP_invalid, OP_return}, "'f': invalid opcode at pc 0"},
        {&argReturn, {OP_special_object, 9}, "'f': invalid special object at pc 0"},
        {&closureReturn, {OP_fclosure8, 3, OP_return}, "'o': constant index out of range at pc 0"},
        {&closureReturn, {OP_push_const8, 0, OP_return}, "'o': compiled code pushed as a value at pc 0"},
    };
    const auto good = compile(source, "verify.js");
    {
        Engine e;
        JSValue v = JS_EvalBuffer(e.ctx, "verify.js", good.data(), good.size());
        ASSERT_FALSE(JS_IsException(v)) << takeException(e.ctx);
        EXPECT_EQ(toString(e.ctx, v), "1function");
        JS_FreeValue(e.ctx, v);
    }
    for (const Case& c : kCases) {
        auto b = good;
        ASSERT_TRUE(patchOnce(b, *c.from, c.to)) << c.error;
        Engine e;
        JSValue v = JS_LoadBuffer(e.ctx, "verify.js", b.data(), b.size());
        ASSERT_TRUE(JS_IsException(v)) << c.error;
        EXPECT_EQ(takeException(e.ctx), std::string("SyntaxError: invalid bytecode in function ") + c.error);
        v = JS_EvalBuffer(e.ctx, "verify.js", b.data(), b.size());
        ASSERT_TRUE(JS_IsException(v)) << c.error;
        EXPECT_EQ(takeException(e.ctx).rfind("SyntaxError: invalid bytecode in function", 0), 0u) << c.error;
    }
}

// Zeroes the 4-byte atom operand between the one occurrence of `before` and `after`; false when not unique.
bool zeroAtomBetween(std::vector<uint8_t>& b, const std::vector<uint8_t>& before, const std::vector<uint8_t>& after) {
    size_t found = 0, at = 0;
    for (size_t i = 0; i + before.size() + 4 + after.size() <= b.size(); ++i) {
        if (std::equal(before.begin(), before.end(), b.begin() + i) &&
            std::equal(after.begin(), after.end(), b.begin() + i + before.size() + 4)) {
            ++found;
            at = i + before.size();
        }
    }
    if (found != 1)
        return false;
    std::fill_n(b.begin() + at, 4, 0);
    return true;
}

// A null atom would name a property that reads as deleted (its value never freed): the instructions that
// name a variable or property with their atom refuse it; those the compiler writes without one keep it.
TEST(BytecodeVerifier, NullAtomIsRefusedWhereItWouldNameAProperty) {
    struct Case {
        const char* source;
        std::vector<uint8_t> before, after;
    };
    const Case kCases[] = {
        {"function f(o) { return o.zq; }", {OP_get_arg0, OP_get_field}, {OP_return}},
        {"function f() { return zq; }", {OP_get_var}, {OP_return}},
        {"function f(o) { return o.zq(); }", {OP_get_arg0, OP_get_field2}, {OP_tail_call_method, 0, 0}},
    };
    for (const Case& c : kCases) {
        auto b = compile(std::string(c.source) + "\nvar zq = 1; f({zq: () => 1});", "atom.js");
        {
            Engine e;
            JSValue v = JS_EvalBuffer(e.ctx, "atom.js", b.data(), b.size());
            ASSERT_FALSE(JS_IsException(v)) << c.source << ": " << takeException(e.ctx);
            JS_FreeValue(e.ctx, v);
        }
        ASSERT_TRUE(zeroAtomBetween(b, c.before, c.after)) << c.source;
        for (int pass = 0; pass < 2; ++pass) {
            tw_verify_set_reader_pass(pass);
            Engine e;
            JSValue v = JS_LoadBuffer(e.ctx, "atom.js", b.data(), b.size());
            ASSERT_TRUE(JS_IsException(v)) << c.source;
            EXPECT_EQ(takeException(e.ctx).rfind("SyntaxError: invalid atom index (pos=", 0), 0u) << c.source;
            v = JS_EvalBuffer(e.ctx, "atom.js", b.data(), b.size());
            ASSERT_TRUE(JS_IsException(v)) << c.source;
            EXPECT_EQ(takeException(e.ctx).rfind("SyntaxError: invalid atom index (pos=", 0), 0u) << c.source;
        }
        tw_verify_set_reader_pass(1);
    }
    // `delete super.x` is compiled to an error without a name, which loads and runs as written
    Engine e;
    EXPECT_EQ(run(e.ctx,
                  "class A {} class B extends A { m() { try { delete super.x; } catch (e) { return e.name; } } }\n"
                  "new B().m()",
                  "super.js"),
              "ReferenceError");
}

// Finally blocks, generators, async code, for-of and classes pass the verifier and run as compiled.
TEST(BytecodeVerifier, AcceptsWhatTheCompilerWrites) {
    Engine e;
    EXPECT_EQ(run(e.ctx,
                  "function* g(n) { try { for (let i = 0; i < n; i++) yield i; } finally { log.push('f'); } }\n"
                  "var log = [];\n"
                  "function t(x) { try { if (x) return 'r'; throw 1; } catch (e) { return 'c'; } finally { log.push(x); } }\n"
                  "class A { #p = 1; get p() { return this.#p; } static s() { return 's'; } }\n"
                  "class B extends A { constructor() { super(); this.q = super.p; } }\n"
                  "var out = [...g(3)].join() + t(1) + t(0) + new B().q + A.s();\n"
                  "for (const [k, v] of Object.entries({a: 1})) out += k + v;\n"
                  "async function as() { await null; return 'a'; }\n"
                  "as().then(v => { out += v; });\n"
                  "out + log.join()",
                  "ok.js"),
              "0,1,2rc1sa1f,1,0");
}

// The reader's debug lengths (pc2line_len, source_len) and function counts are checked against the
// bytes left before anything is allocated: writing a huge length anywhere in a module costs little memory.
TEST(BytecodeVerifier, HugeLengthsAnywhereAllocateLittle) {
    const auto good = compile("export function f(a) { return [a, {k: 'v'}, 1.5, `t${a}`]; }\n"
                              "export default function g() { try { return f(1); } finally { } }",
                              "huge.js", tfbs::ScriptKind::Module);
    const std::vector<std::vector<uint8_t>> kLengths = {
        {0xF0, 0xFF, 0xFF, 0xFF, 0x01}, // 512 MiB
        {0xF0, 0xFF, 0xFF, 0xFF, 0x07}, // 2 GiB
        {0xFF, 0xFF, 0xFF, 0xFF, 0x0F},
    };
    gPeak = {};
    int refused = 0;
    for (const auto& len : kLengths) {
        for (size_t at = 12; at + len.size() <= good.size(); ++at) {
            CountedEngine e;
            auto b = good;
            std::copy(len.begin(), len.end(), b.begin() + at);
            std::string err = loadText(e.ctx, b, b.size());
            EXPECT_TRUE(isClearLoadError(err)) << "at " << at << ": " << err;
            refused += !err.empty();
        }
    }
    EXPECT_GT(refused, 0);
    EXPECT_LT(gPeak.peak, size_t(64) << 20) << "peak bytes allocated by one load";
}

// Truncations, random bit flips and random bodies behind a valid header: each load gives a value or a clear
// error, and no load allocates much.
TEST(ScriptContainer, DamagedContainersAreRefusedCleanly) {
    const auto good = compile("function f(a) { return [a, {k: 'v'}, 1.5, `t${a}`]; }\nexport default f;", "d.js",
                              tfbs::ScriptKind::Module);
    const auto script = compile("var o = {a: [1, 2, 3]}; function g() { return o.a.length; } g();", "s.js");
    gPeak = {};
    int refused = 0, loaded = 0;
    auto tryLoad = [&](const std::vector<uint8_t>& b, size_t len, const std::string& what) {
        CountedEngine e;
        std::string err = loadText(e.ctx, b, len);
        EXPECT_TRUE(isClearLoadError(err)) << what << ": " << err;
        (err.empty() ? loaded : refused)++;
    };
    for (auto* src : {&good, &script}) {
        for (size_t len = 0; len < src->size(); ++len)
            tryLoad(*src, len, "cut at " + std::to_string(len));
        std::mt19937 rng(1234);
        for (int i = 0; i < 300; ++i) {
            auto b = *src;
            size_t at = 12 + rng() % (b.size() - 12);
            b[at] ^= uint8_t(1u << (rng() % 8));
            tryLoad(b, b.size(), "flip at " + std::to_string(at));
        }
    }
    std::mt19937 rng(99);
    for (int i = 0; i < 200; ++i) {
        std::vector<uint8_t> b(12 + rng() % 64);
        for (auto& x : b)
            x = uint8_t(rng());
        std::memcpy(b.data(), "QJBC\x01\0\0\0\x0c\0\0\0", 12);
        tryLoad(b, b.size(), "random " + std::to_string(i));
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(loaded, 0);
    EXPECT_LT(gPeak.peak, size_t(64) << 20) << "peak bytes allocated by one load";
    CountedEngine e;
    EXPECT_EQ(loadText(e.ctx, good, good.size() - 1), "SyntaxError: read after the end of the buffer");
    EXPECT_EQ(loadText(e.ctx, good, 11), "TypeError: invalid jsbytecode!\n");
}

namespace {

// Stops a damaged run that loops after a fixed number of interrupt polls (the same point on every run,
// however busy the machine).
struct RunBudget {
    int polls;
};
int interruptAfterBudget(JSRuntime*, void* opaque) {
    auto* b = static_cast<RunBudget*>(opaque);
    return --b->polls < 0 ? 1 : 0;
}

enum class Outcome { Refused, Ran, Threw, Interrupted };

// Loads and runs one container in a fresh context, with a budget; pending jobs run too.
Outcome loadAndRun(const std::vector<uint8_t>& b, size_t len, std::string* error) {
    Engine e;
    RunBudget budget{50}; // polls come every 10,000 instructions: a damaged loop stops well inside the time limit
    JS_SetInterruptHandler(e.rt, interruptAfterBudget, &budget);
    JSValue v = JS_LoadBuffer(e.ctx, "sweep", b.data(), len);
    if (JS_IsException(v)) {
        *error = takeException(e.ctx);
        return Outcome::Refused;
    }
    JS_FreeValue(e.ctx, v);
    v = JS_EvalBuffer(e.ctx, "sweep-run", b.data(), len);
    Outcome out = Outcome::Ran;
    if (JS_IsException(v)) {
        *error = takeException(e.ctx);
        out = error->find("interrupted") != std::string::npos ? Outcome::Interrupted : Outcome::Threw;
    } else {
        JS_FreeValue(e.ctx, v);
    }
    for (int i = 0; i < 1000; ++i) {
        JSContext* jobCtx = nullptr;
        int r = JS_ExecutePendingJob(e.rt, &jobCtx);
        if (r <= 0) {
            if (r < 0)
                JS_FreeValue(jobCtx, JS_GetException(jobCtx));
            if (r == 0)
                break;
        }
    }
    return out;
}

struct SweepCounts {
    int refused = 0, ran = 0, threw = 0, interrupted = 0;
};

void sweepOne(const std::vector<uint8_t>& b, size_t len, SweepCounts& counts, const std::string& what) {
    static const bool trace = std::getenv("TW_SWEEP_TRACE") != nullptr;
    if (trace)
        std::fprintf(stderr, "%s\n", what.c_str());
    std::string error;
    // This thread's processor time, so that a busy machine does not count as a runaway case.
    const double t0 = clocks::threadCpu();
    Outcome o = loadAndRun(b, len, &error);
    const int64_t ms = int64_t((clocks::threadCpu() - t0) * 1000);
    EXPECT_LT(ms, 5000) << what << " took " << ms << " ms of processor time";
    switch (o) {
    case Outcome::Refused:
        counts.refused++;
        EXPECT_TRUE(isClearLoadError(error)) << what << ": " << error;
        break;
    case Outcome::Ran:
        counts.ran++;
        break;
    case Outcome::Threw:
        counts.threw++; // damaged code may throw any value, an empty string too
        break;
    case Outcome::Interrupted:
        counts.interrupted++;
        break;
    }
}

const char* const kSweepSmall = "export function f(a, b) { let s = 0; for (let i = 0; i < a; i++) s += b[i % b.length]; "
                                "return s; }\nexport default f(3, [1, 2]);";

const char* const kSweepLarger =
    "var log = [];\n"
    "function* gen(n) { try { for (let i = 0; i < n; i++) yield i * 2; } finally { log.push('g'); } }\n"
    "function t(x) { try { if (x > 1) return x; throw new Error('e' + x); } catch (e) { return e.message; } "
    "finally { log.push(x); } }\n"
    "class P { #v; constructor(v) { this.#v = v; } get v() { return this.#v; } }\n"
    "class Q extends P { constructor() { super(5); this.w = [...gen(2)]; } }\n"
    "const { a, ...rest } = { a: 1, b: 2, c: 3 };\n"
    "async function later() { await 0; return 'L'; }\n"
    "later().then(v => log.push(v));\n"
    "var s = `${t(1)}${t(2)}${new Q().v}${Object.keys(rest).join('')}${/b(c)/.exec('abc')[1]}`;\n"
    "for (const k of [1, 2]) s += k;\n"
    "s + log.join() + a;";

} // namespace

// Bit flips and truncations of compiled modules (ASan build): every outcome is a clear refusal at load,
// a run, an exception or a stopped loop; none crashes or hangs. The small module gets every bit of every
// byte, the larger one every bit of every seventh byte; TW_FULL_SWEEP=1 sweeps it whole.
TEST(BytecodeVerifier, BitFlipAndTruncationSweep) {
    const bool full = std::getenv("TW_FULL_SWEEP") != nullptr;
    struct Module {
        const char* source;
        tfbs::ScriptKind kind;
        size_t stride; // bytes between flipped bytes in the bounded sweep
    };
    const Module kModules[] = {
        {kSweepSmall, tfbs::ScriptKind::Module, 1},
        {kSweepLarger, tfbs::ScriptKind::Script, 7},
    };
    for (const Module& m : kModules) {
        const auto good = compile(m.source, "sweep.js", m.kind);
        SweepCounts counts;
        const size_t stride = full ? 1 : m.stride;
        for (size_t at = 12; at < good.size(); at += stride) {
            for (int bit = 0; bit < 8; ++bit) {
                auto b = good;
                b[at] ^= uint8_t(1u << bit);
                sweepOne(b, b.size(), counts, "flip byte " + std::to_string(at) + " bit " + std::to_string(bit));
            }
        }
        for (size_t len = 0; len < good.size(); len += full ? 1 : m.stride)
            sweepOne(good, len, counts, "cut at " + std::to_string(len));
        if (HasFailure())
            return;
        EXPECT_GT(counts.refused, 0);
        EXPECT_GT(counts.ran + counts.threw, 0);
        std::printf("sweep of %zu bytes: %d refused, %d ran, %d threw, %d stopped\n", good.size(), counts.refused,
                    counts.ran, counts.threw, counts.interrupted);
    }
}

// What the whole sweep of the larger module found, each refused at load with its own error.
TEST(BytecodeVerifier, SweepFindingsAreRefused) {
    const auto good = compile(kSweepLarger, "sweep.js");
    ASSERT_EQ(good.size(), 1754u) << "the findings are positions in this container";
    struct Case {
        size_t byte;
        int bit;
        const char* error;
    };
    const Case kCases[] = {
        // the async-frame bit of t's mode: a plain call would take its frame for an async one
        {94, 2, "SyntaxError: invalid function header"},
        // t's "dup" made "insert2", which moves the catch offset where the exception unwinding finds it
        {923, 2, "SyntaxError: invalid bytecode in function 't': instruction takes a catch offset at pc 23"},
        // a bit of the regexp's compiled form, which the regexp engine trusts
        {1720, 1,
         "SyntaxError: invalid bytecode in function '<eval>': regular expression that does not match its source "
         "at pc 346"},
    };
    for (const Case& c : kCases) {
        auto b = good;
        b[c.byte] ^= uint8_t(1u << c.bit);
        Engine e;
        EXPECT_EQ(loadText(e.ctx, b, b.size()), c.error) << "byte " << c.byte << " bit " << c.bit;
    }
    Engine e;
    JSValue v = JS_EvalBuffer(e.ctx, "sweep.js", good.data(), good.size());
    ASSERT_FALSE(JS_IsException(v)) << takeException(e.ctx);
    EXPECT_EQ(toString(e.ctx, v), "e125bcc121,2,g1");
    JS_FreeValue(e.ctx, v);
}

extern "C" uint64_t tw_verified_reader_accepted(void);
extern "C" void tw_verified_cache_clear(void);

namespace {

// Loads the first len bytes verified afresh (no remembered digest), with the reader's pass on or every
// function swept in full, in ctx or in a new engine; the error text, or "" when it loads.
std::string loadFresh(const std::vector<uint8_t>& b, size_t len, bool pass, JSContext* ctx = nullptr) {
    tw_verified_cache_clear();
    tw_verify_set_reader_pass(pass);
    std::string r;
    if (ctx) {
        r = loadText(ctx, b, len);
    } else {
        Engine e;
        r = loadText(e.ctx, b, len);
    }
    tw_verify_set_reader_pass(1);
    return r;
}

} // namespace

namespace {

struct PassModule {
    std::string name;
    std::string source;
    tfbs::ScriptKind kind;
    size_t stride;
    uint64_t accepted; // functions the reader's pass accepts in the undamaged container, at least
};

std::vector<PassModule> passModules() {
    const char* const kPlain =
        "function w(o) { with (o) { x = y + 1; var z = x; delete q; return x + f() + z; } }\n"
        "function loop(n) { let s = 0; for (let i = 0; i < n; i++) { if (i & 1) continue; s += i; }\n"
        "  while (s > 100) s -= 7; do { s++; } while (s < 3); return s; }\n"
        "function sw(k) { switch (k) { case 1: return 'a'; case 2: return 'b'; default: return 'c'; } }\n"
        "function th(v) { if (v) throw new TypeError('t'); return arguments.length; }\n"
        "function c(x) { try { try { return x.y.z; } catch (e) { if (x) throw e; } return 1; }\n"
        "  catch ({ message }) { return message.length; } }\n"
        "var big = 1.5e300, h = (a, b) => a ?? b, n = 12345678901234567890n;\n"
        "w({ x: 0, y: 2, q: 1, f() { return 1; } }) + loop(20) + sw(2) + h(null, 3) + big + th(0) + n + c(0) + c({});";
    // iterators, suspensions, a regexp literal, a class definition, spread properties;
    // for-of and for-in loops test at their end and jump back to the body that follows their first jump
    const char* const kIterators =
        "function* g(n) { for (let i = 0; i < n; i++) yield i; }\n"
        "async function a(p) { const v = await p; return v + 1; }\n"
        "function fo(xs) { let s = 0; for (const x of xs) { if (x > 5) break; s += x; } return s; }\n"
        "function fi(o) { let k = ''; for (const p in o) k += p; return k; }\n"
        "async function fa(xs) { let s = 0; for await (const x of xs) s += x; return s; }\n"
        "function re(t) { return /a+b/g.test(t); }\n"
        "class C { constructor(x) { this.x = x; } get y() { return this.x; } }\n"
        "function sp(o) { const { a, ...rest } = o; return Object.keys(rest).length; }\n"
        "[...g(3)].length + fo([1, 2, 7]) + fi({ p: 1, q: 2 }).length + re('aab') + new C(2).y + sp({ a: 1, b: 2 }) +\n"
        "  typeof a + typeof fa;";
    // jumps with values on the stack, joins after the end of a path, loops, calls with counts, class
    // definitions, constant writes and tail calls, all in the pass's fast run; a loop on itself; destructuring
    // assignments, whose target code comes before the value and is entered by a jump back
    const char* const kFlow =
        "'use strict';\n"
        "function t(a, b) { const k = 1; if (a > b) return a ? b ?? a : (a || b) && k; switch (a) { case 0: b++;\n"
        "  case 1: return b; default: break; } return a?.x?.[b] ?? t(b, a + 1); }\n"
        "function l(n) { let s = 0; outer: for (let i = 0; i < n; i++) { for (let j = 0; j < i; j++) {\n"
        "  if (j > 3) continue outer; if (s > 50) break outer; s += i * j; } } return s; }\n"
        "class K { constructor(v) { this.v = v; } m() { return this.v + arguments.length; } }\n"
        "function c() { const z = 0; try { z = 1; } catch (e) { return new K(2).m(1, 2, 3); } }\n"
        "function r(n) { return n > 0 ? r(n - 1) : Math.max(1, 2, 3, 4, 5, 6); }\n"
        "function spin(n) { if (n < 0) for (;;); return n; }\n"
        "function ds(o) { let a, b; [a, b] = o; ({ a, b } = { a: b, b: a }); [a, [b]] = [a, o]; return a - b; }\n"
        "t(3, 1) + t(0, 5) + l(9) + c() + r(4) + spin(1) + ds([5, 2]);";
    // regexp literals where jumps come to their start, in loops and with flags; their source and code are
    // checked once the constants are read
    const char* const kRegexps =
        "function pick(c, t) { return (c ? /x+/ : /y|z/gi).test(t); }\n"
        "function all(ts) { let n = 0; for (const t of ts) if (/^a\\d*$/.test(t)) n++; return n; }\n"
        "function rep(s) { let r = ''; for (let i = 0; i < 2; i++) r += s.replace(/(b)(c)?/g, '$1'); return r; }\n"
        "function named(s) { const m = /(?<y>\\d{4})-(?<m>\\d\\d)/u.exec(s); return m ? m.groups.y : ''; }\n"
        "pick(1, 'xx') + ',' + pick(0, 'Z') + ',' + all(['a1', 'b', 'a']) + ',' + rep('bcb') + ',' + named('2026-12');";
    // nested functions capturing locals, arguments and closure variables of the functions that create them,
    // two levels deep: each capture is checked against its creator as the nested function is read
    const char* const kCaptures =
        "function outer(a, b) { let x = a, y = b; const inc = () => { x++; return y + a; };\n"
        "  function mid(c) { let z = c; return () => x + z + b + inc(); } return mid(1)() + inc(); }\n"
        "outer(1, 2);";
    // finally blocks after a return, a continue, a break, a throw and the normal end; nested, around a catch,
    // inside one, left by a break from inside (which drops the return address), in a generator that yields there
    const char* const kFinally =
        "function f1(x) { try { if (x) return x; } finally { x = 2; } return x + 1; }\n"
        "function f2(n) { let s = 0; for (let i = 0; i < n; i++) { try { if (i == 2) continue; if (i == 4) break;\n"
        "  s += i; } finally { s++; } } return s; }\n"
        "function f3(x) { try { try { throw x; } finally { x++; } } catch (e) { return e; } finally { x *= 2; } }\n"
        "function f4(x) { try { return x; } finally { try { x = 1; } finally { x = 2; } } }\n"
        "function* f5() { try { yield 1; yield 2; } finally { yield 3; } }\n"
        "function f6(xs) { let s = 0; for (const x of xs) { try { s += x; } finally { if (s > 3) break; } }\n"
        "  return s; }\n"
        "function f7(x) { l: try { break l; } finally { x++; } return x; }\n"
        "f1(0) + f1(5) + f2(6) + f3(1) + f4(3) + [...f5()].length + f6([1, 2, 3]) + f7(1);";
    // a function whose code is longer than the pass's table on the stack (it takes one on the heap)
    std::string kLong = "function long(a, b) { let s = 0;\n";
    for (int i = 0; i < 300; ++i)
        kLong += "  s += (a + " + std::to_string(i) + ") * b; if (s > " + std::to_string(i * 1000) + ") s -= a;\n";
    kLong += "  return s; }\nlong(2, 3);";
    return {
        {"Plain", kPlain, tfbs::ScriptKind::Script, 1, 8}, // all of them
        {"SweepSmall", kSweepSmall, tfbs::ScriptKind::Module, 1, 1},
        {"SweepLarger", kSweepLarger, tfbs::ScriptKind::Script, 5, 5},
        {"Iterators", kIterators, tfbs::ScriptKind::Script, 3, 10}, // all of them
        {"Regexps", kRegexps, tfbs::ScriptKind::Script, 2, 5},      // all of them
        {"Flow", kFlow, tfbs::ScriptKind::Script, 3, 9},            // all of them
        {"Captures", kCaptures, tfbs::ScriptKind::Script, 1, 5},    // all of them
        {"Finally", kFinally, tfbs::ScriptKind::Script, 3, 8},      // all of them
        {"Long", kLong, tfbs::ScriptKind::Script, 37, 2},           // both
    };
}

void PrintTo(const PassModule& m, std::ostream* os) {
    *os << m.name;
}

class ReadersPass : public ::testing::TestWithParam<PassModule> {};

} // namespace

// The reader's pass accepts plain functions while it reads their code and leaves the others to the full
// sweep: for every bit flip and truncation of these containers, a load answers exactly what it answers
// with every function swept in full (the same refusal and error text, or the same acceptance).
TEST_P(ReadersPass, AnswersAsTheFullSweep) {
    const PassModule& m = GetParam();
    const auto good = compile(m.source.c_str(), "plain.js", m.kind);
    const uint64_t before = tw_verified_reader_accepted();
    ASSERT_EQ(loadFresh(good, good.size(), true), "");
    EXPECT_GE(tw_verified_reader_accepted() - before, m.accepted) << m.source;
    int refused = 0, differ = 0;
    // Reading builds nothing the next read sees, so one engine serves every damaged copy.
    Engine e;
    auto compare = [&](const std::vector<uint8_t>& b, size_t len, const std::string& what) {
        const std::string withPass = loadFresh(b, len, true, e.ctx), full = loadFresh(b, len, false, e.ctx);
        refused += !full.empty();
        if (withPass != full && ++differ <= 5)
            ADD_FAILURE() << what << ": reader's pass \"" << withPass << "\", full sweep \"" << full << "\"";
    };
    for (size_t at = 12; at < good.size(); at += m.stride)
        for (int bit = 0; bit < 8; ++bit) {
            auto b = good;
            b[at] ^= uint8_t(1u << bit);
            compare(b, b.size(), "flip byte " + std::to_string(at) + " bit " + std::to_string(bit));
        }
    for (size_t len = 0; len < good.size(); len += m.stride)
        compare(good, len, "cut at " + std::to_string(len));
    EXPECT_EQ(differ, 0);
    EXPECT_GT(refused, 0);
}

INSTANTIATE_TEST_SUITE_P(BytecodeVerifier, ReadersPass, ::testing::ValuesIn(passModules()),
                         [](const ::testing::TestParamInfo<PassModule>& info) { return info.param.name; });

// A regexp literal is "push_const source; push_const code; regexp", entered only at its start: a jump to its
// second constant would have the regexp take another value for its source. In "c || /q/" the jump over the
// literal carries one value, as many as the path has at that constant: only the way in is wrong. The
// reader's pass, which checks the literal once the constants are read, refuses it as the full sweep does.
TEST(BytecodeVerifier, JumpIntoRegexpLiteralIsRefused) {
    const auto good = compile("function f(c) { return String(c || /q/); }\nf(0) + ',' + f(1);", "rejump.js");
    // the literal's first constant, and the jump over the literal
    size_t first = 0, jump = 0;
    for (size_t i = 12; i + 4 < good.size(); ++i)
        if (good[i] == OP_push_const8 && good[i + 2] == OP_push_const8 && good[i + 4] == OP_regexp)
            first = i;
    ASSERT_NE(first, 0u);
    for (size_t i = first - 3; i < first; ++i)
        if (good[i] == OP_if_true8 && i + 1 + int8_t(good[i + 1]) > first + 4)
            jump = i;
    ASSERT_NE(jump, 0u);
    const uint64_t before = tw_verified_reader_accepted();
    ASSERT_EQ(loadFresh(good, good.size(), true), "");
    {
        Engine e;
        JSValue v = JS_EvalBuffer(e.ctx, "rejump.js", good.data(), good.size());
        EXPECT_EQ(JS_IsException(v) ? takeException(e.ctx) : toString(e.ctx, v), "/q/,1");
        JS_FreeValue(e.ctx, v);
    }
    EXPECT_GE(tw_verified_reader_accepted() - before, 2u) << "both functions, by the reader's pass";
    auto b = good;
    b[jump + 1] = uint8_t(first + 2 - (jump + 1)); // to the second constant
    const std::string withPass = loadFresh(b, b.size(), true), full = loadFresh(b, b.size(), false);
    const std::string kError = "SyntaxError: invalid bytecode in function 'f': jump into a regular expression literal";
    EXPECT_EQ(withPass.rfind(kError, 0), 0u) << withPass;
    EXPECT_EQ(withPass, full);
}

namespace {

// A string constant as the container writes it (its tag, its length, its bytes), for an 8-bit string short
// enough that its length (doubled, in LEB128) takes one byte.
std::vector<uint8_t> stringRecord(const std::vector<uint8_t>& bytes) {
    const uint8_t kStringTag = 7;
    EXPECT_LT(bytes.size(), 64u) << "a longer length takes more bytes";
    std::vector<uint8_t> r{kStringTag, uint8_t(bytes.size() << 1)};
    r.insert(r.end(), bytes.begin(), bytes.end());
    return r;
}

// What the regexp compiler makes of a source (global flag).
std::vector<uint8_t> regexpCode(JSContext* ctx, const std::string& source) {
    char error[64];
    int len = 0;
    uint8_t* code = lre_compile(&len, error, sizeof(error), source.c_str(), source.size(), LRE_FLAG_GLOBAL, ctx);
    EXPECT_NE(code, nullptr) << error;
    std::vector<uint8_t> r(code, code + len);
    js_free_rt(JS_GetRuntime(ctx), code);
    return r;
}

} // namespace

// A regexp literal met again in a load (the same source and the same compiled form) is compiled once; one
// that shares only its source or only its compiled form with a literal met before is still compiled, and
// refused where the two do not match.
TEST(BytecodeVerifier, RepeatedRegexpLiteralsAreCheckedByContent) {
    const auto good = compile("function a() { return /ab+c/g; }\nfunction b() { return /xy+z/g; }\n"
                              "function c() { return /ab+c/g; }\nfunction d() { return /xy+w/g; }\n"
                              "[a(), b(), c(), d(), b().test('xyyz')].join();",
                              "repeat.js");
    const uint64_t before = tw_verified_reader_accepted();
    ASSERT_EQ(loadFresh(good, good.size(), true), "");
    EXPECT_GE(tw_verified_reader_accepted() - before, 5u) << "every function, by the reader's pass";
    {
        Engine e;
        JSValue v = JS_EvalBuffer(e.ctx, "repeat.js", good.data(), good.size());
        EXPECT_EQ(JS_IsException(v) ? takeException(e.ctx) : toString(e.ctx, v), "/ab+c/g,/xy+z/g,/ab+c/g,/xy+w/g,true");
        JS_FreeValue(e.ctx, v);
    }
    Engine e;
    const auto xyz = regexpCode(e.ctx, "xy+z"), xyw = regexpCode(e.ctx, "xy+w");
    ASSERT_EQ(xyz.size(), xyw.size());
    auto sourceOnly = good; // d's source is b's, its code still its own
    ASSERT_TRUE(patchOnce(sourceOnly, stringRecord({'x', 'y', '+', 'w'}), stringRecord({'x', 'y', '+', 'z'})));
    auto codeOnly = good; // d's code is b's, its source still its own
    ASSERT_TRUE(patchOnce(codeOnly, stringRecord(xyw), stringRecord(xyz)));
    const std::string kError =
        "SyntaxError: invalid bytecode in function 'd': regular expression that does not match its source at pc ";
    for (const auto* b : {&sourceOnly, &codeOnly}) {
        const std::string withPass = loadFresh(*b, b->size(), true), full = loadFresh(*b, b->size(), false);
        EXPECT_EQ(withPass.rfind(kError, 0), 0u) << withPass;
        EXPECT_EQ(withPass, full);
    }
}

// A class constructor is called in a plain frame: code of another kind would suspend there, or end,
// leaving its locals and captured variables behind (the fuzzer found a generator's, which leaked its
// context). A class definition whose constructor code is of another kind is refused, by the reader's pass
// as by the full sweep.
TEST(BytecodeVerifier, ClassConstructorOfAnotherKindIsRefused) {
    // every path of the constructor throws, so no plain return tells its kind apart
    const auto good = compile("class P { constructor(x) { throw x; } }\ntry { new P(2); } catch (e) { e; }", "ctor.js");
    {
        Engine e;
        JSValue v = JS_EvalBuffer(e.ctx, "ctor.js", good.data(), good.size());
        ASSERT_FALSE(JS_IsException(v)) << takeException(e.ctx);
        EXPECT_EQ(toString(e.ctx, v), "2");
        JS_FreeValue(e.ctx, v);
    }
    const std::string kError =
        "SyntaxError: invalid bytecode in function '<eval>': class constructor that is not a plain function at pc ";
    const uint8_t kFunctionTag = 12, kKindBits = 0x30; // the kind: bits 4 and 5 of a function's flags
    for (int pass = 0; pass < 2; ++pass)
        for (int kind = 1; kind <= 3; ++kind) { // generator, async, async generator
            int refused = 0;
            for (size_t at = 12; at + 3 < good.size(); ++at) {
                if (good[at] != kFunctionTag || (good[at + 1] & kKindBits))
                    continue;
                auto b = good;
                b[at + 1] = uint8_t(b[at + 1] | kind << 4);
                tw_verify_set_reader_pass(pass);
                Engine e;
                const std::string error = loadText(e.ctx, b, b.size());
                tw_verify_set_reader_pass(1);
                refused += error.rfind(kError, 0) == 0;
                JSValue v = JS_EvalBuffer(e.ctx, "ctor.js", b.data(), b.size());
                if (JS_IsException(v))
                    takeException(e.ctx);
                else
                    JS_FreeValue(e.ctx, v);
            }
            EXPECT_EQ(refused, 1) << "kind " << kind << (pass ? " with" : " without") << " the reader's pass";
        }
}

// Damage that the verifier lets through because the stack stays well formed, but that puts a value
// where compiled code only ever has a catch offset or a boolean: the interpreter dropped such values
// without releasing them, and the objects (with their whole context) stayed alive. The whole sweep
// found the first two (byte 330 bit 0 and byte 479 bit 6 of its larger module).
TEST(BytecodeVerifier, ValuesInDamagedSlotsAreReleased) {
    struct Case {
        const char* what;
        const char* source;
        std::vector<uint8_t> code; // found in the container
        int at;                    // the byte replaced, from the start of `code`
        uint8_t from, to;
        const char* result;
    };
    const Case kCases[] = {
        // the flags of "class Q extends P" cleared: P stays where compiled code has undefined
        {"define_class without heritage", "class P {} class Q extends P {} 'ok'", {OP_define_class}, 5, 1, 0, "ok"},
        // "push_empty_string" made "for_await_of_next", which clears what it takes for a catch offset
        {"for_await_of_next", "var x = 1; x + [1].join('')", {OP_push_empty_string, OP_call_method, 1, 0}, 0,
         OP_push_empty_string, OP_for_await_of_next, "throw: TypeError: not a function"},
        // "put_array_el" made "iterator_close": the new object is where the catch offset would be
        {"iterator_close", "'use strict'; function h(a) { a[0] = {}; return a.length; } h([])",
         {OP_object, OP_put_array_el}, 1, OP_put_array_el, OP_iterator_close, "0"},
        // f's "check_var g" made "get_var g": the object in g is where the boolean would be
        {"put_var_strict", "'use strict'; var g = {}; function f() { g = 1; } f(); String(g)",
         {OP_push_1, OP_put_var_strict}, -5, OP_check_var, OP_get_var, "1"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        auto b = compile(c.source, "slots.js");
        bool damaged = false;
        for (auto it = b.begin(); !damaged; ++it) {
            it = std::search(it, b.end(), c.code.begin(), c.code.end());
            ASSERT_NE(it, b.end());
            const long at = (it - b.begin()) + c.at;
            if (at >= 0 && at < long(b.size()) && b[size_t(at)] == c.from) {
                b[size_t(at)] = c.to;
                damaged = true;
            }
        }
        CountedEngine e;
        std::string out;
        JSValue v = JS_EvalBuffer(e.ctx, "slots.js", b.data(), b.size());
        if (JS_IsException(v)) {
            out = "throw: " + takeException(e.ctx);
        } else {
            out = toString(e.ctx, v);
            JS_FreeValue(e.ctx, v);
        }
        EXPECT_EQ(out, c.result);
        // nothing may stay alive once the context is gone
        JS_FreeContext(e.ctx);
        e.ctx = nullptr;
        JS_RunGC(e.rt);
        JSMemoryUsage usage;
        JS_ComputeMemoryUsage(e.rt, &usage);
        EXPECT_EQ(usage.obj_count, 0) << "objects left after the context was freed";
    }
}

extern "C" void tw_verified_cache_stats(uint64_t* hits, uint64_t* misses);
extern "C" void tw_verified_cache_clear(void);

namespace {

struct CacheCounts {
    uint64_t hits = 0, misses = 0;
    static CacheCounts now() {
        CacheCounts c;
        tw_verified_cache_stats(&c.hits, &c.misses);
        return c;
    }
};

} // namespace

// A container verified once is known by the digest of what its verification reads: loading the same
// bytes again (in any runtime) skips the sweeps, other bytes are verified, damaged ones are never
// remembered, and only the latest 256 containers are kept.
TEST(BytecodeVerifier, VerifiedContainersAreRememberedByDigest) {
    tw_verified_cache_clear();
    auto source = [](int i) {
        // the private name leaves f to the full sweep, whose verdict is remembered
        return "var r = /a+" + std::to_string(i) +
               "/g; function f(x) { void class { #p; }; try { return x.y; } catch (e) { return " +
               std::to_string(i) + "; } finally { r.lastIndex = 0; } } f(null) + r.source;";
    };
    const auto first = compile(source(0), "cache.js");
    auto load = [](const std::vector<uint8_t>& b) {
        Engine e;
        return loadText(e.ctx, b, b.size());
    };
    CacheCounts before = CacheCounts::now();
    EXPECT_EQ(load(first), "");
    CacheCounts after = CacheCounts::now();
    EXPECT_EQ(after.misses - before.misses, 1u);
    EXPECT_EQ(after.hits - before.hits, 0u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(load(first), "");
    before = after;
    after = CacheCounts::now();
    EXPECT_EQ(after.hits - before.hits, 3u);
    EXPECT_EQ(after.misses - before.misses, 0u);
    {
        Engine e; // runs as compiled after a remembered load
        JSValue v = JS_EvalBuffer(e.ctx, "cache.js", first.data(), first.size());
        ASSERT_FALSE(JS_IsException(v)) << takeException(e.ctx);
        EXPECT_EQ(toString(e.ctx, v), "0a+0");
        JS_FreeValue(e.ctx, v);
    }

    // f's "x.y" made "drop; get_field": refused each time, never remembered
    auto damaged = first;
    const std::vector<uint8_t> tail = {OP_get_arg0, OP_get_field};
    auto it = std::search(damaged.begin(), damaged.end(), tail.begin(), tail.end());
    ASSERT_NE(it, damaged.end());
    *it = OP_drop;
    before = CacheCounts::now();
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(load(damaged).rfind("SyntaxError: invalid bytecode in function 'f': stack underflow", 0), 0u);
    after = CacheCounts::now();
    EXPECT_EQ(after.misses - before.misses, 2u);
    EXPECT_EQ(after.hits - before.hits, 0u);

    // 256 other containers push the first one out
    for (int i = 1; i <= 256; ++i)
        EXPECT_EQ(load(compile(source(i), "cache.js")), "") << i;
    before = CacheCounts::now();
    EXPECT_EQ(load(first), "");
    after = CacheCounts::now();
    EXPECT_EQ(after.misses - before.misses, 1u);
}

// Threads loading the same containers at once share what is remembered (run under ThreadSanitizer too).
TEST(BytecodeVerifier, VerifiedContainersAreSharedByThreads) {
    tw_verified_cache_clear();
    std::vector<std::vector<uint8_t>> containers;
    for (int i = 0; i < 4; ++i)
        // the private name leaves g to the full sweep
        containers.push_back(compile("function g(n) { void class { #p; }; let s = 0; for (let i = 0; i < n; i++) "
                                     "s += i; try { return s; } finally { n = 0; } } g(" +
                                         std::to_string(10 + i) + ");",
                                     "threads.js"));
    const CacheCounts before = CacheCounts::now();
    std::vector<std::thread> threads;
    std::vector<int> answers(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                const auto& b = containers[(t + round) % containers.size()];
                Engine e;
                JSValue v = JS_EvalBuffer(e.ctx, "threads.js", b.data(), b.size());
                int32_t n = 0;
                if (!JS_IsException(v) && JS_ToInt32(e.ctx, &n, v) == 0)
                    answers[t] += n;
                JS_FreeValue(e.ctx, v);
            }
        });
    }
    for (auto& th : threads)
        th.join();
    const CacheCounts after = CacheCounts::now();
    for (int t = 0; t < 8; ++t) {
        int expected = 0;
        for (int round = 0; round < 20; ++round) {
            const int n = 10 + (t + round) % 4;
            expected += n * (n - 1) / 2;
        }
        EXPECT_EQ(answers[t], expected) << t;
    }
    EXPECT_EQ(after.hits + after.misses - before.hits - before.misses, 160u);
    EXPECT_GE(after.hits - before.hits, 160u - 8u * 4u);
}

// Of an atom operand the sweep only reads whether it is an integer atom, and the digest keeps only that:
// a container whose operand names another string is known by the first one's digest, one whose operand
// became an integer atom is verified again (and refused where an integer atom is invalid).
TEST(BytecodeVerifier, DigestKeepsWhetherAtomsAreIntegers) {
    tw_verified_cache_clear();
    // the private name leaves f to the full sweep
    const auto first = compile("function f(o) { void class { #p; }; try { return o.alpha; } finally { o.n = 1; } }\n"
                               "var o = { alpha: 'a', n: 0 }; o[1] = 'one'; String(f(o)) + o.n;",
                               "atoms.js");
    auto run = [](const std::vector<uint8_t>& b) {
        Engine e;
        JSValue v = JS_EvalBuffer(e.ctx, "atoms.js", b.data(), b.size());
        std::string r = JS_IsException(v) ? takeException(e.ctx) : toString(e.ctx, v);
        JS_FreeValue(e.ctx, v);
        return r;
    };
    CacheCounts before = CacheCounts::now();
    EXPECT_EQ(run(first), "a1");
    EXPECT_EQ(run(first), "a1");
    CacheCounts after = CacheCounts::now();
    EXPECT_EQ(after.misses - before.misses, 1u);
    EXPECT_EQ(after.hits - before.hits, 1u);

    // the atom operands of "o.alpha" and "o.n = 1" (4 bytes after their opcodes)
    auto other = first;
    uint8_t* alpha = findOnce(other, {OP_get_arg0, OP_get_field});
    uint8_t* n = findOnce(other, {OP_push_1, OP_put_field});
    ASSERT_TRUE(alpha && n);
    std::memcpy(alpha + 2, n + 2, 4); // o.alpha read as o.n
    before = after;
    EXPECT_EQ(run(other), "01");
    after = CacheCounts::now();
    EXPECT_EQ(after.hits - before.hits, 1u);
    EXPECT_EQ(after.misses - before.misses, 0u);

    auto integer = first;
    const uint32_t one = 0x80000001u; // the integer atom 1
    std::memcpy(findOnce(integer, {OP_get_arg0, OP_get_field}) + 2, &one, 4); // o.alpha read as o[1]
    before = after;
    EXPECT_EQ(run(integer), "one1");
    after = CacheCounts::now();
    EXPECT_EQ(after.misses - before.misses, 1u);
    EXPECT_EQ(after.hits - before.hits, 0u);

    // a private name made from an integer atom: refused, though the same code with a string was verified
    const auto priv = compile("function mk() { try { return class { #x = 1; static has(o) { return #x in o; } }; }\n"
                              "  finally { mk.done = true; } }\n"
                              "mk().has(new (mk())());",
                              "private.js");
    EXPECT_EQ(run(priv), "false");
    auto damaged = priv;
    const std::vector<uint8_t> op = {OP_private_symbol};
    auto it = std::search(damaged.begin(), damaged.end(), op.begin(), op.end());
    ASSERT_NE(it, damaged.end());
    *(it + 4) |= 0x80; // the operand's top bit
    before = CacheCounts::now();
    const std::string err = run(damaged);
    after = CacheCounts::now();
    EXPECT_EQ(err.rfind("SyntaxError: invalid bytecode in function 'mk': invalid atom at pc ", 0), 0u) << err;
    EXPECT_EQ(after.hits - before.hits, 0u);
}

// Functions nested deeper than the reader's first frames, with more constants taken than its first
// positions hold: the pass grows both and still accepts every function.
TEST(BytecodeVerifier, ReadersPassGrowsPastItsFirstFrames) {
    std::string src;
    for (int depth = 0; depth < 40; ++depth)
        src += "function f" + std::to_string(depth) + "(x) { total += x;\n";
    src += "  var fs = [";
    for (int i = 0; i < 300; ++i)
        src += "() => " + std::to_string(i) + ", ";
    src += "]; return fs[299]();\n";
    for (int depth = 39; depth >= 0; --depth)
        src += "} return f" + std::to_string(depth) + "(" + std::to_string(depth) + ");\n";
    // the outermost "return" above is the script's: wrap it
    src = "var total = 0;\n(function () {\n" + src + "})() + total;";
    const auto b = compile(src, "deep.js");
    for (int pass = 1; pass >= 0; --pass) {
        tw_verified_cache_clear();
        tw_verify_set_reader_pass(pass);
        const uint64_t accepted = tw_verified_reader_accepted();
        Engine e;
        JSValue v = JS_EvalBuffer(e.ctx, "deep.js", b.data(), b.size());
        tw_verify_set_reader_pass(1);
        ASSERT_FALSE(JS_IsException(v)) << takeException(e.ctx);
        EXPECT_EQ(toString(e.ctx, v), std::to_string(299 + 39 * 40 / 2));
        JS_FreeValue(e.ctx, v);
        // 40 nested functions, 300 arrows, the wrapper and the script
        EXPECT_EQ(tw_verified_reader_accepted() - accepted, pass ? 342u : 0u);
    }
}

// A zero written over each byte of a module's tables (names become the null atom, counts and indexes 0):
// each load is refused with a clear error or gives a module that links, runs and makes its namespace, and
// once the context is freed the collector finds nothing left.
TEST(BytecodeVerifier, ZeroedModuleTableBytesLeaveNothingAlive) {
    const auto good = compile("export const one = 1;\nexport function two() { return 2; }\n"
                              "export { one as uno };\nexport default 3;",
                              "tables.js", tfbs::ScriptKind::Module);
    int built = 0, refused = 0;
    // the tables come before the module's function, which takes the rest
    for (size_t at = 12; at < std::min<size_t>(good.size(), 160); ++at) {
        auto b = good;
        b[at] = 0;
        JSRuntime* rt = script::ScriptEngine::newRuntime();
        JSContext* ctx = script::ScriptEngine::newContext(rt);
        JSValue m = JS_LoadBuffer(ctx, "tables.js", b.data(), b.size());
        if (JS_IsException(m)) {
            const std::string err = takeException(ctx);
            EXPECT_TRUE(isClearLoadError(err)) << "at " << at << ": " << err;
            ++refused;
        } else if (JS_VALUE_GET_TAG(m) == JS_TAG_MODULE) {
            // linked and run, then its namespace object made
            JSValue r = JS_EvalFunction(ctx, JS_DupValue(ctx, m));
            JSValue ns = JS_IsException(r) ? JS_EXCEPTION
                                           : JS_GetModuleNamespace(ctx, static_cast<JSModuleDef*>(JS_VALUE_GET_PTR(m)));
            if (JS_IsException(ns))
                JS_FreeValue(ctx, JS_GetException(ctx));
            else
                ++built;
            JS_FreeValue(ctx, ns);
            JS_FreeValue(ctx, r);
        }
        JS_FreeValue(ctx, m);
        JS_FreeContext(ctx);
        JS_RunGC(rt);
        JSMemoryUsage usage;
        JS_ComputeMemoryUsage(rt, &usage);
        EXPECT_EQ(usage.obj_count, 0) << "zero at " << at;
        script::ScriptEngine::freeRuntime(rt);
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(built, 0);
}

// A generator's initial yield inside a try block: once it has run, an exception comes to a handler
// the verifier followed as not started, where a second initial yield would suspend without a value and
// the generator would hand out what is below its stack. Refused by the reader's pass and the full sweep.
TEST(BytecodeVerifier, InitialYieldInsideATryBlockIsRefused) {
    const auto good = compile("function* g(f) { let x = 0; try { f(); } catch { x = 1; } return x; }\n"
                              "String(g(() => { throw 1; }).next().value);",
                              "iy.js");
    {
        Engine e;
        JSValue v = JS_EvalBuffer(e.ctx, "iy.js", good.data(), good.size());
        EXPECT_EQ(JS_IsException(v) ? takeException(e.ctx) : toString(e.ctx, v), "1");
        JS_FreeValue(e.ctx, v);
    }
    auto b = good;
    // the catch moves before the initial yield (its target kept), and the handler yields again
    ASSERT_TRUE(patchOnce(
        b, {OP_initial_yield, OP_set_loc_uninitialized, 0, 0, OP_push_0, OP_put_loc0, OP_catch, 10, 0, 0, 0},
        {OP_set_loc_uninitialized, 0, 0, OP_push_0, OP_put_loc0, OP_catch, 11, 0, 0, 0, OP_initial_yield}));
    ASSERT_TRUE(patchOnce(b, {OP_push_1, OP_dup, OP_put_loc_check, 0, 0, OP_drop},
                          {OP_initial_yield, OP_push_1, OP_put_loc_check, 0, 0, OP_nop}));
    const std::string kError = "SyntaxError: invalid bytecode in function 'g': initial yield inside a try block at pc ";
    for (int pass = 0; pass < 2; ++pass) {
        const std::string error = loadFresh(b, b.size(), pass);
        EXPECT_EQ(error.rfind(kError, 0), 0u) << error;
    }
    Engine e;
    JSValue v = JS_EvalBuffer(e.ctx, "iy.js", b.data(), b.size());
    EXPECT_TRUE(JS_IsException(v)) << "ran: " << toString(e.ctx, v);
    EXPECT_EQ(JS_IsException(v) ? takeException(e.ctx).rfind(kError, 0) : 1u, 0u);
    JS_FreeValue(e.ctx, v);
}
