/* The engine's exported host interface: the tw functions (engine and views) and the tws functions (headless
   script machines). A host links libTwKit (or looks the functions up with twIosGetExport) and drives every view
   from the thread that created it: input, tick, paint and render, once per frame. Compiles as C and C++.

   Status codes: -100 engine not started, -101 no such view or wrong thread, -104 view not initialised,
   -984 a page load is already running. Load reports (IHostWindow::onLoadComplete) use -985 for a URL load that
   another load, twViewClose or a second twViewInit ended before it finished. */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "IPluginImp.h"
#include "TwExport.h"
#include "TwInputTypes.h"

#ifdef __cplusplus
namespace tovri {
class IHostWindow;
class IHostDraw;
struct TwViewDeviceParam;
struct LoadPageArg;
struct IWindowSignal;
} // namespace tovri
namespace script {
class ScriptState;
}
typedef tovri::IHostWindow TwHostWindow;
typedef tovri::IHostDraw TwHostDraw;
typedef tovri::TwViewDeviceParam TwDeviceParam;
typedef tovri::LoadPageArg TwLoadPageArg;
typedef tovri::IWindowSignal TwWindowSignal;
typedef script::ScriptState TwScriptState;
extern "C" {
#else
typedef struct TwHostWindow TwHostWindow;
typedef struct TwHostDraw TwHostDraw;
typedef struct TwViewDeviceParam TwDeviceParam;
typedef struct TwLoadPageArg TwLoadPageArg;
typedef struct TwWindowSignal TwWindowSignal;
typedef struct TwScriptState TwScriptState;
#endif

/* Key codes of twViewKeyEvent (Windows virtual-key codes). */
enum TwKeyCode {
    TwKey_Backspace = 8,
    TwKey_Tab = 9,
    TwKey_Enter = 13,
    TwKey_Shift = 16,
    TwKey_Control = 17,
    TwKey_Alt = 18,
    TwKey_Escape = 27,
    TwKey_Space = 32,
    TwKey_End = 35,
    TwKey_Home = 36,
    TwKey_Left = 37,
    TwKey_Up = 38,
    TwKey_Right = 39,
    TwKey_Down = 40,
    TwKey_Delete = 46,
    TwKey_A = 65,
    TwKey_C = 67,
    TwKey_V = 86,
    TwKey_X = 88,
};

/* Modifier bits of twViewKeyEvent. Each modifier has two bits, the left and the right key; either counts. */
enum TwKeyModifier {
    TwKeyModifier_Alt = 0x01,
    TwKeyModifier_AltRight = 0x02,
    TwKeyModifier_Control = 0x04,
    TwKeyModifier_ControlRight = 0x08,
    TwKeyModifier_Shift = 0x10,
    TwKeyModifier_ShiftRight = 0x20,
    TwKeyModifier_Meta = 0x40, /* read as Control by the engine and the page (metaKey) */
    TwKeyModifier_MetaRight = 0x80,
};

/* The hot-update record, passed by value: eight pointer-sized fields. */
typedef struct TwAppLoadArg {
    const void* reserved0;
    const void* reserved1;
    const char* zipBundleUrl;
    const char* zipSavedPath;
    const char* presetAssetsPath;
    const char* entryName;
    const char* appletName;
    const char* deviceInfo;
} TwAppLoadArg;

/* ---- engine ---- */
TW_EXPORT bool twStartup(TwPluginImp* plugin, const char* writablePath, const char* externalAgent);
/* The same without the optional extension framework. */
TW_EXPORT bool twStartupSimple(TwPluginImp* plugin, const char* writablePath, const char* externalAgent);
/* After the views are destroyed; returns with every engine thread joined. */
TW_EXPORT bool twShutdown(void);
TW_EXPORT const char* twVersion(void);
TW_EXPORT const char* twExternalAgent(void);
TW_EXPORT void twSetCachePath(const char* path);
TW_EXPORT void twDebugPauseResume(int unused);
TW_EXPORT void twCatchDebugTrace(int enable);
TW_EXPORT void twEnterBackground(void);
TW_EXPORT void twEnterForeground(void);
TW_EXPORT void twInitAndroid(void);
TW_EXPORT void twUnInitAndroid(void);
/* Allows pages to open native modules and addons from dir (an absolute directory) and adds it to the library
   search list. The executable's own directory is always allowed; any other directory only once added here. */
TW_EXPORT bool twAddAllowedLibDir(const char* dir);
/* The exported function of that name among the 51 listed ones, or null. Later calls (twViewGetDamagedRects,
   twViewSetFocus) and twViewRenderFrame are not among them: a host links them. */
TW_EXPORT void* twIosGetExport(const char* name);

/* ---- script limits (read by each page's script state when it starts) ---- */
/* The processor time one script entry may use (a page script, a timer or frame callback, an event handler, the
   promise jobs of a tick), in milliseconds; past it the script gets InternalError "js exec over time" and the page
   goes on. Default 10000; 0 turns the limit off. */
TW_EXPORT void twSetScriptTimeLimit(uint32_t milliseconds);
TW_EXPORT uint32_t twGetScriptTimeLimit(void);
/* The script heap of each view, in bytes; past it the allocation fails with an "out of memory" error in the script
   and the page goes on. Default 512 MiB; 0 turns the limit off. */
TW_EXPORT void twSetScriptMemoryLimit(size_t bytes);
TW_EXPORT size_t twGetScriptMemoryLimit(void);
/* The decoded pictures of each view, in bytes (width x height x 4 each, read before a picture is decoded); a
   picture past it is refused (a logged line, the element's error) and the page goes on. Default 512 MiB; 0 turns
   the budget off. */
TW_EXPORT void twSetImageMemoryBudget(size_t bytes);
TW_EXPORT size_t twGetImageMemoryBudget(void);
/* The memory budget of each view, in bytes: what its DOM nodes (a fixed 1536 bytes each, a text node's text besides;
   for the page's own markup an element's attribute values and script code past 256 bytes), response bodies and loads (their buffers as they grow), WebSocket messages (until the page has them) and send
   queues, pending timers (192 bytes each), canvases (width x height x 4 from when a size is set, and their waiting
   drawing commands) and decoded pictures (width x
   height x 4, twice) hold together, read at each charge. Past it the page gets QuotaExceededError (creating nodes,
   innerHTML, a canvas size, a timer) or fails as on the network (a request's or a picture's "error", a rejected
   fetch, a WebSocket closed with 1006) and goes on; a page whose own tree passes it is not shown (an empty page,
   onLoadComplete code -986). Default 2 GiB; 0 turns the budget off. */
TW_EXPORT void twSetViewMemoryBudget(size_t bytes);
TW_EXPORT size_t twGetViewMemoryBudget(void);

/* ---- compiled buffers from pages ---- */
/* Whether page scripts may run a compiled script they hold in an ArrayBuffer (external.doBuffer): for pages loaded
   from local files or the application bundle, and for pages loaded over http or https. Default: local pages yes,
   remote pages no (non-zero allows). Refused calls answer false. */
TW_EXPORT void twSetPageScriptBuffers(int localPages, int remotePages);

/* ---- pages and other windows ---- */
/* Whether a page's external.sendMessageToWindow reaches a window whose page is of another origin (scheme, host and
   port; every local page is of the one origin "file://"). Default 0: such a message is refused (logged) and
   answered with "" at once. Every message event carries the sender's origin ("" from the host). */
TW_EXPORT void twSetCrossOriginWindowMessages(int allowed);
/* The most characters (UTF-16 code units of keys and values) one origin's localStorage holds; a setItem past it
   throws QuotaExceededError and the store keeps what it held. Default 5 M (5242880); 0 turns the quota off. */
TW_EXPORT void twSetLocalStorageQuota(size_t characters);
/* The locale page scripts get when they name none (Intl, toLocaleString, localeCompare): a BCP 47 tag such as
   "de-DE", copied; null or "" sets the default back, "en-US". Read by each page when its scripts start. */
TW_EXPORT void twSetDefaultLocale(const char* tag);

/* ---- script debugger ---- */
/* Switches the script debugger on (non-zero) or off for every view and names the endpoint of a debugger front-end
   as "host:port" (the text is copied; null: never connect). Off by default; the endpoint is "127.0.0.1:8808" until
   set. With the debugger on, each view's script runtime connects once, when it first runs script, and waits at
   that entry for the front-end; with nothing listening the page runs as usual, and an address that cannot be
   parsed switches the debugger off. */
TW_EXPORT void twSetScriptDebugger(int enabled, const char* address);
/* Whether the debugger is on. */
TW_EXPORT int twScriptDebuggerEnabled(void);

/* ---- views ---- */
/* viewId 0 asks for a fresh id; the calling thread becomes the view's thread. 0 before twStartup. */
TW_EXPORT uint32_t twViewCreate(uint32_t viewId);
/* With draw null and a device record the view draws with the built-in renderer. Called again, it clears the page
   (as twViewClose, without painting into the old target) and binds the new host window, drawing interface or
   record and size; the old ones are not used again. */
TW_EXPORT void twViewInit(uint32_t view, TwHostWindow* hostWindow, TwHostDraw* draw, int width, int height,
                          const TwDeviceParam* device);
TW_EXPORT void* twViewGetContext(uint32_t view);
/* A URL without a scheme is a file path; a tail after "#__TwExtConfig=" is the page's extension configuration. */
TW_EXPORT int twViewLoadPageFromUrl(uint32_t view, const char* url);
TW_EXPORT int twViewLoadPageFromData(uint32_t view, const uint8_t* data, uint32_t size, const char* url);
TW_EXPORT void twViewHistoryGo(uint32_t view, int delta);
/* 1 when the page changed since its last paint that drew (over any number of ticks), else 0; 0 also when
   refused. */
TW_EXPORT int twViewTick(uint32_t view);
/* Bit 0 of flags forces a paint, of the whole view; without it every change since the last drawn paint is
   drawn. With the built-in renderer the paint records the frame and changes no pixel: twViewRenderFrame draws it
   (a frame painted over one not rendered yet takes its place). 1 painted, 0 skipped, -1 while the view has no
   page. */
TW_EXPORT int twViewPaint(uint32_t view, int flags);
/* With the built-in renderer: the layer pixels (device pixels) that the renders since this was last asked (before:
   since the view began) changed or may have changed, the rest being as they were; width or height 0 when they
   changed none; asked again before another render that draws, the same rectangle. On the view's thread or the
   thread that renders. The rectangle lies within the layer the last render drew into. 1 when known, 0 when not (a
   host drawing interface, no frame rendered yet; take the whole view), -100/-101 when refused. */
TW_EXPORT int twViewGetDamagedRect(uint32_t view, int* x, int* y, int* width, int* height);
/* twViewGetDamagedRect as a short list: the same pixels as at most `capacity` (up to 4) rectangles that do not
   overlap, each x, y, width, height in rects (4 ints per rectangle), so that two small changes far apart are not
   uploaded as the large rectangle around both. The number of rectangles (0: nothing changed), -1 when not known
   (a host drawing interface, no frame rendered yet; take the whole view), -100/-101 when refused. Counts as asking
   (as twViewGetDamagedRect does). */
TW_EXPORT int twViewGetDamagedRects(uint32_t view, int* rects, int capacity);
/* With the built-in renderer, on the view's thread or one render thread: draws the frame painted last into the
   layer (only the rows changed since the frame rendered before), with the images, canvases and glyphs as they were
   at its paint; with no new frame painted, nothing. On a render thread it runs beside the view's ticks; a paint
   and a texture change wait for a render in progress, a render for a paint in progress. Close and destroy stop
   a render in progress (at its next band of rows; it drew no frame) and wait for it, 51 ms at most; later renders
   of the view draw nothing. 1 when it drew a frame into the layer (then ask for the damaged rectangles and
   upload them), 0 when it drew nothing (no new frame painted, the view closed, destroyed or unknown, a host
   drawing interface), -100 before twStartup. */
TW_EXPORT int twViewRenderFrame(uint32_t view);
/* Called from inside a host window callback (the page's script is running), twViewClose, twViewDestroy, the loads
   and a second twViewInit answer at once and take effect when the running view call returns; a view destroyed so
   calls its host window no more and is unknown to later calls at once. twViewTick from inside a callback does
   nothing and answers 0. Close and destroy never write the layer: when they return (queued ones too) no render
   writes or reads the MTVRlayer record or its pixels any more, and the host may free them. */
TW_EXPORT int twViewClose(uint32_t view);
/* On the view's thread; the thread's loader workers end with its last view. */
TW_EXPORT int twViewDestroy(uint32_t view);

TW_EXPORT bool twViewHitTest(uint32_t view, int x, int y);
TW_EXPORT bool twViewMouseEvent(uint32_t view, int x, int y, int wheel, int button, bool pressed);
TW_EXPORT int twViewTouchEvent(uint32_t view, int x, int y, int pointerId, int phase);
/* keyCode is a Windows virtual-key code (TwKeyCode; letters and digits are their upper-case ASCII codes, 'A' 65 to
   'Z' 90, '0' 48 to '9' 57) and reaches the page as the event's Key; modifiers are TwKeyModifier bits. The engine
   itself acts on a few: Tab moves the focus (back with Shift); in a focused input or text area Backspace, Delete
   and the arrows edit (an input also Home and End), Enter ends an input (it loses the focus) and breaks the line
   of a text area, and Control (or Meta) with A, C, X or V selects all, copies, cuts or pastes; every other key only
   reaches the page. Keys give no text: a host with a keyboard alone sends each typed text with
   twViewKeyboardInput(view, text, false, false, false), which inserts it at the caret. */
TW_EXPORT bool twViewKeyEvent(uint32_t view, int keyCode, uint8_t modifiers, bool pressed);
/* Text from the host's input method for the focused input or text area, once IHostWindow::onActivateInput answered
   true. Not committed: composing text; with insertFlag it is the element's whole new text (a host that sends the
   whole composition each time sets it), else it is inserted at the caret. Committed: the final text, which becomes
   the element's whole value (its "input" event follows); with finish the element then loses the focus ("change",
   then "blur"). UTF-8; malformed sequences are stored as U+FFFD. */
TW_EXPORT int twViewKeyboardInput(uint32_t view, const char* text, bool committed, bool finish, bool insertFlag);
/* The host window gained (non-zero) or lost (0) the input focus; views start focused. Losing it, the focused
   element loses :focus and its caret, and hears "blur" and "focusout", then the page's window hears "blur";
   gaining it, the window hears "focus", then that element is focused again ("focus", "focusin"). A repeat changes
   nothing. 0; -100 before twStartup, -101 for an unknown view or from another thread. */
TW_EXPORT int twViewSetFocus(uint32_t view, int focused);
/* 0, also when refused (-100 only before twStartup). With the built-in renderer, point the view's MTVRlayer at a
   buffer of the new size first. */
TW_EXPORT int twViewWinSizeUpdate(uint32_t view, uint32_t width, uint32_t height);
TW_EXPORT void twViewScreenSizeUpdate(uint32_t view, int width, int height);
TW_EXPORT void twViewResetRenderScale(uint32_t view, float scale);
/* The page's window gets a "message" event with the text at the view's next twViewTick, never inside this call. */
TW_EXPORT int twViewPostMessage(uint32_t view, const char* text, int unused);
/* Run a compiled script in the view's page (length 0: up to the first zero byte); the file form loads it first and
   returns at once. 0, also for an unknown view; -101 from a thread other than the view's. */
TW_EXPORT int twViewDoScriptBuffer(uint32_t view, const void* buffer, size_t length, const char* chunkName);
TW_EXPORT int twViewDoScriptFile(uint32_t view, const char* path, const char* chunkName);
/* Whether the view's page scripts compile source text at run time: eval, new Function, string timers and module
   files loaded as source (1, the default) or not (0: they throw "eval is not supported", string timers do not run).
   0, or the refusal status of an unknown view or another thread. */
TW_EXPORT int twViewSetSourceCompile(uint32_t view, int enabled);
TW_EXPORT uint32_t twViewGetScriptVM(uint32_t view);
TW_EXPORT TwScriptState* twViewGetScriptState(uint32_t view);
TW_EXPORT TwWindowSignal* twViewGetSignals(uint32_t view);

/* ---- host callbacks kept for the host's own components ---- */
TW_EXPORT void twSetEngineOpenPageDelegate(int (*fn)(int, TwLoadPageArg*));
TW_EXPORT int twExecuteEngineOpenPageDelegate(int id, TwLoadPageArg* arg);
TW_EXPORT void twSetEngineClosePageDelegate(bool (*fn)(int));
TW_EXPORT bool twExecuteEngineClosePageDelegate(int id);
TW_EXPORT void twSetEnginePostMessageDelegate(bool (*fn)(int, const char*));
TW_EXPORT bool twExecuteEnginePostMessageDelegate(int id, const char* text);
TW_EXPORT void twSetNativePostMessageDelegate(bool (*fn)(int, int, int, const char*));
TW_EXPORT bool twExecuteNativePostMessageDelegate(int a, int b, int c, const char* text);

/* ---- built-in render managers ---- */
TW_EXPORT void twInnerRenderSetSystemFontParam(bool load, bool async);
TW_EXPORT int twInnerRenderCount(void);
TW_EXPORT const char* twInnerRenderName(int index);
TW_EXPORT int twInnerRenderSetFontDefaultName(int index, const char* name);
TW_EXPORT const char* twInnerRenderGetFontDefaultName(int index);
TW_EXPORT int twInnerRenderAddFontByBuffer(int index, const char* name, const char* data, size_t length);
TW_EXPORT int twInnerRenderAddFontByPath(int index, const char* name, const char* path, bool flag);

/* ---- headless script machines (run on the engine's global thread) ---- */
TW_EXPORT uint32_t twsCreate(TwHostWindow* hostWindow, bool wait);
TW_EXPORT void twsDestroy(uint32_t vm, bool wait);
TW_EXPORT bool twsExist(uint32_t vm);
TW_EXPORT void twsDoFile(uint32_t vm, const char* path);
TW_EXPORT void twsDoBuffer(uint32_t vm, const void* buffer, size_t length, const char* chunkName);
/* The page's reply as a heap text (never null); free it with twsFreeMessage. 0xFFFFFFFF waits "for ever". */
TW_EXPORT char* twsSendMessage(uint32_t vm, const char* text, uint32_t timeoutMs);
TW_EXPORT void twsFreeMessage(char* reply);
TW_EXPORT void twsDoFileInStrictMode(uint32_t vm, bool hotUpdate, TwAppLoadArg arg);
TW_EXPORT void twHotUpdate(TwHostWindow* hostWindow, TwAppLoadArg arg);
/* Valid until the next call; not for several threads at once. */
TW_EXPORT const char* twLoadAppletConfig(const char* group, const char* name);

#ifdef __cplusplus
}
#endif
