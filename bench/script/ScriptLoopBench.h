#pragma once
// The script benchmarks' loop: a compiled script that runs a body 1e6 times on globalThis.target, timed per pass.

#include "ScriptCompiler.h"
#include "core/helper/ThreadData.h"
#include "core/script/page/ScriptState.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

// The loop "for 1e6 times { body }" with o = globalThis.target and a sum s, compiled; the script answers s.
inline std::vector<uint8_t> compileLoop(const std::string& body) {
    std::vector<uint8_t> out;
    tfbs::ScriptCompileOptions options;
    tfbs::compileScript("(function () { var o = globalThis.target; var s = 0; for (var i = 0; i < 1000000; i++) { " +
                            body + " } return s; })()",
                        "bench.js", options, out);
    return out;
}

// Runs the loop of body in state once per benchmark pass; `counter` is the time of one loop step in ns. Then
// closes state and clears the thread's window mark.
inline void timeLoop(benchmark::State& st, script::ScriptState& state, const std::string& body, const char* counter) {
    const std::vector<uint8_t> code = compileLoop(body);
    for (auto _ : st) {
        script::ScriptVar r = state.doBuffer(code.data(), unsigned(code.size()), "bench.js");
        benchmark::DoNotOptimize(r.asInt());
    }
    st.counters[counter] =
        benchmark::Counter(1e6 * st.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.close();
    tovri::hf_clearMainThreadID();
}
