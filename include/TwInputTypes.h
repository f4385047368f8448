#pragma once
// Input records the host hands to a view: touch points and mouse buttons.

#include <stdint.h>

#ifdef __cplusplus
namespace tovri {
#endif

// Phase of one touch point; 2 changes nothing.
enum ETouchPhase {
    ETouchPhase_Start = 0,
    ETouchPhase_Move = 1,
    ETouchPhase_End = 3,
    ETouchPhase_Cancel = 4,
};

// One touch point: the host's pointer id, its position in view pixels and its phase.
struct TouchData {
    int32_t id;
    float x;
    float y;
    int32_t phase;
};

// Mouse button bits; bit 0 presses, drags and clicks.
enum MouseButton {
    MouseButton_None = 0,
    MouseButton_Left = 1,
    MouseButton_Right = 2,
    MouseButton_Middle = 4,
};

#ifdef __cplusplus
} // namespace tovri
#endif
