/*
 * Passes profiling calls on to whichever profiler is installed, starting with a default object so
 * that calls work before setImplement. Each forwarder fetches the pointer once and skips the call
 * when it is null.
 */
#include "core/helper/Profiler.h"

#include <atomic>

namespace tovri {

IProfiler gDummyProfiler;

namespace {
std::atomic<IProfiler*> sProfiler{&gDummyProfiler};
}

// Only the pointer is kept, and nothing here deletes it. The profiler must outlive any call that
// has already fetched it.
void Profiler::setImplement(IProfiler* profiler) {
    sProfiler.store(profiler, std::memory_order_release);
}

IProfiler* Profiler::getImplement() {
    return sProfiler.load(std::memory_order_acquire);
}

void Profiler::frameStart() {
    if (IProfiler* p = getImplement())
        p->frameStart();
}

void Profiler::begin(unsigned line, const char* file, const char* function, const char* name) {
    if (IProfiler* p = getImplement())
        p->beginProfiler(line, file, function, name);
}

void Profiler::end() {
    if (IProfiler* p = getImplement())
        p->endProfiler();
}

void Profiler::enterScript() {
    if (IProfiler* p = getImplement())
        p->enterScript();
}

void Profiler::leaveScript() {
    if (IProfiler* p = getImplement())
        p->leaveScript();
}

void Profiler::logOutput(const char* text) {
    if (IProfiler* p = getImplement())
        p->logOutput(text);
}

} // namespace tovri
