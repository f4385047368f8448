#pragma once
// The host's device description, given with twViewInit when the engine is to draw with its built-in renderer.
// Borrowed for the duration of the call.

#include <cstdint>

namespace tovri {

enum TwRenderType : uint32_t {
    TwRenderType_metal = 0x40, // the built-in renderer on the Metal back end (here the CPU device)
};

struct TwViewDeviceParam {
    int32_t version = 0;          // not read by the engine
    uint32_t renderType = 0;      // TwRenderType bits; 0 counts as TwRenderType_metal when a manager is chosen
    float scale = 1.0f;           // device pixel ratio
    void* layer = nullptr;        // the layer to draw into; with the CPU device an MTVRlayer (the host's pixels)
    void* handle = nullptr;       // not read by the engine
    uint16_t capability = 0x0101; // reported by the built-in renderer's queryCapability
};

} // namespace tovri
