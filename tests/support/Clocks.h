#pragma once
// Clocks for bounds in tests. A bound on the amount of work uses processor time, which does not grow while a
// loaded machine runs other programs; waiting for an event polls until it holds, with a deadline of seconds
// that only a hang reaches.

#include <time.h>

#include <chrono>
#include <thread>

namespace clocks {

// Seconds of processor time used by the calling thread.
inline double threadCpu() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Seconds of processor time used by every thread of the process.
inline double processCpu() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Seconds on the wall clock since it was made.
class Wall {
public:
    Wall() : mStart(std::chrono::steady_clock::now()) {}
    double seconds() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - mStart).count(); }

private:
    std::chrono::steady_clock::time_point mStart;
};

// Runs step() and sleeps a millisecond until done() holds or `seconds` of wall time pass; answers done().
template <typename Done, typename Step> bool pollUntil(Done done, Step step, double seconds = 60.0) {
    const Wall wall;
    while (!done() && wall.seconds() < seconds) {
        step();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

} // namespace clocks
