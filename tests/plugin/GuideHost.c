/* A C host, as the guide describes one: its host window is a function table, and its callbacks call the view
   functions (destroy, close, load, post) from inside the engine's call. */
#include "GuideHost.h"

#include <IHostWindow.h>
#include <TwKit.h>
#include <TwViewDeviceParam.h>
#include <metal/mtvr.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Drives the engine through its C interface in four separate runs: callbacks that act on their own
   view, an echo loop, a painted page and typed input. A run creates its view, binds it with
   twViewInit, loads a page from memory and then moves it on with ticks. Where there is a host
   window, its callbacks find their state through the table's user pointer, which refers to a local
   of the run, so the view is destroyed before that run returns normally. A nonzero result names
   the step that failed. */
typedef struct HostA {
    int action;
    uint32_t view;
    int acted;
    CallbackRun* run;
} HostA;

/* Adds the text whole or not at all, keeping room for the terminator: with 249 characters used
   "close;" still fits in the 256 bytes, with 250 it is dropped. */
static void appendHeard(CallbackRun* run, const char* text) {
    const size_t used = strlen(run->heardA);
    if (used + strlen(text) < sizeof(run->heardA))
        memcpy(run->heardA + used, text, strlen(text) + 1);
}

static void act(HostA* host) {
    if (host->acted)
        return;
    /* Set before the view call, so a callback which that call sets off cannot act a second time.
       It also ends the wait loop in callbackHostRun. */
    host->acted = 1;
    switch (host->action) {
    case CallbackAction_DestroyOnMessage:
    case CallbackAction_DestroyOnClose:
        host->run->answer = twViewDestroy(host->view);
        break;
    case CallbackAction_CloseOnMessage:
        host->run->answer = twViewClose(host->view);
        break;
    case CallbackAction_LoadBlankOnMessage:
        host->run->answer = twViewLoadPageFromUrl(host->view, "about:blank");
        break;
    }
    /* Asked for even when the view was just destroyed: the tick must be refused while the page's
       script is still on the stack. */
    host->run->inCallbackTick = twViewTick(host->view);
}

static void onMessageA(void* user, const char* text) {
    HostA* host = (HostA*)user;
    /* Holds a text of up to 54 characters with its prefix and semicolon; snprintf cuts a longer
       one. */
    char line[64];
    snprintf(line, sizeof(line), "message:%s;", text);
    appendHeard(host->run, line);
    /* "after" is recorded but triggers nothing, and the destroy-on-close case leaves the acting to
       onCloseA. */
    if (strcmp(text, "go") == 0 && host->action != CallbackAction_DestroyOnClose)
        act(host);
}

static void onCloseA(void* user) {
    HostA* host = (HostA*)user;
    appendHeard(host->run, "close;");
    if (host->action == CallbackAction_DestroyOnClose)
        act(host);
}

static void onLoadA(void* user, const char* url, int code) {
    HostA* host = (HostA*)user;
    char line[96];
    snprintf(line, sizeof(line), "load:%s:%d;", url, code);
    appendHeard(host->run, line);
}

static void onMessageB(void* user, const char* text) {
    if (strncmp(text, "pong:", 5) == 0)
        ++*(int*)user;
}

int callbackHostRun(int action, const uint8_t* pageA, uint32_t sizeA, const uint8_t* pageB, uint32_t sizeB,
                    CallbackRun* run) {
    /* Also makes heardA an empty string, which the strlen in appendHeard relies on. */
    memset(run, 0, sizeof(*run));
    /* The view id stays 0 until the view exists, because the window's table needs this struct's
       address first. */
    HostA hostA = {action, 0, 0, run};
    int pongs = 0;
    TwHostWindowFuncs funcsA = {0};
    funcsA.size = sizeof(funcsA);
    funcsA.user = &hostA;
    funcsA.onMessage = onMessageA;
    funcsA.onClose = onCloseA;
    funcsA.onLoadComplete = onLoadA;
    TwHostWindowFuncs funcsB = {0};
    funcsB.size = sizeof(funcsB);
    funcsB.user = &pongs;
    funcsB.onMessage = onMessageB;
    TwHostWindow* windowA = twHostWindowCreate(&funcsA);
    TwHostWindow* windowB = twHostWindowCreate(&funcsB);
    const uint32_t a = twViewCreate(0);
    const uint32_t b = twViewCreate(0);
    if (!windowA || !windowB || !a || !b)
        return 1;
    hostA.view = a;
    twViewInit(a, windowA, NULL, 64, 64, NULL);
    twViewInit(b, windowB, NULL, 64, 64, NULL);
    if (twViewLoadPageFromData(b, pageB, sizeB, "b.html") != 0 || twViewLoadPageFromData(a, pageA, sizeA, "a.html"))
        return 2;
    /* A's page acts from a timer: the callback runs inside a tick. */
    for (int i = 0; i < 200 && !hostA.acted; ++i)
        twViewTick(a);
    if (!hostA.acted)
        return 3;
    /* The destroyed view's host window is freed as soon as the engine's call returned. */
    if (action == CallbackAction_DestroyOnMessage || action == CallbackAction_DestroyOnClose) {
        /* Cleared afterwards so that the destroy at the end of the run is not handed the freed
           window again. */
        twHostWindowDestroy(windowA);
        windowA = NULL;
    }
    /* The id is a plain number, so it can still be passed after the destroy to see what a gone
       view answers. */
    run->tickAfterA = twViewTick(a);
    for (int i = 0; i < 3; ++i)
        twViewPostMessage(b, "ping", 0);
    /* A is ticked along with B, so B has to answer its posts whatever state A was left in. */
    for (int i = 0; i < 20; ++i) {
        twViewTick(a);
        twViewTick(b);
    }
    run->pongsB = pongs;
    /* For a view destroyed in its callback this is the second destroy; in the other cases it is
       the real one. */
    run->destroyAgainA = twViewDestroy(a);
    run->destroyB = twViewDestroy(b);
    twHostWindowDestroy(windowA);
    twHostWindowDestroy(windowB);
    return 0;
}

typedef struct EchoHost {
    uint32_t view;
    int heard;
    int limit;
} EchoHost;

static void onMessageEcho(void* user, const char* text) {
    EchoHost* host = (EchoHost*)user;
    /* The message that reaches the limit is counted but not answered: with a limit of 3, the first
       two get a post and the third does not. */
    if (++host->heard < host->limit)
        twViewPostMessage(host->view, text, 0);
}

/* The caller's heard array needs ticks + 1 entries, since entry 0 is taken before the counted
   ticks. */
int callbackHostEcho(const uint8_t* page, uint32_t size, int limit, int ticks, int* heard) {
    EchoHost host = {0, 0, limit};
    TwHostWindowFuncs funcs = {0};
    funcs.size = sizeof(funcs);
    funcs.user = &host;
    funcs.onMessage = onMessageEcho;
    TwHostWindow* window = twHostWindowCreate(&funcs);
    host.view = twViewCreate(0);
    if (!window || !host.view)
        return 1;
    twViewInit(host.view, window, NULL, 64, 64, NULL);
    if (twViewLoadPageFromData(host.view, page, size, "echo.html") != 0)
        return 2;
    twViewTick(host.view); /* the page's scripts run */
    twViewPostMessage(host.view, "echo", 0);
    /* Read before any further tick, so a count above 0 would mean the post ran the page's handler
       inside the call. */
    heard[0] = host.heard;
    for (int i = 1; i <= ticks; ++i) {
        twViewTick(host.view);
        heard[i] = host.heard;
    }
    const int destroyed = twViewDestroy(host.view);
    twHostWindowDestroy(window);
    return destroyed == 0 ? 0 : 3;
}

int guideHostPaint(const uint8_t* page, uint32_t size, int width, int height, const int* moves, int moveCount,
                   unsigned char* pixels) {
    twInnerRenderSetFontDefaultName(0, "DejaVu Sans");
    /* The view's own layer: a destroyed view leaves an empty frame in it. */
    const size_t bytes = (size_t)width * (size_t)height * 4;
    unsigned char* drawn = calloc(bytes, 1);
    MTVRlayer layer = {drawn, width, height, width * 4};
    TwViewDeviceParam device = TW_VIEW_DEVICE_PARAM_INIT;
    device.renderType = TwRenderType_metal;
    device.layer = &layer;
    const uint32_t view = twViewCreate(0);
    if (!drawn || !view) {
        free(drawn);
        return 1;
    }
    twViewInit(view, NULL, NULL, width, height, &device);
    /* From here status keeps the first failure (2 load, 3 paint, 4 destroy) while the run goes on,
       so the view and the buffer are still released. */
    int status = twViewLoadPageFromData(view, page, size, "paint.html") == 0 ? 0 : 2;
    for (int i = 0; i < 3; ++i)
        twViewTick(view);
    for (int i = 0; i < moveCount; ++i) {
        /* Points are passed on unclamped, because callers also use ones outside the view, such as
           (-1, 10). */
        twViewMouseEvent(view, moves[2 * i], moves[2 * i + 1], 0, MouseButton_None, false);
        twViewTick(view);
    }
    twViewTick(view);
    if (status == 0 && twViewPaint(view, 1) != 1)
        status = 3;
    twViewRenderFrame(view); /* the painted frame into the layer */
    memcpy(pixels, drawn, bytes);
    if (twViewDestroy(view) != 0 && status == 0)
        status = 4;
    /* Freed only after the destroy, since the view's layer points at this buffer until then. */
    free(drawn);
    return status;
}

typedef struct TypingHost {
    char* heard;
    size_t size;
} TypingHost;

static void onMessageTyping(void* user, const char* text) {
    TypingHost* host = (TypingHost*)user;
    const size_t used = strlen(host->heard);
    /* The 2 covers the separator and the terminator; a value that does not fit is left out whole. */
    if (used + strlen(text) + 2 < host->size) {
        strcat(host->heard, text);
        strcat(host->heard, "|");
    }
}

static bool onActivateTyping(void* user, int type, const char* text, const char* hint) {
    (void)user;
    (void)type;
    (void)text;
    (void)hint;
    return true;
}

/* One tick follows the press and release together, so the page handles each key before the next
   one is sent. */
static void key(uint32_t view, int code, uint8_t modifiers) {
    twViewKeyEvent(view, code, modifiers, true);
    twViewKeyEvent(view, code, modifiers, false);
    twViewTick(view);
}

static void type(uint32_t view, const char* text) {
    twViewKeyboardInput(view, text, false, false, false);
    twViewTick(view);
}

int guideHostType(const uint8_t* page, uint32_t size, char* heard, size_t heardSize) {
    /* onMessageTyping appends by strlen, so the buffer must start as an empty string. */
    heard[0] = 0;
    TypingHost host = {heard, heardSize};
    TwHostWindowFuncs funcs = {0};
    funcs.size = sizeof(funcs);
    funcs.user = &host;
    funcs.onMessage = onMessageTyping;
    funcs.onActivateInput = onActivateTyping;
    TwHostWindow* window = twHostWindowCreate(&funcs);
    const uint32_t view = twViewCreate(0);
    if (!window || !view)
        return 1;
    twViewInit(view, window, NULL, 200, 100, NULL);
    if (twViewLoadPageFromData(view, page, size, "type.html") != 0)
        return 2;
    for (int i = 0; i < 3; ++i)
        twViewTick(view);
    /* The click has to come first: it focuses the input that the keys below are meant for. */
    twViewMouseEvent(view, 10, 10, 0, MouseButton_Left, true);
    twViewMouseEvent(view, 10, 10, 0, MouseButton_Left, false);
    twViewTick(view);
    type(view, "abc");
    /* Left puts the caret between b and c, so X gives "abXc" and Backspace takes it out again.
       Keys that only move the caret or select change no value and add nothing to heard. */
    key(view, TwKey_Left, 0);
    type(view, "X");
    key(view, TwKey_Backspace, 0);
    key(view, TwKey_End, 0);
    type(view, "d");
    /* The right-hand Control key's bit selects all as the left one's does. */
    key(view, TwKey_A, TwKeyModifier_ControlRight);
    key(view, TwKey_Backspace, 0);
    type(view, "z");
    /* Delete removes forwards, so the caret must first go in front of the "z"; the value then ends
       empty. */
    key(view, TwKey_Home, 0);
    key(view, TwKey_Delete, 0);
    const int destroyed = twViewDestroy(view);
    twHostWindowDestroy(window);
    return destroyed == 0 ? 0 : 3;
}
