#pragma once
// Static forwarders to the engine's profiler (the extension's, or the do-nothing one).

#include "core/helper/IProfiler.h"

namespace tovri {

class Profiler {
public:
    static void frameStart();
    static void begin(unsigned line, const char* file, const char* function, const char* name);
    static void end();
    static void enterScript();
    static void leaveScript();
    static void logOutput(const char* text);

    // The engine container installs its profiler at creation and null at teardown (calls then do nothing).
    static void setImplement(IProfiler* profiler);
    static IProfiler* getImplement();

    // Scope guard: begin at construction, end at destruction.
    class Watcher {
    public:
        Watcher(unsigned line, const char* file, const char* function, const char* name) {
            begin(line, file, function, name);
        }
        ~Watcher() { end(); }
        Watcher(const Watcher&) = delete;
        Watcher& operator=(const Watcher&) = delete;
    };
};

} // namespace tovri

#define TW_PROFILER_CAT2(a, b) a##b
#define TW_PROFILER_CAT(a, b) TW_PROFILER_CAT2(a, b)
// A profiler scope named "Class::method" around the rest of the block.
#define TW_PROFILE_SCOPE(function, name)                                                                               \
    ::tovri::Profiler::Watcher TW_PROFILER_CAT(twProfilerScope, __LINE__)(__LINE__, __FILE__, function, name)
