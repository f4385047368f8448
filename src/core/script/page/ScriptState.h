#pragma once
// The script engine of one page window: one runtime with one context. Owned by the window and used on
// the window's thread only.

#include "core/script/runtime/ScriptVar.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace script {

class ScriptState {
public:
    ScriptState();
    virtual ~ScriptState();
    virtual bool init();
    virtual void tick(float dt);
    virtual void close();

    // The state whose context has this id on the calling thread, or null.
    static ScriptState* get(int contextId);
    // The value at the end of a dotted path from the global object.
    ScriptVar get(const char* path);
    // Loads and runs a compiled-script buffer; a length of 0 means strlen(buffer).
    ScriptVar doBuffer(const void* buffer, unsigned length, const char* name);
    ScriptVar createTable();

    JSContext* getContext() const { return mContext; }
    JSRuntime* getRuntime() const { return mRuntime; }

    // Keeps a copy of text until the end of the next tick.
    const char* keepTempString(const stringT& text);
    size_t tempStringCount() const { return mTempStrings.size(); }

    // The start-up setting that gives pages the "std" and "os" modules (process control, files,
    // signals); off by default.
    static void setStdModulesEnabled(bool enabled);
    static bool stdModulesEnabled();

    // Host settings, read when a state starts. The processor time one script entry may use (a page
    // script, a timer, a frame callback, an event handler, the promise jobs of a tick), in milliseconds;
    // past it the script gets InternalError "js exec over time". 0 turns the limit off.
    static constexpr uint32_t kDefaultTimeLimitMs = 10000;
    static void setTimeLimit(uint32_t milliseconds);
    static uint32_t timeLimit();
    // The script heap of a state, in bytes; past it allocations throw. 0 turns the limit off.
    static constexpr size_t kDefaultMemoryLimit = size_t(512) << 20;
    static void setMemoryLimit(size_t bytes);
    static size_t memoryLimit();
    // The script debugger of every state: on or off, and the front-end's endpoint "host:port" (copied; null:
    // never connect). A state's runtime connects once, when it first runs script.
    static void setDebugger(bool enabled, const char* address);
    static bool debuggerEnabled();

private:
    void freeTempStrings();

    JSContext* mContext;
    JSRuntime* mRuntime;
    std::vector<char*> mTempStrings;
};

} // namespace script
