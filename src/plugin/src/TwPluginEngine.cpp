// The engine-wide exported calls: start-up and shut-down, settings, host callbacks and the render managers.
#include "TwKit.h"
#include "core/helper/HtmlMgr.h"
#include "core/helper/Log.h"
#include "core/html/window/H5Storage.h"
#include "core/html/window/H5Window.h"
#include "core/html/window/ScriptExternal.h"
#include "common/private/ViewMemory.h"
#include "core/net/CurlWrapper.h"
#include "core/script/page/ScriptState.h"
#include "core/script/runtime/BuiltinScripts.h"
#include "plugin/src/TwPlugin.h"
#include "plugin/src/TwPluginLog.h"
#include "plugin/src/TwRenderWrapper.h"
#include "tvr/FontMgr.h"

using tovri::HtmlMgr;
using tovri::LG_Engine;
using tovri::LL_Debug;
using tovri::LL_Error;
using tovri::LL_Log;
using tovri::LL_Warning;
using tovri::log::logV;

namespace tw_plugin {

// Returned by reference because start-up and shut-down assign through it; the static inside the
// function is ready at the first call, whatever the order in which source files are initialised.
bool& beInit() {
    static bool sBInit = false;
    return sBInit;
}

// Trace hook installed by twCatchDebugTrace. Tag net with text ok gives "[net] ok", and null for
// either counts as empty. The line goes straight to the host-forwarding sink, so it does not
// depend on which sink is registered.
void debugTrace(const char* tag, const char* text) {
    tovri::stringT line = tovri::stringT("[") + (tag ? tag : "") + "] " + (text ? text : "");
    pluginLogImpl().logOutput(nullptr, LG_Engine, LL_Debug, line.c_str());
}

// Brings the layer up step by step and takes it back if the engine does not start. A second call
// while started answers true but changes nothing: the first host table, paths and extension choice
// stay in force.
bool twStartupInner(IPluginImp* plugin, const char* writablePath, const char* externalAgent, bool withExtension) {
    if (beInit()) {
        logV(nullptr, LG_Engine, LL_Warning, "twStartup already startup....");
        return true;
    }
    // The host table is stored before the sink that reads it is registered, so the version line
    // below can already reach the host's log entry.
    gTwWindowImp.store(plugin);
    tovri::log::regLogImplement(&pluginLogImpl());
    logV(nullptr, LG_Engine, LL_Log, "twStartup...version:%s", HtmlMgr::version());
    beInit() = true;
    clearViewRegistry();
    tovri::gRunInBgThread.store(&runInBgThread);
    if (withExtension)
        HtmlMgr::startup(writablePath, externalAgent);
    else
        HtmlMgr::startupSimple(writablePath, externalAgent);
    if (!HtmlMgr::isStartup()) {
        // Without the curl table the engine did not start: say so and leave nothing half started.
        logV(nullptr, LG_Engine, LL_Error, "twStartup error engine not started: no curl function table");
        // The error line above is written while the sink still forwards to the host; from here the
        // steps are taken back, so that a later twStartup passes the beInit check and starts
        // afresh.
        HtmlMgr::shutdown();
        tovri::log::regLogImplement(nullptr);
        gTwWindowImp.store(nullptr);
        beInit() = false;
        return false;
    }
    // Asks HtmlMgr for the path instead of using the argument, so it has to follow the engine's
    // start.
    tovri::FontMgr::setWriteablePath(HtmlMgr::getWriteablePath());
    TwRenderWrapper::startup();
    return true;
}

} // namespace tw_plugin

using namespace tw_plugin;

extern "C" {

bool twStartup(TwPluginImp* plugin, const char* writablePath, const char* externalAgent) {
    return twStartupInner(plugin, writablePath, externalAgent, true);
}

bool twStartupSimple(TwPluginImp* plugin, const char* writablePath, const char* externalAgent) {
    return twStartupInner(plugin, writablePath, externalAgent, false);
}

// Has no started check and answers true in every case. The order matters: the engine stops first,
// then the render managers, and the host table is cleared only after the sink that reads it is
// unregistered.
bool twShutdown(void) {
    // Logged while the host's sink is still registered; the engine's shut-down removes it.
    logV(nullptr, LG_Engine, LL_Log, "TWPlugin shutdown...");
    HtmlMgr::shutdown();
    // The engine's shut-down removed the sink; the render managers' last lines still reach the host's entry.
    if (gTwWindowImp.load())
        tovri::log::regLogImplement(&pluginLogImpl());
    tovri::net::NetMgr::setNetCreator(nullptr);
    TwRenderWrapper::shutdown();
    tovri::log::regLogImplement(nullptr);
    gTwWindowImp.store(nullptr);
    beInit() = false;
    return true;
}

const char* twVersion(void) {
    return HtmlMgr::version();
}

const char* twExternalAgent(void) {
    return HtmlMgr::externalAgent();
}

void twSetCachePath(const char* path) {
    logV(nullptr, LG_Engine, LL_Log, "twSetCachePath:%s dot not support", path ? path : "");
}

void twDebugPauseResume(int) {
    logV(nullptr, LG_Engine, LL_Log, "twDebugPauseResume dot not support");
}

// Any nonzero value installs the hook, and zero removes it by passing null.
void twCatchDebugTrace(int enable) {
    tovri::hf_setTraceDelegate(enable ? &debugTrace : nullptr);
}

void twEnterBackground(void) {
    if (beInit())
        HtmlMgr::enterBackground();
}

void twEnterForeground(void) {
    if (beInit())
        HtmlMgr::enterForeground();
}

// This and the settings that follow are handed on without asking beInit, unlike the two background
// calls above.
void twSetScriptTimeLimit(uint32_t milliseconds) {
    script::ScriptState::setTimeLimit(milliseconds);
}

uint32_t twGetScriptTimeLimit(void) {
    return script::ScriptState::timeLimit();
}

void twSetScriptMemoryLimit(size_t bytes) {
    script::ScriptState::setMemoryLimit(bytes);
}

size_t twGetScriptMemoryLimit(void) {
    return script::ScriptState::memoryLimit();
}

void twSetCrossOriginWindowMessages(int allowed) {
    tovri::H5Window::setCrossOriginMessages(allowed != 0);
}

void twSetLocalStorageQuota(size_t characters) {
    tovri::H5Storage::setQuota(characters);
}

void twSetDefaultLocale(const char* tag) {
    script::setDefaultLocale(tag);
}

void twSetImageMemoryBudget(size_t bytes) {
    tovri::H5Window::setImageMemoryBudget(bytes);
}

size_t twGetImageMemoryBudget(void) {
    return size_t(tovri::H5Window::imageMemoryBudget());
}

void twSetViewMemoryBudget(size_t bytes) {
    tovri::ViewMemory::setBudget(bytes);
}

size_t twGetViewMemoryBudget(void) {
    return size_t(tovri::ViewMemory::budget());
}

void twSetPageScriptBuffers(int localPages, int remotePages) {
    tovri::ScriptExternal::setBufferPolicy(localPages != 0, remotePages != 0);
}

void twSetScriptDebugger(int enabled, const char* address) {
    script::ScriptState::setDebugger(enabled != 0, address);
}

int twScriptDebuggerEnabled(void) {
    return script::ScriptState::debuggerEnabled() ? 1 : 0;
}

// Both Android calls have empty bodies, so calling them has no effect.
void twInitAndroid(void) {}

void twUnInitAndroid(void) {}

// The three engine delegates and the native one below are set and run through HtmlMgr; this layer
// keeps no pointer of its own.
void twSetEngineOpenPageDelegate(int (*fn)(int, TwLoadPageArg*)) {
    HtmlMgr::setEngineOpenPageDelegate(fn);
}

int twExecuteEngineOpenPageDelegate(int id, TwLoadPageArg* arg) {
    return HtmlMgr::executeEngineOpenPageDelegate(id, arg);
}

void twSetEngineClosePageDelegate(bool (*fn)(int)) {
    HtmlMgr::setEngineClosePageDelegate(fn);
}

bool twExecuteEngineClosePageDelegate(int id) {
    return HtmlMgr::executeEngineClosePageDelegate(id);
}

void twSetEnginePostMessageDelegate(bool (*fn)(int, const char*)) {
    HtmlMgr::setEnginePostMessageDelegate(fn);
}

bool twExecuteEnginePostMessageDelegate(int id, const char* text) {
    return HtmlMgr::executeEnginePostMessageDelegate(id, text);
}

void twSetNativePostMessageDelegate(bool (*fn)(int, int, int, const char*)) {
    HtmlMgr::setNativePostMessageDelegate(fn);
}

bool twExecuteNativePostMessageDelegate(int a, int b, int c, const char* text) {
    return HtmlMgr::executeNativePostMessageDelegate(a, b, c, text);
}

void twInnerRenderSetSystemFontParam(bool load, bool async) {
    tovri::FontMgr::setSystemFontParam(load, async);
}

// Valid indexes for the calls below that take one run from 0 to this count minus 1. After
// twShutdown the list is empty and the count is 0.
int twInnerRenderCount(void) {
    return TwRenderWrapper::getRenderCount();
}

const char* twInnerRenderName(int index) {
    return TwRenderWrapper::getRenderName(index);
}

int twInnerRenderSetFontDefaultName(int index, const char* name) {
    return TwRenderWrapper::setFontDefaultName(index, name);
}

const char* twInnerRenderGetFontDefaultName(int index) {
    return TwRenderWrapper::getFontDefaultName(index);
}

int twInnerRenderAddFontByBuffer(int index, const char* name, const char* data, size_t length) {
    return TwRenderWrapper::addFontByBuffer(index, name, data, (unsigned long)length);
}

int twInnerRenderAddFontByPath(int index, const char* name, const char* path, bool flag) {
    return TwRenderWrapper::addFontByPath(index, name, path, flag);
}

// The static string keeps the returned pointer valid after the call, but the next call, from
// whatever thread, replaces its text: copy the result before asking again, and do not let calls
// overlap. Null arguments are looked up as empty strings.
const char* twLoadAppletConfig(const char* group, const char* name) {
    static tovri::stringT appConfig;
    appConfig = HtmlMgr::loadAppletConfg(tovri::stringT(group ? group : ""), tovri::stringT(name ? name : ""));
    return appConfig.c_str();
}

} // extern "C"
