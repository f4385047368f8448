// The back-end kit of the vector renderer. Here a CPU device stands in for the GPU one: it records the
// calls of a frame and rasterises them at flush into a premultiplied RGBA8 target.
// Threads: everything is called on the thread that draws (the view's), except mtvrRenderFrame(Damage), which may
// come from one other thread (a render thread). The device has one lock: a frame holds it from its first call to
// its flush, a render while it rasterises, each other entry for its own work; a render from another thread waits
// for a frame being recorded, and a paint or texture change waits for a render in progress (mtvrRepaintDue does
// not). The host changes its layer record and reads its pixels only while no render runs, and deletes the
// context only when no render can start any more.
#pragma once

#include "tvr/tvr.h"

#ifdef __cplusplus
extern "C" {
#endif

// Creation flags.
enum MTVRcreateFlags {
    MTVR_ANTIALIAS = 1 << 0,       // anti-aliased shading (fringes are built)
    MTVR_STENCIL_STROKES = 1 << 1, // every pixel of one stroke is blended once
    MTVR_DEBUG = 1 << 2,           // the kit reports its own errors (into the engine's log inside the engine)
    MTVR_PLAIN_GLYPHS = 1 << 3,    // glyph quads are rasterised as triangles, without cached masks (for checks)
    MTVR_GENERAL_IMAGES = 1 << 4,  // image paints are sampled pixel by pixel, without row fast paths (for checks)
    MTVR_GENERAL_FILLS = 1 << 5,   // pixel-aligned rectangles are filled with their edge fringe like any shape (checks)
    MTVR_DAMAGE = 1 << 6,          // a flush to the screen redraws only the pixels its calls changed since the last one
                                   // (the target keeps the last frame's pixels); the others are left
    MTVR_RECORD = 1 << 7,          // a flush of screen calls only records the frame: mtvrRenderFrame rasterises it
};

// An output buffer the host owns, named by the "layer" handle of tvrCreateMTL: premultiplied RGBA8,
// `stride` bytes per row. Without a layer the kit draws into a buffer of its own, sized by the viewport.
typedef struct MTVRlayer {
    unsigned char* pixels;
    int width;
    int height;
    int stride;
} MTVRlayer;

// An off-screen target; its first field is the image under which it draws back as a pattern.
typedef struct MTVRframebuffer {
    int image;
    TVRcontext* ctx;
} MTVRframebuffer;

TVR_EXPORT TVRcontext* tvrCreateMTL(void* metalLayer, int flags, float pixelRatio);
TVR_EXPORT void tvrDeleteMTL(TVRcontext* ctx);
// The target is cleared to the colour, premultiplied by its alpha, when a frame is flushed to the screen.
TVR_EXPORT void mtvrClearWithColor(TVRcontext* ctx, TVRcolor color);

// MTVR_DAMAGE: the next flush to the screen redraws the whole target.
TVR_EXPORT void mtvrRepaintAll(TVRcontext* ctx);
// MTVR_DAMAGE: 1 when a screen frame was flushed and the next one draws whole (mtvrRepaintAll, or the layer
// record names other pixels, size or stride).
TVR_EXPORT int mtvrRepaintDue(TVRcontext* ctx);
// The device pixels that the last frame drawn to the screen (at its flush, or with MTVR_RECORD by mtvrRenderFrame)
// may have changed (width or height 0: none); 0 before the first such frame. Without MTVR_DAMAGE the whole target.
TVR_EXPORT int mtvrDamagedRect(TVRcontext* ctx, int* x, int* y, int* width, int* height);

// MTVR_RECORD: rasterises the frame recorded last into the target, with the textures as they were when it was
// recorded (a texture changed or deleted since is kept for it); a frame recorded after another that was not
// rasterised takes its place. 1 when a frame was rasterised, 0 when none waited. Frames that also draw into frame
// buffers, and frame-buffer frames, are rasterised at their flush.
TVR_EXPORT int mtvrRenderFrame(TVRcontext* ctx);
// mtvrRenderFrame, and when a frame was rasterised its damaged rectangle (as mtvrDamagedRect gives it right
// after, read under the same hold of the device).
TVR_EXPORT int mtvrRenderFrameDamage(TVRcontext* ctx, int* x, int* y, int* width, int* height);
// mtvrRenderFrame, and when a frame was rasterised the same pixels as at most `capacity` rectangles (x, y, width,
// height each, in rects; at most 4), none overlapping another, in *count (0: none changed).
TVR_EXPORT int mtvrRenderFrameRects(TVRcontext* ctx, int* rects, int capacity, int* count);
// From any thread, without waiting: the screen target is not written any more, by no flush and no render. A render
// in progress stops before its next call or band of 64 rows of a clear (the pixels it drew so far stay); later
// renders draw nothing and answer 0. For good: the host may free or reuse its layer once no render runs.
TVR_EXPORT void mtvrStopScreen(TVRcontext* ctx);
TVR_EXPORT int mtvrScreenStopped(TVRcontext* ctx);
// MTVR_RECORD: gives up the recorded frame, for one about to be recorded in its place (its textures are then no
// longer kept when they change).
TVR_EXPORT void mtvrDropFrame(TVRcontext* ctx);
// MTVR_RECORD: 1 while a recorded frame waits for mtvrRenderFrame.
TVR_EXPORT int mtvrFramePending(TVRcontext* ctx);
// Holds the device for the calling thread across several frames, until as many mtvrReleaseDevice: a render from
// another thread waits, so that frames recorded one after another (a frame painted again) are rendered as the
// last of them, never one between.
TVR_EXPORT void mtvrHoldDevice(TVRcontext* ctx);
TVR_EXPORT void mtvrReleaseDevice(TVRcontext* ctx);

TVR_EXPORT MTVRframebuffer* mtvrCreateFramebuffer(TVRcontext* ctx, int width, int height, int imageFlags);
// Drawing goes into the frame buffer's image until another is bound; null binds the screen again.
TVR_EXPORT void mtvrBindFramebuffer(MTVRframebuffer* fb);
TVR_EXPORT void mtvrBindScreen(TVRcontext* ctx);
TVR_EXPORT void mtvrDeleteFramebuffer(MTVRframebuffer* fb);

// Read-back of the screen target (premultiplied RGBA8, 4·w bytes per row); 0 when out of range.
TVR_EXPORT int mtvrTargetSize(TVRcontext* ctx, int* width, int* height);
TVR_EXPORT int mtvrReadPixels(TVRcontext* ctx, int x, int y, int width, int height, unsigned char* dst);
// Read-back of a texture's texels as stored (1 or 4 bytes each); 0 for an unknown image.
TVR_EXPORT int mtvrReadImage(TVRcontext* ctx, int image, unsigned char* dst);

// PNG of the screen target, un-premultiplied; 0 on failure.
TVR_EXPORT int mtvrWritePNG(TVRcontext* ctx, const char* path);
TVR_EXPORT int mtvrWritePNGPixels(const char* path, int width, int height, const unsigned char* premultiplied,
                                  int stride);

#ifdef __cplusplus
}
#endif
