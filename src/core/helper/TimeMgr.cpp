/*
 * Keeps a clock in float seconds: reset() starts it at the present with a zero step, and tick()
 * moves it on and records the step.
 */
#include "core/helper/TimeMgr.h"

#include "common/private/BxUtil.h"
#include "core/helper/Profiler.h"

namespace tovri {

TimeMgr::TimeMgr() : mTime(bxutil::getTimeFromStart()), mDelta(0.0f) {}

void TimeMgr::reset() {
    mTime = bxutil::getTimeFromStart();
    mDelta = 0.0f;
}

void TimeMgr::tick() {
    Profiler::Watcher watcher(__LINE__, __FILE__, "tick", "TimeMgr::tick");
    float d = mTime <= 0.0f ? 0.01f : bxutil::getTimeFromStart() - mTime;
    mDelta = d;
    mTime = bxutil::getTimeFromStart();
}

} // namespace tovri
