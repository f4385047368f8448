#pragma once
/* The media library's binary interface: the table of entry points the engine's audio and video elements call, the
 * callbacks it calls back, and the switches a host or a test sets. C, so that both sides of the boundary agree. */

#ifdef __cplusplus
extern "C" {
#endif

#if defined(TOVVIDEO_BUILD)
#define TOVVIDEO_API __attribute__((visibility("default")))
#else
#define TOVVIDEO_API
#endif

/* A decoded video frame: width × height × 4 bytes of RGBA, tightly packed, valid during the call only. */
typedef void (*TovVideoFrameFn)(int width, int height, unsigned char* pixels, int id);
/* A message about a playback: one of the codes below; a and b are 0, text is a short reason or null. */
typedef void (*TovVideoMessageFn)(int code, int a, int b, const char* text, int id);

enum {
    kTovVideoError = 100,
    kTovVideoLoaded = 150, /* the source is open and its first picture or sound decoded; sent paused too */
    kTovVideoPlaying = 200,
    kTovVideoEnded = 300,
    kTovVideoSeeked = 600,
};

/* Kinds given to init: the callbacks of video playbacks, or of audio playbacks. */
enum { kTovVideoKindVideo = 1, kTovVideoKindAudio = 2 };

/* Sixteen 8-byte slots. Times are milliseconds; a volume is 0 to 100. Frames and messages reach the callbacks only
 * from inside update, on the thread that calls it. The reserved slots are null; a caller takes a null setRate for a
 * library that plays at one speed. */
typedef struct TovVideoFunctions {
    void (*init)(TovVideoFrameFn frame, TovVideoMessageFn message, int kind); /* 0; counted, paired with release */
    void* reserved1;
    void (*setLogLevel)(int level); /* 2; 3 debug, 4 info, 5 warn, anything else errors only */
    void* reserved3;
    int (*open)(const char* url, int loop, int audio); /* 4; the playback's id, negative on failure */
    void (*update)(int id);                            /* 5 */
    void (*pause)(int id);                             /* 6 */
    void (*resume)(int id);                            /* 7 */
    void (*seek)(int timeMs, int id);                  /* 8 */
    void (*stop)(int id);                              /* 9 */
    int (*duration)(int id);                           /* 10; 0 while unknown */
    int (*currentTime)(int id);                        /* 11 */
    void* reserved12;
    void (*release)(void);                 /* 13; the last release stops every playback */
    void (*setRate)(double rate, int id);  /* 14; the clock's speed, 1 normal (0.0625 to 16); sound changes pitch */
    void (*setVolume)(int volume, int id); /* 15 */
} TovVideoFunctions;

/* The framework's class method getTwLibInfor (class "TovVideo_fw_class"): the table. */
TOVVIDEO_API void* TovVideo_fw_class_getTwLibInfor(void);

/* Where audio goes: "null" (the default: dropped at the pace of the clock), "pulse" (PulseAudio, when its library
 * and a server are there; otherwise the null output), or "wav:PATH" (a 16-bit PCM WAV file per playback; "%d" in
 * PATH stands for the playback's id). Null or an unknown text selects "null". Applies to playbacks opened later.
 * Without a call, the environment variable TOVVIDEO_AUDIO is read at the first init. */
TOVVIDEO_API void tovvideo_set_audio_output(const char* output);

/* Test switches. The clock answers monotonic milliseconds (null: the system's monotonic clock). Synchronous mode
 * decodes inside update on the caller's thread instead of on a thread per playback. Both apply to playbacks opened
 * later. */
typedef long long (*TovVideoClockFn)(void* user);
TOVVIDEO_API void tovvideo_set_clock(TovVideoClockFn clock, void* user);
TOVVIDEO_API void tovvideo_set_synchronous(int on);

/* Playbacks not yet freed, stopped ones whose decoding is still winding down included: stop and release return at
 * once and leave the closing of a source to its decoding thread. */
TOVVIDEO_API int tovvideo_playback_count(void);

#ifdef __cplusplus
}
#endif
