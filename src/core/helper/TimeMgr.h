#pragma once
// The window clock, on the engine time base. Used on its window's thread only.

namespace tovri {

class TimeMgr {
public:
    TimeMgr();
    void reset();
    // delta = seconds since the stored time (0.01 when the stored time is not above 0); then time = now.
    void tick();
    float deltaTime() const { return mDelta; }
    float time() const { return mTime; }

private:
    float mTime;
    float mDelta;
};

} // namespace tovri
