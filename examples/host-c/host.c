/* A C host of the engine, built against the installed engine with pkg-config only (see the Makefile).
   usage: host-c PAGE.tov OUT.png
   It starts the engine, lets the built-in renderer draw a compiled page (examples/page.html) into the host's own
   pixels, clicks the first box, presses a key, posts a message, waits for the page's answers through the host
   window, checks the pixels, writes them as OUT.png and shuts down. Exit status 0 when every step worked. */
#define _POSIX_C_SOURCE 200809L /* nanosleep */

#include <IHostWindow.h>
#include <TwKit.h>
#include <TwViewDeviceParam.h>
#include <metal/mtvr.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum { kWidth = 320, kHeight = 240, kMaxMessages = 16 };

/* What the host window heard from the engine. */
typedef struct Host {
    int loads;
    int failedLoads;
    int messageCount;
    char messages[kMaxMessages][64];
} Host;

static void onLog(int group, int level, const char* text) {
    if (level >= 2) /* warnings and errors */
        fprintf(stderr, "host-c: [%s] %s\n", group == 1 ? "script" : "engine", text);
}

/* Declines every load: the engine's own loaders read the page file. */
static bool onLoadFile(int windowId, const char* url, TwFileLoadedFn done) {
    (void)windowId, (void)url, (void)done;
    return false;
}

static void onLoadComplete(void* user, const char* url, int code) {
    Host* host = (Host*)user;
    host->loads++;
    if (code != 0 && code != 200) {
        host->failedLoads++;
        fprintf(stderr, "host-c: %s did not load (code %d)\n", url, code);
    }
}

/* A page's external.sendMessage(text). */
static void onMessage(void* user, const char* text) {
    Host* host = (Host*)user;
    printf("host-c: page says \"%s\"\n", text);
    if (host->messageCount < kMaxMessages)
        snprintf(host->messages[host->messageCount++], sizeof(host->messages[0]), "%s", text);
}

static int heard(const Host* host, const char* text) {
    for (int i = 0; i < host->messageCount; ++i)
        if (strcmp(host->messages[i], text) == 0)
            return 1;
    return 0;
}

/* One frame, on the view's thread: script timers and events, layout and style, then painting and rendering. */
static void frame(uint32_t view) {
    twViewTick(view);
    twViewPaint(view, 1);
    twViewRenderFrame(view);
}

/* Frames (about one a millisecond, for at most 10 s) until the page has said text. */
static int waitFor(uint32_t view, const Host* host, const char* text) {
    const struct timespec pause = {0, 1000000};
    for (int i = 0; i < 10000; ++i) {
        frame(view);
        if (heard(host, text) || host->failedLoads)
            return heard(host, text);
        nanosleep(&pause, NULL);
    }
    fprintf(stderr, "host-c: the page did not say \"%s\"\n", text);
    return 0;
}

/* The pixel at (x, y) is the opaque colour r, g, b (the layer holds premultiplied RGBA8). */
static int pixelIs(const unsigned char* pixels, int x, int y, int r, int g, int b) {
    const unsigned char* p = pixels + ((size_t)y * kWidth + (size_t)x) * 4;
    const int ok = abs(p[0] - r) <= 2 && abs(p[1] - g) <= 2 && abs(p[2] - b) <= 2 && p[3] == 255;
    if (!ok)
        fprintf(stderr, "host-c: pixel %d,%d is %d %d %d %d, not %d %d %d\n", x, y, p[0], p[1], p[2], p[3], r, g, b);
    return ok;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: host-c PAGE.tov OUT.png\n");
        return 2;
    }
    const char* writable = getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp";
    static TwPluginImp imp = {onLoadFile, NULL, onLog}; /* borrowed by the engine until twShutdown */
    if (!twStartupSimple(&imp, writable, "host-c")) {
        fprintf(stderr, "host-c: the engine did not start\n");
        return 1;
    }
    /* The family of text that names no font-family. */
    twInnerRenderSetFontDefaultName(0, "DejaVu Sans");

    /* The built-in renderer draws into the host's pixels: no drawing interface, a device record with a layer. */
    unsigned char* pixels = calloc((size_t)kWidth * kHeight, 4);
    MTVRlayer layer = {pixels, kWidth, kHeight, kWidth * 4};
    TwViewDeviceParam device = TW_VIEW_DEVICE_PARAM_INIT;
    device.renderType = TwRenderType_metal;
    device.layer = &layer;

    Host host;
    memset(&host, 0, sizeof(host));
    TwHostWindowFuncs funcs;
    memset(&funcs, 0, sizeof(funcs));
    funcs.size = sizeof(funcs);
    funcs.user = &host;
    funcs.onLoadComplete = onLoadComplete;
    funcs.onMessage = onMessage;
    TwHostWindow* window = twHostWindowCreate(&funcs);

    const uint32_t view = twViewCreate(0); /* this thread is now the view's thread */
    twViewInit(view, window, NULL, kWidth, kHeight, &device);
    int ok = pixels && window && view && twViewLoadPageFromUrl(view, argv[1]) == 0 && waitFor(view, &host, "ready");

    if (ok) { /* a click on the first box: press and release at one point */
        twViewMouseEvent(view, 60, 60, 0, MouseButton_Left, true);
        twViewMouseEvent(view, 60, 60, 0, MouseButton_Left, false);
        ok = waitFor(view, &host, "clicked");
    }
    if (ok) { /* a key: down and up; the clicked box has the focus */
        twViewKeyEvent(view, 65, 0, true);
        twViewKeyEvent(view, 65, 0, false);
        ok = waitFor(view, &host, "key 65");
    }
    if (ok) { /* a message to the page, which echoes it */
        twViewPostMessage(view, "hello", 0);
        ok = waitFor(view, &host, "echo hello");
    }
    if (ok) {
        frame(view); /* the last change painted */
        ok = pixelIs(pixels, 10, 10, 255, 255, 255) && pixelIs(pixels, 60, 60, 255, 0, 0) &&
             pixelIs(pixels, 160, 60, 0, 255, 0) && pixelIs(pixels, 260, 60, 0, 0, 255);
    }
    if (ok && !mtvrWritePNGPixels(argv[2], kWidth, kHeight, pixels, kWidth * 4)) {
        fprintf(stderr, "host-c: cannot write %s\n", argv[2]);
        ok = 0;
    }

    /* Shut down in order: the view, then its host window, then the engine; nothing is called after. */
    twViewDestroy(view);
    twHostWindowDestroy(window);
    twShutdown();
    free(pixels);
    if (ok)
        printf("host-c: wrote %s\n", argv[2]);
    return ok ? 0 : 1;
}
