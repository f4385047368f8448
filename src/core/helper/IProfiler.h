#pragma once
// The profiler interface behind tovri::Profiler; every operation does nothing by default.

namespace tovri {

class IProfiler {
public:
    virtual void enable() {}
    virtual void frameStart() {}
    virtual void beginProfiler(unsigned line, const char* file, const char* function, const char* name) {}
    virtual void endProfiler() {}
    virtual void enterScript() {}
    virtual void leaveScript() {}
    virtual void logOutput(const char* text) {}
};

// The do-nothing profiler.
extern IProfiler gDummyProfiler;

} // namespace tovri
