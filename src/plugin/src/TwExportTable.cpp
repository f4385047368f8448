// The 51 exported functions listed by name, reached through the framework class TwKit_fw_class.
#include "TwKit.h"
#include "core/helper/Log.h"
#include "objc/ClassRuntime.h"

#include <cstring>

namespace tw_plugin {

// One row of the look-up table, pairing an exported name with its address.
struct FunInfo {
    const char* name;
    // The signature is lost here, so a caller must cast the pointer back to the function's exact
    // type before calling it.
    void* function;
};

// Builds both fields from one token, so the listed name can't drift from the function: twVersion
// becomes "twVersion" and its address.
#define TW_FUN(name) {#name, reinterpret_cast<void*>(&name)}

// Row order is what exportTableName exposes as the index, while look-up by name doesn't depend on
// it.
const FunInfo gFunInfo[] = {
    TW_FUN(twVersion),
    TW_FUN(twStartup),
    TW_FUN(twSetCachePath),
    TW_FUN(twDebugPauseResume),
    TW_FUN(twCatchDebugTrace),
    TW_FUN(twEnterBackground),
    TW_FUN(twEnterForeground),
    TW_FUN(twShutdown),
    TW_FUN(twViewCreate),
    TW_FUN(twViewInit),
    TW_FUN(twViewGetContext),
    TW_FUN(twViewLoadPageFromData),
    TW_FUN(twViewLoadPageFromUrl),
    TW_FUN(twViewHitTest),
    TW_FUN(twViewMouseEvent),
    TW_FUN(twViewTouchEvent),
    TW_FUN(twViewKeyEvent),
    TW_FUN(twViewKeyboardInput),
    TW_FUN(twViewWinSizeUpdate),
    TW_FUN(twViewScreenSizeUpdate),
    TW_FUN(twViewTick),
    TW_FUN(twViewPaint),
    TW_FUN(twViewPostMessage),
    TW_FUN(twViewGetScriptVM),
    TW_FUN(twViewClose),
    TW_FUN(twViewDestroy),
    TW_FUN(twExternalAgent),
    TW_FUN(twSetEngineOpenPageDelegate),
    TW_FUN(twExecuteEngineOpenPageDelegate),
    TW_FUN(twSetEngineClosePageDelegate),
    TW_FUN(twExecuteEngineClosePageDelegate),
    TW_FUN(twSetEnginePostMessageDelegate),
    TW_FUN(twExecuteEnginePostMessageDelegate),
    TW_FUN(twSetNativePostMessageDelegate),
    TW_FUN(twExecuteNativePostMessageDelegate),
    TW_FUN(twInnerRenderCount),
    TW_FUN(twInnerRenderName),
    TW_FUN(twInnerRenderSetFontDefaultName),
    TW_FUN(twInnerRenderGetFontDefaultName),
    TW_FUN(twInnerRenderAddFontByBuffer),
    TW_FUN(twInnerRenderAddFontByPath),
    TW_FUN(twsCreate),
    TW_FUN(twsDoBuffer),
    TW_FUN(twsDoFile),
    TW_FUN(twsDestroy),
    TW_FUN(twsSendMessage),
    TW_FUN(twsFreeMessage),
    TW_FUN(twInitAndroid),
    TW_FUN(twInnerRenderSetSystemFontParam),
    TW_FUN(twLoadAppletConfig),
    TW_FUN(twViewResetRenderScale),
};

#undef TW_FUN

// Adding or removing a row stops the build until this number is changed as well.
static_assert(sizeof(gFunInfo) / sizeof(gFunInfo[0]) == 51, "the export table lists 51 functions");

namespace {

using LookupFn = void* (*)(const char*);

// +[TwKit_fw_class getTwPluginLibInfor]: hands out the look-up by name.
LookupFn getTwPluginLibInfor() {
    // Returns the look-up function itself, not a table, so the caller makes a second call for each
    // name it needs.
    return &twIosGetExport;
}

// The framework class is known to the class runtime as soon as the library is loaded.
const bool kRegistered =
    objc::registerClassMethod("TwKit_fw_class", "getTwPluginLibInfor", reinterpret_cast<void*>(&getTwPluginLibInfor));

} // namespace

size_t exportTableSize() {
    return sizeof(gFunInfo) / sizeof(gFunInfo[0]);
}

// Valid indexes run from 0 to 50; 51 and above give null, so a caller can also walk the names
// until null.
const char* exportTableName(size_t index) {
    return index < exportTableSize() ? gFunInfo[index].name : nullptr;
}

} // namespace tw_plugin

// A linear, case-sensitive search for the whole name: "twVersion" matches, "twversion" doesn't.
extern "C" void* twIosGetExport(const char* name) {
    (void)tw_plugin::kRegistered;
    // A null name skips the search, as strcmp needs a real string, and ends in the same log line
    // and null result as an unknown one.
    if (name)
        for (const tw_plugin::FunInfo& f : tw_plugin::gFunInfo)
            if (std::strcmp(f.name, name) == 0)
                return f.function;
    tovri::log::logV(nullptr, tovri::LG_Engine, tovri::LL_Error, "tw_pluginInfo gettw_pluginLibInfor fun_name %s  not found",
                     name ? name : "(null)");
    return nullptr;
}
