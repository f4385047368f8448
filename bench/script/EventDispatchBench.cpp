// Dispatch of a mousemove through a 20-deep chain of elements with a script listener at each level: time per
// dispatch, native allocations per dispatch, and memory (RSS, live script objects, live events) after 1e5
// dispatches. The peer is the same chain with a plain QuickJS C-side call of each listener (no event object).
//   bench/script/run_events.sh build/rel
#include "ScriptCompiler.h"
#include "core/helper/ThreadData.h"
#include "core/html/dom/H5Element.h"
#include "core/html/events/ElementEvent.h"
#include "core/html/window/H5Window.h"
#include "core/script/page/ScriptState.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// Raised by the replaced operator new below, which array new also reaches by default. Code that
// calls malloc directly is not counted.
std::atomic<long long> gAllocations{0};
std::atomic<long long> gLiveEvents{0};

// Gives main a way to call fireon; the handler name carries the "on" prefix, while the listeners
// are registered as plain "mousemove".
class Level : public tovri::H5Element {
public:
    Level() : H5Element(nullptr, false) {}
    bool fire(const tovri::ObjectPtr<tovri::ElementEvent>& e) { return fireon("onmousemove", e, true); }
};

// Constructions minus destructions give the live events, so a count above zero at the end means
// something still holds a reference.
class CountedMove : public tovri::MouseMoveEvent {
public:
    CountedMove(tovri::EventTarget* t, int x, int y) : MouseMoveEvent(t, "mousemove", x, y) { ++gLiveEvents; }
    ~CountedMove() override { --gLiveEvents; }
};

long rssKb() {
    FILE* f = fopen("/proc/self/statm", "r");
    if (!f)
        return -1;
    // The second field of statm is the resident size in pages, taken as 4 KiB each: 2,500 pages
    // give 10,000. Any negative result means there was no reading.
    long pages = 0, resident = 0;
    if (fscanf(f, "%ld %ld", &pages, &resident) != 2)
        resident = -1;
    fclose(f);
    return resident * 4;
}

} // namespace

void* operator new(size_t n) {
    ++gAllocations;
    // malloc(0) may return null, so a zero size asks for one byte and null can only mean failure.
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
// The sized form has to be replaced too, so that memory from malloc always goes back through free.
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}

int main(int argc, char** argv) {
    const bool peer = argc > 1 && std::strcmp(argv[1], "plain") == 0;
    const int count = argc > 2 ? std::atoi(argv[2]) : 100000;
    tovri::hf_setMainThreadID();
    tovri::NameString::init();
    auto* window = new tovri::H5Window(900);
    if (!window->initScriptEnv())
        return 1;
    script::ScriptState& state = *window->scriptState();
    JSContext* ctx = state.getContext();
    JSRuntime* rt = JS_GetRuntime(ctx);

    std::vector<tovri::ObjectPtr<Level>> chain;
    for (int i = 0; i < 20; ++i) {
        chain.emplace_back(new Level());
        // chain[0] is the innermost element and chain[19] the outermost; events are fired at
        // chain[0].
        if (i > 0)
            chain[i - 1]->setParent(chain[i].get());
    }
    std::vector<uint8_t> code;
    tfbs::ScriptCompileOptions options;
    tfbs::compileScript("var sum = 0; var listener = function(e) { sum += e.clientX; };", "bench.js", options, code);
    state.doBuffer(code.data(), unsigned(code.size()), "bench.js");
    script::ScriptVar listener = state.get("listener");
    // All 20 levels share one function, so a dispatch that reaches each level adds clientX to sum
    // 20 times.
    for (auto& level : chain)
        level->addEventListener(stringT("mousemove"), listener);

    // (i & 7) + 1 cycles through 1 to 8, for example 2 for i = 9, in both modes.
    auto runOnce = [&](int i) {
        if (peer) {
            // The same 20 listener calls, each with a plain number, no event object.
            for (int l = 0; l < 20; ++l)
                listener.call(JS_UNDEFINED, (i & 7) + 1);
        } else {
            // The event is made anew for each dispatch, so its allocation counts in the result;
            // this reference is dropped when the lambda returns.
            tovri::ObjectPtr<tovri::ElementEvent> e(new CountedMove(chain[0].get(), (i & 7) + 1, 1));
            chain[0]->fire(e);
        }
    };
    // Warm-up, so that one-time allocations fall before the baseline.
    for (int i = 0; i < 2000; ++i)
        runOnce(i);
    // Collecting before both snapshots keeps unreachable cycles out of the comparison.
    JS_RunGC(rt);
    JSMemoryUsage before;
    JS_ComputeMemoryUsage(rt, &before);
    const long rssBefore = rssKb();
    const long long allocBefore = gAllocations.load();
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i)
        runOnce(i);
    const auto t1 = std::chrono::steady_clock::now();
    // Read before the second collection, so that only the dispatches are counted.
    const long long allocs = gAllocations.load() - allocBefore;
    JS_RunGC(rt);
    JSMemoryUsage after;
    JS_ComputeMemoryUsage(rt, &after);
    const long rssAfter = rssKb();
    const double ns = std::chrono::duration<double, std::nano>(t1 - t0).count() / count;
    std::printf("%s dispatches=%d ns_per_dispatch=%.0f native_allocs_per_dispatch=%.2f rss_kb_before=%ld "
                "rss_kb_after=%ld js_objects_before=%lld js_objects_after=%lld js_memory_before=%lld "
                "js_memory_after=%lld live_events=%lld\n",
                peer ? "plain" : "engine", count, ns, double(allocs) / count, rssBefore, rssAfter,
                (long long)before.obj_count, (long long)after.obj_count, (long long)before.memory_used_size,
                (long long)after.memory_used_size, gLiveEvents.load());
    // The listener value and the elements go before the window that supplied the script state,
    // since a script value must not be freed after its runtime.
    listener.free();
    chain.clear();
    delete window;
    return 0;
}
