#pragma once
// The process set-up of the engine benchmarks, done once: this thread as the window thread and the interned names.

#include "core/helper/NameString.h"
#include "core/helper/ThreadData.h"

inline void setUpEngineBench() {
    static bool done = [] {
        tovri::hf_setMainThreadID();
        tovri::NameString::init();
        return true;
    }();
    (void)done;
}
