/* C hosts as the guide (docs/embedding.md) describes them, driven by GuideHostTest.cpp. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What view A's host does from inside its callback. */
enum CallbackAction {
    CallbackAction_DestroyOnMessage = 1,
    CallbackAction_CloseOnMessage = 2,
    CallbackAction_LoadBlankOnMessage = 3,
    CallbackAction_DestroyOnClose = 4,
};

/* What the host saw. A's page sends "go" (or calls window.close()), then goes on with its script and sends
   "after"; B's page answers each post with "pong:<text>". */
typedef struct CallbackRun {
    int answer;         /* of the call made inside the callback */
    int inCallbackTick; /* twViewTick(A) made inside the callback, after the call */
    char heardA[256];   /* A's callbacks in order, each "message:<text>;", "close;" or "load:<url>:<code>;" */
    int tickAfterA;     /* twViewTick(A) once the call that ran the callback returned */
    int destroyAgainA;  /* twViewDestroy(A) then */
    int pongsB;         /* B's answers heard after A's call, of the 3 posted */
    int destroyB;       /* twViewDestroy(B) at the end */
} CallbackRun;

/* Both views on the calling thread, with the engine started; 0 when the run went as far as its end. */
int callbackHostRun(int action, const uint8_t* pageA, uint32_t sizeA, const uint8_t* pageB, uint32_t sizeB,
                    CallbackRun* run);

/* The host answers each of the page's messages with twViewPostMessage(text) from inside onMessage, up to `limit`
   times; the page echoes each post. heard[i] is the number of messages heard after the post returned (i 0) and
   after tick i. */
int callbackHostEcho(const uint8_t* page, uint32_t size, int limit, int ticks, int* heard);

/* The page drawn by the built-in renderer into pixels (width x height RGBA8, ratio 1), with the guide's default
   family: twInnerRenderSetFontDefaultName(0, "DejaVu Sans"). Mouse moves to (x, y) for each of the `moves` points
   (moves may be 0), each followed by a tick; the final frame is painted. 0 when every call worked. */
int guideHostPaint(const uint8_t* page, uint32_t size, int width, int height, const int* moves, int moveCount,
                   unsigned char* pixels);

/* A host with a keyboard alone types into the page's input (at 10, 10, focused by a click) with the named key
   codes and modifier bits of TwKit.h and twViewKeyboardInput's insert flags; heard gets each value the page
   sent (its "input" handler sends the input's value), separated by '|'. */
int guideHostType(const uint8_t* page, uint32_t size, char* heard, size_t heardSize);

#ifdef __cplusplus
}
#endif
