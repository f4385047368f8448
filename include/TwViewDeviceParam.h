/* The host's device description, given with twViewInit when the engine is to draw with its built-in renderer.
   Borrowed for the duration of the call. Compiles as C and C++; in C start from TW_VIEW_DEVICE_PARAM_INIT, which
   holds the same defaults as the C++ record. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define TW_DEVICE_DEFAULT(value) = value
namespace tovri {
#else
#define TW_DEVICE_DEFAULT(value)
#endif

#ifdef __cplusplus
enum TwRenderType : uint32_t {
#else
enum TwRenderType {
#endif
    TwRenderType_metal = 0x40, /* the built-in renderer on the Metal back end (here the CPU device) */
};

typedef struct TwViewDeviceParam {
    int32_t version TW_DEVICE_DEFAULT(0);          /* not read by the engine */
    uint32_t renderType TW_DEVICE_DEFAULT(0);      /* TwRenderType bits; 0 counts as TwRenderType_metal */
    float scale TW_DEVICE_DEFAULT(1.0f);           /* device pixel ratio */
    void* layer TW_DEVICE_DEFAULT(NULL);           /* the layer to draw into; with the CPU device an MTVRlayer */
    void* handle TW_DEVICE_DEFAULT(NULL);          /* not read by the engine */
    uint16_t capability TW_DEVICE_DEFAULT(0x0101); /* reported by the built-in renderer's queryCapability */
} TwViewDeviceParam;

#ifdef __cplusplus
} // namespace tovri
#endif
#undef TW_DEVICE_DEFAULT

/* The defaults, for a C host: TwViewDeviceParam device = TW_VIEW_DEVICE_PARAM_INIT; */
#define TW_VIEW_DEVICE_PARAM_INIT                                                                                      \
    { 0, 0, 1.0f, NULL, NULL, 0x0101 }
