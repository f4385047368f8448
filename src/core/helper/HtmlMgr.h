#pragma once
// The engine's static facade: nested start-up and shut-down, the global thread "Tovri Global", the
// engine-wide settings, the host delegate slots, message routing to windows and applet configuration.

#include "common/private/stringT.h"

#include <atomic>

namespace tovri {

struct LoadPageArg;

class HtmlMgr {
public:
    static void startup(const char* writablePath, const char* externalAgent);
    // The same without the optional extension framework.
    static void startupSimple(const char* writablePath, const char* externalAgent);
    static void shutdown();
    static bool isStartup();
    // Whether the calling thread is the running global thread.
    static bool isGlobalThread();

    static const char* version();
    static const char* buildHash();
    static stringT userAgent();
    static stringT getWriteablePath();
    static const char* externalAgent();
    static float getTickTime();
    static float getLastFrameTime();
    static void enterBackground();
    static void enterForeground();

    static void setEngineOpenPageDelegate(int (*fn)(int, LoadPageArg*));
    static int executeEngineOpenPageDelegate(int id, LoadPageArg* arg);
    static void setEngineClosePageDelegate(bool (*fn)(int));
    static bool executeEngineClosePageDelegate(int id);
    static void setEnginePostMessageDelegate(bool (*fn)(int, const char*));
    static bool executeEnginePostMessageDelegate(int id, const char* text);
    static void setNativePostMessageDelegate(bool (*fn)(int, int, int, const char*));
    static bool executeNativePostMessageDelegate(int a, int b, int c, const char* text);

    // Posts text to window windowId (-1: the first window) and returns the page's reply, waiting up to
    // timeoutMs (0: no wait, negative: no limit). Empty when the window does not exist or does not answer.
    // maxWaitMs (>= 0) bounds every wait of the call, a negative timeoutMs included. A caller whose window's
    // thread the target's thread is waiting on (directly or through others) does not wait: it posts and
    // answers empty at once.
    // pageOrigin: the origin of the sending page (null from the host); the receiving window refuses a page's
    // message of another origin unless the host allows it.
    static stringT sendMessage(int windowId, const stringT& text, int timeoutMs, int maxWaitMs = -1,
                               const stringT* pageOrigin = nullptr);
    // The configuration text of applet name in group, vouched for by its slot's MD5 list; empty on any failure.
    static stringT loadAppletConfg(const stringT& group, const stringT& name);
    // Whether a path relative to the writable root ('/' or '\\' between segments; "." and empty segments ignored)
    // lies in a place the engine keeps for itself: ".cache" (resources, font information), ".kvstorage", and the
    // applet slots "<group>/<name>_a" and "<group>/<name>_b". asFolder: the path is a folder to write into, so a
    // slot folder itself counts; otherwise only what lies inside a slot does.
    static bool isEngineOwnPath(const char* relative, bool asFolder);
    // Whether a path relative to the writable root lies in the engine's cache or key-value store folders.
    static bool isEngineDataPath(const char* relative);

    // The running nesting count (tests).
    static int initCount();
};

// Start-up with or without the extension framework.
void HtmlMgrStartup(const char* writablePath, const char* externalAgent, bool withExtension);

// The resource cache's 15-character verification text appended to an MD5 list before hashing.
stringT hf_cacheVerifyText();

extern std::atomic<float> gLastFrameTime;
extern std::atomic<float> gTwTickTime;

// What the global thread calls after its task queue on every tick: the plug-in layer's server of the headless
// script machines, installed by the plug-in layer before start-up (null: nothing).
extern std::atomic<void (*)()> gRunInBgThread;

} // namespace tovri
