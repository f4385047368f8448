#pragma once
// The script engine of one page window: one runtime with one context. Owned by the window and used on
// the window's thread only.

#include "core/script/ScriptVar.h"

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

private:
    void freeTempStrings();

    JSContext* mContext;
    JSRuntime* mRuntime;
    std::vector<char*> mTempStrings;
};

} // namespace script
