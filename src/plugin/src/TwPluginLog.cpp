#include "plugin/src/TwPluginLog.h"

#include "platform/metal/mtvr_report.h"
#include "objc/ClassRuntime.h"

namespace tw_plugin {

namespace {

// The platform layers' own lines join the engine log (the host's log entry once started) from the start.
[[maybe_unused]] const bool gPlatformLinesInstalled = [] {
    mtvr::setReportSink(
        [](const char* line) { tovri::log::logStr(nullptr, tovri::LG_Engine, tovri::LL_Warning, line); });
    objc::setPlatformLogSink(
        [](const char* line) { tovri::log::logStr(nullptr, tovri::LG_Engine, tovri::LL_Log, line); });
    return true;
}();

} // namespace

std::atomic<IPluginImp*> gTwWindowImp{nullptr};

void TwPluginLogImpl::logOutput(JSContext*, tovri::ELogGroup group, tovri::ELogLevel level, const char* text) {
    IPluginImp* imp = gTwWindowImp.load();
    if (imp && imp->log)
        imp->log(int(group), int(level), text ? text : "");
    else
        tovri::log::logToStandardError(group, level, text); // a host without a log entry loses no line
}

TwPluginLogImpl& pluginLogImpl() {
    static TwPluginLogImpl sImpLog;
    return sImpLog;
}

} // namespace tw_plugin
